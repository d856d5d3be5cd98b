// Phone calls (Bluetooth hands-free or CarPlay) take the audio bus (source 11) from the current
// source and the speech; the states that arrive while a power operation runs wait in a queue. The
// projection sessions' and the traffic announcements' messages set the flags the key, source and
// volume rules read.
#include <algorithm>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "gl/PanelGL.h"
#include "home/PanelGuidanceTest.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "platform/WindowBus.h"
#include "projection/CarplayAdapter.h"
#include "projection/PanelAndroidAuto.h"
#include "projection/PanelCarPlay.h"
#include "settings/PanelSettingWrapper.h"

using namespace Settings;

namespace {

constexpr DWORD kPanelCarPlay = 0xEFFFF;
// Serves both as the index into m_sourceAvailable and as the source number given to
// OnAvailableSourceChanged.
constexpr int kSourceCarPlay = 16;
const WCHAR kProcess[] = u"CGUI_Quorel::ProcessPhoneCallState";

} // namespace

void CGUI_Quorel::ReplayDeferredCalls() {
    // A replayed state may queue again only while a power operation runs; take the list first.
    std::vector<DeferredCall> calls;
    // The swap empties the member and keeps the order of arrival. A state queued during the loop
    // goes into the fresh list and cannot move the elements being walked.
    calls.swap(m_deferredCalls);
    for (const DeferredCall& c : calls)
        OnPhoneCallState(c.wParam, c.lParam);
}

// States must be handled in the order they came. With incoming and talking still queued, an idle
// that arrives now has to wait for both, or the call would seem to start again after its end.
LRESULT CGUI_Quorel::OnPhoneCallStateMsg(WPARAM wParam, LPARAM lParam) {
    if (m_bPowerOperationRunning) {
        m_deferredCalls.push_back({wParam, lParam});
        return 0;
    }
    ReplayDeferredCalls();
    OnPhoneCallState(wParam, lParam);
    return 0;
}

// Kills its own timer, as it would otherwise repeat, and then delivers what was held back during
// the power operation.
void CGUI_Quorel::OnSystemPowerOperationReady() {
    DebugPrintf(u"MSG: OnSystemPowerOperationReady\r\n");
    KillTimer(m_hUIWnd, TIMER_POWER_OP_READY);
    ReplayDeferredCalls();
}

