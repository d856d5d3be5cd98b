// Notices that only need to reach one standing page (or every page), the day/night theme and the
// start-up logo. A page that was never created hears nothing, and the message answers 0.
#include <GLES/gl.h>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/RenderThreadGL.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "devices/mhl/PanelMHL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "ipod/PaneliPodWrapper.h"
#include "media/PanelImageMain.h"
#include "media/PanelImageWrapper.h"
#include "media/PanelMediaWrapper.h"
#include "projection/CarplayAdapter.h"
#include "projection/PanelAndroidAuto.h"
#include "projection/PanelCarPlay.h"
#include "settings/PanelSettingWrapper.h"

namespace {
// These ids hold the page class in the high word and the page number in the low word: 0xEFFFF is
// class 14, page 0xFFFF, the same pair that SwitchPage(14, 0xFFFF, ...) is given below, and
// 0x110000 is class 17, page 0.
constexpr DWORD kSettingsPanel = 0xAFFFF;
constexpr DWORD kMhlPanel = 0x80000;
constexpr DWORD kBluetoothPanel = 0x4FFFF;
// Passed to CreatePanel when the power command comes early; lookups use kBluetoothPanel instead.
constexpr DWORD kBluetoothClassPanel = 0x40000;
constexpr DWORD kIPodPanel = 0xDFFFF;
constexpr DWORD kMediaPanel = 0x2FFFF;
constexpr DWORD kImagePanel = 0x11FFFF;
constexpr DWORD kImageMainPanel = 0x110000;
constexpr DWORD kCarPlayPanel = 0xEFFFF;
constexpr DWORD kAndroidAutoPanel = 0x17FFFF;
constexpr UINT kTextUsbHubUnsupported = 315;
constexpr DWORD kUsbHubNoticeMs = 3000;
constexpr DWORD kLogoManualMs = 2000;
constexpr DWORD kLogoAutoMs = 1350;
constexpr DWORD kLogoFrameMs = 10;
constexpr int kVolumeBarMs = 5000;
// A volume notice this long after the program's own change is that change coming back.
constexpr DWORD kAppVolumeNoticeMs = 1000;

// The pages of the other subsystems are registered as panels that also are their wrapper class.
template <class T> T* Page(const CGUI_Quorel* gui, DWORD id) {
    // Null when the id is not registered and also when the panel is of another class, since
    // dynamic_cast passes a null through. Callers therefore test one pointer and need no separate
    // type check.
    return dynamic_cast<T*>(gui->FindPanel(id));
}

// Keeps the low 32 bits only. A parameter that may hold a pointer has to be passed on whole, as
// the handlers below do with lParam for texts and records.
int I(WPARAM w) {
    return static_cast<int>(w);
}
int I(LPARAM l) {
    return static_cast<int>(l);
}
} // namespace

// ---- one page --------------------------------------------------------------------------------------

