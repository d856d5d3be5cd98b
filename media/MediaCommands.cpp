// What the media controller does for the pages, the keys and the system: the media commands, play,
// pause and stop with the media audio silenced first (the change runs from timer 126 or as soon as
// the core reports the mute ramp done), phone calls, seeking, fast winding, next and previous, the
// end of a file and the play modes; and the playing page kept in step with the display record.
#include <algorithm>
#include <cstdint>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "home/SmartBar.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaMain.h"
#include "media/PanelMediaWrapper.h"
#include "platform/Log.h"

namespace {

constexpr DWORD kDuckTag = 0x1100002B;
constexpr DWORD kDuckMs = 1000;
constexpr UINT kDelayMs = 600;
constexpr DWORD kSeekGapMs = 200;
constexpr DWORD kToggleGapMs = 1000;
constexpr LONG kPageWindStepMs = 5;
// Multiplied by the number of repeats so far, so the steps grow while a key is held: 0, 500, 1000,
// 1500 ms. Ten repeats wind 22500 ms in all.
constexpr LONG kKeyWindStepMs = 500;
constexpr LONG kJumpMs = 10000;

// A slider value 0..512 of a position; 64-bit, so hours of media never overflow.
int SliderOf(LONG position, LONG duration) {
    // Covers an unknown duration (-1) as well as an empty one. Otherwise 60000 ms of 240000 gives
    // 60000 * 512 / 240000 = 128; in 32 bits the product would overflow from about 70 minutes on.
    if (duration <= 0 || position <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(512, static_cast<int64_t>(position) * 512 / duration));
}

// The inverse of SliderOf: 128 of 240000 ms gives 60000. Both divisions truncate, so a round trip
// can land slightly before the original position.
LONG PositionOf(int value, LONG duration) {
    return static_cast<LONG>(static_cast<int64_t>(value) * duration / 512);
}

} // namespace

// ---- the playing page -------------------------------------------------------------------------------

void CPanelMediaWrapper::SetSmartBarMedia(CSmartBarMedia* bar) {
    m_pBarMedia = bar;
    if (m_pMain) m_pMain->SetSmartBarMedia(bar);
}

// Pushes the display record to the playing page, but only the fields that differ from m_shown, the
// copy last pushed. While m_bShownValid is 0 every field is pushed, whatever m_shown holds.
void CPanelMediaWrapper::SyncMainPage() {
    // Cleared before the record is copied, so a change made after the copy does not find a sync
    // still marked as posted.
    m_bSyncPosted = 0;
    if (!m_pMain) return;
    const MediaDisplay d = GetDisplay();
    const MediaDisplay& s = m_shown;
    const bool all = !m_bShownValid;
    CPanelMediaMain* p = m_pMain;
    if (all || d.videoMode != s.videoMode) p->SetVideoMode(d.videoMode);
    // The status first: without a device the device's own text ("No Media Device") stays.
    if (all || d.statusText != s.statusText) p->SetStatusText(d.statusText);
    if (all || d.device != s.device) p->SetDevice(d.device);
    if (all || d.title != s.title) p->SetTitle(d.title.c_str());
    if (all || d.artist != s.artist) p->SetArtist(d.artist.c_str());
    if (all || d.album != s.album) p->SetAlbum(d.album.c_str());
    if (all || d.trackIndex != s.trackIndex)
        p->SetTrackIndexText(d.trackIndex.empty() ? u"--/--" : d.trackIndex.c_str());
    if (all || d.slider != s.slider) p->SetSliderValue(d.slider);
    if (all || d.elapsed != s.elapsed) p->SetElapsedTime(d.elapsed);
    if (all || d.remaining != s.remaining) p->SetRemainingTime(d.remaining);
    if (all || d.hasMedia != s.hasMedia) p->SetHasMedia(d.hasMedia);
    if (all || d.controlsEnabled != s.controlsEnabled) p->EnableControls(d.controlsEnabled);
    if (all || d.playing != s.playing) p->SetPlayingState(d.playing);
    if (all || d.cover != s.cover) {
        if (d.cover && !d.cover->empty())
            p->SetCoverArt(d.cover->data(), static_cast<DWORD>(d.cover->size()));
        else
            p->SetCoverArt(nullptr, 0);
    }
    // The new file's texts are in place: they come in now (a slide waits for them, not the headings).
    if (d.textsRead && (all || !s.textsRead)) p->EndTrackSlide();
    // This must stay last: s refers to m_shown, so an earlier assignment would make the remaining
    // comparisons equal and their fields would not reach the page.
    m_shown = d;
    m_bShownValid = true;
}

