// The in-call page alone: what it shows for the call records it is given and the commands its
// controls send (recorded by the UI window).
#include <gtest/gtest.h>

#include <vector>

#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/tests/BtRecords.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "home/SmartBar.h"
#include "core/WinMain.h"
#include "platform/testing/WindowTest.h"

namespace {

// Pairs are kept in the order Proc receives them, and tests compare the whole vector, so an extra
// or a reordered command fails them as surely as a missing one.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;
std::vector<DWORD> g_switches;

// Stands in for the UI window and records what the page sends instead of acting on it. A page
// switch carries its request in LPARAM; once TakePanelSwitchRequest hands over the pointer this
// procedure owns it and has to delete it, while a null result is simply not recorded.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_BLUETOOTH_CMD) {
        g_commands.emplace_back(w, l);
        return 0;
    }
    if (m == WM_SWITCH_PAGE) {
        if (auto* r = TakePanelSwitchRequest(l)) {
            g_switches.push_back(MAKE_PANEL_ID(r->idClass, r->idPage));
            delete r;
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

using bttest::Call;

class TalkingPageTest : public ::testing::Test {
  protected:
    // The order matters: the window must exist before its handle goes into g_hUIWnd and into
    // Initialize, and the settings are attached before Initialize runs. The vectors are globals
    // shared by the tests, so they are emptied here for each one.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"TalkingTestUI", Proc));
        ui = CreateWindowEx(0, u"TalkingTestUI", u"ui", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
        g_hUIWnd = ui;
        page.SetSettings(&settings);
        ASSERT_TRUE(page.Initialize(0x40001, nullptr, nullptr, nullptr, ui, nullptr, nullptr, nullptr, 0));
        g_commands.clear();
        g_switches.clear();
    }
    // The global handle is cleared before the window goes, so it never names a destroyed window,
    // and the queue is drained so that leftovers do not run into the next test.
    void TearDown() override {
        g_hUIWnd = nullptr;
        DestroyWindow(ui);
        plattest::DrainMessages(false);
    }
    void Status(DWORD index, DWORD state, const char16_t* number, const char16_t* name = u"") {
        BtCallRecord r = Call(index, state, number, name);
        page.SetCallStatus(&r);
    }
    // Calls the page's control handler directly, with no mouse input or hit test, so a click works
    // even on a button that is hidden. The drain lets posted messages reach Proc before the caller
    // looks at the vectors.
    void Click(int id) {
        page.HandleControlMSG(id, NOTIFY_CLICK, 0, nullptr);
        plattest::DrainMessages(true);
    }
    HWND ui = nullptr;
    CSettingsStore settings;
    CPanelBluetoothTalking page;
};

} // namespace

TEST_F(TalkingPageTest, OneIncomingCallShowsAnswerAndHangUpOnly) {
    page.SetCallCount(1);
    Status(0, BT_CALL_INCOMING, u"0301234", u"Office");
    EXPECT_FALSE(page.m_btnCall1.IsShown());
    EXPECT_FALSE(page.m_btnCall2.IsShown());
    EXPECT_TRUE(page.m_btnAnswer1.IsShown());
    EXPECT_TRUE(page.m_btnHangup1.IsShown());
    EXPECT_FALSE(page.m_btnKeypad.IsShown());
    EXPECT_FALSE(page.m_btnHandsFree.IsShown());
    EXPECT_EQ(std::u16string(page.m_slots[0].stateText.GetText()), u"Incoming Call");
    EXPECT_EQ(std::u16string(page.m_slots[0].name.GetText()), u"Office");
    Click(IDC_TALK_ANSWER1);
    Click(IDC_TALK_HANGUP1);
    // Answering a lone incoming call is 4/0 and refusing it is 4/2; the same buttons send other
    // codes once two calls exist.
    EXPECT_EQ(g_commands, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 0}, {4, 2}}));
}

TEST_F(TalkingPageTest, ANameEqualToTheNumberOrEmptyShowsUnknownContact) {
    page.SetCallCount(1);
    // A name that only repeats the number tells the user nothing, so it is treated like the empty
    // name below.
    Status(0, BT_CALL_ACTIVE, u"5550100", u"5550100");
    EXPECT_EQ(std::u16string(page.m_slots[0].name.GetText()), u"Unknown Contact");
    Status(0, BT_CALL_ACTIVE, u"5550100", u"");
    EXPECT_EQ(std::u16string(page.m_slots[0].name.GetText()), u"Unknown Contact");
    page.SetCallStatus(nullptr); // ignored
}

