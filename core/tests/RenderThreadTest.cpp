// The pacing thread under the virtual clock: which redraw requests and timeouts give a paint.
#include <vector>

#include <gtest/gtest.h>

#include "core/RenderSurfaceGL.h"
#include "core/RenderThreadGL.h"

namespace {

class PacingThread : public CRenderThreadGL {
  public:
    BOOL IsSourceOpened() override { return 0; }
    void RenderFrame() override {}
    void OnKeyIdEvent(DWORD) override {}
    BOOL IsCurPanelVisible() override { return 1; }
    void SetAnimating(BOOL b) { m_bAnimating = b; }
};

// Counts the UI window's WM_PAINTs with their times; the test thread owns the window.
struct PaintRecorder {
    std::vector<DWORD> times;
    size_t Count() const { return times.size(); }
    DWORD Last() const { return times.empty() ? 0xFFFFFFFFu : times.back(); }
};
PaintRecorder* g_paints = nullptr;

LRESULT PaintWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        if (g_paints) g_paints->times.push_back(GetTickCount());
        EndPaint(hWnd, &ps);
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

HWND CreatePaintWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = PaintWndProc;
        wc.lpszClassName = u"RenderThreadTestWnd";
        RegisterClass(&wc);
        registered = true;
    }
    return CreateWindow(u"RenderThreadTestWnd", u"ui", WS_VISIBLE, 0, 0, 80, 48, nullptr, nullptr, nullptr,
                        nullptr);
}

// Lets the pacing thread act, then handles what reached the window, as the message loop would.
void Pump() {
    plat::SettleThreads();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

void Advance(uint64_t ms) {
    plat::AdvanceClock(ms);
    Pump();
}

class RenderThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetHeadless(true);
        plat::UseVirtualClock(1000);
        g_paints = &paints;
        hWnd = CreatePaintWindow();
        ASSERT_NE(hWnd, nullptr);
        Pump(); // the window's first paint
        paints.times.clear();
        thread.StartThread(hWnd, nullptr, nullptr, nullptr, 0, 250);
        // Start from a paint at a known time.
        Redraw();
        ASSERT_EQ(paints.Count(), 1u);
    }
    void TearDown() override {
        if (hWnd && IsWindow(hWnd)) DestroyWindow(hWnd);
        g_paints = nullptr;
    }

    // Asks for a redraw and lets the pacing thread and the window act on it.
    void Redraw() {
        thread.RequestRedraw();
        Pump();
    }

    PaintRecorder paints;
    HWND hWnd = nullptr;
    PacingThread thread;
};

TEST_F(RenderThreadTest, StillScreenPaintsOnlyOnTimeout) {
    EXPECT_EQ(thread.GetFrameTimeout(), 1000u);
    Advance(999);
    EXPECT_EQ(paints.Count(), 1u);
    Advance(1);
    EXPECT_EQ(paints.Count(), 2u);
    Advance(1000);
    EXPECT_EQ(paints.Count(), 3u);
    EXPECT_EQ(paints.Last(), 3000u);
}

TEST_F(RenderThreadTest, ManyRequestsBetweenWaitsGiveOnePaint) {
    thread.Suspend();
    thread.RequestRedraw();
    thread.RequestRedraw();
    thread.RequestRedraw();
    Pump();
    EXPECT_EQ(paints.Count(), 1u);
    thread.Resume(); // one paint for the resume itself; the pending requests were one event
    Pump();
    EXPECT_EQ(paints.Count(), 2u);
}

