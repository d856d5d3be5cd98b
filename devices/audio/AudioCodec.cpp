/*
 * Decides which source owns the audio path and turns volume, mute and ducking requests into calls
 * on the codec_* operations that a derived class supplies. The calls that drive the codec first
 * wait for a start-up worker, then change state under m_csState and release it before they touch
 * the hardware or ask about a manual mute. Ducking works out a target volume and either applies it
 * at once or leaves it to a ramp thread, which walks there through SetMainVolume. A separate
 * process-wide lock guards the pointer from which a state copy is taken for printing.
 */
#include "devices/audio/AudioCodec.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Messages.h"
#include "devices/audio/AspFM1388.h"

namespace {

// The codec the virtual unit describes.
std::mutex g_viewLock;
CAudioCodec* g_pCurrentCodec = nullptr;
// Shared by all codecs of the process, and atomic because the ramp thread reads it too. While it
// is null, the volume alone decides the mute.
std::atomic<CAudioCodec::ManualMuteQuery> g_pfnManualMute{nullptr};

using CStateLock = plat::CriticalSectionLock;

// How long the destructor waits for a ramp step to end; a step is one volume command.
constexpr DWORD kRampStopWaitMs = 2000;

} // namespace

CAudioCodec::CAudioCodec(CMcuSerialPort* mcuLink, HWND notifyWindow, int aspType)
    : m_hNotifyWnd(notifyWindow), m_pMcuLink(mcuLink), m_iAspType(aspType) {
    InitializeCriticalSection(&m_csState);
    // Manual reset, initially clear. If creation fails, RampLoop pauses with Sleep instead, and a
    // stop takes effect after the current pause.
    m_hRampStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::memset(m_stack, AUDIO_BUS_NONE, sizeof(m_stack));
    std::lock_guard<std::mutex> g(g_viewLock);
    g_pCurrentCodec = this;
}

// The pointer is cleared first: GetAudioCodecView holds g_viewLock for the whole copy, so past
// this block no reader is left on the object. The lock is released again before StopRamp, which
// can take seconds.
CAudioCodec::~CAudioCodec() {
    {
        std::lock_guard<std::mutex> g(g_viewLock);
        if (g_pCurrentCodec == this) g_pCurrentCodec = nullptr;
    }
    StopRamp();
    if (m_bRestoreArmed && m_hNotifyWnd) KillTimer(m_hNotifyWnd, TIMER_CODEC_POLL);
    if (m_pVoiceProcessor) {
        AspDeinit();
        m_pVoiceProcessor = nullptr;
    }
    if (m_hRampStop) CloseHandle(m_hRampStop);
    DeleteCriticalSection(&m_csState);
}

void CAudioCodec::SetManualMuteQuery(ManualMuteQuery query) {
    g_pfnManualMute.store(query);
}

// Takes the handle out of the member under the lock, so a second call, such as the base
// destructor's after a derived one's, finds null and returns. Waiting for start-up first lets a
// derived destructor free what codec_Ini uses.
void CAudioCodec::StopRamp() {
    AwaitIniCodec();
    HANDLE thread;
    {
        CStateLock lock(&m_csState);
        thread = m_hRampThread;
        m_hRampThread = nullptr;
        // Flag and event change under the lock that StartRampLocked also runs in, so a start
        // cannot clear one and miss the other. The event cuts the step pause short and the flag
        // ends the loop.
        m_bStopRamp.store(true);
        if (m_hRampStop) SetEvent(m_hRampStop);
    }
    if (!thread) return;
    // The ramp may be asking this thread a question (the manual-mute query is a sent message):
    // keep handling sent messages while waiting.
    const DWORD start = GetTickCount();
    for (;;) {
        // Also wakes when a message arrives. PeekMessage then runs the handlers of waiting sent
        // messages, and PM_NOREMOVE leaves posted ones for the normal message loop.
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, kRampStopWaitMs, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        // Unsigned subtraction gives the right elapsed time even if the tick count wraps between
        // the two readings.
        if (GetTickCount() - start > kRampStopWaitMs) {
            DebugPrintf(u"WAR:[%s]: volume ramp did not end\r\n", u"CAudioCodec::StopRamp");
            break;
        }
    }
    CloseHandle(thread);
}

