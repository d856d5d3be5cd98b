// PlaySound over waveOut: the file is read whole, checked, and played from one header by a
// player thread that waits for the header to come back (or for a stop) on the platform clock.
#include "platform/Sound.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace plat {
namespace {

constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;
// Beyond the sound's own length, how long the player waits for the device before it gives up.
constexpr DWORD kDeviceSlackMs = 5000;

// Reads little-endian bytes one at a time, so p needs no alignment. The casts come before the
// shifts to keep the top byte out of the sign bit of an int.
uint32_t U32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const BYTE* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Shared by the PlaySound call, g_current and the player thread; whichever lets go last closes the
// handles. data must stay readable until the thread ends.
struct Sound {
    std::vector<BYTE> bytes; // owned copy, or empty when played from the caller's memory
    const BYTE* data = nullptr;
    WaveFile wave;
    bool loop = false;
    HANDLE stop = nullptr; // manual reset
    HANDLE thread = nullptr;
    ~Sound() {
        if (thread) CloseHandle(thread);
        if (stop) CloseHandle(stop);
    }
};

std::mutex g_lock; // guards g_current (the one sound)
std::shared_ptr<Sound> g_current;

// 88200 bytes at 176400 bytes per second give 500 ms. A rate of zero counts as 1 to avoid dividing
// by zero.
DWORD DurationMs(const WaveFile& w) {
    const uint64_t bps = w.format.nAvgBytesPerSec ? w.format.nAvgBytesPerSec : 1;
    return static_cast<DWORD>(w.dataSize * 1000ull / bps);
}

// Takes over the heap-allocated pointer in param: it copies it, then deletes it. Its own reference
// keeps the samples and the stop event alive after g_current has moved on to another sound.
DWORD PlayerThread(LPVOID param) {
    std::shared_ptr<Sound> s = *static_cast<std::shared_ptr<Sound>*>(param);
    delete static_cast<std::shared_ptr<Sound>*>(param);
    HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT out = nullptr;
    MMRESULT r = done ? waveOutOpen(&out, WAVE_MAPPER, &s->wave.format, reinterpret_cast<DWORD_PTR>(done), 0,
                                    CALLBACK_EVENT)
                      : MMSYSERR_NOMEM;
    if (r != MMSYSERR_NOERROR) {
        DebugPrintf(u"ERR:[PlaySound]: waveOutOpen failed %u\r\n", static_cast<unsigned>(r));
        if (done) CloseHandle(done);
        return 1;
    }
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(const_cast<BYTE*>(s->data + s->wave.dataOffset));
    hdr.dwBufferLength = static_cast<DWORD>(s->wave.dataSize);
    // Applies to each wait, not to the whole playback, so a looping sound gets a fresh allowance
    // every round. A one-second sound gets 6000 ms.
    const DWORD limit = DurationMs(s->wave) + kDeviceSlackMs;
    bool stopped = false;
    if (waveOutPrepareHeader(out, &hdr, sizeof hdr) == MMSYSERR_NOERROR) {
        do {
            // When looping, the flag is still set from the previous round and would end the inner
            // wait at the first event, before the header is back.
            hdr.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
            if (waveOutWrite(out, &hdr, sizeof hdr) != MMSYSERR_NOERROR) break;
            // The device sets the event for WOM_OPEN too: wait until the header itself is back.
            for (;;) {
                // stop comes first because the lowest signalled index is reported: a stop wins
                // when both events are set.
                HANDLE both[2] = {s->stop, done};
                DWORD w = WaitForMultipleObjects(2, both, FALSE, limit);
                if (w == WAIT_OBJECT_0) {
                    stopped = true;
                    break;
                }
                if (w != WAIT_OBJECT_0 + 1) {
                    DebugPrintf(u"ERR:[PlaySound]: the device did not finish the sound\r\n");
                    // Set here too, so that a looping sound does not try the silent device again.
                    stopped = true;
                    break;
                }
                if (hdr.dwFlags & WHDR_DONE) break;
            }
        } while (!stopped && s->loop);
        // Reset hands back a header that is still queued after a stop or timeout; a queued header
        // cannot be unprepared, and hdr lives on this stack.
        waveOutReset(out);
        waveOutUnprepareHeader(out, &hdr, sizeof hdr);
    }
    waveOutClose(out);
    CloseHandle(done);
    return 0;
}

// Call with g_lock held. The sound moves into *keep, leaving g_current null, so the caller can
// release the lock before waiting in Join. With no current sound *keep is unchanged.
void StopLocked(std::shared_ptr<Sound>* keep) {
    if (!g_current) return;
    SetEvent(g_current->stop);
    *keep = std::move(g_current);
}

// Called without g_lock, so other callers are not held up while the thread winds down. A null
// sound returns at once.
void Join(const std::shared_ptr<Sound>& s) {
    // The thread ends at its next wait once stop is set.
    if (s && s->thread) WaitForSingleObject(s->thread, DurationMs(s->wave) + kDeviceSlackMs);
}

} // namespace

