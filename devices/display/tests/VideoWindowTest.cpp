// The camera video window over the platform's video port on the virtual clock: the port it starts,
// the picture in the overlay inside the window's rectangle, the colour-system watch restarting the
// port on a change, signal loss, and the display modes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/SettingsStore.h"
#include "devices/display/VideoWindow.h"
#include "devices/tests/ClockTicker.h"
#include "platform/DDraw.h"
#include "platform/Gdi.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

class VideoWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        // Starting and stopping the port are X round trips: on a loaded machine they can outlast the
        // usual settle grace, and the clock would then move on before the window's pause began.
        plat::SetSettleGrace(20000);
        plat::SetVideoInputSignal(true, 0);
        ASSERT_TRUE(win.Initialize(nullptr, &settings));
    }
    void TearDown() override {
        Blocking([&] { win.StopVideo(); }, 0);
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
    // The window's calls pause (200 ms before showing, 500 ms between stop and start): run them on
    // a thread of their own while the clock moves on.
    void Blocking(const std::function<void()>& fn, DWORD ms) { devtest::RunBlocking(fn, ms); }
    static std::vector<uint16_t> Frame(uint16_t color, int w = 720, int h = 480) {
        return std::vector<uint16_t>(static_cast<size_t>(w) * h, color);
    }
    // The colour system the window detects is kept in the unit's registry: a unit of its own per
    // test, so a run of every test in one process starts each from the default.
    plat::ScopedTempUnit unit;
    CSettingsStore settings;
    CVideoWindow win;
};

TEST_F(VideoWindow, StartedPortShowsTheInputInsideTheWindowRectangle) {
    const int before = plat::VideoPortsStarted();
    Blocking([&] { win.StartVideo(); }, 200);
    ASSERT_TRUE(win.IsStarted());
    EXPECT_EQ(plat::VideoPortsStarted(), before + 1);
    DDVIDEOPORTDESC d{};
    ASSERT_TRUE(plat::LastVideoPortDesc(&d));
    EXPECT_EQ(d.dwFieldWidth, 720u);
    EXPECT_EQ(d.dwFieldHeight, 480u + 15u); // NTSC lines and top offset
    EXPECT_EQ(d.dwMicrosecondsPerField, 1000u / 60u);
    EXPECT_EQ(d.dwMaxPixelsPerSecond, 480u * 30u * 720u);

    ASSERT_TRUE(plat::DeliverVideoFrame(Frame(0xF800).data(), 720, 480)); // red
    std::vector<uint8_t> screen(800u * 480u * 4u, 0);
    plat::ComposeOverlaysOnto(screen, 800, 480);
    auto px = [&](int x, int y) { return &screen[(static_cast<size_t>(y) * 800 + x) * 4]; };
    EXPECT_EQ(px(144 + 10, 80 + 10)[0], 255); // inside (144, 80, 512 x 288)
    EXPECT_EQ(px(144 + 10, 80 + 10)[1], 0);
    EXPECT_EQ(px(144 + 511, 80 + 287)[0], 255);
    EXPECT_EQ(px(143, 80)[0], 0); // outside stays the UI's
    EXPECT_EQ(px(144, 80 + 288)[0], 0);

    Blocking([&] { win.StopVideo(); }, 0);
    EXPECT_FALSE(win.IsStarted());
    EXPECT_EQ(plat::RunningVideoPorts(), 0);
    EXPECT_EQ(plat::ShownOverlayCount(), 0);
    EXPECT_FALSE(plat::DeliverVideoFrame(Frame(0xF800).data(), 720, 480));
}