// Queues the notice without waiting for the window, so it can be called with the state lock held.
void CAudioCodec::Post(WPARAM param, LPARAM value) {
    if (m_hNotifyWnd) PostMessage(m_hNotifyWnd, WM_AUDIO_PARAM_CHANGED, param, value);
}

// ---- initialisation --------------------------------------------------------------------------------

BOOL CAudioCodec::IniAsp() {
    AwaitIniCodec();
    // A repeated call keeps the existing processor and reports success.
    if (m_pVoiceProcessor) return 1;
    DebugPrintf(u"++++CAudioCodec::IniAsp, AspType=%d+++++\r\n", m_iAspType);
    if (m_iAspType == ASP_TYPE_FM1388) {
        AspInitParams params{};
        params.dwVersion = 1;
        params.dwPortHigh = 0;
        params.dwPortLow = 0;
        params.iResetPin = 61;
        params.dwI2cAddress = 88;
        params.dwI2cClock = 400000;
        params.dwSpiClock = 20000000;
        m_pVoiceProcessor = AspInit(&params);
    }
    return m_pVoiceProcessor ? 1 : 0;
}

// A handle not yet collected counts as a start, even if its thread has ended, so the call returns
// 1 without running the steps again. The next AwaitIniCodec from another thread frees it.
BOOL CAudioCodec::StartIniCodec() {
    std::lock_guard<std::mutex> g(m_iniLock);
    if (m_hIniThread) return 1;
    DWORD id = 0;
    // Created suspended so that the id is stored before the first step runs. AwaitIniCodec takes
    // id 0 for "no start" and would let callers through to the device.
    m_hIniThread = CreateThread(nullptr, 0, IniCodecThreadPro, this, CREATE_SUSPENDED, &id);
    if (!m_hIniThread) return 0;
    m_dwIniThreadId.store(id);
    ResumeThread(m_hIniThread);
    return 1;
}

DWORD CAudioCodec::IniCodecThreadPro(LPVOID param) {
    static_cast<CAudioCodec*>(param)->RunIniCodec();
    return 0;
}

// The atomic id gives a quick way out without the mutex. The worker itself must leave here too, or
// it would wait for its own end. Other callers queue on m_iniLock: the first waits and clears the
// handle, and the rest find it null.
void CAudioCodec::AwaitIniCodec() const {
    if (m_dwIniThreadId.load() == 0 || m_dwIniThreadId.load() == GetCurrentThreadId()) return;
    std::lock_guard<std::mutex> g(m_iniLock);
    if (!m_hIniThread) return;
    WaitForSingleObject(m_hIniThread, INFINITE);
    CloseHandle(m_hIniThread);
    m_hIniThread = nullptr;
    m_dwIniThreadId.store(0);
}

BOOL CAudioCodec::IniCodec() {
    AwaitIniCodec();
    return RunIniCodec();
}

// For ASP_TYPE_FM1388 the result is that of IniAsp, which needs no wait on this thread; for
// ASP_TYPE_AK7738 it is that of codec_Ini. Another type leaves m_bInitialized as it was.
BOOL CAudioCodec::RunIniCodec() {
    DebugPrintf(u"++++CAudioCodec::IniCodec+++++\r\n");
    if (m_iAspType == ASP_TYPE_FM1388) {
        codec_Ini();
        m_bInitialized = IniAsp();
    } else if (m_iAspType == ASP_TYPE_AK7738) {
        m_bInitialized = codec_Ini();
    }
    DebugPrintf(u"++++CAudioCodec::IniCodec, bRet=%d+++++\r\n", m_bInitialized);
    return m_bInitialized;
}

