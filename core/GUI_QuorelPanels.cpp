// The application object's page switching: the switch request, the page change with its
// refusals and transitions, the return to the previous page and the loading of the late modules.
#include "core/GUI_Quorel.h"
#include "home/PanelHome.h"
#include "home/WidgetGL.h"
#include "core/KeyEventManager.h"
#include "core/KeyCodes.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "projection/CarplayAdapter.h"

namespace {

// Sent as a press and a release by OnPanelChange to stop the playing source before an update page
// of class UI_CLASS_UPDATE_ARM is shown.
constexpr DWORD kKeyStopMedia = KEY_ID_PAUSE;
// OnLoadModules stays idle until more than this has passed since the sources were opened.
constexpr DWORD kModulesQuietMs = 3000;

// In standby only these may be shown.
bool ShownInStandby(PanelId id) {
    switch (GET_PANEL_CLASS_ID(id)) {
    case UI_CLASS_POWER_STATE:
    case UI_CLASS_IDLE:
    case UI_CLASS_SET_MAC:
    case 20:
    case UI_CLASS_CARPLAY:
    case UI_CLASS_ANDROID_AUTO:
    case UI_CLASS_UPDATE:
    case UI_CLASS_HOME:
        return true;
    default:
        // Compared as a whole id, so other pages of the talking page's class are still refused in
        // standby.
        return id == PANEL_ID_BLUETOOTH_TALKING;
    }
}

// Pages that take the screen whether the current page agrees or not.
bool OverridesCanQuit(PanelId id) {
    DWORD cls = GET_PANEL_CLASS_ID(id);
    return cls == UI_CLASS_POWER_STATE || cls == 20 || cls == UI_CLASS_CARPLAY ||
           cls == UI_CLASS_ANDROID_AUTO || id == PANEL_ID_BLUETOOTH_TALKING;
}

} // namespace

// lParam stands for a request object that TakePanelSwitchRequest must recognise; anything else is
// logged and dropped. Once taken, the request belongs to this handler.
LRESULT CGUI_Quorel::OnSwitchPageMsg(WPARAM, LPARAM lParam) {
    if (!lParam) return 0;
    PanelSwitchRequest* req = TakePanelSwitchRequest(lParam);
    if (!req) {
        DebugPrintf(u"WAR:[%s]: not a page-switch request: 0x%p\r\n", u"CGUI_Quorel::OnSwitchPageMsg",
                    reinterpret_cast<void*>(lParam));
        return 0;
    }
    // Copied and freed before the page change, so no return path of OnPanelChange can leak it.
    PanelSwitchRequest r = *req;
    delete req;
    return OnPanelChange(MAKE_PANEL_ID(r.idClass, r.idPage), r.iParam, r.idAni, r.lpParam, r.dwParam);
}

// The result of the page change is ignored: the pages hear of the arrived device even when the
// switch was refused.
LRESULT CGUI_Quorel::OnPanelChangeMsgA(WPARAM wParam, LPARAM lParam) {
    OnPanelChange(static_cast<DWORD>(wParam), static_cast<int>(lParam), 0, nullptr, 0);
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* panel = static_cast<CPanelGL*>(n->pData))
            panel->OnDeviceArrivedReady(m_strArrivedDevice.GetText() ? m_strArrivedDevice.GetText() : u"");
    return 0;
}

// The same switch as OnPanelChangeMsgA, without telling the pages about a device.
LRESULT CGUI_Quorel::OnPanelChangeMsgB(WPARAM wParam, LPARAM lParam) {
    OnPanelChange(static_cast<DWORD>(wParam), static_cast<int>(lParam), 0, nullptr, 0);
    return 0;
}

// A remembered idle page is not returned to; the message then does nothing.
LRESULT CGUI_Quorel::OnReturnPrevPanelMsg(WPARAM, LPARAM) {
    if (GET_PANEL_CLASS_ID(GetSettingWord(Settings::idPrePanel)) != UI_CLASS_IDLE) ReturnToPrevPanel(0);
    return 0;
}

CObjectGL* CGUI_Quorel::GetHomeWidget(int code) {
    auto* home = static_cast<CPanelHome*>(FindPanel(PANEL_ID_HOME));
    return home ? home->GetWidget(code) : nullptr;
}

