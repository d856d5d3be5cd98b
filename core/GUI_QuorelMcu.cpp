// The MCU's view of the vehicle turned into the application's state: the status package and the
// single status frames, then every registered page in registry order.
#include <string>

#include "core/AppConfigProxy.h"
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "devices/display/LED.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;

namespace {

// A whole panel id for FindPanel; this panel alone gets the frames while update mode is on.
constexpr DWORD kUpdatePanel = 0x220000;
// Waits before the day/night theme timer fires, in milliseconds: the longer one after a package,
// the shorter one after a single brightness frame.
constexpr DWORD kNightThemeDelayPackage = 5000;
constexpr DWORD kNightThemeDelayStatus = 2000;
constexpr DWORD kRearViewDelay = 800;

// Maps volume 0 to 32 onto LED levels 0 to 7, adding half the divisor to round. Volume 2 gives 30
// / 32 = 0, volume 3 gives 37 / 32 = 1 and volume 20 gives 156 / 32 = 4. A volume of 40 would give
// 9 and is held at 7.
int LedLevelOfVolume(int volume) {
    int level = (volume * 7 + 16) / 32; // rounded to the nearest
    return level < 0 ? 0 : level > 7 ? 7 : level;
}

} // namespace

// wParam 0 is the whole status package; a high word of 1 marks a single status with its id in the
// low word. Other values change no state here and just go to the pages. lParam carries the link to
// read from.
LRESULT CGUI_Quorel::OnMCUCmd(WPARAM wParam, LPARAM lParam) {
    auto* link = reinterpret_cast<CCommanderEx*>(lParam);
    // The update state is read before the update gate, so the MCU leaving update mode ends it,
    // and an update state with no update running leaves every other frame handled as usual.
    if (link && wParam == (0x10000 | MCU_UPDATE_STATUS)) {
        const BYTE state = link->GetMcuStatus(MCU_UPDATE_STATUS);
        // Both sides must agree: the MCU waits for an update and the application's own state is 2.
        // Any other update status clears the flag, and the same frame is then handled as usual.
        m_bMCUUpdateMode = state == MCU_UPDATE_STATUS_WAITING && m_iMcuUpdateState == 2;
    }
    // Returning here keeps update traffic away from the vehicle state and from the other pages.
    if (m_bMCUUpdateMode) {
        if (CPanelGL* update = FindPanel(kUpdatePanel)) update->OnMCUCmd(wParam, link);
        return 0;
    }
    // Past this point the link is known to be there, and the two handlers below use it or its
    // values without another test.
    if (m_bPoweredDown || !link) return 0;

    const bool package = wParam == 0;
    if (package)
        HandleMcuPackage(link);
    else if ((wParam >> 16) == 1)
        HandleMcuStatus(static_cast<UINT>(wParam & 0xFFFF), link->GetMcuStatus(wParam & 0xFFFF));

    // The pages come after the handlers, so a page that reads the application's state in its own
    // OnMCUCmd finds the new values.
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        if (auto* panel = static_cast<CPanelGL*>(n->pData)) panel->OnMCUCmd(wParam, link);

    // Update mode was off at the gate above, so this second test catches it being switched on
    // while the package was handled.
    if (package && !m_bMCUUpdateMode) {
        DebugPrintf(u"==>connect MCU succeed!\r\n");
        m_bMCUConnected = 1;
        // A connected CarPlay brings the unit up even when the package has left the power off or
        // idle.
        if (m_bCarPlayConnected && m_ePowerState != POWER_STATE_ON) {
            DebugPrintf(u"==>MCU package received, carplay connect, power on\r\n");
            RequestPowerOn();
            ActivateRenderLogo();
        }
        DWORD rearDelay = GetSettingWord(dwRearViewDelay);
        // One byte is sent, so 255 is the largest setting that arrives whole. The same holds for
        // the power-off delay below.
        link->SendValue(_ARM_SET_REARVIEW_DELAY, rearDelay & 0xFF, FALSE);
        DebugPrintf(u"APP:MSG:GUI:initialize: _ARM_SET_REARVIEW_DELAY: %d \r\n", static_cast<int>(rearDelay));
        DWORD offDelay = GetSettingWord(dwPowerOffDelay);
        link->SendValue(_ARM_SET_POWEROFF_DELAY, offDelay & 0xFF, FALSE);
        DebugPrintf(u"APP:MSG:GUI:initialize: _ARM_SET_POWEROFF_DELAY: %d \r\n", static_cast<int>(offDelay));
        // Comes last, when the state is filled in, the pages have seen the package and the MCU has
        // its delays.
        OpenFirstSourceWhenReady();
    }
    return 0;
}

