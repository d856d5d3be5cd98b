// The application object's frame (WM_PAINT of the UI window) and its GL state.
#include "core/GUI_Quorel.h"
#include "platform/DDraw.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "home/StatusBarEx.h"

namespace {
// Frame statistics: the time of the last "## ft" line, first set by the process's first frame.
DWORD g_dwStatTime = 0;
bool g_bStatStarted = false;

constexpr DWORD kMacPanelId = 0x260000;
} // namespace

void CGUI_Quorel::InitGLState() {
    CRenderSurfaceGL::InitScreenGLState(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// The pacing keeps the animation rate until the current page (and its transition) is done.
BOOL CGUI_Quorel::IsCurPanelVisible() {
    return m_pCurPanel ? m_pCurPanel->IsAnimationDone() : TRUE;
}

void CGUI_Quorel::RenderFrame() {
    // Power-down or no page yet: WM_PAINT only begins and ends painting; the timeout stays.
    if (m_bRenderStopped) return;
    if (!m_pCurPanel) {
        // No page yet: the overlay bars still show (and go) on the cleared screen.
        if (plat::OverlaysNeedFrame()) {
            glClear(GL_COLOR_BUFFER_BIT);
            Present();
        }
        return;
    }
    const float fCamera = -2.0f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN));
    if (!g_bStatStarted) {
        g_bStatStarted = true;
        g_dwStatTime = GetTickCount();
    }
    const DWORD dwStart = GetTickCount();
    glClear(GL_COLOR_BUFFER_BIT);

    DWORD dwTimeout;
    if (!m_bMacValid) {
        // The MAC address must be entered: that page and nothing else.
        if (!m_pMacPanel && CreatePanel(kMacPanelId)) m_pMacPanel = FindPanel(kMacPanelId);
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, fCamera);
        if (m_pMacPanel) m_pMacPanel->Render();
        glPopMatrix();
        Present();
        dwTimeout = 100;
    } else if (m_bOnReverseMode) {
        // The camera picture is on screen; the UI shows nothing behind it.
        if (IsSwapEnabled()) Present();
        dwTimeout = 500;
    } else {
        if (!m_bLogoAnimating || !RenderLogoStep()) {
            glLoadIdentity();
            glTranslatef(0.0f, 0.0f, fCamera);
            m_pCurPanel->Render(); // page, transition and bars
        }
        const BOOL bSwap = IsSwapEnabled();
        const BOOL bAnimating = (!IsCurPanelVisible() || m_bLogoAnimating) && bSwap;
        m_bAnimating = bAnimating;

        FramePeriodInput in;
        in.bAwake = m_ePowerState == POWER_STATE_ON || GetSettingWord(Settings::dwIdleScreen) != 0 ||
                    m_bOnReverseMode;
        in.bAnimating = bAnimating;
        in.bHasPanel = m_pCurPanel != nullptr;
        in.dwPanelInterval = static_cast<DWORD>(m_pCurPanel->GetRefreshInterval());
        in.bStatusBarAnimating =
            m_pStatusBar && m_pCurPanel->IsStatusBarShown() && !m_pStatusBar->IsAnimationDone();
        const DWORD dwPeriod = FramePeriod(in);

        if (bSwap) Present();
        const DWORD dwNow = GetTickCount();
        const DWORD dwCost = dwNow - dwStart;
        m_iFrameCost = static_cast<int>(dwCost);
        if (dwNow - g_dwStatTime > 1000 && bAnimating) {
            DebugPrintf(u"## ft:%d,cost:%d,bAnimat:%d,dwFrameTime:%d\r\n", GetFrameTimeout(), dwCost,
                        bAnimating, dwPeriod);
            g_dwStatTime = dwNow;
        }
        dwTimeout = NextFrameTimeout(dwPeriod, dwCost, m_bLogoAnimating);
    }
    SetFrameTimeout(dwTimeout);
}
