// The unit's global keys (WM_KEY from the key-event service): power and screen, home and back,
// mute and volume, source cycling, navigation, phone keys, the screenshot key and the media keys.
// Codes not listed here are ignored.
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyCodes.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"

using namespace Settings;

namespace {

// The three kPanel values are whole panel ids, matched against idCurPanel or passed to FindPanel
// and OnPanelChange. Comparisons by class go through GET_PANEL_CLASS_ID instead, so the two kinds
// must not be mixed.
constexpr DWORD kPanelCarPlay = 0xEFFFF;
constexpr DWORD kPanelNavi = 0x70000;
constexpr DWORD kPanelExplorer = 0x1D0000;
// Time in milliseconds a power key must wait after a power-state change. The tests use
// greater-than, so at exactly 3000 the key still does not switch.
constexpr DWORD kPowerKeyQuietMs = 3000;
constexpr DWORD kShotGapMs = 1000;
// The gap is kept separately for the three keys that call NextSource, with one time stamp per key,
// so a press on one key does not hold back another.
constexpr DWORD kSourceGapMs = 1000;

const WCHAR kPhoneCallNoSwitch[] =
    u"MSG:[CGUI_Quorel::OnKey]: Now in phone call status, can not switch src!!!\r\n";

// True when at least one of the given bits is set. An event is a bit mask that may carry several,
// so in the if/else chains below the order of the tests decides which one counts.
bool Is(DWORD event, DWORD bits) {
    return (event & bits) != 0;
}

// The result picks the counter in shotCounter, so the four keys count their shots separately. -1
// tells TakeScreenshot that the code has no screenshot and must go on to its usual action.
int ShotIndex(DWORD code) {
    switch (code) {
    case KEY_CODE_POWER:
        return 0;
    case KEY_CODE_HOME_POWER:
        return 1;
    case KEY_CODE_POWER_SCREEN:
        return 2;
    case KEY_CODE_POWER_OFF:
        return 3;
    default:
        return -1;
    }
}

// Keeps the class of the source and replaces its page, so a key reaches the wrapper whichever page
// of that source is current.
DWORD WrapperOf(DWORD idSource) {
    return MAKE_PANEL_ID(GET_PANEL_CLASS_ID(idSource), PANEL_PAGE_WRAPPER);
}

} // namespace

// One key event with the unit's state OnKey reads for it, taken once per event.
struct CGUI_Quorel::KeyPress {
    // These fields stay as they were when the key arrived, even after a handler has switched power
    // or source. Handlers that read members such as m_bScreenOff or m_bManualMute see the live
    // state instead.
    DWORD code;
    DWORD event;
    DWORD now;
    bool P;        // power on
    bool R;        // reversing
    bool CL;       // phone call active
    bool OP;       // power operation running
    bool TA;       // traffic announcement
    bool UPD;      // MCU update running
    // An unsigned difference of tick counts, so it stays right when the tick counter wraps round
    // to 0.
    DWORD elapsed; // since the last power-state change
    DWORD curSrc;
    // The class of the page on screen, which can differ from the class of the source, for example
    // while home is shown over a playing source.
    DWORD curPanelClass;
    DWORD srcWrapper; // the current source's wrapper page
};

// A panel that FindPanel does not return loses the key silently; callers get no sign of it and
// must not rely on delivery.
void CGUI_Quorel::ForwardKeyToPanel(DWORD idPanel, DWORD code, DWORD event) {
    if (CPanelGL* panel = FindPanel(idPanel)) panel->OnKey(code, event);
}

void CGUI_Quorel::KeyClick() {
    PlaySoundEffect(0);
}

// The MCU is told first when there is a link; without one the application still powers on by
// itself. The quiet time is not checked here, so a caller must test it before.
void CGUI_Quorel::PowerOnByKey() {
    if (m_pCommander) m_pCommander->SendValue(_ARM_POWER_CMD, MCU_POWER_CMD_ON, FALSE);
    RequestPowerOn();
    ActivateRenderLogo();
    KeyClick();
}

// Sends no MCU command itself and checks nothing. Callers first rule out a running power
// operation, a recent power change, a call, reversing and a traffic announcement.
void CGUI_Quorel::PowerIdleByKey() {
    m_bLogoShown = 0;
    RequestPowerIdle();
    ActivateRenderLogo();
    KeyClick();
}

