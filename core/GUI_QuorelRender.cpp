// The application object's frame (WM_PAINT of the UI window) and its GL state.
#include "core/GUI_Quorel.h"
#include "platform/DDraw.h"
#include "platform/Display.h"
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

BOOL CGUI_Quorel::StillFrameKey(CFrameKeyGL& key) {
    key.Clear();
    // Overlays and windows composed over the picture, and anything still moving, are drawn.
    if (!m_pCurPanel || !IsSwapEnabled() || plat::OverlaysNeedFrame() || !m_pCurPanel->IsAnimationDone())
        return FALSE;
    key.Add(reinterpret_cast<uintptr_t>(m_pCurPanel));
    key.Add(plat::WindowDamageCount());
    key.Add(g_dwLanguageBase);
    key.Add(m_bNightThemeActive ? 1 : 0);
    key.Add(ScreenLentCount());
    // Another picture presented meanwhile (a logo, the camera) is on screen instead.
    key.Add(PresentCount());
    key.Add(static_cast<uint64_t>(m_ePowerState));
    return m_pCurPanel->AddStillFrameKey(key);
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
    const BOOL bNormal = m_bMacValid && !m_bOnReverseMode && !m_bLogoAnimating;
    // A still page whose last presented frame had this key is on screen as it would be drawn now:
    // the frame is neither drawn nor presented, the pacing goes on as for a drawn one.
    CFrameKeyGL key;
    const BOOL bKeyed = bNormal && StillFrameKey(key);
    if (bKeyed && m_bShownFrameKnown && key == m_shownFrameKey) {
        ++m_nFramesUnchanged;
        FramePeriodInput in;
        in.bAwake = m_ePowerState == POWER_STATE_ON || GetSettingWord(Settings::dwIdleScreen) != 0;
        in.bHasPanel = TRUE;
        in.dwPanelInterval = static_cast<DWORD>(m_pCurPanel->GetRefreshInterval());
        m_bAnimating = 0;
        SetFrameTimeout(NextFrameTimeout(FramePeriod(in), 0, FALSE));
        return;
    }
    m_bShownFrameKnown = 0;
    const uint64_t revisionBefore = stillgl::Revision();
    const unsigned long long damageBefore = plat::WindowDamageCount();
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

        if (bSwap) {
            const BOOL bShown = Present();
            ++m_nFramesPresented;
            // Known only when the swap reached the window and nothing changed while the frame was
            // drawn (a change of the page's own drawing, another thread's, an expose).
            if (bShown && !bAnimating && StillFrameKey(key) && stillgl::Revision() == revisionBefore &&
                plat::WindowDamageCount() == damageBefore) {
                m_shownFrameKey = key;
                m_bShownFrameKnown = 1;
            }
        }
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
