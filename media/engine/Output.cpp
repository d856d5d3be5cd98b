/*
 * Plays decoded sound and draws decoded pictures. OpenAudioSink picks an ALSA device or a sink
 * that only counts frames against the platform clock; both report frames written and frames heard,
 * and the second number serves as the playback clock. VideoOut scales each picture into its own
 * pixel buffer and copies that to an X child window when there is one. Its owner has to be set and
 * found visible by Update before Present draws. Each sink and each VideoOut guards its state with
 * its own mutex, while the X connection is shared.
 */
#include "Output.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <alsa/asoundlib.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/Text.h"

namespace csr {
namespace {

// Discards the samples and works out what would have been heard from elapsed time. It starts
// stopped, so the count of heard frames stays at 0 until SetRunning(true), unless it is unpaced.
class ClockSink final : public AudioSink {
  public:
    explicit ClockSink(bool unpaced) : m_unpaced(unpaced), m_t0(plat::NowMs()) {}
    int Kind() const override { return 2; }
    int64_t Written() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_written;
    }
    int64_t Played() override {
        std::lock_guard<std::mutex> g(m_lock);
        return PlayedLocked();
    }
    void Write(const int16_t*, int frames) override {
        std::lock_guard<std::mutex> g(m_lock);
        // Folding has to come before the new frames are added. Otherwise time spent with nothing
        // left to play would count at once against the new frames, and they would appear already
        // heard.
        Fold();
        m_written += frames;
    }
    void SetRunning(bool running) override {
        std::lock_guard<std::mutex> g(m_lock);
        Fold();
        m_running = running;
    }
    void Reset() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_written = m_base = 0;
        m_t0 = plat::NowMs();
    }

  private:
    // Needs m_lock held. At 48000 frames a second, 250 ms after a fold gives the base plus 12000,
    // but if only 4800 frames were ever written the result stops at 4800. A stopped sink stays at
    // its base, and an unpaced one counts each frame as heard once written.
    int64_t PlayedLocked() const {
        if (m_unpaced) return m_written;
        if (!m_running) return m_base;
        int64_t p = m_base + static_cast<int64_t>((plat::NowMs() - m_t0) * kOutRate / 1000);
        return std::min(p, m_written);
    }
    // What was heard so far becomes the base; time restarts now (also after running dry).
    void Fold() {
        m_base = PlayedLocked();
        m_t0 = plat::NowMs();
    }
    std::mutex m_lock;
    bool m_unpaced;
    bool m_running = false;
    int64_t m_written = 0, m_base = 0;
    uint64_t m_t0;
};

// Owns the PCM handle and closes it when destroyed. m_running starts true, so a first
// SetRunning(false) reaches the device instead of being taken for a repeat.
class AlsaSink final : public AudioSink {
  public:
    explicit AlsaSink(snd_pcm_t* pcm) : m_pcm(pcm) {}
    ~AlsaSink() override { snd_pcm_close(m_pcm); }
    int Kind() const override { return 1; }
    int64_t Written() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_written;
    }
    int64_t Played() override {
        std::lock_guard<std::mutex> g(m_lock);
        snd_pcm_sframes_t delay = 0;
        // The delay is the number of frames still queued ahead of the listener: 48000 written with
        // a delay of 24000 means 24000 heard. If the device cannot tell, everything written counts
        // as heard.
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0) delay = 0;
        return std::max<int64_t>(0, m_written - delay);
    }
    void Write(const int16_t* samples, int frames) override {
        std::lock_guard<std::mutex> g(m_lock);
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, samples, static_cast<snd_pcm_uframes_t>(frames));
            // After an underrun or a suspend the stream has to be prepared again before it accepts
            // data. The samples not yet taken are then offered once more, so none are skipped or
            // counted twice.
            if (n == -EPIPE || n == -ESTRPIPE) {
                snd_pcm_prepare(m_pcm);
                continue;
            }
            if (n < 0) {
                DebugPrintfA("ERR:[CSRMedia::AlsaSink]: write failed: %s\r\n",
                             snd_strerror(static_cast<int>(n)));
                m_written += frames; // keep the clock moving past a broken device
                return;
            }
            m_written += n;
            frames -= static_cast<int>(n);
            // A frame is two interleaved samples, left and right, so the pointer moves twice as
            // far as the frame count.
            samples += n * 2;
        }
    }
    void SetRunning(bool running) override {
        std::lock_guard<std::mutex> g(m_lock);
        // Repeated calls stop here. A second pause request could fail on a stream already paused,
        // and the fallback below would then throw away the buffered sound.
        if (running == m_running) return;
        m_running = running;
        if (snd_pcm_pause(m_pcm, running ? 0 : 1) < 0 && !running) {
            // A device without pause: what is buffered is dropped and counts as heard.
            snd_pcm_drop(m_pcm);
            snd_pcm_prepare(m_pcm);
        }
    }
    void Reset() override {
        std::lock_guard<std::mutex> g(m_lock);
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        // The device buffer is empty after the drop, so the written count has to restart with it,
        // or Played would report old frames as heard.
        m_written = 0;
        if (!m_running) snd_pcm_pause(m_pcm, 1);
    }

  private:
    std::mutex m_lock;
    snd_pcm_t* m_pcm;
    bool m_running = true;
    int64_t m_written = 0;
};

