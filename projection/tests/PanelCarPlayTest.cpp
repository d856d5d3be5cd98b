// The CarPlay page against the simulated CarPlay library and an adapter of its own, on the virtual
// clock: the session's messages and the phone's modes as page state and notices, the resource
// changes around reverse gear, sources, announcements and power, keys, Siri and night mode, the
// session's end, and the waiting page in English, Persian and Chinese.
//
// The test window stands in for the core: it records what the page asks of the UI window and hands
// the adapter's messages and the CarPlay timers to the page as the application object does.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/KeyEventManager.h"
#include "core/UnitFiles.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/SmartBar.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Log.h"
#include "projection/PanelCarPlay.h"
#include "projection/tests/UiMessages.h"
#include "projection/tests/CarplayFixture.h"
#include "sim/drivers/CarplayDataDriver.h"

namespace {

using namespace projtest;

// While page is null, as during SetUp and from the start of TearDown, CoreProc still notes timers
// and messages, but no handler of the page is called.
struct Core {
    std::vector<Msg> msgs;
    std::vector<UINT_PTR> timers;
    CPanelCarPlay* page = nullptr;
    // The answer CoreProc gives to WM_GET_AUDIO_SRC, so a test sets it before the page asks which
    // source is playing.
    DWORD audioSrc = 0;
};
// The window procedure is a plain function without a context argument, so it reaches the fixture
// through this pointer. While it is null, each message goes straight to DefWindowProc.
Core* g_core = nullptr;

LRESULT CoreProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (!g_core) return DefWindowProc(h, m, w, l);
    if (m == WM_TIMER) {
        // The id is noted before any handler runs, so a test can prove that a timer fired even
        // when it had no visible effect on the page.
        g_core->timers.push_back(w);
        if (g_core->page) {
            if (w == TIMER_CARPLAY_113) g_core->page->AutoQuitSiri();
            if (w == TIMER_CARPLAY_127) g_core->page->OnScreenCheckTimer();
            // Timer 129 is one-shot by the core's doing: the window kills it right after the call.
            // Timers 113 and 127 are not killed here, so ending them is left to the page.
            if (w == TIMER_CARPLAY_129) {
                g_core->page->AutoSwitchNativeUI();
                KillTimer(h, TIMER_CARPLAY_129);
            }
        }
        // The core side of timer 128 is reduced to noting and stopping it. The window opens no
        // page for it, so a test that wants the page shown has to call Enter itself.
        if (w == TIMER_SWITCH_CARPLAY_SCREEN) KillTimer(h, w);
        return 0;
    }
    // Messages from 0x8900 up to and including 0x89FF are the program's own. The rest, such as
    // painting or creation, must keep the default handling or the window would not work.
    if (m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    const Msg r = Recorded(m, w, l);
    // Sounds and the speech switch are dropped before they are recorded, so the expected lists in
    // the tests need not name them.
    if (m == WM_PLAY_SOUND_EFFECT || m == WM_SPEECH_ENABLE) return 0;
    // The application object's part: the session messages reach the page first.
    if (m == WM_CARPLAY_MSG && g_core->page)
        g_core->page->OnCarPlayMsg(static_cast<int>(w), static_cast<int>(l));
    // Arrival and removal become session message 1 with 1 or 0, the same call that WM_CARPLAY_MSG
    // makes with w = 1. The page therefore has one way in for the start and the end of a session.
    if (m == WM_CARPLAY_ARRIVED && g_core->page) g_core->page->OnCarPlayMsg(1, 1);
    if (m == WM_CARPLAY_REMOVED && g_core->page) g_core->page->OnCarPlayMsg(1, 0);
    // Session messages are input to the page and are left out of msgs, which holds what the page
    // sends to the window.
    if (m == WM_CARPLAY_MSG || m == WM_CARPLAY_ARRIVED || m == WM_CARPLAY_REMOVED) return 0;
    g_core->msgs.push_back(r);
    if (m == WM_GET_AUDIO_SRC) return g_core->audioSrc;
    // A source switch gets the answer 1, but this window changes no setting for it. Tests that
    // need another current source write idCurSRC themselves.
    if (m == WM_SWITCH_MEDIA_CLASS_SRC) return 1;
    return 0;
}

using Calls = std::vector<std::string>;

// The objects form a chain: the page holds a plain pointer to the adapter, and the adapter talks
// to the simulated library and posts to the test window. SetUp builds the chain from the library
// up and TearDown takes it down from the page. A test starts without a phone, on the home page,
// with 0x30000 as the source and with the message list and call log emptied.
class CarPlayPage : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"CarPlayPageTestUI", CoreProc));
        // From here tests move time with Advance, so a wait of 401 ms lies exactly 1 ms past a
        // limit of 400 ms.
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        cptest::InstallLibrary(*m_unit);
        m_cpd = sim::RegisterCarplayDataDriver(m_unit->Host("state"));
        // Set before OpenScreen creates the window, so CoreProc handles its messages from the
        // first one on.
        g_core = &m_core;
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"CarPlayPageTestUI", 800, 480));
        ASSERT_TRUE(CCarplayApi::Get().Load());
        cptest::Control("reset");
        // The server has to be up before the adapter's Init below; the test of the early flags
        // keeps the same order.
        cptest::Control("server up");
        m_settings->SetWord(Settings::idCurSRC, 0x30000);
        m_settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
        // With a last page other than 0xEFFFF, a phone that is plugged in does not take the
        // screen. The first test overwrites this value to get the opposite.
        m_settings->SetWord(Settings::idCarPlayLastUI, 0x30000);
        CKeyEventManager::GetInstance().Init(m_hWnd, WM_KEY);
        CKeyEventManager::GetInstance().RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
        m_adapter = std::make_unique<CCarplayAdapter>();
        ASSERT_TRUE(m_adapter->Init(m_skin.get(), m_hWnd, nullptr, nullptr));
        m_page = std::make_unique<CPanelCarPlay>();
        m_page->SetAdapter(m_adapter.get());
        // The bars belong to the fixture and the page gets their addresses, so a test can fill
        // m_media and see afterwards what the page did to it.
        m_page->SetBars(&m_volume, &m_media);
        ASSERT_TRUE(m_page->Initialize(0xEFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        // The page is made known to CoreProc after Initialize has succeeded, so no timer or
        // session message can reach it half set up.
        m_core.page = m_page.get();
        // What the start-up itself posts and calls is run to its end and then thrown away;
        // otherwise it would appear in the first lists a test compares.
        Settle();
        Messages();
        cptest::Control("log clear");
    }
    // The page is unhooked first, so late messages cannot call it. The library is reset and
    // settled while page and adapter still exist, then the page goes before the adapter it points
    // to. g_core is cleared before the window closes, so the closing messages take the default
    // path. This also runs when SetUp stopped early; resetting an empty pointer then does nothing.
    void TearDown() override {
        m_core.page = nullptr;
        Settle();
        cptest::Control("reset");
        Settle();
        m_page.reset();
        m_adapter.reset();
        Drain();
        g_core = nullptr;
        CloseScreen();
        m_unit.reset();
        ResetGlobalHelperState();
        plat::UseRealClock();
    }
    void Drain() { plattest::DrainMessages(true); }
    // A handled message can start work on another thread, which posts the next message, so one
    // round of threads and messages is not enough. Six rounds follow such a chain over several
    // hops, for example a request to the library, its answer, and the page's reaction to it. The
    // number is fixed; the loop does not test for idleness.
    void Settle() {
        for (int i = 0; i < 6; ++i) {
            plat::SettleThreads();
            Drain();
        }
    }
    // The clock moves in one step, and the work this sets off is settled before the return, so
    // callers can check the state on the next line.
    void Advance(DWORD ms) {
        plat::AdvanceClock(ms);
        Settle();
    }
    void Phone(const std::string& line) {
        int status = -1;
        const std::string out = cptest::Control(line, &status);
        // A failed ASSERT in a helper leaves the helper alone: the test is marked as failed but
        // carries on with its next line.
        ASSERT_EQ(status, 0) << line << ": " << out;
        Settle();
    }
    // Each message is handed out once, because the swap leaves the recorded list empty. Tests also
    // call this for that effect alone, to discard what a preparation step sent.
    std::vector<Msg> Messages() {
        Drain();
        std::vector<Msg> out;
        out.swap(m_core.msgs);
        return out;
    }
    // The library calls since the last look, of one entry point (its name dropped).
    Calls Taken(const std::string& name) {
        Calls out;
        // A log line is the entry point's name, one separator and the arguments, so
        // "CarplayAPIShowWindow 0" becomes "0". The separator has to be present, since substr
        // throws when its start lies beyond the end of the string.
        for (const std::string& line : cptest::Calls(name))
            out.push_back(line.substr(name.size() + 1));
        return out;
    }
    // The first number names the resource, 1 for the screen and 2 for the main audio. The second
    // says what happens to it: 1 the unit takes it, 3 the unit borrows it for a while, 4 the unit
    // gives the loan back. So "1 3 500 0 1000 0" borrows the screen for reverse gear and "2 4 0 0
    // 0 0" ends the audio loan of an announcement.
    Calls Resources() {
        Calls r = Taken("CarplayAPIChangeResourceMode");
        return r;
    }
    void ClearCalls() { cptest::Control("log clear"); }
    // A phone connected for control, its modes as given, the page not shown.
    void Connected(const std::string& modes = "2 2 0 0 0 0") {
        Phone("plug");
        // The first number is the holder of the screen and the second the holder of the main
        // audio, 1 for the phone and 2 for the unit; the last is 1 while the phone navigates. The
        // default "2 2 0 0 0 0" leaves both with the unit, so the page has to ask for the phone's
        // picture.
        Phone("modes " + modes);
        Advance(300); // timer 128 if the phone took the screen
        Messages();
        m_core.timers.clear();
        ClearCalls();
    }
    // The core's view: the page is shown with this parameter.
    void Enter(int param = 0) {
        // The page before is read from idCurPanel, so this must come ahead of the line that
        // overwrites it. Otherwise CarPlay would be its own previous page and leaving could not
        // find the way back.
        m_page->SetPrevPanel(static_cast<int>(m_settings->GetWord(Settings::idCurPanel)), 0);
        m_settings->SetWord(Settings::idCurPanel, 0xEFFFF);
        m_page->OnEnterPanel(param, 0, nullptr);
    }

    Core m_core;
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::shared_ptr<sim::CCarplayDataDriver> m_cpd;
    std::unique_ptr<CCarplayAdapter> m_adapter;
    std::unique_ptr<CPanelCarPlay> m_page;
    CSmartBarVolume m_volume;
    CSmartBarMedia m_media;
};

