// Waveform devices: handles, headers, the driver thread of each open device, the in-memory and
// paced devices, device names and failure injection. ALSA is in WaveAlsa.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "WaveInternal.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace plat::detail {
namespace {

constexpr DWORD kControlWaitMs = 5000; // reset and close wait this long for the driver thread
constexpr UINT kDeviceCount = 6;
constexpr double kMaxLagMs = 20; // a paced stream further behind than this restarts at the present

// ---- failure injection ----------------------------------------------------------------------------
struct Fault {
    // Calls that still pass before the failures begin.
    int skip = 0;
    // Failures left to deliver: 0 means none, and a negative count never runs out.
    int times = 0;
    MMRESULT code = MMSYSERR_ERROR;
};
std::mutex g_faultLock;
std::map<std::string, Fault>& Faults() {
    static auto* faults =
        new std::map<std::string, Fault>; // never destroyed: threads may reach it during exit
    return *faults;
}

// Each entry point asks this first and returns any nonzero code without doing its work. With skip
// 2 and times 1, the first two calls pass, the third fails and later ones pass again. The entry
// stays in the map when used up.
MMRESULT Injected(const char* call) {
    std::lock_guard<std::mutex> g(g_faultLock);
    auto it = Faults().find(call);
    if (it == Faults().end()) return MMSYSERR_NOERROR;
    Fault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return MMSYSERR_NOERROR;
    }
    if (f.times == 0) return MMSYSERR_NOERROR;
    if (f.times > 0) --f.times;
    return f.code;
}

// ---- device names ----------------------------------------------------------------------------------
std::mutex g_nameLock;
std::map<UINT, std::string>& NameOverrides() {
    static auto* names = new std::map<UINT, std::string>; // never destroyed: threads may reach it during exit
    return *names;
}

// Reads the name set for one device, for id 2 the value Device2. A missing key, a missing value or
// one that is not a string gives an empty name, and GetWaveDeviceName then uses its built-in
// choice.
std::string NameFromSetting(UINT id) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\Wave", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR value[16];
    swprintf_s16(value, 16, u"Device%u", id);
    WCHAR text[128] = {};
    DWORD type = 0;
    // One character less than the buffer holds: text starts out zeroed, so it stays terminated
    // even if the stored string has no terminator.
    DWORD cb = sizeof(text) - sizeof(WCHAR);
    LONG rc = RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return ToUtf8(text);
}

// ---- memory endpoints ---------------------------------------------------------------------------------
struct Endpoint {
    // Guards the contents of this endpoint; g_endpointLock guards only the map that holds it.
    std::mutex lock;
    std::vector<BYTE> played;
    // Bytes waiting to be recorded, added at the back by WaveMemoryFeed and taken from the front
    // by Capture.
    std::deque<BYTE> capture;
    // Counts the bytes of finished output headers, not the rendered ones: at double playback rate
    // a 400-byte header adds 400 here but about 200 to played.
    uint64_t consumed = 0;
};
std::mutex g_endpointLock;
std::map<std::string, std::shared_ptr<Endpoint>>& Endpoints() {
    static auto* endpoints = new std::map<std::string, std::shared_ptr<Endpoint>>; // never destroyed: threads
                                                                                   // may reach it during exit
    return *endpoints;
}
// Creates the endpoint on first use, so a caller can feed or read a name before a device opens it.
// Entries are not removed, so both sides keep sharing the same object.
std::shared_ptr<Endpoint> GetEndpoint(const std::string& name) {
    std::lock_guard<std::mutex> g(g_endpointLock);
    auto& slot = Endpoints()[name];
    if (!slot) slot = std::make_shared<Endpoint>();
    return slot;
}

// ---- capture sources --------------------------------------------------------------------------------
std::mutex g_sourceLock;
std::map<std::string, std::shared_ptr<WaveSource>>& Sources() {
    static auto* sources = new std::map<std::string, std::shared_ptr<WaveSource>>; // never destroyed: threads
                                                                                   // may reach it during exit
    return *sources;
}
// Looked up again for each buffer, so a source can be replaced while a device is open. The
// returned reference keeps the old one alive until the current use ends.
std::shared_ptr<WaveSource> FindSource(const std::string& name) {
    std::lock_guard<std::mutex> g(g_sourceLock);
    auto it = Sources().find(name);
    return it == Sources().end() ? nullptr : it->second;
}

// ---- paced device: plays and records on the platform clock ---------------------------------------------
class PacedBackend : public WaveBackend {
  public:
    PacedBackend(const WAVEFORMATEX& fmt, std::shared_ptr<Endpoint> endpoint, double toneHz,
                 std::string source = {})
        : m_fmt(fmt), m_endpoint(std::move(endpoint)), m_toneHz(toneHz), m_source(std::move(source)) {}

