// Touch routing of the application object: who gets a mouse message of the UI window and what a
// raw packet of the touch controller does (bars, screen on, key click), through the touch-key
// manager as the notification message delivers it.
#include "GuiInputFixture.h"

#include <cstring>

#include "devices/TouchManager.h"
#include "platform/Log.h"

namespace {

using namespace guitest;
using namespace Settings;

// A bar shown for these tests stays up: with a 0 ms timeout its auto-hide tick would land among
// the messages a test reads, whenever a millisecond passes.
constexpr int kStaysShown = 60000;
using Lines = std::vector<std::string>;

// Points at the running test's log only between SetUp and TearDown. It is null otherwise, so a bar
// that is called outside that span drops the line instead of writing to a dead vector.
std::vector<std::string>* g_barLog = nullptr;

// Replaces the touch handlers of a bar without calling the base class, so a tap leaves a line such
// as "media down 30,40" but presses no button of the bar.
template <class Bar> class RecordingBar : public Bar {
  public:
    explicit RecordingBar(const char* name) : m_name(name) {}
    void OnTouchDown(POINT pt) override { Log("down", pt); }
    void OnTouchUp(POINT pt) override { Log("up", pt); }
    void Log(const char* what, POINT pt) {
        if (g_barLog)
            g_barLog->push_back(m_name + " " + what + " " + std::to_string(pt.x) + "," +
                                std::to_string(pt.y));
    }
    std::string m_name;
};

class GuiTouch : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        g_barLog = &barLog;
        // The base fixture's bars go first, since overwriting the pointers would lose them. The
        // new ones need their own Init, because a bar shows only once it has its window and
        // surfaces.
        delete gui->m_pBarMedia;
        delete gui->m_pBarPhone;
        gui->m_pBarMedia = new RecordingBar<CSmartBarMedia>("media");
        gui->m_pBarPhone = new RecordingBar<CSmartBarPhone>("phone");
        gui->m_pBarMedia->Init(nullptr, 2, m_hWnd, nullptr);
        gui->m_pBarPhone->Init(nullptr, 1, m_hWnd, nullptr);
        Show(0x20000);
        SetForegroundWindow(m_hWnd);
        // With this handle set, a raw press posts no click of its own; a test that wants the click
        // of a foreign window sets it to null.
        gui->m_hMainWnd = m_hWnd; // the foreground window is the program's own
    }
    // The log is detached before the base class takes the bars down, so nothing they do while
    // closing is recorded.
    void TearDown() override {
        g_barLog = nullptr;
        GuiFixture::TearDown();
    }
    // Gives one test several independent cases by rebuilding the whole application object. barLog
    // belongs to the test object and keeps its lines across this call.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // Calls the window-message handlers directly, past the raw packet path. The move and the
    // release are one pixel to the right, so Tap(10, 20) should log down 10,20, move 11,20 and up
    // 11,20.
    void Tap(LONG x, LONG y) {
        gui->OnTouchDown(POINT{x, y});
        gui->OnTouchMove(POINT{x + 1, y});
        gui->OnTouchUp(POINT{x + 1, y});
    }
    // Hands one packet straight to doTouchData, without the touch manager. Area 1 is the screen;
    // packets with area 2 are ignored on this path.
    void Raw(BYTE type, DWORD x, DWORD y, BYTE area = 1) {
        TouchShareData p{};
        p.bType = type;
        p.bArea = area;
        p.x = x;
        p.y = y;
        gui->doTouchData(&p);
    }
    std::vector<std::string> barLog;
};

TEST_F(GuiTouch, TheCurrentPageGetsTheTouchOnlyWhenTheGatesAllow) {
    Tap(10, 20);
    EXPECT_EQ(pageLog, (Lines{"20000 down 10,20", "20000 move 11,20", "20000 up 11,20"}));

    struct Gate {
        const char* what;
        std::function<void(ProbeGUI&)> set;
    } gates[] = {
        {"not started", [](ProbeGUI& g) { g.m_bStarted = 0; }},
        {"power idle", [](ProbeGUI& g) { g.m_ePowerState = POWER_STATE_IDLE; }},
        {"hardware mute", [](ProbeGUI& g) { g.m_bOnHWMute = 1; }},
        {"screen dark", [](ProbeGUI& g) { g.m_bScreenOff = 1; }},
        {"media bar shown", [](ProbeGUI& g) { g.m_pBarMedia->Show(TRUE, kStaysShown); }},
    };
    // Each gate is set on a new object, so an empty page log can be put down to that gate alone.
    for (auto& g : gates) {
        Fresh();
        g.set(*gui);
        Tap(10, 20);
        EXPECT_TRUE(pageLog.empty()) << g.what;
    }
}