// The switch to home carries 1 as its second value, whereas the tests write switches to other
// pages without it or with 0. Comparing whole messages therefore checks this value too.
const Msg kHome = Switch(0x1FFFF, 1);

// ---- the session and the page ------------------------------------------------------------------------

TEST_F(CarPlayPage, APhoneThatTakesTheScreenBringsThePageUpWithoutAnUIRequest) {
    m_settings->SetWord(Settings::idCarPlayLastUI, 0xEFFFF); // CarPlay was shown last: the phone takes it
    Phone("plug");
    EXPECT_EQ(m_page->GetSessionState(), 1);
    EXPECT_EQ(m_page->GetControlStatus(), 1);
    EXPECT_EQ(m_page->GetModesCopy().screen, 1);
    // The phone shows its screen: the video stream starts and the page comes up for it.
    EXPECT_TRUE(m_page->IsVideoConnected());
    // The third value, 0x10000, marks a page that comes up for the phone. The test passes the same
    // value to Enter below, as the core would.
    EXPECT_EQ(Only(Messages(), WM_SWITCH_PAGE), (std::vector<Msg>{Switch(0xEFFFF, 0, 0x10000)}));
    Advance(200);
    EXPECT_NE(std::find(m_core.timers.begin(), m_core.timers.end(), TIMER_SWITCH_CARPLAY_SCREEN),
              m_core.timers.end())
        << "timer 128 asks the core for the page";
    EXPECT_NE(cptest::Control("status").find("video shown"), std::string::npos) << cptest::Control("status");
    Enter(0x10000);
    // One millisecond past the wait after which an entry from the tile asks for the UI. The empty
    // request list below thus shows that the request was left out, not that it was still to come.
    Advance(401);
    Clear();
    m_page->Render();
    EXPECT_TRUE(m_page->IsStarted());
    EXPECT_FALSE(m_page->IsUIRequested());
    EXPECT_TRUE(Taken("CarplayAPIRequestUI").empty()) << "the phone already shows its UI";
}

