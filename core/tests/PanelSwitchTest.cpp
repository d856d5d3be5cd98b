/*
 * Runs page switches on a GUI object whose pages are replaced by recording ones, and checks which
 * hooks ran, in what order and with which animations. A page id holds the class in its high 16
 * bits and the page in the low 16, so 0x40001 is page 1 of class 4. Tests either call
 * OnPanelChange, which switches at once, or go through SwitchPage and window messages, which take
 * effect when Pump drains the queue. The pages write to the global g_hooks and g_built, which
 * SetUp clears and ShowFirst partly resets. Further tests cover the factory, standby and reverse
 * refusals, the delayed loading of modules and the class tables.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/KeyEventManager.h"
#include "core/Messages.h"
#include "core/PanelFactory.h"
#include "core/WinMain.h"
#include "gl/PanelGL.h"
#include "platform/Display.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace {

using namespace Settings;

// One call of a page hook. ref is compared by address, so a test can tell exactly which object was
// handed over as the origin of the animation.
struct Hook {
    std::string name; // quit, enter, changed
    DWORD page;       // the page the hook ran on
    int param;        // entry parameter, or the id told by OnPanelChanged
    // The animation type the hook was given; hooks that get none record 0.
    int ani;
    const CObjectGL* ref;
    bool operator==(const Hook& o) const {
        return name == o.name && page == o.page && param == o.param && ani == o.ani && ref == o.ref;
    }
};
// gtest finds this by argument lookup and uses it in failure messages, so a mismatch reads as
// hooks rather than raw bytes. snprintf cuts the text at the buffer's end.
void PrintTo(const Hook& h, std::ostream* os) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "%s(0x%x, %d, ani %d, ref %p)", h.name.c_str(), h.page, h.param, h.ani,
                  static_cast<const void*>(h.ref));
    *os << buf;
}

// Global because the factory constructs the pages and a test has no other place to hand them a
// recorder.
std::vector<Hook> g_hooks;
int g_built = 0;

class TestObject : public CObjectGL {
  public:
    void Render() override {}
};

// Stands in for the real page of a class. It records enter and quit before it passes them on to
// CPanelGL, so the base behaviour still runs, and counts each construction in g_built.
class TestPage : public CPanelGL {
  public:
    TestPage() { ++g_built; }
    void Render() override {}
    DWORD Id() const { return static_cast<DWORD>(GetID()); }
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        g_hooks.push_back({"enter", Id(), param, type, reference});
        CPanelGL::OnEnterPanel(param, type, reference);
    }
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        g_hooks.push_back({"quit", Id(), param, type, reference});
        CPanelGL::OnQuitPanel(param, type, reference);
    }
    void OnPanelChanged(DWORD id) override {
        g_hooks.push_back({"changed", Id(), static_cast<int>(id), 0, nullptr});
    }
    void OnDeviceArrivedReady(const WCHAR* name) override {
        // The param is 1 when the name starts with U and 0 for another or a null name, which is
        // enough to recognise the "USB Disk" of the test.
        g_hooks.push_back({"arrived", Id(), name && name[0] == u'U', 0, nullptr});
    }
};

// A class whose page cannot be constructed.
BOOL BuildFailing(CGUI_Quorel*, PanelId) {
    return FALSE;
}

// Tile objects the home page would give; the codes asked for are kept.
class TestGUI : public CGUI_Quorel {
  public:
    // Gives the same object for each code. Which tile was wanted is therefore read from
    // tilesAsked, and whether it became the origin from the address of tile.
    CObjectGL* GetHomeWidget(int code) override {
        tilesAsked.push_back(code);
        return &tile;
    }
    // Sets m_bAnimating, the flag that holds back the loading of modules while the screen
    // animates.
    void SetPresenting(BOOL on) { m_bAnimating = on; }
    std::vector<int> tilesAsked;
    TestObject tile;
};

LRESULT CALLBACK_UI(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Forwards to the application's own window procedure, so posted and sent messages take the
    // same way to the GUI object as in the program.
    return UIWndProc(h, m, w, l);
}

// Classes whose builder SetUp replaces by one for TestPage. Classes 5, 7 and 26 are left out, and
// the factory test counts on that when it expects their pages to fail.
const DWORD kTestClasses[] = {1, 2, 3, 4, 9, 10, 13, 14, 16, 19, 20, 23, 33, 34, 36, 38};

class PanelSwitch : public ::testing::Test {
  protected:
    // The builders are exchanged before any page can be made, and SetPanelBuilder hands back the
    // old one, which goes into m_saved for TearDown. g_pGUI and g_hUIWnd are set last, when both
    // objects they point to exist.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"PanelSwitchTestUI", CALLBACK_UI));
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        g_hooks.clear();
        g_built = 0;
        for (DWORD c : kTestClasses)
            m_saved.push_back({c, SetPanelBuilder(c, &BuildPage<TestPage>)});
        m_gui = std::make_unique<TestGUI>();
        // The fixture owns this proxy. A test that takes it out of m_gui for a while must put it
        // back, since TearDown deletes it through m_pConfig.
        m_gui->m_pConfig = new CAppConfigProxy;
        m_hWnd = CreateWindowEx(0, u"PanelSwitchTestUI", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        m_gui->m_hUIWnd = m_hWnd;
        g_hUIWnd = m_hWnd;
        g_pGUI = m_gui.get();
    }
    // The queue is drained after the window is gone but while g_pGUI still points to a live
    // object. m_pConfig is nulled after the delete, so the GUI object does not hold a dangling
    // pointer when it is destroyed.
    void TearDown() override {
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        Pump();
        g_hUIWnd = nullptr;
        g_pGUI = nullptr;
        delete m_gui->m_pConfig;
        m_gui->m_pConfig = nullptr;
        m_gui.reset();
        for (auto& [c, b] : m_saved)
            SetPanelBuilder(c, b);
        m_unit.reset();
        // Tests here move the clock by hand with AdvanceClock; later tests in the process get the
        // real one back.
        plat::UseRealClock();
    }
    static void Pump() { plattest::DrainMessages(true); }
    CPanelGL* Page(DWORD id) { return m_gui->FindPanel(id); }
    // 0 means that no page is shown yet.
    DWORD Current() { return m_gui->m_pCurPanel ? static_cast<DWORD>(m_gui->m_pCurPanel->GetID()) : 0; }
    // Switches with no animation and forgets the hooks.
    void ShowFirst(DWORD id, int param = 0) {
        // A failed ASSERT leaves this helper only and the calling test goes on. The hooks are
        // cleared afterwards, so a test sees just those of its own switch.
        ASSERT_EQ(m_gui->OnPanelChange(id, param, 0, nullptr, 0), 1);
        g_hooks.clear();
    }
    // The hooks of one switch from -> to: quit, enter, then every page told in registry order.
    std::vector<Hook> Expected(DWORD from, DWORD to, int param, int quit, int enter, const CObjectGL* ref) {
        // Call it after the switch: it reads the registry as it is then, and a page created by the
        // switch is told of the change too. A from of 0 means that no page was left, so no quit is
        // expected.
        std::vector<Hook> h;
        if (from) h.push_back({"quit", from, param, quit, ref});
        h.push_back({"enter", to, param, enter, ref});
        for (KeyedListNode* n = m_gui->m_panelList.GetHead(); n; n = n->pNext)
            h.push_back({"changed", static_cast<DWORD>(n->nKey), static_cast<int>(to), 0, nullptr});
        return h;
    }
    DWORD Word(int index) { return m_gui->GetSettingWord(index); }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<TestGUI> m_gui;
    std::vector<std::pair<DWORD, PanelBuilder>> m_saved;
    HWND m_hWnd = nullptr;
};

TEST_F(PanelSwitch, TransitionTypesSelectTheQuitAndEnterAnimations) {
    struct Row {
        int idAni;
        int quit, enter;
    };
    // idAni 2, for example, gives quit 24 and enter 22. The values 8, -1 and 99 are no known types
    // and give no animation. Type 1 is missing because it takes its pair from the pages; the next
    // test covers it.
    const Row rows[] = {{0, 0, 0},   {2, 24, 22}, {3, 26, 20}, {4, 25, 23}, {5, 27, 21},
                        {6, 30, 32}, {7, 31, 33}, {8, 0, 0},   {-1, 0, 0},  {99, 0, 0}};
    TestObject origin;
    for (const Row& r : rows) {
        // The parameter 5 is what GetPrevPanelParam of the new page has to return below.
        ShowFirst(0x30000, 5);
        // Class 9 and page 0 make 0x90000. SwitchPage only posts the request; its 1 does not mean
        // that the page is shown, and the switch happens in Pump.
        ASSERT_EQ(SwitchPage(9, 0, r.idAni, 7, &origin, 0), 1);
        Pump();
        EXPECT_EQ(g_hooks, Expected(0x30000, 0x90000, 7, r.quit, r.enter, &origin)) << "idAni " << r.idAni;
        CPanelGL* to = Page(0x90000);
        // A peer is expected only when something is animated. The page object is the same in all
        // rows, so the row for 8, which follows an animated one, also proves that an old peer does
        // not remain.
        EXPECT_EQ(to->GetTransitionPeer(), (r.quit || r.enter) ? Page(0x30000) : nullptr)
            << "idAni " << r.idAni;
        EXPECT_EQ(Current(), 0x90000u);
        EXPECT_EQ(Word(idCurPanel), 0x90000u);
        EXPECT_EQ(Word(idPrePanel), 0x30000u);
        EXPECT_EQ(to->GetPrevPanel(), 0x30000);
        EXPECT_EQ(to->GetPrevPanelParam(), 5);
        g_hooks.clear();
        ShowFirst(0x30000, 5); // back, for the next row
    }
    EXPECT_TRUE(m_gui->tilesAsked.empty()); // only type 1 looks for a home tile
}

TEST_F(PanelSwitch, TypeOneTakesThePagesOwnPairAndTheHomeTileAsOrigin) {
    ShowFirst(0x30000);
    // Creates the page first and then looks it up, so that its animation pair can be set before it
    // is ever shown.
    CPanelGL* vehicle = (m_gui->CreatePanel(0x90000), Page(0x90000));
    vehicle->SetQuitAnimation(26);
    vehicle->SetEnterAnimation(20);
    ASSERT_EQ(m_gui->OnPanelChange(0x90000, 0, 1, nullptr, 0), 1);
    EXPECT_EQ(g_hooks, Expected(0x30000, 0x90000, 0, 26, 20, nullptr)) << "the new page's own pair";

    // The page being left overrides: a zoom into the page, from the home tile of its class.
    vehicle->SetLeaveQuitAnimation(30);
    vehicle->SetLeaveEnterAnimation(32);
    g_hooks.clear();
    // The page being left has a pair of its own now, 30 and 32, and that wins over whatever the
    // new page 0x40002 has.
    ASSERT_EQ(m_gui->OnPanelChange(0x40002, 0, 1, nullptr, 0), 1);
    EXPECT_TRUE(m_gui->tilesAsked.empty()) << "no home page registered: no origin";
    EXPECT_EQ(g_hooks, Expected(0x90000, 0x40002, 0, 30, 32, nullptr));

    // With the home page registered, type 1 starts to ask for a tile as the origin.
    m_gui->CreatePanel(0x1FFFF);
    struct Row {
        DWORD to;
        int tile; // -1: none
    };
    // Into home itself the tile is that of the page being left.
    const Row rows[] = {{0x40002, 60}, {0x40000, 62}, {0x20000, 60},  {0x30001, 61},
                        {0xA0000, 68}, {0x1FFFF, 65}, {0x100000, -1}, {0xE0000, 71}};
    // The code depends on the page and not just the class: 0x40002 asks for tile 60 but 0x40000
    // for 62. Going to 0x1FFFF asks for 65, the tile of the page 0x90000 being left. 0x100000 has
    // no tile: a warning is logged and the origin stays null, yet the pair 30 and 32 is still
    // used.
    for (const Row& r : rows) {
        ShowFirst(0x90000);
        m_gui->tilesAsked.clear();
        plat::LogCapture log;
        ASSERT_EQ(m_gui->OnPanelChange(r.to, 0, 1, nullptr, 0), 1) << std::hex << r.to;
        if (r.tile < 0) {
            EXPECT_TRUE(m_gui->tilesAsked.empty());
            EXPECT_TRUE(
                log.Contains("WAR:[CGUI_Quorel::OnPanelChange]: GET_PANEL_CLASS_ID(idp) has not case\r\n"));
            EXPECT_EQ(g_hooks, Expected(0x90000, r.to, 0, 30, 32, nullptr));
        } else {
            // The vector must hold exactly one code, so asking twice would fail as well.
            EXPECT_EQ(m_gui->tilesAsked, std::vector<int>{r.tile}) << std::hex << r.to;
            EXPECT_EQ(g_hooks, Expected(0x90000, r.to, 0, 30, 32, &m_gui->tile)) << std::hex << r.to;
        }
    }
    // A given origin is kept.
    ShowFirst(0x90000);
    m_gui->tilesAsked.clear();
    TestObject given;
    ASSERT_EQ(m_gui->OnPanelChange(0x40002, 0, 1, &given, 0), 1);
    EXPECT_TRUE(m_gui->tilesAsked.empty());
    EXPECT_EQ(g_hooks, Expected(0x90000, 0x40002, 0, 30, 32, &given));
}

TEST_F(PanelSwitch, TheCurrentPageAgainOnlyReentersWithAnotherParameter) {
    ShowFirst(0x30000, 4);
    // A deliberately wrong value. The repeated request runs no hook but must still write the right
    // page id back into this word.
    m_gui->SetSettingWord(idCurPanel, 0x1234);
    ASSERT_EQ(m_gui->OnPanelChange(0x30000, 4, 2, nullptr, 0), 1);
    EXPECT_TRUE(g_hooks.empty());
    EXPECT_EQ(Word(idCurPanel), 0x30000u);

    ASSERT_EQ(m_gui->OnPanelChange(0x30000, 9, 2, nullptr, 0), 1);
    // Just the enter hook, with animation 0 although type 2 was asked for: the page is not left,
    // so there is no quit and no page is told of a change.
    std::vector<Hook> expected = {{"enter", 0x30000, 9, 0, nullptr}};
    EXPECT_EQ(g_hooks, expected);
}

TEST_F(PanelSwitch, PreviousPageRecordOfAPageLeftOutsideClassesOneToTwentySix) {
    m_gui->SetSettingWord(idCurSRC, 0x20000);
    ASSERT_EQ(m_gui->OnPanelChange(0x90000, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(Page(0x90000)->GetPrevPanel(), 0x20000) << "no page before: the current source";
    EXPECT_EQ(Word(idPrePanel), 0u);
    // 0x210000 is class 33. The new page's own record then names the current source, 0x20000, with
    // parameter 0 instead of 3, while the setting word idPrePanel still gets the real page
    // 0x210000.
    ShowFirst(0x210000, 3);
    ASSERT_EQ(m_gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(Page(0x30000)->GetPrevPanel(), 0x20000);
    EXPECT_EQ(Page(0x30000)->GetPrevPanelParam(), 0);
    EXPECT_EQ(Word(idPrePanel), 0x210000u);
}

TEST_F(PanelSwitch, StandbyShowsOnlyItsClassesAndTheCallPage) {
    m_gui->m_bManualPowerOn = 0;
    struct Row {
        DWORD id;
        int result;
    };
    // Class 4 passes only as page 1, the call page; its pages 0 and 0xFFFF are refused like the
    // media and radio pages.
    const Row rows[] = {{0x1FFFF, 1},  {0xE0000, 1},  {0x100000, 1}, {0x140000, 1}, {0x170000, 1},
                        {0x210000, 1}, {0x220000, 1}, {0x260000, 1}, {0x40001, 1},  {0x30000, 0},
                        {0x20000, 0},  {0x40000, 0},  {0x4FFFF, 0},  {0x90000, 0},  {0xA0000, 0},
                        {0x240000, 0}, {0x130000, 0}};
    for (const Row& r : rows) {
        plat::LogCapture log;
        // The start page is itself one that standby lets through; with another one this helper
        // would fail its ASSERT.
        ShowFirst(0x1FFFF);
        EXPECT_EQ(m_gui->OnPanelChange(r.id, 0, 0, nullptr, 0), r.result) << std::hex << r.id;
        EXPECT_EQ(Current(), r.result ? r.id : 0x1FFFFu) << std::hex << r.id;
        if (!r.result) {
            EXPECT_TRUE(g_hooks.empty()) << std::hex << r.id;
            // The id is printed in hex as a log line would show it, and no line may contain it.
            EXPECT_FALSE(log.Contains("0x" +
                                      [&] {
                                          char b[16];
                                          std::snprintf(b, sizeof b, "%x", r.id);
                                          return std::string(b);
                                      }()))
                << "the standby filter refuses silently";
            // None of the refused ids is created elsewhere in this test, so a page found here
            // would have been made by the refused request.
            EXPECT_EQ(Page(r.id), nullptr) << "refused before the factory";
        }
    }
}

TEST_F(PanelSwitch, ReverseRefusesOnlyWhileNoSourceWasOpened) {
    // Comes before the reverse flag is set, because the switch to the home page would be refused
    // too as long as no source was opened.
    ShowFirst(0x1FFFF);
    m_gui->m_bOnReverseMode = 1;
    {
        plat::LogCapture log;
        EXPECT_EQ(m_gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 0);
        EXPECT_TRUE(log.Contains("####ReverseMode ON, cancel panel change: 0x30000 \r\n"));
        EXPECT_EQ(Current(), 0x1FFFFu);
    }
    // Reverse gear stays on; the opened source alone lifts the refusal.
    m_gui->m_bOpenSRC = 1;
    EXPECT_EQ(m_gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(Current(), 0x30000u);
}

TEST_F(PanelSwitch, APageThatCannotQuitKeepsTheScreenExceptAgainstTheUrgentPages) {
    m_gui->CreatePanel(0x90000);
    CPanelGL* blocker = Page(0x90000);
    blocker->SetCanQuit(0);
    struct Row {
        DWORD id;
        int result;
    };
    // The home page 0x1FFFF and the clock page 0x100000 are not urgent and are refused like the
    // radio page; the call page 0x40001 gets through.
    const Row rows[] = {{0x30000, 0},  {0x1FFFF, 0}, {0x100000, 0}, {0x210000, 1},
                        {0x140000, 1}, {0xE0000, 1}, {0x170000, 1}, {0x40001, 1}};
    for (const Row& r : rows) {
        // Puts the blocking page back on the screen without a switch, as the row before may have
        // replaced it.
        m_gui->m_pCurPanel = blocker;
        plat::LogCapture log;
        EXPECT_EQ(m_gui->OnPanelChange(r.id, 0, 0, nullptr, 0), r.result) << std::hex << r.id;
        EXPECT_EQ(Current(), r.result ? r.id : 0x90000u);
        // The message has to appear exactly when the switch is refused, so an accepted one must
        // not log it.
        EXPECT_EQ(log.Contains("current panel can't quit now: 0x90000\r\n"), r.result == 0)
            << std::hex << r.id;
    }
    // Re-entering the page itself is no quit.
    m_gui->m_pCurPanel = blocker;
    EXPECT_EQ(m_gui->OnPanelChange(0x90000, 3, 0, nullptr, 0), 1);
}

TEST_F(PanelSwitch, TheFactoryCreatesOnDemandAndRefusesWhatItCannotBuild) {
    // These three ids have the classes 0, 39 and 65535, which the factory does not know.
    EXPECT_FALSE(m_gui->CreatePanel(0x00005));
    EXPECT_FALSE(m_gui->CreatePanel(0x270000));
    EXPECT_FALSE(m_gui->CreatePanel(0xFFFF0000u));
    // TRUE without a page: the count below stays 0. A caller that needs the page must look it up
    // and not trust this result alone, and the switch to this id further down indeed returns 0.
    EXPECT_TRUE(m_gui->CreatePanel(0xF0000)) << "class 15 needs no panel";
    EXPECT_EQ(m_gui->m_panelList.GetCount(), 0);
    for (DWORD id : {0x70000u, 0x50000u, 0x1A0000u}) {
        EXPECT_FALSE(m_gui->CreatePanel(id)) << std::hex << id;
        EXPECT_EQ(m_gui->OnPanelChange(id, 0, 0, nullptr, 0), 0) << std::hex << id;
    }
    EXPECT_EQ(m_gui->OnPanelChange(0xF0000, 0, 0, nullptr, 0), 0) << "class 15 has nothing to show";

    PanelBuilder old = SetPanelBuilder(17, &BuildFailing);
    EXPECT_EQ(m_gui->OnPanelChange(0x110000, 0, 0, nullptr, 0), 0) << "construction failed: not registered";
    SetPanelBuilder(17, old);

    // Created once, on first use; the registry keeps creation order.
    EXPECT_EQ(m_gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(m_gui->OnPanelChange(0x1FFFF, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(m_gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 1);
    // Three switches but two constructions: the second request for 0x30000 finds the page in the
    // registry.
    EXPECT_EQ(g_built, 2);
    std::vector<int> keys;
    for (KeyedListNode* n = m_gui->m_panelList.GetHead(); n; n = n->pNext)
        keys.push_back(n->nKey);
    EXPECT_EQ(keys, (std::vector<int>{0x30000, 0x1FFFF}));

    // A class of one fixed page builds it once, whatever page of the class is asked for.
    g_built = 0;
    m_gui->m_iParkingBrake = 0;
    // Any address would do here, as it is only compared with what GetCommander returns.
    // m_pCommander is set back to null before keys goes out of scope.
    CCommanderEx* link = reinterpret_cast<CCommanderEx*>(&keys);
    m_gui->m_pCommander = link;
    // The builder makes page 0x180000 whatever id is asked for. Requests for pages 5 and 6 of the
    // class therefore return FALSE, and the three calls together construct one page.
    old = SetPanelBuilder(24, &BuildPage<TestPage, 0x180000, WIRE_COMMANDER | WIRE_PARKING_BRAKE>);
    EXPECT_FALSE(m_gui->CreatePanel(0x180005));
    EXPECT_FALSE(m_gui->CreatePanel(0x180006));
    EXPECT_TRUE(m_gui->CreatePanel(0x180000));
    EXPECT_EQ(g_built, 1);
    ASSERT_NE(Page(0x180000), nullptr);
    EXPECT_EQ(Page(0x180000)->GetCommander(), link);
    EXPECT_EQ(Page(0x180000)->GetParkingBrake(), 0);
    EXPECT_EQ(m_gui->OnPanelChange(0x180005, 0, 0, nullptr, 0), 0);
    SetPanelBuilder(24, old);
    m_gui->m_pCommander = nullptr;

    // idPage -1 is the wrapper.
    ASSERT_EQ(SwitchPage(4, -1, 0, 0, nullptr, 0), 1);
    Pump();
    // -1 fills the low 16 bits with 0xFFFF, which together with class 4 gives 0x4FFFF.
    EXPECT_EQ(Current(), 0x4FFFFu);
}

// A page that is counted when it goes and can be told to fail its initialisation.
class CountedPage : public TestPage {
  public:
    explicit CountedPage(bool fail = false) : m_fail(fail) {}
    // Counting in the destructor lets the test see that pages were deleted without touching the
    // pointers to them.
    ~CountedPage() override { ++s_gone; }
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND wnd, HINSTANCE a,
                    HINSTANCE b, LPWSTR c, int d) override {
        // A failing page returns before the base class has set anything up.
        return m_fail ? FALSE : TestPage::Initialize(id, parent, skin, text, wnd, a, b, c, d);
    }
    static int s_gone;

  private:
    bool m_fail;
};
int CountedPage::s_gone = 0;

// The pages of a class are made together: all of them, or none and nothing left behind.
TEST_F(PanelSwitch, PagesMadeTogetherAreAllKeptOrAllDeleted) {
    const struct {
        const char* why;
        int failing; // index of the page that fails, -1 none; 3: one page could not be constructed
        bool ok;
    } rows[] = {{"all initialised", -1, true},
                {"the first fails", 0, false},
                {"the last fails", 2, false},
                {"one missing", 3, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        CountedPage::s_gone = 0;
        CPanelGL* a = new CountedPage(r.failing == 0);
        CPanelGL* b = r.failing == 3 ? nullptr : new CountedPage(r.failing == 1);
        CPanelGL* c = new CountedPage(r.failing == 2);
        const int made = b ? 3 : 2;
        // With three pages and the last one failing, the two that were initialised must go as
        // well. InitPanels deletes the pages on failure, so a, b and c dangle from here on in that
        // case, and the row ends before they are used again.
        EXPECT_EQ(InitPanels(m_gui.get(), {{a, 0x30001}, {b, 0x30000}, {c, 0x3FFFF}}), r.ok ? TRUE : FALSE);
        if (!r.ok) {
            EXPECT_EQ(CountedPage::s_gone, made) << "every page made is deleted";
            EXPECT_EQ(m_gui->m_panelList.GetCount(), 0);
            continue;
        }
        EXPECT_EQ(CountedPage::s_gone, 0);
        // Initialising and registering are separate steps, so that nothing enters the registry
        // until all pages of the class are ready. The keys keep the order of this list, not the
        // order of the ids.
        RegisterPanels(m_gui.get(), {{a, 0x30001}, {b, 0x30000}, {c, 0x3FFFF}});
        std::vector<int> keys;
        for (KeyedListNode* n = m_gui->m_panelList.GetHead(); n; n = n->pNext)
            keys.push_back(n->nKey);
        EXPECT_EQ(keys, (std::vector<int>{0x30001, 0x30000, 0x3FFFF}));
        // Empties the registry for the next row, which expects a count of 0 after its failure.
        m_gui->DeletePanels();
    }
}

TEST_F(PanelSwitch, ReturnToThePreviousPage) {
    struct Row {
        const char* name;
        DWORD prev;     // word 6
        DWORD source;   // word 3
        BOOL call;      // a phone call is active
        BOOL carPlay;   // CarPlay active
        DWORD expected; // the page shown afterwards
        int ani;        // its enter animation (idAni 2 asked: 22; home by type 1: its own 22)
    };
    const Row rows[] = {
        {"previous page of class 1..26", 0x30000, 0x20000, 0, 0, 0x30000, 22},
        {"call page without a call: the source", 0x40001, 0x20000, 0, 0, 0x20000, 22},
        {"call page during a call", 0x40001, 0x20000, 1, 0, 0x40001, 22},
        {"class 15: the source", 0xF0000, 0x90000, 0, 0, 0x90000, 22},
        {"class above 26: the source", 0x210000, 0x90000, 0, 0, 0x90000, 22},
        {"no source: home", 0x210000, 0, 0, 0, 0x1FFFF, 22},
        {"CarPlay source while CarPlay is off: home", 0, 0xE0000, 0, 0, 0x1FFFF, 22},
        {"CarPlay source while CarPlay is on", 0, 0xE0000, 0, 1, 0xE0000, 22},
    };
    for (const Row& r : rows) {
        // No row expects 0x100000 as its result, so each one needs a real switch.
        ShowFirst(0x100000);
        // Written after ShowFirst, because a switch sets the word for the previous page itself and
        // would overwrite the row's value.
        m_gui->SetSettingWord(idPrePanel, r.prev);
        m_gui->SetSettingWord(idCurSRC, r.source);
        m_gui->m_bPhoneCallActive = r.call;
        m_gui->m_bCarPlayActive = r.carPlay;
        m_gui->ReturnToPrevPanel(2);
        Pump();
        EXPECT_EQ(Current(), r.expected) << r.name;
        // g_hooks[0] is the quit of the page left and g_hooks[1] the enter of the new one; the
        // ASSERT keeps the index in range.
        ASSERT_GE(g_hooks.size(), 2u) << r.name;
        EXPECT_EQ(g_hooks[1].name, "enter");
        EXPECT_EQ(g_hooks[1].ani, r.ani) << r.name;
    }

    // The message returns to the page shown before, unless that was the idle clock.
    ShowFirst(0x30000);
    ASSERT_EQ(m_gui->OnPanelChange(0x90000, 0, 0, nullptr, 0), 1);
    PostMessage(m_hWnd, WM_RETURN_PREV_PANEL, 0, 0);
    Pump();
    EXPECT_EQ(Current(), 0x30000u);
    // 0x100000 is the idle clock. The return message then changes nothing and 0x90000 stays on the
    // screen.
    ShowFirst(0x100000);
    ASSERT_EQ(m_gui->OnPanelChange(0x90000, 0, 0, nullptr, 0), 1);
    PostMessage(m_hWnd, WM_RETURN_PREV_PANEL, 0, 0);
    Pump();
    EXPECT_EQ(Current(), 0x90000u);

    // Without a settings proxy there is nothing to return to.
    ShowFirst(0x30000);
    ASSERT_EQ(m_gui->OnPanelChange(0x90000, 0, 0, nullptr, 0), 1);
    // Kept to be put back before the checks end, since TearDown deletes the proxy through this
    // member.
    CAppConfigProxy* config = m_gui->m_pConfig;
    m_gui->m_pConfig = nullptr;
    m_gui->ReturnToPrevPanel(0);
    Pump();
    m_gui->m_pConfig = config;
    EXPECT_EQ(Current(), 0x90000u);
}

// Worker threads post switches; the UI thread runs them in posting order.
struct Poster {
    int thread;
    int count;
};
DWORD PostSwitches(LPVOID p) {
    // Thread 2 at i = 7 posts class 10, page 2, with parameter 2007. The UI thread can take both
    // numbers out of the parameter again, which works as long as count stays at 1000 or below.
    auto* w = static_cast<Poster*>(p);
    for (int i = 0; i < w->count; ++i) {
        // Class 9 or 10, a page per thread, parameter = the thread's sequence number.
        SwitchPage(9 + (i & 1), w->thread, 0, w->thread * 1000 + i, nullptr, 0);
    }
    return 0;
}

TEST_F(PanelSwitch, SwitchPageFromAnyThreadRunsOnTheUIThreadInPostingOrder) {
    const int kThreads = 4, kEach = 50;
    Poster posters[kThreads];
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        posters[t] = {t, kEach};
        threads[t] = CreateThread(nullptr, 0, PostSwitches, &posters[t], 0, nullptr);
        ASSERT_NE(threads[t], nullptr);
    }
    // The queue is not drained until all threads have ended, so up to 200 requests wait in it.
    // Posting must not wait for this thread, or the wait here would never return. The Poster
    // records also have to live until then.
    for (HANDLE h : threads) {
        ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    Pump();
    // The sequence number each thread should show next. Order is checked within a thread only,
    // because the order between threads is open.
    int next[kThreads] = {};
    int enters = 0;
    for (const Hook& h : g_hooks) {
        if (h.name != "enter") continue;
        ++enters;
        // The reverse of the packing in PostSwitches: 2007 gives thread 2 and number 7.
        int t = h.param / 1000, i = h.param % 1000;
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        EXPECT_EQ(h.page, MAKE_PANEL_ID(9 + (i & 1), t));
        // Continues from the number seen, so that one lost request is reported once and not for
        // all that follow.
        next[t] = i + 1;
    }
    EXPECT_EQ(enters, kThreads * kEach);
}

TEST_F(PanelSwitch, EveryRequestIsFreedAlsoWhenStillQueuedAtTheEnd) {
    // A message without a record is answered with 0 and must not be read through its null pointer.
    EXPECT_EQ(m_gui->OnSwitchPageMsg(0, 0), 0);
    {
        // A record SwitchPage did not post is neither read nor freed.
        PanelSwitchRequest foreign{3, 0, 0, 0, nullptr, 0};
        // foreign lives on the stack, so freeing it would be an error and not just a wrong result.
        plat::LogCapture log;
        EXPECT_EQ(SendMessage(m_hWnd, WM_SWITCH_PAGE, 0, reinterpret_cast<LPARAM>(&foreign)), 0);
        EXPECT_TRUE(log.Contains("not a page-switch request"));
        EXPECT_TRUE(g_hooks.empty());
    }
    // Dispatched while there is no application object: the window procedure frees it.
    g_pGUI = nullptr;
    // 1 again tells only that the request was posted. It is handled in Pump while g_pGUI is null,
    // so no hook runs.
    ASSERT_EQ(SwitchPage(3, 0, 0, 0, nullptr, 0), 1);
    Pump();
    g_pGUI = m_gui.get();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SwitchPage(3, i & 1, 0, 0, nullptr, 0), 1);
    // The window goes with the requests still queued: the window layer frees them.
    DestroyWindow(m_hWnd);
    Pump();
    EXPECT_TRUE(g_hooks.empty());
    // g_hUIWnd still holds the handle of the destroyed window here; the last call below tries a
    // null handle. Both return 1 and must not leave a request behind.
    EXPECT_EQ(SwitchPage(3, 0, 0, 0, nullptr, 0), 1) << "no UI window: nothing to do";
    g_hUIWnd = nullptr;
    EXPECT_EQ(SwitchPage(3, 0, 0, 0, nullptr, 0), 1);
#if defined(__SANITIZE_ADDRESS__)
    // Present only in builds with AddressSanitizer. 0 means that no leak was found, which covers
    // the requests of all the cases above.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(PanelSwitch, TheArmUpdateStopsTheMediaOfAnOpenSourceExceptRadioAndBluetooth) {
    CKeyEventManager& keys = CKeyEventManager::GetInstance();
    // Directs the key events of the shared manager to the test window as WM_KEY messages, where
    // the loop below can collect them.
    keys.Init(m_hWnd, WM_KEY);
    keys.RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
    struct Row {
        DWORD source;
        bool stops;
    };
    // 0x30000 and 0x40002 are the radio and Bluetooth exceptions. 0x90000 is not an audio source
    // at all, so there is nothing to stop.
    const Row rows[] = {{0x20000, true}, {0x30000, false}, {0x40002, false}, {0x90000, false}};
    m_gui->CreatePanel(0x2FFFF);
    m_gui->CreatePanel(0x3FFFF);
    m_gui->CreatePanel(0x4FFFF);
    for (const Row& r : rows) {
        ShowFirst(0x1FFFF);
        m_gui->SetSettingWord(idCurSRC, r.source);
        plat::LogCapture log;
        ASSERT_EQ(m_gui->OnPanelChange(0x130000, 0, 0, nullptr, 0), 1);
        // Logged in each row, also where no key is sent; the log line alone does not tell whether
        // the media was stopped.
        EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnPanelChange]: Stop all media.\r\n"));
        std::vector<std::pair<WPARAM, LPARAM>> got;
        MSG m;
        // The filter takes only WM_KEY out of the queue. Removing the messages also keeps them out
        // of the next row's count.
        while (PeekMessage(&m, m_hWnd, WM_KEY, WM_KEY, PM_REMOVE))
            got.push_back({m.wParam, m.lParam});
        std::vector<std::pair<WPARAM, LPARAM>> expected;
        // Stopping the media is key 119 pressed and released, in that order.
        if (r.stops) expected = {{119, KEY_EVENT_PRESS}, {119, KEY_EVENT_RELEASE}};
        EXPECT_EQ(got, expected) << std::hex << r.source;
    }
    // The manager is a singleton that outlives this test, so it is untied from the window that
    // TearDown destroys.
    keys.Init(nullptr, 0);
    keys.RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
}

TEST_F(PanelSwitch, LateModulesLoadOneATickOnceTheSourceHasSettled) {
    m_gui->m_bOpenSRC = 1;
    // With the source opened at 0 and the clock at 3001, the waiting time is over. In each of the
    // three checks that follow, a single other condition holds the loading back.
    m_gui->m_dwSourceOpenTime = 0;
    plat::AdvanceClock(3001);
    m_gui->m_bOnReverseMode = 1;
    m_gui->OnLoadModules();
    EXPECT_EQ(Page(0xD0000), nullptr) << "not during reverse gear";
    m_gui->m_bOnReverseMode = 0;
    m_gui->SetPresenting(1);
    m_gui->OnLoadModules();
    EXPECT_EQ(Page(0xD0000), nullptr) << "not while the screen animates";
    m_gui->SetPresenting(0);
    m_gui->m_bOpenSRC = 0;
    m_gui->OnLoadModules();
    EXPECT_EQ(Page(0xD0000), nullptr) << "not before a source was opened";
    m_gui->m_bOpenSRC = 1;

    // The timer drives it, from a source opened at 1000 ms.
    m_gui->m_dwSourceOpenTime = 1000;
    plat::AdvanceClock(999); // t = 4000: exactly 3000 ms after the source opened
    // The source that the first successful tick has to switch to; it is set back to -1 once used.
    g_idPendingAutoSource = 0x30000;
    // Started at t = 4000 with a period of 2000, so the ticks come at 6000, 8000 and 10000, the
    // last being the number in the final log line.
    SetTimer(m_hWnd, TIMER_LOAD_MODULES, 2000, nullptr);
    m_gui->OnLoadModules();
    EXPECT_EQ(Page(0xD0000), nullptr) << "3000 ms after the source opened is still too early";

    plat::LogCapture log;
    plat::AdvanceClock(2000);
    Pump(); // tick 1: the pending source, the iPod main page
    EXPECT_TRUE(
        log.Contains("==>[CGUI_Quorel::OnLoadModules] Auto switch source to 0x30000 after ACC on.\r\n"));
    EXPECT_EQ(g_idPendingAutoSource, -1);
    EXPECT_NE(Page(0xD0000), nullptr);
    EXPECT_EQ(Page(0x17FFFF), nullptr);
    EXPECT_EQ(Current(), 0x30000u);
    ASSERT_GE(g_hooks.size(), 1u);
    // It is the first hook because no page was shown before and so none quits. Type 1 takes the
    // page's own enter animation, 22.
    EXPECT_EQ(g_hooks[0], (Hook{"enter", 0x30000, 0, 22, nullptr})) << "switched with type 1";

    plat::AdvanceClock(2000);
    Pump(); // tick 2: the Android Auto page
    EXPECT_NE(Page(0x17FFFF), nullptr);
    // Having made the last page does not finish the job; it takes one more tick to find nothing
    // left and stop the timer.
    EXPECT_FALSE(m_gui->m_bModulesLoaded);
    plat::AdvanceClock(2000);
    Pump(); // tick 3: done
    EXPECT_TRUE(m_gui->m_bModulesLoaded);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnLoadModules]: end 10000\r\n"));
    EXPECT_FALSE(KillTimer(m_hWnd, TIMER_LOAD_MODULES)) << "the timer is gone";
    // The radio page of the pending source, the iPod page and the Android Auto page.
    EXPECT_EQ(g_built, 3);
}

TEST_F(PanelSwitch, LateModulesThatThisBuildCannotMakeArePassedOver) {
    // Removes the builder, so that the class cannot be made. The returned one is put back at the
    // end of the test.
    PanelBuilder ipod = SetPanelBuilder(UI_CLASS_IPOD, nullptr);
    m_gui->m_bOpenSRC = 1;
    m_gui->m_dwSourceOpenTime = 0;
    plat::AdvanceClock(5000);
    SetTimer(m_hWnd, TIMER_LOAD_MODULES, 2000, nullptr);
    plat::LogCapture log;
    m_gui->OnLoadModules(); // no iPod page: the Android Auto page in the same tick
    EXPECT_EQ(Page(0xD0000), nullptr);
    EXPECT_NE(Page(0x17FFFF), nullptr);
    EXPECT_FALSE(m_gui->m_bModulesLoaded);
    // Called directly in place of a timer tick. The missing page is tried and warned about once
    // more, but does not keep the loading from ending.
    m_gui->OnLoadModules();
    EXPECT_TRUE(m_gui->m_bModulesLoaded);
    EXPECT_FALSE(KillTimer(m_hWnd, TIMER_LOAD_MODULES)) << "the timer is gone";
    int warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("no page of class 13") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 2) << "tried once a tick, not forever";
    SetPanelBuilder(UI_CLASS_IPOD, ipod);
}

TEST_F(PanelSwitch, PanelChangeMessagesSwitchAndTellTheArrivedDevice) {
    // The name starts with U, which the "arrived" hook records as parameter 1.
    m_gui->m_strArrivedDevice.Assign(u"USB Disk");
    SendMessage(m_hWnd, WM_PANEL_CHANGE_A, 0x30000, 6);
    // Computed after SendMessage has returned, when the page is already in the registry. The from
    // is 0, as no page was shown before.
    std::vector<Hook> expected = Expected(0, 0x30000, 6, 0, 0, nullptr);
    expected.push_back({"arrived", 0x30000, 1, 0, nullptr});
    EXPECT_EQ(g_hooks, expected);
    g_hooks.clear();
    PostMessage(m_hWnd, WM_PANEL_CHANGE_B, 0x90000, 2);
    Pump();
    // The second message carries the same id and parameter but brings no "arrived" hook.
    EXPECT_EQ(g_hooks, Expected(0x30000, 0x90000, 2, 0, 0, nullptr));
}

} // namespace

namespace {

TEST(PanelClasses, AudioSourceCodesAndSourcePages) {
    // code belongs to the class and is the same for its pages, while the three flags can differ by
    // page: 0x30000 is a source and 0x3FFFF is not, though both have code 0. As 0 is a real code,
    // 255 is the one for classes without audio.
    struct Row {
        PanelId id;
        int code;
        bool source, nonProjection, direct;
    };
    const Row rows[] = {
        {0x1FFFF, 255, false, false, false},
        {0x20000, 1, true, true, false},
        {0x20001, 1, false, false, false},
        {0x30000, 0, true, true, true},
        {0x3FFFF, 0, false, false, false},
        {0x40002, 1, true, true, false},
        {0x40001, 1, false, false, false},
        {0x50007, 4, true, true, true},
        {0x70000, 255, false, false, false},
        {0xB0000, 1, true, false, true},
        {0xD0000, 1, true, true, false},
        {0xE0000, 1, true, false, true},
        {0x150000, 7, true, true, true},
        {0x150001, 7, false, false, false},
        {0x17FFFF, 1, true, false, true},
        {0x180000, 255, false, false, false},
        {0x260000, 255, false, false, false},
        {0x0, 255, false, false, false},
        // Every other class of the table: whole-class sources and classes without audio.
        {0x2FFFF, 1, false, false, false},
        {0x60000, 2, true, true, true},
        {0x80003, 8, true, true, true},
        {0x9FFFF, 255, false, false, false},
        {0xAFFFF, 255, false, false, false},
        {0xC0000, 5, true, true, true},
        {0xF0000, 255, false, false, false},
        {0x100000, 255, false, false, false},
        {0x110000, 255, false, false, false},
        {0x120000, 1, true, true, true},
        {0x130000, 255, false, false, false},
        {0x140000, 255, false, false, false},
        {0x160005, 1, true, true, true},
        {0x170000, 1, true, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetAudioSrcOfClass(r.id), r.code) << std::hex << r.id;
        // The functions return a BOOL, where any value but 0 is true, so it is compared with 0
        // before it meets the bool of the row.
        EXPECT_EQ(IsAudioSourcePanel(r.id) != 0, r.source) << std::hex << r.id;
        EXPECT_EQ(IsNonProjectionSourcePanel(r.id) != 0, r.nonProjection) << std::hex << r.id;
        EXPECT_EQ(IsDirectSourcePanel(r.id) != 0, r.direct) << std::hex << r.id;
    }
}

} // namespace

// A page change that is sent answers whether the page is shown, or why not; the control command
// prints that answer.
TEST_F(PanelSwitch, ASentPageChangeAnswersWithTheReasonOfARefusal) {
    m_gui->CreatePanel(0x90000);
    CPanelGL* blocker = Page(0x90000);
    // setUp brings about the one condition that the row's refusal depends on; it runs after the
    // common state is restored, so rows do not affect each other.
    struct Row {
        const char* what;
        DWORD id;
        LRESULT result;
        std::function<void()> setUp;
    };
    const Row rows[] = {
        {"shown", 0x30000, PANEL_CHANGE_SHOWN, [] {}},
        {"standby", 0x30000, PANEL_CHANGE_STANDBY, [this] { m_gui->m_bManualPowerOn = 0; }},
        {"reverse", 0x30000, PANEL_CHANGE_REVERSE, [this] { m_gui->m_bOnReverseMode = 1; }},
        {"no page", 0xF0000, PANEL_CHANGE_NO_PAGE, [] {}},
        {"cannot quit", 0x30000, PANEL_CHANGE_CANNOT_QUIT,
         [this, blocker] {
             // Makes the page refuse to quit and puts it on the screen directly, without a switch.
             blocker->SetCanQuit(0);
             m_gui->m_pCurPanel = blocker;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The row before may have left the unit in standby or in reverse gear.
        m_gui->m_bManualPowerOn = 1;
        m_gui->m_bOnReverseMode = 0;
        blocker->SetCanQuit(1);
        // Must come after the three resets: in standby, in reverse gear or with a blocking page
        // shown, the helper's own switch could be refused.
        ShowFirst(0x1FFFF);
        r.setUp();
        EXPECT_EQ(m_gui->OnPanelChangeMsgB(r.id, 0), r.result);
        // The text has to name the reason; the bare word "refused" would tell the user of the
        // control command nothing.
        EXPECT_STRNE(DescribePanelChangeResult(r.result), "refused");
    }
}

// The class alone names the page its home tile opens, not the wrapper that holds the pages.
TEST(ClassMainPage, AsTheHomeTilesOpenThem) {
    struct Row {
        DWORD idClass, page;
        int param;
    } rows[] = {{UI_CLASS_MEDIA, 0, -1},
                {UI_CLASS_RADIO, 0, 0},
                {UI_CLASS_BLUETOOTH, 0, 0},
                {UI_CLASS_IMAGE, 0, 0},
                {UI_CLASS_IPOD, 0, 6},
                {UI_CLASS_VEHICLE, PANEL_PAGE_WRAPPER, 0},
                {UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 0}};
    for (const Row& r : rows) {
        // A start value that no row expects, so a class for which GetClassMainPage leaves page or
        // param unwritten fails the test.
        DWORD page = 1234;
        int param = 1234;
        GetClassMainPage(r.idClass, &page, &param);
        EXPECT_EQ(page, r.page) << r.idClass;
        EXPECT_EQ(param, r.param) << r.idClass;
    }
}