// The screen is lit again before the move, so only the missing accepted down can keep the move and
// the release from the page.
TEST_F(GuiTouch, AMoveWithoutAnAcceptedDownReachesNoPage) {
    gui->m_bScreenOff = 1;
    gui->OnTouchDown(POINT{1, 1}); // swallowed: touch inactive
    gui->m_bScreenOff = 0;
    gui->OnTouchMove(POINT{2, 2});
    gui->OnTouchUp(POINT{2, 2});
    EXPECT_TRUE(pageLog.empty());
}

TEST_F(GuiTouch, ManualMuteShowsTheVolumeBarOnTouch) {
    gui->m_bManualMute = 1;
    gui->OnTouchDown(POINT{5, 5});
    EXPECT_TRUE(gui->m_pBarVolume->m_bShown);
}

TEST_F(GuiTouch, TheMacPageTakesEveryTouchWhileTheAddressIsMissing) {
    // SetPanelBuilder returns the builder it replaces, and m_saved keeps it to be put back at the
    // end. Class 38 is 0x26, the high word of the page id, hence 260000 in the log.
    m_saved.push_back({38, SetPanelBuilder(38, &BuildPage<RecordingPage>)});
    gui->m_bMacValid = 0;
    gui->m_ePowerState = POWER_STATE_IDLE; // even with the power off
    Tap(3, 4);
    EXPECT_EQ(pageLog, (Lines{"260000 down 3,4", "260000 move 4,4", "260000 up 4,4"}));
}

TEST_F(GuiTouch, TouchesOnTheIdleClockLeaveIt) {
    Show(0x100000);
    SetWord(idPrePanel, 0x30000); // an audio source of another class than the current source
    SetWord(idCurSRC, 0x20000);
    gui->OnTouchDown(POINT{1, 1});
    gui->OnTouchUp(POINT{1, 1});
    // The target is class 2, the high word of the current source 0x20000, and not class 3 of the
    // previous panel. The click is queued after the switch.
    EXPECT_EQ(DrainPosted(), (Lines{"SwitchPage 2 0 0 0", "click"}));

    Fresh();
    Show(0x100000);
    SetWord(idPrePanel, 0xA0000); // not a source: back to it
    gui->OnTouchDown(POINT{1, 1});
    gui->OnTouchUp(POINT{1, 1});
    EXPECT_EQ(gui->ops, (Lines{"ReturnToPrevPanel 0"}));
    EXPECT_EQ(DrainPosted(), (Lines{"click"}));
}

TEST_F(GuiTouch, RawReleaseWithTheScreenDarkTurnsItOnWithAClick) {
    gui->m_bScreenOff = 1;
    Raw(TOUCH_TYPE_PRESS, 100, 100);
    Raw(TOUCH_TYPE_RELEASE, 100, 100);
    EXPECT_EQ(gui->ops, (Lines{"ScreenOn"}));
    EXPECT_EQ(DrainPosted(), (Lines{"click"}));
    EXPECT_EQ(gui->m_rawTouch.ptCurrent.x, -1) << "the release resets the raw state";
    EXPECT_EQ(gui->m_rawTouch.iVolumeKind, 0);
}