    void Play(const BYTE* data, size_t size, const WaveWaitContext& ctx) override {
        // The time passes before the bytes are stored, so played holds only sound whose playing
        // time is over, or the part of it that passed before an abort.
        const double fraction = Pace(size, ctx);
        if (!m_endpoint) return;
        size_t keep = size;
        // Cut to whole frames: with 4-byte frames, a third of 1000 bytes is 333, of which 332 are
        // kept.
        if (fraction < 1.0) keep = FrameFloor(static_cast<size_t>(static_cast<double>(size) * fraction));
        std::lock_guard<std::mutex> g(m_endpoint->lock);
        m_endpoint->played.insert(m_endpoint->played.end(), data, data + keep);
    }

    size_t Capture(BYTE* data, size_t size, const WaveWaitContext& ctx) override {
        const double fraction = Pace(size, ctx);
        size_t n =
            fraction < 1.0 ? FrameFloor(static_cast<size_t>(static_cast<double>(size) * fraction)) : size;
        // Fill with silence first, so whatever a source leaves unwritten is quiet. Unsigned 8-bit
        // samples have their zero level at 0x80.
        std::memset(data, m_fmt.wBitsPerSample == 8 ? 0x80 : 0, size);
        // A named source comes before an endpoint, and an endpoint before a tone. With none of
        // them, or with a tone in a format other than 16 bits, the recording is silence of the
        // right length.
        if (!m_source.empty()) {
            if (auto src = FindSource(m_source); src && src->fill && n) src->fill(data, n, m_fmt);
        } else if (m_endpoint) {
            std::lock_guard<std::mutex> g(m_endpoint->lock);
            // When too little was fed, the rest of the n bytes stays silent but is still reported
            // as recorded, so the stream keeps its pace.
            size_t take = std::min(n, m_endpoint->capture.size());
            std::copy_n(m_endpoint->capture.begin(), take, data);
            m_endpoint->capture.erase(m_endpoint->capture.begin(),
                                      m_endpoint->capture.begin() + static_cast<std::ptrdiff_t>(take));
        } else if (m_toneHz > 0 && m_fmt.wBitsPerSample == 16) {
            auto* s = reinterpret_cast<int16_t*>(data);
            const size_t frames = n / m_fmt.nBlockAlign;
            // The frame counter runs on across buffers, so the sine has no jump where one header
            // ends and the next begins.
            for (size_t f = 0; f < frames; ++f, ++m_toneFrame) {
                const double t = static_cast<double>(m_toneFrame) / m_fmt.nSamplesPerSec;
                const auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * m_toneHz * t));
                for (WORD c = 0; c < m_fmt.nChannels; ++c)
                    s[f * m_fmt.nChannels + c] = v;
            }
        }
        return n;
    }

    // Forgetting the anchor makes the next buffer start at the present instead of continuing a
    // stream that was interrupted.
    void Drop() override { m_anchored = false; }
    void Idle() override { m_anchored = false; }

  private:
    size_t FrameFloor(size_t n) const { return n - n % std::max<WORD>(1, m_fmt.nBlockAlign); }

    // Waits for the time size bytes take at the nominal rate; the share of it that passed.
    double Pace(size_t size, const WaveWaitContext& ctx) {
        const double now = static_cast<double>(NowMs());
        // A new stream starts now; one that fell far behind (a starved thread) catches up. A
        // continuous stream keeps its fractional position, so whole-ms waits do not slow it.
        if (!m_anchored || m_posMs + kMaxLagMs < now) m_posMs = now;
        m_anchored = true;
        const double start = m_posMs;
        // For 16-bit mono at 8000 Hz this is 16 bytes per ms, so 320 bytes last 20 ms. The lower
        // bound of 1 avoids a division by zero.
        double bytesPerMs = std::max<DWORD>(1, m_fmt.nAvgBytesPerSec) / 1000.0;
        // A source may run slightly off the nominal rate: a skew of 1000 ppm turns 16 bytes per ms
        // into 16.016, so each buffer is finished a little sooner.
        if (!m_source.empty())
            if (auto src = FindSource(m_source); src && src->skewPpm)
                bytesPerMs *= 1.0 + src->skewPpm() / 1e6;
        m_posMs += static_cast<double>(size) / bytesPerMs;
        // Round up to whole ms because the clock has no fractions. The small subtraction keeps a
        // rounding error just above a whole number from costing an extra ms.
        const auto due = static_cast<uint64_t>(std::ceil(m_posMs - 1e-9));
        // The wake event is also set for queued headers and changed settings, so waking early
        // proves nothing; time and abort are checked again each round.
        for (;;) {
            const uint64_t t = NowMs();
            if (t >= due) return 1.0;
            if (ctx.Aborted()) {
                m_anchored = false;
                // The share of the buffer that passed: from 100 to 120 with an abort at 105, it is
                // 0.25, or 80 of 320 bytes.
                return (static_cast<double>(t) - start) / (m_posMs - start);
            }
            WaitForSingleObject(ctx.wake, static_cast<DWORD>(due - t));
        }
    }

    WAVEFORMATEX m_fmt;
    std::shared_ptr<Endpoint> m_endpoint;
    double m_toneHz;
    std::string m_source; // "source:" devices: the capture source's name
    uint64_t m_toneFrame = 0;
    double m_posMs = 0;
    bool m_anchored = false;
};

