// Calls and Bluetooth music in the controller: the in-call page and the phone bar when a call
// starts, the call and ring states for the core, the caller's name, the microphone and the call
// audio path, and when phone music may sound, takes the audio source and gives it back.
#include <cstring>

#include "bluetooth/BtAdapter.h"
#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "home/SmartBar.h"
#include "platform/Text.h"

namespace {
// Last value EnableA2DP sent to the adapter, shared by the whole process. It starts at 0, which is
// also a real value, so the flag below tells "nothing sent yet" from "0 was sent".
std::atomic<int> g_iLastEnableA2DP{0};
std::atomic<bool> g_bEnableA2DPUsed{false};

// Compares only the class part of a page or source id, so two ids of one class give the same
// answer.
bool IsBtLikeSource(DWORD id) {
    const DWORD cls = GET_PANEL_CLASS_ID(id);
    return cls == UI_CLASS_BLUETOOTH || cls == 11 || cls == 18 || cls == 22;
}
} // namespace

void ResetEnableA2DPForTests() {
    g_iLastEnableA2DP = 0;
    g_bEnableA2DPUsed = false;
}

// Passes on changes only. The first call goes out whatever its value: with 0, v equals the stored
// 0 but the used flag is still false. A second 0 is dropped, a following 1 is sent. Calls before
// m_bInited is set leave both values alone, so the first one after it still reaches the adapter.
void CPanelBluetoothWrapper::EnableA2DP(BOOL enable, const char* reason) {
    if (!m_bInited) return;
    const int v = enable ? 1 : 0;
    if (v != g_iLastEnableA2DP || !g_bEnableA2DPUsed) {
        DebugPrintf(u"#### EnableA2DP:%d ,reason:%S\r\n", v, reason ? reason : "");
        BT_A2DPSoundControl(v, -1);
        g_iLastEnableA2DP = v;
    }
    g_bEnableA2DPUsed = true;
}

void CPanelBluetoothWrapper::OnNotifyCallCount(int count) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyCallCount]: dwCount:%d\r\n", count);
    if (m_pTalking) m_pTalking->SetCallCount(count);
    const DWORD page = Word(Settings::idCurPanel);
    if (count > 0) {
        // A page of class 7 stays on screen during a call: the phone bar is shown over it, and
        // only if it isn't up yet, since this runs again whenever the count changes.
        if (GET_PANEL_CLASS_ID(page) == 7) {
            if (m_pBarPhone && !m_pBarPhone->m_bShown) m_pBarPhone->Show(1, -1);
        } else if (!m_bAndroidAutoConnected) {
            // During a CarPlay session the page is left alone, and so is an in-call page that is
            // already current.
            if (!m_bCarPlaySession && page != PANEL_ID_BLUETOOTH_TALKING)
                SwitchPage(UI_CLASS_BLUETOOTH, 1, 0, 0, nullptr, 0);
        } else if (page != 0x17FFFF) {
            SwitchPage(UI_CLASS_ANDROID_AUTO, -1, 0, 0, nullptr, 0);
        }
        EnableA2DP(0, "CPanelBluetoothWrapper::OnNotifyCallCount");
        return;
    }
    // No calls are left, so the call status goes back to 0. This also makes a waiting
    // AutoChangeAudioDirThreadPro give up.
    m_dwCallStatus = 0;
    PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 0, 0);
    if (m_pBarPhone) m_pBarPhone->Show(0, 5000);
    // Music comes back under the same three conditions OnSRCChanged uses, so the end of a call
    // can't override a speech session or a mute made by key.
    if (m_bSourceBtLike && !m_bSpeechActive && !m_bA2dpMutedByKey)
        EnableA2DP(1, "CPanelBluetoothWrapper::OnNotifyCallCount");
    // Rearms the one automatic microphone unmute for the next call.
    m_bAutoUnmute = 1;
    if (g_hUIWnd) SendMessage(g_hUIWnd, WM_PLAY_RING, 0, 0);
}