TEST_F(GuiTouch, MediaBarTapsHideItOnlyAfterASecond) {
    gui->m_pBarMedia->Show(TRUE, kStaysShown);
    // Starts the bar's age at zero, so the whole tap falls within the first 1000 ms.
    gui->m_pBarMedia->m_dwShowTime = GetTickCount();
    Raw(TOUCH_TYPE_PRESS, 30, 40);
    Raw(TOUCH_TYPE_RELEASE, 30, 40);
    EXPECT_EQ(barLog, (Lines{"media down 30,40", "media up 30,40"})) << "within 1000 ms the bar gets the tap";
    EXPECT_TRUE(gui->m_pBarMedia->m_bShown);

    barLog.clear();
    // Drops what the first tap queued, so the last check reads only the messages of the second.
    DrainPosted();
    // Ages the bar just past the limit without waiting: 1001 ms is more than 1000, so the release
    // hides it.
    gui->m_pBarMedia->m_dwShowTime = GetTickCount() - 1001;
    plat::LogCapture log;
    Raw(TOUCH_TYPE_PRESS, 30, 40);
    Raw(TOUCH_TYPE_RELEASE, 30, 40);
    EXPECT_FALSE(gui->m_pBarMedia->m_bShown);
    EXPECT_TRUE(log.Contains("##### HIDE SMART BAR MEDIA ######"));
    EXPECT_EQ(barLog, (Lines{"media down 30,40", "media up 30,40"})) << "the bar hears the release first";
    EXPECT_EQ(DrainPosted(), (Lines{"8944 2 0", "click"})) << "the media bar's hidden notice";
}

// A media bar whose buttons are real but whose keys are recorded.
class KeyRecordingMediaBar : public CSmartBarMedia {
  public:
    Lines keys;

  protected:
    // The base class is not called, so the key is only noted and no key event goes out.
    void PressKey(DWORD id) override { keys.push_back("press " + std::to_string(id)); }
    void ReleaseKey(DWORD id, BOOL outside) override {
        keys.push_back("release " + std::to_string(id) + (outside ? " outside" : ""));
    }
};

// Holding next past a second ends in the late-release branch that hides the bar: the key is
// released all the same, so its repeat stops.
TEST_F(GuiTouch, AMediaButtonHeldPastASecondIsReleasedBeforeTheBarHides) {
    // The recording bar of SetUp would swallow the touch before any button is looked up, so this
    // test needs a bar with the real touch handlers.
    delete gui->m_pBarMedia;
    auto* bar = new KeyRecordingMediaBar;
    gui->m_pBarMedia = bar;
    bar->Init(nullptr, 2, m_hWnd, nullptr);
    ASSERT_EQ(bar->Show(TRUE, kStaysShown), 1);
    // The button's area is measured from the top of the bar, while a packet carries screen
    // coordinates. The bar's top is therefore added to y, and x is used as it is.
    const RECT next = bar->AreaOf(2);
    const DWORD x = static_cast<DWORD>((next.left + next.right) / 2);
    const DWORD y = static_cast<DWORD>(bar->m_rect.top + (next.top + next.bottom) / 2);
    Raw(TOUCH_TYPE_PRESS, x, y);
    EXPECT_EQ(bar->keys, (Lines{"press 84"}));
    bar->m_dwShowTime -= 1500; // the finger stayed 1.5 s
    Raw(TOUCH_TYPE_RELEASE, x, y);
    EXPECT_EQ(bar->keys, (Lines{"press 84", "release 84"}));
    EXPECT_FALSE(bar->m_bShown);
}

TEST_F(GuiTouch, RawPacketsOfOtherAreasAndBeforeStartAreIgnored) {
    // The phone bar is up so that a packet wrongly let through would leave a line in barLog.
    gui->m_pBarPhone->Show(TRUE, kStaysShown);
    Raw(TOUCH_TYPE_PRESS, 45, 100, 2);
    Raw(TOUCH_TYPE_RELEASE, 45, 100, 2);
    EXPECT_TRUE(barLog.empty());
    gui->m_bStarted = 0;
    plat::LogCapture log;
    Raw(TOUCH_TYPE_PRESS, 5, 5);
    EXPECT_TRUE(log.Contains("System is not ready."));
    EXPECT_TRUE(barLog.empty());
    // The start flag is restored first, so that the hardware mute alone has to stop the next
    // press.
    gui->m_bStarted = 1;
    gui->m_bOnHWMute = 1;
    Raw(TOUCH_TYPE_PRESS, 5, 5);
    EXPECT_TRUE(barLog.empty());
}