TEST_F(CarPlayPage, TheTileAsksThePhoneForItsUIAfter400MsAndLeavingTakesTheScreenBack) {
    Connected();
    Enter(0);
    // Drawn once right after entering and once after the wait: the first drawing must leave the
    // page not started, the second must have sent the request.
    Clear();
    m_page->Render();
    EXPECT_FALSE(m_page->IsStarted());
    EXPECT_FALSE(m_page->CanQuit()) << "just entered";
    Advance(401);
    Clear();
    m_page->Render();
    EXPECT_TRUE(m_page->IsUIRequested());
    EXPECT_EQ(Taken("CarplayAPIRequestUI"), Calls{"\"\""});
    Settle();
    EXPECT_EQ(m_page->GetModesCopy().screen, 1) << "the phone took the screen";
    EXPECT_TRUE(m_page->IsVideoConnected());
    EXPECT_NE(cptest::Control("status").find("video shown"), std::string::npos);
    // 901 ms after entering the page may be left, while at 0 ms it could not. The test fixes these
    // two points and not the exact moment in between.
    Advance(500);
    EXPECT_TRUE(m_page->CanQuit());
    ClearCalls();
    m_page->OnQuitPanel(0, 0, nullptr);
    // The setting changes after OnQuitPanel, so during that call the current page is still
    // CarPlay's.
    m_settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
    // The window is hidden and the screen taken back within the call itself. The end of the video
    // stream is the phone's answer and is checked after Settle.
    EXPECT_EQ(Taken("CarplayAPIShowWindow"), Calls{"0"});
    EXPECT_EQ(Resources(), Calls{"1 1 500 500 100 0"});
    Settle();
    EXPECT_NE(cptest::Control("status").find("video hidden"), std::string::npos);
    EXPECT_FALSE(m_page->IsVideoConnected());
}