// Works on the record in place: a name found in the phonebook is written into it before the
// in-call page gets it, so the record must be writable and the lookup must stay ahead of
// SetCallStatus.
void CPanelBluetoothWrapper::OnNotifyCallStatus(BtCallRecord* r) {
    if (!r) return;
    if (r->index > 6) {
        DebugPrintf(u"ERR:[CPanelBluetoothWrapper::OnNotifyCallStatus]: !!! index:%d ERR !!! return !!!!\r\n",
                    static_cast<int>(r->index));
        return;
    }
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyCallStatus]: index:%d, iCallState:%d\r\n",
                static_cast<int>(r->index), static_cast<int>(r->state));
    // Only the call at index 0 drives the phone bar. The bar gets 2 for outgoing, 1 for incoming
    // and 3 for every other state, including those the switch below ignores.
    if (r->index == 0 && m_pBarPhone) {
        m_pBarPhone->SetCallerText(r->number);
        m_pBarPhone->SetCallState(r->state == BT_CALL_OUTGOING ? 2 : r->state == BT_CALL_INCOMING ? 1 : 3);
    }
    // A name equal to the number counts as no name. When the lookup finds nothing, the record
    // keeps what it arrived with.
    if (!r->name[0] || wcscmp16(r->name, r->number) == 0) {
        WCHAR name[32] = {};
        if (FindNameByNumber(r->number, name, 32)) BtCopyText(r->name, name);
    }
    if (m_pTalking) m_pTalking->SetCallStatus(r);
    if (r->index == 0 && r->state != BT_CALL_INCOMING && g_hUIWnd) SendMessage(g_hUIWnd, WM_PLAY_RING, 0, 0);
    // m_dwCallStatus becomes 1 for incoming, 2 for outgoing and 3 for active. Other states keep
    // the previous value; the return to 0 comes from OnNotifyCallCount. The index isn't checked
    // here, so the latest report of any call decides.
    switch (r->state) {
    case BT_CALL_OUTGOING:
        m_dwCallStatus = 2;
        PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 1, 2);
        break;
    case BT_CALL_INCOMING:
        m_dwCallStatus = 1;
        if (g_hUIWnd) SendMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 1, 1);
        break;
    case BT_CALL_ACTIVE:
        m_dwCallStatus = 3;
        PostMessage(g_hUIWnd, WM_PHONE_CALL_STATE, 1, 3);
        // Happens once until the call count drops to 0, so a call that turns active again doesn't
        // undo a mute made in between.
        if (m_bAutoUnmute) {
            m_bAutoUnmute = 0;
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyCallStatus]: auto unmute mic \r\n");
            BT_MicControl(1);
        }
        // Starts the one-second window in which OnNotifyAudioTransferMode may still move the audio
        // by itself.
        m_dwCallActiveTick = GetTickCount();
        m_bAudioDirChangeFlag = 1;
        DebugPrintf(u"MSG:[%s] m_bAudioDirChangeFlag = %d\r\n", u"CPanelBluetoothWrapper::OnNotifyCallStatus",
                    m_bAudioDirChangeFlag);
        break;
    default:
        break;
    }
}

void CPanelBluetoothWrapper::OnNotifyAudioTransferMode(int mode) {
    m_iAudioTransferMode = mode == 1 ? 1 : 0;
    m_iTransferModeShared = m_iAudioTransferMode;
    if (m_pTalking) m_pTalking->SetAudioTransferMode(m_iAudioTransferMode);
    if (m_pBarPhone) m_pBarPhone->SetAudioTransferMode(m_iAudioTransferMode);
    // Closes the window once mode 1 is reported or the call has been active for over 1000 ms.
    // Active at tick 5000: mode 0 at 5600 keeps the flag and can start the thread, while mode 0 at
    // 6200 clears it, so a later switch away from mode 1 stays as it is.
    if (mode == 1 || (m_dwCallStatus == 3 && GetTickCount() - m_dwCallActiveTick > 1000))
        m_bAudioDirChangeFlag = 0;
    if (m_bAudioDirChangeFlag && m_dwCallStatus == 3 && m_bAndroidAutoConnected && mode != 1) {
        DebugPrintf(
            u"MSG:[CPanelBluetoothWrapper::OnNotifyAudioTransferMode]: %d, auto switch to handfree because "
            u"AAP connected\r\n",
            mode);
        // The wait before the transfer would block the UI thread, so it gets its own. The thread
        // holds a plain pointer to the controller, which must outlive it. CloseHandle gives up
        // only the handle; the thread runs on.
        if (HANDLE h = CreateThread(nullptr, 0, &CPanelBluetoothWrapper::AutoChangeAudioDirThreadPro, this, 0,
                                    nullptr)) {
            CeSetThreadPriority(h, 250);
            CloseHandle(h);
        }
    }
    DebugPrintf(u"MSG:[%s] m_bAudioDirChangeFlag = %d, mode=%d\r\n",
                u"CPanelBluetoothWrapper::OnNotifyAudioTransferMode", m_bAudioDirChangeFlag, mode);
}