// ---- open devices ---------------------------------------------------------------------------------------
struct WaveDev {
    bool output = true;
    UINT id = 0;
    WAVEFORMATEX fmt{};
    DWORD callbackType = CALLBACK_NULL;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    // Used by the driver thread alone while it runs; Close destroys it after that thread has
    // ended.
    std::unique_ptr<WaveBackend> backend;
    std::shared_ptr<Endpoint> endpoint; // memory devices: where consumption is counted
    HANDLE handle = nullptr;            // what the caller holds

    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE wake = nullptr;      // auto-reset: something changed
    HANDLE resetDone = nullptr; // auto-reset: the driver returned the headers of a reset

    // Guards the queue, the control flags, volume and rate. It is not held while a backend works
    // or a callback runs, so a callback can queue another header.
    std::mutex lock;
    std::deque<WAVEHDR*> queue;
    bool paused = false;  // output
    bool started = false; // input
    bool resetPending = false;
    bool quit = false;
    // Cuts short the buffer in progress. Atomic because the backend reads it through
    // WaveWaitContext without the lock.
    std::atomic<bool> abort{false};
    // Low word left, high word right, 0xFFFF being full level.
    DWORD volume = 0xFFFFFFFF;
    // Fixed point with 16 fraction bits, so 0x10000 is normal speed.
    DWORD rate = 0x10000;

    // Resampler state: the stream is [carry frame, header frames...], read at pos.
    double pos = 1.0;
    // Last frame of the previous header, kept so that interpolation can run across the boundary.
    // Position 0 is this frame and position 1 the first frame of the current header.
    std::vector<BYTE> carry;

    ~WaveDev() {
        if (wake) CloseHandle(wake);
        if (resetDone) CloseHandle(resetDone);
    }

    // Called from the driver thread, so a callback function runs there and holds up the device
    // until it returns. The event type carries no message: open, done and close all set the same
    // event.
    void Notify(UINT msg, WAVEHDR* hdr) {
        switch (callbackType) {
        case CALLBACK_FUNCTION:
            reinterpret_cast<LPWAVECALLBACK>(callback)(handle, msg, instance,
                                                       reinterpret_cast<DWORD_PTR>(hdr), 0);
            break;
        case CALLBACK_EVENT:
            SetEvent(reinterpret_cast<HANDLE>(callback));
            break;
        case CALLBACK_THREAD:
            PostThreadMessage(static_cast<DWORD>(callback), msg, reinterpret_cast<WPARAM>(handle),
                              reinterpret_cast<LPARAM>(hdr));
            break;
        case CALLBACK_WINDOW:
            PostMessage(reinterpret_cast<HWND>(callback), msg, reinterpret_cast<WPARAM>(handle),
                        reinterpret_cast<LPARAM>(hdr));
            break;
        default:
            break;
        }
    }

    void Finish(WAVEHDR* hdr) {
        // The flags must be final before the notification, because the application may reuse or
        // free the header as soon as it hears of it. Nothing here touches the header afterwards.
        hdr->dwFlags = (hdr->dwFlags & ~static_cast<DWORD>(WHDR_INQUEUE)) | WHDR_DONE;
        Notify(output ? WOM_DONE : WIM_DATA, hdr);
    }

    std::vector<BYTE> Render(const WAVEHDR* hdr, DWORD vol, DWORD rateNow);
};

std::mutex g_devLock;
// Never destroyed: a driver or a caller's thread may still reach it while the process exits.
std::map<HANDLE, std::shared_ptr<WaveDev>>& Devices() {
    static auto* devices = new std::map<HANDLE, std::shared_ptr<WaveDev>>;
    return *devices;
}
// Changed under g_devLock. Numbers only count up, so a handle that was closed is not given to a
// later device.
uintptr_t g_nextHandle = 0x7A000;

// An output handle passed to an input call, or the reverse, counts as unknown. The returned
// reference keeps the device object alive even if another thread closes it meanwhile.
std::shared_ptr<WaveDev> Find(HANDLE h, bool output) {
    std::lock_guard<std::mutex> g(g_devLock);
    auto it = Devices().find(h);
    if (it == Devices().end() || it->second->output != output) return nullptr;
    return it->second;
}

int SampleAt(const BYTE* frame, WORD bits, int c) {
    // Moves unsigned 8-bit samples to a range around zero, so that mixing and volume work the same
    // for both widths.
    if (bits == 8) return static_cast<int>(frame[c]) - 128;
    int16_t v;
    // Copied bytewise, since a caller's buffer need not be aligned for int16_t.
    std::memcpy(&v, frame + 2 * c, 2);
    return v;
}
void StoreSample(BYTE* frame, WORD bits, int c, int v) {
    if (bits == 8) {
        frame[c] = static_cast<BYTE>(std::clamp(v, -128, 127) + 128);
        return;
    }
    const auto s = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    std::memcpy(frame + 2 * c, &s, 2);
}

