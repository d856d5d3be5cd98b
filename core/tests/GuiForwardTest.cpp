// Notices passed on to the standing pages, the day/night theme on the MCU's screen mode and the
// start-up logo's timing.
#include "GuiInputFixture.h"

#include "core/McuCommands.h"
#include "devices/mhl/PanelMHL.h"
#include "home/PanelGuidanceTest.h"
#include "media/PanelImageMain.h"
#include "media/PanelMediaWrapper.h"
#include "platform/Log.h"

namespace {

using namespace guitest;
using namespace Settings;

// A page that also records the notices every page gets, after its own handling of them.
template <class Page> class NoticePage : public Page {
  public:
    void OnParkingBrakeChange(BOOL state) override {
        Page::OnParkingBrakeChange(state);
        Note("brake " + std::to_string(state));
    }
    void OnFactoryCmd(DWORD type, DWORD cmd) override { Note("factory " + Hex(type) + " " + Hex(cmd)); }

  private:
    void Note(const std::string& s) {
        if (g_pageLog) g_pageLog->push_back(Hex(static_cast<DWORD>(this->GetID())) + " " + s);
    }
};
using ForwardPage = NoticePage<RecordingPage>;
// The media screen and the image main page as the registry holds them: a panel that is its wrapper.
using MediaPage = NoticePage<CPanelMediaWrapper>;
using ImageMainPage = NoticePage<CPanelImageMain>;

constexpr DWORD kImageMain = 0x110000;
constexpr DWORD kPageClasses[] = {1, 2, 3, 4, 7, 10, 14, 23, 29, 34, 0x11};

class GuiForward : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        plat::UseVirtualClock(100000);
        for (DWORD c : kPageClasses)
            m_own.push_back({c, GetPanelBuilder(c)});
        gui->DeletePanels();
        for (DWORD c : kPageClasses)
            SetPanelBuilder(c, &BuildPage<ForwardPage>);
        SetPanelBuilder(2, &BuildPage<MediaPage>);
        SetPanelBuilder(0x11, &BuildPage<ImageMainPage>);
        for (DWORD id : kPages)
            ASSERT_TRUE(gui->CreatePanel(id)) << Hex(id);
        ASSERT_TRUE(gui->CreatePanel(kImageMain));
        DrainPosted();
        pageLog.clear();
    }
    void TearDown() override {
        DrainPosted();
        if (gui) gui->DeletePanels();
        for (auto& [c, b] : m_own)
            SetPanelBuilder(c, b);
        GuiFixture::TearDown();
        plat::UseRealClock();
    }
    // Runs the due timers of the UI window.
    std::vector<UINT_PTR> RunTimers(DWORD ms) {
        plat::AdvanceClock(ms);
        std::vector<UINT_PTR> fired;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_TIMER) fired.push_back(m.wParam);
            if (m.message == WM_SWITCH_PAGE) {
                delete reinterpret_cast<PanelSwitchRequest*>(m.lParam);
                continue;
            }
            DispatchMessage(&m);
        }
        return fired;
    }
    std::vector<std::string> AllPages(const std::string& line) {
        std::vector<std::string> v;
        for (DWORD id : kPages)
            v.push_back(Hex(id) + " " + line);
        v.push_back(Hex(kImageMain) + " " + line);
        return v;
    }
    ImageMainPage* ImageMain() { return dynamic_cast<ImageMainPage*>(gui->FindPanel(kImageMain)); }
    std::vector<std::pair<DWORD, PanelBuilder>> m_own;
};

