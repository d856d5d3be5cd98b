// The settings screen: which sub-page an entry parameter shows, the tabs following the shown page,
// leaving and coming back, the phone-call redirect, the notices reaching their pages, the entry
// parameters the neighbouring pages send, touches, and the pictures of the screen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl/testing/TextBounds.h"
#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "home/PanelWidget.h"
#include "home/StatusBarEx.h"
#include "home/WidgetGL.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingsTestPages.h"

using namespace settingstest;
using hometest::Switch;

namespace {

// Most tests here drive the real settings screen over recording pages, which note each call they
// get as text such as "5:enter(3,0)"; TakeCalls returns that record and empties it. The slots that
// supply these pages must exist before the screen is built, because it makes its pages while
// initialising. Tests then enter the screen, click tabs or send notices, and compare the shown
// index, the two tab states and the record. Separate fixtures fill the slots with empty pages, or
// draw the screen's own pages and examine the pixels.
constexpr int kNoTab = -1;

// The home page makes the wallpaper the screen draws behind its pages; here it is one colour.
class SettingsScreenTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (HasFatalFailure()) return;
        gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
    }
};

class SettingWrapperTest : public SettingsScreenTest {
  protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        if (HasFatalFailure()) return;
        // Has to come before Make: the wrapper creates its pages during Initialize, and Page casts
        // them to recording pages.
        m_slots = std::make_unique<RecordingSlots>();
        Make();
    }
    void TearDown() override {
        // The wrapper goes first, while the slots its pages came from still exist, and both go
        // before the base fixture takes down the skin and window they use.
        m_wrapper.reset();
        m_slots.reset();
        HomeTest::TearDown();
    }
    // Gives a test a fresh screen whose page record is empty: the set-up and initialisation calls
    // are thrown away at the end.
    void Make() {
        // Without this reset the new wrapper would be constructed while the old one was still
        // alive, because the assignment below destroys the old one last.
        m_wrapper.reset();
        m_wrapper = std::make_unique<CPanelSettingWrapper>();
        ASSERT_TRUE(m_wrapper->Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                          nullptr, 0));
        TakeCalls();
    }
    // The cast is not checked at run time. It holds because this fixture's slots make recording
    // pages; an index without a page stays null.
    CRecordingPage* Page(int index) { return static_cast<CRecordingPage*>(m_wrapper->GetPage(index)); }
    // The list position of the selected tab and of the marker.
    int SelectedTab() { return m_wrapper->TabList().GetSelectedIndex(); }
    int CheckedTab() {
        // Looks through all tabs instead of stopping at the first marked one, so a second marker
        // is reported. The result is -1 when no tab is marked.
        int at = kNoTab;
        for (int i = 0; i < m_wrapper->TabList().GetItemCount(); ++i)
            if (m_wrapper->TabList().GetItemAt(i)->IsChecked()) {
                EXPECT_EQ(at, kNoTab) << "two tabs carry the marker";
                at = i;
            }
        return at;
    }
    // What the core's page switch does when the screen is entered from another page.
    void Enter(int param) { m_wrapper->OnEnterPanel(param, 0, nullptr); }
    // As the list does: a tap selects the row before it notifies; an item action does not.
    void ClickTab(int position, int code = NOTIFY_CLICK) {
        plat::AdvanceClock(200); // key clicks come at most every 100 ms
        if (code != NOTIFY_ITEM_ACTION) m_wrapper->TabList().SetSelectedIndex(position);
        // The notice carries the row's position as a number and its id through a pointer. The two
        // differ: position 3 has id 5. The pointer refers to a local, so it is good only during
        // the call.
        int key = m_wrapper->TabList().GetItemAt(position)->GetID();
        m_wrapper->HandleControlMSG(IDC_SETTING_TABS, code, position, &key);
    }
    // The clock moves after the drawing, so ms is the gap before the next frame.
    void Frame(DWORD ms = 30) {
        Clear();
        m_wrapper->Render();
        plat::AdvanceClock(ms);
    }

    // Declared before the wrapper, so that if the members are destroyed without TearDown having
    // reset them, the wrapper still goes first.
    std::unique_ptr<RecordingSlots> m_slots;
    std::unique_ptr<CPanelSettingWrapper> m_wrapper;
};

