// The unit's global keys (WM_KEY from the key-event service): power and screen, home and back,
// mute and volume, source cycling, navigation, phone keys, the screenshot key and the media keys.
// Codes not listed here are ignored.
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"

using namespace Settings;

namespace {

constexpr DWORD kPanelCarPlay = 0xEFFFF;
constexpr DWORD kPanelNavi = 0x70000;
constexpr DWORD kPanelExplorer = 0x1D0000;
constexpr DWORD kPowerKeyQuietMs = 3000;
constexpr DWORD kShotGapMs = 1000;
constexpr DWORD kSourceGapMs = 1000;

const WCHAR kPhoneCallNoSwitch[] =
    u"MSG:[CGUI_Quorel::OnKey]: Now in phone call status, can not switch src!!!\r\n";

bool Is(DWORD event, DWORD bits) {
    return (event & bits) != 0;
}

int ShotIndex(DWORD code) {
    switch (code) {
    case 116:
        return 0;
    case 629:
        return 1;
    case 630:
        return 2;
    case 638:
        return 3;
    default:
        return -1;
    }
}

DWORD WrapperOf(DWORD idSource) {
    return MAKE_PANEL_ID(GET_PANEL_CLASS_ID(idSource), PANEL_PAGE_WRAPPER);
}

} // namespace

void CGUI_Quorel::ForwardKeyToPanel(DWORD idPanel, DWORD code, DWORD event) {
    if (CPanelGL* panel = FindPanel(idPanel)) panel->OnKey(code, event);
}

void CGUI_Quorel::KeyClick() {
    PlaySoundEffect(0);
}

void CGUI_Quorel::PowerOnByKey() {
    if (m_pCommander) m_pCommander->SendValue(_ARM_POWER_CMD, MCU_POWER_CMD_ON, FALSE);
    RequestPowerOn();
    ActivateRenderLogo();
    KeyClick();
}

void CGUI_Quorel::PowerIdleByKey() {
    m_bLogoShown = 0;
    RequestPowerIdle();
    ActivateRenderLogo();
    KeyClick();
}

void CGUI_Quorel::WokenPowerKey(DWORD event) {
    if (!Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS)) return;
    if (GetTickCount() - m_dwPowerStateTime > kPowerKeyQuietMs && !m_bPowerOperationRunning) PowerOnByKey();
}

// With bSnapshotEnable a release or short press of the four codes takes a screenshot instead of
// the key's action. True when the event was taken for that (even when too early for a new file).
BOOL CGUI_Quorel::TakeScreenshot(DWORD code, DWORD event) {
    int index = ShotIndex(code);
    if (index < 0 || !GetSettingWord(bSnapshotEnable)) return FALSE;
    if (!Is(event, KEY_EVENT_RELEASE | KEY_EVENT_SHORT_PRESS)) return FALSE;
    DWORD now = GetTickCount();
    if (m_ePowerState != POWER_STATE_ON || now - m_keyState.dwLastShot <= kShotGapMs) return TRUE;
    m_keyState.dwLastShot = now;
    KeyClick();
    WCHAR path[MAX_PATH];
    wsprintf(path, u"\\USB Disk\\shot%04d.bmp", m_keyState.shotCounter[index]);
    ScreenOff();
    const BOOL saved = SaveScreenshot(path);
    const DWORD error = saved ? 0 : GetLastError();
    ScreenOn();
    if (saved)
        DebugPrintf(u"\r\n## Shot Screen succeed, %s ##\r\n", path);
    else
        DebugPrintf(u"\r\n## Shot Screen failed, %s (error %u) ##\r\n", path, static_cast<unsigned>(error));
    // The counter advances either way: a later shot never waits on a name that failed once.
    ++m_keyState.shotCounter[index];
    return TRUE;
}

void CGUI_Quorel::HandleMuteKey113(DWORD event) {
    const bool powered = m_ePowerState == POWER_STATE_ON;
    if (!powered || m_bPhoneCallActive) {
        // The Bluetooth wrapper takes it only while the unit is off; a call keeps it from there.
        if (m_bCarPlayConnected)
            ForwardKeyToPanel(kPanelCarPlay, 113, event);
        else if (!m_bPhoneCallActive)
            ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, 113, event);
        return;
    }
    if (!Is(event, KEY_EVENT_RELEASE)) return;
    if (m_bManualMute) {
        OnMuteKey(0);
        KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
    } else if (GetTickCount() - m_dwLastSourceSwitchTime > 2000) {
        OnMuteKey(1);
        // Timer 203 keeps the bar up while muted.
        if (m_pBarVolume) m_pBarVolume->SetVolume(0, 0);
        SetTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE, 500, nullptr);
    }
    KeyClick();
}

