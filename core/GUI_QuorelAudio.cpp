// The application object's volume policy: the three user volumes, fades in 50 ms steps, the
// volume bar, the manual mute and the MCU's hardware mute, the speed-dependent volume, ducking
// requests and the key click.
#include <algorithm>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuCommands.h"
#include "core/KeyCodes.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/audio/AudioCodec.h"
#include "devices/display/LED.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "ipod/PaneliPodWrapper.h"
#include "media/PanelMediaWrapper.h"
#include "projection/PanelAndroidAuto.h"

using namespace Settings;

namespace {

// Top of the volume scale. ApplyVolume and SetUserVolumeOf clamp to 0..32, so a caller may pass a
// raw slider value or a sum without checking it first.
constexpr int kMaxVolume = 32;
// Period of one fade step. A fade over the full scale of 32 takes 25 steps, about 1.25 seconds;
// OnTimerVolumeFade shows how the step size is chosen.
constexpr UINT kFadeStepMs = 50;
constexpr DWORD kKeyPlay = KEY_ID_PLAY;
constexpr DWORD kKeyPause = KEY_ID_PAUSE;

// Taken when muting by hand; 0 = none.
int g_iSavedMainVolume = 0;
int g_iSavedSpeechVolume = 0;

} // namespace

void CGUI_Quorel::PressAndReleaseKey(DWORD keyId) {
    CKeyEventManager::GetInstance().OnPress(keyId);
    CKeyEventManager::GetInstance().OnRelease(keyId, FALSE);
}

// A speech volume of 0 counts as speech switched off, so SituationVolume does not lower the media
// for prompts nobody would hear.
BOOL CGUI_Quorel::IsNaviSpeechActive() {
    return IsNaviSpeechEnabled() && GetSettingWord(dwVolGPS) != 0;
}

// The order of the tests is the priority: call, voice recognition, navigation speech, reverse,
// plain media. The caps only lower: media 20 becomes 5 under speech and 7 in reverse, while media
// 3 stays 3 in both.
int CGUI_Quorel::SituationVolume() {
    const int media = static_cast<int>(GetSettingWord(dwVolMedia));
    if (m_bPhoneCallActive) return static_cast<int>(GetSettingWord(dwVolBluetooth));
    if (m_bVoiceRecognition) return static_cast<int>(GetSettingWord(dwVolGPS));
    if (m_bSpeechOn && IsNaviSpeechActive()) return std::min(media, 5);
    if (m_bOnReverseMode) return std::min(media, 7);
    return media;
}

// Both parameters are packed. wParam 0x1205000A gives mode 1, duck 2, restore ramp 5 and request
// 10; lParam 0x030A01F4 gives kind 3, duck ramp 10 and duration 500. A manual or hardware mute
// wins, and the request is then dropped, not kept for later.
LRESULT CGUI_Quorel::OnMuteMsg(WPARAM wParam, LPARAM lParam) {
    if (m_bManualMute || m_bOnHWMute) {
        DebugPrintf(u"WAR:[%s]: ManualMute or HWMute, skip!!!\r\n", u"CGUI_Quorel::OnMuteMsg");
        return 0;
    }
    const DWORD w = static_cast<DWORD>(wParam), l = static_cast<DWORD>(lParam);
    const int mode = static_cast<int>(w >> 28), duck = static_cast<int>((w >> 24) & 0xF);
    const int restoreRamp = static_cast<int>((w >> 16) & 0xFF), request = static_cast<int>(w & 0xFFFF);
    const int kind = static_cast<int>(l >> 24), duckRamp = static_cast<int>((l >> 16) & 0xFF);
    const int duration = static_cast<int>(l & 0xFFFF);
    m_iMuteMsgMode = mode;
    m_iMuteMsgKind = kind;
    DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteMsg]: %d,%d,%d,%d,%d,%d,%d\r\n", duck, restoreRamp, request,
                duckRamp, kind, duration, mode);
    if (!m_pAudioCodec) return 0;
    // OnPlaySoundEffect tests this word: a request of 0 makes the next sound effect send
    // _ARM_MUTE_ALL first.
    m_dwMuteRequest = static_cast<DWORD>(request);
    m_pAudioCodec->SetDefaultMainVolume(SourceTargetVolume(u"CGUI_Quorel::OnMuteMsg"), 0);
    // The target is read back from the codec, so the later comparisons against m_iTargetVolume
    // start from the level the codec really holds.
    m_iTargetVolume = m_pAudioCodec->GetMainVolume();
    m_pAudioCodec->DuckMainAudioTimed(duck, duckRamp, restoreRamp, duration, 25);
    return 0;
}