// ---- pages and indexes -----------------------------------------------------------------------------

TEST_F(SettingWrapperTest, EveryIndexedPageIsMadeSetUpInitialisedInOrderAndPlacedRightOfTheColumn) {
    // Built by hand because Make would discard the very calls this test compares.
    m_wrapper.reset();
    m_wrapper = std::make_unique<CPanelSettingWrapper>();
    ASSERT_TRUE(
        m_wrapper->Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    std::vector<std::string> expected;
    // This is the order of creation, which is not ascending: 9 comes before 8, and 25 before 19.
    // Each page must be set up and initialised before the next one starts, which gives 44 calls
    // for the 22 pages.
    for (int index : {1, 2, 3, 9, 8, 4, 5, 11, 12, 6, 13, 14, 15, 16, 17, 25, 19, 20, 21, 22, 23, 27}) {
        expected.push_back(std::to_string(index) + ":setup");
        expected.push_back(std::to_string(index) + ":init(" + std::to_string(index) + ")");
    }
    EXPECT_EQ(TakeCalls(), expected);
    for (const SettingPageSlot& s : kSettingPagesByMember) {
        SCOPED_TRACE(s.index);
        CRecordingPage* page = Page(s.index);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetIndex(), s.index);
        EXPECT_EQ(page->m_pWrapper, m_wrapper.get());
        EXPECT_EQ(m_wrapper->GetSubPanel(s.index), page) << "registered under its index";
        EXPECT_FLOAT_EQ(page->GetPosX(), 93.0f);
        EXPECT_FLOAT_EQ(page->GetPosY(), 0.0f);
    }
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 1);
    EXPECT_EQ(CheckedTab(), 0);
    EXPECT_EQ(SelectedTab(), 0);
}

TEST_F(SettingWrapperTest, AnEntryParameterShowsThePageOfItsIndexAndMarksItsTab) {
    struct Row {
        int param;
        int index;     // shown afterwards
        bool hasPage;  // the index names a page
        int tab;       // marked and selected list position
        int pageParam; // what the page's OnEnterPanel gets
    };
    // The low 16 bits of the parameter choose the page and the high 16 bits go to that page:
    // 0x1001B is page 27 with 1, and 0x30005 is page 5 with 3. Zero keeps the current page, which
    // is 1 on a fresh screen. Page 27 has no tab of its own but marks position 1, while an index
    // with no page is still taken as the current one.
    const Row rows[] = {
        {0, 1, true, 0, 0},        {1, 1, true, 0, 0},
        {2, 2, true, 1, 0},        {3, 3, true, 2, 0},
        {4, 4, true, 4, 0},        {5, 5, true, 3, 0},
        {6, 6, true, 0, 0},        {8, 8, true, 0, 0},
        {9, 9, true, 0, 0},        {11, 11, true, 5, 0},
        {12, 12, true, 0, 0},      {13, 13, true, 0, 0},
        {14, 14, true, 0, 0},      {15, 15, true, 0, 0},
        {16, 16, true, 0, 0},      {17, 17, true, 0, 0},
        {19, 19, true, 0, 0},      {20, 20, true, 0, 0},
        {21, 21, true, 0, 0},      {22, 22, true, 0, 0},
        {23, 23, true, 0, 0},      {25, 25, true, 0, 0},
        {27, 27, true, 1, 0},      {0x1001B, 27, true, 1, 1},
        {0x1000C, 12, true, 0, 1}, {0x30005, 5, true, 3, 3},
        {7, 7, false, 0, 0},       {10, 10, false, 0, 0},
        {18, 18, false, 0, 0},     {24, 24, false, 0, 0},
        {26, 26, false, 0, 0},     {28, 28, false, 0, 0},
        {100, 100, false, 0, 0},   {0xFFFF, 0xFFFF, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.param);
        // A page that is no tab leaves the marker alone, so without a fresh screen the expected
        // tab would depend on the row before. It also starts the frame counters checked below at
        // zero.
        Make();
        plat::LogCapture log;
        Enter(r.param);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), r.index);
        EXPECT_EQ(m_wrapper->GetEnterParam(), r.param);
        CPanelSettingPage* page = m_wrapper->GetCurrentPage();
        EXPECT_EQ(page != nullptr, r.hasPage);
        if (page) {
            EXPECT_EQ(page->GetIndex(), r.index);
            EXPECT_EQ(TakeCalls(), (std::vector<std::string>{std::to_string(r.index) + ":enter(" +
                                                             std::to_string(r.pageParam) + ",0)"}));
        } else {
            EXPECT_TRUE(TakeCalls().empty());
            EXPECT_TRUE(log.Contains("WAR:[CPanelSettingWrapper::OnEnterPanel]: no settings page " +
                                     std::to_string(r.index)));
        }
        EXPECT_EQ(CheckedTab(), r.tab);
        EXPECT_EQ(SelectedTab(), r.tab);
        // The column still draws and answers; nothing is drawn right of it for an index without page.
        Frame();
        for (const SettingPageSlot& s : kSettingPagesByMember)
            EXPECT_EQ(Page(s.index)->m_nFrames, s.index == r.index ? 1 : 0) << s.index;
    }
}