// The mode is stored only after the hardware accepted it, so a failed change can be asked for
// again. Asking for the current mode writes nothing.
void CAudioCodec::ChangeWorkMode(int mode) {
    AwaitIniCodec();
    if (mode == m_iWorkMode) return;
    BOOL ok = 0;
    if (m_iAspType == ASP_TYPE_FM1388) {
        if (!m_pVoiceProcessor) return;
        ok = AspChangeWorkMode(mode);
    } else if (m_iAspType == ASP_TYPE_AK7738) {
        ok = codec_ChangeWorkMode(mode);
    }
    if (ok) {
        CStateLock lock(&m_csState);
        m_iWorkMode = mode;
    }
}

// ---- volume and mute ---------------------------------------------------------------------------------

BOOL CAudioCodec::SetMute(BOOL bMute) {
    AwaitIniCodec();
    // A BOOL can hold any non-zero value; it is reduced to 1 so that the comparison with the
    // stored flag works.
    bMute = bMute ? 1 : 0;
    {
        CStateLock lock(&m_csState);
        if (bMute == m_bMute) return 0;
        m_bMute = bMute;
    }
    if (!bMute) return codec_MuteCodec(0);
    Post(AUDIO_PARAM_MUTE, 0);
    return codec_MuteCodec(1);
}

// With bApply 0 a non-negative vol is just stored and the result is 1; otherwise the result is 0.
// A negative vol applies the stored volume again, or does nothing if that is 0.
BOOL CAudioCodec::SetMainVolume(int vol, BOOL bApply) {
    AwaitIniCodec();
    int value = vol;
    {
        CStateLock lock(&m_csState);
        if (!bApply) {
            if (vol >= 0) m_iAppliedVolume = vol;
            return 1;
        }
        if (vol < 0) {
            value = m_iAppliedVolume;
            if (value == 0) return 0;
        }
        // A re-apply (negative vol) keeps the user's volume.
        if (!m_bRampRunning && vol >= 0) m_iUserVolume = vol;
    }
    // The user's own mute (a sent message to the UI window: never asked with the state lock held).
    const ManualMuteQuery query = g_pfnManualMute.load();
    // Volume 0 mutes and any other value, a negative re-apply included, unmutes, unless the user
    // muted by hand.
    if (!(query && query())) SetMute(vol == 0);
    codec_SetMainVol(value);
    if (vol >= 0) {
        CStateLock lock(&m_csState);
        if (m_owner != AUDIO_BUS_SPEECH && m_owner != AUDIO_BUS_RESERVED) Post(AUDIO_PARAM_MAIN_VOLUME, vol);
        m_iAppliedVolume = vol;
    }
    return 0;
}

// Like SetMainVolume, but without mute or user volume. The window is told just while speech or the
// reserved source owns the bus, the reverse of the main volume.
BOOL CAudioCodec::SetAltVolume(int vol, BOOL bApply) {
    AwaitIniCodec();
    int value = vol;
    {
        CStateLock lock(&m_csState);
        if (!bApply) {
            if (vol >= 0) m_iAltVolume = vol;
            return 1;
        }
        if (vol < 0) {
            value = m_iAltVolume;
            if (value == 0) return 0;
        }
    }
    codec_SetAltVol(value);
    if (vol >= 0) {
        CStateLock lock(&m_csState);
        if (m_owner == AUDIO_BUS_SPEECH || m_owner == AUDIO_BUS_RESERVED) Post(AUDIO_PARAM_ALT_VOLUME, vol);
        m_iAltVolume = vol;
    }
    return 0;
}

// Sends nothing to the hardware. The ramp target moves as well, so a running ramp heads for the
// new volume; with bAlsoApplied it finds itself there and ends.
BOOL CAudioCodec::SetDefaultMainVolume(int vol, BOOL bAlsoApplied) {
    AwaitIniCodec();
    CStateLock lock(&m_csState);
    m_iUserVolume = vol;
    m_iSavedVolume = vol;
    m_iRampTarget = vol;
    if (bAlsoApplied) m_iAppliedVolume = vol;
    return 1;
}