// Parking brake and factory commands reach every registered page in registry order, with the
// arguments; the brake state is kept for pages made later.
TEST_F(GuiForward, EveryPageNoticesReachEveryPageInRegistryOrder) {
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        std::string line;
    } cases[] = {
        {WM_PARKING_BRAKE, 0, 0, "brake 0"},
        {WM_PARKING_BRAKE, 1, 0, "brake 1"},
        {WM_FACTORY_CMD, 3, 0x11, "factory 3 11"},
        {WM_FACTORY_CMD, 0, 0, "factory 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        pageLog.clear();
        EXPECT_EQ(SendMessage(m_hWnd, c.msg, c.w, c.l), 0);
        EXPECT_EQ(pageLog, AllPages(c.line));
        if (c.msg == WM_PARKING_BRAKE) {
            EXPECT_EQ(gui->m_iParkingBrake, static_cast<int>(c.w));
            EXPECT_EQ(gui->FindPanel(0x1FFFF)->GetParkingBrake(), static_cast<BOOL>(c.w));
        }
    }
}

// A notice whose page is missing, or registered under its id but of another class, touches no page
// and answers 0.
TEST_F(GuiForward, NoticesWithoutTheirPageDoNothing) {
    const UINT msgs[] = {
        WM_COLOR_SIGNAL_CHANGE, WM_SETTING_NOTIFY_A, WM_SETTING_NOTIFY_B, WM_SETTING_NOTIFY_D,
        WM_SETTING_NOTIFY_E,    WM_BT_STATUS,        WM_PASSWORD_NOTIFY,  WM_CARPLAY_SETTING,
        WM_IPOD_EVENT,          WM_IPOD_CMD,         WM_NATIVE_NAVI,      WM_AAP_AUTO_LAUNCH,
        WM_MEDIA_PLAYER_CMD};
    for (UINT m : msgs) {
        SCOPED_TRACE(Hex(m));
        EXPECT_EQ(SendMessage(m_hWnd, m, 2, 0), 0);
    }
    EXPECT_TRUE(pageLog.empty());
    plat::LogCapture log;
    EXPECT_EQ(SendMessage(m_hWnd, WM_IMAGE_PLAYER_CMD, 1, 2), 0);
    EXPECT_TRUE(
        log.Contains("ERR: [CGUI_Quorel::OnImagePlayerCommand]: (CPanelImageWrapper*)panel is NULL !!!"));
}

// The native navigation state is kept for kind 1 only.
TEST_F(GuiForward, NativeNavigationStateIsKeptForKindOne) {
    SendMessage(m_hWnd, WM_NATIVE_NAVI, 1, 7);
    EXPECT_EQ(gui->m_iNativeNaviState, 7);
    SendMessage(m_hWnd, WM_NATIVE_NAVI, 2, 9);
    EXPECT_EQ(gui->m_iNativeNaviState, 7);
}

// Bluetooth power before the Bluetooth pages exist is stored; power on builds the Bluetooth class.
TEST_F(GuiForward, BluetoothPowerWithoutTheWrapperIsStoredAndBuildsTheClass) {
    ASSERT_EQ(gui->FindPanel(0x40000), nullptr);
    SendMessage(m_hWnd, WM_BLUETOOTH_CMD, 0, 0);
    EXPECT_EQ(Word(bBluetoothPowerOn), 0u);
    EXPECT_EQ(gui->FindPanel(0x40000), nullptr) << "power off builds nothing";
    SendMessage(m_hWnd, WM_BLUETOOTH_CMD, 5, 1);
    EXPECT_EQ(Word(bBluetoothPowerOn), 0u) << "another command is not the power";
    SendMessage(m_hWnd, WM_BLUETOOTH_CMD, 0, 3);
    EXPECT_EQ(Word(bBluetoothPowerOn), 1u);
    EXPECT_NE(gui->FindPanel(0x40000), nullptr);
}

// A USB hub opens the message box page at once.
TEST_F(GuiForward, UsbHubShowsTheNotice) {
    SendMessage(m_hWnd, WM_USB_HUB_ATTACHED, 0, 0);
    EXPECT_TRUE(gui->Has("OnPanelChange 1c0000"));
}