// A page that is no tab keeps the marker on the tab it was opened from.
TEST_F(SettingWrapperTest, APageThatIsNoTabLeavesTheMarkerWhereItWas) {
    Enter(4);
    Enter(15);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 15);
    EXPECT_EQ(CheckedTab(), 4);
    Enter(0);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 15) << "0 keeps the page";
}

// ---- tabs ------------------------------------------------------------------------------------------

TEST_F(SettingWrapperTest, ATabClickShowsItsPageWithoutEnteringItAndBecomesTheEntryParameter) {
    struct Row {
        int position, code;
        int index;
    };
    // Position and page index differ: the fourth tab shows page 5 and the fifth shows page 4. The
    // last row goes back to page 1, which the checks after the loop rely on.
    const Row rows[] = {{1, NOTIFY_CLICK, 2},       {2, NOTIFY_DOUBLE_CLICK, 3}, {3, NOTIFY_CLICK, 5},
                        {4, NOTIFY_ITEM_ACTION, 4}, {5, NOTIFY_CLICK, 11},       {0, NOTIFY_CLICK, 1}};
    Enter(1);
    TakeCalls();
    Clicks();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        // ClickTab does not select the row for an item action. Moving the selection away first
        // means that the check below passes only if the screen selected the row itself.
        if (r.code == NOTIFY_ITEM_ACTION) m_wrapper->TabList().SetSelectedIndex(0);
        ClickTab(r.position, r.code);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), r.index);
        EXPECT_EQ(m_wrapper->GetCurrentPage(), Page(r.index));
        EXPECT_EQ(CheckedTab(), r.position);
        EXPECT_EQ(SelectedTab(), r.position) << "an item action selects its row too";
        EXPECT_EQ(m_wrapper->GetEnterParam(), r.index);
        EXPECT_TRUE(TakeCalls().empty()) << "neither page is told";
        EXPECT_EQ(Clicks(), 1);
    }
    // Codes other than clicks, and other controls, do nothing.
    ClickTab(2, NOTIFY_VALUE_CHANGED);
    m_wrapper->HandleControlMSG(1234, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 1);
    EXPECT_EQ(Clicks(), 0);
    EXPECT_TRUE(Switches().empty());
}

TEST_F(SettingWrapperTest, TheHomeButtonAndGesture52GoHome) {
    Clicks();
    plat::AdvanceClock(200);
    m_wrapper->HandleControlMSG(IDC_SETTING_HOME, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Clicks(), 1);
    // Gesture 51 is sent as well to show that it adds no switch. The two switches expected come
    // from the button and from gesture 52, and differ in their third value.
    m_wrapper->OnGestureMsg(51);
    m_wrapper->OnGestureMsg(52);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0},
                                               {UI_CLASS_HOME, 0xFFFF, 3, 0, nullptr, 0}}));
}