LRESULT CGUI_Quorel::OnMHLNotify(WPARAM wParam, LPARAM) {
    if (auto* p = Page<CPanelMHL>(this, kMhlPanel)) p->OnMHLNotify(static_cast<DWORD>(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnColorSignalChange(WPARAM wParam, LPARAM) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnRearColorSignalChange(I(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnUSBHubAttached(WPARAM, LPARAM) {
    // Needs no standing page: the notice goes out as a message box request and is given three
    // seconds.
    ShowMessageBox(m_hUIWnd, 0, nullptr, nullptr, -1, GetResourceString(kTextUsbHubUnsupported), nullptr, 0,
                   0, kUsbHubNoticeMs);
    return 0;
}

LRESULT CGUI_Quorel::OnSettingNotifyA(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel))
        p->OnBackgroundChanged(I(wParam), reinterpret_cast<void*>(lParam));
    return 0;
}

LRESULT CGUI_Quorel::OnSettingNotifyB(WPARAM wParam, LPARAM) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnCameraTypeChange(I(wParam));
    return 0;
}

// Decides which volume the settings slider should show for a notice. On FALSE neither output is
// written, so the caller must use them only after TRUE.
BOOL CGUI_Quorel::SettingsVolumeOfNotice(int flag, int* kind, int* volume) {
    // While the power state is changing, a fade is unfinished or the volume is busy, the notice
    // does not reach the slider.
    if (m_ePowerState != POWER_STATE_ON || !m_bFadeDone || m_bVolumeBusy) return FALSE;
    // Only a notice within a second of the program's own change passes. The unsigned difference
    // holds across the tick counter's wrap: a change at 0xFFFFFF00 and a notice at 0x100 are 512
    // ms apart, so it passes.
    if (GetTickCount() - m_dwLastAppVolumeTime >= kAppVolumeNoticeMs) return FALSE;
    const bool carPlayShown = m_pCurPanel && GET_PANEL_CLASS_ID(m_pCurPanel->GetID()) == UI_CLASS_CARPLAY;
    // The order matters. Flag 0 gives kind 2 even during a call; flag 1 gives kind 1 in a call,
    // and kind 2 in voice recognition only while a CarPlay page is shown. Flag 1 with voice
    // recognition on another page thus ends at kind 0 and the media volume.
    if (flag && m_bPhoneCallActive) {
        *kind = 1;
        *volume = static_cast<int>(GetSettingWord(Settings::dwVolBluetooth));
    } else if (!flag || (m_bVoiceRecognition && carPlayShown)) {
        *kind = 2;
        *volume = static_cast<int>(GetSettingWord(Settings::dwVolGPS));
    } else {
        *kind = 0;
        *volume = static_cast<int>(GetSettingWord(Settings::dwVolMedia));
    }
    return TRUE;
}

// A volume the codec or the MCU applied: the settings pages' slider and the LEDs follow it.
LRESULT CGUI_Quorel::OnSettingNotifyC(WPARAM, LPARAM lParam) {
    int kind = 0, volume = 0;
    // A refused notice skips only the slider; the LED step below makes its own checks.
    if (SettingsVolumeOfNotice(I(lParam), &kind, &volume)) {
        if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) {
            p->OnVolumeChanged(kind, volume);
            RequestRedraw();
        }
    }
    // A power-state fade to silence leaves the LEDs as they were, unless the user muted by hand.
    const int mainVolume = m_pAudioCodec ? m_pAudioCodec->GetMainVolume() : m_iFadedVolume;
    // Two conditions must hold together. During a busy fade without manual mute nothing changes,
    // whatever the power state. Outside POWER_STATE_ON the LEDs follow only once the main volume
    // has reached 0, so a value of 12 on the way down is ignored. Without a codec, m_iFadedVolume
    // stands in for the main volume.
    if ((m_bManualMute || !m_bVolumeBusy) && (m_ePowerState == POWER_STATE_ON || mainVolume == 0) && m_pLED) {
        // A call comes before speech, and speech before media. The notice's flag plays no part
        // here, unlike in the slider's choice.
        const int word = m_bPhoneCallActive ? Settings::dwVolBluetooth
                         : m_bSpeechOn      ? Settings::dwVolGPS
                                            : Settings::dwVolMedia;
        ApplyLedFromVolume(static_cast<int>(GetSettingWord(word)), nullptr);
    }
    return 0;
}

LRESULT CGUI_Quorel::OnSettingNotifyD(WPARAM wParam, LPARAM) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->SetBluetoothPageFlag(I(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnSettingNotifyE(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel))
        p->OnDabServiceStartReady(I(wParam), I(lParam));
    return 0;
}

LRESULT CGUI_Quorel::OnBTStatusMsg(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel))
        p->OnBluetoothStatus(I(wParam), lParam); // items 3 and 4 carry a text
    return 0;
}

LRESULT CGUI_Quorel::OnPasswordNotify(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel))
        p->SetPasswordBoxState(I(wParam), lParam); // command 3 carries a text
    return 0;
}

