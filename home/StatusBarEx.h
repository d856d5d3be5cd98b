// The status bar the application object owns and shows on top of the pages.
#pragma once

#include "platform/Windows.h"

class CSkinGL;
class CTextGL;

class CStatusBarEx {
public:
    CStatusBarEx() = default;
    virtual ~CStatusBarEx() = default;

    BOOL Initialize(DWORD id, void* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
    void SetVolume(int volume);
    void SetStatusValue(int value);
    void SetEQStatus(BOOL phoneCallActive);
    void SetTitle(LPCWSTR text);
    void SetBTStatus(int state, int level1, int level2, int show);
    void SetIndicatorState(int state);
    void EnableIndicator(BOOL flag, int arg);
    void SetIndicatorFlag(int value);
    void SetIconColorMode(int mode);
    void SetLayoutMode(int mode);
    // Touch points while the current page shows the bar.
    void OnTouchDown(POINT pt);
    void OnTouchUp(POINT pt);
    BOOL IsAnimationDone() const { return TRUE; }

    int m_iMuteMode = 0; // MCU status 53, set by the core
    HWND m_hWnd = nullptr;
    BOOL m_bInitialized = 0;
};