// Turns one header into the bytes to play, first at the playback rate and then at the volume. pos
// and carry continue from header to header, so headers have to be rendered in playing order.
std::vector<BYTE> WaveDev::Render(const WAVEHDR* hdr, DWORD vol, DWORD rateNow) {
    const WORD bits = fmt.wBitsPerSample;
    const size_t fb = std::max<WORD>(1, fmt.nBlockAlign);
    const bool pcm = fmt.wFormatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16);
    const auto* in = reinterpret_cast<const BYTE*>(hdr->lpData);
    // A partial frame at the end of the header is dropped.
    const size_t frames = hdr->dwBufferLength / fb;
    std::vector<BYTE> out;
    if (carry.size() != fb) carry.assign(fb, bits == 8 ? 0x80 : 0);
    // At normal speed the frames are copied unchanged. Formats other than 8 or 16-bit PCM also
    // come this way, so neither rate nor volume affects them.
    if (!pcm || rateNow == 0x10000) {
        out.assign(in, in + frames * fb);
        // The state is kept up here too, so a later rate change starts from the frame really
        // played last.
        if (frames) std::memcpy(carry.data(), in + (frames - 1) * fb, fb);
        pos = 1.0;
    } else {
        // Input frames per output frame: a rate of 0x18000 gives 1.5, so 300 frames become about
        // 200.
        const double step = rateNow / 65536.0;
        out.reserve(static_cast<size_t>(static_cast<double>(frames) / step + 2) * fb);
        std::vector<BYTE> frame(fb);
        while (pos < static_cast<double>(frames)) {
            const auto i = static_cast<size_t>(pos);
            const double f = pos - static_cast<double>(i);
            // Blends the two frames around pos. At 2.25 these are header frames 1 and 2, counted
            // from 0, with weights 0.75 and 0.25, so samples 100 and 200 give 125. As pos stays
            // below frames, b never passes the end of the header.
            const BYTE* a = i == 0 ? carry.data() : in + (i - 1) * fb;
            const BYTE* b = in + i * fb;
            for (int c = 0; c < fmt.nChannels; ++c) {
                const double v = SampleAt(a, bits, c) * (1.0 - f) + SampleAt(b, bits, c) * f;
                StoreSample(frame.data(), bits, c, static_cast<int>(std::lround(v)));
            }
            out.insert(out.end(), frame.begin(), frame.end());
            pos += step;
        }
        // Makes the position relative to the next header. Four frames at step 2 are read at 1 and
        // 3; pos ends at 5 and becomes 1, the next header's first frame. At step 0.5 it becomes 0,
        // the carried frame.
        pos -= static_cast<double>(frames);
        if (frames) std::memcpy(carry.data(), in + (frames - 1) * fb, fb);
    }
    if (pcm && vol != 0xFFFFFFFF) {
        const DWORD left = vol & 0xFFFF;
        const DWORD right = fmt.nChannels > 1 ? vol >> 16 : left;
        for (size_t o = 0; o + fb <= out.size(); o += fb) {
            for (int c = 0; c < fmt.nChannels; ++c) {
                // Only the second channel takes the right level; the first and any beyond the
                // second use the left one.
                const DWORD g = c == 1 ? right : left;
                // The 64-bit cast keeps negative samples signed, as an int times a DWORD would be
                // unsigned. A sample of -10000 at level 0x8000 becomes -5000.
                StoreSample(&out[o], bits, c,
                            static_cast<int>(SampleAt(&out[o], bits, c) * static_cast<int64_t>(g) / 0xFFFF));
            }
        }
    }
    return out;
}