BOOL CAudioCodec::SetActiveFlag(int flag) {
    AwaitIniCodec();
    CStateLock lock(&m_csState);
    m_iActiveFlag = flag;
    return 1;
}

// ---- audio bus -------------------------------------------------------------------------------------------

BOOL CAudioCodec::IsMainSource(int source) {
    return (source >= 0 && source <= 2) || (source >= 4 && source <= 8);
}

// A higher value wins. The ids IsMainSource accepts share 249, so they can take over from each
// other, and the two lists have to change together. An id outside the list, such as 9, gets 0.
BYTE CAudioCodec::BusPriority(int source) {
    switch (source) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return 249;
    case AUDIO_BUS_SPEECH:
        return 252;
    case AUDIO_BUS_VOICE_RECOGNITION:
        return 253;
    case AUDIO_BUS_PHONE:
        return 254;
    case AUDIO_BUS_RESERVED:
        return 255;
    default:
        return 0;
    }
}

// Grants or defers a source and remembers whom to return to. Tuner (0), media (1), then phone (11)
// leave the stack at [0, 1]; releasing the phone makes media owner with [0], and releasing media
// makes the tuner owner with an empty stack.
int CAudioCodec::RequestAudioBus(int source, DWORD value) {
    AwaitIniCodec();
    if (source < 0 || source >= AUDIO_BUS_NONE) return AUDIO_BUS_INVALID;
    const BYTE src = static_cast<BYTE>(source);
    {
        CStateLock lock(&m_csState);
        m_dwRequestValues[src] = value;
        if (src == m_owner) return AUDIO_BUS_GRANTED;
        const BYTE p = BusPriority(src);
        // Equal priority is granted, lower is deferred. There is one pending slot: a later
        // deferral replaces the earlier one, and a grant empties it.
        if (p < m_ownerPriority) {
            m_pending = src;
            return AUDIO_BUS_DEFERRED;
        }
        m_pending = AUDIO_BUS_NONE;
        m_ownerPriority = p;
        // A main source starts a new history, which then holds at most the owner it replaced.
        if (IsMainSource(src)) {
            std::memset(m_stack, AUDIO_BUS_NONE, sizeof(m_stack));
            m_dwStackDepth = 0;
        }
        const BYTE prev = m_owner;
        // Speech, voice recognition and the reserved source are not stacked, so a release cannot
        // fall back to them this way.
        if (prev != AUDIO_BUS_NONE && prev != AUDIO_BUS_VOICE_RECOGNITION && prev != AUDIO_BUS_SPEECH &&
            prev != AUDIO_BUS_RESERVED) {
            if (m_dwStackDepth < AUDIO_SOURCE_STACK_SIZE) {
                m_stack[m_dwStackDepth++] = prev;
            } else {
                DebugPrintf(u"ERR:[%s]: source stack full, %d not kept\r\n", u"CAudioCodec::RequestAudioBus",
                            prev);
            }
        }
        m_owner = src;
    }
    codec_SelectAudioSrc(src);
    return AUDIO_BUS_GRANTED;
}

