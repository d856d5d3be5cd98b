// Navigation voice prompts and voice recognition: they take the audio bus (speech 3, voice
// recognition 12), set the volume that applies, pause and resume the media source around voice
// recognition and tell every page.
#include <algorithm>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "gl/PanelGL.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;

// The source under the speech: idCurSRC when speech started (0 until the first speech).
DWORD g_idSpeechSource = 0;
// Stays 1 from the first speech on, so the 0 that g_idSpeechSource starts with is not compared as
// if it were a real source.
static BOOL g_bSpeechSourceSet = 0;

namespace {

// OnSRStart presses this key on a playing source, and OnSRTerminate presses kKeyResume to undo it.
constexpr DWORD kKeyStop = 82;
constexpr DWORD kKeyResume = 93;
constexpr UINT kSpeechEndMs = 500;

} // namespace

// Marks speech as on, tells the pages, then takes the speech bus and sets the volumes. The source
// is remembered so that a repeated start can be told from a start over a new source; the latter
// runs the whole sequence again. The timeout goes no further than the log.
void CGUI_Quorel::OnSpeechStart(DWORD timeout, int mode) {
    const DWORD cur = GetSettingWord(idCurSRC);
    if (!g_bSpeechSourceSet) {
        g_idSpeechSource = cur;
        g_bSpeechSourceSet = 1;
    }
    // A repeated start over the same source must not notify the pages or request the bus twice.
    // Voice recognition raises m_bSpeechOn as well, so a prompt during recognition can also end
    // here.
    if (m_bSpeechOn && cur == g_idSpeechSource) {
        if (mode == 0 && m_pCommander) m_pCommander->SendValue(_ARM_MAIN_VOLUME, 0, FALSE);
        return;
    }
    m_bSpeechOn = 1;
    g_idSpeechSource = cur;
    DebugPrintf(u"MSG:[CGUI_Quorel::OnSpeechStart]: m_bSpeechOn[%d]: dwTimeOut[%d] ,idUnderSpeechSRC[0x%x] "
                u"m_dwCallStatus:%d\r\n",
                m_bSpeechOn, static_cast<int>(timeout), static_cast<unsigned>(g_idSpeechSource),
                static_cast<int>(m_dwCallStatus));
    ForEachPanel([](CPanelGL* p) { p->OnSpeechStart(); });
    m_dwAudioSRCBeforeSpeech = m_dwCurAudioSRC;
    // Under manual mute the pages already know of the speech and m_bSpeechOn is set, but the bus
    // and the volumes stay untouched.
    if (!m_pAudioCodec || m_bManualMute) return;
    const int media = static_cast<int>(GetSettingWord(dwVolMedia));
    const int gps = static_cast<int>(GetSettingWord(dwVolGPS));
    m_pAudioCodec->SetDefaultMainVolume(SourceTargetVolume(u"CGUI_Quorel::OnSpeechStart"), 0);
    m_pAudioCodec->RequestAudioBus(AUDIO_BUS_SPEECH, 0);
    m_pAudioCodec->SetAltVolume(gps, 1);
    // The target is read back from the codec instead of being copied from gps, so it holds what
    // the codec reports.
    m_iTargetVolume = m_pAudioCodec->GetAltVolume();
    m_pAudioCodec->SetActiveFlag(0);
    // With media volume 0 and an audible guidance volume the mixer gets 0 in place of the caller's
    // mode. Media 0, gps 12 and mode 1 give 0; media 10 with the same gps and mode gives 1.
    m_pAudioCodec->SetMixerOn(1, media == 0 && gps != 0 ? 0 : mode);
}