DWORD DriverProc(LPVOID param) {
    // The parameter is a heap copy of the reference, owned and freed by this thread. The local
    // copy keeps the device alive until the thread ends.
    auto dev = *static_cast<std::shared_ptr<WaveDev>*>(param);
    delete static_cast<std::shared_ptr<WaveDev>*>(param);
    WaveWaitContext ctx{dev->wake, &dev->abort};
    dev->Notify(dev->output ? WOM_OPEN : WIM_OPEN, nullptr);
    for (;;) {
        WAVEHDR* cur = nullptr;
        std::deque<WAVEHDR*> returned;
        bool reset = false;
        bool quit = false;
        DWORD vol = 0;
        DWORD rateNow = 0;
        {
            std::lock_guard<std::mutex> g(dev->lock);
            // The order matters: a reset is served before quit and before a pause, so its caller
            // gets the headers back in every state.
            if (dev->resetPending) {
                returned.swap(dev->queue);
                dev->resetPending = false;
                // The abort has done its work, and left set it would cut the next header short.
                // When closing it must stay set.
                dev->abort = dev->quit;
                reset = true;
            } else if (dev->quit) {
                quit = true;
            } else if (!dev->queue.empty() && (dev->output ? !dev->paused : dev->started)) {
                // The header stays at the front while it is processed, so Close still sees the
                // device as busy.
                cur = dev->queue.front();
                vol = dev->volume;
                rateNow = dev->rate;
            }
        }
        if (reset) {
            // Silence the device first, then return the headers, and only then signal. Once Reset
            // has succeeded, no header of that queue is still due back.
            dev->backend->Drop();
            for (WAVEHDR* h : returned)
                dev->Finish(h);
            SetEvent(dev->resetDone);
            continue;
        }
        if (quit) break;
        if (!cur) {
            dev->backend->Idle();
            // A change made after the lock was released is not lost: the auto-reset event stays
            // set until this wait takes it.
            WaitForSingleObject(dev->wake, INFINITE);
            continue;
        }
        bool keep = false;
        if (dev->output) {
            // Volume and rate were read when the header was picked, so a change made during play
            // is heard from the next header on.
            std::vector<BYTE> sound = dev->Render(cur, vol, rateNow);
            dev->backend->Play(sound.data(), sound.size(), ctx);
            if (dev->endpoint) {
                std::lock_guard<std::mutex> g(dev->endpoint->lock);
                dev->endpoint->consumed += cur->dwBufferLength;
            }
        } else {
            const size_t n =
                dev->backend->Capture(reinterpret_cast<BYTE*>(cur->lpData), cur->dwBufferLength, ctx);
            cur->dwBytesRecorded = static_cast<DWORD>(n);
            bool started;
            {
                std::lock_guard<std::mutex> g(dev->lock);
                // Read again after the capture, since waveInStop may have ended it.
                started = dev->started;
            }
            keep = n == 0 && !started; // a stopped capture keeps an empty header queued
            if (n == 0 && started) WaitForSingleObject(dev->wake, 20); // a failing device does not spin
        }
        {
            std::lock_guard<std::mutex> g(dev->lock);
            // An abort covers one buffer. It is cleared here unless a reset or close, which set it
            // too, has yet to be served.
            if (!dev->resetPending && !dev->quit) dev->abort = false;
            if (keep && !dev->resetPending) continue;
            // Leaves the queue before Finish reports it, so an application that closes the device
            // on hearing of its last header finds the queue empty.
            if (!dev->queue.empty() && dev->queue.front() == cur) {
                dev->queue.pop_front();
            } else {
                cur = nullptr;
            }
        }
        if (cur) dev->Finish(cur);
    }
    // The last message of the device. Close waits for this thread, so a callback function has
    // handled it before Close succeeds.
    dev->Notify(dev->output ? WOM_CLOSE : WIM_CLOSE, nullptr);
    return 0;
}

// Chooses the backend by the prefix of the name; a name without a known prefix is an ALSA device.
// For memory:btlink the endpoint is called btlink, the name that the WaveMemory functions take.
std::unique_ptr<WaveBackend> MakeBackend(const std::string& name, const WAVEFORMATEX& fmt, bool output,
                                         std::shared_ptr<Endpoint>* endpoint, MMRESULT* err) {
    if (name == "null") return std::make_unique<PacedBackend>(fmt, nullptr, 0);
    if (name.rfind("memory:", 0) == 0) {
        *endpoint = GetEndpoint(name.substr(7));
        return std::make_unique<PacedBackend>(fmt, *endpoint, 0);
    }
    if (name.rfind("source:", 0) == 0) return std::make_unique<PacedBackend>(fmt, nullptr, 0, name.substr(7));
    if (name.rfind("tone:", 0) == 0)
        return std::make_unique<PacedBackend>(fmt, nullptr, std::atof(name.c_str() + 5));
    const bool explicitAlsa = name.rfind("alsa:", 0) == 0;
    const std::string pcm = explicitAlsa ? name.substr(5) : name;
    std::string why;
    auto alsa = OpenAlsaBackend(pcm, fmt, output, &why);
    if (alsa) return alsa;
    // Only the plain name default falls back to silence. With alsa:default the device was asked
    // for explicitly, so a failure is reported to the caller.
    if (!explicitAlsa && pcm == "default") {
        DebugPrintf(u"wave: ALSA device \"default\" unavailable (%S), using the null device\r\n",
                    why.c_str());
        return std::make_unique<PacedBackend>(fmt, nullptr, 0);
    }
    DebugPrintf(u"wave: cannot open ALSA device \"%S\": %S\r\n", pcm.c_str(), why.c_str());
    *err = MMSYSERR_NODRIVER;
    return nullptr;
}