LRESULT CGUI_Quorel::OnCarPlaySetting(WPARAM, LPARAM) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnMACChanged();
    return 0;
}

void CGUI_Quorel::OnLedChangedNotify() {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnLedChanged();
}

void CGUI_Quorel::OnLcdBrightnessNotify() {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnLcdBrightnessChanged();
}

// Each page is looked up on its own, so a missing one does not keep the others from hearing. The
// picture page is found by its own id, 0x110000, not by its wrapper's.
void CGUI_Quorel::OnHeadlightChange(BOOL night, int) {
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnHeadlightOn(night);
    if (auto* p = Page<CPanelAndroidAuto>(this, kAndroidAutoPanel)) p->SetNightMode(night);
    if (auto* p = Page<CPanelCarPlay>(this, kCarPlayPanel)) p->SetNightMode(night);
    if (auto* p = Page<CPanelImageMain>(this, kImageMainPanel)) p->SetNightFlag(night);
}

LRESULT CGUI_Quorel::OnBTEventMsg(WPARAM, LPARAM lParam) {
    // Ownership of the record arrives with the message, so each path must end in its release. An
    // early return added here would leak it, and nothing may read the record after either branch.
    auto* record = reinterpret_cast<BtEventMsg*>(lParam);
    if (auto* p = Page<CPanelBluetoothWrapper>(this, kBluetoothPanel))
        p->OnBTEvent(0, record); // the wrapper frees the record
    else
        FreeBtEventMsg(record); // nobody else would
    return 0;
}

LRESULT CGUI_Quorel::OnBluetoothCommand(WPARAM wParam, LPARAM lParam) {
    // The page's own answer goes back to the sender, not the usual 0.
    if (auto* p = Page<CPanelBluetoothWrapper>(this, kBluetoothPanel))
        return p->OnBluetoothCommand(I(wParam), lParam); // some commands carry a pointer
    // Without the wrapper, command 0 is the only one acted on; others are dropped with answer 0.
    // Switching on stores 1 and creates the panel, while switching off just stores 0 and creates
    // nothing.
    if (wParam == 0) { // Bluetooth power before the Bluetooth pages exist
        SetSettingWord(Settings::bBluetoothPowerOn, lParam ? 1 : 0);
        if (lParam) CreatePanel(kBluetoothClassPanel);
    }
    return 0;
}

LRESULT CGUI_Quorel::OnIPodEventMsg(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPaneliPodWrapper>(this, kIPodPanel)) p->OnIapMsg(I(wParam), static_cast<intptr_t>(lParam)); // the value may point at the sender's data
    return 0;
}

LRESULT CGUI_Quorel::OnIPodCommand(WPARAM wParam, LPARAM lParam) {
    if (auto* p = Page<CPaneliPodWrapper>(this, kIPodPanel)) p->OnIpodCommand(I(wParam), I(lParam));
    return 0;
}

LRESULT CGUI_Quorel::OnImagePlayerCommand(WPARAM wParam, LPARAM lParam) {
    // As with the Bluetooth commands, the sender gets the page's answer; a missing page is logged
    // and answers 0.
    if (auto* p = Page<CPanelImageWrapper>(this, kImagePanel))
        return p->OnImagePlayerCommand(I(wParam), lParam);
    DebugPrintf(u"ERR: [CGUI_Quorel::OnImagePlayerCommand]: (CPanelImageWrapper*)panel is NULL !!! \r\n");
    return 0;
}

LRESULT CGUI_Quorel::OnNativeNaviMsg(WPARAM wParam, LPARAM lParam) {
    // Kept before the lookup, so the state is remembered even when no Android Auto page exists.
    if (wParam == 1) m_iNativeNaviState = I(lParam);
    if (auto* p = Page<CPanelAndroidAuto>(this, kAndroidAutoPanel)) p->OnNativeNaviMsg(I(wParam), I(lParam));
    return 0;
}