// Undoes OnSpeechStart: cancels the pending end timer, tells the pages, gives the bus back and
// restores the volume that fits the present state. It may be called when no speech runs; then it
// does no more than cancel the timer.
void CGUI_Quorel::OnSpeechTerminate() {
    DebugPrintf(u"MSG:[CGUI_Quorel::OnSpeechTerminate]: %d\r\n", static_cast<int>(GetTickCount()));
    if (m_bSpeechEndArmed) {
        KillTimer(m_hUIWnd, TIMER_SPEECH_END);
        m_bSpeechEndArmed = 0;
    }
    if (!m_bSpeechOn) return;
    m_bSpeechOn = 0;
    m_dwSpeechRemain = 0;
    m_bNaviSpeechSignalled = 0;
    m_dwSpeechEndTime = GetTickCount();
    ForEachPanel([](CPanelGL* p) { p->OnSpeechTerminate(); });
    // While muted by hand the bus release is left to a timer. OnTimerReleaseSpeech returns without
    // killing that timer as long as the mute lasts, so it tries again every 500 ms.
    if (m_bManualMute) {
        SetTimer(m_hUIWnd, TIMER_RELEASE_SPEECH, 500, nullptr);
    } else if (m_pAudioCodec) {
        m_pAudioCodec->SetMixerOn(0, 1);
        m_pAudioCodec->ReleaseAudioBus(AUDIO_BUS_SPEECH);
        const int media = static_cast<int>(GetSettingWord(dwVolMedia));
        // The order sets the priority: a phone call wins over reverse gear, and reverse gear over
        // plain media. During voice recognition without either of them no volume is applied, so
        // recognition keeps its own.
        if (m_bPhoneCallActive) {
            const int bt = static_cast<int>(GetSettingWord(dwVolBluetooth));
            ApplyVolume(bt, 0, 0, 1, 1, 1);
            m_pAudioCodec->SetDefaultMainVolume(bt, 1);
        } else if (m_bOnReverseMode) {
            // Reverse gear caps the media volume at 7: a setting of 20 gives 7, a setting of 5
            // stays 5.
            const int v = std::min(media, 7);
            DebugPrintf(u"MSG:[%s]: m_bOnReverseMode=%d, SetMainVolumeTarget=%d \r\n",
                        u"CGUI_Quorel::OnSpeechTerminate", m_bOnReverseMode, v);
            ApplyVolume(v, 0, 0, 1, 1, 1);
            m_pAudioCodec->SetDefaultMainVolume(v, 0);
        } else if (!m_bVoiceRecognition) {
            ApplyVolume(media, 0, 0, 1, 1, 1);
            m_pAudioCodec->SetDefaultMainVolume(media, 1);
        }
    }
    // Matches the SetActiveFlag(0) in OnSpeechStart and also runs on the manual mute path.
    if (m_pAudioCodec) m_pAudioCodec->SetActiveFlag(1);
}

void CGUI_Quorel::OnTimerReleaseSpeech() {
    if (m_bManualMute) return;
    DebugPrintf(u"MSG:[%s]: Auto releasa audio bus.\r\n", u"CGUI_Quorel::OnTimerReleaseSpeech");
    KillTimer(m_hUIWnd, TIMER_RELEASE_SPEECH);
    if (m_pAudioCodec) m_pAudioCodec->ReleaseAudioBus(AUDIO_BUS_SPEECH);
    if (m_bPhoneCallActive)
        ApplyVolume(static_cast<int>(GetSettingWord(dwVolBluetooth)), 0, 0, 1, 1, 1);
    else if (!m_bVoiceRecognition && !m_bSpeechOn)
        ApplyVolume(static_cast<int>(GetSettingWord(dwVolMedia)), 0, 0, 1, 1, 1);
}