// For keys that have another job while the unit is on: when it is off they act as a power key.
// With a state change at tick 10000, a press at 13000 is ignored and one at 13001 powers on.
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
    // The event counts as taken here too, so the caller skips the key's own action both when the
    // power is not on and when the last shot is 1000 ms old or less.
    if (m_ePowerState != POWER_STATE_ON || now - m_keyState.dwLastShot <= kShotGapMs) return TRUE;
    // Stamped before the file is written, so a failed save starts the gap as well.
    m_keyState.dwLastShot = now;
    KeyClick();
    WCHAR path[MAX_PATH];
    // A counter of 7 gives shot0007.bmp.
    wsprintf(path, u"\\USB Disk\\shot%04d.bmp", m_keyState.shotCounter[index]);
    ScreenOff();
    const BOOL saved = SaveScreenshot(path);
    // Read before ScreenOn, because later system calls may overwrite the thread's last error and
    // the log would then show the wrong reason.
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

// Works in two modes. With the power off or a call active the event is passed on whole, press and
// release alike; otherwise the release toggles the mute. It reads live members, not a KeyPress, as
// OnSpeechKey uses it too.
void CGUI_Quorel::HandleMuteKey(DWORD event) {
    const bool powered = m_ePowerState == POWER_STATE_ON;
    if (!powered || m_bPhoneCallActive) {
        // The Bluetooth wrapper takes it only while the unit is off; a call keeps it from there.
        if (m_bCarPlayConnected)
            ForwardKeyToPanel(kPanelCarPlay, KEY_CODE_MUTE, event);
        else if (!m_bPhoneCallActive)
            ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, KEY_CODE_MUTE, event);
        return;
    }
    // Acting on the release alone makes one tap toggle once; the press and any repeats fall out
    // here.
    if (!Is(event, KEY_EVENT_RELEASE)) return;
    // Ending the mute is possible at any time, but starting it needs more than 2000 ms since the
    // last source switch. A tap that comes too early changes nothing and still clicks.
    if (m_bManualMute) {
        OnMuteKey(0);
        // The timer set when muting keeps the bar up, so it has to stop together with the mute.
        KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
    } else if (GetTickCount() - m_dwLastSourceSwitchTime > 2000) {
        OnMuteKey(1);
        // Timer 203 keeps the bar up while muted.
        if (m_pBarVolume) m_pBarVolume->SetVolume(0, 0);
        SetTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE, 500, nullptr);
    }
    KeyClick();
}

// No range check is made on the volume; the key handlers pass fixed levels of 5, 10 or 15.
void CGUI_Quorel::SetMediaVolumeTo(int volume, BOOL main) {
    SetUserVolumeOf(dwVolMedia, volume);
    ApplyVolume(volume, 1, 1, 0, 1, main);
}