MMRESULT Open(HANDLE* out, bool output, UINT id, LPCWAVEFORMATEX fmt, DWORD_PTR cb, DWORD_PTR inst,
              DWORD flags) {
    if (MMRESULT r = Injected(output ? "waveOutOpen" : "waveInOpen")) return r;
    if (!out || !fmt) return MMSYSERR_INVALPARAM;
    // The mapper stands for device 1 here, so it follows that device's configured name.
    if (id == WAVE_MAPPER) id = 1;
    if (id >= kDeviceCount) return MMSYSERR_BADDEVICEID;
    if (fmt->wFormatTag != WAVE_FORMAT_PCM || fmt->nChannels == 0 || fmt->nSamplesPerSec == 0 ||
        (fmt->wBitsPerSample != 8 && fmt->wBitsPerSample != 16 && fmt->wBitsPerSample != 32) ||
        fmt->nBlockAlign != fmt->nChannels * fmt->wBitsPerSample / 8)
        return WAVERR_BADFORMAT;
    const DWORD type = flags & CALLBACK_TYPEMASK;
    if (type != CALLBACK_NULL && type != CALLBACK_FUNCTION && type != CALLBACK_EVENT &&
        type != CALLBACK_THREAD && type != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if (type != CALLBACK_NULL && cb == 0) return MMSYSERR_INVALPARAM;

    auto dev = std::make_shared<WaveDev>();
    dev->output = output;
    dev->id = id;
    dev->fmt = *fmt;
    // Computed anew instead of taken from the caller, because the pacing depends on it.
    dev->fmt.nAvgBytesPerSec = fmt->nSamplesPerSec * fmt->nBlockAlign;
    dev->callbackType = type;
    dev->callback = cb;
    dev->instance = inst;
    MMRESULT err = MMSYSERR_NOERROR;
    // The name is read at this point only; renaming a device affects later opens, not this one.
    dev->backend = MakeBackend(GetWaveDeviceName(id), dev->fmt, output, &dev->endpoint, &err);
    if (!dev->backend) return err;
    dev->wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    dev->resetDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> g(g_devLock);
        dev->handle = reinterpret_cast<HANDLE>(g_nextHandle++);
        // Registered before the thread starts, so a callback for the open message can already use
        // the handle it receives.
        Devices()[dev->handle] = dev;
    }
    dev->thread = CreateThread(nullptr, 0, DriverProc, new std::shared_ptr<WaveDev>(dev), 0, &dev->threadId);
    if (!dev->thread) {
        std::lock_guard<std::mutex> g(g_devLock);
        Devices().erase(dev->handle);
        return MMSYSERR_NOMEM;
    }
    *out = dev->handle;
    return MMSYSERR_NOERROR;
}