// Acts only on a change of state. An unmute with the power not on is refused and leaves
// m_bCodecMute set, so that a later DoMute(0) is not taken for a repeat and can still succeed.
void CGUI_Quorel::DoMute(BOOL mute) {
    // The comparison below needs exactly 0 or 1; a BOOL of 2 would otherwise look like a change on
    // each call.
    mute = mute ? 1 : 0;
    if (mute == m_bCodecMute) return;
    if (mute) {
        if (m_pAudioCodec) m_pAudioCodec->SetMute(1);
        m_bCodecMute = 1;
        return;
    }
    if (m_ePowerState != POWER_STATE_ON) {
        DebugPrintf(u"MSG:[CGUI_Quorel::DoMute]: unmute fail, because power off \r\n");
        return;
    }
    if (m_pAudioCodec) m_pAudioCodec->SetMute(0);
    // Half a second later OnTimerMuteStatusAutoCheck looks whether m_bMuteStatus is still set
    // although no mute is wanted.
    SetTimer(m_hUIWnd, TIMER_MUTE_CHECK, 500, nullptr);
    m_bCodecMute = 0;
}

void CGUI_Quorel::OnTimerMuteStatusAutoCheck() {
    if (!m_bOnHWMute && !m_bManualMute && m_bMuteStatus) {
        DebugPrintf(u"MSG:[%s]: ### Resend ###\r\n", u"CGUI_Quorel::OnTimerMuteStatusAutoCheck");
        if (m_pCommander) m_pCommander->SendValue(_ARM_MUTE_ALL, 16, FALSE);
    }
    // Window timers repeat until killed. Killing it on both paths gives one check, and at most one
    // resend, per unmute.
    KillTimer(m_hUIWnd, TIMER_MUTE_CHECK);
}

void CGUI_Quorel::NotifyMuteDone(BOOL mute) {
    // The media controller runs its deferred change once the output is silent.
    if (auto* media =
            static_cast<CPanelMediaWrapper*>(FindPanel(MAKE_PANEL_ID(UI_CLASS_MEDIA, PANEL_PAGE_WRAPPER))))
        media->OnMuteDone(mute);
}

// The common way to set a level. main chooses between the main and the alternative output, and
// only the main one can fade. showBar does not open the bar here: it sets the flag that
// OnAudioParamChanged reads when the new level is reported back. User settings are not written;
// callers do that themselves.
void CGUI_Quorel::ApplyVolume(int volume, int fade, int showBar, int lowerAtOnce, int, int main) {
    // A volume change overrides a FadeMute still in progress. The media controller is told the
    // mute is done, or its deferred change would go on waiting, and the pending flags are dropped
    // so that the next fade tick does not carry out the old request.
    if (m_bVolumeBusy) {
        m_bVolumeBusy = 0;
        NotifyMuteDone(1);
        m_bPendingMute = m_bPendingUnmute = 0;
    }
    volume = std::clamp(volume, 0, kMaxVolume);
    // Compares with the level reached so far, not with the old target. At level 20 a request for
    // 12 is set at once, while one for 28 still fades.
    if (main && lowerAtOnce && volume < m_iFadedVolume) fade = 0;
    m_iTargetVolume = volume;
    m_bVolumeChanged = showBar ? 1 : 0;
    m_dwLastAppVolumeTime = GetTickCount();
    if (m_pBarVolume && m_bStartupDone) {
        // The bar gets kind 2 for a call, 1 for speech and 0 for media. A change of the
        // alternative output is shown as speech even if neither speech flag is set.
        int kind = m_bPhoneCallActive ? 2 : (m_bSpeechOn || m_bVoiceRecognition) ? 1 : 0;
        if (!main) kind = 1;
        m_pBarVolume->SetVolume(volume, kind);
    }
    if (main && fade) {
        if (volume > 0)
            m_bPendingUnmute = 1;
        else
            m_bPendingMute = 1;
        // A fade already running is not restarted: its next tick reads the new m_iTargetVolume and
        // turns towards it.
        if (m_bFadeDone) {
            m_bFadeDone = 0;
            SetTimer(m_hUIWnd, TIMER_VOLUME_FADE, kFadeStepMs, nullptr);
        }
        return;
    }
    // After a jump the faded level must follow, or the next fade would start from an outdated
    // value.
    m_iFadedVolume = m_iTargetVolume;
    if (!main) {
        if (m_pAudioCodec) m_pAudioCodec->SetAltVolume(m_iTargetVolume, 1);
        // A level of 0 on the alternative output does not mute the codec. A nonzero one lifts the
        // codec mute only if the media volume is nonzero too, so a mute that stems from media
        // volume 0 stays.
        if (m_iTargetVolume && GetSettingWord(dwVolMedia)) DoMute(0);
    } else {
        if (m_pAudioCodec) m_pAudioCodec->SetMainVolume(m_iTargetVolume, 1);
        DoMute(m_iTargetVolume == 0);
    }
    // If a fade was running, its next tick sees this flag and kills the timer.
    m_bFadeDone = 1;
}