// The low 16 bits of lParam are the call state, and a value from 0x10000 up marks CarPlay: 3 is a
// Bluetooth call talking, 0x10003 a CarPlay one. The audio is switched first; m_bPhoneCallActive
// changes and the panels hear of it near the end, and only when the combined state flips.
void CGUI_Quorel::OnPhoneCallState(WPARAM wParam, LPARAM lParam) {
    const BOOL active = wParam ? 1 : 0;
    const DWORD l = static_cast<DWORD>(lParam);
    DebugPrintf(u"MSG:[OnPhoneCallState]: wParam[%d] lParam[0x%x] speech[%d] active[%d] callstatus[%d]\r\n",
                static_cast<int>(wParam), static_cast<unsigned>(l), m_bSpeechOn, m_bPhoneCallActive,
                static_cast<int>(m_dwCallStatus));
    const DWORD state = l & 0xFFFF;
    const bool bluetooth = l < 0x10000;
    if (bluetooth) {
        m_bBtCallActive = active;
        m_dwBtCallStatus = state;
        CCarplayAdapter::GetInstance()->SetBluetoothPhoneStatus(active);
    } else {
        m_bCpCallActive = active;
        m_dwCpCallStatus = state;
        m_bCarPlayCall = active;
    }
    // One call on either side is enough, so hanging up on Bluetooth does not end the call state
    // while CarPlay still has one.
    const BOOL callActive = m_bBtCallActive || m_bCpCallActive;
    // The equaliser indicator is dimmed and refuses taps while a call holds the audio.
    if (m_pStatusBar) m_pStatusBar->SetEQStatus(callActive);
    // m_bPhoneCallActive still holds the old state here, so this preparation runs once when the
    // first call begins and not on its later states.
    if (callActive && !m_bPhoneCallActive) {
        DebugPrintf(u"MSG:[CGUI_Quorel::OnPhoneCallState]: process phone-call bActive=1\r\n");
        if (m_ePowerState != POWER_STATE_ON) {
            // The MCU gets the power command before PowerOn runs, so a call can wake a unit that
            // is switched off.
            if (m_pCommander) m_pCommander->SendValue(_ARM_POWER_CMD, MCU_POWER_CMD_ON, FALSE);
            PowerOn();
        }
        if (m_bScreenOff) {
            DebugPrintf(u"MSG:[CGUI_Quorel::OnPhoneCallState]: BKL_SetBackLight\r\n");
            ScreenOn();
        }
        if (m_bSpeechOn) {
            DebugPrintf(u"MSG:[CGUI_Quorel::OnPhoneCallState]: OnSpeechTerminate\r\n");
            if (m_pAudioCodec) m_pAudioCodec->SetMixerOn(0, 1);
        }
        if (m_pBarVolume && m_pBarVolume->m_bShown) m_pBarVolume->Show(FALSE, 5000);
        if (m_pBarMedia && m_pBarMedia->m_bShown) m_pBarMedia->Show(FALSE, 5000);
    }
    m_dwCallStatus = state;
    if (m_pAudioCodec) {
        const int bt = static_cast<int>(GetSettingWord(dwVolBluetooth));
        switch (state) {
        case 0:
            // The bus is released only when both sides are idle. If Bluetooth reports 0 while
            // CarPlay is at 3, the audio stays with the call.
            if (m_dwBtCallStatus != 0 || m_dwCpCallStatus != 0) break;
            DebugPrintf(u"MSG:[%s]: # HF_STATE_IDLE #\r\n", kProcess);
            if (m_bSpeechOn) {
                m_pAudioCodec->SetDefaultMainVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
            } else {
                int media = static_cast<int>(GetSettingWord(dwVolMedia));
                // The same limit of 7 that SituationVolume uses in reverse: media 20 comes back as
                // 7, media 5 as 5.
                if (m_bOnReverseMode) media = std::min(media, 7);
                m_pAudioCodec->SetDefaultMainVolume(media, 0);
            }
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 1000, 5);
            // The duck is started first and given time to act before the bus and the work mode
            // change. The wait blocks this thread, so no other message is handled for half a
            // second.
            Sleep(500);
            m_pAudioCodec->ReleaseAudioBus(AUDIO_BUS_PHONE);
            m_pAudioCodec->SetHFStatus(0);
            m_pAudioCodec->ChangeWorkMode(5);
            if (m_bManualPowerOn) {
                DebugPrintf(u"MSG:[CGUI_Quorel::OnPhoneCallState]: Hangup #2#\r\n");
                // Goes back only if the talking page is still in front and there is a real page to
                // return to; a page the user has opened meanwhile is left alone.
                if (GetSettingWord(idCurPanel) == PANEL_ID_BLUETOOTH_TALKING &&
                    GET_PANEL_CLASS_ID(GetSettingWord(idPrePanel)) != UI_CLASS_IDLE)
                    ReturnToPrevPanel(0);
            } else {
                DebugPrintf(u"MSG:[CGUI_Quorel::OnPhoneCallState]: Hangup #1#\r\n");
                // The unit was not switched on by hand, so it goes back to idle after the call,
                // unless the reverse picture is in use.
                if (!m_bOnReverseMode) {
                    SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
                    PowerIdle();
                }
            }
            // Brings back the mute that the ringing lifted. The flag is set directly instead of
            // through OnMuteKey, so no pause key is sent and the saved volumes are not taken anew.
            if (m_bMuteAfterCall) {
                m_bMuteAfterCall = 0;
                m_bManualMute = 1;
                if (m_pBarVolume) {
                    m_pBarVolume->SetVolume(0, 0);
                    m_pBarVolume->SetMute(1);
                    m_pBarVolume->Show(TRUE, 5000);
                }
                SetTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE, 500, nullptr);
            }
            break;
        case 1:
        case 2:
            DebugPrintf(u"MSG:[%s]: # HF_STATE_INCOMING_CALL/HF_STATE_OUTGOING_CALL #\r\n", kProcess);
            if (m_bManualMute) {
                KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
                // The call must be heard, so a manual mute is put aside and remembered for the
                // idle state. OnMuteKey is not used, as it would send the play key to the source
                // that the mute had paused.
                m_bMuteAfterCall = 1;
                m_bManualMute = 0;
                if (m_pBarVolume) {
                    m_pBarVolume->Show(FALSE, 5000);
                    m_pBarVolume->SetMute(0);
                }
            }
            m_pAudioCodec->SetHFStatus(static_cast<int>(state));
            m_pAudioCodec->SetDefaultMainVolume(bt, 0);
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 800, 5);
            // The bus is requested after the duck has begun, and the work mode is set last.
            // Incoming and outgoing calls share these steps.
            m_pAudioCodec->RequestAudioBus(AUDIO_BUS_PHONE, l);
            m_pAudioCodec->ChangeWorkMode(5);
            break;
        case 3:
            DebugPrintf(u"MSG:[%s]: # HF_STATE_TALKING #\r\n", kProcess);
            m_pAudioCodec->SetDefaultMainVolume(bt, 0);
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 400, 5);
            Sleep(50);
            m_pAudioCodec->SetHFStatus(3);
            // A CarPlay call gets its mode from the audio format in message 11 of OnCarPlayMsg, so
            // it must not be overwritten with the Bluetooth mode here.
            if (bluetooth) m_pAudioCodec->ChangeWorkMode(2);
            break;
        case 4:
            DebugPrintf(u"MSG:[%s]: # HF_STATE_TERMINATING #\r\n", kProcess);
            m_pAudioCodec->SetHFStatus(4);
            break;
        case 5:
        case 6:
        case 7:
            DebugPrintf(u"MSG:[%s]: # HF_STATE_WAITING_CALL / HF_STATE_NO_HELD_CALL / "
                        u"HF_STATE_HELD_CALL_NO_ACTIVE_CALL #\r\n",
                        kProcess);
            // A waiting or held call is still a call: the call volume is set and the bus requested
            // again, but the work mode stays as talking left it.
            m_pAudioCodec->SetHFStatus(static_cast<int>(state));
            m_pAudioCodec->SetDefaultMainVolume(bt, 0);
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 400, 50);
            m_pAudioCodec->RequestAudioBus(AUDIO_BUS_PHONE, l);
            break;
        default:
            break;
        }
    }
    // State changes within a call, such as incoming to talking, end here; the panels are told only
    // about the start and the end.
    if (callActive == m_bPhoneCallActive) return;
    m_bPhoneCallActive = callActive;
    ForEachPanel([callActive, lParam](CPanelGL* p) { p->OnPhoneCallState(callActive, lParam); });
    // The status bar shows the call with its phone icons.
    if (!callActive && m_ePowerState == POWER_STATE_ON && m_pAudioCodec) {
        // The main output starts from 0, and the default volume is then set for the source that
        // follows. The target is read back afterwards so that it matches the codec. A unit that
        // went idle above skips this.
        m_pAudioCodec->SetMainVolume(0, 1);
        if (!m_bOnReverseMode) DebugPrintf(u"MSG:[%s]: mute main audio after phone call end\r\n", kProcess);
        m_pAudioCodec->SetDefaultMainVolume(SourceTargetVolume(kProcess), 0);
        m_iTargetVolume = m_pAudioCodec->GetMainVolume();
        m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 1500, 5);
    }
}

