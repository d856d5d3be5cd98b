// The factory touch test on headless windows and the virtual clock: the drawing window and the
// strokes drawn on it, the button stage driven by factory commands and presses, and leaving the page.
#include <gtest/gtest.h>

#include <vector>

#include "core/WinMain.h"
#include "devices/display/PanelTouch.h"
#include "devices/tests/ClockTicker.h"
#include "gl/ScreenMetrics.h"
#include "platform/Gdi.h"
#include "platform/Kernel.h"
#include "platform/testing/WindowTest.h"

namespace {

// Leaves every message to the default handling; the tests only look at whether this window is
// visible.
LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Gives each test a new page and main window on an 800 x 480 screen, so the stage and factory
// value start afresh. Mouse input is sent rather than posted: SendMessage returns after the window
// procedure has run, so pixels can be checked at once. Painting and timers need Pump.
class PanelTouchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT inside the helper only leaves the helper; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"PanelTouchMain", MainProc));
        ScreenMetrics::SetForTesting(800, 480);
        m_main = CreateWindowEx(0, u"PanelTouchMain", u"MirevoUI", WS_VISIBLE, 0, 0, 800, 480, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(m_main, nullptr);
        g_hMainWnd = m_main;
        ASSERT_TRUE(
            m_page.Initialize(0x240000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    }
    void TearDown() override {
        // Cleared before the window is destroyed, so nothing that runs during destruction or the
        // drain finds a dead handle here.
        g_hMainWnd = nullptr;
        // TearDown also runs after a failed SetUp, when m_main may still be null.
        if (IsWindow(m_main)) DestroyWindow(m_main);
        plattest::DrainMessages(true); // a paint left undispatched would stay queued
        plat::UseRealClock();
    }
    // The page waits 10 ms after showing its window: the clock moves on while the call sleeps.
    void Enter() {
        devtest::ClockTicker ticker(1);
        m_page.OnEnterPanel(0, 0, nullptr);
    }
    void Pump() { plattest::DrainMessages(true); }
    // The last point of a stroke is where the next one starts: count what the window shows.
    int BlackPixels() {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        if (!plat::WindowPixels(m_page.GetTouchWindow(), rgba, &w, &h)) return -1;
        int n = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            n += rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 0 ? 1 : 0;
        return n;
    }
    // Reads one pixel from rows of four bytes: with a width of 800, (60, 20) starts at byte (20 *
    // 800 + 60) * 4 = 64240. CLR_INVALID marks an unreadable window or a point past its edge and
    // equals no RGB value. Coordinates must not be negative.
    COLORREF PixelAt(int x, int y) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        if (!plat::WindowPixels(m_page.GetTouchWindow(), rgba, &w, &h) || x >= w || y >= h)
            return CLR_INVALID;
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return RGB(p[0], p[1], p[2]);
    }
    // Packs x into the low word and y into the high word. Moves carry MK_LBUTTON even when no
    // press came before, so the stroke test shows that the press message starts a stroke, not the
    // button flag.
    void Mouse(UINT msg, int x, int y) {
        SendMessage(m_page.GetTouchWindow(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                    static_cast<LPARAM>(x | (y << 16)));
    }
    // Collects the ids in ascending order, so comparing with a vector checks exactly which buttons
    // are shown.
    std::vector<int> Shown() {
        std::vector<int> ids;
        for (int i = 0; i < CPanelTouch::TEST_BUTTONS; ++i)
            if (m_page.GetTestButton(i).IsShown()) ids.push_back(CPanelTouch::IDC_TOUCH_TEST_FIRST + i);
        return ids;
    }

    HWND m_main = nullptr;
    CPanelTouch m_page;
};

TEST_F(PanelTouchTest, EnteringShowsAWhiteFullScreenWindowOverEverything) {
    Enter();
    HWND touch = m_page.GetTouchWindow();
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(FindWindow(u"TouchWindow", u"Touch Wnd"), touch);
    EXPECT_TRUE(IsWindowVisible(touch));
    EXPECT_TRUE(m_page.IsTopmost());
    EXPECT_EQ(GetTopWindow(nullptr), touch);
    RECT rc{};
    GetWindowRect(touch, &rc);
    EXPECT_EQ(rc.right - rc.left, 800);
    EXPECT_EQ(rc.bottom - rc.top, 480);
    EXPECT_TRUE(IsWindowVisible(m_main)) << "the first entry leaves the program's window alone";
    Pump();
    EXPECT_EQ(PixelAt(0, 0), RGB(255, 255, 255));
    // The last pixel of the screen: PixelAt would give CLR_INVALID here if the window were any
    // smaller.
    EXPECT_EQ(PixelAt(799, 479), RGB(255, 255, 255));
    EXPECT_EQ(m_page.GetTestState(), CPanelTouch::TOUCH_TEST_DRAWING);
}

TEST_F(PanelTouchTest, StrokesAreDrawnOnlyBetweenAPressAndItsRelease) {
    Enter();
    Pump();
    Mouse(WM_MOUSEMOVE, 100, 100);
    Mouse(WM_MOUSEMOVE, 200, 100);
    EXPECT_EQ(BlackPixels(), 0) << "a move without a press draws nothing";

    Mouse(WM_LBUTTONDOWN, 10, 20);
    EXPECT_EQ(BlackPixels(), 0) << "a press alone draws nothing";
    Mouse(WM_MOUSEMOVE, 60, 20);
    Mouse(WM_MOUSEMOVE, 60, 70);
    // Released at the point of the last move, so the expected count has no further segment in it.
    Mouse(WM_LBUTTONUP, 60, 70);
    EXPECT_EQ(PixelAt(10, 20), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(35, 20), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(60, 20), RGB(0, 0, 0)) << "the corner: the second stroke starts there";
    EXPECT_EQ(PixelAt(60, 45), RGB(0, 0, 0));
    // The midpoint of the straight line from the press (10, 20) to the release (60, 70): it stays
    // white because the stroke follows each move.
    EXPECT_EQ(PixelAt(35, 45), RGB(255, 255, 255));
    const int drawn = BlackPixels();
    // The first segment covers x 10 to 59 on row 20, the second y 20 to 69 in column 60. The
    // corner is counted once, as the start of the second.
    EXPECT_EQ(drawn, 100) << "50 + 50 pixels, the stroke's last point not included";

    Mouse(WM_MOUSEMOVE, 300, 300);
    EXPECT_EQ(BlackPixels(), drawn) << "after the release moves draw nothing";
    Mouse(WM_LBUTTONDOWN, 400, 400);
    Mouse(WM_MOUSEMOVE, 400, 401);
    // From (400, 400) to (400, 401) only the start is drawn. A line from an earlier point such as
    // (300, 300) would add about a hundred pixels.
    EXPECT_EQ(BlackPixels(), drawn + 1) << "a new press starts at its own point, not the old one";

    // A repaint (the window shown again) clears the drawing to white.
    InvalidateRect(m_page.GetTouchWindow(), nullptr, TRUE);
    Pump();
    EXPECT_EQ(BlackPixels(), 0);
}

TEST_F(PanelTouchTest, FactoryCommandsOpenTheButtonStageOnce) {
    struct Step {
        const char* what;
        DWORD type, value;
        int state;
        DWORD storedValue;
        std::vector<int> shown;
    };
    // The rows run in order on one page, each from the state the row before left. The first shows
    // that a foreign type does not even store its value: 2 is sent and the initial 1 remains. The
    // last two show that recording 1 does not close the button stage, and that another 2 does not
    // start it over.
    const Step steps[] = {
        {"another type is ignored", 8, 2, CPanelTouch::TOUCH_TEST_DRAWING, 1, {}},
        {"value 1 is only recorded", 7, 1, CPanelTouch::TOUCH_TEST_DRAWING, 1, {}},
        {"value 2 opens the button stage", 7, 2, CPanelTouch::TOUCH_TEST_BUTTON, 2, {1190}},
        {"value 1 in the button stage is recorded", 7, 1, CPanelTouch::TOUCH_TEST_BUTTON, 1, {1190}},
        {"a second value 2 changes nothing", 7, 2, CPanelTouch::TOUCH_TEST_BUTTON, 2, {1190}},
    };
    Enter();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m_page.OnFactoryCmd(s.type, s.value);
        EXPECT_EQ(m_page.GetTestState(), s.state);
        EXPECT_EQ(m_page.GetFactoryValue(), s.storedValue);
        EXPECT_EQ(Shown(), s.shown);
    }
    EXPECT_TRUE(m_page.GetTestButton(0).IsEnabled());
    EXPECT_FALSE(m_page.GetTestButton(1).IsEnabled());
}