// Timer 135 refreshes the media devices once per pending change and ends with the last one.
TEST_F(GuiForward, StorageSettleCountsDownAndEnds) {
    gui->m_iPendingStorageChanges = 2;
    SetTimer(m_hWnd, TIMER_STORAGE_SETTLE, 3000, nullptr);
    EXPECT_EQ(RunTimers(3000), std::vector<UINT_PTR>{TIMER_STORAGE_SETTLE});
    EXPECT_EQ(gui->m_iPendingStorageChanges, 1);
    EXPECT_EQ(RunTimers(3000), std::vector<UINT_PTR>{TIMER_STORAGE_SETTLE});
    EXPECT_EQ(gui->m_iPendingStorageChanges, 0);
    EXPECT_TRUE(RunTimers(9000).empty()) << "killed after the last change";
}

// Without the media screen the count stays, so the timer goes on until the screen exists.
TEST_F(GuiForward, StorageSettleWaitsForTheMediaScreen) {
    gui->DeletePanels();
    gui->m_iPendingStorageChanges = 1;
    SetTimer(m_hWnd, TIMER_STORAGE_SETTLE, 3000, nullptr);
    RunTimers(3000);
    EXPECT_EQ(gui->m_iPendingStorageChanges, 1);
    EXPECT_EQ(RunTimers(3000), std::vector<UINT_PTR>{TIMER_STORAGE_SETTLE});
    KillTimer(m_hWnd, TIMER_STORAGE_SETTLE);
}

class GuiTheme : public GuiForward {
  protected:
    void SetUp() override {
        GuiForward::SetUp();
        OpenLink();
        gui->m_ePowerState = POWER_STATE_ON;
    }
};

// Status 181 requests night or day; timer 116 changes the theme 2000 ms later, not before. The image
// main page hears the night flag at once.
TEST_F(GuiTheme, ScreenModeChangesTheThemeAfterTheDelay) {
    struct Step {
        BYTE mode;
        BOOL theme;
    } steps[] = {{MCU_SCREEN_NIGHT, 1}, {MCU_SCREEN_DAY, 0}, {MCU_SCREEN_NIGHT, 1}, {MCU_SCREEN_OFF, 0}};
    BOOL before = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.mode));
        Status(MCU_SCREEN_BRIGHTNESS, s.mode);
        EXPECT_EQ(ImageMain()->IsNight(), s.mode == MCU_SCREEN_NIGHT);
        RunTimers(1999);
        EXPECT_EQ(gui->m_bNightThemeActive, before);
        plat::LogCapture log;
        EXPECT_EQ(RunTimers(1), std::vector<UINT_PTR>{TIMER_DAY_NIGHT_THEME});
        EXPECT_EQ(gui->m_bNightThemeActive, s.theme);
        EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::ChangeTheme], bNight=" + std::to_string(s.theme)));
        EXPECT_TRUE(RunTimers(10000).empty()) << "the timer ended";
        before = s.theme;
    }
}

// The timer changes nothing when the theme already matches; with the power off the screen mode
// leaves the request alone.
TEST_F(GuiTheme, MatchingThemeAndPowerOffChangeNothing) {
    gui->m_bNightRequested = 1;
    gui->m_bNightThemeActive = 1;
    {
        plat::LogCapture log;
        gui->OnUpdateDayNightTheme();
        EXPECT_FALSE(log.Contains("ChangeTheme"));
        EXPECT_EQ(gui->m_bNightThemeActive, 1);
    }
    gui->m_ePowerState = POWER_STATE_IDLE;
    Status(MCU_SCREEN_BRIGHTNESS, MCU_SCREEN_DAY);
    EXPECT_EQ(gui->m_bNightRequested, 1);
    RunTimers(5000);
    EXPECT_EQ(gui->m_bNightThemeActive, 1);
}

