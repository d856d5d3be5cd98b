// Screenshots of the running program: every period of the platform clock, a PNG of what the X
// server shows of the program's top-level window (overlays included), written by a thread of its
// own over an X connection of its own, never by the UI thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/Screen.h"
#include "platform/Types.h"

namespace plat {

// The unit's backlight as the eye sees the screen: shots darken by it (level 0 black, 52 and above
// as drawn; -1, no backlight driver, as drawn). Set by the virtual unit's backlight driver.
void SetScreenBacklight(int level);
int ScreenBacklight();
// The pixels as the backlight at level shows them.
void ApplyBacklight(ScreenPixels& pixels, int level);

// The panel's gamma ramp as the display driver last took it: 768 levels (256 each of red, green,
// blue, each 0..255); shots map every pixel through it. Null: no ramp (shots as drawn).
void SetScreenGammaRamp(const uint16_t* ramp768);
bool ScreenGammaRamp(uint16_t* ramp768);
// The pixels as the ramp maps them (null ramp: unchanged).
void ApplyGammaRamp(ScreenPixels& pixels, const uint16_t* ramp768);

// An 8-bit RGB PNG of the pixels: written to a temporary file beside path, then renamed over it.
bool WritePng(const std::string& path, const ScreenPixels& pixels);

class ScreenshotWriter {
  public:
    ScreenshotWriter();
    ~ScreenshotWriter();
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Creates dir when missing and starts the thread: each time periodMs have passed it writes
    // dir/shot-0001.png, shot-0002.png ... of the first shown top-level window that has an X
    // window (no window yet, no display: no shot). False when dir or the thread cannot be made.
    bool Start(const std::string& dir, DWORD periodMs);
    // Ends the thread (a shot being written is finished first).
    void Stop();
    // Shots written so far.
    int Count() const { return m_count.load(); }

  private:
    static DWORD ThreadProc(LPVOID self);
    void Run();
    void Shoot();

    std::string m_dir;
    DWORD m_period = 5000;
    HANDLE m_stop = nullptr;
    HANDLE m_thread = nullptr;
    Display* m_dpy = nullptr; // the thread's own connection
    bool m_failedLogged = false;
    std::atomic<int> m_count{0};
};

} // namespace plat