MMRESULT Prepare(HANDLE h, bool output, LPWAVEHDR pwh, UINT cb) {
    if (MMRESULT r = Injected(output ? "waveOutPrepareHeader" : "waveInPrepareHeader")) return r;
    if (!Find(h, output)) return MMSYSERR_INVALHANDLE;
    if (!pwh || cb < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(HANDLE h, bool output, LPWAVEHDR pwh, UINT cb) {
    if (MMRESULT r = Injected(output ? "waveOutUnprepareHeader" : "waveInUnprepareHeader")) return r;
    if (!Find(h, output)) return MMSYSERR_INVALHANDLE;
    if (!pwh || cb < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // The driver still uses a queued header, so it must come back first, by playing out or through
    // a reset.
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT Queue(HANDLE h, bool output, LPWAVEHDR pwh, UINT cb) {
    if (MMRESULT r = Injected(output ? "waveOutWrite" : "waveInAddBuffer")) return r;
    auto dev = Find(h, output);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (!pwh || cb < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
    if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    {
        std::lock_guard<std::mutex> g(dev->lock);
        // Tested and set under one lock, so two threads cannot both queue the same header.
        if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        // The queue holds the caller's own pointer: header and data must stay valid until
        // WHDR_DONE is set.
        pwh->dwFlags = (pwh->dwFlags & ~static_cast<DWORD>(WHDR_DONE)) | WHDR_INQUEUE;
        if (!output) pwh->dwBytesRecorded = 0;
        dev->queue.push_back(pwh);
    }
    SetEvent(dev->wake);
    return MMSYSERR_NOERROR;
}

MMRESULT Reset(HANDLE h, bool output) {
    if (MMRESULT r = Injected(output ? "waveOutReset" : "waveInReset")) return r;
    auto dev = Find(h, output);
    if (!dev) return MMSYSERR_INVALHANDLE;
    // The driver thread would be waiting for itself to serve the reset.
    if (GetCurrentThreadId() == dev->threadId) return MMSYSERR_ERROR; // not from inside a callback
    {
        std::lock_guard<std::mutex> g(dev->lock);
        // A reset input has to be started again, while an output keeps its paused state.
        if (!output) dev->started = false;
        dev->resetPending = true;
        dev->abort = true;
    }
    SetEvent(dev->wake);
    // The driver signals after it has reported the returned headers, so this also waits for their
    // callbacks. A callback that takes longer than the limit makes the call fail.
    return WaitForSingleObject(dev->resetDone, kControlWaitMs) == WAIT_OBJECT_0 ? MMSYSERR_NOERROR
                                                                                : MMSYSERR_ERROR;
}

MMRESULT Close(HANDLE h, bool output) {
    if (MMRESULT r = Injected(output ? "waveOutClose" : "waveInClose")) return r;
    auto dev = Find(h, output);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (GetCurrentThreadId() == dev->threadId) return MMSYSERR_ERROR;
    {
        std::lock_guard<std::mutex> g(dev->lock);
        // Headers must be back before closing, so callers normally reset first. The one being
        // played counts as well.
        if (!dev->queue.empty()) return WAVERR_STILLPLAYING;
        dev->quit = true;
        dev->abort = true;
    }
    SetEvent(dev->wake);
    // If the thread does not end in time, the device stays registered and its backend stays in
    // place, since the thread may still be using it.
    if (WaitForSingleObject(dev->thread, kControlWaitMs) != WAIT_OBJECT_0) return MMSYSERR_ERROR;
    CloseHandle(dev->thread);
    dev->thread = nullptr;
    // Releases the sound device now, even if another thread still holds a reference to the
    // WaveDev.
    dev->backend.reset();
    std::lock_guard<std::mutex> g(g_devLock);
    Devices().erase(h);
    return MMSYSERR_NOERROR;
}

// Runs f under the device lock and wakes the driver afterwards, so that it sees a changed setting.
// A wake without a change only makes it look again.
template <typename F> MMRESULT WithDev(const char* call, HANDLE h, bool output, F&& f) {
    if (MMRESULT r = Injected(call)) return r;
    auto dev = Find(h, output);
    if (!dev) return MMSYSERR_INVALHANDLE;
    MMRESULT r;
    {
        std::lock_guard<std::mutex> g(dev->lock);
        r = f(*dev);
    }
    SetEvent(dev->wake);
    return r;
}

// A call that cannot fail on an open device: f only reads or sets its state.
template <typename F> MMRESULT UseDev(const char* call, HANDLE h, bool output, F&& f) {
    return WithDev(call, h, output, [&f](WaveDev& d) {
        f(d);
        return static_cast<MMRESULT>(MMSYSERR_NOERROR);
    });
}

// The handle of a device Open opened, as the caller's handle type.
template <typename H>
MMRESULT OpenAs(H* out, bool output, UINT id, LPCWAVEFORMATEX fmt, DWORD_PTR cb, DWORD_PTR inst,
                DWORD flags) {
    HANDLE h = nullptr;
    MMRESULT r = Open(&h, output, id, fmt, cb, inst, flags);
    // The caller's variable is written on success only.
    if (r == MMSYSERR_NOERROR) *out = static_cast<H>(h);
    return r;
}

} // namespace
} // namespace plat::detail

using namespace plat::detail;

UINT waveOutGetNumDevs() {
    return kDeviceCount;
}
UINT waveInGetNumDevs() {
    return kDeviceCount;
}

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT id, LPCWAVEFORMATEX pwfx, DWORD_PTR cb, DWORD_PTR inst,
                     DWORD flags) {
    return OpenAs(phwo, true, id, pwfx, cb, inst, flags);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR pwh, UINT cb) {
    return Prepare(h, true, pwh, cb);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR pwh, UINT cb) {
    return Unprepare(h, true, pwh, cb);
}
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR pwh, UINT cb) {
    return Queue(h, true, pwh, cb);
}
MMRESULT waveOutPause(HWAVEOUT h) {
    // No abort is set, so the header being played runs to its end and the pause holds back the
    // next one.
    return UseDev("waveOutPause", h, true, [](WaveDev& d) { d.paused = true; });
}
MMRESULT waveOutRestart(HWAVEOUT h) {
    return UseDev("waveOutRestart", h, true, [](WaveDev& d) { d.paused = false; });
}
MMRESULT waveOutReset(HWAVEOUT h) {
    return Reset(h, true);
}
MMRESULT waveOutClose(HWAVEOUT h) {
    return Close(h, true);
}
MMRESULT waveOutSetVolume(HWAVEOUT h, DWORD v) {
    return UseDev("waveOutSetVolume", h, true, [v](WaveDev& d) { d.volume = v; });
}
MMRESULT waveOutGetVolume(HWAVEOUT h, LPDWORD pv) {
    // Checked before the injected failures, so a bad pointer does not use one up.
    if (!pv) return MMSYSERR_INVALPARAM;
    return UseDev("waveOutGetVolume", h, true, [pv](WaveDev& d) { *pv = d.volume; });
}
MMRESULT waveOutSetPlaybackRate(HWAVEOUT h, DWORD rate) {
    // The limits are a sixteenth of normal speed and four times normal speed. A refused rate
    // leaves the current one in force.
    return WithDev("waveOutSetPlaybackRate", h, true, [rate](WaveDev& d) {
        // Sane range only: a zero or huge rate would stall or flood the device.
        if (rate < 0x1000 || rate > 0x40000) return static_cast<MMRESULT>(MMSYSERR_INVALPARAM);
        d.rate = rate;
        return static_cast<MMRESULT>(MMSYSERR_NOERROR);
    });
}
MMRESULT waveOutGetPlaybackRate(HWAVEOUT h, LPDWORD pr) {
    if (!pr) return MMSYSERR_INVALPARAM;
    return UseDev("waveOutGetPlaybackRate", h, true, [pr](WaveDev& d) { *pr = d.rate; });
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT id, LPCWAVEFORMATEX pwfx, DWORD_PTR cb, DWORD_PTR inst,
                    DWORD flags) {
    return OpenAs(phwi, false, id, pwfx, cb, inst, flags);
}
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR pwh, UINT cb) {
    return Prepare(h, false, pwh, cb);
}
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR pwh, UINT cb) {
    return Unprepare(h, false, pwh, cb);
}
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR pwh, UINT cb) {
    return Queue(h, false, pwh, cb);
}
MMRESULT waveInStart(HWAVEIN h) {
    // Headers may be queued before this; they stay empty until the start wakes the driver.
    return UseDev("waveInStart", h, false, [](WaveDev& d) { d.started = true; });
}
MMRESULT waveInStop(HWAVEIN h) {
    return UseDev("waveInStop", h, false, [](WaveDev& d) {
        // On a device already stopped, the abort would remain set and cut short the first header
        // after the next start.
        if (d.started) d.abort = true; // the header being filled comes back with what it holds
        d.started = false;
    });
}
MMRESULT waveInReset(HWAVEIN h) {
    return Reset(h, false);
}
MMRESULT waveInClose(HWAVEIN h) {
    return Close(h, false);
}

