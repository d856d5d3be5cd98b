/*
 * Saves a numbered PNG of the first visible window at a fixed period, from a thread of its own.
 * Start makes the folder and the stop event and launches the thread; each time the wait on that
 * event runs out, a shot is captured, passed through the gamma ramp and then the backlight level,
 * and written. Stop signals the event and waits for the thread. The ramp and the level are
 * process-wide and may be set from other threads, so one is behind a lock and the other is atomic.
 */
#include "platform/Screenshots.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <png.h>
#include <sys/stat.h>
#include <vector>

#include <X11/Xlib.h>

#include "WindowInternal.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace plat {
namespace {

// The window being shot may go away between finding it and reading it: errors on a screenshot
// connection end that shot only. Errors on any other connection go to the handler before ours.
std::mutex g_errorLock;
// Connections whose X errors are swallowed; g_errorLock guards this list and the two handler
// variables.
std::vector<Display*> g_shotDisplays;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerSet = false;

// Returning 0 lets the failed Xlib call come back to its caller with a failure result. The earlier
// handler is called after the lock is released, so it does not run with g_errorLock held.
int OnXError(Display* dpy, XErrorEvent* ev) {
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> g(g_errorLock);
        for (Display* d : g_shotDisplays)
            if (d == dpy) return 0;
        previous = g_previousHandler;
    }
    return previous ? previous(dpy, ev) : 0;
}

Display* OpenShotDisplay() {
    Display* dpy = win::OpenXConnection(nullptr);
    if (!dpy) return nullptr;
    // The lock is held while the handler is installed, so an error on another thread waits in
    // OnXError until g_previousHandler has its value.
    std::lock_guard<std::mutex> g(g_errorLock);
    g_shotDisplays.push_back(dpy);
    // Installed once only: a second call would return OnXError as its own previous handler, and it
    // would then call itself without end.
    if (!g_handlerSet) {
        g_handlerSet = true;
        g_previousHandler = XSetErrorHandler(OnXError);
    }
    return dpy;
}

void CloseShotDisplay(Display* dpy) {
    if (!dpy) return;
    // Closing comes before removal from the list, because XCloseDisplay can still deliver pending
    // errors and these must be swallowed too.
    XCloseDisplay(dpy);
    std::lock_guard<std::mutex> g(g_errorLock);
    for (auto it = g_shotDisplays.begin(); it != g_shotDisplays.end(); ++it)
        if (*it == dpy) {
            g_shotDisplays.erase(it);
            break;
        }
}

// Returning FALSE ends the enumeration, so out receives the first window that is visible and has
// an X window; if there is none it keeps its old value.
BOOL FindShown(HWND h, LPARAM out) {
    if (!IsWindowVisible(h) || !X11WindowOf(h)) return TRUE;
    *reinterpret_cast<HWND*>(out) = h;
    return FALSE;
}

bool MakeDirs(const std::string& dir) {
    // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
    // slash.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also the answer when a plain file has the name, so the last step checks that a
    // directory is there.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool WritePng(const std::string& path, const ScreenPixels& pixels) {
    // The copy below indexes rgba from width and height, so a buffer of another size is refused
    // first.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() != static_cast<size_t>(pixels.width) * pixels.height * 4)
        return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(pixels.width) * pixels.height * 3);
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
        rgb[j] = pixels.rgba[i];
        rgb[j + 1] = pixels.rgba[i + 1];
        rgb[j + 2] = pixels.rgba[i + 2];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGB;
    // Written under a temporary name and then renamed, so a reader of path never finds a
    // half-written picture.
    const std::string tmp = path + ".tmp";
    if (!png_image_write_to_file(&image, tmp.c_str(), 0, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

ScreenshotWriter::ScreenshotWriter() = default;

ScreenshotWriter::~ScreenshotWriter() {
    Stop();
}

// If the thread is already running this returns true and keeps the old folder and period.
bool ScreenshotWriter::Start(const std::string& dir, DWORD periodMs) {
    if (m_thread) return true;
    if (dir.empty() || !MakeDirs(dir)) {
        DebugPrintfA("ERR:[Screenshots]: cannot make the folder %s\r\n", dir.c_str());
        return false;
    }
    m_dir = dir;
    // A period of 0 would make the wait in Run return at once and the loop spin.
    m_period = periodMs ? periodMs : 1;
    // The thread reads m_dir, m_period and m_stop, so all three are set before it is created. The
    // event is manual-reset and stays signalled once set.
    m_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!m_stop) return false;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_thread) {
        CloseHandle(m_stop);
        m_stop = nullptr;
        return false;
    }
    DebugPrintfA("MSG:[Screenshots]: a screenshot every %u ms to %s\r\n", static_cast<unsigned>(m_period),
                 dir.c_str());
    return true;
}