void CGUI_Quorel::SetMediaVolumeTo(int volume, BOOL main) {
    SetUserVolumeOf(dwVolMedia, volume);
    ApplyVolume(volume, 1, 1, 0, 1, main);
}

// Codes 624..627: the phone keys.
void CGUI_Quorel::HandlePhoneKey(DWORD code, DWORD event) {
    if (!IsSourceSwitchAllowed() || m_ePowerState != POWER_STATE_ON || m_bOnReverseMode) return;
    if ((m_bCarPlayConnected && m_bCarPlayCall) || !GetSettingWord(bBluetoothPowerOn)) {
        ForwardKeyToPanel(kPanelCarPlay, code, event);
        return;
    }
    const DWORD status = m_dwCallStatus;
    const bool inCall = status >= 1 && status <= 3;
    auto releaseAction = [&]() {
        if (!Is(event, KEY_EVENT_RELEASE)) return;
        if (GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)) != UI_CLASS_BLUETOOTH &&
            !m_bAndroidAutoConnected) {
            SwitchPage(UI_CLASS_BLUETOOTH, 0, 1, 0, nullptr, 0);
            KeyClick();
        }
    };
    if (m_bAndroidAutoConnected) {
        if (code == 625) {
            if (Is(event, KEY_EVENT_LONG_PRESS)) {
                ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                return;
            }
            if (Is(event, KEY_EVENT_SHORT_PRESS)) {
                if (status == 1) {
                    ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
                    return;
                }
                if (status != 2 && status != 3) {
                    ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                    return;
                }
                // talking or calling out: as without Android Auto
            } else {
                if (inCall)
                    ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
                else
                    releaseAction();
                return;
            }
        } else if (Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_RELEASE)) {
            if (status == 1) {
                ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
            } else if (status == 0 || status > 3) {
                if (!m_bManualMute)
                    ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                else if (Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS))
                    OnMuteKey(0);
            }
            return;
        }
    }
    if (inCall)
        ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
    else
        releaseAction();
}