TEST_F(RenderThreadTest, TouchDownPaintsAtOnceAndSpacesTheMovesSeventeenMilliseconds) {
    Advance(100);
    Redraw(); // paint at 1100 (no touch)
    ASSERT_EQ(paints.Count(), 2u);
    thread.BeginFrameLimit(); // the press at 1100: painted at once, inside the gap
    Pump();
    EXPECT_EQ(paints.Count(), 3u);
    EXPECT_EQ(paints.Last(), 1100u);
    Advance(10);
    Redraw(); // a move 10 ms after the last paint: held back...
    EXPECT_EQ(paints.Count(), 3u);
    Advance(6);
    EXPECT_EQ(paints.Count(), 3u);
    Advance(1); // ...and painted when the 17 ms have passed, not at the paced timeout
    EXPECT_EQ(paints.Count(), 4u);
    EXPECT_EQ(paints.Last(), 1117u);
    Advance(17);
    Redraw(); // 17 ms later: at once
    EXPECT_EQ(paints.Count(), 5u);
    EXPECT_EQ(paints.Last(), 1134u);
}

TEST_F(RenderThreadTest, WithoutTouchARequestPaintsAtOnce) {
    Advance(5);
    Redraw();
    Redraw();
    EXPECT_EQ(paints.Count(), 3u);
    thread.BeginFrameLimit(); // the press paints at once
    Pump();
    EXPECT_EQ(paints.Count(), 4u);
    thread.EndFrameLimit(); // so does the release, even inside the gap
    Pump();
    EXPECT_EQ(paints.Count(), 5u);
    EXPECT_EQ(paints.Last(), 1005u);
}

TEST_F(RenderThreadTest, HeldBackMoveIsPaintedWhenTheGapEnds) {
    thread.SetFrameTimeout(20);
    Pump();
    thread.BeginFrameLimit();
    Pump();
    size_t before = paints.Count();
    Advance(5);
    Redraw(); // dropped
    EXPECT_EQ(paints.Count(), before);
    Advance(20); // the end of the gap brings the change, before the timeout
    EXPECT_EQ(paints.Count(), before + 1);
}

TEST_F(RenderThreadTest, EnableSwapZeroStopsPaintsUntilEnabledAgain) {
    plat::LogCapture log;
    thread.EnableSwap(0);
    EXPECT_FALSE(thread.IsResumed());
    EXPECT_FALSE(thread.IsSwapEnabled());
    for (int i = 0; i < 5; ++i) {
        Redraw();
        Advance(700);
    }
    EXPECT_EQ(paints.Count(), 1u);
    thread.EnableSwap(1);
    Pump();
    EXPECT_EQ(paints.Count(), 2u);
    EXPECT_EQ(paints.Last(), 4500u);
    EXPECT_TRUE(thread.IsResumed());
    EXPECT_TRUE(log.Contains("EnableSwap.0\n"));
    EXPECT_TRUE(log.Contains("UI Suspended.\n"));
    EXPECT_TRUE(log.Contains("EnableSwap.1\n"));
    EXPECT_TRUE(log.Contains("UI Resumed.\n"));
}

TEST_F(RenderThreadTest, SuspendAndResumeTwiceActOnce) {
    plat::LogCapture log;
    thread.Suspend();
    thread.Suspend();
    thread.Resume();
    thread.Resume();
    Pump();
    size_t suspended = 0, resumed = 0;
    for (const auto& l : log.Lines()) {
        suspended += l == "UI Suspended.\n";
        resumed += l == "UI Resumed.\n";
    }
    EXPECT_EQ(suspended, 1u);
    EXPECT_EQ(resumed, 1u);
    EXPECT_EQ(paints.Count(), 2u);
}

TEST_F(RenderThreadTest, SetFrameTimeoutWakesOnlyOnChange) {
    thread.SetFrameTimeout(1000); // the current value: no wake
    Pump();
    EXPECT_EQ(paints.Count(), 1u);
    thread.SetFrameTimeout(40); // a new value: wake, and waits of 40 ms from now on
    Pump();
    EXPECT_EQ(paints.Count(), 2u);
    Advance(40);
    Advance(40);
    EXPECT_EQ(paints.Count(), 4u);
    EXPECT_EQ(paints.Last(), 1080u);
}

