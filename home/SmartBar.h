// The five popup bars, each drawn in its own overlay window outside the GL scene.
#pragma once

#include "gl/WString.h"
#include "platform/Windows.h"

class CSkinGL;

class CSmartBar {
public:
    CSmartBar() = default;
    virtual ~CSmartBar() = default;

    virtual BOOL Init(CSkinGL* skin, int key, HWND hWnd, HINSTANCE hInstance);
    // ms: auto-hide delay, -1 no limit.
    virtual void Show(BOOL show, int ms);
    virtual void OnTouchDown(POINT pt);
    virtual void OnTouchUp(POINT pt);

    int m_iKey = -1;
    HWND m_hWnd = nullptr;
    BOOL m_bShown = 0;
    DWORD m_dwShowTime = 0;
    int m_iDefaultShowTime = 0;
    RECT m_rect{}; // x, y, width, height
};

class CSmartBarVolume : public CSmartBar {
public:
    void SetVolume(int level, int kind);
    void SetMute(BOOL mute);
    void SetStatusValue(int value);
    BOOL m_bMute = 0;
    int m_iStatusValue = 0;
};

class CSmartBarPhone : public CSmartBar {};

class CSmartBarMedia : public CSmartBar {
public:
    // Media information the core sets when CarPlay becomes the media source.
    int m_iKind = 0;
    CWString m_strTitle;
    CWString m_strArtist;
    DWORD m_dwTime = 0;
    BOOL m_bPlaying = 0;
};

class CSmartBarDrop : public CSmartBar {};

class CSmartBarTopBanner : public CSmartBar {
public:
    void SetText(LPCWSTR text);
    void SetTargetPanel(DWORD idPanel);
    DWORD m_idTargetPanel = 0;
};