// Moves by a tenth of the remaining distance, so a long fade starts fast and ends slowly. Over a
// distance of 32 it takes one step of 3, five steps of 2 down to 19, then steps of 1, and the last
// tick lands exactly on the target.
void CGUI_Quorel::OnTimerVolumeFade() {
    if (m_bFadeDone) {
        KillTimer(m_hUIWnd, TIMER_VOLUME_FADE);
        m_bVolumeBusy = 0;
    } else if (std::abs(m_iTargetVolume - m_iFadedVolume) > 1) {
        int step = (m_iTargetVolume - m_iFadedVolume) / 10;
        // The integer division gives 0 for distances below 10; without a step of at least 1 the
        // fade would never end.
        if (step == 0) step = m_iTargetVolume > m_iFadedVolume ? 1 : -1;
        m_iFadedVolume += step;
        if (m_pAudioCodec) m_pAudioCodec->SetMainVolume(m_iFadedVolume, 1);
    } else {
        m_iFadedVolume = m_iTargetVolume;
        if (m_pAudioCodec) m_pAudioCodec->SetMainVolume(m_iTargetVolume, 1);
        m_bFadeDone = 1;
        KillTimer(m_hUIWnd, TIMER_VOLUME_FADE);
        m_bVolumeBusy = 0;
    }
    // Handled on the first tick that finds the flag, whatever level the fade has reached. The
    // codec is muted before the media controller is told, because it makes its change on that
    // notice.
    if (m_bPendingMute) {
        DoMute(1);
        NotifyMuteDone(1);
        m_bPendingMute = 0;
    }
    if (m_bPendingUnmute) {
        DoMute(0);
        NotifyMuteDone(0);
        m_bPendingUnmute = 0;
    }
}

// Keeps two values in step: the setting, which OnSpeedVolume overwrites with the speed offset
// added, and the copy, which holds the user's choice without it. A word other than the call or
// speech volume updates the media copy.
void CGUI_Quorel::SetUserVolumeOf(int word, int volume) {
    volume = std::clamp(volume, 0, kMaxVolume);
    SetSettingWord(word, static_cast<DWORD>(volume));
    m_iUserVolume = volume;
    if (word == dwVolBluetooth)
        m_iVolCopyCall = volume;
    else if (word == dwVolGPS)
        m_iVolCopySpeech = volume;
    else
        m_iVolCopyMedia = volume;
    // The offset now counts from the current speed. A volume chosen at 80 is not raised until the
    // speed goes above 80.
    m_iSpeedBase = m_iSpeed;
}

void CGUI_Quorel::SetUserVolume(int volume) {
    if (m_bPhoneCallActive) {
        SetUserVolumeOf(dwVolBluetooth, volume);
        ApplyVolume(volume, 0, 1, 1, 1, 1);
    } else {
        SetUserVolumeOf(dwVolMedia, volume);
        ApplyVolume(volume, 1, 1, 1, 1, 1);
    }
}

