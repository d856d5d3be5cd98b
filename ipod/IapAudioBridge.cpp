/*
 * Copies live audio from a wave input to a wave output through a ring of slots, each a header with
 * its samples. A slot goes from capturing to captured, playing and played, then back to capturing;
 * the driver callbacks set captured and played, and Round sets the other two. Open, Stop, Resume
 * and SetRate steer the loop by writing m_command and signalling event 0. m_open covers a whole
 * Open or Stop, m_cs only short updates of m_bOpen and m_command; where both are held, m_open is
 * taken first.
 */
#include "ipod/IapAudioBridge.h"

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/Registry.h"

namespace {

constexpr DWORD kWaitMs = 1000;
constexpr DWORD kPauseWaitMs = 1000; // a same-rate change gives the loop this long to pause
constexpr int kLoopPriority = 200;

class PlatformWave : public IapWaveApi {
  public:
    MMRESULT InOpen(HWAVEIN* h, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) override {
        return waveInOpen(h, id, f, cb, inst, CALLBACK_FUNCTION);
    }
    MMRESULT InPrepare(HWAVEIN h, WAVEHDR* w) override { return waveInPrepareHeader(h, w, sizeof(WAVEHDR)); }
    MMRESULT InUnprepare(HWAVEIN h, WAVEHDR* w) override {
        return waveInUnprepareHeader(h, w, sizeof(WAVEHDR));
    }
    MMRESULT InAdd(HWAVEIN h, WAVEHDR* w) override { return waveInAddBuffer(h, w, sizeof(WAVEHDR)); }
    MMRESULT InStart(HWAVEIN h) override { return waveInStart(h); }
    MMRESULT InStop(HWAVEIN h) override { return waveInStop(h); }
    MMRESULT InReset(HWAVEIN h) override { return waveInReset(h); }
    MMRESULT InClose(HWAVEIN h) override { return waveInClose(h); }
    MMRESULT OutOpen(HWAVEOUT* h, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) override {
        return waveOutOpen(h, id, f, cb, inst, CALLBACK_FUNCTION);
    }
    MMRESULT OutPrepare(HWAVEOUT h, WAVEHDR* w) override {
        return waveOutPrepareHeader(h, w, sizeof(WAVEHDR));
    }
    MMRESULT OutUnprepare(HWAVEOUT h, WAVEHDR* w) override {
        return waveOutUnprepareHeader(h, w, sizeof(WAVEHDR));
    }
    MMRESULT OutWrite(HWAVEOUT h, WAVEHDR* w) override { return waveOutWrite(h, w, sizeof(WAVEHDR)); }
    MMRESULT OutReset(HWAVEOUT h) override { return waveOutReset(h); }
    MMRESULT OutClose(HWAVEOUT h) override { return waveOutClose(h); }
};

WAVEFORMATEX Format(DWORD rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a frame, so 48000 Hz gives 192000 bytes a second.
    f.nBlockAlign = 4;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate * 4;
    return f;
}

// Next multiple of m, which must not be 0: RoundUp(33, 32) is 64 and RoundUp(32, 32) stays 32.
DWORD RoundUp(DWORD v, DWORD m) {
    return (v + m - 1) / m * m;
}

} // namespace

IapWaveApi& IapPlatformWave() {
    static PlatformWave wave;
    return wave;
}

IapRefPtr<IapAudioBridge> IapAudioBridge::GetInstance() {
    static IapAudioBridge* bridge = [] {
        auto* b = new IapAudioBridge;
        b->AddRef(); // the process keeps its own reference
        return b;
    }();
    return IapRefPtr<IapAudioBridge>(bridge);
}

IapAudioBridge::IapAudioBridge(IapWaveApi* wave, bool ownThread) : m_wave(wave), m_bOwnThread(ownThread) {
    InitializeCriticalSection(&m_open);
    InitializeCriticalSection(&m_cs);
}

IapAudioBridge::~IapAudioBridge() {
    // Before the critical sections are deleted, because Stop enters both.
    Stop();
    DeleteCriticalSection(&m_cs);
    DeleteCriticalSection(&m_open);
}