TEST_F(VideoWindow, ColourSystemWatchRestartsThePortOnAChange) {
    win.SetVideoFormat(2, FALSE);
    Blocking([&] { win.StartVideo(); }, 200);
    ASSERT_TRUE(win.IsStarted());
    const int started = plat::VideoPortsStarted();

    // Same system: nothing happens.
    Blocking([&] { win.OnColorSignalCheck(); }, 0);
    EXPECT_EQ(plat::VideoPortsStarted(), started);

    // The source turns PAL: stop, 500 ms, start again with 576 lines at 25 frames, top offset 1.
    plat::SetVideoInputSignal(true, 4);
    struct Check {
        static DWORD Proc(LPVOID p) {
            static_cast<CVideoWindow*>(p)->OnColorSignalCheck();
            return 0;
        }
    };
    HANDLE t = CreateThread(nullptr, 0, &Check::Proc, &win, 0, nullptr);
    plat::AdvanceClock(499);
    EXPECT_EQ(plat::VideoPortsStarted(), started) << "restarted before the 500 ms pause";
    EXPECT_FALSE(win.IsStarted());
    plat::AdvanceClock(1 + 200);
    ASSERT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(plat::VideoPortsStarted(), started + 1);
    EXPECT_TRUE(win.IsStarted());
    EXPECT_EQ(win.ColorSystem(), 4);
    EXPECT_EQ(win.FrameRate(), 25);
    EXPECT_EQ(win.TopOffset(), 1);
    DDVIDEOPORTDESC d{};
    ASSERT_TRUE(plat::LastVideoPortDesc(&d));
    EXPECT_EQ(d.dwFieldHeight, 576u + 1u);
    EXPECT_EQ(d.dwMicrosecondsPerField, 1000u / 50u);
    EXPECT_EQ(settings.GetWord(109), 4u); // format 2 keeps the DVD standard

    // A detected system outside 0-7, or no signal, changes nothing.
    plat::SetVideoInputSignal(true, 9);
    Blocking([&] { win.OnColorSignalCheck(); }, 0);
    EXPECT_EQ(win.ColorSystem(), 4);
}

TEST_F(VideoWindow, SignalLossHidesTheOverlayAndItsReturnShowsIt) {
    Blocking([&] { win.StartVideo(); }, 200);
    ASSERT_EQ(plat::ShownOverlayCount(), 1);
    plat::SetVideoInputSignal(false, 0);
    Blocking([&] { win.OnColorSignalCheck(); }, 0);
    EXPECT_EQ(plat::ShownOverlayCount(), 0);
    EXPECT_FALSE(win.SignalPresent());
    EXPECT_TRUE(win.IsStarted()) << "a lost signal keeps the port";
    plat::SetVideoInputSignal(true, 0);
    Blocking([&] { win.OnColorSignalCheck(); }, 200);
    EXPECT_EQ(plat::ShownOverlayCount(), 1);
    EXPECT_TRUE(win.SignalPresent());
}

TEST_F(VideoWindow, TheShownWindowIsFilledWithTheKeyColourByItsOwnThread) {
    // Shown by the starting thread before any frame arrives; erased once this thread, its owner,
    // takes the messages sent to it (only those: the colour-signal timer stays queued).
    Blocking([&] { win.StartVideo(); }, 200);
    ASSERT_TRUE(win.IsStarted());
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_FALSE(plat::WindowPixels(win.Window(), rgba, &w, &h)) << "not by the starting thread";
    MSG m;
    PeekMessage(&m, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
    ASSERT_TRUE(plat::WindowPixels(win.Window(), rgba, &w, &h));
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 288);
    int keyed = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        keyed += rgba[i] == 8 && rgba[i + 1] == 8 && rgba[i + 2] == 8 ? 1 : 0;
    EXPECT_EQ(keyed, w * h) << "the whole client area";
}

TEST_F(VideoWindow, DisplayModesSetTheirRectangles) {
    struct Case {
        int mode;
        int x, y, w, h;
    };
    const Case cases[] = {{0, 0, 0, 800, 480},
                          {2, 300, 72, 384, 224},
                          {4, 168, 72, 464, 256},
                          {5, 10, 10, 780, 380},
                          {1, 144, 80, 512, 288}};
    for (const Case& c : cases) {
        win.SetDisplayMode(c.mode);
        int x = -1, y = -1, w = -1, h = -1;
        win.GetVideoRect(&x, &y, &w, &h);
        EXPECT_EQ(win.DisplayMode(), c.mode);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h}))
            << "mode " << c.mode;
    }
    win.SetDisplayMode(6);
    EXPECT_EQ(win.DisplayMode(), 1);
    int w = 0;
    win.GetVideoRect(nullptr, nullptr, &w, nullptr);
    EXPECT_EQ(w, 512);
}

TEST_F(VideoWindow, NoDirectDrawLeavesTheWindowStopped) {
    plat::SetDirectDrawAvailable(false);
    CVideoWindow other;
    EXPECT_FALSE(other.Initialize(nullptr, &settings));
    other.StartVideo();
    EXPECT_FALSE(other.IsStarted());
    plat::SetDirectDrawAvailable(true);
}

} // namespace