TEST_F(PanelTouchTest, FiveButtonsInTurnThenTheDrawingWindowComesBack) {
    Enter();
    ShowWindow(m_page.GetTouchWindow(), SW_HIDE); // the factory controller's part
    m_page.OnFactoryCmd(7, 2);
    // An id outside the test buttons must not advance the sequence.
    m_page.HandleControlMSG(1300, 1, 0, nullptr);
    EXPECT_EQ(Shown(), (std::vector<int>{1190})) << "other controls do nothing";
    std::vector<int> expect{1190};
    // Pressing 1190 + i reveals 1191 + i, so the four rounds end with 1190 to 1194 shown and only
    // the last one enabled.
    for (int i = 0; i < 4; ++i) {
        m_page.HandleControlMSG(1190 + i, 1, 0, nullptr);
        expect.push_back(1191 + i);
        EXPECT_EQ(Shown(), expect);
        EXPECT_EQ(m_page.GetTestButton(i).GetState(), 2) << "pressed buttons stay selected";
        EXPECT_FALSE(m_page.GetTestButton(i).IsEnabled());
        EXPECT_TRUE(m_page.GetTestButton(i + 1).IsEnabled());
        EXPECT_EQ(m_page.GetTestState(), CPanelTouch::TOUCH_TEST_BUTTON);
    }
    // The fifth button has no successor: its press ends the stage and starts the wait checked
    // below.
    m_page.HandleControlMSG(1194, 1, 0, nullptr);
    EXPECT_EQ(m_page.GetTestState(), CPanelTouch::TOUCH_TEST_BUTTON_DONE);
    // Stepping 499 ms and then 1 ms pins the limit from both sides.
    plat::AdvanceClock(499);
    Pump();
    EXPECT_EQ(Shown().size(), 5u) << "the buttons stay 500 ms";
    plat::AdvanceClock(1);
    // Must run before the clock moves on: the second 500 ms are counted from the moment the
    // buttons are taken away, which puts the window's return 1000 ms after the last press.
    Pump();
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(IsWindowVisible(m_page.GetTouchWindow()));
    plat::AdvanceClock(499);
    Pump();
    EXPECT_FALSE(IsWindowVisible(m_page.GetTouchWindow())) << "the drawing window 500 ms later";
    plat::AdvanceClock(1);
    {
        // Showing the window brings the page's 10 ms wait into the message handling, and that wait
        // would not end while the virtual clock stands still.
        devtest::ClockTicker ticker(1);
        Pump();
    }
    EXPECT_TRUE(IsWindowVisible(m_page.GetTouchWindow()));
    EXPECT_FALSE(IsWindowVisible(m_main)) << "the window that exists comes back over a hidden program";
    EXPECT_TRUE(m_page.IsTopmost());
}

TEST_F(PanelTouchTest, LeavingHidesTheWindowAndTheNextEntryBringsItBack) {
    Enter();
    HWND touch = m_page.GetTouchWindow();
    // Moves the page out of its initial state, so the checks for the drawing stage and value 1
    // after leaving prove a reset.
    m_page.OnFactoryCmd(7, 2);
    m_page.OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(IsWindowVisible(touch));
    EXPECT_FALSE(m_page.IsTopmost());
    EXPECT_EQ(m_page.GetTestState(), CPanelTouch::TOUCH_TEST_DRAWING);
    EXPECT_EQ(m_page.GetFactoryValue(), 1u);
    EXPECT_TRUE(IsWindow(touch)) << "the window stays for the process";

    Enter();
    EXPECT_EQ(m_page.GetTouchWindow(), touch) << "shown again, not made again";
    EXPECT_TRUE(IsWindowVisible(touch));
    EXPECT_TRUE(IsWindowVisible(m_main)) << "a hidden window is only shown";

    // Entering while the window is already visible goes the launch way: the program's window hides.
    Enter();
    EXPECT_TRUE(IsWindowVisible(touch));
    EXPECT_FALSE(IsWindowVisible(m_main));
}

} // namespace