void CPanelMediaWrapper::ClearTrackDisplay() {
    // While the user holds the slider its value is left alone, so it does not jump away under the
    // finger.
    const BOOL held = m_pMain && m_pMain->IsSliderHeld();
    Show([&](MediaDisplay& d) {
        if (!held) d.slider = 0;
        d.elapsed = d.remaining = 0;
        d.playing = 0;
        d.trackIndex = u"--/--";
        d.title = GetResourceStringOr(111, u"Tracks");
        d.artist = GetResourceStringOr(107, u"Artists");
        d.album = GetResourceStringOr(106, u"Albums");
        d.cover.reset();
        d.coverBytes = 0;
        d.hasMedia = 0;
        // Set although only headings are shown: the change from 0 to 1 makes SyncMainPage end a
        // track slide that would otherwise go on waiting for a file's texts.
        d.textsRead = 1;
    });
}

// ---- play, pause and stop ---------------------------------------------------------------------------

void CPanelMediaWrapper::Duck() {
    SendUIMute(kDuckTag, kDuckMs, false);
}

// Only requests the start: the output is ducked and OnDelayOperation calls StartPlayback 600 ms
// later. Clearing m_bPauseRequested also withdraws a pause that is still waiting for its delay.
// Without a player the request stays pending and no timer is armed here.
void CPanelMediaWrapper::Play() {
    m_bPauseRequested = 0;
    if (!m_bPlaying) m_bPendingManualPlay = 1;
    if (m_pPlayer && !m_bPlaying) {
        Duck();
        ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
    }
}

// Records the pause and lets OnDelayOperation or OnMuteDone carry it out, whichever comes first.
// Dropping m_bPendingManualPlay makes the later of two quick commands win. With duck 0 the pause
// is still delayed, only not silenced first.
void CPanelMediaWrapper::Pause(BOOL duck) {
    // Set even when nothing plays, because OnPlayEndTimer also reads it and then does not go on to
    // another file.
    m_bPauseRequested = 1;
    m_bPendingManualPlay = 0;
    if (m_pPlayer && m_bPlaying) {
        if (duck) Duck();
        KillTimerOf(TIMER_MEDIA_PROGRESS);
        ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
    }
}

// The real start behind Play(). During a phone call, or when the player is missing or may not be
// touched, it returns before clearing m_bPauseRequested, so an earlier pause request stays in
// force.
void CPanelMediaWrapper::StartPlayback() {
    if (m_bPhoneCall || !MayTouchPlayer() || !m_pPlayer) return;
    m_bPauseRequested = 0;
    if (m_bPlaying) return;
    SendUIMute(kDuckTag, 2000, false);
    SetPlayerVolume(0xFFFF, 1);
    // The progress timer runs only after a successful start, and is not armed a second time when
    // it is already running.
    if (m_pPlayer->Play() >= 0 && !m_bProgressTimer) ArmTimer(TIMER_MEDIA_PROGRESS, 500);
}

// Resumes at once: unlike StartPlayback it sends no mute, leaves the volume alone and does not
// look at m_bPhoneCall.
void CPanelMediaWrapper::ResumePlayback() {
    m_bPauseRequested = 0;
    if (MayTouchPlayer() && m_pPlayer && !m_bPlaying) {
        m_pPlayer->Play();
        if (!m_bProgressTimer) ArmTimer(TIMER_MEDIA_PROGRESS, 500);
    }
}