// ALSA prints its own complaints to stderr; ours is one log line.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::string DeviceSetting() {
    HKEY key;
    std::string dev = "default";
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\CSRMedia", 0, KEY_READ, &key) == 0) {
        WCHAR buf[128] = {};
        // One WCHAR is held back so that the zeroed buffer stays terminated even if the stored
        // string has no terminator. A failed query, another value type or an empty string leaves
        // "default".
        DWORD type = 0, size = sizeof(buf) - sizeof(WCHAR);
        if (RegQueryValueEx(key, u"AudioDevice", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == 0 &&
            type == REG_SZ && buf[0])
            dev = plat::ToUtf8(buf);
        RegCloseKey(key);
    }
    return dev;
}

} // namespace

std::unique_ptr<AudioSink> OpenAudioSink(bool unpaced) {
    // With a virtual clock no device is opened, since real hardware would run on real time. The
    // sink is still paced in that case unless unpaced was asked for.
    if (unpaced || plat::IsVirtualClock()) return std::make_unique<ClockSink>(unpaced);
    std::string dev = DeviceSetting();
    // ALSA's "null" device takes any amount at once (no timing): the clock sink stands in for it.
    if (dev != "clock" && dev != "null") {
        static std::once_flag quiet;
        std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });
        snd_pcm_t* pcm = nullptr;
        int r = snd_pcm_open(&pcm, dev.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        // Asks for stereo 16-bit at kOutRate, lets ALSA resample if the hardware differs, and
        // requests a latency of 500000 microseconds, which is 24000 frames.
        if (r == 0)
            r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, kOutRate, 1,
                                   500000);
        if (r == 0) return std::make_unique<AlsaSink>(pcm);
        // Set only when the device opened but refused the parameters; after a failed open there is
        // nothing to close.
        if (pcm) snd_pcm_close(pcm);
        // Only the first failure is logged, though the device is tried again on each call.
        static std::once_flag once;
        std::call_once(once, [&] {
            DebugPrintfA("WAR:[CSRMedia]: no sound device \"%s\" (%s): playing to the clock-paced sink\r\n",
                         dev.c_str(), snd_strerror(r));
        });
    }
    return std::make_unique<ClockSink>(false);
}

// ---- video --------------------------------------------------------------------------------------

namespace {

// The engine's own X connection: the owner's window may go at any time (its X window and our child
// with it), and a request on a window that is gone must not end the process through Xlib's default
// error handler. Errors of this connection are ignored; others go to the handler before ours.
Display* g_dpy = nullptr;
XErrorHandler g_previousHandler = nullptr;

// Xlib has one error handler for the whole process, so errors from other connections must be
// passed on. Xlib ignores the return value.
int OnXError(Display* d, XErrorEvent* e) {
    if (d == g_dpy) return 0;
    return g_previousHandler ? g_previousHandler(d, e) : 0;
}

// Tried once per process. A null result is kept, and callers take it to mean that there is no X
// output.
Display* EngineDisplay() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!plat::X11Display()) return; // headless; also makes Xlib thread-safe first
        g_dpy = XOpenDisplay(nullptr);
        if (g_dpy) g_previousHandler = XSetErrorHandler(&OnXError);
    });
    return g_dpy;
}

} // namespace

VideoOut::~VideoOut() {
    std::lock_guard<std::mutex> g(m_lock);
    DestroyX();
    sws_freeContext(m_sws);
}

// Needs m_lock held. Clearing m_win and m_parentX makes the next Update build a new child window
// if the owner has an X window.
void VideoOut::DestroyX() {
    Display* d = EngineDisplay();
    if (m_image) {
        auto* img = static_cast<XImage*>(m_image);
        // XDestroyImage would otherwise free the buffer that belongs to the m_pixels vector.
        img->data = nullptr; // the pixels are ours
        XDestroyImage(img);
        m_image = nullptr;
    }
    if (d && m_gc) XFreeGC(d, static_cast<GC>(m_gc));
    m_gc = nullptr;
    if (d && m_win) {
        XDestroyWindow(d, m_win);
        XFlush(d);
    }
    m_win = 0;
    m_parentX = 0;
}

void VideoOut::SetOwner(HWND owner) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (owner != m_owner) DestroyX();
        m_owner = owner;
    }
    // Called after the inner block has released the lock, because Update takes the same
    // non-recursive mutex and would deadlock.
    Update();
}

HWND VideoOut::Owner() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_owner;
}

void VideoOut::SetKeepAspect(bool keep) {
    std::lock_guard<std::mutex> g(m_lock);
    m_keepAspect = keep;
}

