// unitctl's factory controller on headless windows: the factory commands it sends to the UI window,
// the touch test's stages (the drawing window taken away for the button stage), and bad requests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/testing/WindowTest.h"
#include "sim/ControlServer.h"
#include "sim/FactoryControl.h"

namespace {

// Holds the (wParam, lParam) pairs UiProc has seen, in order of arrival. It sits at file level
// because a window procedure is a plain function and can't reach the fixture's members.
std::vector<std::pair<WPARAM, LPARAM>> g_cmds;

// Records the factory command and still hands it on, like any other message, to DefWindowProc,
// which window creation and destruction depend on.
LRESULT UiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_FACTORY_CMD) g_cmds.push_back({w, l});
    return DefWindowProc(h, m, w, l);
}

class FactoryControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"FactoryControlUI", UiProc));
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"TouchWindow", DefWindowProc));
        g_cmds.clear();
        m_ui = CreateWindowEx(0, u"FactoryControlUI", u"ui", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr,
                              nullptr, nullptr);
        m_touch = CreateWindowEx(0, u"TouchWindow", u"Touch Wnd", WS_VISIBLE, 0, 0, 800, 480, nullptr,
                                 nullptr, nullptr, nullptr);
        // RunFactoryCommand finds its target through this global, so it has to hold a live window
        // before a test sends anything.
        g_hUIWnd = m_ui;
    }
    void TearDown() override {
        // Cleared before the windows go, so the global never holds the handle of a destroyed
        // window.
        g_hUIWnd = nullptr;
        DestroyWindow(m_touch);
        DestroyWindow(m_ui);
        plattest::DrainMessages(true);
        plat::UseRealClock();
    }
    HWND m_ui = nullptr;
    HWND m_touch = nullptr;
};

TEST_F(FactoryControl, CommandsReachTheUiWindowAndTheButtonStageHidesTheDrawingWindow) {
    struct Case {
        std::vector<std::string> args;
        int rc;
        // What g_cmds must hold after the call. It is empty for refused requests, so a bad second
        // argument must not let the first one through.
        std::vector<std::pair<WPARAM, LPARAM>> sent;
        bool touchVisible;
    } cases[] = {
        {{"8", "4"}, sim::CTL_OK, {{8, 4}}, true},
        {{"0x7", "1"}, sim::CTL_OK, {{7, 1}}, true},
        {{"touch", "draw"}, sim::CTL_OK, {{7, 1}}, true},
        {{"touch", "buttons"}, sim::CTL_OK, {{7, 2}}, false},
        {{}, sim::CTL_USAGE, {}, true},
        {{"7"}, sim::CTL_USAGE, {}, true},
        {{"7", "2", "3"}, sim::CTL_USAGE, {}, true},
        {{"x", "2"}, sim::CTL_USAGE, {}, true},
        {{"-1", "2"}, sim::CTL_USAGE, {}, true},
        {{"7", "0x100000000"}, sim::CTL_USAGE, {}, true},
        {{"touch", "other"}, sim::CTL_USAGE, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)")
                                    : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        g_cmds.clear();
        // The "touch buttons" case leaves the window hidden. Without this the cases after it,
        // which expect a visible window, would fail.
        ShowWindow(m_touch, SW_SHOW);
        std::string reply;
        EXPECT_EQ(sim::RunFactoryCommand(c.args, &reply), c.rc) << reply;
        EXPECT_EQ(g_cmds, c.sent);
        EXPECT_EQ(IsWindowVisible(m_touch) != 0, c.touchVisible);
    }
}

TEST_F(FactoryControl, WithoutTheProgramsWindowNothingIsSent) {
    // Undoes what SetUp set, while the touch window stays up: the command must check for its
    // target before it hides anything.
    g_hUIWnd = nullptr;
    std::string reply;
    EXPECT_EQ(sim::RunFactoryCommand({"touch", "buttons"}, &reply), sim::CTL_FAILED);
    EXPECT_EQ(reply, "no UI window\n");
    EXPECT_TRUE(g_cmds.empty());
    EXPECT_TRUE(IsWindowVisible(m_touch)) << "the drawing window stays when nothing can be sent";
}

} // namespace