// Silences or restores the main output without touching the user settings. m_bVolumeBusy makes
// StepVolume ignore keys until the change is through, and NotifyMuteDone reports the end, from
// here without a fade and from the fade timer with one.
void CGUI_Quorel::FadeMute(BOOL mute, BOOL fade) {
    m_bVolumeBusy = 1;
    m_bVolumeChanged = 0;
    if (mute) {
        m_iTargetVolume = 0;
        if (m_pBarVolume && m_pBarVolume->m_bShown) m_pBarVolume->Show(FALSE, 5000);
    } else {
        m_iTargetVolume = SituationVolume();
    }
    if (fade) {
        if (mute)
            m_bPendingMute = 1;
        else
            m_bPendingUnmute = 1;
        if (m_bFadeDone) {
            m_bFadeDone = 0;
            SetTimer(m_hUIWnd, TIMER_VOLUME_FADE, kFadeStepMs, nullptr);
        }
        return;
    }
    m_iFadedVolume = m_iTargetVolume;
    if (m_pAudioCodec) m_pAudioCodec->SetMainVolume(m_iTargetVolume, 1);
    m_bFadeDone = 1;
    DoMute(mute);
    // Cleared before the notice, so that the media controller finds the volume free again if it
    // asks for a change from within its callback.
    m_bVolumeBusy = 0;
    NotifyMuteDone(mute);
}

// Under a manual mute the first press only lifts the mute and changes no volume. Otherwise the
// step goes to whichever of the three volumes is in use and is stored at once; at 31 a step of 2
// ends at 32.
void CGUI_Quorel::StepVolume(int delta) {
    if (m_bManualMute) {
        KillTimer(m_hUIWnd, TIMER_SMARTBAR_HIDE);
        OnMuteKey(0);
        return;
    }
    if (m_bVolumeBusy || m_bOnReverseMode || m_ePowerState != POWER_STATE_ON) return;
    // The setting already contains the speed offset. With a copy of 10 and an offset of 4 it reads
    // 14; a step of 1 stores 15 as the new choice, and the base must move along or the 4 would be
    // added again.
    m_iSpeedBase = m_iSpeed;
    int result;
    BOOL main = 1;
    if (m_bPhoneCallActive) {
        result = std::clamp(static_cast<int>(GetSettingWord(dwVolBluetooth)) + delta, 0, kMaxVolume);
        SetSettingWord(dwVolBluetooth, static_cast<DWORD>(result));
        m_iUserVolume = m_iVolCopyCall = result;
    } else if (m_bSpeechOn || m_bVoiceRecognition) {
        result = std::clamp(static_cast<int>(GetSettingWord(dwVolGPS)) + delta, 0, kMaxVolume);
        SetSettingWord(dwVolGPS, static_cast<DWORD>(result));
        m_iVolCopySpeech = result;
        // Voice recognition is heard on the main output, other speech on the alternative one.
        main = m_bVoiceRecognition;
    } else {
        result = std::clamp(static_cast<int>(GetSettingWord(dwVolMedia)) + delta, 0, kMaxVolume);
        SetSettingWord(dwVolMedia, static_cast<DWORD>(result));
        m_iUserVolume = m_iVolCopyMedia = result;
    }
    ApplyVolume(result, 0, 1, 1, 1, main);
    KeyClick();
}