// Taps through the real list and button: the list notifies the screen through its callback.
TEST_F(SettingWrapperTest, TapsOnTheColumnReachTheScreenAndThenThePage) {
    Enter(1);
    for (int i = 0; i < 5; ++i)
        Frame();
    TakeCalls();
    plat::LogCapture log;
    auto tap = [&](const RECT& r) {
        // Aims at the middle of the rectangle, so the tap does not depend on where exactly the
        // edges lie.
        const POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        m_wrapper->OnTouchDown(pt);
        Frame(50);
        // The release reaches the list first, and its click changes the page; the release is then
        // passed to whichever page is current. That is why page 1 records the down and page 2
        // records the up.
        m_wrapper->OnTouchUp(pt);
        for (int i = 0; i < 3; ++i)
            Frame();
    };
    tap(m_wrapper->TabList().GetItemAt(1)->GetScreenRect());
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 2);
    EXPECT_EQ(CheckedTab(), 1);
    EXPECT_TRUE(log.Contains("APP:MSG:GUI:Settings: [CPanelSettingWrapper::OnNotify]: id:1001,msg:1,para:1"));
    // The General page had the touch before the click switched pages.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"1:down", "2:up"}));
    const RECT& home = m_wrapper->HomeButton().GetScreenRect();
    EXPECT_LT(home.left, 5);
    EXPECT_GT(home.top, 390) << "the Home button lies in the bottom-left corner";
    tap(home);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0}}));
    EXPECT_EQ(m_wrapper->OnGesture(nullptr), TRUE) << "gestures go to the page";
}

TEST_F(SettingWrapperTest, LeavingFromAPageThatIsNoTabReopensOnItsTab) {
    struct Row {
        int shown;
        int after;
        int tab; // marked afterwards
    };
    // Pages 6, 8, 9, 12 and 14 fall back to General and page 15 to Radio. The tab pages, and also
    // 27, 16 and 17, stay as they are. Index 18 has no page, so it is kept without anyone being
    // told.
    const Row rows[] = {{6, 1, 0},   {8, 1, 0},   {9, 1, 0},   {12, 1, 0},  {14, 1, 0},
                        {15, 4, 4},  {2, 2, 1},   {27, 27, 1}, {16, 16, 0}, {17, 17, 0},
                        {11, 11, 5}, {18, 18, 0}, {4, 4, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        Make();
        if (r.shown == 15) Enter(4); // the programme-type page is opened from the Radio tab
        Enter(r.shown);
        TakeCalls();
        m_wrapper->OnQuitPanel(0, 1, nullptr);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), r.after);
        EXPECT_EQ(CheckedTab(), r.tab);
        // The index changes before the notice is sent: leaving page 6 gives "1:quit(0)" and
        // nothing for page 6 itself.
        if (CPanelSettingPage* p = m_wrapper->GetPage(r.after))
            EXPECT_EQ(TakeCalls(), (std::vector<std::string>{std::to_string(p->GetIndex()) + ":quit(0)"}))
                << "only the page of the new index is told";
        else
            EXPECT_TRUE(TakeCalls().empty());
        // Coming back without a parameter shows that page.
        Enter(0);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), r.after);
    }
}

TEST_F(SettingWrapperTest, DuringACallTheSoundPagesAreNotEnteredAndTheAudioTabTurnsGrey) {
    m_wrapper->OnPhoneCallState(TRUE, 3);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"5:call(1,3)", "2:call(1,3)", "27:call(1,3)"}));
    CListItemGL* audio = m_wrapper->TabList().GetItemAt(1);
    EXPECT_FALSE(audio->IsHighlightEnabled());
    // The grey is 120/256 = 0.46875, and the normal colour checked after the call is 1.0.
    EXPECT_FLOAT_EQ(audio->GetNormalColor()[0], 0.46875f);
    for (int param : {27, 2, 0x1001B}) {
        SCOPED_TRACE(param);
        // Page 3 is shown first, so the redirect has to move both the page and the marker.
        // Starting on General, the checks would pass even if the request had simply been ignored.
        Enter(3);
        Enter(param);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), 1);
        EXPECT_EQ(CheckedTab(), 0);
        EXPECT_EQ(SelectedTab(), 0);
    }
    // A tab click still shows the audio page.
    ClickTab(1);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 2);
    // Re-entering the screen on it then goes to General.
    Enter(0);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 1);
    // The end of the call lifts the redirect as well as the grey: page 27 can be entered again
    // straight afterwards.
    m_wrapper->OnPhoneCallState(FALSE, 0);
    EXPECT_TRUE(audio->IsHighlightEnabled());
    EXPECT_FLOAT_EQ(audio->GetNormalColor()[0], 1.0f);
    Enter(27);
    EXPECT_EQ(m_wrapper->GetCurrentIndex(), 27);
    EXPECT_EQ(CheckedTab(), 1);
}