// Resource changes around reverse gear, sources, announcements and power, row by row from a fresh
// session each.
TEST_F(CarPlayPage, ReverseSourcesAnnouncementsAndPowerLendAndTakeTheResources) {
    struct Row {
        const char* why;
        bool connected;
        // The power state before the action: 1 is on and 3 is standby. State 0, off, is reached
        // inside the actions.
        int power;
        std::function<void(CPanelCarPlay&, CSettingsStore&)> act;
        // The resource calls in their order. An empty list means that the page has to stay silent,
        // which is as much a part of the rule as the calls are.
        Calls want;
    };
    const Row rows[] = {
        {"reverse on", true, 1, [](auto& p, auto&) { p.OnReverseModeChange(1); }, {"1 3 500 0 1000 0"}},
        {"reverse off", true, 1, [](auto& p, auto&) { p.OnReverseModeChange(0); }, {"1 4 0 0 0 0"}},
        {"reverse off on a class-37 page",
         true,
         1,
         [](auto& p, auto& s) {
             // The page's class is the upper part of its id: 0x250000 shifted right by 16 is 0x25,
             // which is 37. On such a page the end of reverse gear gives no screen back.
             s.SetWord(Settings::idCurPanel, 0x250000);
             p.OnReverseModeChange(0);
         },
         {}},
        {"reverse without a phone", false, 1, [](auto& p, auto&) { p.OnReverseModeChange(1); }, {}},
        {"reverse in standby", true, 3, [](auto& p, auto&) { p.OnReverseModeChange(1); }, {}},
        {"announcement starts",
         true,
         1,
         [](auto& p, auto&) { p.OnNotifyRdsTAStatus(1); },
         {"2 3 100 0 100 0"}},
        {"announcement ends", true, 1, [](auto& p, auto&) { p.OnNotifyRdsTAStatus(0); }, {"2 4 0 0 0 0"}},
        {"announcement without a phone", false, 1, [](auto& p, auto&) { p.OnNotifyRdsTAStatus(1); }, {}},
        {"radio chosen", true, 1, [](auto& p, auto&) { p.OnSRCChanged(0x30000); }, {"2 1 500 500 100 0"}},
        {"radio during an announcement",
         true,
         1,
         [](auto& p, auto&) {
             // The announcement has already borrowed the audio, so choosing the radio adds no
             // call. Choosing media in the next row does take the audio, on top of the loan.
             p.OnNotifyRdsTAStatus(1);
             p.OnSRCChanged(0x30000);
         },
         {"2 3 100 0 100 0"}},
        {"media during an announcement",
         true,
         1,
         [](auto& p, auto&) {
             p.OnNotifyRdsTAStatus(1);
             p.OnSRCChanged(0x2FFFF);
         },
         {"2 3 100 0 100 0", "2 1 500 500 100 0"}},
        {"CarPlay itself chosen", true, 1, [](auto& p, auto&) { p.OnSRCChanged(0xEFFFF); }, {}},
        {"standby",
         true,
         1,
         [](auto& p, auto&) { p.OnSystemPowerStateDone(3); },
         {"1 3 500 0 500 0", "2 3 500 0 500 0"}},
        {"on again",
         true,
         1,
         [](auto& p, auto&) { p.OnSystemPowerStateDone(1); },
         {"1 4 0 0 0 0", "2 4 0 0 0 0"}},
        {"off after standby",
         true,
         1,
         [](auto& p, auto&) {
             // Standby borrows screen and audio, and switching off then returns both. The next row
             // switches off without standby before it and expects nothing, so the page has to
             // remember whether it lent them out.
             p.OnSystemPowerStateDone(3);
             p.OnSystemPowerStateDone(0);
         },
         {"1 3 500 0 500 0", "2 3 500 0 500 0", "1 4 0 0 0 0", "2 4 0 0 0 0"}},
        {"off without standby", true, 1, [](auto& p, auto&) { p.OnSystemPowerStateDone(0); }, {}},
        {"left in standby while the phone shows",
         true,
         3,
         [](auto& p, auto&) { p.OnQuitPanel(0, 0, nullptr); },
         {"1 3 500 0 500 0", "2 3 500 0 500 0"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The rows share one page, so a phone, an announcement or a power state left by one row
        // would change the next. These calls bring it back to the start. The result of the unplug
        // is not looked at, as the first row has no phone to unplug.
        cptest::Control("unplug");
        Settle();
        m_page->OnNotifyRdsTAStatus(0);
        m_page->OnCarPlayMsg(2, 0);
        m_page->OnSystemPowerStatePrepare(1);
        if (r.connected) Connected("1 2 0 0 0 0");
        m_settings->SetWord(Settings::idCurPanel, 0xEFFFF);
        // The state is set before the log is cleared, so the comparison covers the action alone.
        // In the last row state 3 turns leaving the page into two loans, where leaving it while on
        // takes the screen with "1 1 500 500 100 0".
        m_page->OnSystemPowerStatePrepare(r.power);
        ClearCalls();
        r.act(*m_page, *m_settings);
        EXPECT_EQ(Resources(), r.want);
        m_page->OnSystemPowerStatePrepare(1);
    }
}

TEST_F(CarPlayPage, ReverseGearHidesThePhonesPictureAndGivesItBackToTheCarPlayPage) {
    Connected();
    Enter(0);
    Advance(401);
    m_page->Render();
    Settle();
    ASSERT_TRUE(m_page->IsVideoConnected());
    m_page->OnReverseModeChange(1);
    Settle();
    EXPECT_EQ(m_page->GetModesCopy().screen, 2) << "lent for the rear view";
    EXPECT_FALSE(m_page->IsVideoConnected());
    EXPECT_NE(cptest::Control("status").find("video hidden"), std::string::npos);
    // The phone calls while the car reverses: after reverse the page stays CarPlay's.
    Phone("call on");
    // Messages of the call itself are dropped, so the switch found below comes from the end of
    // reverse gear.
    Messages();
    m_page->OnReverseModeChange(0);
    Settle();
    EXPECT_EQ(m_page->GetModesCopy().screen, 1);
    EXPECT_TRUE(m_page->IsVideoConnected());
    // The call during reverse gear is what sets this page. Without one, as the next test shows, it
    // stays 0.
    EXPECT_EQ(m_page->GetPageToRestore(), 0xEFFFFu);
    EXPECT_EQ(Only(Messages(), WM_SWITCH_PAGE), (std::vector<Msg>{Switch(0xEFFFF)}));
}

// ---- the phone's modes ----------------------------------------------------------------------------------

TEST_F(CarPlayPage, CallsAndSiriBecomeNoticesAndSiriEndsAfterItsCheck) {
    Connected();
    Enter(0);
    m_page->SetPrevPanel(0x30000, 0);
    m_page->OnReverseModeChange(1);
    m_page->OnReverseModeChange(0); // no call yet: nothing to restore
    EXPECT_EQ(m_page->GetPageToRestore(), 0u);
    Messages();
    Phone("call on");
    EXPECT_TRUE(m_page->IsPhoneCallActive());
    // Both wParam and the low word of lParam follow the call, 1 at its start and 0 at its end. The
    // high word is 1 in both notices.
    EXPECT_EQ(Only(Messages(), WM_PHONE_CALL_STATE), (std::vector<Msg>{{WM_PHONE_CALL_STATE, 1, 0x10001}}));
    Phone("siri on");
    EXPECT_FALSE(m_page->IsSiriActive()) << "no Siri during a call";
    // Siri is switched off before the call ends, so no pending request can become active once the
    // call no longer blocks it.
    Phone("siri off");
    Phone("call off");
    EXPECT_FALSE(m_page->IsPhoneCallActive());
    EXPECT_EQ(Only(Messages(), WM_PHONE_CALL_STATE), (std::vector<Msg>{{WM_PHONE_CALL_STATE, 0, 0x10000}}));

    Phone("siri on");
    EXPECT_TRUE(m_page->IsSiriActive());
    EXPECT_EQ(Only(Messages(), WM_SR_NOTIFY), (std::vector<Msg>{{WM_SR_NOTIFY, 1, 0}}));
    plat::LogCapture log;
    Phone("siri off");
    // The end of Siri is told in two steps: 0 with 1 when the phone reports it, and 0 with 0 once
    // the check has passed. In between, the page still counts Siri as active.
    EXPECT_EQ(Only(Messages(), WM_SR_NOTIFY), (std::vector<Msg>{{WM_SR_NOTIFY, 0, 1}}));
    EXPECT_TRUE(m_page->IsSiriActive()) << "until the check";
    // This is the call CoreProc makes for timer 113. A call that comes too early must change
    // nothing, so that the timer can still end Siri later.
    m_page->AutoQuitSiri(); // at once: too early
    EXPECT_TRUE(log.Contains("#### AutoQuitSiri failed, time not arrive\r\n"));
    EXPECT_TRUE(m_page->IsSiriActive());
    Advance(400); // timer 113
    EXPECT_FALSE(m_page->IsSiriActive());
    EXPECT_TRUE(log.Contains("#### AutoQuitSiri speech=0, mode=0####\r\n"));
    EXPECT_EQ(Only(Messages(), WM_SR_NOTIFY), (std::vector<Msg>{{WM_SR_NOTIFY, 0, 0}}));
}

TEST_F(CarPlayPage, TheMainAudioTakenByThePhoneIsGivenBackToTheSourceBeforeIt) {
    Connected();
    m_core.audioSrc = 0; // the tuner plays
    // The second number hands the main audio to the phone and the last one reports navigation,
    // hence the two checks that follow.
    Phone("modes 2 1 0 0 0 1");
    EXPECT_TRUE(m_page->IsAudioTaken());
    EXPECT_TRUE(m_page->IsNavigation());
    EXPECT_EQ(m_page->GetSourceBeforeAudio(), 0x30000u);
    Messages();
    Advance(100); // tick 1 of timer 127: CarPlay becomes the source on the program's audio
    const std::vector<Msg> tick = Messages();
    EXPECT_NE(std::find(tick.begin(), tick.end(), Msg{WM_SWITCH_MEDIA_CLASS_SRC, 0xEFFFF, 1}), tick.end());
    // The last value packs three parts: 1 in the low byte, 400 above it and 1 in the top byte,
    // together 0x1019001.
    EXPECT_NE(std::find(tick.begin(), tick.end(), Msg{WM_SWITCH_AUDIO_SRC, 1, 1 + 400 * 256 + (1 << 24)}),
              tick.end());
    EXPECT_NE(std::find(tick.begin(), tick.end(), Msg{WM_MUTE_MSG, 43, 100}), tick.end());
    // With the 100 ms above this makes 1200 ms, past the 11 ticks of 100 ms, so no later tick can
    // mix into the messages checked after the phone lets go.
    Advance(1100); // the timer ends after 11 ticks
    Messages();
    Phone("modes 2 2 0 0 0 0");
    EXPECT_FALSE(m_page->IsAudioTaken());
    EXPECT_EQ(m_page->GetSourceBeforeAudio(), 0u);
    const std::vector<Msg> back = Messages();
    EXPECT_NE(std::find(back.begin(), back.end(), Msg{WM_SWITCH_MEDIA_CLASS_SRC, 0x30000, 0}), back.end());
    // Any WM_KEY message satisfies this; which key it carries is not compared.
    EXPECT_NE(std::find_if(back.begin(), back.end(), [](const Msg& m) { return m.msg == WM_KEY; }),
              back.end())
        << "the resume key";
}

// When the phone gives the screen up while the page is shown: where the unit goes, rule by rule.
TEST_F(CarPlayPage, ThePhoneGivingTheScreenUpReturnsToTheRightPage) {
    struct Row {
        const char* why;
        bool ta;
        bool shown;
        // The page shown before CarPlay and the current source. Together with the phone's modes
        // they decide where the unit goes.
        DWORD before, source;
        CarplayModes first, then; // the phone's modes, one report after the other
        std::vector<Msg> want;
    };
    const CarplayModes kShows{1, 2, 0, 0, 0, 0};
    const Msg kArmAudio{WM_SWITCH_AUDIO_SRC, 1,
                        1 + 400 * 256 + (1 << 24)}; // the phone's music takes the audio
    // A page such as 0xA0000 or 0x70000 is simply returned to. A media page gives way to the
    // source that really plays: before 0x20000 with source 0x30000 leads to 0x30000. The radio
    // page is not reopened while the phone has the audio or CarPlay is the source; then home comes
    // up. During an announcement the unit goes to 0x30000 whatever page was before.
    const Row rows[] = {
        {"an announcement runs",
         true,
         true,
         0xA0000,
         0x30000,
         kShows,
         {2, 2, 0, 0, 0, 0},
         {{WM_SWITCH_AUDIO_SRC, 0, 1 + 400 * 256 + (1 << 24)}, Switch(0x30000, 0, 0x10000)}},
        {"the page is not shown", false, false, 0xA0000, 0x30000, kShows, {2, 2, 0, 0, 0, 0}, {}},
        {"the phone plays, navigation before",
         false,
         true,
         0x70000,
         0x30000,
         kShows,
         {2, 1, 0, 0, 0, 0},
         {kArmAudio, Switch(0x70000)}},
        {"the phone plays, radio before",
         false,
         true,
         0x30000,
         0x30000,
         kShows,
         {2, 1, 0, 0, 0, 0},
         {kArmAudio, kHome}},
        {"CarPlay's music, radio before",
         false,
         true,
         0x30000,
         0xEFFFF,
         {1, 1, 0, 0, 0, 0},
         {2, 0, 0, 0, 0, 0},
         {kHome}},
        {"home before", false, true, 0x1FFFF, 0x30000, kShows, {2, 2, 0, 0, 0, 0}, {kHome}},
        {"media before, radio plays",
         false,
         true,
         0x20000,
         0x30000,
         kShows,
         {2, 2, 0, 0, 0, 0},
         {Switch(0x30000)}},
        {"settings before", false, true, 0xA0000, 0x30000, kShows, {2, 2, 0, 0, 0, 0}, {Switch(0xA0000)}},
        {"the phone keeps the screen", false, true, 0xA0000, 0x30000, kShows, {1, 2, 0, 0, 0, 1}, {}},
    };
    Connected();
    // The reports go straight into the callback the adapter registered, with its own context, so a
    // row controls both reports exactly, without the simulated phone adding any.
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        m_page->OnNotifyRdsTAStatus(r.ta);
        m_settings->SetWord(Settings::idCurSRC, r.source);
        m_settings->SetWord(Settings::idCurPanel, r.shown ? 0xEFFFF : 0xA0000);
        m_page->SetPrevPanel(static_cast<int>(r.before), 0);
        b.modesChanged(b.modesChangedCtx, &r.first);
        // Long enough for the 11 ticks of timer 127, so the effects of the first report are over
        // and can be discarded before the second one arrives.
        Advance(1500);
        Messages();
        b.modesChanged(b.modesChangedCtx, &r.then);
        Advance(1300); // timer 129
        std::vector<Msg> got = Messages();
        // Two kinds of message are kept in their order of arrival, so the comparison also catches
        // a surplus switch or a wrong sequence.
        std::erase_if(got,
                      [](const Msg& m) { return m.msg != WM_SWITCH_PAGE && m.msg != WM_SWITCH_AUDIO_SRC; });
        EXPECT_EQ(got, r.want);
        const CarplayModes none{2, 2, 0, 0, 0, 0};
        // The page counts as not shown before the unit gets everything back, so this report causes
        // no page switch and the next row starts from the same modes.
        m_settings->SetWord(Settings::idCurPanel, 0xA0000);
        b.modesChanged(b.modesChangedCtx, &none);
        Advance(1500);
        Messages();
    }
}

// ---- keys, Siri and night mode -----------------------------------------------------------------------

TEST_F(CarPlayPage, KeysSiriAndNightModeReachThePhone) {
    // The number sent depends on key and event together: key 407 gives 2 with event 2 but 0 with
    // event 1, and key 250 gives 1, 2 or 3 for events 2, 16 and 1 and nothing for event 8.
    const struct {
        DWORD key, event;
        const char* call; // entry point and argument, "" none
    } rows[] = {
        {407, 2, "CarplayAPIButtonKey 2"},
        {407, 1, "CarplayAPIButtonKey 0"},
        {164, 2, "CarplayAPIButtonKey 1"},
        {412, 2, "CarplayAPIButtonKey 5"},
        {119, 2, "CarplayAPIButtonKey 21"},
        {128, 1, "CarplayAPIButtonKey 5"},
        {207, 8, ""},
        {624, 2, "CarplayAPIPhoneKey 1"},
        {113, 2, "CarplayAPIPhoneKey 9"},
        {625, 2, "CarplayAPIPhoneKey 11"},
        {624, 1, "CarplayAPIPhoneKey 10"},
        {250, 2, "CarplayAPIRequestSiri 1 0"},
        {250, 16, "CarplayAPIRequestSiri 2 0"},
        {250, 1, "CarplayAPIRequestSiri 3 0"},
        {250, 8, ""},
        {999, 2, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.key) + "/" + std::to_string(r.event));
        ClearCalls();
        // No phone is connected in this test and the keys still go to the library. OnKey also
        // returns true for key 999, which sends nothing, so an unknown key is used up as well.
        EXPECT_TRUE(m_page->OnKey(r.key, r.event)) << "every key is the phone's";
        Calls got;
        // Calls of the three entry points are gathered in one list, so a key that reaches the
        // wrong one, or two of them, fails the comparison.
        for (const char* name : {"CarplayAPIButtonKey", "CarplayAPIPhoneKey", "CarplayAPIRequestSiri"})
            for (const std::string& c : cptest::Calls(name))
                got.push_back(c);
        EXPECT_EQ(got, *r.call ? Calls{r.call} : Calls{});
    }
    ClearCalls();
    m_page->SetNightMode(1);
    m_page->SetNightMode(0);
    EXPECT_EQ(cptest::Calls("CarplayAPISetNightMode"),
              (Calls{"CarplayAPISetNightMode 1", "CarplayAPISetNightMode 0"}));
    // The two flags run opposite ways: brake 0, released, becomes limited UI 1.
    m_page->OnParkingBrakeChange(0);
    EXPECT_EQ(cptest::Calls("CarplayAPILimitedUI"), Calls{"CarplayAPILimitedUI 1"}) << "driving: limited UI";
}