// The phone keys: answer, phone, hang up and audio transfer.
void CGUI_Quorel::HandlePhoneKey(const KeyPress& k) {
    const DWORD code = k.code, event = k.event;
    // Nothing below runs while source switching is barred, the power is not on or the car is
    // reversing; the key is then dropped without a click.
    if (!IsSourceSwitchAllowed() || m_ePowerState != POWER_STATE_ON || m_bOnReverseMode) return;
    // CarPlay takes the key during its own call, and also whenever Bluetooth is off in the
    // settings. In that second case CarPlay need not be connected, and the panel lookup decides
    // whether the key arrives.
    if ((m_bCarPlayConnected && m_bCarPlayCall) || !GetSettingWord(bBluetoothPowerOn)) {
        ForwardKeyToPanel(kPanelCarPlay, code, event);
        return;
    }
    const DWORD status = m_dwCallStatus;
    // Status 1 to 3 counts as a call; 0 and anything above 3 count as none.
    const bool inCall = status >= 1 && status <= 3;
    // What a phone key does without a call: its release opens the Bluetooth page, unless that
    // class is already shown. With Android Auto connected it leaves the page alone and gives no
    // click.
    auto releaseAction = [&]() {
        if (!Is(event, KEY_EVENT_RELEASE)) return;
        if (GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)) != UI_CLASS_BLUETOOTH &&
            !m_bAndroidAutoConnected) {
            SwitchPage(UI_CLASS_BLUETOOTH, 0, 1, 0, nullptr, 0);
            KeyClick();
        }
    };
    if (m_bAndroidAutoConnected) {
        if (code == KEY_CODE_PHONE) {
            // Tested before the short press, so an event that carries both bits is handled as a
            // long press.
            if (Is(event, KEY_EVENT_LONG_PRESS)) {
                ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                return;
            }
            if (Is(event, KEY_EVENT_SHORT_PRESS)) {
                if (status == 1) {
                    ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
                    return;
                }
                // Status 2 and 3 pass both returns and leave this block. With status 2, a short
                // press reaches the last test of the method, where inCall is true and the
                // Bluetooth wrapper gets it.
                if (status != 2 && status != 3) {
                    ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                    return;
                }
                // talking or calling out: as without Android Auto
            } else {
                // Press, repeat and release of the phone key: to the Bluetooth wrapper in a call,
                // so that it sees the events around the short press too.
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
                // While muted by hand the key is not passed to Android Auto. A short press ends
                // the mute, and a bare release does nothing.
                if (!m_bManualMute)
                    ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, code, event);
                else if (Is(event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS))
                    OnMuteKey(0);
            }
            return;
        }
    }
    // Reached without Android Auto, and with it for those events that the block above did not
    // finish.
    if (inCall)
        ForwardKeyToPanel(PANEL_ID_BLUETOOTH_WRAPPER, code, event);
    else
        releaseAction();
}

// Reads the state once, finds the code in the table and runs one handler. The result is 0 whether
// or not a row matched, so the sender cannot tell an ignored key from a handled one.
LRESULT CGUI_Quorel::OnKey(WPARAM wParam, LPARAM lParam) {
    // One reading serves both now and elapsed, so the gap tests within one event agree with each
    // other.
    const DWORD now = GetTickCount();
    const DWORD curSrc = GetSettingWord(idCurSRC);
    // The values are matched to the KeyPress fields by position. Two bools swapped here or in the
    // struct would still compile, so both lists have to change together.
    const KeyPress k{static_cast<DWORD>(wParam),
                     static_cast<DWORD>(lParam),
                     now,
                     m_ePowerState == POWER_STATE_ON,
                     m_bOnReverseMode != 0,
                     m_bPhoneCallActive != 0,
                     m_bPowerOperationRunning != 0,
                     m_bTrafficAnnouncement != 0,
                     m_iMcuUpdateState == 2 || m_bMCUUpdateMode,
                     now - m_dwPowerStateTime,
                     curSrc,
                     GET_PANEL_CLASS_ID(GetSettingWord(idCurPanel)),
                     WrapperOf(curSrc)};

    // Codes not listed are not global keys: nobody gets them.
    using Handler = void (CGUI_Quorel::*)(const KeyPress&);
    // A new global key needs a row here and a handler with this signature. Codes that share a
    // handler are told apart inside it by k.code, as the volume keys are.
    static const struct {
        DWORD code;
        Handler handler;
    } kKeys[] = {
        {KEY_CODE_HOME, &CGUI_Quorel::OnHomeKey},
        {KEY_CODE_MUTE, &CGUI_Quorel::OnMuteKeyPress},
        {KEY_CODE_VOLUME_DOWN, &CGUI_Quorel::OnVolumeKey},
        {KEY_CODE_VOLUME_UP, &CGUI_Quorel::OnVolumeKey},
        {KEY_CODE_POWER, &CGUI_Quorel::OnPowerKey},
        {KEY_CODE_PAUSE, &CGUI_Quorel::OnMediaKey},
        {KEY_CODE_STOP, &CGUI_Quorel::OnMediaKey},
        {KEY_CODE_PLAY, &CGUI_Quorel::OnMediaKey},
        {KEY_CODE_RESUME, &CGUI_Quorel::OnMediaKey},
        {KEY_CODE_HOMEPAGE, &CGUI_Quorel::OnHomePageKey},
        {KEY_CODE_BAND, &CGUI_Quorel::OnBandKey},
        {KEY_CODE_VOICE, &CGUI_Quorel::OnVoiceKey},
        {KEY_CODE_NAVI, &CGUI_Quorel::OnNaviKey},
        {KEY_CODE_SETUP, &CGUI_Quorel::OnSetupKey},
        {KEY_CODE_MODE, &CGUI_Quorel::OnModeKey},
        {KEY_CODE_RADIO, &CGUI_Quorel::OnRadioKey},
        {KEY_CODE_NEXT, &CGUI_Quorel::OnTrackKey},
        {KEY_CODE_PREVIOUS, &CGUI_Quorel::OnTrackKey},
        {KEY_CODE_BACKLIGHT, &CGUI_Quorel::OnBacklightKey},
        {KEY_CODE_ANSWER, &CGUI_Quorel::HandlePhoneKey},
        {KEY_CODE_PHONE, &CGUI_Quorel::HandlePhoneKey},
        {KEY_CODE_HANGUP, &CGUI_Quorel::HandlePhoneKey},
        {KEY_CODE_AUDIO_TRANSFER, &CGUI_Quorel::HandlePhoneKey},
        {KEY_CODE_SPEECH, &CGUI_Quorel::OnSpeechKey},
        {KEY_CODE_HOME_POWER, &CGUI_Quorel::OnHomePowerKey},
        {KEY_CODE_POWER_SCREEN, &CGUI_Quorel::OnPowerScreenKey},
        {KEY_CODE_BACK, &CGUI_Quorel::OnBackKey},
        {KEY_CODE_MUTE_SCREEN, &CGUI_Quorel::OnMuteScreenKey},
        {KEY_CODE_VOLUME_15, &CGUI_Quorel::OnVolume15Key},
        {KEY_CODE_JUMP_FORWARD, &CGUI_Quorel::OnJumpKey},
        {KEY_CODE_JUMP_BACK, &CGUI_Quorel::OnJumpKey},
        {KEY_CODE_SOURCE_MUTE, &CGUI_Quorel::OnSourceMuteKey},
        {KEY_CODE_POWER_OFF, &CGUI_Quorel::OnPowerOffKey},
    };
    // The search stops at the first match, so a second row for the same code would have no effect.
    for (const auto& row : kKeys) {
        if (row.code != k.code) continue;
        (this->*row.handler)(k);
        break;
    }
    return 0;
}