// Decodes a speech notification and starts speech, ends it or arms its end timer. Outside the
// power-on state it is dropped, and nothing is recorded for later.
LRESULT CGUI_Quorel::OnSpeechNotify(WPARAM wParam, LPARAM lParam) {
    if (m_ePowerState != POWER_STATE_ON) return 0;
    const DWORD w = static_cast<DWORD>(wParam), l = static_cast<DWORD>(lParam);
    // The top two bits are the kind and the lower 30 the value: 0x400005DC is kind 1 with value
    // 1500.
    const DWORD kind = w >> 30, value = w & 0x3FFFFFFF;
    // In this state kinds 1 and 2 start speech on a nonzero value and ignore zero, and kind 0 is
    // ignored entirely, so no end timer is armed from here.
    const bool aaVoice = m_bAndroidAutoConnected && m_bAAVoice;
    bool endStep = false;
    switch (kind) {
    case 3:
        // Kind 3 carries its data in lParam: a low word of 0 ends speech at once, otherwise the
        // high word is the mode. 0x00020001 starts speech with mode 2.
        if ((l & 0xFFFF) == 0) {
            OnSpeechTerminate();
        } else {
            // An end timer left from the previous prompt would otherwise cut into this one.
            KillTimer(m_hUIWnd, TIMER_SPEECH_END);
            m_bSpeechEndArmed = 0;
            OnSpeechStart(0, static_cast<int>(l >> 16));
        }
        break;
    case 2:
        if (aaVoice) {
            if (value) OnSpeechStart(0, 0);
            break;
        }
        m_dwSpeechRemain = value;
        m_dwNaviSpeechSignal = value;
        if (value) break;
        m_bNaviSpeechSignalled = 0;
        endStep = true;
        break;
    case 1:
        if (aaVoice) {
            if (value) OnSpeechStart(0, 0);
            break;
        }
        if (value == 0) {
            endStep = true;
        } else if (IsNaviSpeechActive()) {
            KillTimer(m_hUIWnd, TIMER_SPEECH_END);
            m_bSpeechEndArmed = 0;
            OnSpeechStart(0, m_bPhoneCallActive ? 2 : 1);
        }
        break;
    default: {
        if (aaVoice || value == 0) break;
        // The announcement is stored before the enable checks, so OnSpeechEnableMsg can still
        // start the prompt when speech is enabled later.
        m_dwNaviSpeechSignal = value;
        m_bNaviSpeechSignalled = 1;
        if (!IsNaviSpeechActive() || !IsNaviSpeechVolumeNonZero()) break;
        const DWORD now = GetTickCount();
        if (m_bSpeechOn) {
            // Announced lengths add up, less the time already spent. A first 2000 stores 3000;
            // 1000 ms later another 1500 gives 3000 + 1500 - 1000 = 3500, and the timer is set to
            // 4000. The comparison keeps the unsigned subtraction from wrapping.
            m_dwSpeechRemain += value;
            const DWORD since = now - m_dwLastSpeechEvent;
            if (m_dwSpeechRemain > since) m_dwSpeechRemain -= since;
            m_dwLastSpeechEvent = now;
        } else {
            m_dwSpeechRemain = value + 1000;
            m_dwLastSpeechEvent = now;
        }
        m_bSpeechEndArmed = 1;
        SetTimer(m_hUIWnd, TIMER_SPEECH_END, m_dwSpeechRemain + 500, nullptr);
        OnSpeechStart(0, 1);
        break;
    }
    }
    // A zero value delays the end by half a second, so a kind 1 or kind 3 start in that time can
    // cancel it. Recognition is excluded because it shares m_bSpeechOn and has its own end.
    if (endStep && m_bSpeechOn && !m_bVoiceRecognition) {
        m_bSpeechEndArmed = 1;
        SetTimer(m_hUIWnd, TIMER_SPEECH_END, kSpeechEndMs, nullptr);
    }
    return 0;
}

LRESULT CGUI_Quorel::OnSpeechEnableMsg(WPARAM wParam, LPARAM) {
    const BOOL enable = wParam ? 1 : 0;
    DebugPrintf(u"MSG:[CGUI_Quorel::OnSpeechEnableMsg]: %d, signal:%d, data=%d\r\n", enable,
                m_bNaviSpeechSignalled, static_cast<int>(m_dwNaviSpeechSignal));
    // Enabling picks up a prompt that was announced but not yet ended by a zero signal.
    if (enable && m_bNaviSpeechSignalled && m_dwNaviSpeechSignal)
        OnSpeechStart(0, 1);
    else if (!enable && m_bSpeechOn)
        OnSpeechTerminate();
    return 1;
}