// Copies the whole state first, then settles the volume, the power and the light in that order, as
// each step reads what the earlier ones stored. With the power off or idle it ends before the
// light.
void CGUI_Quorel::HandleMcuPackage(CCommanderEx* link) {
    // Opens the way for reverse frames: HandleMcuStatus skips them until a package has set the
    // starting value.
    m_bMcuPackageDone = 1;
    m_ePowerState = static_cast<SystemPowerState>(link->GetMcuStatus(MCU_POWER_STATE));
    m_bOnReverseMode = link->GetMcuStatus(MCU_REVERSE_STATE);
    // The starting value for later reverse frames, so a first frame that repeats the package's
    // state causes no change.
    m_bReverseSignaled = m_bOnReverseMode;
    m_iParkingBrake = link->GetMcuStatus(MCU_PARKING_BRAKE);
    m_iMcuVolume = link->GetMcuStatus(MCU_VOLUME);
    m_iMuteMode = link->GetMcuStatus(MCU_MUTE_MODE);
    m_iStatus51 = link->GetMcuStatus(MCU_STATUS_51);
    m_bOnHWMute = link->GetMcuStatus(MCU_HW_MUTE) == 1;
    m_iScrnBrightness = link->GetMcuStatus(MCU_SCREEN_BRIGHTNESS);
    m_bAuxIn = link->GetMcuStatus(MCU_AUX_IN_DETECT);
    // Derived, not sent: any brightness state other than night counts as day here.
    m_bNightMode = m_iScrnBrightness == MCU_SCREEN_NIGHT;
    if (m_pBarVolume) m_pBarVolume->SetStatusValue(m_iStatus51);

    // The power state before ignition-off is the settings word the power-down step writes.
    const int beforeAccOff = static_cast<int>(GetSettingWord(iPowerStatusBeforeACCOff));
    DebugPrintf(u"MSG: [CGUI_Quorel::package] m_idPowerState[%d] m_bOnReverseMode[%d], "
                u"iPowerStatusBeforeACCOff[%d]\r\n",
                static_cast<int>(m_ePowerState), m_bOnReverseMode, beforeAccOff);
    DebugPrintf(u"MSG: [CGUI_Quorel::package] m_iScrnBrightness[%d] m_bOnHWMute[%d]\r\n", m_iScrnBrightness,
                m_bOnHWMute);

    // Posted, so the parking brake is handled from the message queue after this method has moved
    // on.
    PostMessage(m_hUIWnd, WM_PARKING_BRAKE, static_cast<WPARAM>(m_iParkingBrake), 0);

    // Volume: the MCU's when the media volume is unset, never above 20 at start.
    if (m_iMcuVolume > static_cast<int>(MCU_MAX_VOLUME)) m_iMcuVolume = MCU_MAX_VOLUME;
    // A stored 0 takes the MCU's volume, so an MCU value of 12 gives 12. A stored 27 comes down to
    // 20, and a stored 15 stays.
    DWORD media = GetSettingWord(dwVolMedia);
    if (media == 0)
        media = static_cast<DWORD>(m_iMcuVolume);
    else if (media > 20)
        media = 20;
    // Written back, so the adjusted level replaces the stored one and is not just used for this
    // start.
    SetSettingWord(dwVolMedia, media);
    // A call goes before speech, and speech before media. The brightness case in HandleMcuStatus
    // picks its volume in the same order, and the two should stay alike.
    DWORD vol = m_bPhoneCallActive ? GetSettingWord(dwVolBluetooth)
                : m_bSpeechOn      ? GetSettingWord(dwVolGPS)
                                   : media;
    // All four get the same value, so no fade is left pending between the current and the target
    // volume.
    m_iUserVolume = m_iCurVolume = m_iFadedVolume = m_iTargetVolume = static_cast<int>(vol);
    if (m_pStatusBar) {
        m_pStatusBar->SetVolume(static_cast<int>(vol));
        m_pStatusBar->SetStatusValue(m_iStatus51);
        m_pStatusBar->m_iMuteMode = m_iMuteMode;
    }

    m_bManualPowerOn = m_ePowerState == POWER_STATE_ON;
    if (m_ePowerState == POWER_STATE_OFF || m_ePowerState == POWER_STATE_IDLE) {
        // A stored 0 means the application wants to be on although the MCU reports off or idle, so
        // the MCU is told to follow. With another value the unit goes idle, but not while
        // reversing.
        if (beforeAccOff == 0) {
            DebugPrintf(u"MSG: [CGUI_Quorel::OnMCUCmd]: MCU and ARM power status is different, use ARM "
                        u"settings and do "
                        u"POWER ON\r\n");
            link->SendValue(_ARM_POWER_CMD, MCU_POWER_CMD_ON, FALSE);
            RequestPowerOn();
        } else if (!m_bOnReverseMode) {
            PowerIdle();
        }
        // Brightness and LED are left alone while the unit is not on.
        return;
    }
    PowerOn();
    // Applied after PowerOn, so a hardware mute already active at start holds for the running
    // unit.
    if (m_bOnHWMute) OnMuteKey(1);

    // Brightness by day or night.
    if (!m_bNightMode) {
        // dwBacklight holds the level in use, and the day and night slots hold the choices it is
        // filled from.
        SetSettingWord(dwBacklight, GetSettingWord(iLCDDayModeBrightness));
        SetBacklightLevel(static_cast<int>(GetSettingWord(dwBacklight)), TRUE, FALSE);
        m_bScreenOff = 0;
        SetSettingWord(iLEDBrightnessCurrent, GetSettingWord(iLEDDayModeBrightness));
    } else {
        SetSettingWord(dwBacklight, GetSettingWord(iLCDNightModeBrightness));
        SetBacklightLevel(static_cast<int>(GetSettingWord(dwBacklight)), FALSE, FALSE);
        SetSettingWord(iLEDBrightnessCurrent, GetSettingWord(iLEDNightModeBrightness));
        // Started for night alone; by day the package sets no theme timer.
        SetTimer(m_hUIWnd, TIMER_DAY_NIGHT_THEME, kNightThemeDelayPackage, nullptr);
    }
    // Has to follow the branches above, as it passes on the level they have just stored.
    OnHeadlightChange(m_bNightMode, static_cast<int>(GetSettingWord(dwBacklight)));
    OnLcdBrightnessNotify();

    if (m_pLED && !m_bOnReverseMode) {
        ApplyLedFromVolume(m_iCurVolume, u"1");
        // The setting is a percentage and the LED takes a fraction: 40 becomes 0.4.
        const float brightness = static_cast<float>(GetSettingWord(iLEDBrightnessCurrent)) / 100.0f;
        float hsv[3];
        m_pLED->GetColorHSV(hsv);
        // hsv[2] is the brightness part of the colour. At night an LED that already has the right
        // value is not set again; by day it is set regardless.
        if (!m_bNightMode || hsv[2] != brightness) m_pLED->SetBrightness(brightness);
        // The settings wrapper hears of the LED change with the settings pages.
    }

    // The night flag reaches the CarPlay and Android Auto pages with their page classes.
}