// Pauses at once, with neither duck nor delay, for callers that cannot wait, such as an incoming
// call or Stop(). m_bWantsPlay is left as it is, so playback can be taken up again later.
void CPanelMediaWrapper::PausePlayback() {
    m_bPauseRequested = 1;
    if (MayTouchPlayer() && m_pPlayer && m_bPlaying) m_pPlayer->Pause();
    KillTimerOf(TIMER_MEDIA_PROGRESS);
}

// Silences the output first; Stop() then runs from OnDelayOperation or OnMuteDone. Both clear
// m_bPendingStop before acting, so one request stops only once.
void CPanelMediaWrapper::StopDeferred() {
    m_bPendingStop = 1;
    Duck();
    KillTimerOf(TIMER_MEDIA_PROGRESS);
    ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
}

// Queues a file instead of opening it. A further call before the delay has passed replaces path
// and start position, so several quick steps through the library open only the last file chosen. A
// null path is stored as empty text.
void CPanelMediaWrapper::PreparePlayFile(const WCHAR* path, DWORD startMs) {
    Duck();
    EnablePlayUI(0, "CPanelMediaWrapper::PreparePlayFile");
    m_bPendingOpen = 1;
    m_strPendingFile.SetText(path ? path : u"");
    m_dwPendingStartMs = startMs;
    ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
}

void CPanelMediaWrapper::Stop() {
    // Signals an open in progress to give up before the rest of the state is taken down.
    if (m_bOpeningFile) SetEvent(m_hCancelOpen);
    // Stop() may also run on the opening thread, and from there the video window is left
    // untouched.
    if (GetCurrentThreadId() != m_dwOpenThreadId) ResetVideoWindow(); // normal size, hidden
    // The engine's pause returns once the output stopped: no settling sleep is needed here.
    if (m_bPlaying) PausePlayback();
    KillTimerOf(TIMER_MEDIA_PROGRESS);
    // PausePlayback sets this only if something was playing; here it is set in every case, so a
    // pending end-of-file timer does not start another file after the stop.
    m_bPauseRequested = 1;
    ForgetOpenFile();
    m_bEndDetection = 0;
    m_nStallSteps = 0;
    SetCanQuit(1);
    ClearTrackDisplay();
    if (m_pLibrary) m_pLibrary->SetPlaying(0);
}

// The deferred operations, in their order, once the duck has silenced the output.
void CPanelMediaWrapper::OnDelayOperation() {
    const DWORD cls = GET_PANEL_CLASS_ID(Word(Settings::idCurSRC));
    // The user may have changed to another source during the delay. A pending seek is then dropped
    // and a pending open becomes a Stop().
    const bool ours = cls == UI_CLASS_MEDIA || cls == UI_CLASS_BLUETOOTH;
    if (m_bPauseRequested && m_bPlaying && MayTouchPlayer() && m_pPlayer) m_pPlayer->Pause();
    if (m_bPendingManualPlay && !m_bPlaying) {
        m_bPendingManualPlay = 0;
        DebugPrintf(u"#######OnDelayOperation Ready to bManualPlay!!!!!\r\n");
        StartPlayback();
    }
    if (m_bPendingStop) {
        m_bPendingStop = 0;
        Stop();
    }
    if (m_bPendingSeek) {
        m_bPendingSeek = 0;
        if (ours && MayTouchPlayer() && m_pPlayer) {
            m_pPlayer->SetPosition(m_lPendingSeekMs);
            if (!m_bProgressTimer) ArmTimer(TIMER_MEDIA_PROGRESS, 500);
        }
    }
    if (m_bPendingOpen) {
        m_bPendingOpen = 0;
        if (ours) {
            // A copy of its own, so the path stays intact if m_strPendingFile is set again while
            // the file is being opened.
            const std::u16string file = m_strPendingFile.GetText() ? m_strPendingFile.GetText() : u"";
            OpenFile(file.c_str(), m_dwPendingStartMs);
        } else {
            Stop();
        }
    }
    // Then the deferred device and category choices.
    RunDeferredSelection();
}