// ---- notices ---------------------------------------------------------------------------------------

TEST_F(SettingWrapperTest, EachNoticeReachesThePagesMeantForItInOrder) {
    CPanelSettingWrapper& w = *m_wrapper;
    // A pointer above 32 bits survives the way to the page.
    const LPARAM text = static_cast<LPARAM>(0x7F0012345678LL);
    int request = 0;
    // Ptr gives the address in the form the recording page writes it, so the test can compare
    // which object arrived.
    const std::string req = CRecordingPage::Ptr(&request);
    struct Row {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> calls;
    };
    // Each list is in order of delivery, so swapping two pages in the screen's forwarding fails
    // the test. The codec and background pointers are plain numbers turned into pointers; the
    // recording pages write them down as numbers. Volume kinds 0 and 2 reach page 2, while 3 and
    // -1 reach no page. The command 0x10005 shows up in decimal as 65541.
    const std::vector<Row> rows = {
        {"codec",
         [&] { w.SetAudioCodec(reinterpret_cast<CAudioCodec*>(64)); },
         {"2:codec(64)", "27:codec(64)"}},
        {"headlight", [&] { w.OnHeadlightOn(1); }, {"3:headlight(1)", "13:headlight(1)", "1:headlight(1)"}},
        {"theme", [&] { w.OnThemeChanged(); }, {"1:theme", "3:theme"}},
        {"lcd", [&] { w.OnLcdBrightnessChanged(); }, {"3:lcd"}},
        {"led", [&] { w.OnLedChanged(); }, {"13:led"}},
        {"volume media", [&] { w.OnVolumeChanged(0, 20); }, {"2:volume(0,20)"}},
        {"volume navigation", [&] { w.OnVolumeChanged(2, 9); }, {"2:volume(2,9)"}},
        {"volume of no kind", [&] { w.OnVolumeChanged(3, 9); }, {}},
        {"volume below", [&] { w.OnVolumeChanged(-1, 9); }, {}},
        {"device", [&] { w.OnDeviceChanged(); }, {"11:device"}},
        {"mac", [&] { w.OnMACChanged(); }, {"11:mac"}},
        {"carplay",
         [&] { w.OnCarPlayMsg(12, 7); },
         {"5:carplay(12,7)", "19:carplay(12,7)", "20:carplay(12,7)", "21:carplay(12,7)", "22:carplay(12,7)"}},
        {"bt flag", [&] { w.SetBluetoothPageFlag(1); }, {"5:btflag(1)"}},
        {"bt status text",
         [&] { w.OnBluetoothStatus(4, text); },
         {"5:btstatus(4," + std::to_string(text) + ")"}},
        {"camera", [&] { w.OnCameraTypeChange(2); }, {"13:camera(2)"}},
        {"colour", [&] { w.OnRearColorSignalChange(1); }, {"16:colour(1)"}},
        {"background",
         [&] { w.OnBackgroundChanged(5, reinterpret_cast<void*>(text)); },
         {"1:background(5," + std::to_string(text) + ")"}},
        {"password",
         [&] { w.ShowPasswordBox(reinterpret_cast<const PasswordBoxRequest*>(&request)); },
         {"17:password(" + req + ")"}},
        {"password text",
         [&] { w.SetPasswordBoxState(3, text); },
         {"17:passwordstate(3," + std::to_string(text) + ")"}},
        {"mcu",
         [&] { w.OnMCUCmd(0x10005, nullptr); },
         {"1:mcu(65541)", "2:mcu(65541)", "4:mcu(65541)", "11:mcu(65541)", "3:mcu(65541)", "13:mcu(65541)",
          "16:mcu(65541)"}},
        {"factory", [&] { w.OnFactoryCmd(1, 2); }, {"16:factory(1)"}},
        {"arrived", [&] { w.OnDeviceArrivedReady(u"USB Disk"); }, {"1:arrived"}},
        {"removed", [&] { w.OnDeviceRemovedReady(u"USB Disk"); }, {"1:removed"}},
        {"resume", [&] { w.OnResumeMainUI(4, 0); }, {"1:resume(4)"}},
        {"call", [&] { w.OnPhoneCallState(1, 2); }, {"5:call(1,2)", "2:call(1,2)", "27:call(1,2)"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Drops whatever was recorded before, so the comparison covers this one notice.
        TakeCalls();
        r.call();
        EXPECT_EQ(TakeCalls(), r.calls);
    }
    // Hidden pages hear them too: the notices do not depend on the page shown.
    Enter(27);
    TakeCalls();
    w.OnLcdBrightnessChanged();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"3:lcd"}));
}