LRESULT CGUI_Quorel::OnSRMsg(WPARAM wParam, LPARAM lParam) {
    const int state = static_cast<int>(wParam), flag = static_cast<int>(lParam);
    DebugPrintf(u"MSG:[CGUI_Quorel::OnSRMsg]: ++ wParam:%d,lParam:%d\r\n", state, flag);
    // State 0 with a nonzero flag is just a short duck of the main audio; the recognition state is
    // left as it was.
    if (state == 0 && flag != 0) {
        if (m_pAudioCodec) m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, -1, 50);
        return 0;
    }
    // Stored before the start and end handlers run, so code they call already sees the new state.
    m_bVoiceRecognition = state ? 1 : 0;
    // The navigation page takes the state with its own page.
    if (state == 0) {
        OnSRTerminate();
        return 0;
    }
    if (m_ePowerState != POWER_STATE_ON) {
        if (m_pCommander) m_pCommander->SendValue(_ARM_POWER_CMD, MCU_POWER_CMD_ON, FALSE);
        RequestPowerOn();
    }
    if (m_bScreenOff) ScreenOn();
    OnSRStart();
    return 0;
}

// Raises the same m_bSpeechOn flag that prompts use, then pauses the source and hands the bus to
// recognition at the guidance volume.
void CGUI_Quorel::OnSRStart() {
    m_bSpeechOn = 1;
    ForEachPanel([](CPanelGL* p) { p->OnSRStart(); });
    const DWORD cls = GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC));
    if (cls == UI_CLASS_MEDIA || cls == UI_CLASS_BLUETOOTH) {
        m_dwSRPausedClass = cls;
        // The class and playing state are kept so that OnSRTerminate resumes just what was paused
        // here; a source that was already stopped stays stopped.
        m_bSRPausedPlaying = GetSrcPlayingStatus();
        if (m_bSRPausedPlaying) PressAndReleaseKey(kKeyStop);
    }
    if (!m_pAudioCodec) return;
    m_pAudioCodec->SetDefaultMainVolume(static_cast<int>(GetSettingWord(dwVolGPS)), 1);
    m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, -1, 50);
    m_pAudioCodec->RequestAudioBus(AUDIO_BUS_VOICE_RECOGNITION, 0);
    m_iTargetVolume = m_pAudioCodec->GetMainVolume();
    m_pAudioCodec->ChangeWorkMode(1);
}

void CGUI_Quorel::OnSRTerminate() {
    m_bSpeechOn = 0;
    const DWORD cls = GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC));
    const CarplayModes* modes =
        CCarplayAdapter::GetInstance() ? CCarplayAdapter::GetInstance()->GetModes() : nullptr;
    // CarPlay may still hold the main audio when recognition ends while another source is
    // selected. The source is switched first, so the volume and resume steps below work on the new
    // one.
    if (modes && modes->mainAudio == 1 && cls != UI_CLASS_CARPLAY) {
        DebugPrintf(u"OnSRTerminate, carplay still take main audio, give main audio to carplay  \r\n");
        SwitchMediaClassSRC(0xEFFFF, 1);
        SwitchAudioSRC(1, 1, 400, 1);
        const DWORD curPanel = GetSettingWord(idCurPanel);
        // A page of some other audio source would no longer match what is heard, so the home page
        // replaces it.
        if (IsAudioSourcePanel(curPanel) && GET_PANEL_CLASS_ID(curPanel) != UI_CLASS_CARPLAY)
            SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
    }
    ForEachPanel([](CPanelGL* p) { p->OnSRTerminate(); });
    if (m_pAudioCodec) {
        m_pAudioCodec->SetDefaultMainVolume(SourceTargetVolume(u"CGUI_Quorel::OnSRTerminate"), 0);
        m_iTargetVolume = m_pAudioCodec->GetMainVolume();
        m_pAudioCodec->DuckMainAudioTimed(1, 0, 1, 100, 50);
        m_pAudioCodec->ReleaseAudioBus(AUDIO_BUS_VOICE_RECOGNITION);
        m_pAudioCodec->ChangeWorkMode(5);
    }
    // The class is read again because the handover above may have changed the source. Playback
    // resumes if the paused class is still current, it was playing and no call is active.
    const DWORD now = GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC));
    if (!m_bPhoneCallActive && (now == UI_CLASS_MEDIA || now == UI_CLASS_BLUETOOTH || now == UI_CLASS_IPOD) &&
        now == m_dwSRPausedClass && m_bSRPausedPlaying)
        PressAndReleaseKey(kKeyResume);
    DebugPrintf(u"MSG:[CGUI_Quorel::OnSRTerminate]: --\r\n");
}