LRESULT CGUI_Quorel::OnKey(WPARAM wParam, LPARAM lParam) {
    const DWORD code = static_cast<DWORD>(wParam);
    const DWORD event = static_cast<DWORD>(lParam);
    const DWORD now = GetTickCount();
    const bool P = m_ePowerState == POWER_STATE_ON;
    const bool R = m_bOnReverseMode != 0;
    const bool CL = m_bPhoneCallActive != 0;
    const bool OP = m_bPowerOperationRunning != 0;
    const bool TA = m_bTrafficAnnouncement != 0;
    const bool UPD = m_iMcuUpdateState == 2 || m_bMCUUpdateMode;
    const DWORD elapsed = now - m_dwPowerStateTime;
    const DWORD curSrc = GetSettingWord(idCurSRC);
    const DWORD curPanelClass = GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel));
    const DWORD srcWrapper = WrapperOf(curSrc);

    switch (code) {
    case 102:
        if (Is(event, KEY_EVENT_SHORT_PRESS) && P && !R) {
            if (m_bManualMute)
                OnMuteKey(0);
            else
                SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
            KeyClick();
        }
        break;
    case 113:
        HandleMuteKey113(event);
        break;
    case 114:
    case 115:
        if (Is(event, KEY_EVENT_RELEASE | KEY_EVENT_REPEAT)) StepVolume(code == 114 ? -1 : 1);
        break;
    case 116:
        if (!Is(event, KEY_EVENT_RELEASE)) break;
        if (TakeScreenshot(code, event)) break;
        if (TA || R || CL || UPD) {
            KeyClick();
        } else if (!P && elapsed > kPowerKeyQuietMs && !OP) {
            PowerOnByKey();
        } else if (P && elapsed > kPowerKeyQuietMs && !OP) {
            PowerIdleByKey();
        } else {
            KeyClick();
        }
        break;
    case 119:
    case 128:
    case 207:
    case 255:
        ForwardKeyToPanel(srcWrapper, code, event);
        break;
    case 172:
        if (!P) {
            WokenPowerKey(event);
        } else if (Is(event, KEY_EVENT_SHORT_PRESS)) {
            SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
            KeyClick();
        } else if (Is(event, KEY_EVENT_DOUBLE_PRESS)) {
            if (now - m_keyState.dwNextSrc172 > kSourceGapMs) {
                m_keyState.dwNextSrc172 = now;
                NextSource();
            }
        } else if (Is(event, KEY_EVENT_LONG_PRESS)) {
            if (!TA && !R && !CL && elapsed > kPowerKeyQuietMs && !OP) PowerIdleByKey();
        }
        break;
    case 249:
        if (Is(event, KEY_EVENT_RELEASE)) {
            SendRadioCommand(7, 1);
            KeyClick();
        }
        break;
    case 250: {
        if (!P || R || CL || !m_bManualPowerOn || OP || !IsSourceSwitchAllowed()) break;
        if (m_bCarPlayConnected) {
            ForwardKeyToPanel(kPanelCarPlay, 250, Is(event, KEY_EVENT_PRESS) ? KEY_EVENT_LONG_PRESS : event);
        } else if (m_bAndroidAutoConnected) {
            if (Is(event, KEY_EVENT_PRESS)) {
                if (now - m_keyState.dwAAPress250 < 1500) {
                    DebugPrintf(u"===>>>too fast press, ignore it\r\n");
                    m_keyState.bAADropping = 1;
                    break;
                }
                m_keyState.dwAAPress250 = now;
                m_keyState.bAADropping = 0;
            } else if (m_keyState.bAADropping) {
                break;
            }
            if (Is(event, KEY_EVENT_RELEASE)) KeyClick();
            ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, 250, event);
        }
        break;
    }
    case 251: {
        if (!Is(event, KEY_EVENT_RELEASE) || !m_bStartupDone) break;
        if (now - m_keyState.dwNavi251 <= 500) {
            KeyClick();
            break;
        }
        m_keyState.dwNavi251 = now;
        if (!m_pCurPanel) {
            OnPanelChange(kPanelNavi, 0, 0, nullptr, 0);
        } else if (GetSettingWord(idCurPanel) == kPanelNavi) {
            OnPanelChange(curSrc == kPanelNavi ? PANEL_ID_HOME : curSrc, 0, 0, nullptr, 0);
        } else {
            OnPanelChange(kPanelNavi, 0, 0, nullptr, 0);
        }
        KeyClick();
        break;
    }
    case 252:
        if (Is(event, KEY_EVENT_RELEASE) && m_bStartupDone) {
            if (!CL) SwitchPage(UI_CLASS_SETTING, -1, 1, 27, nullptr, 0);
            KeyClick();
        }
        break;
    case 373:
        if (!Is(event, KEY_EVENT_RELEASE)) break;
        if (CL) {
            DebugPrintf(kPhoneCallNoSwitch);
        } else if (now - m_keyState.dwNextSrc373 > kSourceGapMs) {
            m_keyState.dwNextSrc373 = now;
            NextSource();
        }
        KeyClick();
        break;
    case 385:
        if (!Is(event, KEY_EVENT_RELEASE)) break;
        if (curPanelClass == UI_CLASS_RADIO) {
            m_keyState.bRadioToggle385 = !m_keyState.bRadioToggle385;
            SendRadioCommand(6, m_keyState.bRadioToggle385);
        } else {
            SwitchPage(UI_CLASS_RADIO, 0, 1, 0, nullptr, 0);
        }
        KeyClick();
        break;
    case 407:
    case 412: {
        if (!m_bStartupDone) break;
        if (CL) {
            DebugPrintf(u"MSG:[CGUI_Quorel::OnKey]: Now in phone call status, can not response key!!!\r\n");
        } else if (P && !TA) {
            ForwardKeyToPanel(srcWrapper, code, event);
        }
        if (curPanelClass == UI_CLASS_NAVI || curPanelClass == UI_CLASS_CARPLAY) break;
        DWORD srcClass = GET_PANEL_CLASS_ID(curSrc);
        if (P && (Is(event, KEY_EVENT_RELEASE) ||
                  (Is(event, KEY_EVENT_REPEAT) && (srcClass == UI_CLASS_MEDIA || srcClass == UI_CLASS_IPOD))))
            KeyClick();
        break;
    }
    case 431: {
        if (!Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS)) break;
        if (m_bScreenOff) {
            ScreenOn();
            break;
        }
        if (Is(event, KEY_EVENT_SHORT_PRESS)) {
            DWORD cur = GetSettingWord(dwBacklight);
            DWORD level = m_bNightMode ? (cur >= 23 ? 22 : 37) : (cur >= 38 ? 37 : 100);
            SetSettingWord(dwBacklight, level);
            SetSettingWord(m_bNightMode ? iLCDNightModeBrightness : iLCDDayModeBrightness, level);
            SetBacklightLevel(static_cast<int>(level), !m_bNightMode, FALSE);
            // The settings pages are refreshed once they exist.
        } else {
            ScreenOff();
        }
        KeyClick();
        break;
    }
    case 624:
    case 625:
    case 626:
    case 627:
        HandlePhoneKey(code, event);
        break;
    case 628:
        if (Is(event, KEY_EVENT_PRESS)) {
            if (!CL)
                ForwardKeyToPanel(kPanelCarPlay, 628, KEY_EVENT_PRESS);
            else
                HandleMuteKey113(event);
        } else if (Is(event, KEY_EVENT_RELEASE)) {
            if (!CL && m_bCarPlayWantsKey628)
                ForwardKeyToPanel(kPanelCarPlay, 628, KEY_EVENT_RELEASE);
            else if (!CL && m_bSpeechOn)
                break;
            else
                HandleMuteKey113(event);
        }
        break;
    case 629: {
        if (TakeScreenshot(code, event)) break;
        if (Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_DOUBLE_PRESS)) {
            if (P && !R && !OP) {
                if (!m_pCurPanel || !m_bManualPowerOn) {
                    DebugPrintf(
                        u"\r\n## On HOME_POWER Key ## INVALID!!! m_pCurPanel:0x%X m_bManualPowerOn:%d\r\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pCurPanel)), m_bManualPowerOn);
                    break;
                }
                const DWORD curPanel = GetSettingWord(idCurPanel);
                if (m_bScreenOff) {
                    ScreenOn();
                } else if (curPanel == kPanelExplorer) {
                    DebugPrintf(u"=>ReturnToPrevPanel\r\n");
                    ReturnToPrevPanel(3);
                } else if (GET_PANEL_CLASS_ID(curPanel) != UI_CLASS_HOME) {
                    DebugPrintf(u"=>SwitchPage HOME\r\n");
                    SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
                } else if (m_bCarPlayConnected &&
                           GET_PANEL_CLASS_ID(GetSettingWord(idPrePanel)) == UI_CLASS_CARPLAY) {
                    // Back to CarPlay when it was the page before home, call or not.
                    DebugPrintf(u"=>SwitchPage CarPlay\r\n");
                    SwitchPage(UI_CLASS_CARPLAY, -1, 7, 0, nullptr, 0);
                } else if (!CL) {
                    DebugPrintf(u"=>SwitchPage CurClass:%d CurPage:%d\r\n", GET_PANEL_CLASS_ID(curSrc),
                                GET_PANEL_PAGE_ID(curSrc));
                    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(curSrc)),
                               static_cast<int>(GET_PANEL_PAGE_ID(curSrc)), 1, 0, nullptr, 0);
                } else if (m_bCarPlayConnected) {
                    DebugPrintf(u"=>SwitchPage Phyonecall CarPlay\r\n");
                    SwitchPage(UI_CLASS_CARPLAY, -1, 7, 0, nullptr, 0);
                } else if (m_bAndroidAutoConnected) {
                    DebugPrintf(u"=>SwitchPage Phonecall AndroidAuto\r\n");
                    SwitchPage(UI_CLASS_ANDROID_AUTO, -1, 7, 0, nullptr, 0);
                } else {
                    DebugPrintf(u"=>SwitchPage Phyonecall BT\r\n");
                    SwitchPage(UI_CLASS_BLUETOOTH, 1, 1, 0, nullptr, 0);
                }
                RequestRedraw();
                KeyClick();
            } else if (!(TA || P || R || CL || UPD) && elapsed > kPowerKeyQuietMs) {
                PowerOnByKey();
            }
        } else if (Is(event, KEY_EVENT_LONG_PRESS)) {
            if (!OP && !TA && !R && !CL && !UPD && elapsed > kPowerKeyQuietMs) {
                if (P) {
                    DebugPrintf(u"\r\n## On HOME_POWER Key ## =>Power Idle \r\n");
                    PowerIdleByKey();
                } else {
                    DebugPrintf(u"\r\n## On HOME_POWER Key ## => Power On \r\n");
                    PowerOnByKey();
                }
            }
        }
        break;
    }
    case 630:
        if (!P) {
            WokenPowerKey(event);
            break;
        }
        if (TakeScreenshot(code, event)) break;
        if (Is(event, KEY_EVENT_SHORT_PRESS)) {
            if (m_bScreenOff)
                ScreenOn();
            else
                ScreenOff();
            KeyClick();
        } else if (Is(event, KEY_EVENT_LONG_PRESS)) {
            if (!TA && !R && !CL && elapsed > kPowerKeyQuietMs && !OP) {
                DebugPrintf(u"\r\n##KEY_POWER_SCREEN## =>Power Off\r\n");
                PowerIdleByKey();
            }
        }
        break;
    case 631:
        if (Is(event, KEY_EVENT_RELEASE) && P) {
            ReturnToPrevPanel(3);
            KeyClick();
        }
        break;
    case 632:
        if (!P || CL) break;
        if (Is(event, KEY_EVENT_SHORT_PRESS)) {
            if (now - m_keyState.dwMute632 > 500) {
                OnMuteKey(1);
                m_keyState.dwMute632 = now;
                KeyClick();
            }
        } else if (Is(event, KEY_EVENT_LONG_PRESS) && !UPD && !R) {
            if (m_bScreenOff)
                ScreenOn();
            else
                ScreenOff();
            KeyClick();
        }
        break;
    case 633:
        if (!Is(event, KEY_EVENT_RELEASE) || !P || m_bVolumeBusy) break;
        if (m_bManualMute && !CL) {
            if (now - m_keyState.dwMute632 > 500) OnMuteKey(0);
        } else if (CL) {
            SetUserVolumeOf(dwVolBluetooth, 15);
            ApplyVolume(15, 1, 1, 0, 1, 1);
            KeyClick();
        } else if (m_bSpeechOn) {
            if (m_bVoiceRecognition || IsNaviSpeechActive()) {
                SetUserVolumeOf(dwVolGPS, 15);
                ApplyVolume(15, 0, 1, 0, 1, m_bVoiceRecognition);
            }
            KeyClick();
        } else {
            SetMediaVolumeTo(15, 1);
            KeyClick();
        }
        break;
    case 634:
    case 635:
        if (Is(event, KEY_EVENT_RELEASE)) {
            ForwardKeyToPanel(srcWrapper, code, KEY_EVENT_RELEASE);
            KeyClick();
        }
        break;
    case 637:
        if (Is(event, KEY_EVENT_SHORT_PRESS)) {
            if (m_bManualMute) {
                OnMuteKey(0);
            } else if (GetSettingWord(dwVolMedia) == 0) {
                SetMediaVolumeTo(m_bNaviSpeechSignalled && m_bSpeechOn ? 5 : 10, 1);
            } else if (CL) {
                DebugPrintf(kPhoneCallNoSwitch);
            } else if (now - m_keyState.dwNextSrc637 > kSourceGapMs && IsSourceSwitchAllowed()) {
                m_keyState.dwNextSrc637 = now;
                NextSource();
            }
        } else if (Is(event, KEY_EVENT_LONG_PRESS)) {
            if (!P || CL) {
                ForwardKeyToPanel(m_bCarPlayConnected ? kPanelCarPlay : PANEL_ID_BLUETOOTH_WRAPPER, 637,
                                  KEY_EVENT_LONG_PRESS);
                break;
            }
            if (m_bManualMute)
                OnMuteKey(0);
            else if (GetSettingWord(dwVolMedia) == 0)
                SetMediaVolumeTo(m_bNaviSpeechSignalled && m_bSpeechOn ? 5 : 10, 1);
            else if (now - m_dwLastSourceSwitchTime <= 2000) {
            } else
                OnMuteKey(1);
            KeyClick();
        }
        break;
    case 638:
        if (!P) {
            WokenPowerKey(event);
            break;
        }
        if (TakeScreenshot(code, event)) break;
        if (Is(event, KEY_EVENT_SHORT_PRESS) && !TA && !R && !CL && elapsed > kPowerKeyQuietMs && !OP) {
            DebugPrintf(u"\r\n##KEY_POWER_SCREEN## =>Power Off\r\n");
            PowerIdleByKey();
        }
        break;
    default:
        break; // not a global key: nobody gets it
    }
    return 0;
}