TEST_F(SettingWrapperTest, TheDabReadyNoticeAndTheTabNoticeAreLogged) {
    // The capture must exist before the calls whose lines it is to hold. The checks look for a
    // piece of text, so anything logged around it does not matter.
    plat::LogCapture log;
    m_wrapper->OnDabServiceStartReady(1, 0);
    EXPECT_TRUE(log.Contains("===OnDabServiceStartReady: 1==="));
    m_wrapper->OnDeviceRemovedReady(u"x");
    EXPECT_TRUE(log.Contains("APP:MSG:GUI:SETTINGS: [CPanelSettingWrapper::OnDeviceRemovedReady]."));
    m_wrapper->OnResumeMainUI(0, 0);
    EXPECT_TRUE(log.Contains("APP:MSG:CPanelSettingWrapper::OnResumeMainUI"));
}

TEST_F(SettingWrapperTest, TheScreenIsStillWhileItsPageAnimates) {
    Enter(3);
    // Forty frames of 100 ms are 4 s of virtual time, enough for the screen's own movement to end.
    // After that, only the flag set on the page below can make the screen count as animating.
    for (int i = 0; i < 40; ++i)
        Frame(100);
    EXPECT_TRUE(m_wrapper->IsAnimationDone());
    Page(3)->m_bAnimating = 1;
    EXPECT_FALSE(m_wrapper->IsAnimationDone());
    Page(3)->SetRefreshInterval(40);
    // A frame is drawn between setting the page's interval and reading the screen's.
    Frame();
    EXPECT_EQ(m_wrapper->GetRefreshInterval(), 40) << "the page's frame interval is the screen's";
}

// ---- the neighbours' requests ----------------------------------------------------------------------

// The pages that open the settings screen ask for it with these parameters; each shows its page.
TEST_F(SettingWrapperTest, TheNeighboursRequestsOpenTheirPages) {
    // The home tiles (the phone tile while Bluetooth is off, the small settings tile) and the
    // status bar's equaliser area send their requests as the user would.
    CPanelWidget tiles;
    tiles.HandleControlMSG(WIDGET_PHONE, NOTIFY_CLICK, 0, nullptr);
    tiles.HandleControlMSG(WIDGET_SETTING_SMALL, NOTIFY_CLICK, 0, nullptr);
    tiles.HandleControlMSG(WIDGET_SETTING, NOTIFY_CLICK, 0, nullptr);
    CStatusBarEx bar;
    const POINT eq{650, 20};
    bar.OnTouchDown(eq);
    bar.OnTouchUp(eq);
    // Collected in the order the controls were used: phone tile, small settings tile, settings
    // tile, equaliser area. The table of expectations below depends on that order.
    std::vector<Switch> asked = Switches();
    // The storage-device page, the update pages and the navigation-update launcher ask for 11.
    asked.push_back({UI_CLASS_SETTING, -1, 0, 11, nullptr, 0});
    struct Expect {
        int param, index, tab;
    };
    const Expect expected[] = {{5, 5, 3}, {2, 2, 1}, {0, 1, 0}, {27, 27, 1}, {11, 11, 5}};
    // Fatal on purpose: the loop runs over the requests but also indexes the expectations, so a
    // longer list would read past the end of that array.
    ASSERT_EQ(asked.size(), std::size(expected));
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(expected[i].param);
        EXPECT_EQ(asked[i].idClass, UI_CLASS_SETTING);
        // Masking to 16 bits accepts both spellings of "no page", since -1 and 0xFFFF have the
        // same low half.
        EXPECT_EQ(asked[i].idPage & 0xFFFF, 0xFFFF);
        EXPECT_EQ(asked[i].iParam, expected[i].param);
        // The request with parameter 0 keeps the current page, so it gives page 1 only on a fresh
        // screen.
        Make();
        Enter(asked[i].iParam);
        EXPECT_EQ(m_wrapper->GetCurrentIndex(), expected[i].index);
        EXPECT_EQ(CheckedTab(), expected[i].tab);
    }
}