void IapAudioBridge::ReadConfig() {
    // Defaults first: a missing key, a missing value or one that is not a 4-byte DWORD leaves them
    // in place.
    m_uIn = 1;
    m_uOut = 0;
    m_dwRateBase = 48000;
    m_dwAdjustment = 100;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\Audio_Class", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    auto read = [key](const WCHAR* name, DWORD* value) {
        DWORD v = 0, type = 0, cb = sizeof v;
        if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb) == ERROR_SUCCESS &&
            type == REG_DWORD && cb == sizeof v)
            *value = v;
    };
    DWORD in = m_uIn, out = m_uOut;
    read(u"WaveInDevID", &in);
    read(u"WaveOutDevID", &out);
    read(u"SampleRate", &m_dwRateBase);
    read(u"Adjustment", &m_dwAdjustment);
    m_uIn = in;
    m_uOut = out;
    RegCloseKey(key);
}

DWORD IapAudioBridge::OutputRate() const {
    // The product is taken in 64 bits, as 96000 * 48000 no longer fits 32. A base of 47952 turns
    // 44100 into 44055; a base of 48000 leaves the rate unchanged.
    return DWORD(uint64_t(m_dwRate) * m_dwRateBase / 48000);
}

WAVEHDR* IapAudioBridge::Slot(int i) const {
    return reinterpret_cast<WAVEHDR*>(const_cast<BYTE*>(m_ring.data()) + size_t(i) * m_dwStride);
}

BYTE* IapAudioBridge::SlotData(int i) const {
    // This offset must match the header part of m_dwStride in Open, or the samples of one slot
    // would run into the next header.
    return reinterpret_cast<BYTE*>(Slot(i)) + RoundUp(sizeof(WAVEHDR), 32);
}

// The driver's callback threads and the loop share the user word.
DWORD IapAudioBridge::SlotState(const WAVEHDR* h) {
    return DWORD(std::atomic_ref<DWORD_PTR>(const_cast<WAVEHDR*>(h)->dwUser).load());
}

void IapAudioBridge::SetSlotState(WAVEHDR* h, DWORD s) {
    std::atomic_ref<DWORD_PTR>(h->dwUser).store(s);
}

int IapAudioBridge::Count(DWORD s) const {
    if (m_ring.empty()) return 0;
    int n = 0;
    for (int i = 0; i < kSlots; ++i)
        if ((SlotState(Slot(i)) & 0x0F) == s) ++n;
    return n;
}

void IapAudioBridge::Open(DWORD rate) {
    EnterCriticalSection(&m_open);
    if (m_bOpen) {
        LeaveCriticalSection(&m_open);
        return;
    }
    ReadConfig();
    m_dwRate = rate;
    // Also leaves m_open, so a path that returns through it must not leave it again.
    auto fail = [this] {
        // Nothing stays half open: a later Open starts from the beginning.
        if (m_hIn) m_wave->InClose(m_hIn);
        if (m_hOut) m_wave->OutClose(m_hOut);
        m_hIn = nullptr;
        m_hOut = nullptr;
        for (HANDLE& e : m_hEvents)
            if (e) CloseHandle(std::exchange(e, nullptr));
        m_ring.clear();
        LeaveCriticalSection(&m_open);
    };
    const WAVEFORMATEX in = Format(rate), out = Format(OutputRate());
    if (MMRESULT r = m_wave->InOpen(&m_hIn, m_uIn, &in, DWORD_PTR(&InputCallback), DWORD_PTR(this))) {
        DebugPrintf(u"waveInOpen error(%d)\r\n", int(r));
        m_hIn = nullptr;
        return fail();
    }
    if (MMRESULT r = m_wave->OutOpen(&m_hOut, m_uOut, &out, DWORD_PTR(&OutputCallback), DWORD_PTR(this))) {
        DebugPrintf(u"waveOutOpen error(%d)\r\n", int(r));
        m_hOut = nullptr;
        return fail();
    }
    ++m_nOpens;
    static const WCHAR* const kNames[3] = {u"WaveCtrl", u"WaveInE", u"WaveOutE"};
    static const WCHAR* const kErrors[3] = {u"%d\r\n", u"create in event error(%d)\r\n",
                                            u"create out event error(%d)\r\n"};
    for (int order : {1, 2, 0}) {
        // Auto-reset events, so one wake uses up the signal. The index is what Round receives: 0
        // for a command, 1 for input, 2 for output. When several are set, the wait reports the
        // lowest, so commands come first.
        m_hEvents[order] = CreateEvent(nullptr, FALSE, FALSE, kNames[order]);
        if (!m_hEvents[order]) {
            DebugPrintf(kErrors[order], int(GetLastError()));
            return fail();
        }
    }
    m_dwCapture = kCaptureBytes;
    // The adjustment counts in ten-thousandths: 100 makes 4000 captured bytes into 4040. Rounding
    // to 4 keeps whole frames.
    m_dwPlayback = RoundUp((m_dwAdjustment + 10000) * kCaptureBytes / 10000, 4);
    // A 64-bit header does not fit the unit's 32 bytes: the header takes whole 32-byte blocks.
    m_dwStride = RoundUp(sizeof(WAVEHDR), 32) + RoundUp(m_dwPlayback, 32);
    // Zeroed headers mean free slots, which StartCapture relies on.
    m_ring.assign(size_t(kSlots) * m_dwStride, 0);
    m_captureIndex = 0;
    m_playIndex = 0;
    m_state = Idle;
    m_bCompensate = false;
    // Without its own thread the bridge moves no audio until its owner calls Round.
    if (m_bOwnThread) {
        m_hThread = CreateThread(nullptr, 0, LoopThread, this, 0, nullptr);
        if (!m_hThread) {
            DebugPrintf(u"loop-through thread not created(%d)\r\n", int(GetLastError()));
            return fail();
        }
    }
    // Run is given last, when devices, events and ring are ready; until then the new thread finds
    // the state Idle and touches nothing.
    EnterCriticalSection(&m_cs);
    m_bOpen = true;
    m_command = Run;
    SetEvent(m_hEvents[0]);
    LeaveCriticalSection(&m_cs);
    LeaveCriticalSection(&m_open);
}