// Returns 1 when the page is shown or already was, 0 when the change is refused. idAni 1 takes the
// animations from the pages themselves, other values are looked up; lpParam is the object the
// animation starts from, and a nonzero dwParam is reported to the CarPlay adapter as the user's
// choice.
int CGUI_Quorel::OnPanelChange(DWORD id, int iParam, int idAni, void* lpParam, int dwParam) {
    const DWORD cls = GET_PANEL_CLASS_ID(id);
    // Tested before CreatePanel, so a page refused in standby is not even made.
    if (!m_bManualPowerOn && !ShownInStandby(id)) return 0;
    if (m_bOnReverseMode && !m_bOpenSRC) {
        DebugPrintf(u"####ReverseMode ON, cancel panel change: 0x%x \r\n", static_cast<unsigned>(id));
        return 0;
    }
    // The result is not needed, since FindPanel below decides. A page made here stays in place
    // even if the current page then refuses to quit.
    CreatePanel(id);
    CPanelGL* panel = FindPanel(id);
    if (!panel) {
        DebugPrintf(u"WAR:[%s]: no page 0x%x\r\n", u"CGUI_Quorel::OnPanelChange", static_cast<unsigned>(id));
        return 0;
    }

    CPanelGL* prev = m_pCurPanel;
    const DWORD prevId = prev ? static_cast<DWORD>(prev->GetID()) : 0;
    // The current page is asked only when another page would replace it and that page is not one
    // that takes the screen anyway.
    if (prev && prev != panel && !OverridesCanQuit(id) && !prev->CanQuit()) {
        DebugPrintf(u"current panel can't quit now: 0x%x\r\n", static_cast<unsigned>(prevId));
        return 0;
    }
    DebugPrintf(u"MSG:[%s]: [0x%x->0x%x],[0x%x,%d,%d]\r\n", u"CGUI_Quorel::OnPanelChange",
                static_cast<unsigned>(prevId), static_cast<unsigned>(id), static_cast<unsigned>(iParam),
                idAni, dwParam);

    // Open bars are closed with the page change, except that the volume bar stays up while the
    // manual mute is on.
    if (m_pBarVolume && m_pBarVolume->m_bShown) m_pBarVolume->Show(m_bManualMute ? 1 : 0, 5000);
    if (m_pBarMedia && m_pBarMedia->m_bShown) m_pBarMedia->Show(0, 5000);
    if (m_pBarTopBanner && m_pBarTopBanner->m_bShown) m_pBarTopBanner->Show(0, 5000);

    if (cls == UI_CLASS_UPDATE_ARM) {
        DebugPrintf(u"MSG:[%s]: Stop all media.\r\n", u"CGUI_Quorel::OnPanelChange");
        // The key is sent only if the source's wrapper page exists, and not for Bluetooth or
        // radio.
        DWORD srcClass = GET_PANEL_CLASS_ID(GetSettingWord(Settings::idCurSRC));
        if (FindPanel(MAKE_PANEL_ID(srcClass, PANEL_PAGE_WRAPPER)) && srcClass != UI_CLASS_BLUETOOTH &&
            srcClass != UI_CLASS_RADIO) {
            CKeyEventManager::GetInstance().OnPress(kKeyStopMedia);
            CKeyEventManager::GetInstance().OnRelease(kKeyStopMedia, 0);
        }
    }

    RequestRedraw();

    // Done before the same-page return below, so choosing the page already on screen counts too.
    if (dwParam) {
        CCarplayAdapter::GetInstance()->SetUserSelectNativeUI(1);
        if (IsAudioSourcePanel(id)) CCarplayAdapter::GetInstance()->SetUserSelectAudioSRC(1);
    }

    // No quit, no animation and no new idPrePanel here, so the way back is kept. The page is
    // entered again only when its parameter differs.
    if (panel == prev) {
        SetSettingWord(Settings::idCurPanel, id);
        if (iParam != panel->GetEnterParam()) panel->OnEnterPanel(iParam, 0, nullptr);
        return 1;
    }

    int quitAni = 0, enterAni = 0;
    if (idAni == 1) {
        // The page being left has the first say: its pair is used if it has a quit animation,
        // otherwise the pair of the page being entered.
        if (prev && prev->GetLeaveQuitAnimation()) {
            quitAni = prev->GetLeaveQuitAnimation();
            enterAni = prev->GetLeaveEnterAnimation();
        } else {
            quitAni = panel->GetQuitAnimation();
            enterAni = panel->GetEnterAnimation();
        }
        // Animations 32 and 33 start from a home tile. It is looked up only if the caller gave no
        // object; a page without a tile leaves the origin null.
        if (!lpParam && (enterAni == 32 || enterAni == 33) && FindPanel(PANEL_ID_HOME)) {
            // Into the home page itself the zoom returns to the tile of the page being left.
            PanelId tileOf = id == PANEL_ID_HOME ? prevId : id;
            int tile = GetHomeTileOfPanel(tileOf);
            if (tile < 0)
                DebugPrintf(u"WAR:[%s]: GET_PANEL_CLASS_ID(idp) has not case\r\n",
                            u"CGUI_Quorel::OnPanelChange");
            else
                lpParam = GetHomeWidget(tile);
        }
    } else {
        GetTransitionAnimations(idAni, &quitAni, &enterAni);
    }
    CObjectGL* origin = static_cast<CObjectGL*>(lpParam);

    // With no page before, 0 is stored, and ReturnToPrevPanel then falls back to the current
    // source.
    SetSettingWord(Settings::idPrePanel, prevId);
    if (prev) prev->OnQuitPanel(iParam, quitAni, origin);
    // Only classes 1 to 26 can be gone back to. From any other page, or from none, the new page's
    // way back is the current source.
    DWORD prevClass = GET_PANEL_CLASS_ID(prevId);
    if (prev && prevClass >= 1 && prevClass <= 26)
        panel->SetPrevPanel(static_cast<int>(prevId), prev->GetEnterParam());
    else
        panel->SetPrevPanel(static_cast<int>(GetSettingWord(Settings::idCurSRC)), 0);
    // The old page is handed over only when something is animated; with both animations 0 the peer
    // is cleared.
    panel->SetTransitionPeer((quitAni || enterAni) ? prev : nullptr);

    if (cls == UI_CLASS_ANDROID_AUTO && m_pBarPhone && m_pBarPhone->m_bShown) m_pBarPhone->Show(0, 0);

    // Set before OnEnterPanel, so whatever that calls already finds the new page as the current
    // one.
    m_pCurPanel = panel;
    EnableSwap(1);
    panel->OnEnterPanel(iParam, enterAni, origin);

    if (m_hMainWnd) {
        if (!IsWindowVisible(m_hMainWnd)) ShowWindow(m_hMainWnd, SW_SHOW);
        SetForegroundWindow(m_hMainWnd);
    }
    // Follows OnEnterPanel, because the parameter is read back from the page.
    if (IsDirectSourcePanel(id)) SwitchMediaClassSRC(id, panel->GetEnterParam());

    SetSettingWord(Settings::idCurPanel, id);
    // Goes to all pages in the list, the one just left included, after the settings and the
    // current page agree.
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* p = static_cast<CPanelGL*>(n->pData)) p->OnPanelChanged(id);
    return 1;
}