void CGUI_Quorel::OnMuteKeyPress(const KeyPress& k) {
    HandleMuteKey(k.event);
}

// Play, pause, stop and resume go to the current source's wrapper as they are.
void CGUI_Quorel::OnMediaKey(const KeyPress& k) {
    // The target follows the source and not the page on screen, so playback can be controlled
    // while another page is shown.
    ForwardKeyToPanel(k.srcWrapper, k.code, k.event);
}

void CGUI_Quorel::OnHomeKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_SHORT_PRESS) && k.P && !k.R) {
        // While muted, the first press ends the mute and leaves the page as it is; going home
        // takes another press.
        if (m_bManualMute)
            OnMuteKey(0);
        else
            SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        KeyClick();
    }
}

void CGUI_Quorel::OnVolumeKey(const KeyPress& k) {
    // A tap steps once, on its release, and a held key steps again on each repeat. The press
    // itself does nothing, or a tap would count twice.
    if (Is(k.event, KEY_EVENT_RELEASE | KEY_EVENT_REPEAT))
        StepVolume(k.code == KEY_CODE_VOLUME_DOWN ? -1 : 1);
}

void CGUI_Quorel::OnPowerKey(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_RELEASE)) return;
    if (TakeScreenshot(k.code, k.event)) return;
    // In these states the power must not change; the click is the sole answer to the key.
    if (k.TA || k.R || k.CL || k.UPD) {
        KeyClick();
    } else if (!k.P && k.elapsed > kPowerKeyQuietMs && !k.OP) {
        // Both switching branches need a settled state. If the power changed at tick 10000 and the
        // key is released at 12500, elapsed is 2500 and the last branch just clicks.
        PowerOnByKey();
    } else if (k.P && k.elapsed > kPowerKeyQuietMs && !k.OP) {
        PowerIdleByKey();
    } else {
        KeyClick();
    }
}

