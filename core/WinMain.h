// Process start: the entry, the two windows, the named events and the message loop.
#pragma once

#include "platform/Windows.h"

class CGUI_Quorel;

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
BOOL InitInstance(HINSTANCE hInstance, int nCmdShow);
LRESULT MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UIWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
DWORD NotifyEventThreadPro(LPVOID lpParameter);

constexpr DWORD TOUCH_SHARE_MEM_SIZE = 36;

// Entry arguments and windows, written by the UI thread before any other thread starts.
extern HINSTANCE g_hInstance;
extern HINSTANCE g_hPrevInstance;
extern LPWSTR g_lpCmdLine;
extern int g_nCmdShow;
extern HWND g_hMainWnd;
extern HWND g_hUIWnd;
extern HANDLE g_hTouchMapping;
extern BYTE* g_pTouchView;
// 1 between WM_LBUTTONDOWN and WM_LBUTTONUP on the UI window.
extern int g_iTouchDown;
// The touch record as copied on WM_TOUCH_NOTIFY.
extern BYTE g_touchCopy[TOUCH_SHARE_MEM_SIZE];

// How WinMain makes the application object (tests put a double here).
extern CGUI_Quorel* (*g_pfnNewGUI)();