// A logo after a manual power-on shows image 1 for 2000 ms, otherwise image 2 for 1350 ms; a second
// start while it runs does not restart it.
TEST_F(GuiForward, LogoTimingFollowsThePowerOnKind) {
    struct Case {
        BOOL manual;
        int style;
        DWORD shownMs;
    } cases[] = {{1, 0, 2000}, {0, 1, 1350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        gui->m_bManualPowerOn = c.manual;
        gui->CGUI_Quorel::ActivateRenderLogo();
        EXPECT_EQ(gui->m_idLogoShowStyle, c.style);
        EXPECT_EQ(gui->m_bLogoAnimating, 1);
        EXPECT_EQ(gui->GetFrameTimeout(), 10u);
        const DWORD start = gui->m_dwLogoStartTime;
        plat::AdvanceClock(500);
        gui->m_bManualPowerOn = !c.manual;
        gui->CGUI_Quorel::ActivateRenderLogo();
        EXPECT_EQ(gui->m_dwLogoStartTime, start) << "not restarted";
        EXPECT_EQ(gui->m_idLogoShowStyle, c.style);
        plat::AdvanceClock(c.shownMs - 500);
        EXPECT_TRUE(gui->RenderLogoStep()) << "still shown at its last millisecond";
        plat::AdvanceClock(1);
        EXPECT_FALSE(gui->RenderLogoStep());
        EXPECT_EQ(gui->m_bLogoAnimating, 0);
    }
}

// The touch driver learns that no bar covers the screen.
TEST_F(GuiForward, NoShownBarClearsTheTouchArea) {
    gui->m_hTouchEnableEvent = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_ENABLE_GFX_NAME");
    ASSERT_NE(gui->m_hTouchEnableEvent, nullptr);
    SetEventData(gui->m_hTouchEnableEvent, 0x12345678);
    gui->OnSmartBarShown(0, 0);
    EXPECT_EQ(GetEventData(gui->m_hTouchEnableEvent), 0u);
    CloseHandle(gui->m_hTouchEnableEvent);
    gui->m_hTouchEnableEvent = nullptr;
}

} // namespace

namespace {
using namespace guitest;

// The link notification reaches the phone mirroring page once the page exists.
TEST_F(GuiForward, MhlNotificationReachesTheMirroringPage) {
    EXPECT_EQ(SendMessage(m_hWnd, WM_MHL_NOTIFY, 0x0001000A, 0), 0) << "no page yet: nothing";
    ASSERT_TRUE(gui->CreatePanel(0x80000));
    auto* page = dynamic_cast<CPanelMHL*>(gui->FindPanel(0x80000));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetStatus(), 0);
    SendMessage(m_hWnd, WM_MHL_NOTIFY, 0x0001000A, 0);
    EXPECT_EQ(page->GetStatus(), 10);
    SendMessage(m_hWnd, WM_MHL_NOTIFY, 0x00010004, 0);
    EXPECT_EQ(page->GetStatus(), 4);
}

// The Android Auto notices reach the guidance test page when it exists: the phone taking over
// navigation ends the page's simulated guidance.
TEST_F(GuiForward, AndroidAutoNoticesReachTheGuidanceTestPage) {
    EXPECT_EQ(SendMessage(m_hWnd, WM_ANDROID_AUTO_MSG, 3, 1), 0) << "no page yet: nothing";
    ASSERT_TRUE(gui->CreatePanel(0x180000));
    auto* page = dynamic_cast<CPanelGuidanceTest*>(gui->FindPanel(0x180000));
    ASSERT_NE(page, nullptr);
    page->HandleControlMSG(CPanelGuidanceTest::IDC_BTN_SIMULATE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(page->IsSimulating());
    SendMessage(m_hWnd, WM_ANDROID_AUTO_MSG, 3, 0);
    EXPECT_TRUE(page->IsSimulating()) << "no take-over without a value";
    SendMessage(m_hWnd, WM_ANDROID_AUTO_MSG, 3, 1);
    EXPECT_FALSE(page->IsSimulating());
}
} // namespace