DWORD CPanelBluetoothWrapper::AutoChangeAudioDirThreadPro(LPVOID self) {
    auto* w = static_cast<CPanelBluetoothWrapper*>(self);
    Sleep(500);
    // Atomics: the UI thread changes both while this thread waits.
    const DWORD status = w->m_dwCallStatus.load();
    const int mode = w->m_iTransferModeShared.load();
    // Decides on the state after the wait, not the one that started the thread: a call that ended
    // or audio already in mode 1 needs no transfer.
    if (status != 3 || mode == 1) {
        DebugPrintf(u"MSG:AutoChangeAudioDirThreadPro: skip, m_dwCallStatus=%d, AudioStatus=%d\r\n",
                    static_cast<int>(status), mode);
        return 0;
    }
    DebugPrintf(u"MSG:AutoChangeAudioDirThreadPro: AUDIO_TRANSFER_MODE_HANDFREE\r\n");
    BT_AudioTransfer(1);
    DebugPrintf(u"MSG:AutoChangeAudioDirThreadPro: AUDIO_TRANSFER_MODE_HANDFREE OK\r\n");
    return 0;
}

void CPanelBluetoothWrapper::OnNotifyMicState(BOOL on) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyMicState]: %d\r\n", on);
    m_bMicOn = on;
    if (m_pTalking) m_pTalking->SetMicMuted(!on);
}

void CPanelBluetoothWrapper::OnSRCChanged(DWORD source) {
    m_bSourceBtLike = IsBtLikeSource(source);
    if (m_bSourceBtLike && !m_bSpeechActive && !m_bA2dpMutedByKey) {
        EnableA2DP(1, "CPanelBluetoothWrapper::OnSRCChanged");
        return;
    }
    // Lets the next play status or stream start on a Bluetooth-like page take the source again.
    // This path also runs for a Bluetooth-like source while speech or the key mute is active.
    m_bA2dpVolumeOn = 0;
    if (m_ePlayStatus == BT_PLAY_PLAYING) BT_MusicControl(1);
    EnableA2DP(0, "CPanelBluetoothWrapper::OnSRCChanged");
}

void CPanelBluetoothWrapper::OnNotifyA2dpConnected(BOOL connected) {
    m_bA2dpConnected = connected;
    // With Android Auto connected only the flag is kept. A disconnection is still handled in full,
    // so no music state outlives the link.
    if (connected && m_bAndroidAutoConnected) return;
    PostMessage(g_hUIWnd, WM_SOURCE_AVAILABLE, 11, connected);
    if (connected) {
        const DWORD src = CurrentSource();
        if (GET_PANEL_CLASS_ID(src) == UI_CLASS_BLUETOOTH || src < 0x10000 || IsBtLikePageCurrent()) {
            EnableA2DP(1, "CPanelBluetoothWrapper::OnNotifyA2dpConnected");
        } else {
            EnableA2DP(0, "CPanelBluetoothWrapper::OnNotifyA2dpConnected");
            m_bA2dpVolumeOn = 0;
            m_idPrevSource = 0;
        }
    } else {
        EnableA2DP(0, "CPanelBluetoothWrapper::OnNotifyA2dpConnected");
        m_bA2dpVolumeOn = 0;
        m_idPrevSource = 0;
    }
    if (m_pMusic) m_pMusic->OnA2dpConnected(connected);
    if (m_pMain) m_pMain->OnA2dpConnected(connected);
    // Reset after the pages are told; from here IsPlaying is false and no later step sends a pause
    // to a phone that is gone.
    if (!connected) {
        m_iA2dpStreamState = 0;
        m_ePlayStatus = BT_PLAY_STOPPED;
    }
}

void CPanelBluetoothWrapper::OnNotifyAudioSourceState(int source, int state) {
    DebugPrintf(
        u"MSG:[CPanelBluetoothWrapper::OnNotifyAudioSourceState]: src:%d,state:%d,m_bA2dpVolumeOn:%d\r\n",
        source, state, m_bA2dpVolumeOn);
    if (source != 3) return;
    m_iA2dpStreamState = state == 1 ? 2 : 0;
    if (state == 1)
        StartTimer(TIMER_BT_UPDATE_PLAY_INFO, 1000);
    else
        StopTimer(TIMER_BT_UPDATE_PLAY_INFO);
    const DWORD page = CurrentPage();
    if (state == 1 && !m_bA2dpVolumeOn && IsBtLikePageCurrent()) {
        TakeSourceForPhoneMusic();
    } else if (state != 1 && m_bA2dpVolumeOn && (page == 0xBFFFF || page == 0x12FFFF || page == 0x16FFFF) &&
               m_idPrevSource && GetTickCount() - m_dwA2dpAudioStartTick <= 19999) {
        EnableA2DP(0, "CPanelBluetoothWrapper::OnNotifyAudioSourceState");
        SwitchMediaClassSRC(m_idPrevSource, 0);
        CKeyEventManager::GetInstance().OnPress(80);
        CKeyEventManager::GetInstance().OnRelease(80, FALSE);
        // Cleared so that a repeated stop report can't switch the source a second time.
        m_idPrevSource = 0;
    }
}