void CGUI_Quorel::OnHomePageKey(const KeyPress& k) {
    if (!k.P) {
        // With the power off this is a power key, so page and source actions are not reached.
        WokenPowerKey(k.event);
    } else if (Is(k.event, KEY_EVENT_SHORT_PRESS)) {
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        KeyClick();
    } else if (Is(k.event, KEY_EVENT_DOUBLE_PRESS)) {
        // A double press refused here does not renew the stamp. After a switch at 5000, one at
        // 5800 is dropped and one at 6001 is accepted.
        if (k.now - m_keyState.dwNextSrc172 > kSourceGapMs) {
            m_keyState.dwNextSrc172 = k.now;
            NextSource();
        }
    } else if (Is(k.event, KEY_EVENT_LONG_PRESS)) {
        if (!k.TA && !k.R && !k.CL && k.elapsed > kPowerKeyQuietMs && !k.OP) PowerIdleByKey();
    }
}

void CGUI_Quorel::OnBandKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_RELEASE)) {
        SendRadioCommand(7, 1);
        KeyClick();
    }
}

// The projection's voice key: CarPlay takes a press as a long press; Android Auto drops presses
// that come too fast, with what follows them.
void CGUI_Quorel::OnVoiceKey(const KeyPress& k) {
    // Both projections share these conditions; the key is dropped silently if one of them fails.
    if (!k.P || k.R || k.CL || !m_bManualPowerOn || k.OP || !IsSourceSwitchAllowed()) return;
    if (m_bCarPlayConnected) {
        ForwardKeyToPanel(kPanelCarPlay, KEY_CODE_VOICE,
                          Is(k.event, KEY_EVENT_PRESS) ? KEY_EVENT_LONG_PRESS : k.event);
    } else if (m_bAndroidAutoConnected) {
        if (Is(k.event, KEY_EVENT_PRESS)) {
            // Measured from the last accepted press, since a dropped one leaves the stamp alone.
            // After a press taken at 10000, one at 11000 is dropped and one at 11500 goes through.
            if (k.now - m_keyState.dwAAPress250 < 1500) {
                DebugPrintf(u"===>>>too fast press, ignore it\r\n");
                m_keyState.bAADropping = 1;
                return;
            }
            m_keyState.dwAAPress250 = k.now;
            m_keyState.bAADropping = 0;
        } else if (m_keyState.bAADropping) {
            // The release or repeat of a dropped press must go as well, or Android Auto would get
            // the end of a press it had not seen begin. The next accepted press clears the flag.
            return;
        }
        if (Is(k.event, KEY_EVENT_RELEASE)) KeyClick();
        ForwardKeyToPanel(PANEL_ID_ANDROID_AUTO, KEY_CODE_VOICE, k.event);
    }
}

void CGUI_Quorel::OnNaviKey(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_RELEASE) || !m_bStartupDone) return;
    // A second release within 500 ms clicks but does not toggle the page back.
    if (k.now - m_keyState.dwNavi251 <= 500) {
        KeyClick();
        return;
    }
    m_keyState.dwNavi251 = k.now;
    if (!m_pCurPanel) {
        OnPanelChange(kPanelNavi, 0, 0, nullptr, 0);
    } else if (GetSettingWord(idCurPanel) == kPanelNavi) {
        // Pressed on the navigation page, the key goes back to the source. When navigation is
        // itself the source, that would reopen the same page, so home is used instead.
        OnPanelChange(k.curSrc == kPanelNavi ? PANEL_ID_HOME : k.curSrc, 0, 0, nullptr, 0);
    } else {
        OnPanelChange(kPanelNavi, 0, 0, nullptr, 0);
    }
    KeyClick();
}

void CGUI_Quorel::OnSetupKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_RELEASE) && m_bStartupDone) {
        // During a call the settings stay closed, and the key still clicks.
        if (!k.CL) SwitchPage(UI_CLASS_SETTING, -1, 1, 27, nullptr, 0);
        KeyClick();
    }
}

void CGUI_Quorel::OnModeKey(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_RELEASE)) return;
    if (k.CL) {
        DebugPrintf(kPhoneCallNoSwitch);
    } else if (k.now - m_keyState.dwNextSrc373 > kSourceGapMs) {
        // Stamped just for a switch that goes ahead, so repeated early releases do not lengthen
        // the wait.
        m_keyState.dwNextSrc373 = k.now;
        NextSource();
    }
    KeyClick();
}