// The early way through the deferred work, taken when the mute is reported done before the timer
// fires. It does not stop the timer, which later finds the handled flags cleared and skips those
// steps. A pending manual start is not handled here and waits for the timer.
void CPanelMediaWrapper::OnMuteDone(BOOL done) {
    if (done != 1) return;
    const DWORD cls = GET_PANEL_CLASS_ID(Word(Settings::idCurSRC));
    const bool ours = cls == UI_CLASS_MEDIA || cls == UI_CLASS_BLUETOOTH;
    if (m_bPauseRequested && m_bPlaying && MayTouchPlayer() && m_pPlayer) m_pPlayer->Pause();
    if (m_bPendingStop) {
        m_bPendingStop = 0;
        Stop();
    }
    // Unlike in OnDelayOperation, the flag is kept when another source is current; the timer then
    // decides what becomes of the seek.
    if (m_bPendingSeek && ours) {
        m_bPendingSeek = 0;
        if (MayTouchPlayer() && m_pPlayer) {
            m_pPlayer->SetPosition(m_lPendingSeekMs);
            if (!m_bProgressTimer) ArmTimer(TIMER_MEDIA_PROGRESS, 500);
        }
    }
    // While the current panel is not visible, or another source is current, the open and the
    // selections stay pending for OnDelayOperation. The pause, the stop and the seek above do not
    // wait for this.
    const bool animating = g_pGUI && !g_pGUI->IsCurPanelVisible();
    if (animating || !ours) return;
    if (m_bPendingOpen) {
        m_bPendingOpen = 0;
        const std::u16string file = m_strPendingFile.GetText() ? m_strPendingFile.GetText() : u"";
        OpenFile(file.c_str(), m_dwPendingStartMs);
    }
    if (m_bPendingMediaType) {
        m_bPendingMediaType = 0;
        SelectMediaType(m_idPendingMediaType, 1);
    }
    if (m_bPendingCategory) {
        m_bPendingCategory = 0;
        SelectCategory(m_iPendingCategory, 1);
    }
}

// ---- seeking and fast winding -------------------------------------------------------------------------

void CPanelMediaWrapper::SeekToSliderPos(int value) {
    if (!MayTouchPlayer() || !m_pPlayer) return;
    const LONG duration = m_pPlayer->GetDuration();
    // Without a known duration a slider value cannot be turned into a position, so the slider goes
    // back to 0 unless it is being held.
    if (duration == -1) {
        if (!m_pMain || !m_pMain->IsSliderHeld()) Show([](MediaDisplay& d) { d.slider = 0; });
        return;
    }
    // For a file of 180000 ms, value 256 gives 90000 ms.
    const LONG target = PositionOf(value, duration);
    // A jump would be heard while playing, so it is ducked and deferred, with progress updates
    // stopped until then. When paused there is nothing to silence and the position is set
    // directly.
    if (m_bPlaying) {
        Duck();
        m_bPendingSeek = 1;
        m_lPendingSeekMs = target;
        KillTimerOf(TIMER_MEDIA_PROGRESS);
        ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
    } else {
        m_pPlayer->SetPosition(target);
    }
}

void CPanelMediaWrapper::ShowWindSlider(LONG target, LONG duration) {
    if (m_pMain && m_pMain->IsSliderHeld()) return;
    const int value = SliderOf(target, duration);
    Show([&](MediaDisplay& d) { d.slider = value; });
}