// Walks the RIFF chunks until the first usable data chunk, which must follow a fmt chunk. On
// failure out may already hold a format, so use it after a true result.
bool ParseWaveFile(const BYTE* b, size_t size, WaveFile* out, std::string* why) {
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (!b || size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return fail("no RIFF WAVE header");
    size_t end = size;
    // The RIFF length leaves out its own 8-byte header. Bytes past that length are ignored, and a
    // length beyond the buffer is cut to the buffer.
    const uint64_t riffEnd = 8ull + U32(b + 4);
    if (riffEnd < end) end = static_cast<size_t>(riffEnd);
    bool haveFmt = false;
    size_t pos = 12;
    // Room for a whole chunk header is required, so avail below cannot wrap around.
    while (pos + 8 <= end) {
        const uint32_t len = U32(b + pos + 4);
        const size_t body = pos + 8;
        const size_t avail = end - body;
        if (std::memcmp(b + pos, "fmt ", 4) == 0) {
            if (len < 16 || len > avail) return fail("fmt chunk cut short");
            WAVEFORMATEX& f = out->format;
            f.wFormatTag = U16(b + body);
            f.nChannels = U16(b + body + 2);
            f.nSamplesPerSec = U32(b + body + 4);
            f.nAvgBytesPerSec = U32(b + body + 8);
            f.nBlockAlign = U16(b + body + 12);
            f.wBitsPerSample = U16(b + body + 14);
            f.cbSize = 0;
            if (f.wFormatTag != WAVE_FORMAT_PCM) return fail("not PCM");
            if (f.nChannels == 0 || f.nChannels > 8 || f.nSamplesPerSec == 0 || f.nSamplesPerSec > 384000 ||
                (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 &&
                 f.wBitsPerSample != 32))
                return fail("unsupported PCM format");
            // Both values are worked out again instead of taken from the file: 2 channels of 16
            // bits at 44100 Hz give 4 and 176400. The checks above make them nonzero, which the
            // remainder below depends on.
            f.nBlockAlign = static_cast<WORD>(f.nChannels * (f.wBitsPerSample / 8));
            f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
            haveFmt = true;
        } else if (std::memcmp(b + pos, "data", 4) == 0) {
            if (!haveFmt) return fail("data before fmt");
            size_t n = len < avail ? len : avail; // a file cut short plays what it holds
            // Drops a partial frame at the end: 1003 bytes with a block of 4 become 1000.
            n -= n % out->format.nBlockAlign;
            if (n == 0) return fail("no samples");
            out->dataOffset = body;
            out->dataSize = n;
            return true;
        }
        if (len > avail) break;
        // Chunks start on even offsets, so an odd length is followed by a pad byte: a 5-byte body
        // at 20 puts the next chunk at 26.
        pos = body + len + (len & 1);
    }
    return fail(haveFmt ? "no data chunk" : "no fmt chunk");
}

bool IsSoundPlaying() {
    std::lock_guard<std::mutex> g(g_lock);
    // An asynchronous sound that ends by itself stays in g_current, so the thread has to be
    // polled; a zero timeout does that without blocking.
    return g_current && g_current->thread && WaitForSingleObject(g_current->thread, 0) == WAIT_TIMEOUT;
}

} // namespace plat