// Returns the owner after the call. When the owner releases, a pending request goes before the
// stack; with neither to turn to, the source stays owner and nothing is routed.
int CAudioCodec::ReleaseAudioBus(int source) {
    AwaitIniCodec();
    int route = -1;
    int owner;
    {
        CStateLock lock(&m_csState);
        if (source >= 0 && source == m_owner) {
            if (m_pending != AUDIO_BUS_NONE && m_pending != source) {
                m_owner = m_pending;
                m_pending = AUDIO_BUS_NONE;
                route = m_owner;
            } else {
                while (m_dwStackDepth > 0) {
                    // Entries of 255 belong to sources that released while stacked and are
                    // skipped. With [0, 255], the first pop is passed over and the tuner becomes
                    // owner.
                    const BYTE top = m_stack[--m_dwStackDepth];
                    m_stack[m_dwStackDepth] = AUDIO_BUS_NONE;
                    if (top != AUDIO_BUS_NONE && top != source) {
                        m_owner = top;
                        route = top;
                        break;
                    }
                }
            }
            // The next request is granted whatever its priority, even if another source has just
            // become owner.
            m_ownerPriority = 0;
        } else {
            DebugPrintf(u"MSG:[%s]: ReleaseAudioBus FAILED! idSrc:%d, current src is %d\r\n",
                        u"CAudioCodec::ReleaseAudioBus", source, m_owner);
            // A source that is not the owner withdraws its waiting request and its stack entries.
            // These are blanked, not removed, so the others keep their places.
            if (source >= 0 && source == m_pending) m_pending = AUDIO_BUS_NONE;
            for (DWORD i = 0; i < m_dwStackDepth; ++i)
                if (m_stack[i] == source) m_stack[i] = AUDIO_BUS_NONE;
        }
        owner = m_owner;
    }
    if (route >= 0) codec_SelectAudioSrc(route);
    return owner;
}

// ---- ducking ---------------------------------------------------------------------------------------------

void CAudioCodec::ApplyTarget(int target) {
    SetMainVolume(target, 1);
}

// A running ramp needs no restart, because RampLoop reads the target again at each step.
void CAudioCodec::StartRampLocked() {
    if (m_bRampRunning) return;
    // Waiting here with the lock held cannot block the old thread, since clearing the flag under
    // this lock is its last work.
    if (m_hRampThread) {
        // The previous ramp has ended (its flag is clear): collect it.
        WaitForSingleObject(m_hRampThread, INFINITE);
        CloseHandle(m_hRampThread);
        m_hRampThread = nullptr;
    }
    // Set before the thread exists, because SetMainVolume leaves m_iUserVolume alone while it is
    // set. Otherwise the first ramp step would be taken for the user's own volume.
    m_bRampRunning = 1;
    m_bStopRamp.store(false);
    if (m_hRampStop) ResetEvent(m_hRampStop);
    m_hRampThread = CreateThread(nullptr, 0, VolumeRampThreadPro, this, 0, nullptr);
    if (!m_hRampThread) m_bRampRunning = 0;
}

// Ducking lowers the volume to level tenths of the saved one, and restoring raises it again. From
// 20, level 3 gives 20 * 3 / 10 = 6.
void CAudioCodec::DuckMainAudio(BOOL bDuck, int level, BOOL bRamp, DWORD stepMs) {
    AwaitIniCodec();
    int applyNow = -1;
    int rampFirst = -1;
    {
        CStateLock lock(&m_csState);
        m_dwRampStepMs = stepMs < 5 ? 5 : stepMs;
        if (bDuck) {
            m_iDuckLevel = level;
            if (!m_bDucked) {
                m_bDucked = 1;
                // Taken on the first duck only, as an unramped duck overwrites m_iUserVolume. From
                // 20, level 5 and then level 3 give 10 and 6, not 10 and 3.
                m_iSavedVolume = m_iUserVolume;
            }
            m_iRampTarget = m_iSavedVolume * level / 10;
            // The applied volume is above the user's, so it drops to the target without a ramp,
            // and the later check finds nothing left to lower.
            if (m_iAppliedVolume > m_iUserVolume) {
                DebugPrintf(u"MSG:[%s]: current main volume is invalid: %d, direct set to :%d\r\n",
                            u"CAudioCodec::DuckMainAudio", m_iAppliedVolume, m_iRampTarget);
                rampFirst = m_iRampTarget;
            }
        } else {
            if (!m_bDucked) return;
            // While speech owns the bus, the restore goes to half the user volume and the ducked
            // state stays, so a later call can finish it.
            if (m_owner == AUDIO_BUS_SPEECH) {
                m_iDuckLevel = 5;
                m_iRampTarget = m_iUserVolume * 5 / 10;
            } else {
                m_iRampTarget = m_iSavedVolume;
                m_bDucked = 0;
            }
        }
    }
    if (rampFirst >= 0) ApplyTarget(rampFirst);
    CStateLock lock(&m_csState);
    const int target = m_iRampTarget;
    // A duck does nothing if the volume is already at or below the target. A restore whose target
    // is not higher sends the present volume again instead of lowering it.
    if (bDuck) {
        if (target >= m_iAppliedVolume) return;
    } else if (target <= m_iAppliedVolume) {
        applyNow = m_iAppliedVolume;
    }
    if (applyNow < 0) {
        if (bRamp) {
            StartRampLocked();
            return;
        }
        applyNow = target;
    }
    // SetMainVolume may send a message to the UI, so it must run without this lock. The lock is
    // taken again because the lock object leaves it at the end of the scope.
    LeaveCriticalSection(&m_csState);
    ApplyTarget(applyNow);
    EnterCriticalSection(&m_csState);
}