// Shared by both winding directions. Calls with active set only move w.target and the slider; the
// player keeps its position until the closing call with active 0, which seeks once to the target
// reached. When the player may not be touched, w stays unchanged.
void CPanelMediaWrapper::StepWind(Wind& w, LONG step, BOOL active, bool forward, const WCHAR* name) {
    if (!MayTouchPlayer() || !m_pPlayer) return;
    if (active) {
        // A target of 0 means that no wind has begun, so it starts from the current position. The
        // first repeat usually comes with step 0 and does no more than this.
        if (w.target == 0) w.target = m_pPlayer->GetPosition();
        w.duration = m_pPlayer->GetDuration();
        if (forward) {
            // Added in 64 bits, then held to the duration if that is known, so winding past the
            // end stops at the end.
            const int64_t next = static_cast<int64_t>(w.target) + step;
            w.target = static_cast<LONG>(w.duration > 0 ? std::min<int64_t>(next, w.duration) : next);
        } else {
            // Stops at 1, not 0, because 0 would make the next step start again from the player's
            // position. A target of 800 with a step of 1000 gives 1.
            w.target = step < w.target ? w.target - step : 1;
        }
        w.active = 1;
        ShowWindSlider(w.target, w.duration);
        KillTimerOf(TIMER_MEDIA_PROGRESS);
        return;
    }
    // A release that follows a plain press, with no winding before it, ends here without seeking.
    if (!w.active) return;
    if (w.duration == -1) {
        Show([](MediaDisplay& d) { d.slider = 0; });
    } else if (m_bPlaying) {
        Duck();
        m_bPendingSeek = 1;
        m_lPendingSeekMs = w.target;
        KillTimerOf(TIMER_MEDIA_PROGRESS);
        ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDelayMs);
    } else if (m_pPlayer->SetPosition(w.target) >= 0) {
        DebugPrintf(u"MSG:[%s]: m_pPlayer->SetPosition SUCCEED!\r\n", name);
    } else {
        DebugPrintf(u"ERR:[%s]: m_pPlayer->SetPosition FAILED!\r\n", name);
    }
    // Resets the target to 0 as well, so the next wind takes a fresh starting position.
    w = Wind{};
}

void CPanelMediaWrapper::SetFF(LONG step, BOOL active) {
    StepWind(m_ff, step, active, true, u"CPanelMediaWrapper::SetFF");
}

void CPanelMediaWrapper::SetFB(LONG step, BOOL active) {
    StepWind(m_fb, step, active, false, u"CPanelMediaWrapper::SetFB");
}

// ---- next, previous, the end of a file, play modes ------------------------------------------------------

void CPanelMediaWrapper::PlayNext(BOOL animate) {
    PlayStep(true, animate);
}

void CPanelMediaWrapper::PlayPrevious(BOOL animate) {
    PlayStep(false, animate);
}

// Turns the library's answer into a queued file or a reported failure: code 1 when there is no
// file, code 2 when the file cannot be played. True means that the file was queued by
// PreparePlayFile, not that it has opened.
bool CPanelMediaWrapper::PlayFromLibrary(const WCHAR* p, int playable) {
    if (!p) {
        PlayFailed(nullptr, 1);
        return false;
    }
    // Copied before ReleasePlayer and PlayFailed run, so the path does not depend on the library's
    // own text staying unchanged.
    const std::u16string path(p);
    if (!playable) {
        ReleasePlayer();
        PlayFailed(path.c_str(), 2);
        return false;
    }
    PreparePlayFile(path.c_str(), 0);
    return true;
}

void CPanelMediaWrapper::PlayStep(bool next, BOOL animate) {
    if (!m_pLibrary || m_bOpeningFile) return;
    int playable = 1;
    // Shuffle takes precedence over the direction: with it on, "previous" also picks a random
    // file.
    const WCHAR* p = m_bShuffle ? m_pLibrary->GetRandomFile(&playable)
                     : next     ? m_pLibrary->GetNextFile(&playable)
                                : m_pLibrary->GetPrevFile(&playable);
    // The slide starts only for a file that was really queued, as nothing new would arrive to end
    // it otherwise.
    if (PlayFromLibrary(p, playable) && animate && m_iCategory == 1 && m_pMain)
        m_pMain->StartTrackSlide(next ? 1 : 0);
}

void CPanelMediaWrapper::PlayListItem(int index) {
    if (!m_pLibrary || m_bOpeningFile) return;
    int playable = 1;
    PlayFromLibrary(m_pLibrary->GetFileAt(index, &playable), playable);
}

void CPanelMediaWrapper::OnPlayEndTimer() {
    // Things may have changed between the end of the file and this timer: a pause or stop request,
    // or a change of source, keeps the next file from starting.
    if (!m_bEndOfFile || m_bPauseRequested || !IsMediaCurrentSource()) return;
    if (m_bRepeatOne) {
        // The name is copied under the display lock, which is released before PreparePlayFile, so
        // the lock is not held during the calls made there.
        EnterCriticalSection(&m_csDisplay);
        const std::u16string file = m_strCurFile.GetText() ? m_strCurFile.GetText() : u"";
        LeaveCriticalSection(&m_csDisplay);
        PreparePlayFile(file.c_str(), 0);
    } else {
        PlayNext(0);
    }
}