LRESULT CGUI_Quorel::OnAAPAutoLaunch(WPARAM wParam, LPARAM) {
    if (auto* p = Page<CPanelAndroidAuto>(this, kAndroidAutoPanel))
        p->SetAutoStart(static_cast<BOOL>(wParam));
    return 0;
}

// ---- every page, in registry order -------------------------------------------------------------------

LRESULT CGUI_Quorel::OnParkingBrakeMsg(WPARAM wParam, LPARAM) {
    // Stored before the walk, so the member already holds the new state when the pages are told.
    m_iParkingBrake = I(wParam);
    // The next node is read after the page returns, so a page must not remove its own node from
    // the list inside OnParkingBrakeChange. Nodes without a panel are skipped.
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* p = static_cast<CPanelGL*>(n->pData)) p->OnParkingBrakeChange(static_cast<BOOL>(wParam));
    return 0;
}

LRESULT CGUI_Quorel::OnFactoryCmd(WPARAM wParam, LPARAM lParam) {
    // The same walk and the same rule about removal. Both values are cut to DWORD, so this message
    // cannot carry a pointer on a 64-bit build.
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* p = static_cast<CPanelGL*>(n->pData))
            p->OnFactoryCmd(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
    return 0;
}

// Another program gave the screen back (the hidden window's WM_RESUME_MAIN_UI).
LRESULT CGUI_Quorel::OnResumeMainUI(WPARAM wParam, LPARAM lParam) {
    // Both parameters go on uncut.
    ForEachPanel([&](CPanelGL* p) { p->OnResumeMainUI(wParam, lParam); });
    return 0;
}

// The path belongs to the navigation page (0x70000), which this program does not have.
LRESULT CGUI_Quorel::OnSetNaviPath(WPARAM, LPARAM) {
    return 0;
}

// ---- timers ---------------------------------------------------------------------------------------------

void CGUI_Quorel::OnTimerCarPlay113() {
    if (auto* p = Page<CPanelCarPlay>(this, kCarPlayPanel)) p->AutoQuitSiri();
}

void CGUI_Quorel::OnTimerCarPlay127() {
    if (auto* p = Page<CPanelCarPlay>(this, kCarPlayPanel)) p->OnScreenCheckTimer();
}

void CGUI_Quorel::OnTimerCarPlay129() {
    if (auto* p = Page<CPanelCarPlay>(this, kCarPlayPanel)) p->AutoSwitchNativeUI();
    // Makes this timer one-shot, and runs whether or not the page was found. The two CarPlay
    // timers above are not stopped by their handlers.
    KillTimer(m_hUIWnd, TIMER_CARPLAY_129);
}

void CGUI_Quorel::OnTimerStorageSettle() {
    if (auto* p = Page<CPanelMediaWrapper>(this, kMediaPanel)) {
        // With the media page present, each tick settles one pending change: a count of 3 goes to
        // 2, 1 and 0, and the third tick stops the timer. The device list is refreshed on every
        // such tick.
        --m_iPendingStorageChanges;
        p->RefreshDeviceList();
    }
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnDeviceChanged();
    if (m_iPendingStorageChanges < 1) KillTimer(m_hUIWnd, TIMER_STORAGE_SETTLE);
}

void CGUI_Quorel::OnTimer137() {
    // Stopped first, so it fires once even when CarPlay is active and no switch follows.
    KillTimer(m_hUIWnd, TIMER_137);
    if (!m_bCarPlayActive) SwitchPage(7, 0, 0, 0, nullptr, 0);
}