namespace plat {

void SetWaveDeviceName(UINT id, const std::string& name) {
    std::lock_guard<std::mutex> g(g_nameLock);
    // An empty name removes the override, and the registry or the built-in choice applies again.
    if (name.empty()) {
        NameOverrides().erase(id);
    } else {
        NameOverrides()[id] = name;
    }
}

std::string GetWaveDeviceName(UINT id) {
    {
        std::lock_guard<std::mutex> g(g_nameLock);
        auto it = NameOverrides().find(id);
        if (it != NameOverrides().end()) return it->second;
    }
    // The name lock is released before the registry is read. The order is override, registry, then
    // the built-in choice.
    std::string name = NameFromSetting(id);
    if (!name.empty()) return name;
    return id == 3 ? "memory:btlink" : "default";
}

void SetWaveSource(const std::string& name, WaveSource source) {
    std::lock_guard<std::mutex> g(g_sourceLock);
    if (!source.fill)
        Sources().erase(name);
    else
        Sources()[name] = std::make_shared<WaveSource>(std::move(source));
}

std::vector<BYTE> WaveMemoryPlayed(const std::string& name) {
    auto ep = GetEndpoint(name);
    std::lock_guard<std::mutex> g(ep->lock);
    return ep->played;
}

std::vector<BYTE> WaveMemoryTakePlayed(const std::string& name) {
    auto ep = GetEndpoint(name);
    std::lock_guard<std::mutex> g(ep->lock);
    std::vector<BYTE> out;
    // Taking and emptying happen under one lock, so bytes played meanwhile land in the next call
    // and none are lost or returned twice.
    out.swap(ep->played);
    return out;
}

uint64_t WaveMemoryConsumed(const std::string& name) {
    auto ep = GetEndpoint(name);
    std::lock_guard<std::mutex> g(ep->lock);
    return ep->consumed;
}

void WaveMemoryFeed(const std::string& name, const void* data, size_t size) {
    auto ep = GetEndpoint(name);
    std::lock_guard<std::mutex> g(ep->lock);
    const auto* p = static_cast<const BYTE*>(data);
    ep->capture.insert(ep->capture.end(), p, p + size);
}

void WaveMemoryClear() {
    // The map lock is taken before an endpoint's lock. Nothing here takes them in the opposite
    // order, as GetEndpoint has released the map by the time its callers lock the endpoint.
    std::lock_guard<std::mutex> g(g_endpointLock);
    for (auto& [name, ep] : Endpoints()) {
        std::lock_guard<std::mutex> e(ep->lock);
        // Emptied in place, not erased from the map, so open devices stay connected to the
        // endpoint that callers look up by name.
        ep->played.clear();
        ep->capture.clear();
        ep->consumed = 0;
    }
}

void InjectWaveFailure(const std::string& call, int skip, int times, MMRESULT code) {
    std::lock_guard<std::mutex> g(g_faultLock);
    // Replaces an earlier setting for the same call, counts included. The key must be spelled as
    // the entry point passes it, such as waveOutWrite.
    Faults()[call] = Fault{skip, times, code};
}

void ClearWaveFailures() {
    std::lock_guard<std::mutex> g(g_faultLock);
    Faults().clear();
}

} // namespace plat