void CPanelMediaWrapper::SetPlayMode(int mode) {
    // Values outside 0 to 2, such as a damaged stored setting, become mode 0.
    SelectPlayMode(mode >= 0 && mode <= 2 ? mode : 0);
}

// The single place where the mode changes, keeping m_iPlayMode, the two flags, the page and the
// stored setting in step. Mode 1 repeats one file, mode 2 shuffles and mode 0 does neither.
void CPanelMediaWrapper::SelectPlayMode(int mode) {
    m_iPlayMode = mode;
    m_bRepeatOne = mode == 1;
    m_bShuffle = mode == 2;
    if (m_pMain) m_pMain->SetPlayMode(mode);
    SetWord(Settings::idMediaPlayMode, static_cast<DWORD>(mode));
}

void CPanelMediaWrapper::CyclePlayMode() {
    SelectPlayMode(m_iPlayMode == 0 ? 1 : m_iPlayMode == 1 ? 2 : 0);
}

// ---- the system: calls and pauses ---------------------------------------------------------------------

void CPanelMediaWrapper::OnPhoneCallState(BOOL active, LPARAM) {
    // Noted before the source is checked, so StartPlayback refuses during a call even if media
    // becomes the current source only later.
    m_bPhoneCall = active;
    if (!IsMediaCurrentSource()) return;
    if (active) {
        // m_bWantsPlay is not cleared here; it is what decides after the call whether playback
        // comes back.
        if (m_bPlaying) PausePlayback();
        if (m_pMain) m_pMain->StopPlayNextFFStatus();
        return;
    }
    if (m_bVoiceRecognition) return;
    SwitchAudioSRC(1, 0, 400, 1);
    if (!m_bWantsPlay) return;
    if (m_idMediaType) Play();
    // Puts the track's details back into the display record. An empty stored text leaves what is
    // shown there.
    Show([&](MediaDisplay& d) {
        d.videoMode = !m_bAudioOnly;
        d.hasMedia = 1;
        if (!m_strTitle.IsEmpty()) d.title = m_strTitle.GetText();
        if (!m_strArtist.IsEmpty()) d.artist = m_strArtist.GetText();
        if (!m_strAlbum.IsEmpty()) d.album = m_strAlbum.GetText();
    });
    TrackIndexText();
}

void CPanelMediaWrapper::OnPauseMedia(BOOL pause) {
    if (!IsMediaCurrentSource()) return;
    if (pause)
        PausePlayback();
    else
        ResumePlayback();
}

// ---- keys -------------------------------------------------------------------------------------------

