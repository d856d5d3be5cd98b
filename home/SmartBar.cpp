#include "home/SmartBar.h"

BOOL CSmartBar::Init(CSkinGL*, int key, HWND hWnd, HINSTANCE) {
    m_iKey = key;
    m_hWnd = hWnd;
    return TRUE;
}

// The bars' overlay windows come with the home screen; until then showing only keeps the state.
void CSmartBar::Show(BOOL show, int ms) {
    m_bShown = show ? 1 : 0;
    if (show) m_dwShowTime = GetTickCount();
    (void)ms;
}
void CSmartBar::OnTouchDown(POINT) {}
void CSmartBar::OnTouchUp(POINT) {}

void CSmartBarVolume::SetVolume(int, int) {} // drawn with the home screen
void CSmartBarVolume::SetMute(BOOL mute) { m_bMute = mute ? 1 : 0; }
void CSmartBarVolume::SetStatusValue(int value) { m_iStatusValue = value; }

void CSmartBarTopBanner::SetText(LPCWSTR) {} // drawn with the home screen
void CSmartBarTopBanner::SetTargetPanel(DWORD idPanel) { m_idTargetPanel = idPanel; }
