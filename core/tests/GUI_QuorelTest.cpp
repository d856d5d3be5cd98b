/*
 * Runs the application object through its life on headless windows: Initialize reads the settings
 * and builds fonts, logos, bars and the home page, Start sets the timers or enters the MCU update,
 * and PowerDownCommon saves and stops. Settings are written to the registry of a temporary unit
 * before Initialize, since that is where it takes them from. Page switches and timers travel as
 * window messages, so a case that wants their effect pumps the queue itself, with g_pGUI and
 * g_hUIWnd pointing at its own object and window. Both are process-wide, like the page builders
 * and the clock, and are put back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/SettingsStore.h"
#include "core/Messages.h"
#include "core/PanelFactory.h"
#include "core/WinMain.h"
#include "gl/ImageGL.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "home/SmartBar.h"
#include "platform/Registry.h"
#include "platform/Unit.h"

namespace {

// The least a page needs to be created: it draws nothing, so the cases can look at the factory and
// the page pointers alone.
class PlainPage : public CPanelGL {
public:
    void Render() override {}
};

// The start-up sequence on headless windows, with settings the registry hands in.
class GuiStart : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetHeadless(true);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        // Window classes belong to the process, not to the fixture: registering the same name for
        // a second case would fail, so it is done once.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = u"GuiStartTop";
            ASSERT_NE(RegisterClass(&wc), 0);
            // The child window uses the program's own window procedure, so dispatched timers and
            // page switches reach the real handlers.
            wc.lpfnWndProc = UIWndProc;
            wc.lpszClassName = u"GuiStartUI";
            ASSERT_NE(RegisterClass(&wc), 0);
            registered = true;
        }
        m_top = CreateWindowEx(0, u"GuiStartTop", u"t", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               nullptr, nullptr, nullptr, nullptr);
        m_ui = CreateWindowEx(0, u"GuiStartUI", u"u", WS_CHILD, 0, 0, 799, 480, m_top, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Destroying the top window takes its child m_ui with it, along with the timers a case
        // left there.
        DestroyWindow(m_top);
        m_unit.reset();
    }
    // Stores the bytes as they are, so a string's size must include its terminator. Call it before
    // Initialize; later writes come too late for the start.
    static void Put(const WCHAR* name, DWORD type, const void* data, DWORD size) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CSettingsStore::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(k, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    static void PutDword(const WCHAR* name, DWORD v) { Put(name, REG_DWORD, &v, sizeof(v)); }
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    HWND m_top = nullptr;
    HWND m_ui = nullptr;
};

TEST_F(GuiStart, InitializeAppliesTheSettingsShowsBothWindowsAndStartSetsTheFirstTimers) {
    PutDword(u"idLanguage", 11);
    PutDword(u"bHasCanBus", 1);
    const WCHAR missing[] = u"\\ResidentFlash\\MirevoUI\\Skins\\gone.skn";
    Put(u"strSkinFileName", REG_SZ, missing, sizeof(missing));
    // The home page comes from the factory during the start-up sequence.
    const PanelBuilder savedHome = SetPanelBuilder(UI_CLASS_HOME, &BuildPage<PlainPage, PANEL_ID_HOME>);
    auto* gui = new CGUI_Quorel;
    static WCHAR cmd[] = u"";
    const BOOL ok = gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250);
    SetPanelBuilder(UI_CLASS_HOME, savedHome);
    ASSERT_TRUE(ok);
    ASSERT_NE(gui->m_pConfig, nullptr);
    EXPECT_EQ(gui->GetSettingWord(1), 2u) << "Russian takes font 2";
    ASSERT_NE(gui->m_pText, nullptr);
    EXPECT_TRUE(gui->m_pText->IsReady()) << "fonts made during the start";
    EXPECT_EQ(gui->m_pText->GetFontIndex(), 2);
    // Names and titles from outside are reordered and shaped in every language; the captions of a
    // language without right-to-left letters stay as they are.
    EXPECT_FALSE(gui->m_pText->IsShapingDisabled()) << "right-to-left texts are shaped in Russian too";
    // Beh and alef go in as plain letters in reading order. They come out as the final form of
    // alef followed by the initial form of beh: joined, and reversed for drawing from left to
    // right.
    gui->m_pText->SetText(u"\u0628\u0627");
    EXPECT_EQ(std::u16string(gui->m_pText->GetText()), u"\uFE8E\uFE91");
    // Cyrillic text has to pass through the same shaping unchanged.
    gui->m_pText->SetText(u"\u0420\u0430\u0434\u0438\u043E 1");
    EXPECT_EQ(std::u16string(gui->m_pText->GetText()), u"\u0420\u0430\u0434\u0438\u043E 1");
    gui->m_pText->SetText(nullptr);
    CPanelGL* home = gui->FindPanel(PANEL_ID_HOME);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->GetTextObject(), gui->m_pText) << "pages draw with the application's text object";
    // Later pages get the same object.
    const PanelBuilder savedTouch = SetPanelBuilder(UI_CLASS_TOUCH_TEST, &BuildPage<PlainPage>);
    EXPECT_TRUE(gui->CreatePanel(MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0)));
    SetPanelBuilder(UI_CLASS_TOUCH_TEST, savedTouch);
    ASSERT_NE(gui->FindPanel(MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0)), nullptr);
    EXPECT_EQ(gui->FindPanel(MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0))->GetTextObject(), gui->m_pText);
    // No logo files in this unit: both logos exist and stay empty.
    ASSERT_NE(gui->m_pLogo1, nullptr);
    ASSERT_NE(gui->m_pLogo2, nullptr);
    EXPECT_FALSE(gui->m_pLogo1->HasTexture());
    EXPECT_FALSE(gui->m_pLogo2->HasTexture());
    EXPECT_EQ(gui->GetSettingWord(96), 0u) << "the CAN box announces itself again";
    // The skin file stored above does not exist, so the start has replaced its name with that of
    // the default skin.
    EXPECT_EQ(std::u16string(gui->m_pConfig->GetString(22).GetText()),
              u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn");
    // The base is the language number times 1000: 11 gives 11000.
    EXPECT_EQ(g_dwLanguageBase, 11000u);
    EXPECT_TRUE(IsWindowVisible(m_top));
    EXPECT_TRUE(IsWindowVisible(m_ui));
    EXPECT_EQ(gui->m_smartBarList.GetCount(), 5);
    // The keys are the bars' tags, and they have a gap: there is no bar 4.
    for (int key : {0, 1, 2, 3, 5}) EXPECT_TRUE(gui->m_smartBarList.FindKey(key)) << key;
    EXPECT_NE(gui->m_pStatusBar, nullptr);
    EXPECT_EQ(gui->m_bPortOpen, 0) << "no MCU driver in this unit";

    gui->Start();
    EXPECT_EQ(gui->m_bStarted, 1);
    EXPECT_EQ(gui->GetTouchArea()->right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(gui->GetTouchArea()->bArea, 1);
    EXPECT_EQ(gui->GetTouchArea()->bFlags, 0x02) << "the listener takes raw packets";
    // KillTimer succeeds only for a timer that exists, so these calls prove that Start set both
    // and remove them as well.
    EXPECT_TRUE(KillTimer(m_ui, TIMER_AUTO_OPEN_SRC));
    EXPECT_TRUE(KillTimer(m_ui, TIMER_START_CARPLAY));
    delete gui;
}

TEST_F(GuiStart, OtherLanguagesTakeFontSixAndAnMcuUpdateStartsNoTimers) {
    PutDword(u"idLanguage", 12);
    // With this flag Start takes its update branch, which is why both KillTimer calls below must
    // find nothing.
    PutDword(u"bMCUSoftwareUpdateFlag", 1);
    auto* gui = new CGUI_Quorel;
    static WCHAR cmd[] = u"";
    ASSERT_TRUE(gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250));
    EXPECT_EQ(gui->GetSettingWord(1), 6u);
    ASSERT_NE(gui->m_pText, nullptr);
    EXPECT_EQ(gui->m_pText->GetFontIndex(), 6);
    EXPECT_FALSE(gui->m_pText->IsShapingDisabled()) << "Persian text is shaped";
    gui->Start();
    EXPECT_FALSE(KillTimer(m_ui, TIMER_AUTO_OPEN_SRC));
    EXPECT_FALSE(KillTimer(m_ui, TIMER_START_CARPLAY));
    delete gui;
}

// In MCU-update mode the start switches to the update page and nothing else; without that page
// the factory refuses the switch with its log line.
TEST_F(GuiStart, AnMcuUpdateStartSwitchesToTheUpdatePage) {
    PutDword(u"bMCUSoftwareUpdateFlag", 1);
    for (bool withPage : {true, false}) {
        SCOPED_TRACE(withPage ? "with the update page" : "without it");
        const PanelBuilder saved =
            SetPanelBuilder(UI_CLASS_UPDATE, withPage ? &BuildPage<PlainPage, 0x220000> : nullptr);
        // A page id holds its class in the upper 16 bits: 0x220000 >> 16 = 0x22 = 34, the class
        // number in the refusal's log line.
        auto* gui = new CGUI_Quorel;
        // The window procedure finds the object through this global, so without it the posted
        // switch would be dispatched to nobody.
        g_pGUI = gui;
        g_hUIWnd = m_ui; // where SwitchPage posts
        static WCHAR cmd[] = u"";
        ASSERT_TRUE(gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250));
        plat::LogCapture log;
        gui->Start();
        MSG msg;
        // Start merely posts the switch; m_pCurPanel can change only once the message is
        // dispatched.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        if (withPage) {
            ASSERT_NE(gui->m_pCurPanel, nullptr);
            EXPECT_EQ(static_cast<DWORD>(gui->m_pCurPanel->GetID()), 0x220000u);
        } else {
            EXPECT_EQ(gui->m_pCurPanel, nullptr);
            EXPECT_TRUE(log.Contains("no page of class 34 for 0x220000"));
        }
        EXPECT_FALSE(KillTimer(m_ui, TIMER_AUTO_OPEN_SRC));
        // Cleared before the delete, so that a late message cannot reach a destroyed object
        // through the globals.
        g_pGUI = nullptr;
        g_hUIWnd = nullptr;
        delete gui;
        SetPanelBuilder(UI_CLASS_UPDATE, saved);
    }
}

// The one-shot timers end in their own handlers: run once on the virtual clock, they never expire
// again. 165 stays while a power operation runs and ends at the first expiry after it.
TEST_F(GuiStart, OneShotTimersFireOnce) {
    // Under the virtual clock a timer expires only when the case advances the time, so the
    // expiries can be counted exactly.
    plat::UseVirtualClock(1000);
    auto* gui = new CGUI_Quorel;
    // The object is not initialized here. The handlers need just its window, to kill the timer on
    // the window where it was set.
    gui->m_hUIWnd = m_ui;
    g_pGUI = gui;
    // Empties the queue, counts the expiries of one timer and dispatches each message. The
    // dispatch matters, since the handler that kills the timer runs inside it.
    auto expiries = [&](UINT_PTR id) {
        int n = 0;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.wParam == id) ++n;
            DispatchMessage(&msg);
        }
        return n;
    };
    struct Case {
        UINT_PTR id;
        UINT period;
        int powerOpExpiries; // expiries while a power operation runs, before the one that ends it
    };
    for (const Case& c : {Case{TIMER_DAY_NIGHT_THEME, 2000, 0}, Case{TIMER_DAY_NIGHT_THEME, 5000, 0},
                          Case{TIMER_START_CARPLAY, 3000, 0}, Case{TIMER_REARVIEW_DONE, 800, 0},
                          Case{TIMER_REARVIEW_DONE, 800, 2}}) {
        SCOPED_TRACE(std::to_string(c.id) + " every " + std::to_string(c.period) + " ms");
        ASSERT_NE(SetTimer(m_ui, c.id, c.period, nullptr), 0u);
        gui->m_bPowerOperationRunning = c.powerOpExpiries > 0;
        // In the last case the timer fires at 800 and 1600 ms with the operation running and
        // survives both; the expiry at 2400 ms, with the flag cleared, is the one that ends it.
        for (int i = 0; i < c.powerOpExpiries; ++i) {
            plat::AdvanceClock(c.period);
            EXPECT_EQ(expiries(c.id), 1);
        }
        gui->m_bPowerOperationRunning = 0;
        plat::AdvanceClock(c.period);
        EXPECT_EQ(expiries(c.id), 1);
        // Five more periods go by, enough for a surviving timer to show itself.
        plat::AdvanceClock(c.period * 5);
        EXPECT_EQ(expiries(c.id), 0) << "a second expiry";
        EXPECT_FALSE(KillTimer(m_ui, c.id)) << "the handler killed it";
    }
    g_pGUI = nullptr;
    delete gui;
    // The clock is shared by the whole process, so later cases would otherwise stand still.
    plat::UseRealClock();
}

// The power-down step bounds a few words before it saves, runs once, and leaves no current page.
TEST_F(GuiStart, PowerDownBoundsTheWordsSavesOnceAndDropsThePage) {
    // The rows try both sides of each bound. The volume is held within 5 to 20 (3 becomes 5, 25
    // becomes 20, 12 stays) and the backlight is raised to at least 22. Navigation is marked for
    // auto start for page 0x70000 but not for 0x70001, and the last power word is 1 for the idle
    // state alone.
    struct Case {
        DWORD volMedia, curPanel, backlight;
        SystemPowerState power;
        DWORD wantVol, wantNavi, wantIdle, wantBacklight;
    } cases[] = {
        {3, 0x10000, 10, POWER_STATE_ON, 5, 0, 0, 22},
        {25, 0x70000, 22, POWER_STATE_IDLE, 20, 1, 1, 22},
        {12, 0x70001, 23, POWER_STATE_OFF, 12, 0, 0, 23},
    };
    for (const Case& c : cases) {
        auto* gui = new CGUI_Quorel;
        static WCHAR cmd[] = u"";
        ASSERT_TRUE(gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250));
        gui->Start();
        gui->SetSettingWord(Settings::dwVolMedia, c.volMedia);
        gui->SetSettingWord(Settings::idCurPanel, c.curPanel);
        gui->SetSettingWord(Settings::dwBacklight, c.backlight);
        gui->m_ePowerState = c.power;
        // Lives on the stack, so the object must let go of the pointer without deleting the page.
        // Being declared in the loop body, it also outlives the delete below.
        PlainPage page;
        gui->m_pCurPanel = &page;
        {
            plat::LogCapture log;
            gui->PowerDownCommon();
            EXPECT_TRUE(log.Contains(">>>>>Save [dwVolMedia] :")) << c.volMedia;
        }
        EXPECT_EQ(gui->GetSettingWord(Settings::dwVolMedia), c.wantVol);
        EXPECT_EQ(gui->GetSettingWord(Settings::bAutoStartNavi), c.wantNavi);
        EXPECT_EQ(gui->GetSettingWord(Settings::iPowerStatusBeforeACCOff), c.wantIdle);
        EXPECT_EQ(gui->GetSettingWord(Settings::dwBacklight), c.wantBacklight);
        EXPECT_EQ(gui->m_pCurPanel, nullptr);
        EXPECT_EQ(gui->m_bStarted, 0);
        EXPECT_EQ(gui->m_bRenderStopped, 1);
        // A second run (the destructor's) finds the step done and saves nothing.
        gui->SetSettingWord(Settings::dwVolMedia, 1);
        {
            plat::LogCapture log;
            gui->PowerDownCommon();
            EXPECT_FALSE(log.Contains(">>>>>Save")) << c.volMedia;
        }
        EXPECT_EQ(gui->GetSettingWord(Settings::dwVolMedia), 1u);
        // These timers sit on m_ui, which the next round uses again, so they would outlive this
        // object.
        KillTimer(m_ui, TIMER_AUTO_OPEN_SRC);
        KillTimer(m_ui, TIMER_START_CARPLAY);
        delete gui;
    }
    g_hUIWnd = nullptr;
}

// Timer 131: nothing opens before the first status package; once connected the first page comes up
// exactly once and the timer stops; in reverse gear the home page is asked for instead.
TEST_F(GuiStart, AutoOpenWaitsForTheMcuThenOpensOnceAndStopsItsTimer) {
    g_hUIWnd = m_ui; // where SwitchPage posts
    for (BOOL reverse : {FALSE, TRUE}) {
        auto* gui = new CGUI_Quorel;
        static WCHAR cmd[] = u"";
        ASSERT_TRUE(gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250));
        gui->Start();
        // The handler is called directly, as an expiry of the timer would do. With no MCU
        // connected it must leave the timer alone and try again next time.
        gui->OnAutoOpenSrc();
        EXPECT_EQ(gui->m_bOpenSRC, 0) << "the MCU has not answered";
        gui->m_bMCUConnected = 1;
        gui->m_bOnReverseMode = reverse;
        plat::LogCapture log;
        gui->OnAutoOpenSrc();
        EXPECT_EQ(gui->m_bOpenSRC, 1);
        // The log line tells the two paths apart, since the switch request they post is the same.
        EXPECT_EQ(log.Contains("rearview on, switch home page"), reverse != FALSE);
        EXPECT_FALSE(KillTimer(m_ui, TIMER_AUTO_OPEN_SRC)) << "timer 131 is killed once the source opened";
        MSG m;
        // In reverse gear at once, otherwise as the first source (the home page until sources exist).
        ASSERT_TRUE(PeekMessage(&m, m_ui, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE));
        // The request travels as a pointer in lParam. Taking it makes the case its owner, hence
        // the delete further down.
        PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->idClass, 1);
        EXPECT_EQ(r->idPage, -1);
        delete r;
        while (PeekMessage(&m, m_ui, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) DispatchMessage(&m);
        KillTimer(m_ui, TIMER_START_CARPLAY);
        delete gui;
    }
    g_hUIWnd = nullptr;
}

} // namespace

// The five bars come with the start; the touch driver learns the union of the shown bars' rectangles
// scaled to 0..255 of the screen, and a bar command shows the bar of its tag.
TEST_F(GuiStart, ShownBarsTellTheTouchDriverTheirAreaAndCommandsReachTheBarOfTheTag) {
    // The object is used without Start: the bars and the touch event already exist after
    // Initialize.
    auto* gui = new CGUI_Quorel;
    static WCHAR cmd[] = u"";
    ASSERT_TRUE(gui->Initialize(m_ui, nullptr, nullptr, cmd, SW_SHOW, 250));
    struct Want {
        int tag;
        RECT rect; // x, y, width, height at 800 x 480
    } wants[] = {{0, {272, 112, 256, 256}}, {1, {0, 380, 800, 100}}, {2, {0, 0, 250, 480}},
                 {3, {0, 304, 36, 80}},     {5, {0, 0, 800, 120}}};
    for (const Want& w : wants) {
        // The list hands back an untyped entry, so the cast relies on smart bars being what it
        // stores under these tags.
        auto* bar = static_cast<CSmartBar*>(gui->m_smartBarList.Lookup(w.tag));
        ASSERT_NE(bar, nullptr) << w.tag;
        // Despite their names, right and bottom hold the width and the height here: bar 0 starts
        // at x = 272, is 256 wide and so ends at 528.
        EXPECT_EQ(bar->m_rect.left, w.rect.left) << w.tag;
        EXPECT_EQ(bar->m_rect.top, w.rect.top) << w.tag;
        EXPECT_EQ(bar->m_rect.right, w.rect.right) << w.tag;
        EXPECT_EQ(bar->m_rect.bottom, w.rect.bottom) << w.tag;
    }
    ASSERT_EQ(gui->m_pBarVolume->Show(TRUE, 4000), 1);
    ASSERT_EQ(gui->m_pBarPhone->Show(TRUE, 4000), 1);
    // The event data packs left, top, right and bottom into one byte each, left highest. It is
    // worked out from the bars shown at the moment of this call, so Show has to come first.
    gui->OnSmartBarShown(1, 1);
    // Union (0, 112) - (800, 480): 0, 112 * 255 / 480 = 59, 255, 255.
    EXPECT_EQ(GetEventData(gui->m_hTouchEnableEvent), 0x003BFFFFu);
    ASSERT_EQ(gui->m_pBarPhone->Show(FALSE, 5000), 1);
    gui->OnSmartBarShown(1, 0);
    // With the phone bar hidden the volume bar alone remains, (272, 112) to (528, 368). Integer
    // division gives 86, 59, 168 and 195, packed as 0x563BA8C3.
    EXPECT_EQ(GetEventData(gui->m_hTouchEnableEvent), (272u * 255 / 800) << 24 | (112u * 255 / 480) << 16 |
                                                          (528u * 255 / 800) << 8 | (368u * 255 / 480));

    // An unusual value, so that a timeout put in by the command itself would be noticed.
    gui->m_pBarDrop->m_dwTimeout = 2500;
    gui->OnSmartBarCmd(3, 1);
    EXPECT_TRUE(gui->m_pBarDrop->m_bShown);
    EXPECT_EQ(gui->m_pBarDrop->m_dwTimeout, 2500u) << "shown with its own stored timeout";
    gui->OnSmartBarCmd(4, 1); // no bar of that tag: nothing
    gui->OnSmartBarCmd(3, 0);
    EXPECT_FALSE(gui->m_pBarDrop->m_bShown);
    delete gui;
}