void CGUI_Quorel::OnRadioKey(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_RELEASE)) return;
    if (k.curPanelClass == UI_CLASS_RADIO) {
        // On a radio page the key flips a stored flag and sends its new value: if it was 0, this
        // release sends 1 and the next one 0. From another page it opens the radio and leaves the
        // flag alone.
        m_keyState.bRadioToggle385 = !m_keyState.bRadioToggle385;
        SendRadioCommand(6, m_keyState.bRadioToggle385);
    } else {
        SwitchPage(UI_CLASS_RADIO, 0, 1, 0, nullptr, 0);
    }
    KeyClick();
}

// Next and previous go to the current source's wrapper.
void CGUI_Quorel::OnTrackKey(const KeyPress& k) {
    if (!m_bStartupDone) return;
    // A call keeps the key from the source, but the click below can still follow.
    if (k.CL) {
        DebugPrintf(u"MSG:[CGUI_Quorel::OnKey]: Now in phone call status, can not response key!!!\r\n");
    } else if (k.P && !k.TA) {
        ForwardKeyToPanel(k.srcWrapper, k.code, k.event);
    }
    // This looks at the page shown, not at the source: on navigation and CarPlay pages the key has
    // been passed on and makes no click.
    if (k.curPanelClass == UI_CLASS_NAVI || k.curPanelClass == UI_CLASS_CARPLAY) return;
    DWORD srcClass = GET_PANEL_CLASS_ID(k.curSrc);
    // The release clicks for any source; repeats click just for media and iPod sources.
    if (k.P && (Is(k.event, KEY_EVENT_RELEASE) ||
                (Is(k.event, KEY_EVENT_REPEAT) && (srcClass == UI_CLASS_MEDIA || srcClass == UI_CLASS_IPOD))))
        KeyClick();
}

void CGUI_Quorel::OnBacklightKey(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS)) return;
    // On a dark screen the key lights it and stops there, so the press that wakes the screen does
    // not also change the level.
    if (m_bScreenOff) {
        ScreenOn();
        return;
    }
    if (Is(k.event, KEY_EVENT_SHORT_PRESS)) {
        DWORD cur = GetSettingWord(dwBacklight);
        // Toggles between two levels and brings other values onto one of them. By day 100 or 60
        // gives 37, and 37 or 30 gives 100; by night 37 or 30 gives 22, and 22 or 10 gives 37.
        DWORD level = m_bNightMode ? (cur >= 23 ? 22 : 37) : (cur >= 38 ? 37 : 100);
        SetSettingWord(dwBacklight, level);
        // Also kept in the day or night slot, because the MCU brightness frames copy that slot
        // back into dwBacklight. Without this the next such frame would undo the choice.
        SetSettingWord(m_bNightMode ? iLCDNightModeBrightness : iLCDDayModeBrightness, level);
        SetBacklightLevel(static_cast<int>(level), !m_bNightMode, FALSE);
        // The settings pages are refreshed once they exist.
    } else {
        ScreenOff();
    }
    KeyClick();
}

// CarPlay's speech key without a call; with one it is the mute key.
void CGUI_Quorel::OnSpeechKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_PRESS)) {
        if (!k.CL)
            ForwardKeyToPanel(kPanelCarPlay, KEY_CODE_SPEECH, KEY_EVENT_PRESS);
        else
            HandleMuteKey(k.event);
    } else if (Is(k.event, KEY_EVENT_RELEASE)) {
        // A release without a call has three ways: to CarPlay if it wants the key, nowhere while
        // speech is on, and otherwise to HandleMuteKey, where it toggles the mute if the unit is
        // on.
        if (!k.CL && m_bCarPlayWantsKey628)
            ForwardKeyToPanel(kPanelCarPlay, KEY_CODE_SPEECH, KEY_EVENT_RELEASE);
        else if (!k.CL && m_bSpeechOn)
            return;
        else
            HandleMuteKey(k.event);
    }
}