TEST_F(GuiTouch, AForeignWindowInFrontOrAPendingBeepClicks) {
    Raw(TOUCH_TYPE_PRESS, 5, 5);
    Raw(TOUCH_TYPE_RELEASE, 5, 5);
    EXPECT_TRUE(DrainPosted().empty()) << "the program's own window is in front: the page clicks itself";
    SetTouchBeepPending(1);
    Raw(TOUCH_TYPE_CONTACT, 5, 5);
    EXPECT_EQ(DrainPosted(), (Lines{"click"}));
    EXPECT_FALSE(IsTouchBeepPending());
    Raw(TOUCH_TYPE_RELEASE, 5, 5);
    gui->m_hMainWnd = nullptr; // someone else's window is in front
    // Clears the helpers' shared state, so the click below has to come from the window check and
    // not from a pending beep.
    ResetGlobalHelperState();
    Raw(TOUCH_TYPE_PRESS, 5, 5);
    // Exactly one click also shows that the release before it, sent with the own window in front,
    // queued none.
    EXPECT_EQ(DrainPosted(), (Lines{"click"}));
}

TEST_F(GuiTouch, PacketsArriveThroughTheTouchKeyManager) {
    gui->StartTouchInput();
    CKeyEventManager& keys = CKeyEventManager::GetInstance();
    keys.Init(m_hWnd, WM_KEY);
    // The first number is the code a key is looked up by, the second the id that is posted: code
    // 113 comes out as 629. In the posted message 2 stands for the press and 1 for the release.
    keys.Register({113, 629, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, nullptr, 0});
    gui->m_pBarPhone->Show(TRUE, kStaysShown);
    TouchShareData p{};
    p.bType = TOUCH_TYPE_PRESS;
    p.bArea = 1;
    p.x = 300;
    p.y = 200;
    gui->OnTouchNotify(0, reinterpret_cast<LPARAM>(&p));
    EXPECT_EQ(barLog, (Lines{"phone down 300,200"})) << "screen packets reach the listener";
    p.bType = TOUCH_TYPE_RELEASE;
    gui->OnTouchNotify(0, reinterpret_cast<LPARAM>(&p));
    // Empties the queue after the screen tap, so the check below sees only the messages of the
    // touch key.
    DrainPosted();
    // A touch key beside the screen becomes a key press and release of the key-event service.
    p.bType = TOUCH_TYPE_PRESS;
    p.bArea = 2;
    p.x = 45;
    p.y = 100;
    gui->OnTouchNotify(0, reinterpret_cast<LPARAM>(&p));
    p.bType = TOUCH_TYPE_RELEASE;
    gui->OnTouchNotify(0, reinterpret_cast<LPARAM>(&p));
    EXPECT_EQ(DrainPosted(), (Lines{"8973 629 2", "8973 629 1"}));
    gui->StopTouchInput();
    EXPECT_EQ(CTouchManager::GetInstance().Find(0), nullptr) << "the listener leaves with its object";
}

// State 1 presses and state 0 releases, which arrive as 2 and 1 in the posted message, with code
// 45 turned into id 635. The call with state 7 must add nothing.
TEST_F(GuiTouch, CanKeysPressAndReleaseTheLastKey) {
    CKeyEventManager& keys = CKeyEventManager::GetInstance();
    keys.Init(m_hWnd, WM_KEY);
    keys.Register({45, 635, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, nullptr, 0});
    gui->OnCANKeyMsg(45, 1);
    gui->OnCANKeyMsg(99, 0); // releases the last CAN key, whatever the id says
    gui->OnCANKeyMsg(45, 7); // no such state
    EXPECT_EQ(DrainPosted(), (Lines{"8973 635 2", "8973 635 1"}));
}

TEST_F(GuiTouch, GesturesGoToTheCurrentPage) {
    GESTUREINFO gi{};
    gi.dwID = 10;
    gi.ptsLocation = {12, 34};
    // OnGesture receives a handle in lParam and not the structure itself, so the test makes one
    // and closes it at the end.
    HGESTUREINFO h = plat::NewGestureInfoHandle(gi);
    EXPECT_EQ(gui->OnGesture(0, reinterpret_cast<LPARAM>(h)), 1);
    EXPECT_EQ(pageLog, (Lines{"20000 gesture 10"}));
    EXPECT_EQ(gui->OnGesture(0, 0), 0) << "an unknown handle";
    CloseGestureInfoHandle(h);
}

} // namespace