// Night mode and the parking brake before the library is started reach it with the start-up.
TEST_F(CarPlayPage, FlagsSetBeforeTheStartReachTheLibraryWithIt) {
    cptest::Control("reset");
    // A second pair beside the fixture's own, since that adapter is already started. The adapter
    // is declared first, so it outlives the page that points to it. This page is never
    // initialised; the test uses just its setters.
    CCarplayAdapter later;
    CPanelCarPlay page;
    page.SetAdapter(&later);
    page.SetNightMode(1);
    page.OnParkingBrakeChange(0);
    EXPECT_TRUE(cptest::Calls("CarplayAPISetNightMode").empty()) << "nothing before the start";
    EXPECT_TRUE(cptest::Calls("CarplayAPILimitedUI").empty());
    cptest::Control("server up");
    // Init is the point where the stored flags are passed on, one call for each.
    ASSERT_TRUE(later.Init(m_skin.get(), m_hWnd, nullptr, nullptr));
    EXPECT_EQ(cptest::Calls("CarplayAPISetNightMode"), Calls{"CarplayAPISetNightMode 1"});
    EXPECT_EQ(cptest::Calls("CarplayAPILimitedUI"), Calls{"CarplayAPILimitedUI 1"});
    Settle();
    cptest::Control("reset"); // the library forgets this adapter before it goes
    Settle();
}