void IapAudioBridge::Close() {
    if (m_hIn) m_wave->InClose(m_hIn);
    if (m_hOut) m_wave->OutClose(m_hOut);
    m_hIn = nullptr;
    m_hOut = nullptr;
    for (HANDLE& e : m_hEvents)
        if (e) CloseHandle(std::exchange(e, nullptr));
    // After the devices are closed, since they may still point into the ring.
    m_ring.clear();
    m_bCompensate = false;
    m_captureIndex = 0;
    m_playIndex = 0;
    m_state = Idle;
}

void IapAudioBridge::Stop() {
    EnterCriticalSection(&m_open);
    EnterCriticalSection(&m_cs);
    if (!m_bOpen) {
        LeaveCriticalSection(&m_cs);
        LeaveCriticalSection(&m_open);
        return;
    }
    m_bOpen = false; // from here Resume and SetRate leave the bridge alone
    m_command = Quit;
    SetEvent(m_hEvents[0]);
    // Left before the wait, so Resume and SetRate are not held up by it. m_open stays held, so a
    // new Open waits until everything is closed.
    LeaveCriticalSection(&m_cs);
    if (m_hThread) {
        // Calling Stop from the loop thread would make it wait for itself forever.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        Sleep(100); // the drivers return their last headers
    } else {
        StopAll();
    }
    Close();
    LeaveCriticalSection(&m_open);
}

void IapAudioBridge::Resume() {
    // Only an open bridge has an event to signal.
    EnterCriticalSection(&m_cs);
    if (m_bOpen) {
        m_command = Run;
        SetEvent(m_hEvents[0]);
    }
    LeaveCriticalSection(&m_cs);
}

void IapAudioBridge::SetRate(uint32_t rate) {
    EnterCriticalSection(&m_cs);
    const bool open = m_bOpen;
    const bool same = rate == m_dwRate;
    if (open && same) {
        m_command = Pause;
        SetEvent(m_hEvents[0]);
    }
    const bool threaded = m_bOwnThread; // an open bridge of its own thread has it running
    LeaveCriticalSection(&m_cs);
    // A closed bridge (the serial transport has none) stays closed; the next Open gives the rate.
    if (!open) return;
    // The wait has to see Paused before Resume runs, because Resume overwrites m_command and a
    // pause not yet taken would be lost.
    if (same) {
        // Bounded: the receive thread calls this and must go on if the loop does not answer.
        for (DWORD waited = 0; threaded && m_state != Paused && waited < kPauseWaitMs; ++waited)
            Sleep(1);
        if (threaded && m_state != Paused)
            DebugPrintfA("###<IapAudioBridge::SetRate> loop did not pause\r\n");
    } else {
        Stop();
        Open(rate);
    }
    Resume();
}