// Phone music takes the source on a Bluetooth-like page. Whichever of the play status and the
// stream start comes first takes it, and both remember the source that was playing, so that a
// stream that stops soon on a mirroring page can give it back.
void CPanelBluetoothWrapper::TakeSourceForPhoneMusic() {
    m_bA2dpVolumeOn = 1;
    m_dwA2dpAudioStartTick = GetTickCount();
    const DWORD src = CurrentSource();
    // Read before the switch below replaces the current source. 0 means there is nothing to give
    // back: nothing was playing, or it was already a Bluetooth-like source.
    m_idPrevSource = (GetCurrentSrcPlayingStatus() && !IsBtLikeSource(src)) ? src : 0;
    SwitchMediaClassSRC(CurrentPage(), 0);
    SwitchAudioSRC(1, 0, 400, 1);
}

void CPanelBluetoothWrapper::OnNotifyPlayStatus(BtPlayStatus status) {
    if (m_bAndroidAutoConnected) return;
    m_iLastPlayStatus = static_cast<int>(status);
    m_ePlayStatus = status;
    if (m_pMusic) m_pMusic->SetPlayState(status);
    if (status == BT_PLAY_PLAYING && !m_bA2dpVolumeOn && IsBtLikePageCurrent()) TakeSourceForPhoneMusic();
}

void CPanelBluetoothWrapper::OnNotifyPlayPosition(const BtPlayPosition* p) {
    if (m_bAndroidAutoConnected || !p) return;
    const int total = static_cast<int>(p->total / 1000), pos = static_cast<int>(p->position / 1000);
    if (m_pMusic) {
        // Times are cut to whole thousands first: total 215400 and position 61900 give 215 and 61,
        // so 154 remain. A zero total or a position past the end shows 0 for both.
        if (total >= pos && total > 0) {
            m_pMusic->SetElapsedTime(pos);
            m_pMusic->SetRemainingTime(total - pos);
        } else {
            m_pMusic->SetElapsedTime(0);
            m_pMusic->SetRemainingTime(0);
        }
    }
    // Position reports also correct the play state. Anything but playing becomes paused, even from
    // stopped. Playing goes through OnNotifyPlayStatus, because it may have to take the audio
    // source.
    if (p->status != BT_PLAY_PLAYING) {
        if (m_ePlayStatus != BT_PLAY_PAUSED) {
            m_iLastPlayStatus = BT_PLAY_PAUSED;
            m_ePlayStatus = BT_PLAY_PAUSED;
            if (m_pMusic) m_pMusic->SetPlayState(BT_PLAY_PAUSED);
        }
    } else if (m_ePlayStatus != BT_PLAY_PLAYING) {
        OnNotifyPlayStatus(BT_PLAY_PLAYING);
    }
}

void CPanelBluetoothWrapper::PreparePlay() {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::PreparePlay]: playStatus:%d\r\n",
                static_cast<int>(m_ePlayStatus));
    // The two pending flags exclude each other and share one timer with PreparePause, so the
    // latest request wins.
    m_bPausePending = 0;
    m_bPlayPending = 1;
    EnableA2DP(1, "CPanelBluetoothWrapper::PreparePlay");
    StartTimer(TIMER_BT_PLAY_PAUSE, 10);
}

void CPanelBluetoothWrapper::PreparePause() {
    m_bPlayPending = 0;
    m_bPausePending = 1;
    StartTimer(TIMER_BT_PLAY_PAUSE, 10);
}

void CPanelBluetoothWrapper::Play() {
    // Command 2 goes out only while the phone isn't playing, just as 1 is sent elsewhere only
    // while it is.
    if (m_ePlayStatus != BT_PLAY_PLAYING) BT_MusicControl(2);
    EnableA2DP(1, "CPanelBluetoothWrapper::Play");
}

void CPanelBluetoothWrapper::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    if (state == 0 || state == 2 || state == 3) {
        if (m_ePlayStatus == BT_PLAY_PLAYING) BT_MusicControl(1);
        m_bA2dpVolumeOn = 0;
        // Stores the remembered power setting, except in state 2 or during a CarPlay session,
        // where the stored word stays untouched.
        if (state != 2 && !m_bCarPlaySession) SetWord(Settings::bBluetoothPowerOn, m_bRememberedPower);
    }
    // State 3 stops the music above but keeps the phone connected.
    if ((state == 0 || state == 2) && m_strConnectedDevId[0]) {
        DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnSystemPowerStatePrepare]: %d, disconnect device\r\n",
                    state);
        BT_ConnectPairedDevice(m_strConnectedDevId, 0, 0);
    }
}