// ---- the session's end ------------------------------------------------------------------------------------

TEST_F(CarPlayPage, UnpluggingEndsCallAndSourceAndGivesTheScreenBackToTheUnit) {
    Connected();
    Enter(0);
    Advance(401);
    m_page->Render();
    Settle();
    ASSERT_TRUE(m_page->IsVideoConnected());
    // CarPlay is made the source and the media bar is filled as if playing, so that the zeros
    // checked after unplugging prove a change and not the starting state.
    m_settings->SetWord(Settings::idCurSRC, 0xEFFFF);
    m_media.m_iKind = 6;
    m_media.m_bPlaying = 1;
    Phone("call on");
    Messages();
    Phone("unplug");
    EXPECT_EQ(m_page->GetSessionState(), 0);
    EXPECT_EQ(m_page->GetControlStatus(), 0);
    EXPECT_FALSE(m_page->IsVideoConnected());
    EXPECT_FALSE(m_page->IsPhoneCallActive());
    EXPECT_FALSE(m_page->IsAudioTaken());
    EXPECT_EQ(m_settings->GetWord(Settings::idCurSRC), 0u) << "CarPlay is no longer the source";
    EXPECT_EQ(m_media.m_iKind, 0);
    EXPECT_EQ(m_media.m_bPlaying, 0);
    const std::vector<Msg> msgs = Messages();
    EXPECT_EQ(Only(msgs, WM_PHONE_CALL_STATE), (std::vector<Msg>{{WM_PHONE_CALL_STATE, 0, 0x10000}}));
    // More than one switch may be asked for while the session winds down, so the last one counts,
    // as it decides the page the user ends on.
    EXPECT_EQ(Only(msgs, WM_SWITCH_PAGE).back(), kHome);
    EXPECT_NE(cptest::Control("status").find("video hidden"), std::string::npos);
}