void IapAudioBridge::InputCallback(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    if (msg != WIM_DATA) return;
    auto* self = reinterpret_cast<IapAudioBridge*>(instance);
    if (auto* h = reinterpret_cast<WAVEHDR*>(p1)) {
        // The buffer is cleared before the slot is marked, as the loop may take it as soon as it
        // reads captured. The store that follows also drops the silence flag.
        if (SlotState(h) & IAP_SLOT_SILENCE) std::memset(h->lpData, 0, h->dwBufferLength);
        SetSlotState(h, IAP_SLOT_CAPTURED);
    }
    if (HANDLE e = self->m_hEvents[1]) SetEvent(e);
}

void IapAudioBridge::OutputCallback(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    if (msg != WOM_DONE) return;
    auto* self = reinterpret_cast<IapAudioBridge*>(instance);
    if (auto* h = reinterpret_cast<WAVEHDR*>(p1)) SetSlotState(h, IAP_SLOT_PLAYED);
    if (HANDLE e = self->m_hEvents[2]) SetEvent(e);
}

DWORD IapAudioBridge::LoopThread(LPVOID p) {
    auto* self = static_cast<IapAudioBridge*>(p);
    CeSetThreadPriority(GetCurrentThread(), kLoopPriority);
    for (;;) {
        const DWORD r = WaitForMultipleObjects(3, self->m_hEvents, FALSE, kWaitMs);
        if (r == WAIT_FAILED) {
            DebugPrintf(u"WaitForMultipleObjects failed(%d)\r\n", int(GetLastError()));
            self->StopAll();
            return 0;
        }
        // A timeout becomes 3, which is no command; Round then still moves a running ring on.
        const int wake = r < WAIT_OBJECT_0 + 3 ? int(r - WAIT_OBJECT_0) : 3;
        if (!self->Round(wake)) return 0;
    }
}

bool IapAudioBridge::Round(int wake) {
    if (wake == 0) {
        const int cmd = m_command;
        const int st = m_state;
        // Run is taken only from Idle or Paused, so repeating it while audio runs does not start
        // the capture twice.
        if (cmd == Run && (st == Idle || st == Paused)) {
            StartCapture();
            m_state = Priming;
        } else if (cmd == Pause && (st == Running || st == Priming)) {
            StopAll();
            m_state = Paused;
        } else if (cmd == Quit) {
            StopAll();
            return false;
        }
    }
    // Playing begins only when at least kSlots - 2 slots are captured, which gives the output a
    // reserve.
    if (m_state == Priming && Count(IAP_SLOT_CAPTURED) >= kSlots - 2) m_state = Running;
    if (m_state != Running) return true;
    PlayCaptured(1);
    QueueCapture(1, 0);
    // Two thresholds keep the stretching from flickering: it starts when at least kSlots - 2 slots
    // wait for input and ends when as many are queued for output. In between the last choice
    // stands.
    if (!m_bCompensate) {
        if (Count(IAP_SLOT_CAPTURING) >= kSlots - 2) m_bCompensate = true; // the output is starving
        if (!m_bCompensate) return true;
    }
    if (Count(IAP_SLOT_PLAYING) >= kSlots - 2) m_bCompensate = false;
    return true;
}

void IapAudioBridge::StartCapture() {
    m_bCompensate = false;
    QueueCapture(kSlots, IAP_SLOT_SILENCE); // the first round plays as silence
    if (MMRESULT r = m_wave->InStart(m_hIn)) DebugPrintf(u"waveInStart error(%d)\r\n", int(r));
}

