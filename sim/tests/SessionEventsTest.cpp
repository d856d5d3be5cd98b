// The unitctl commands of the car's other parties reach the program's UI window as the messages
// (and the named event) the program listens for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Kernel.h"
#include "platform/Windows.h"
#include "platform/testing/WindowTest.h"
#include "sim/ControlServer.h"
#include "sim/SessionEvents.h"

namespace {

// The tests run session commands in-process and check what arrives at a plain window standing in
// for the program's UI. A command finds its target through the global g_hUIWnd, which the fixture
// sets after creating the window and clears before destroying it. Messages are posted, so the
// tests take them straight from the queue with PeekMessage and this procedure needs no recording
// of its own. The navigation prompt goes another way, through a named event carrying the duration.
LRESULT UiProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProc(h, msg, w, l);
}

class SessionEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure inside the helper returns only from the helper; the macro makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"SessionUi", UiProc));
        m_ui = CreateWindowEx(0, u"SessionUi", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_ui, nullptr);
        g_hUIWnd = m_ui;
    }
    void TearDown() override {
        g_hUIWnd = nullptr;
        DestroyWindow(m_ui);
    }
    // The reply lands in m_reply, so a failing check can print what the command said.
    int Run(const std::string& name, std::vector<std::string> args) {
        return sim::RunSessionCommand(name, args, &m_reply);
    }
    HWND m_ui = nullptr;
    std::string m_reply;
};

TEST_F(SessionEventsTest, EachCommandPostsItsMessage) {
    struct Row {
        std::string name;
        std::vector<std::string> args;
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    // Some rows pack two values into lParam, the second in the high word: "on 2" gives (2 << 16) |
    // 1 = 0x20001, and call state 3 with "carplay" gives (1 << 16) | 3 = 0x10003. State 4 with
    // "idle" keeps its number in lParam but has wParam 0.
    const std::vector<Row> rows = {
        {"navi", {"on"}, WM_SPEECH_NOTIFY, 3u << 30, 1},
        {"navi", {"on", "2"}, WM_SPEECH_NOTIFY, 3u << 30, 0x20001},
        {"navi", {"off"}, WM_SPEECH_NOTIFY, 3u << 30, 0},
        {"navi", {"enable", "on"}, WM_SPEECH_ENABLE, 1, 0},
        {"voice", {"on"}, WM_SR_NOTIFY, 1, 0},
        {"voice", {"duck"}, WM_SR_NOTIFY, 0, 1},
        {"call", {"1"}, WM_PHONE_CALL_STATE, 1, 1},
        {"call", {"3", "carplay"}, WM_PHONE_CALL_STATE, 1, 0x10003},
        {"call", {"0"}, WM_PHONE_CALL_STATE, 0, 0},
        {"call", {"4", "idle"}, WM_PHONE_CALL_STATE, 0, 4},
        {"carplay", {"arrive"}, WM_CARPLAY_ARRIVED, 0, 0},
        {"carplay", {"11", "64"}, WM_CARPLAY_MSG, 11, 64},
        {"aa", {"1", "0x10001"}, WM_ANDROID_AUTO_MSG, 1, 0x10001},
        {"ta", {"on"}, WM_RDS_TA_STATE, 1, 0},
        {"speed", {"60"}, WM_SPEED_VOLUME, 60, 0},
        {"source", {"audio", "1"}, WM_SWITCH_AUDIO_SRC, 1, 0},
        {"source", {"audio", "1", "force"}, WM_SWITCH_AUDIO_SRC, 1, 1},
        {"source", {"available", "11", "1"}, WM_SOURCE_AVAILABLE, 11, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name + " " + ::testing::PrintToString(r.args));
        ASSERT_EQ(Run(r.name, r.args), sim::CTL_OK) << m_reply;
        MSG m;
        // PM_REMOVE empties the queue for the next row, and the second peek below would find a
        // surplus message.
        ASSERT_TRUE(PeekMessage(&m, m_ui, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, r.msg);
        EXPECT_EQ(m.wParam, r.w);
        EXPECT_EQ(m.lParam, r.l);
        EXPECT_FALSE(PeekMessage(&m, m_ui, 0, 0, PM_REMOVE)) << "one message per command";
    }
}

TEST_F(SessionEventsTest, BadArgumentsAreRefusedAndPostNothing) {
    // Wrong words, missing arguments and numbers out of range are mixed here. Speed is tried just
    // below zero and at 401, while 60 passes in the test above.
    const std::vector<std::pair<std::string, std::vector<std::string>>> bad = {
        {"call", {"8"}},
        {"call", {"3", "wifi"}},
        {"call", {}},
        {"navi", {"prompt", "0"}},
        {"navi", {"on", "x"}},
        {"voice", {"maybe"}},
        {"speed", {"-1"}},
        {"speed", {"401"}},
        {"source", {"audio", "255"}},
        {"source", {"available", "23", "1"}},
        {"aa", {"1"}},
    };
    for (const auto& [name, args] : bad) {
        SCOPED_TRACE(name + " " + ::testing::PrintToString(args));
        EXPECT_EQ(Run(name, args), sim::CTL_USAGE);
        MSG m;
        EXPECT_FALSE(PeekMessage(&m, m_ui, 0, 0, PM_REMOVE));
    }
    // The arguments are good this time, so the status is CTL_FAILED and not CTL_USAGE: callers can
    // tell a wrong command from an absent window.
    g_hUIWnd = nullptr;
    EXPECT_EQ(Run("ta", {"on"}), sim::CTL_FAILED) << "no program running";
}

TEST_F(SessionEventsTest, APromptSetsTheNavigationEventWithItsDuration) {
    // The command does not create the event itself. It fails until a listener has made one under
    // that name.
    EXPECT_EQ(Run("navi", {"prompt", "3000"}), sim::CTL_FAILED) << "nobody listens yet";
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, u"EVT_SPEECH_NOTIFICATION");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Run("navi", {"prompt", "3000"}), sim::CTL_OK) << m_reply;
    // A zero timeout means the event must already be set when the command returns.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GetEventData(e), 3000u);
    CloseHandle(e);
}

} // namespace