// Ducks to level 0. A duration of -1 sets no timer, and the audio then stays ducked until another
// call restores it.
BOOL CAudioCodec::DuckMainAudioTimed(BOOL bDuck, BOOL bRamp, BOOL bRestoreRamp, int durationMs,
                                     DWORD stepMs) {
    AwaitIniCodec();
    if (!bDuck) {
        DuckMainAudio(0, 0, bRamp, stepMs);
        return 1;
    }
    DuckMainAudio(1, 0, bRamp, stepMs);
    bool arm = false;
    {
        CStateLock lock(&m_csState);
        // An earlier restore is cancelled first, so that it cannot end the new duck too soon.
        if (m_bRestoreArmed) {
            if (m_hNotifyWnd) KillTimer(m_hNotifyWnd, TIMER_CODEC_POLL);
            m_bRestoreArmed = 0;
        }
        if (durationMs != -1) {
            m_bRestoreRamp = bRestoreRamp;
            m_bRestoreArmed = 1;
            arm = true;
        }
    }
    if (arm && m_hNotifyWnd) SetTimer(m_hNotifyWnd, TIMER_CODEC_POLL, static_cast<UINT>(durationMs), nullptr);
    return 1;
}

// Window timers repeat, so this one is killed at its first tick.
void CAudioCodec::OnDuckTimer() {
    AwaitIniCodec();
    BOOL ramp;
    {
        CStateLock lock(&m_csState);
        if (m_hNotifyWnd) KillTimer(m_hNotifyWnd, TIMER_CODEC_POLL);
        m_bRestoreArmed = 0;
        ramp = m_bRestoreRamp;
    }
    DuckMainAudio(0, 0, ramp, 50);
}

DWORD CAudioCodec::VolumeRampThreadPro(LPVOID param) {
    static_cast<CAudioCodec*>(param)->RampLoop();
    return 0;
}

// Moves one volume unit per step: from 6 to 20 at 50 ms is 14 steps, about 700 ms plus the
// commands. The lock covers choosing a step, not applying it, so a new target or interval counts
// from the next step.
void CAudioCodec::RampLoop() {
    for (;;) {
        int next;
        DWORD interval;
        {
            CStateLock lock(&m_csState);
            if (m_bStopRamp.load() || m_iAppliedVolume == m_iRampTarget) break;
            const int diff = m_iRampTarget - m_iAppliedVolume;
            if (diff >= -1 && diff <= 1)
                next = m_iRampTarget;
            else
                next = m_iAppliedVolume + (diff > 0 ? 1 : -1);
            interval = m_dwRampStepMs;
        }
        SetMainVolume(next, 1);
        // The step pause; a stop ends it at once.
        if (m_hRampStop)
            WaitForSingleObject(m_hRampStop, interval);
        else
            Sleep(interval);
    }
    CStateLock lock(&m_csState);
    m_bRampRunning = 0;
}