// A mute sets level 0 but leaves the settings alone, so the unmute can read the volumes back from
// them. The saved values tell that a mute took place and serve as the basis for the reverse and
// speech caps.
void CGUI_Quorel::OnMuteKey(BOOL mute) {
    if (m_bOnHWMute && m_bManualMute) {
        DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: Current state is HW Mute. skip!!!\r\n");
        return;
    }
    if (mute && m_bTrafficAnnouncement) {
        DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: Current state is on TA mode. skip!!!\r\n");
        return;
    }
    mute = mute ? 1 : 0;
    m_bManualMute = mute;
    const int media = static_cast<int>(GetSettingWord(dwVolMedia));
    const int gps = static_cast<int>(GetSettingWord(dwVolGPS));
    if (mute) {
        // A volume of 0 is saved as 10, because 0 in the saved value means that nothing was saved.
        g_iSavedSpeechVolume = gps ? gps : 10;
        if ((m_bSpeechOn || m_bVoiceRecognition) && m_pAudioCodec) m_pAudioCodec->SetMixerOn(0, 1);
        g_iSavedMainVolume = media ? media : 10;
        ApplyVolume(0, 0, 1, 0, 1, 1);
    } else if (!m_bSpeechOn || m_bVoiceRecognition) {
        if (g_iSavedSpeechVolume && m_pAudioCodec) m_pAudioCodec->SetAltVolume(gps, 1);
        if (g_iSavedMainVolume) {
            m_bPendingUnmute = 1;
            if (m_bVoiceRecognition) {
                ApplyVolume(gps, 1, 1, 0, 1, 1);
            } else if (m_bOnReverseMode) {
                // Lifted to 1 when the media volume is 0, since ApplyVolume(0) would mute the
                // codec again. Media 20 gives 7, media 4 gives 4.
                const int v = media == 0 ? 1 : std::min(g_iSavedMainVolume, 7);
                DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: SetVolume :%d\r\n", v);
                ApplyVolume(v, 0, 1, 0, 1, 1);
            } else if (!m_bMuteAfterCall) {
                // Levels 0 and 1 leave nothing to fade and are set directly. While
                // m_bMuteAfterCall is set the level is not restored, as the mute is due to return
                // when the call ends.
                ApplyVolume(media, media > 1, 1, 0, 1, 1);
            }
        }
    } else {
        if (g_iSavedMainVolume) {
            int v;
            if (m_bPhoneCallActive) {
                v = static_cast<int>(GetSettingWord(dwVolBluetooth));
                DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: m_bPhoneCallActive :%d\r\n", m_bPhoneCallActive);
            } else {
                v = std::min(g_iSavedMainVolume, 5);
                DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: m_bSpeechOn :%d\r\n", m_bSpeechOn);
            }
            DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: SetVolume :%d\r\n", v);
            ApplyVolume(v, 0, 1, 0, 1, 1);
        } else {
            DebugPrintf(u"MSG:[CGUI_Quorel::OnMuteKey]: iSaveMainVolBeforeMute :%d\r\n", 0);
        }
        // Comes after the main output, so m_iTargetVolume and the bar end up with the speech
        // volume.
        if (g_iSavedSpeechVolume) ApplyVolume(gps, 0, 1, 0, 1, 0);
        if (m_pAudioCodec) m_pAudioCodec->SetMixerOn(1, 1);
    }
    if (!m_bVoiceRecognition) {
        const DWORD cls = GET_PANEL_CLASS_ID(GetSettingWord(idCurSRC));
        const DWORD page =
            cls == UI_CLASS_ANDROID_AUTO ? PANEL_ID_ANDROID_AUTO : MAKE_PANEL_ID(cls, PANEL_PAGE_WRAPPER);
        CPanelGL* panel = FindPanel(page);
        if ((cls == UI_CLASS_MEDIA || cls == UI_CLASS_BLUETOOTH || cls == UI_CLASS_IPOD ||
             cls == UI_CLASS_ANDROID_AUTO) &&
            panel) {
            if (mute) {
                // Only what played comes back on the unmute: a source the user paused stays paused.
                m_bPausedByMutePlaying = SourceObjectPlaying(cls, panel);
                // The playing state is taken before this key goes out; afterwards the source could
                // already report itself as paused.
                PressAndReleaseKey(kKeyPause);
            } else if (m_bPausedByMutePlaying) {
                PressAndReleaseKey(kKeyPlay);
            }
        }
    }
    if (m_pLED) m_pLED->SetLedState(mute ? LED_DIMMED : LED_UNDIMMED);
    if (m_pBarVolume) m_pBarVolume->SetMute(mute);
}

// An unlisted class or a panel of another type counts as playing, so the unmute then sends the
// play key.
BOOL CGUI_Quorel::SourceObjectPlaying(DWORD cls, CPanelGL* panel) {
    switch (cls) {
    case UI_CLASS_MEDIA:
        if (auto* p = dynamic_cast<CPanelMediaWrapper*>(panel)) return p->IsPlaying() ? 1 : 0;
        break;
    case UI_CLASS_BLUETOOTH:
        if (auto* p = dynamic_cast<CPanelBluetoothWrapper*>(panel)) return p->IsPlaying() ? 1 : 0;
        break;
    case UI_CLASS_IPOD:
        if (auto* p = dynamic_cast<CPaneliPodWrapper*>(panel)) return p->IsPlaying() ? 1 : 0;
        break;
    case UI_CLASS_ANDROID_AUTO:
        if (auto* p = dynamic_cast<CPanelAndroidAuto*>(panel)) return p->IsMediaPlaying() ? 1 : 0;
        break;
    default:
        break;
    }
    return 1;
}