// The home/power key.
void CGUI_Quorel::OnHomePowerKey(const KeyPress& k) {
    // Takes just release and short-press events, so a long press still switches the power with
    // snapshots enabled.
    if (TakeScreenshot(k.code, k.event)) return;
    if (Is(k.event, KEY_EVENT_SHORT_PRESS | KEY_EVENT_DOUBLE_PRESS)) {
        if (k.P && !k.R && !k.OP) {
            // Without a current panel or manual power-on there is no page to move from, so the key
            // ends here with a log line and no click.
            if (!m_pCurPanel || !m_bManualPowerOn) {
                DebugPrintf(
                    u"\r\n## On HOME_POWER Key ## INVALID!!! m_pCurPanel:0x%X m_bManualPowerOn:%d\r\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pCurPanel)), m_bManualPowerOn);
                return;
            }
            const DWORD curPanel = GetSettingWord(idCurPanel);
            // The first match wins: light a dark screen, leave the explorer, go home from
            // elsewhere, and from home go back to what was in use. Two presses on a source page
            // therefore lead home and back.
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
            } else if (!k.CL) {
                DebugPrintf(u"=>SwitchPage CurClass:%d CurPage:%d\r\n", GET_PANEL_CLASS_ID(k.curSrc),
                            GET_PANEL_PAGE_ID(k.curSrc));
                // From home without a call the key returns to the current source, split into its
                // class and page.
                SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(k.curSrc)),
                           static_cast<int>(GET_PANEL_PAGE_ID(k.curSrc)), 1, 0, nullptr, 0);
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
            // Runs after whichever branch above was taken.
            RequestRedraw();
            KeyClick();
        } else if (!(k.TA || k.P || k.R || k.CL || k.UPD) && k.elapsed > kPowerKeyQuietMs) {
            // The unit is off here. The test on P stops the other case that gets this far, a unit
            // that is on but reversing or in a power operation.
            PowerOnByKey();
        }
    } else if (Is(k.event, KEY_EVENT_LONG_PRESS)) {
        if (!k.OP && !k.TA && !k.R && !k.CL && !k.UPD && k.elapsed > kPowerKeyQuietMs) {
            // The long press works both ways, under one set of conditions checked before the
            // direction is chosen.
            if (k.P) {
                DebugPrintf(u"\r\n## On HOME_POWER Key ## =>Power Idle \r\n");
                PowerIdleByKey();
            } else {
                DebugPrintf(u"\r\n## On HOME_POWER Key ## => Power On \r\n");
                PowerOnByKey();
            }
        }
    }
}

void CGUI_Quorel::OnPowerScreenKey(const KeyPress& k) {
    // Tested before the screenshot, so with snapshots enabled the key can still wake the unit.
    if (!k.P) {
        WokenPowerKey(k.event);
        return;
    }
    if (TakeScreenshot(k.code, k.event)) return;
    if (Is(k.event, KEY_EVENT_SHORT_PRESS)) {
        // With snapshots enabled the short press has already been taken above, so the screen
        // toggle works when they are disabled.
        if (m_bScreenOff)
            ScreenOn();
        else
            ScreenOff();
        KeyClick();
    } else if (Is(k.event, KEY_EVENT_LONG_PRESS)) {
        if (!k.TA && !k.R && !k.CL && k.elapsed > kPowerKeyQuietMs && !k.OP) {
            DebugPrintf(u"\r\n##KEY_POWER_SCREEN## =>Power Off\r\n");
            PowerIdleByKey();
        }
    }
}

void CGUI_Quorel::OnBackKey(const KeyPress& k) {
    // Acting on the release makes a held key go back one page and not several.
    if (Is(k.event, KEY_EVENT_RELEASE) && k.P) {
        ReturnToPrevPanel(3);
        KeyClick();
    }
}

void CGUI_Quorel::OnMuteScreenKey(const KeyPress& k) {
    if (!k.P || k.CL) return;
    if (Is(k.event, KEY_EVENT_SHORT_PRESS)) {
        if (k.now - m_keyState.dwMute632 > 500) {
            OnMuteKey(1);
            // OnVolume15Key reads this stamp as well, so that it does not end a mute within 500 ms
            // of its being set here.
            m_keyState.dwMute632 = k.now;
            KeyClick();
        }
    } else if (Is(k.event, KEY_EVENT_LONG_PRESS) && !k.UPD && !k.R) {
        if (m_bScreenOff)
            ScreenOn();
        else
            ScreenOff();
        KeyClick();
    }
}