// ---- the empty slots -------------------------------------------------------------------------------

// Every slot holds the empty page, as before its own page is built.
class EmptySlotTest : public SettingsScreenTest {
  protected:
    // Static, so that its address can be stored as a plain function pointer. It returns a newly
    // allocated page for the caller to own, with an empty name when the index has no slot.
    static CPanelSettingPage* MakeEmpty(int index) {
        const SettingPageSlot* slot = FindSettingPageSlot(index);
        return new CPanelSettingEmpty(index, slot ? slot->name : u"");
    }
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // The makers are held outside the fixture, by index. They have to be replaced before a
        // test builds its wrapper, since that is when the pages are made.
        for (const SettingPageSlot& s : kSettingPagesByMember)
            SetSettingPageMaker(s.index, &MakeEmpty);
    }
    void TearDown() override {
        // Takes the empty-page maker out of every slot again, so that screens built by later tests
        // do not get it.
        for (const SettingPageSlot& s : kSettingPagesByMember)
            SetSettingPageMaker(s.index, nullptr);
        SettingsScreenTest::TearDown();
    }
};

TEST_F(EmptySlotTest, APageNotBuiltYetDrawsNothingAndSaysSoOnce) {
    CPanelSettingWrapper w;
    ASSERT_TRUE(w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    for (const SettingPageSlot& s : kSettingPagesByMember)
        EXPECT_NE(dynamic_cast<CPanelSettingEmpty*>(w.GetPage(s.index)), nullptr) << s.index;
    plat::LogCapture log;
    w.OnEnterPanel(3, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
        Clear();
        w.Render();
    }
    // Leaving page 3 and coming back must not repeat the warning. Together with the three frames
    // drawn above, this shows that it is given once for the page, not per frame or per visit.
    w.OnQuitPanel(0, 0, nullptr);
    w.OnEnterPanel(3, 0, nullptr);
    int lines = 0;
    for (const std::string& l : log.Lines())
        if (l.find("CPanelSettingEmpty") != std::string::npos) {
            ++lines;
            EXPECT_NE(l.find("WAR:[CPanelSettingEmpty]: settings page 3 (Display) is not built yet"),
                      std::string::npos)
                << l;
        }
    EXPECT_EQ(lines, 1);
    // A tab click shows the next empty page; it says so when first drawn.
    int key = 5;
    w.HandleControlMSG(IDC_SETTING_TABS, NOTIFY_CLICK, 3, &key);
    Clear();
    w.Render();
    EXPECT_TRUE(log.Contains("settings page 5 (Bluetooth) is not built yet"));
}

// ---- pictures --------------------------------------------------------------------------------------

class SettingWrapperPictureTest : public SettingsScreenTest {};

TEST_F(SettingWrapperPictureTest, TheGeneralTabInEnglishPersianAndChinese) {
    struct Row {
        int language;
        const char* name;
    };
    for (const Row& r :
         {Row{LANGUAGE_ENGLISH, "settings_general_en"}, Row{LANGUAGE_PERSIAN, "settings_general_fa"},
          Row{LANGUAGE_CHINESE_SIMPLIFIED, "settings_general_zh"}}) {
        SCOPED_TRACE(r.name);
        m_settings->SetWord(Settings::idLanguage, DWORD(r.language));
        g_dwLanguageBase = DWORD(r.language) * 1000;
        // Text shaping is switched on for Persian and off for the other two languages.
        m_text.SetShapingDisabled(r.language == LANGUAGE_PERSIAN ? 0 : 1);
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        w.OnEnterPanel(1, 0, nullptr);
        // Forty frames of 100 ms let the screen come to rest; the picture compared is the last
        // frame.
        for (int i = 0; i < 40; ++i) {
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
    }
    // The language base is a global and the shaping switch was changed for Persian, so both go
    // back to the values used without a language test.
    g_dwLanguageBase = 0;
    m_text.SetShapingDisabled(1);
}

// Every tab name in every language keeps clear of the marker's arrow when its tab is shown: the
// first arrow pixel right of the drawn name lies at least 3 px after its end.
TEST_F(SettingWrapperPictureTest, EveryTabNameKeepsClearOfItsMarkersArrow) {
    for (int language : kAllLanguages) {
        SCOPED_TRACE(language);
        m_settings->SetWord(Settings::idLanguage, DWORD(language));
        g_dwLanguageBase = DWORD(language) * 1000;
        m_text.SetShapingDisabled(language == LANGUAGE_PERSIAN ? 0 : 1);
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        CListBoxGL& tabs = w.TabList();
        for (int i = 0; i < tabs.GetItemCount(); ++i) {
            CListItemGL* row = tabs.GetItemAt(i);
            if (row->GetScreenRect().top >= tabs.GetScreenRect().bottom) continue; // scrolled below Home
            // A tab's id is the index of its page, so it can serve directly as the entry
            // parameter. That puts the marker on this row.
            w.OnEnterPanel(row->GetID(), 0, nullptr);
            // Starts after the page is entered and collects the text drawn in the 20 frames below.
            // The last record for the row gives the place of its name in the picture that is read.
            gltest::TextDrawLog log;
            for (int f = 0; f < 20; ++f) {
                Clear();
                w.Render();
                plat::AdvanceClock(100);
            }
            ASSERT_TRUE(row->IsChecked()) << "tab " << i;
            const gltest::Image img = m_gl.ReadImage();
            const RECT name = gltest::LastDrawnBy(log.Records(), row);
            // An empty rectangle would mean that the name was not drawn; the search for the arrow
            // would then start from a meaningless edge.
            ASSERT_LT(name.left, name.right) << "tab " << i;
            // The arrow: accent pixels, bluish green and bright, unlike the name's white letters.
            LONG arrow = -1;
            // Goes column by column from the name's right edge and stops at the first match, so
            // the result is the arrow's left edge within the height of the name. A name ending at
            // 80 with an arrow starting at 83 has a gap of 3 and just passes.
            for (LONG x = name.right; x < row->GetScreenRect().right && arrow < 0; ++x)
                for (LONG y = name.top; y < name.bottom && arrow < 0; ++y) {
                    // The image is stored row by row with four bytes to a pixel, so pixel (x, y)
                    // starts at (y * width + x) * 4, and its first three bytes are red, green and
                    // blue.
                    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                    // White text at 255, 255, 255 fails the red limit, and the wallpaper at 38,
                    // 52, 84 fails the green one, so neither is taken for the arrow.
                    if (p[0] < 140 && p[1] > 150 && p[2] > 170) arrow = x;
                }
            // Without this check a missing arrow would leave -1, and the failure below would read
            // as an overlap instead of saying that none was found.
            ASSERT_GE(arrow, 0) << "tab " << i << ": no arrow right of the name";
            EXPECT_GE(arrow - name.right, 3)
                << "tab " << i << " \"" << plat::ToUtf8(row->GetName()) << "\" ends at " << name.right
                << ", its arrow starts at " << arrow;
        }
    }
    // The base, the stored language and the shaping switch were all changed in the loop; they are
    // set back together so that text and language agree again.
    g_dwLanguageBase = 0;
    m_settings->SetWord(Settings::idLanguage, 0);
    m_text.SetShapingDisabled(1);
}

} // namespace
