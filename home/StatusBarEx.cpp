#include "home/StatusBarEx.h"

BOOL CStatusBarEx::Initialize(DWORD, void*, CSkinGL*, CTextGL*, HWND hWnd, HINSTANCE, HINSTANCE, LPWSTR, int) {
    m_hWnd = hWnd;
    m_bInitialized = 1;
    return TRUE;
}

// The bar's drawing and state come with the home screen; until then these change nothing.
void CStatusBarEx::SetVolume(int) {}
void CStatusBarEx::SetStatusValue(int) {}
void CStatusBarEx::SetEQStatus(BOOL) {}
void CStatusBarEx::SetTitle(LPCWSTR) {}
void CStatusBarEx::SetBTStatus(int, int, int, int) {}
void CStatusBarEx::SetIndicatorState(int) {}
void CStatusBarEx::EnableIndicator(BOOL, int) {}
void CStatusBarEx::SetIndicatorFlag(int) {}
void CStatusBarEx::SetIconColorMode(int) {}
void CStatusBarEx::SetLayoutMode(int) {}
void CStatusBarEx::OnTouchDown(POINT) {}
void CStatusBarEx::OnTouchUp(POINT) {}