TEST_F(RenderThreadTest, FlagsAndPresenting) {
    EXPECT_FALSE(thread.IsPresenting());
    thread.SetAnimating(1);
    EXPECT_TRUE(thread.IsPresenting());
    EXPECT_TRUE(thread.IsSwapEnabled());
}

TEST_F(RenderThreadTest, ThreadQuitsWhenTheWindowIsGone) {
    plat::LogCapture log;
    DestroyWindow(hWnd);
    Redraw();
    EXPECT_TRUE(log.Contains("---QUIT GUIRenderThreadProc!\r\n"));
    hWnd = CreatePaintWindow(); // a new window is not the thread's
    Pump();
    size_t n = paints.Count();
    Redraw();
    Advance(3000);
    EXPECT_EQ(paints.Count(), n);
}

class HeadlessSurface : public CRenderSurfaceGL {
  public:
    BOOL IsSourceOpened() override { return 0; }
    void RenderFrame() override {}
    void OnKeyIdEvent(DWORD) override {}
    BOOL IsCurPanelVisible() override { return 1; }
    void InitGLState() override { ++glStates; }
    void OnSurfaceCreated() override {}
    int glStates = 0;
};

// Without a display the program runs on: the failure is logged, frames show nothing, and the
// pacing still paints.
TEST_F(RenderThreadTest, HeadlessSurfaceFailsSoftly) {
    plat::LogCapture log;
    HeadlessSurface surface;
    EXPECT_EQ(surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250), 1);
    EXPECT_TRUE(log.Contains("ERROR: failed on eglGetDisplay\n"));
    EXPECT_EQ(surface.GetEGLSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(surface.glStates, 1);
    surface.Present();
    surface.Destroy();
}

TEST(RenderThreadTeardown, DestroyEndsTheThreadWithoutAdvancingTheClock) {
    plat::SetHeadless(true);
    plat::UseVirtualClock(0);
    PaintRecorder paints;
    g_paints = &paints;
    HWND hWnd = CreatePaintWindow();
    Pump();
    paints.times.clear();
    {
        PacingThread thread;
        thread.StartThread(hWnd, nullptr, nullptr, nullptr, 0, 250);
        Pump();
        thread.EnableSwap(0); // a suspended thread must end too
        Pump();
    }
    Advance(2000);
    EXPECT_EQ(paints.Count(), 0u);
    DestroyWindow(hWnd);
    g_paints = nullptr;
}

} // namespace

namespace {

TEST(FramePeriod, Table) {
    struct Case {
        const char* what;
        FramePeriodInput in;
        DWORD expected;
    } cases[] = {
        {"animating", {1, 1, 1, 500, 0}, 20},
        {"animating while not powered", {0, 1, 1, 500, 0}, 20},
        {"still: panel interval", {1, 0, 1, 250, 0}, 250},
        {"still: long panel interval", {1, 0, 1, 3000, 0}, 3000},
        {"still without panel", {1, 0, 0, 250, 0}, 500},
        {"not powered on", {0, 0, 1, 250, 0}, 1000},
        {"status bar animating", {1, 0, 1, 500, 1}, 40},
        {"status bar animating when not powered", {0, 0, 1, 500, 1}, 40},
        {"status bar never lengthens a short period", {1, 1, 1, 500, 1}, 20},
        {"status bar keeps a 30 ms panel interval", {1, 0, 1, 30, 1}, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramePeriod(c.in), c.expected) << c.what;
}

TEST(FramePeriod, TimeoutIsAtLeastCostPlusFive) {
    EXPECT_EQ(NextFrameTimeout(500, 10, 0), 500u);
    EXPECT_EQ(NextFrameTimeout(20, 15, 0), 20u);
    EXPECT_EQ(NextFrameTimeout(20, 16, 0), 21u);
    EXPECT_EQ(NextFrameTimeout(20, 300, 0), 305u);
    EXPECT_EQ(NextFrameTimeout(1000, 300, 1), 10u); // the logo runs at its own pace
}

} // namespace