// One lock spans the copy, so the fields belong to the same moment. The stack is cut to its used
// depth.
AudioCodecView CAudioCodec::GetView() const {
    AwaitIniCodec();
    AudioCodecView v;
    CStateLock lock(&m_csState);
    v.bInitialized = m_bInitialized;
    v.iAspType = m_iAspType;
    v.iWorkMode = m_iWorkMode;
    v.owner = m_owner;
    v.pending = m_pending;
    v.ownerPriority = m_ownerPriority;
    v.stack.assign(m_stack, m_stack + m_dwStackDepth);
    v.iUserVolume = m_iUserVolume;
    v.iAppliedVolume = m_iAppliedVolume;
    v.iAltVolume = m_iAltVolume;
    v.iRampTarget = m_iRampTarget;
    v.bDucked = m_bDucked;
    v.iDuckLevel = m_iDuckLevel;
    v.iSavedVolume = m_iSavedVolume;
    v.bRampRunning = m_bRampRunning;
    v.dwRampStepMs = m_dwRampStepMs;
    v.bRestoreArmed = m_bRestoreArmed;
    v.bMute = m_bMute;
    return v;
}

bool GetAudioCodecView(AudioCodecView* view) {
    std::lock_guard<std::mutex> g(g_viewLock);
    if (!g_pCurrentCodec || !view) return false;
    *view = g_pCurrentCodec->GetView();
    return true;
}

namespace {

const char* SourceName(int s) {
    switch (s) {
    case 0:
        return "tuner";
    case 1:
        return "media";
    case 2:
        return "disc";
    case 3:
        return "speech";
    case 4:
        return "TV";
    case 5:
        return "AUX";
    case 6:
        return "AUX2";
    case 7:
        return "DAB";
    case 8:
        return "MHL";
    case 10:
        return "reserved";
    case 11:
        return "phone";
    case 12:
        return "voice recognition";
    case 255:
        return "none";
    default:
        return "?";
    }
}

// Id 1 gives "1 (media)" and an id without a name, such as 9, gives "9 (?)".
std::string Source(int s) {
    if (s == AUDIO_BUS_NONE) return "none";
    return std::to_string(s) + " (" + SourceName(s) + ")";
}

} // namespace

std::string DescribeAudioCodecView(const AudioCodecView& v) {
    std::string s;
    s += "initialised " + std::string(v.bInitialized ? "yes" : "no") + ", DSP type " +
         std::to_string(v.iAspType) + ", work mode " + std::to_string(v.iWorkMode) + "\n";
    s += "owner " + Source(v.owner) + ", priority " + std::to_string(v.ownerPriority) + ", pending " +
         Source(v.pending) + "\n";
    s += "stack [";
    for (size_t i = 0; i < v.stack.size(); ++i)
        s += (i ? " " : "") + std::to_string(v.stack[i]);
    s += "] (bottom first, 255 = released)\n";
    s += "main volume " + std::to_string(v.iUserVolume) + ", applied " + std::to_string(v.iAppliedVolume) +
         ", alternate " + std::to_string(v.iAltVolume) + "\n";
    s += "ducked " + std::string(v.bDucked ? "yes" : "no") + ", level " + std::to_string(v.iDuckLevel) +
         ", saved " + std::to_string(v.iSavedVolume) + ", target " + std::to_string(v.iRampTarget) +
         ", ramp " + std::string(v.bRampRunning ? "running" : "idle") + " every " +
         std::to_string(v.dwRampStepMs) + " ms, restore timer " +
         std::string(v.bRestoreArmed ? "armed" : "off") + "\n";
    s += "mute " + std::string(v.bMute ? "on" : "off") + "\n";
    return s;
}