// A null name stops the current sound and waits for it. Otherwise the new sound is loaded and
// checked first, so a bad file leaves the old one playing.
BOOL PlaySound(LPCWSTR pszSound, HMODULE, DWORD fdwSound) {
    using namespace plat;
    std::shared_ptr<Sound> old;
    if (!pszSound) {
        {
            std::lock_guard<std::mutex> g(g_lock);
            StopLocked(&old);
        }
        Join(old);
        return TRUE;
    }
    // A loop ends by being stopped, so a synchronous one would keep its caller waiting.
    if ((fdwSound & SND_LOOP) && !(fdwSound & SND_ASYNC)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((fdwSound & SND_NOSTOP) && IsSoundPlaying()) return FALSE;

    auto s = std::make_shared<Sound>();
    s->loop = (fdwSound & SND_LOOP) != 0;
    std::string why;
    if (fdwSound & SND_MEMORY) {
        // Nothing is copied here: the caller's memory has to stay valid until playback ends.
        s->data = reinterpret_cast<const BYTE*>(pszSound);
        // The size is the RIFF length itself.
        const size_t size = 8 + U32(s->data + 4);
        if (!ParseWaveFile(s->data, size, &s->wave, &why)) {
            DebugPrintf(u"ERR:[PlaySound]: sound in memory: %S\r\n", why.c_str());
            return FALSE;
        }
    } else {
        FILE* f = plat_wfopen(pszSound, u"rb");
        if (!f) {
            DebugPrintf(u"ERR:[PlaySound]: cannot open %s (%u)\r\n", pszSound,
                        static_cast<unsigned>(GetLastError()));
            return FALSE;
        }
        BYTE chunk[16384];
        size_t n;
        // Stops soon after passing the limit, at most one chunk over, and the check below then
        // rejects the file.
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && s->bytes.size() <= kMaxFileBytes)
            s->bytes.insert(s->bytes.end(), chunk, chunk + n);
        fclose(f);
        if (s->bytes.size() > kMaxFileBytes) {
            DebugPrintf(u"ERR:[PlaySound]: %s is too large\r\n", pszSound);
            return FALSE;
        }
        // Taken after the last insert, since growing the vector can move its bytes.
        s->data = s->bytes.data();
        if (!ParseWaveFile(s->data, s->bytes.size(), &s->wave, &why)) {
            DebugPrintf(u"ERR:[PlaySound]: %s: %S\r\n", pszSound, why.c_str());
            return FALSE;
        }
    }
    s->stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!s->stop) return FALSE;
    {
        std::lock_guard<std::mutex> g(g_lock);
        StopLocked(&old);
    }
    Join(old);
    // The thread gets its own counted reference and deletes this holder; when the thread cannot be
    // created, it is deleted here.
    auto* arg = new std::shared_ptr<Sound>(s);
    {
        std::lock_guard<std::mutex> g(g_lock);
        s->thread = CreateThread(nullptr, 0, PlayerThread, arg, 0, nullptr);
        if (!s->thread) {
            delete arg;
            return FALSE;
        }
        // Published after the thread handle is set, under the same lock that IsSoundPlaying takes.
        g_current = s;
    }
    if (!(fdwSound & SND_ASYNC)) {
        WaitForSingleObject(s->thread, DurationMs(s->wave) + kDeviceSlackMs);
        std::lock_guard<std::mutex> g(g_lock);
        // Another call may have replaced the sound during the wait, so it is cleared just when it
        // is still this one.
        if (g_current == s) g_current.reset();
    }
    return TRUE;
}