TEST_F(CarPlayPage, ASessionEndWhileShownReturnsToThePageBeforeOrTheSource) {
    // The previous page wins if it fits what plays: radio before and playing leads to 0x30000,
    // media before while the radio plays leads there too. If CarPlay was the source, home comes up
    // even with settings before.
    const struct {
        const char* why;
        DWORD before, source;
        Msg want;
    } rows[] = {
        {"settings before", 0xA0000, 0x30000, Switch(0xA0000)},
        {"the radio, which plays", 0x30000, 0x30000, Switch(0x30000)},
        {"media, while the radio plays", 0x20000, 0x30000, Switch(0x30000)},
        {"home before", 0x1FFFF, 0x30000, kHome},
        {"CarPlay was the source", 0xA0000, 0xEFFFF, kHome},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        m_settings->SetWord(Settings::idCurSRC, r.source);
        m_settings->SetWord(Settings::idCurPanel, 0xEFFFF);
        m_page->SetPrevPanel(static_cast<int>(r.before), 0);
        Messages();
        // The same call CoreProc makes when the phone is removed. It needs no plugged phone, so
        // each row tests the choice of page alone.
        m_page->OnCarPlayMsg(1, 0);
        EXPECT_EQ(Only(Messages(), WM_SWITCH_PAGE), (std::vector<Msg>{r.want}));
    }
}

// ---- the waiting page -------------------------------------------------------------------------------------

TEST_F(CarPlayPage, WaitingPageInThreeLanguages) {
    const struct {
        int language;
        const char* name;
    } rows[] = {{LANGUAGE_ENGLISH, "carplay_waiting_en"},
                {LANGUAGE_PERSIAN, "carplay_waiting_fa"},
                {LANGUAGE_CHINESE_SIMPLIFIED, "carplay_waiting_zh"}};
    // The language base is a global that would carry over into later tests, so it is restored
    // after the loop. The checks in the loop body are EXPECTs, which do not return early past that
    // line.
    const DWORD savedBase = g_dwLanguageBase;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
        // Each language has its block of a thousand ids, so language 2 would start at 2000. The
        // setting alone does not move this base here; both are set before the page is entered.
        g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
        Enter(0);
        // Created before the drawing it has to record and anew for each language, so exactly one
        // line of text is expected each time.
        gltest::TextDrawLog texts;
        Clear();
        m_page->Render();
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
        EXPECT_EQ(texts.Records().size(), 1u) << "the connecting line";
        // An empty list means that no text runs out of its control on the 800 by 480 screen, which
        // a longer translation could do.
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
    g_dwLanguageBase = savedBase;
}

} // namespace