BOOL CPanelMediaWrapper::OnKey(DWORD code, DWORD event) {
    const BOOL stream = m_bHasMediaStream;
    switch (code) {
    case 119:
        if (event == 1) {
            // Cleared even without a stream, so that code 255 or the end of a call does not start
            // playback the user has ended.
            m_bWantsPlay = 0;
            if (stream) Pause(1);
        }
        break;
    case 128:
        if (event != 1) break;
        if (stream) {
            // Pauses at once and keeps m_bWantsPlay, so code 255 can resume later. Without a
            // stream the branch below abandons an open in progress instead.
            PausePlayback();
        } else {
            m_bAbort = 1;
            if (m_bOpeningFile) SetEvent(m_hCancelOpen);
        }
        break;
    case 207:
        if (event != 1) break;
        m_bWantsPlay = 1;
        if (stream) {
            // A queued file will start by itself; resuming the old one now would only bring it
            // back for a moment.
            if (!m_bPendingOpen) {
                SwitchAudioSRC(1, 1, 400, 1);
                Play();
            }
        } else if (!m_bOpeningFile && !m_bBrowsing && !m_bPendingOpen) {
            SwitchAudioSRC(1, 1, 400, 1);
            OpenFile(nullptr, 0);
        }
        break;
    case 255:
        // Resumes on any event, but only if playback was still wanted and no other file is queued.
        if (m_bWantsPlay && stream && !m_bPendingOpen) {
            SwitchAudioSRC(1, 1, 400, 1);
            Play();
        }
        break;
    case 407:
    case 412: {
        const bool next = code == 407;
        if (event == 8) {
            if (stream) {
                m_bWantsPlay = 1;
                next ? PlayNext(1) : PlayPrevious(1);
            }
        } else if (event == 4) {
            // The counter is raised after use, so the first repeat has step 0 and only takes up
            // the starting position.
            const LONG step = kKeyWindStepMs * m_nKeyWindRepeats++;
            next ? SetFF(step, 1) : SetFB(step, 1);
        } else if (event == 1) {
            m_nKeyWindRepeats = 0;
            // The release ends the wind, and StepWind seeks to the target reached, if there was
            // one.
            next ? SetFF(0, 0) : SetFB(0, 0);
        }
        break;
    }
    case 634:
    case 635: {
        if (!m_bPlaying || !MayTouchPlayer() || !m_pPlayer) break;
        const LONG duration = m_pPlayer->GetDuration(), position = m_pPlayer->GetPosition();
        if (code == 634) {
            // Jumps ten seconds, or changes file when too little is left. With 200000 ms, position
            // 180000 moves to 190000, while 195000 goes to the next file. An unknown duration (-1)
            // or a file of ten seconds or less always changes file.
            if (duration > kJumpMs && position < duration - kJumpMs)
                m_pPlayer->SetPosition(position + kJumpMs);
            else
                PlayNext(1);
        } else {
            // The mirror case: position 25000 moves to 15000, while 8000 goes to the previous
            // file.
            if (duration > kJumpMs && position > kJumpMs)
                m_pPlayer->SetPosition(position - kJumpMs);
            else
                PlayPrevious(1);
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

// ---- commands -----------------------------------------------------------------------------------------

LRESULT CPanelMediaWrapper::OnMediaPlayerCommand(int command, LPARAM param) {
    if (command >= 4 && command <= 7 && !GetEngineRoot()) {
        // They wait for the engine, which is made on first use: asked for here, so that they work
        // once it is there.
        StartEngineCreation(m_engine);
        // The command itself is not stored, so it has to be sent again once the engine exists.
        return 0;
    }
    const DWORD now = GetTickCount();
    switch (command) {
    case 1:
        // Refused, not queued, while a file is being opened or the library is browsing.
        if (param == 0 || m_bOpeningFile || m_bBrowsing) return 0;
        SetWord(Settings::idMediaCategory, static_cast<DWORD>(param));
        PrepareSelectCategory(static_cast<int>(param));
        return 1;
    case 2:
        if (param == 0 || m_bOpeningFile || m_bBrowsing) return 0;
        PrepareSelectMediaType(static_cast<int>(param));
        SetWord(Settings::iMediaType, static_cast<DWORD>(param));
        return 1;
    case 3:
        if (!param) return 0;
        OpenFile(reinterpret_cast<const WCHAR*>(param), 0);
        m_bWantsPlay = 1;
        return 1;
    case 4: {
        m_dwLastUserCmd = now;
        const int sub = static_cast<int>(param & 0xFFFFFF);
        // The low 24 bits carry the sub-command and the top byte the kind of button event:
        // 0x02000003 is sub-command 3 with notification 2.
        const int notification = static_cast<int>((static_cast<DWORD>(param) >> 24) & 0xFF);
        switch (sub) {
        case 0:
            Stop();
            break;
        case 1:
            m_bWantsPlay = 1;
            if (!m_bHasMediaStream) {
                if (m_bOpeningFile || m_bBrowsing || m_bPendingOpen)
                    DebugPrintf(u"ERR:OnMediaPlayerCommand: m_bManualMute[%d] m_bOpeningFile[%d] "
                                u"m_bHasMediaStream[%d]!!!!\r\n",
                                0, static_cast<int>(m_bOpeningFile), static_cast<int>(m_bHasMediaStream));
                else
                    OpenFile(nullptr, 0);
            } else if (!m_bPendingOpen) {
                Play();
            }
            break;
        case 2:
            Pause(1);
            // A pause by the user also withdraws the wish to play, so the end of a phone call does
            // not resume it.
            m_bWantsPlay = 0;
            break;
        case 3:
        case 4: {
            const bool next = sub == 3;
            if (notification == NOTIFY_HOLD_REPEAT) {
                // The steps grow as for the keys but much more finely: 0, 5, 10 ms and so on,
                // which makes 24750 ms after 100 repeats.
                const LONG step = kPageWindStepMs * m_nPageWindRepeats++;
                next ? SetFF(step, 1) : SetFB(step, 1);
            } else if (notification == NOTIFY_RELEASE) {
                m_nPageWindRepeats = 0;
                next ? SetFF(0, 0) : SetFB(0, 0);
            } else {
                m_bWantsPlay = 1;
                next ? PlayNext(1) : PlayPrevious(1);
            }
            break;
        }
        case 7:
            SelectPlayMode(0);
            break;
        case 8:
            // The numbers do not follow the modes: sub-command 8 selects mode 2 and sub-command 9
            // selects mode 1.
            SelectPlayMode(2);
            break;
        case 9:
            SelectPlayMode(1);
            break;
        case 10:
            CyclePlayMode();
            break;
        case 11:
            // Full shutdown, where the order matters: the cancel event and the abort flag come
            // before the wait so that the open can end early, and the player is released only
            // after the open has finished and playback has stopped.
            if (m_bOpeningFile) SetEvent(m_hCancelOpen);
            m_bAbort = 1;
            WaitOpenFileDone();
            Stop();
            ReleasePlayer();
            break;
        default:
            break;
        }
        return 1;
    }
    case 5: // the video window: 0 hide, 1 show, 2 normal size, 3 full screen, 4 toggle
        // Hiding needs no pause after it: the engine follows the window at once (its update).
        switch (param) {
        case 0:
        case 1:
            ShowVideoWindow(static_cast<BOOL>(param));
            break;
        case 2:
        case 3:
        case 4:
            SetVideoFullScreen(param == 2 ? 0 : param == 3 ? 1 : 2);
            break;
        default:
            return 0;
        }
        return 1;
    case 6:
        // Seeks arriving within 200 ms of the last accepted one are dropped, not delayed. The
        // unsigned difference stays right when the tick count wraps: 0x10 - 0xFFFFFFF0 is 32 ms.
        // The flag lets the very first seek through whatever the tick count is.
        if (m_bSeekCmdSeen && now - m_dwLastSeekCmd < kSeekGapMs) return 0;
        m_bSeekCmdSeen = 1;
        m_dwLastSeekCmd = now;
        m_dwLastUserCmd = now;
        SeekToSliderPos(static_cast<int>(param));
        return 1;
    case 7:
        PlayListItem(static_cast<int>(param));
        m_bWantsPlay = 1;
        return 1;
    case 9:
        if (m_bPhoneCall) return 0;
        SwitchAudioSRC(1, 1, 400, 1);
        // Only an idle player is ducked; audio that is already playing goes on unmuted.
        if (!m_bPlaying) Duck();
        return 1;
    case 10:
        if (!m_bHasMediaStream || !m_bLoadReady) return 0;
        // The gap is longer than the 600 ms delay of Play() and Pause(), so a second press
        // normally finds m_bPlaying already updated and does not repeat the first command.
        if (m_bToggleSeen && now - m_dwLastToggle < kToggleGapMs) return 0;
        m_bToggleSeen = 1;
        m_dwLastToggle = now;
        if (m_bPlaying) {
            Pause(1);
            m_bWantsPlay = 0;
        } else {
            Play();
            m_bWantsPlay = 1;
        }
        return 1;
    case 11:
        SetVideoAllowed(static_cast<BOOL>(param & 0xFFFF));
        return 1;
    case 12:
        // Kept as the ring-tone file; nothing plays it.
        m_strRingFile.SetText(param ? reinterpret_cast<const WCHAR*>(param) : u"");
        return 1;
    default:
        return 0;
    }
}