// Sets the volume of what is heard now (call, speech or media) to 15.
void CGUI_Quorel::OnVolume15Key(const KeyPress& k) {
    if (!Is(k.event, KEY_EVENT_RELEASE) || !k.P || m_bVolumeBusy) return;
    // While muted and without a call the key ends the mute and sets no level; a further press is
    // needed for 15.
    if (m_bManualMute && !k.CL) {
        if (k.now - m_keyState.dwMute632 > 500) OnMuteKey(0);
    } else if (k.CL) {
        SetUserVolumeOf(dwVolBluetooth, 15);
        ApplyVolume(15, 1, 1, 0, 1, 1);
        KeyClick();
    } else if (m_bSpeechOn) {
        // Speech can be on with neither recognition nor navigation speaking; the level then stays
        // as it is and the key still clicks.
        if (m_bVoiceRecognition || IsNaviSpeechActive()) {
            SetUserVolumeOf(dwVolGPS, 15);
            ApplyVolume(15, 0, 1, 0, 1, m_bVoiceRecognition);
        }
        KeyClick();
    } else {
        SetMediaVolumeTo(15, 1);
        KeyClick();
    }
}

void CGUI_Quorel::OnJumpKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_RELEASE)) {
        // The wrapper gets a plain release, without other bits the event may carry, so one tap
        // gives one jump.
        ForwardKeyToPanel(k.srcWrapper, k.code, KEY_EVENT_RELEASE);
        KeyClick();
    }
}

// Short press: unmute, bring the volume up from 0, or the next source; long press: mute.
void CGUI_Quorel::OnSourceMuteKey(const KeyPress& k) {
    if (Is(k.event, KEY_EVENT_SHORT_PRESS)) {
        // The order matters: a mute or a zero volume is lifted first, and that press does not
        // change the source as well.
        if (m_bManualMute) {
            OnMuteKey(0);
        } else if (GetSettingWord(dwVolMedia) == 0) {
            // From 0 the volume goes to 10, or to 5 while signalled navigation speech is on.
            SetMediaVolumeTo(m_bNaviSpeechSignalled && m_bSpeechOn ? 5 : 10, 1);
        } else if (k.CL) {
            DebugPrintf(kPhoneCallNoSwitch);
        } else if (k.now - m_keyState.dwNextSrc637 > kSourceGapMs && IsSourceSwitchAllowed()) {
            m_keyState.dwNextSrc637 = k.now;
            NextSource();
        }
    } else if (Is(k.event, KEY_EVENT_LONG_PRESS)) {
        if (!k.P || k.CL) {
            // With the power off or in a call the long press belongs to CarPlay or, without it, to
            // the Bluetooth wrapper, and nothing is muted here.
            ForwardKeyToPanel(m_bCarPlayConnected ? kPanelCarPlay : PANEL_ID_BLUETOOTH_WRAPPER,
                              KEY_CODE_SOURCE_MUTE, KEY_EVENT_LONG_PRESS);
            return;
        }
        // Follows the same order as the short press. As in HandleMuteKey, no mute starts within
        // 2000 ms of a source switch, though the key clicks.
        if (m_bManualMute)
            OnMuteKey(0);
        else if (GetSettingWord(dwVolMedia) == 0)
            SetMediaVolumeTo(m_bNaviSpeechSignalled && m_bSpeechOn ? 5 : 10, 1);
        else if (k.now - m_dwLastSourceSwitchTime <= 2000) {
        } else
            OnMuteKey(1);
        KeyClick();
    }
}

void CGUI_Quorel::OnPowerOffKey(const KeyPress& k) {
    // While off this key powers the unit on, and as in OnPowerScreenKey that comes before the
    // screenshot test.
    if (!k.P) {
        WokenPowerKey(k.event);
        return;
    }
    if (TakeScreenshot(k.code, k.event)) return;
    // Unlike the home/power key, a short press is enough here to go idle.
    if (Is(k.event, KEY_EVENT_SHORT_PRESS) && !k.TA && !k.R && !k.CL && k.elapsed > kPowerKeyQuietMs &&
        !k.OP) {
        DebugPrintf(u"\r\n##KEY_POWER_SCREEN## =>Power Off\r\n");
        PowerIdleByKey();
    }
}