// Does nothing when no thread was started, so the destructor can follow an explicit Stop. Clearing
// the handles lets Start be used again.
void ScreenshotWriter::Stop() {
    if (!m_thread) return;
    SetEvent(m_stop);
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
    m_thread = m_stop = nullptr;
}

DWORD ScreenshotWriter::ThreadProc(LPVOID self) {
    static_cast<ScreenshotWriter*>(self)->Run();
    return 0;
}

void ScreenshotWriter::Run() {
    // The wait is both timer and stop signal: the first shot comes one period after the start, and
    // any result but a time-out ends the loop.
    while (WaitForSingleObject(m_stop, m_period) == WAIT_TIMEOUT)
        Shoot();
    CloseShotDisplay(m_dpy);
    m_dpy = nullptr;
}

namespace {
// Negative means that no level was set, and ApplyBacklight then leaves the pixels alone.
std::atomic<int> g_backlight{-1};
} // namespace

void SetScreenBacklight(int level) {
    g_backlight.store(level);
}

int ScreenBacklight() {
    return g_backlight.load();
}

// Level 20 gives a scale of 68, so a channel of 200 becomes 136. Level 0 is black, while level 1
// is already 49 percent. Alpha is not touched.
void ApplyBacklight(ScreenPixels& pixels, int level) {
    if (level < 0) return;
    // The panel is at full light from level 52 (the day default) and dims linearly below it.
    const int scale = level == 0 ? 0 : std::min(100, level + 48);
    if (scale >= 100) return;
    for (size_t i = 0; i + 3 < pixels.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            pixels.rgba[i + c] = static_cast<uint8_t>(pixels.rgba[i + c] * scale / 100);
}

namespace {
std::mutex g_gammaLock;
bool g_hasGamma = false;
uint16_t g_gamma[768];
} // namespace

// The ramp holds 256 entries each for red, green and blue, 768 in all. Null removes the ramp.
void SetScreenGammaRamp(const uint16_t* ramp768) {
    std::lock_guard<std::mutex> g(g_gammaLock);
    g_hasGamma = ramp768 != nullptr;
    if (ramp768) std::memcpy(g_gamma, ramp768, sizeof(g_gamma));
}

// When no ramp is set the caller's array is left unwritten, so the result must be tested first. A
// null argument just asks whether there is one.
bool ScreenGammaRamp(uint16_t* ramp768) {
    std::lock_guard<std::mutex> g(g_gammaLock);
    if (g_hasGamma && ramp768) std::memcpy(ramp768, g_gamma, sizeof(g_gamma));
    return g_hasGamma;
}

void ApplyGammaRamp(ScreenPixels& pixels, const uint16_t* ramp768) {
    if (!ramp768) return;
    for (size_t i = 0; i + 3 < pixels.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) {
            // A green value of 10 is looked up at 1 * 256 + 10 = 266. Entries are taken as 8-bit
            // levels, and larger ones are cut to 255.
            const uint16_t v = ramp768[c * 256 + pixels.rgba[i + c]];
            pixels.rgba[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
}

void ScreenshotWriter::Shoot() {
    HWND shown = nullptr;
    EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
    // A shown window with an X window means the shared connection is open, threads enabled.
    if (!shown || !DisplayAvailable()) return;
    // The connection is opened at the first shot that needs it and kept for later ones; Run closes
    // it on this same thread.
    if (!m_dpy && !(m_dpy = OpenShotDisplay())) return;
    ScreenPixels pixels;
    if (!CaptureScreen(m_dpy, shown, pixels)) return;
    uint16_t ramp[768];
    if (ScreenGammaRamp(ramp)) ApplyGammaRamp(pixels, ramp);
    ApplyBacklight(pixels, g_backlight.load());
    char name[32];
    // The number goes up only after a successful write, so a failed shot's name is tried again and
    // the files have no gaps. The first is shot-0001.png.
    std::snprintf(name, sizeof name, "/shot-%04d.png", m_count.load() + 1);
    if (!WritePng(m_dir + name, pixels)) {
        // Logged for the first failure only, or a full disk would add a line each period.
        if (!m_failedLogged) DebugPrintfA("ERR:[Screenshots]: cannot write %s%s\r\n", m_dir.c_str(), name);
        m_failedLogged = true;
        return;
    }
    m_count.fetch_add(1);
}

} // namespace plat