// A null tag means no log line, which the brightness frames use. The LED may be missing; the level
// is then just logged.
void CGUI_Quorel::ApplyLedFromVolume(int volume, const char16_t* tag) {
    int level = LedLevelOfVolume(volume);
    if (tag) {
        // The tag becomes part of the format string, so it must not contain a percent sign.
        std::u16string fmt = std::u16string(u"MSG:[%s] SetLedParam(%d) ") + tag + u"\r\n";
        DebugPrintf(fmt.c_str(), u"CGUI_Quorel::OnMCUCmd", level);
    }
    if (m_pLED) m_pLED->Control(0, level);
}

// Handles one status value. OnMCUCmd calls it before the pages get the same frame, and ids without
// a case are left to them.
void CGUI_Quorel::HandleMcuStatus(UINT id, BYTE value) {
    switch (id) {
    case MCU_POWER_REQUEST:
        m_iPowerRequest = value;
        break;
    case MCU_POWER_STATE:
        // A repeated power value is dropped, so the steps below run once per change and not once
        // per frame.
        if (value == m_iLastPowerStatus) break;
        m_iLastPowerStatus = value;
        if (value == 0 && m_ePowerState == POWER_STATE_ON) {
            DWORD cur = GetSettingWord(idCurSRC);
            // 0 and 0xFFFFFFFF are not stored, so the source remembered earlier survives. The
            // panel is read here because SwitchPage below leaves it.
            if (cur != 0 && cur != 0xFFFFFFFFu) {
                SetSettingWord(idCarPlayLastSRC, cur);
                SetSettingWord(idCarPlayLastUI, GetSettingWord(idCurPanel));
                DebugPrintf(u"MSG: [CGUI_Quorel::OnMCUCmd]: idCarPlayLastSRC=0x%x, idCarPlayLastUI=0x%x\r\n",
                            GetSettingWord(idCarPlayLastSRC), GetSettingWord(idCarPlayLastUI));
            }
            // The mute is turned into a flag for the next power-on: the bar's timer stops, the bar
            // is hidden and the mute itself is cleared.
            if (m_bManualMute) {
                KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
                if (m_pBarVolume) m_pBarVolume->Show(FALSE, 5000);
                m_bManualMute = 0;
                m_bMuteAfterPowerOn = 1;
            }
            DebugPrintf(u"MSG:[%s] SetLedParam(0) 2\r\n", u"CGUI_Quorel::OnMCUCmd");
            if (m_pLED) m_pLED->Control(0, 0);
            m_bManualPowerOn = 0;
            ActivateRenderLogo();
            SwitchPage(UI_CLASS_POWER_STATE, 0, 0, 0, nullptr, 0);
        } else if (value == 0 && m_ePowerState == POWER_STATE_IDLE) {
            // From idle there is no page or source to save, so the power-off steps run directly.
            OnSystemPrePowerState(0, 0);
            OnPowerOperation(0, 0);
        } else if (value >= 1 && value <= 3) {
            OnPowerOperation(value, 0);
        }
        break;
    case MCU_PARKING_BRAKE:
        PostMessage(m_hUIWnd, WM_PARKING_BRAKE, value, 0);
        break;
    case MCU_REVERSE_STATE:
        // Needs reverse commands enabled, a package received and a changed value. After a package
        // with 0, a frame with 1 acts, a second 1 is skipped and a 0 acts again.
        if (m_bReverseMCUCmd && m_bMcuPackageDone && static_cast<BOOL>(value) != m_bReverseSignaled) {
            DebugPrintf(u">>MCU_REVERSE_STATE: ++\r\n");
            // The copy follows each change acted on: kept at the package's value, every release
            // after the first reverse of a drive would be skipped and the rear view stay up.
            m_bReverseSignaled = static_cast<BOOL>(value);
            OnRearViewPrepare(value);
            // Setting a running timer again restarts it, so quick changes of gear put the end off
            // until 800 ms after the last one.
            SetTimer(m_hUIWnd, TIMER_REARVIEW_DONE, kRearViewDelay, nullptr);
            DebugPrintf(u">>MCU_REVERSE_STATE: --\r\n");
        } else {
            DebugPrintf(u">>MCU_REVERSE_STATE:%d Skip!!! m_bReverseMCUCmd:%d bOnMCUPackageDone:%d "
                        u"m_bReverseSignaled:%d\r\n",
                        value, m_bReverseMCUCmd, m_bMcuPackageDone, m_bReverseSignaled);
        }
        break;
    case MCU_AUX_IN_DETECT: {
        m_bAuxIn = value;
        DebugPrintf(u"CGUI_Quorel::MCU_AUX_IN_DETECT:%d\r\n", m_bAuxIn);
        BOOL flag = m_bAuxIn;
        ForwardToHome(76, 0, 16, &flag);
        if (m_bAuxIn)
            SwitchPage(UI_CLASS_AUX, -1, 7, 0, nullptr, 0);
        else
            ReturnToPrevPanel(0);
        break;
    }
    case MCU_VOLUME:
    case MCU_ALT_VOLUME: {
        DWORD now = GetTickCount();
        if (m_pBarVolume && m_bStartupDone) {
            bool pageAllows = m_pCurPanel && m_pCurPanel->CanShowVolumeBar();
            // Separates a volume change made by the user from one the MCU reports by itself. With
            // start-up done at 10000, a frame at 11500 shows no bar, because 1500 is not above
            // 2000. A manual mute passes without these time limits.
            bool byUser =
                m_bManualMute || (m_ePowerState == POWER_STATE_ON && m_pCurPanel && m_bVolumeChanged &&
                                  now - m_dwStartupDoneTime > 2000 && now - m_dwLastAppVolumeTime < 1000);
            if (!m_bOnReverseMode && pageAllows && byUser) {
                // The two bars do not stay up together: showing the volume hides the media bar.
                m_pBarVolume->Show(TRUE, 4000);
                if (m_pBarMedia && m_pBarMedia->m_bShown) m_pBarMedia->Show(FALSE, 0);
            }
        }
        if (m_pStatusBar) m_pStatusBar->SetVolume(value);
        // The cap applies to the stored member; the status bar and the posted message get the
        // value as sent.
        m_iMcuVolume = value > MCU_MAX_VOLUME ? static_cast<int>(MCU_MAX_VOLUME) : value;
        // The last argument tells the receiver which id it came from, 1 for MCU_VOLUME and 0 for
        // MCU_ALT_VOLUME.
        PostMessage(m_hUIWnd, WM_SETTING_NOTIFY_C, value, id == MCU_VOLUME ? 1 : 0);
        break;
    }
    case MCU_STATUS_51:
        m_iStatus51 = value;
        if (m_pStatusBar) m_pStatusBar->SetStatusValue(value);
        if (m_pBarVolume) m_pBarVolume->SetStatusValue(value);
        break;
    case MCU_MUTE_MODE:
        m_iMuteMode = value;
        if (m_pStatusBar) m_pStatusBar->m_iMuteMode = value;
        DebugPrintf(u"### MCU_MUTE_MODE %d###\r\n", static_cast<int>(value));
        break;
    case MCU_HW_MUTE:
        // With the power off or during a call the frame is just logged, and m_bOnHWMute keeps its
        // earlier value.
        if (m_ePowerState == POWER_STATE_ON && !m_bPhoneCallActive) {
            m_bOnHWMute = value == 1;
            if (m_bOnHWMute) {
                DebugPrintf(u"MSG:OnMCUCmd:MCU_HW_MUTE Mute\r\n");
                OnMuteKey(1);
            } else {
                DebugPrintf(u"MSG:OnMCUCmd:MCU_HW_MUTE UnMute\r\n");
                // The unmute needs an active mute and more than 3000 ms since start-up, so an
                // early unmute frame does not lift a mute set at power-on.
                if (m_bManualMute && GetTickCount() - m_dwStartupDoneTime > 3000)
                    OnMuteKey(0);
                else
                    DebugPrintf(u"MSG:OnMCUCmd:MCU_HW_MUTE: umute too early or the curren is unmute mode. Do "
                                u"noting.\r\n");
            }
        } else {
            DebugPrintf(u"MSG:OnMCUCmd:MCU_HW_MUTE: Do noting.\r\n");
        }
        break;
    case MCU_MUTE_STATUS:
        m_bMuteStatus = value != 0;
        DebugPrintf(u"MSG:[%s]: ### m_bMuteStatus:%d ### \r\n", u"CGUI_Quorel::OnMCUCmd", m_bMuteStatus);
        break;
    case MCU_STEER_ANGLE_LOW:
        // Just stored; the angle goes out when the high byte arrives, so the low byte has to come
        // first.
        m_bySteerAngleLow = value;
        break;
    case MCU_STEER_ANGLE_HIGH:
        m_bySteerAngleHigh = value;
        if (m_bOnReverseMode && m_hTrackAngleEvent) {
            // Low 16 and high 1 give 16 + 256 = 272. The data is attached before the event is set,
            // so a thread woken by it reads the new angle.
            SetEventData(m_hTrackAngleEvent, m_bySteerAngleLow + m_bySteerAngleHigh * 256u);
            SetEvent(m_hTrackAngleEvent);
        }
        break;
    case 129:
    case 130:
    case 131:
    case 132:
        // These four ids store nothing here; they just ask for a redraw while a radio page is
        // shown and no frame is being presented.
        if (!IsPresenting() && m_pCurPanel &&
            GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)) == UI_CLASS_RADIO)
            RequestRedraw();
        break;
    case MCU_SCREEN_BRIGHTNESS:
        m_iScrnBrightness = value;
        // While the unit is not on, the raw value is kept, but the night flag, backlight and LED
        // stay as they are, and CarPlay gets the unchanged flag.
        if (m_ePowerState != POWER_STATE_ON) {
            CCarplayAdapter::GetInstance()->SetNightModeFlag(m_bNightMode);
            break;
        }
        if (value == MCU_SCREEN_OFF) {
            m_bNightMode = 0;
            SetBacklightLevel(0, TRUE, TRUE);
            m_bScreenOff = 1;
            // A ceiling, not a fixed level: 40 becomes 10, while 8 stays 8.
            if (GetSettingWord(iLEDBrightnessCurrent) > 10) SetSettingWord(iLEDBrightnessCurrent, 10);
        } else if (value == MCU_SCREEN_NIGHT) {
            m_bNightMode = 1;
            // A dark screen keeps its backlight, so nightfall does not light it up. The LED level
            // below is changed all the same.
            if (!m_bScreenOff) {
                SetSettingWord(dwBacklight, GetSettingWord(iLCDNightModeBrightness));
                SetBacklightLevel(static_cast<int>(GetSettingWord(dwBacklight)), FALSE, FALSE);
            }
            SetSettingWord(iLEDBrightnessCurrent, GetSettingWord(iLEDNightModeBrightness));
        } else if (value == MCU_SCREEN_DAY) {
            m_bNightMode = 0;
            // As for night: a change to day does not switch a dark screen on.
            if (!m_bScreenOff) {
                SetSettingWord(dwBacklight, GetSettingWord(iLCDDayModeBrightness));
                SetBacklightLevel(static_cast<int>(GetSettingWord(dwBacklight)), TRUE, FALSE);
            }
            SetSettingWord(iLEDBrightnessCurrent, GetSettingWord(iLEDDayModeBrightness));
        }
        if (value <= MCU_SCREEN_DAY) {
            OnHeadlightChange(m_bNightMode, static_cast<int>(GetSettingWord(dwBacklight)));
            OnLcdBrightnessNotify();
        }
        // Timer 116 compares the theme with this.
        m_bNightRequested = m_bNightMode;
        // Each brightness frame restarts the wait, so the theme is looked at 2000 ms after the
        // last one.
        SetTimer(m_hUIWnd, TIMER_DAY_NIGHT_THEME, kNightThemeDelayStatus, nullptr);
        // The LED brightness follows every value; only the volume's LED level waits while muted by hand.
        if (m_pLED) {
            m_pLED->SetBrightness(static_cast<float>(GetSettingWord(iLEDBrightnessCurrent)) / 100.0f);
            if (!m_bManualMute) {
                int vol = static_cast<int>(m_bPhoneCallActive ? GetSettingWord(dwVolBluetooth)
                                           : m_bSpeechOn      ? GetSettingWord(dwVolGPS)
                                                              : GetSettingWord(dwVolMedia));
                ApplyLedFromVolume(vol, nullptr);
            }
            m_pLED->Refresh();
        }
        CCarplayAdapter::GetInstance()->SetNightModeFlag(m_bNightMode);
        break;
    case MCU_KEY:
        PostMessage(m_hUIWnd, WM_MCU_KEY, value, 0);
        break;
    case MCU_UPDATE_STATUS:
        // Just logged; OnMCUCmd has already settled update mode from this status before calling
        // here.
        DebugPrintf(u">>mcu updating: %d\r\n", static_cast<int>(value));
        break;
    default:
        break;
    }
}