LRESULT CGUI_Quorel::OnRdsTAState(WPARAM wParam, LPARAM) {
    const BOOL on = wParam ? 1 : 0;
    // The navigation, CarPlay and Android Auto pages take the state with their pages.
    if (on && m_bManualMute) OnMuteKey(0);
    m_bTrafficAnnouncement = on;
    if (auto* aa = dynamic_cast<CPanelAndroidAuto*>(FindPanel(PANEL_ID_ANDROID_AUTO))) aa->SetRdsTAStatus(on);
    if (auto* cp = dynamic_cast<CPanelCarPlay*>(FindPanel(kPanelCarPlay))) cp->OnNotifyRdsTAStatus(on);
    return 0;
}

void MediaProjectionMsg(CGUI_Quorel* gui, int kind, int type, int value);

// Passes the message to the pages first, then updates the flags kept here, and hands it to the
// media side last, which thus sees the new flags. Types 1 and 15 also go to the Bluetooth page.
LRESULT CGUI_Quorel::OnCarPlayMsg(WPARAM wParam, LPARAM lParam) {
    const int type = static_cast<int>(wParam);
    const int value = static_cast<int>(lParam);
    // The session state is the core's own (phone arrived or removed): another program must not
    // end or fake a session.
    if (type == 1 && plat::GetBusSenderPid() != 0) {
        DebugPrintf(u"WAR:[%s]: session state %d from pid %u refused\r\n", u"CGUI_Quorel::OnCarPlayMsg",
                    value, static_cast<unsigned>(plat::GetBusSenderPid()));
        return 0;
    }
    if (auto* cp = dynamic_cast<CPanelCarPlay*>(FindPanel(kPanelCarPlay))) cp->OnCarPlayMsg(type, value);
    // The settings, navigation, media and Bluetooth pages take it with their pages.
    if (type == 1 && !FindPanel(PANEL_ID_BLUETOOTH_WRAPPER)) {
        // Without a Bluetooth page a session start ends here, so the settings page and the media
        // side do not get it. A session end creates the panel and carries on.
        if (value != 0) return 0;
        CreatePanel(0x40000);
    }
    // Sessions and phone connections: the Bluetooth controller gives way to CarPlay.
    if (type == 1 || type == 15)
        if (auto* bt = dynamic_cast<CPanelBluetoothWrapper*>(FindPanel(PANEL_ID_BLUETOOTH_WRAPPER)))
            bt->OnCarPlayMsg(type, value);
    const PanelId settingsId = MAKE_PANEL_ID(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER);
    if (auto* settings = dynamic_cast<CPanelSettingWrapper*>(FindPanel(settingsId)))
        settings->OnCarPlayMsg(type, value);
    switch (type) {
    case 2: {
        int v = value;
        ForwardToHome(71, 0, 16, &v);
        // The availability table and the connection flag are set together, as both describe the
        // same connection.
        m_sourceAvailable[kSourceCarPlay] = static_cast<DWORD>(value);
        m_bCarPlayConnected = value ? 1 : 0;
        if (value) {
            // The banner needs the prompt flag, a moment when switching sources is allowed, and a
            // page other than home. A disconnect hides it without these tests.
            if (CCarplayAdapter::GetInstance()->GetConnectPromptFlag() && IsSourceSwitchAllowed() &&
                GetSettingWord(idCurPanel) != PANEL_ID_HOME && m_pBarTopBanner) {
                m_pBarTopBanner->SetText(u"Apple CarPlay Connected");
                m_pBarTopBanner->SetTargetPanel(kPanelCarPlay);
                m_pBarTopBanner->Show(TRUE, 10000);
            }
        } else if (m_pBarTopBanner) {
            m_pBarTopBanner->Show(FALSE, 5000);
        }
        break;
    }
    case 3:
        m_iCarPlayEvent3 = value;
        break;
    case 4:
        // Start and end keep separate times, so a new start does not erase when the last one
        // ended.
        m_iCarPlayEvent4 = value;
        (value ? m_dwCarPlayEvent4On : m_dwCarPlayEvent4Off) = GetTickCount();
        break;
    case 6: {
        const CarplayModes* modes = CCarplayAdapter::GetInstance()->GetModes();
        m_bCarPlayWantsKey628 = modes->speech == 1;
        // Opens the gate for type 8: a duck message starts speech only while this flag is set.
        m_bCarPlayDuck = modes->navigation == 1;
        break;
    }
    case 8:
        DebugPrintf(u"MSG:[%s]: CARPLAY_DUCK_STATUS %d\r\n", u"CGUI_Quorel::OnCarPlayMsg", value);
        // A value of 100 or more is no reduction and is ignored; 40, say, starts the speech
        // handling, unless a call is active or navigation speech is off.
        if (value < 100 && m_bCarPlayDuck && IsNaviSpeechActive() && !m_bPhoneCallActive) OnSpeechStart(0, 1);
        break;
    case 9:
        DebugPrintf(u"MSG:[%s]: CARPLAY_UNDUCK_STATUS \r\n", u"CGUI_Quorel::OnCarPlayMsg");
        m_bSpeechEndArmed = 1;
        // The end of speech is delayed by half a second. A further message of this type within
        // that time restarts the timer instead of adding a second one.
        SetTimer(m_hUIWnd, TIMER_SPEECH_END, 500, nullptr);
        break;
    case 11:
        DebugPrintf(u"---CARPLAY_PHONE_AUDIO_FORMAT=%d---\r\n", value);
        // Sent, not posted, so the talking state is handled before the duck and the work mode
        // below. The handler sets no mode for CarPlay, which leaves the choice to the format: 16
        // gives mode 3, 64 gives 4 and other values 2.
        SendMessage(m_hUIWnd, WM_PHONE_CALL_STATE, 1, 0x10003);
        if (m_pAudioCodec) {
            m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 1000, 50);
            m_pAudioCodec->ChangeWorkMode(value == 16 ? 3 : value == 64 ? 4 : 2);
        }
        break;
    case 14:
        DebugPrintf(u"---CARPLAY_SIRI_AUDIO_FORMAT=%d---\r\n", value);
        // Matters only during voice recognition, which plays on the main output. The speech volume
        // is set before the duck call, and the target is read back after it.
        if (m_bVoiceRecognition && m_pAudioCodec) {
            m_pAudioCodec->SetDefaultMainVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
            Sleep(100);
            m_pAudioCodec->DuckMainAudioTimed(0, 0, 1, -1, 50);
            m_iTargetVolume = m_pAudioCodec->GetMainVolume();
        }
        break;
    default:
        break;
    }
    MediaProjectionMsg(this, 0, type, value);
    return 0;
}