void CGUI_Quorel::AutoSwitchCarPlayScreen() {
    const int screen = CCarplayAdapter::GetInstance()->GetModes()->screen;
    DebugPrintf(u"MSG:[CGUI_Quorel::AutoSwitchCarPlayScreen]: mode->screen=%d\r\n", screen);
    // Acts only when the adapter reports screen 1; AutoRequestCarPlayScreen below acts on the
    // opposite case and passes 0 where this passes 0x10000.
    if (screen == 1) SwitchPage(14, 0xFFFF, 0, 0x10000, nullptr, 0);
    // Ends the timer in either case, so the mode is looked at once per start.
    KillTimer(m_hUIWnd, TIMER_SWITCH_CARPLAY_SCREEN);
    // Comes after the switch, so that a manual mute is still announced by the volume bar, here for
    // five seconds.
    if (m_bManualMute && m_pBarVolume) m_pBarVolume->Show(TRUE, kVolumeBarMs);
}

void CGUI_Quorel::AutoRequestCarPlayScreen() {
    const int screen = CCarplayAdapter::GetInstance()->GetModes()->screen;
    DebugPrintf(u"MSG:[CGUI_Quorel::AutoRequestCarPlayScreen]: mode->screen=%d\r\n", screen);
    if (screen != 1) SwitchPage(14, 0xFFFF, 0, 0, nullptr, 0);
    KillTimer(m_hUIWnd, TIMER_REQUEST_CARPLAY_SCREEN);
}

// ---- theme and logo -----------------------------------------------------------------------------------

void CGUI_Quorel::ChangeTheme(BOOL night) {
    const DWORD start = GetTickCount();
    DebugPrintf(u"MSG:[%s], bNight=%d \r\n", u"CGUI_Quorel::ChangeTheme", night);
    // Set before the settings page is told, so code that reads the flag from OnThemeChanged sees
    // the new theme.
    m_bNightThemeActive = night;
    if (auto* p = Page<CPanelSettingWrapper>(this, kSettingsPanel)) p->OnThemeChanged();
    DebugPrintf(u"MSG:[%s], bNight=%d, take %d ms \r\n", u"CGUI_Quorel::ChangeTheme", night,
                static_cast<int>(GetTickCount() - start));
}

void CGUI_Quorel::ActivateRenderLogo() {
    // A request during a running logo is ignored; otherwise it would restart the clock and could
    // change the style halfway.
    if (m_bLogoAnimating) return;
    // Style 0 follows a manual power-on and style 1 any other start. RenderLogoStep picks the
    // picture, its alpha and its duration from this value.
    m_idLogoShowStyle = m_bManualPowerOn ? 0 : 1;
    DebugPrintf(u"CGUI_Quorel::ActivateRenderLogo: #@# m_idLogoShowStyle:%d\r\n", m_idLogoShowStyle);
    m_bLogoAnimating = 1;
    m_fLogoAlpha1 = m_fLogoAlpha2 = 1.0f;
    m_dwLogoStartTime = GetTickCount();
    SetFrameTimeout(kLogoFrameMs);
}

// Draws one frame and returns 1 while the logo lasts, then clears m_bLogoAnimating and returns 0.
// It relies on the start time and style set by ActivateRenderLogo.
BOOL CGUI_Quorel::RenderLogoStep() {
    const DWORD elapsed = GetTickCount() - m_dwLogoStartTime;
    const bool manual = m_idLogoShowStyle == 0;
    // The limit itself still draws: in style 0 a frame at 2000 ms is shown and one at 2001 ms ends
    // the logo. Style 1 ends after 1350 ms.
    if (elapsed > (manual ? kLogoManualMs : kLogoAutoMs)) {
        m_bLogoAnimating = 0;
        return 0;
    }
    // A missing picture draws nothing but still answers 1, so the logo period keeps its length.
    CImageGL* logo = manual ? m_pLogo1 : m_pLogo2;
    if (logo) {
        logo->SetAlpha(manual ? m_fLogoAlpha1 : m_fLogoAlpha2, FALSE);
        // Clears the matrix first, or the shift below would add up frame after frame. On a screen
        // 1024 wide the picture lies at z = -2048.
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -2.0f * static_cast<float>(GetSystemMetrics(SM_CXSCREEN)));
        logo->Render();
    }
    return 1;
}