// Tries the remembered page first, then the page of the current source, then home.
void CGUI_Quorel::ReturnToPrevPanel(int idAni) {
    DebugPrintf(u"MSG:[CGUI_Quorel::ReturnToPrevPanel]: \r\n");
    if (!m_pConfig) return;
    const DWORD prev = GetSettingWord(Settings::idPrePanel);
    const DWORD prevClass = GET_PANEL_CLASS_ID(prev);
    // Passed over are the talking page once its call has ended, class 15, and classes outside 1 to
    // 26, which includes the 0 stored when there was no page before.
    if (!(prev == PANEL_ID_BLUETOOTH_TALKING && !m_bPhoneCallActive) && prevClass >= 1 && prevClass <= 26 &&
        prevClass != 15) {
        DebugPrintf(u"MSG:[CGUI_Quorel::ReturnToPrevPanel]: SwithPage #1# idClass[%X]\r\n",
                    static_cast<unsigned>(prevClass));
        SwitchPage(static_cast<int>(prevClass), static_cast<int>(GET_PANEL_PAGE_ID(prev)), idAni, 0, nullptr,
                   0);
        return;
    }
    const DWORD src = GetSettingWord(Settings::idCurSRC);
    const DWORD srcClass = GET_PANEL_CLASS_ID(src);
    DebugPrintf(u"MSG:[CGUI_Quorel::ReturnToPrevPanel]: SwithPage #2# idClass[%X]\r\n",
                static_cast<unsigned>(srcClass));
    // Without a source, or with CarPlay as the source but not active, home is opened, with
    // animation 1 in place of the caller's idAni.
    if (srcClass == 0 || (srcClass == UI_CLASS_CARPLAY && !m_bCarPlayActive))
        SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
    else
        SwitchPage(static_cast<int>(srcClass), static_cast<int>(GET_PANEL_PAGE_ID(src)), idAni, 0, nullptr,
                   0);
}

void CGUI_Quorel::OnLoadModules() {
    // Returning leaves the timer running, so the work is only put off to a later tick.
    if (!m_bOpenSRC || IsPresenting() || m_bOnReverseMode) return;
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000BB8 is
    // 3256 ms, which is past the limit.
    if (GetTickCount() - m_dwSourceOpenTime <= kModulesQuietMs) return;
    // -1 means no source is waiting. The value is cleared after the switch whatever came of it, so
    // it is tried once.
    if (g_idPendingAutoSource != -1) {
        DWORD src = static_cast<DWORD>(g_idPendingAutoSource);
        DebugPrintf(u"==>[%s] Auto switch source to 0x%x after ACC on.\r\n", u"CGUI_Quorel::OnLoadModules",
                    static_cast<unsigned>(src));
        SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(src)), static_cast<int>(GET_PANEL_PAGE_ID(src)), 1, 0,
                   nullptr, 0);
        g_idPendingAutoSource = -1;
    }
    // One page a tick. A page this build cannot make is passed over: trying it again every tick would
    // only repeat the factory's warning for as long as the unit runs.
    if (!FindPanel(PANEL_ID_IPOD_MAIN) && CreatePanel(PANEL_ID_IPOD_MAIN)) return;
    // Reached only when the iPod page exists or cannot be made.
    if (!FindPanel(PANEL_ID_ANDROID_AUTO) && CreatePanel(PANEL_ID_ANDROID_AUTO)) return;
    // By now each of the two pages exists or has failed to be made, so no further tick is needed.
    KillTimer(m_hUIWnd, TIMER_LOAD_MODULES);
    DebugPrintf(u"MSG:[CGUI_Quorel::OnLoadModules]: end %d\r\n", static_cast<int>(GetTickCount()));
    m_bModulesLoaded = 1;
}