LRESULT CGUI_Quorel::OnCarPlayArrived(WPARAM, LPARAM) {
    DebugPrintf(u"MSG:[CGUI_Quorel::OnCarPlayArrived]: ....\r\n");
    // Taken before the check, so the arrival time is recorded even when a power operation stops
    // the rest.
    m_dwCarPlayArrivalTime = GetTickCount();
    if (m_bPowerOperationRunning) return 0;
    OnCarPlayMsg(1, 1);
    OnAvailableSourceChanged(kSourceCarPlay, 1);
    return 0;
}

LRESULT CGUI_Quorel::OnCarPlayRemove(WPARAM, LPARAM) {
    DebugPrintf(u"MSG:[CGUI_Quorel::OnCarPlayRemove]: ....\r\n");
    // The session is ended before the source is withdrawn, in the same order as on arrival. A
    // running power operation does not hold this back.
    OnCarPlayMsg(1, 0);
    OnAvailableSourceChanged(kSourceCarPlay, 0);
    return 0;
}

// For type 1 the low word tells whether the phone is connected and the high word whether to show
// the banner: 0x10001 connects with a banner, 1 connects silently, and 0x10000 is a disconnect.
LRESULT CGUI_Quorel::OnAndroidAutoMsg(WPARAM wParam, LPARAM lParam) {
    const int type = static_cast<int>(wParam);
    const DWORD value = static_cast<DWORD>(lParam);
    DebugPrintf(u"MSG:[%s]: wParam=%d, lParam=%d\n", u"CGUI_Quorel::OnAndroidAutoMsg", type,
                static_cast<int>(value));
    if (type == 1) {
        const BOOL connected = (value & 0xFFFF) != 0;
        if (!connected) {
            // The voice flags come from types 2 and 4. A session that breaks off may not send
            // their end, so they are cleared with the connection.
            m_bAAVoice = 0;
            m_iAAVoice2 = 0;
        }
        m_bAndroidAutoConnected = connected;
        // A message without the Android Auto page (a test's or unitctl's) still tells the Bluetooth
        // controller; the page tells it itself, before this message.
        if (!FindPanel(PANEL_ID_ANDROID_AUTO))
            if (auto* bt = dynamic_cast<CPanelBluetoothWrapper*>(FindPanel(PANEL_ID_BLUETOOTH_WRAPPER)))
                bt->OnAndriodAutoConnectStatus(connected);
        if (m_pBarTopBanner) {
            // A silent connect also hides a banner left from before. A connect that asks for one
            // while home is in front changes nothing.
            if (!connected || (value >> 16) == 0)
                m_pBarTopBanner->Show(FALSE, 5000);
            else if (GetSettingWord(idCurPanel) != PANEL_ID_HOME && IsSourceSwitchAllowed()) {
                m_pBarTopBanner->SetText(u"Android Auto Connected");
                m_pBarTopBanner->SetTargetPanel(PANEL_ID_ANDROID_AUTO);
                m_pBarTopBanner->Show(TRUE, 10000);
            }
        }
    } else if (type == 2) {
        m_bAAVoice = value ? 1 : 0;
    } else if (type == 4) {
        m_iAAVoice2 = static_cast<int>(value);
    }
    if (auto* guidance =
            dynamic_cast<CPanelGuidanceTest*>(FindPanel(MAKE_PANEL_ID(UI_CLASS_GUIDANCE_TEST, 0))))
        guidance->OnAndroidAutoMsg(type, static_cast<int>(value));
    // Kind 1 marks Android Auto, where OnCarPlayMsg passes 0. It is called last, after the flags
    // above are up to date.
    MediaProjectionMsg(this, 1, type, static_cast<int>(value));
    return 0;
}