TEST_F(TalkingPageTest, AWaitingCallAfterASingleActiveCallComesForwardAtOnce) {
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    // The count rises before the new call has a record. The first report after that decides the
    // selection: here it is for index 1, so the view moves from call 0 to call 1.
    page.SetCallCount(2);
    Status(1, BT_CALL_WAITING, u"555");
    EXPECT_EQ(page.m_iSelectedCall, 1);
    EXPECT_TRUE(page.m_btnAnswer2.IsShown());
    EXPECT_TRUE(page.m_btnCall1.IsShown());
    // State 2 marks the button of the call being shown; call 1's button stays visible as the way
    // back.
    EXPECT_EQ(page.m_btnCall2.GetState(), 2);
    // Hanging up the waiting call rejects it (4/7); answering it is 4/8.
    Click(IDC_TALK_HANGUP2);
    Click(IDC_TALK_ANSWER2);
    EXPECT_EQ(g_commands, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 7}, {4, 8}}));
}

// Same calls as in the test above, but index 0 reports first after the count becomes 2. That
// report settles the selection, so the waiting call no longer takes over the view.
TEST_F(TalkingPageTest, AnotherReportFirstKeepsTheFirstCallSelected) {
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    page.SetCallCount(2);
    Status(0, BT_CALL_ACTIVE, u"0301234"); // selection made: autoSelect ends
    Status(1, BT_CALL_WAITING, u"555");
    EXPECT_EQ(page.m_iSelectedCall, 0);
}

TEST_F(TalkingPageTest, SwapAndHoldButtons) {
    page.SetCallCount(2);
    Status(0, BT_CALL_HELD, u"0301234");
    Status(1, BT_CALL_ACTIVE, u"555");
    // The selection is set by hand so the starting point does not depend on which report came
    // first.
    page.SelectCallIndex(1);
    // The shown call's button does nothing (no command).
    Click(IDC_TALK_CALL2);
    EXPECT_TRUE(g_commands.empty());
    // The first call while the second is active: swap first, then show it.
    Click(IDC_TALK_CALL1);
    // The swap uses 4/8, the code that also answers a waiting call. The selection moves in the
    // same click, without a new status report from the module.
    EXPECT_EQ(g_commands, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 8}}));
    EXPECT_EQ(page.m_iSelectedCall, 0);
    EXPECT_EQ(page.m_btnCall1.GetState(), 2);
    // With two calls the first hang-up ends the active one and takes the other (4/6); the second
    // hang-up of a held call is 4/3.
    g_commands.clear();
    Click(IDC_TALK_HANGUP1);
    page.SelectCallIndex(1);
    // The hang-up code depends on the slot's state, so call 1 has to be reported as held before
    // the click; a waiting call in that slot would give 4/7.
    Status(1, BT_CALL_HELD, u"555");
    Click(IDC_TALK_HANGUP2);
    Click(IDC_TALK_HANDSFREE);
    Click(IDC_TALK_MUTE);
    EXPECT_EQ(g_commands, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 6}, {4, 3}, {4, 4}, {4, 9}}));
}

TEST_F(TalkingPageTest, SixteenTouchTonesShowTheLastElevenOnAnEightHundredPixelScreen) {
    // The number of visible tones depends on the screen width, so the expectation below holds only
    // at 800 pixels.
    ASSERT_EQ(ScreenMetrics::Width(), 800);
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    Click(IDC_TALK_KEYPAD);
    EXPECT_TRUE(page.m_bKeypadShown);
    EXPECT_TRUE(page.m_btnKeys[0].IsShown());
    // Ids 519 to 527 are the digits 1 to 9, 528 is 0, 529 is * and 530 is #; the last four ids
    // start again at 1. That makes 16 characters, of which the final 11, from the 6 on, stay
    // visible.
    const int keys[16] = {519, 520, 521, 522, 523, 524, 525, 526, 527, 528, 529, 530, 519, 520, 521, 522};
    for (int k : keys)
        Click(k);
    EXPECT_EQ(std::u16string(page.m_strDtmf.GetText()), u"1234567890*#1234");
    EXPECT_EQ(std::u16string(page.VisibleDtmfText()), u"67890*#1234");
    // Closing the keypad forgets the tones.
    Click(IDC_TALK_KEYPAD);
    EXPECT_FALSE(page.m_bKeypadShown);
    EXPECT_TRUE(page.m_strDtmf.IsEmpty());
    EXPECT_FALSE(page.m_btnKeys[0].IsShown());
}