LRESULT CGUI_Quorel::OnTouchKeyVolume(WPARAM wParam, LPARAM lParam) {
    if (wParam != 636) return 0;
    const int value = static_cast<int>(lParam);
    // Damps a jump upwards in the loud range: with a target of 10, a touch at 20 becomes one step
    // of 2. A touch at 14 is taken as it is, and so is a move down.
    if (value > 15 && value - m_iTargetVolume > 4) {
        StepVolume(2);
        return 0;
    }
    if (value == m_iTargetVolume) return 0;
    if (m_bPhoneCallActive) {
        SetUserVolumeOf(dwVolBluetooth, value);
        ApplyVolume(value, 0, 1, 0, 1, 1);
    } else if (!m_bSpeechOn) {
        SetUserVolumeOf(dwVolMedia, value);
        ApplyVolume(value, 0, 1, 0, 1, 1);
    } else if ((m_bVoiceRecognition || IsNaviSpeechActive()) && value != 0) {
        SetUserVolumeOf(dwVolGPS, value);
        ApplyVolume(value, 0, 1, 0, 1, m_bVoiceRecognition);
    }
    return 0;
}

// core/GUI_QuorelVehicle.cpp: the vehicle-information wrapper takes every speed report.
void VehicleSpeedChanged(CGUI_Quorel* gui, WPARAM speed);

// The gain is the speed above the base, times rate, times 32/1200. Base 40, speed 100 and rate 5
// give 8, so a copy of 12 becomes 20. Below the base the offset is held at 0, so driving slowly
// does not go under the user's choice.
LRESULT CGUI_Quorel::OnSpeedVolume(WPARAM wParam, LPARAM) {
    VehicleSpeedChanged(this, wParam);
    const int speed = static_cast<int>(wParam);
    if (speed == m_iSpeed) return 0;
    m_iSpeed = speed;
    const int rate = static_cast<int>(GetSettingWord(dwVolumeAdjustRate));
    if (!m_bManualMute && m_bManualPowerOn && m_bStartupDone && m_pCommander && !m_bOnReverseMode &&
        rate > 0) {
        const double raw = static_cast<double>(speed - m_iSpeedBase) * rate * 32.0 / 1200.0;
        const int offset = std::max(0, static_cast<int>(raw));
        m_iSpeedOffset = offset;
        // As the unit does: the limit is never below the full scale.
        const int limit = std::max(m_iUserVolume, kMaxVolume);
        // Computed from the copies, not from the settings, or the offset would pile up with each
        // new speed.
        SetSettingWord(dwVolBluetooth, static_cast<DWORD>(std::clamp(m_iVolCopyCall + offset, 0, limit)));
        SetSettingWord(dwVolGPS, static_cast<DWORD>(std::clamp(m_iVolCopySpeech + offset, 0, limit)));
        SetSettingWord(dwVolMedia, static_cast<DWORD>(std::clamp(m_iVolCopyMedia + offset, 0, limit)));
        const int copy = m_bPhoneCallActive ? m_iVolCopyCall
                         : m_bSpeechOn      ? m_iVolCopySpeech
                                            : m_iVolCopyMedia;
        const int volume = std::clamp(copy + offset, 0, limit);
        if (volume != m_iTargetVolume) ApplyVolume(volume, 0, 0, 0, 1, 0);
    }
    return 0;
}

// Refused with 0 during a fade or in reverse. Under a mute the value is stored but not applied,
// and takes effect with the unmute.
LRESULT CGUI_Quorel::OnVolumeSetting(WPARAM wParam, LPARAM lParam) {
    if (!m_bFadeDone || m_bOnReverseMode) return 0;
    const int value = std::clamp(static_cast<int>(lParam), 0, kMaxVolume);
    const bool muted = m_bManualMute || m_bOnHWMute;
    switch (wParam) {
    case 2: {
        SetUserVolumeOf(dwVolGPS, value);
        if (!muted) ApplyVolume(value, 0, 0, 0, 1, 0);
        if (value == 0)
            EnableNaviSpeech(0, 1);
        else if (!IsNaviSpeechEnabled() && GetSettingWord(idNaviSpeechConfig) == 1)
            EnableNaviSpeech(1, 1);
        return 1;
    }
    case 1:
        if (!m_bPhoneCallActive) return 1;
        SetUserVolumeOf(dwVolBluetooth, value);
        if (!muted) ApplyVolume(value, 0, 0, 0, 1, 1);
        return 1;
    case 0:
        if (m_bPhoneCallActive || m_bSpeechOn) return 0;
        SetUserVolumeOf(dwVolMedia, value);
        if (!muted) ApplyVolume(value, 0, 0, 0, 1, 1);
        return 1;
    default:
        return 0;
    }
}