void VideoOut::Update() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_owner || !IsWindow(m_owner)) {
        m_visible = false;
        return;
    }
    RECT rc{};
    GetClientRect(m_owner, &rc);
    // The size is stored before any X work, so Present can scale and count pictures without a
    // display too.
    m_w = rc.right - rc.left;
    m_h = rc.bottom - rc.top;
    m_visible = IsWindowVisible(m_owner) != 0;
    Display* d = EngineDisplay();
    unsigned long parent = d ? plat::X11WindowOf(m_owner) : 0;
    // The child belongs to one particular parent, so it is dropped when the owner's X window
    // changes or is no longer there.
    if (parent != m_parentX) DestroyX();
    // X refuses windows of zero width or height, so creating or resizing waits for a real size.
    if (!parent || m_w <= 0 || m_h <= 0) return;
    if (!m_win) {
        // A child of the owner's X window: it moves and hides with it.
        m_win = XCreateSimpleWindow(d, parent, 0, 0, static_cast<unsigned>(m_w), static_cast<unsigned>(m_h),
                                    0, 0, BlackPixel(d, DefaultScreen(d)));
        m_parentX = parent;
        m_gc = XCreateGC(d, m_win, 0, nullptr);
        XMapWindow(d, m_win);
    } else {
        XMoveResizeWindow(d, m_win, 0, 0, static_cast<unsigned>(m_w), static_cast<unsigned>(m_h));
    }
    XFlush(d);
}

bool VideoOut::Present(const AVFrame* f) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_owner || !m_visible || m_w <= 0 || m_h <= 0 || f->width <= 0 || f->height <= 0) return false;
    if (!IsWindow(m_owner)) { // gone without an Update: its X window took our child along
        m_visible = false;
        return false;
    }
    int dw = m_w, dh = m_h;
    if (m_keepAspect) {
        // A sample aspect ratio of 0 means unknown and is taken as square pixels. A 720x576 frame
        // with 64:45 pixels has an aspect of 1024/576, about 1.78.
        double sar = f->sample_aspect_ratio.num > 0 ? av_q2d(f->sample_aspect_ratio) : 1.0;
        double aspect = f->width * sar / f->height;
        // Shrinks whichever side is too long. In an 800x480 owner a 16:9 picture becomes 800x450
        // with 15 rows above and below, and a 4:3 picture becomes 640x480 with 80 columns on each
        // side.
        if (dw > dh * aspect)
            dw = std::max(1, static_cast<int>(dh * aspect + 0.5));
        else
            dh = std::max(1, static_cast<int>(dw / aspect + 0.5));
    }
    size_t need = static_cast<size_t>(m_w) * static_cast<size_t>(m_h);
    // Scaling writes only the picture's rectangle, so the borders must be cleared when the layout
    // changes or parts of an older picture would remain there.
    if (m_pixels.size() != need || m_lastW != dw || m_lastH != dh) m_pixels.assign(need, 0);
    // Reuses the context while sizes and format stay the same, and otherwise replaces it. On
    // failure m_sws becomes null, so the next picture tries again.
    m_sws = sws_getCachedContext(m_sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), dw, dh,
                                 AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    int x0 = (m_w - dw) / 2, y0 = (m_h - dh) / 2;
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(m_pixels.data() + static_cast<size_t>(y0) * m_w + x0),
                       nullptr, nullptr, nullptr};
    // The stride is a full buffer row, 3200 bytes for a width of 800, so each picture row starts
    // at the same column and skips the borders.
    int stride[4] = {m_w * 4, 0, 0, 0};
    sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, stride);
    m_lastW = dw;
    m_lastH = dh;
    Display* d = EngineDisplay();
    if (d && m_win) {
        int depth = DefaultDepth(d, DefaultScreen(d));
        if (depth == 24 || depth == 32) {
            if (!m_image || m_imageW != m_w || m_imageH != m_h) {
                if (m_image) {
                    static_cast<XImage*>(m_image)->data = nullptr;
                    XDestroyImage(static_cast<XImage*>(m_image));
                }
                m_image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), static_cast<unsigned>(depth),
                                       ZPixmap, 0, reinterpret_cast<char*>(m_pixels.data()),
                                       static_cast<unsigned>(m_w), static_cast<unsigned>(m_h), 32, m_w * 4);
                m_imageW = m_w;
                m_imageH = m_h;
            }
            auto* img = static_cast<XImage*>(m_image);
            // Set for each picture, because the assign above may have moved the vector's storage
            // while the image was kept.
            img->data = reinterpret_cast<char*>(m_pixels.data());
            XPutImage(d, m_win, static_cast<GC>(m_gc), img, 0, 0, 0, 0, static_cast<unsigned>(m_w),
                      static_cast<unsigned>(m_h));
            XFlush(d);
        }
    }
    // Also reached without an X window or with another colour depth, so the count means pictures
    // converted, not necessarily shown.
    ++m_frames;
    return true;
}

uint64_t VideoOut::Frames() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_frames;
}

// Gives the scaled picture's size without borders, for example 800x450 in an 800x480 owner, and
// 0x0 before the first picture.
void VideoOut::LastSize(int* w, int* h) {
    std::lock_guard<std::mutex> g(m_lock);
    *w = m_lastW;
    *h = m_lastH;
}

} // namespace csr