TEST_F(TalkingPageTest, TheDurationCountsFromTheFirstActiveReport) {
    plat::AdvanceClock(36000000); // 10:00:00
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    // 30 s pass before the repeated report and 35 s after it, 65 s in total, hence 01:05. Had the
    // second report restarted the count, the text would be 00:35.
    plat::AdvanceClock(30000);
    Status(0, BT_CALL_ACTIVE, u"0301234"); // a later report keeps the start
    plat::AdvanceClock(35000);
    WCHAR text[16];
    page.GetDurationText(text, 16);
    EXPECT_EQ(std::u16string(text), u"01:05");
    Status(0, BT_CALL_HELD, u"0301234");
    // The buffer still holds 01:05 from the call before, so this also proves that the text is
    // overwritten with an empty string and not left alone.
    page.GetDurationText(text, 16);
    EXPECT_EQ(std::u16string(text), u""); // not active: no duration
}

TEST_F(TalkingPageTest, StateTexts) {
    // States 5 and 9 have no text and must give a null pointer, which callers have to check before
    // building a string from it.
    const std::pair<DWORD, const char16_t*> rows[] = {
        {0, u"Connected"},    {1, u"Hold"}, {2, u"Dialing"}, {3, u"Incoming Call"},
        {4, u"Waiting Call"}, {5, nullptr}, {9, nullptr}};
    for (const auto& [state, text] : rows) {
        const WCHAR* t = CPanelBluetoothTalking::GetCallStateText(state);
        if (text)
            EXPECT_EQ(std::u16string(t ? t : u"(none)"), text) << state;
        else
            EXPECT_EQ(t, nullptr) << state;
    }
}

TEST_F(TalkingPageTest, TheLastCallEndingGoesBackToThePageBeforeAndEnteringWithoutACallGoesHome) {
    page.SetPrevPanel(0x20000, 0);
    settings.SetWord(Settings::idCurPanel, PANEL_ID_BLUETOOTH_TALKING);
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    // Entering while a call exists stays on the page. The same call further down, with the count
    // at 0, leads home, so the call count alone makes the difference.
    page.OnEnterPanel(0, 0, nullptr);
    plattest::DrainMessages(true);
    EXPECT_TRUE(g_switches.empty());
    page.SetCallCount(0);
    plattest::DrainMessages(true);
    EXPECT_EQ(page.m_slots[0].state, static_cast<DWORD>(BT_CALL_OTHER));
    EXPECT_EQ(page.m_iSelectedCall, 0);
    EXPECT_EQ(g_switches, std::vector<DWORD>{0x20000});
    // The next check compares the whole vector, so the switch back to 0x20000 must not remain in
    // it.
    g_switches.clear();
    page.OnEnterPanel(0, 0, nullptr);
    plattest::DrainMessages(true);
    EXPECT_EQ(g_switches, std::vector<DWORD>{PANEL_ID_HOME});
}

TEST_F(TalkingPageTest, LeavingThePageDuringACallShowsThePhoneBarWhichEnteringHidesAgain) {
    // The bar is a local and is gone before TearDown runs, while the page is a fixture member that
    // was given its address; nothing may drive the page through it after the test body.
    CSmartBarPhone bar;
    bar.Init(nullptr, 1, ui, nullptr);
    page.SetSmartBar(&bar);
    page.SetCallCount(1);
    Status(0, BT_CALL_ACTIVE, u"0301234");
    page.OnQuitPanel(0, 0, nullptr);
    EXPECT_TRUE(bar.m_bShown);
    page.OnEnterPanel(0, 0, nullptr);
    EXPECT_FALSE(bar.m_bShown);
    // Without calls leaving shows nothing.
    page.SetCallCount(0);
    page.OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(bar.m_bShown);
    plattest::DrainMessages(false);
}