void IapAudioBridge::StopAll() {
    if (m_ring.empty()) return;
    // Resetting the devices hands back their headers, and the callbacks may mark them; the loop
    // below then sets the states to 0.
    if (MMRESULT r = m_wave->OutReset(m_hOut)) DebugPrintf(u"waveOutReset error(%d)\r\n", int(r));
    if (MMRESULT r = m_wave->InStop(m_hIn)) DebugPrintf(u"waveInStop error(%d)\r\n", int(r));
    if (MMRESULT r = m_wave->InReset(m_hIn)) DebugPrintf(u"waveInReset error(%d)\r\n", int(r));
    for (int i = 0; i < kSlots; ++i) {
        WAVEHDR* h = Slot(i);
        if (h->dwFlags & WHDR_PREPARED) {
            // The flag does not tell which device prepared the header, so both are asked and their
            // results ignored.
            m_wave->InUnprepare(m_hIn, h);
            m_wave->OutUnprepare(m_hOut, h);
        }
        SetSlotState(h, 0);
    }
    m_captureIndex = 0;
    m_playIndex = 0;
}

void IapAudioBridge::QueueCapture(int n, DWORD extra) {
    for (int k = 0; k < n; ++k) {
        WAVEHDR* h = Slot(m_captureIndex);
        const DWORD s = SlotState(h) & 0x0F;
        // Stops at a slot that is still in use, which keeps capture in ring order and stops it
        // from overtaking playback.
        if (s != 0 && s != IAP_SLOT_PLAYED) return;
        if (s == IAP_SLOT_PLAYED) {
            // The header must be released by the output before it is cleared. On failure the slot
            // stays played and the index stays put, so a later round tries again.
            if (MMRESULT r = m_wave->OutUnprepare(m_hOut, h)) {
                DebugPrintf(u"waveOutUnprepareHeader error(%d)\r\n", int(r));
                return;
            }
        }
        std::memset(h, 0, sizeof *h);
        h->lpData = reinterpret_cast<LPSTR>(SlotData(m_captureIndex));
        h->dwBufferLength = m_dwCapture;
        // Set before the driver gets the header: its callback may mark the slot captured at once,
        // and a later store would undo that.
        SetSlotState(h, IAP_SLOT_CAPTURING | extra);
        if (MMRESULT r = m_wave->InPrepare(m_hIn, h)) {
            DebugPrintf(u"waveInPrepareHeader error(%d)\r\n", int(r));
            return;
        }
        if (MMRESULT r = m_wave->InAdd(m_hIn, h)) {
            DebugPrintf(u"waveInAddBuffer error(%d)\r\n", int(r));
            return;
        }
        m_captureIndex = (m_captureIndex + 1) % kSlots;
    }
}

// Spreads c bytes of frames over p bytes in place by repeating frames; p must not be smaller than
// c. With 4 frames stretched to 5, targets 4 down to 0 take sources 3, 2, 1, 0, 0, so the first
// frame is heard twice.
void IapAudioBridge::Stretch(BYTE* data, DWORD c, DWORD p) {
    const uint64_t b = c / 4, a = p / 4;
    auto* frames = reinterpret_cast<uint32_t*>(data);
    // From the end backwards: the source frame never lies after the one written.
    for (uint64_t j = a; j-- > 0;)
        frames[j] = frames[b * j / a];
}

void IapAudioBridge::PlayCaptured(int n) {
    for (int k = 0; k < n; ++k) {
        WAVEHDR* h = Slot(m_playIndex);
        if ((SlotState(h) & 0x0F) != IAP_SLOT_CAPTURED) return;
        if (MMRESULT r = m_wave->InUnprepare(m_hIn, h)) {
            DebugPrintf(u"waveInUnprepareHeader error(%d)\r\n", int(r));
            return;
        }
        BYTE* data = SlotData(m_playIndex);
        DWORD length = m_dwCapture;
        if (m_bCompensate) {
            Stretch(data, m_dwCapture, m_dwPlayback);
            length = m_dwPlayback;
        }
        // Clears only the header; the samples lie behind it and stay.
        std::memset(h, 0, sizeof *h);
        h->lpData = reinterpret_cast<LPSTR>(data);
        h->dwBufferLength = length;
        SetSlotState(h, IAP_SLOT_PLAYING);
        if (MMRESULT r = m_wave->OutPrepare(m_hOut, h)) {
            DebugPrintf(u"waveOutPrepareHeader error(%d)\r\n", int(r));
            return;
        }
        if (MMRESULT r = m_wave->OutWrite(m_hOut, h)) {
            DebugPrintf(u"waveOutWrite error(%d)\r\n", int(r));
            return;
        }
        m_playIndex = (m_playIndex + 1) % kSlots;
    }
}