LRESULT CGUI_Quorel::OnAudioParamChanged(WPARAM wParam, LPARAM lParam) {
    const int value = static_cast<int>(lParam);
    if (wParam == AUDIO_PARAM_MAIN_VOLUME || wParam == AUDIO_PARAM_ALT_VOLUME) {
        m_iMcuVolume = value;
        const DWORD now = GetTickCount();
        if (m_pBarVolume && m_bStartupDone) {
            const bool pageAllows = m_pCurPanel && m_pCurPanel->CanShowVolumeBar();
            // Apart from a manual mute, the bar needs a change that asked for it less than a
            // second ago and a startup more than two seconds back. The unsigned differences stay
            // right when the tick count wraps.
            const bool byUser =
                m_bManualMute || (m_ePowerState == POWER_STATE_ON && m_pCurPanel && m_bVolumeChanged &&
                                  now - m_dwStartupDoneTime > 2000 && now - m_dwLastAppVolumeTime < 1000);
            if (!m_bOnReverseMode && pageAllows && byUser) {
                m_pBarVolume->Show(TRUE, 4000);
                if (m_pBarMedia && m_pBarMedia->m_bShown) m_pBarMedia->Show(FALSE, 0);
            }
        }
        if (m_pStatusBar) m_pStatusBar->SetVolume(value);
        PostMessage(m_hUIWnd, WM_SETTING_NOTIFY_C, static_cast<WPARAM>(value),
                    wParam == AUDIO_PARAM_MAIN_VOLUME ? 1 : 0);
    } else if (wParam == 27) {
        if (m_pAudioCodec) m_pAudioCodec->ChangeWorkMode(value);
    }
    return 0;
}

LRESULT CGUI_Quorel::OnPlaySoundEffect(WPARAM, LPARAM) {
    if (m_ePowerState != POWER_STATE_ON) return 0;
    // Sent once, ahead of the effect; the stored word then keeps later effects from repeating it
    // until OnMuteMsg stores a request of 0.
    if (m_dwMuteRequest == 0) {
        m_dwMuteRequest = _ARM_MUTE_ALL;
        if (m_pCommander) {
            m_pCommander->SendValue(_ARM_MUTE_ALL, 16, FALSE);
            DebugPrintf(u"MSG:[CGUI_Quorel::OnPlaySoundEffect]: unmute _ARM_MUTE_ALL\r\n");
        }
    }
    if (m_pCommander) m_pCommander->SendValue(_ARM_SOUND_EFFECT, 0, FALSE);
    return 1;
}

LRESULT CGUI_Quorel::QuickEnterEQSetting(WPARAM, LPARAM) {
    DebugPrintf(u"MSG:[%s]: Switch to EQ Setting \r\n", u"CGUI_Quorel::QuickEnterEQSetting");
    if (!m_bPhoneCallActive) SwitchPage(UI_CLASS_SETTING, -1, 1, 2, nullptr, 0);
    KeyClick();
    return 0;
}

// The codec mute counts as well, so a main volume of 0 is reported as muted without the mute key.
BOOL CGUI_Quorel::IsAudioMuted() {
    return m_bOnHWMute || m_bManualMute || m_bCodecMute;
}

BOOL CGUI_Quorel::IsManualMute() {
    return m_bManualMute;
}

BOOL CGUI_Quorel::IsReverseMode() {
    return m_bOnReverseMode;
}

// Timer 203: while muted the volume bar stays up.
void CGUI_Quorel::OnTimerSmartBarHide() {
    if (IsAudioMuted() && m_pBarVolume && !m_pBarVolume->m_bShown) m_pBarVolume->Show(TRUE, 5000);
}
