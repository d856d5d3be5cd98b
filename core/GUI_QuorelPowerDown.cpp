// The power-down step shared by every power operation but on and idle, and by the destructor:
// the screen goes quiet and the settings record and OEM sector are saved.
#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/SettingsStore.h"
#include "devices/display/VideoWindow.h"
#include "home/SmartBar.h"

namespace {
constexpr DWORD kNaviPanel = 0x70000;
constexpr DWORD kMinVolMedia = 5, kMaxVolMedia = 20;
constexpr DWORD kMinBacklight = 22;
} // namespace

void CGUI_Quorel::PowerDownCommon() {
    if (!m_bStarted && m_bRenderStopped) return; // ran before
    if (m_pVideoWindow) m_pVideoWindow->StopVideo();
    if (m_pBarVolume) m_pBarVolume->Show(FALSE, 5000);
    EnableSwap(1);
    if (m_hMainWnd) SetForegroundWindow(m_hMainWnd);

    m_bStarted = 0;
    m_bRenderStopped = 1;

    if (m_pConfig) {
        DWORD vol = GetSettingWord(Settings::dwVolMedia);
        SetSettingWord(Settings::dwVolMedia, vol < kMinVolMedia   ? kMinVolMedia
                                             : vol > kMaxVolMedia ? kMaxVolMedia
                                                                  : vol);
        SetSettingWord(Settings::bAutoStartNavi, GetSettingWord(Settings::idCurPanel) == kNaviPanel ? 1 : 0);
        SetSettingWord(Settings::iPowerStatusBeforeACCOff, m_ePowerState == POWER_STATE_IDLE ? 1 : 0);
        if (GetSettingWord(Settings::dwBacklight) <= kMinBacklight)
            SetSettingWord(Settings::dwBacklight, kMinBacklight);
        // The unit waited 500 ms here for its flash; our saves are synced before they return.
        m_pConfig->SaveAll();
    }
    m_pCurPanel = nullptr;
}
