// Notices passed on to the standing pages, the day/night theme on the MCU's screen mode and the
// start-up logo's timing.
#include "GuiInputFixture.h"

#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/WinMain.h"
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
    void OnResumeMainUI(WPARAM w, LPARAM l) override {
        Note("resume " + Hex(static_cast<DWORD>(w)) + " " + Hex(static_cast<DWORD>(l)));
    }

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

// Another program giving the screen back reaches every registered page in registry order, with
// both values; the hidden window's message is the way in.
TEST_F(GuiForward, ResumeMainUIReachesEveryPageInRegistryOrder) {
    EXPECT_EQ(MainWndProc(nullptr, WM_RESUME_MAIN_UI, 7, 0x1234), 0);
    EXPECT_EQ(pageLog, AllPages("resume 7 1234"));
    pageLog.clear();
    gui->DeletePanels();
    EXPECT_EQ(gui->OnResumeMainUI(1, 2), 0) << "no page: nothing to tell";
    EXPECT_TRUE(pageLog.empty());
}

// The LED level follows the volume that applies (call, speech, media): round(volume x 7 / 32),
// limited to 0..7, unless a power-state fade to silence runs or the power is off with sound on.
TEST_F(GuiForward, VolumeNoticeSetsTheLedLevelFromTheVolumeThatApplies) {
    struct Row {
        const char* what;
        SystemPowerState power;
        BOOL manualMute, fadingOut, call, speech;
        int mainVolume;
        DWORD media, speechVol, callVol;
        std::vector<std::string> leds;
    } rows[] = {
        {"media 16 is level 4 (3.5 rounds up)", POWER_STATE_ON, 0, 0, 0, 0, 16, 16, 9, 9, {"control 0 4"}},
        {"media 2 is level 0 (0.44)", POWER_STATE_ON, 0, 0, 0, 0, 2, 2, 9, 9, {"control 0 0"}},
        {"media 3 is level 1 (0.66)", POWER_STATE_ON, 0, 0, 0, 0, 3, 3, 9, 9, {"control 0 1"}},
        {"media 7 is level 2 (1.53)", POWER_STATE_ON, 0, 0, 0, 0, 7, 7, 9, 9, {"control 0 2"}},
        {"media 25 is level 5 (5.47)", POWER_STATE_ON, 0, 0, 0, 0, 25, 25, 9, 9, {"control 0 5"}},
        {"media 32 is level 7", POWER_STATE_ON, 0, 0, 0, 0, 32, 32, 9, 9, {"control 0 7"}},
        {"40 is limited to 7", POWER_STATE_ON, 0, 0, 0, 0, 40, 40, 9, 9, {"control 0 7"}},
        {"media 0 is level 0", POWER_STATE_ON, 0, 0, 0, 0, 0, 0, 32, 32, {"control 0 0"}},
        {"in a call the phone volume", POWER_STATE_ON, 0, 0, 1, 1, 5, 0, 9, 32, {"control 0 7"}},
        {"while speech runs its volume", POWER_STATE_ON, 0, 0, 0, 1, 5, 0, 32, 9, {"control 0 7"}},
        {"a power-state fade to silence leaves the LEDs", POWER_STATE_ON, 0, 1, 0, 0, 16, 16, 9, 9, {}},
        {"muted by hand the LEDs follow even then", POWER_STATE_ON, 1, 1, 0, 0, 0, 16, 9, 9, {"control 0 4"}},
        {"power off with sound on leaves the LEDs", POWER_STATE_IDLE, 0, 0, 0, 0, 12, 16, 9, 9, {}},
        {"power off and silent: the LEDs follow", POWER_STATE_IDLE, 0, 0, 0, 0, 0, 16, 9, 9, {"control 0 4"}},
    };
    auto* strip = new RecordingStrip;
    gui->m_pLED = strip;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gui->m_ePowerState = r.power;
        gui->m_bManualMute = r.manualMute;
        gui->m_bVolumeBusy = r.fadingOut;
        gui->m_bPhoneCallActive = r.call;
        gui->m_bSpeechOn = r.speech;
        gui->m_iFadedVolume = r.mainVolume;
        SetWord(dwVolMedia, r.media);
        SetWord(dwVolGPS, r.speechVol);
        SetWord(dwVolBluetooth, r.callVol);
        for (LPARAM flag : {1, 0}) {
            strip->calls.clear();
            EXPECT_EQ(SendMessage(m_hWnd, WM_SETTING_NOTIFY_C, 20, flag), 0);
            EXPECT_EQ(strip->calls, r.leds) << "flag " << flag;
        }
    }
    gui->m_pLED = nullptr;
    delete strip;
    gui->m_bManualMute = gui->m_bVolumeBusy = gui->m_bPhoneCallActive = gui->m_bSpeechOn = 0;
    EXPECT_EQ(SendMessage(m_hWnd, WM_SETTING_NOTIFY_C, 20, 1), 0) << "no LED controller: nothing to set";
}

// Which of the settings pages' volume sliders a volume notice refreshes: only for the program's own
// change within the last second, with the power on and no fade running.
TEST_F(GuiForward, VolumeNoticeChoosesTheSettingsSliderOfTheSituation) {
    struct Row {
        const char* what;
        int flag;
        BOOL call, voice;
        DWORD shown;
        SystemPowerState power;
        BOOL fadeDone, fadingOut;
        DWORD sinceChangeMs;
        BOOL refreshed;
        int kind, volume;
    } rows[] = {
        {"main volume: the media slider", 1, 0, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 0, 1, 0, 11},
        {"main volume in a call: the phone slider", 1, 1, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 200, 1, 1, 22},
        {"alternate volume: the navigation slider", 0, 0, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 0, 1, 2, 33},
        {"alternate volume in a call: still navigation", 0, 1, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 0, 1, 2, 33},
        {"voice recognition on CarPlay: navigation", 1, 0, 1, 0xEFFFF, POWER_STATE_ON, 1, 0, 0, 1, 2, 33},
        {"voice recognition elsewhere: media", 1, 0, 1, 0x1FFFF, POWER_STATE_ON, 1, 0, 0, 1, 0, 11},
        {"999 ms after the change", 1, 0, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 999, 1, 0, 11},
        {"1000 ms after: not the program's", 1, 0, 0, 0x1FFFF, POWER_STATE_ON, 1, 0, 1000, 0, 0, 0},
        {"power idle", 1, 0, 0, 0x1FFFF, POWER_STATE_IDLE, 1, 0, 0, 0, 0, 0},
        {"a fade running", 1, 0, 0, 0x1FFFF, POWER_STATE_ON, 0, 0, 0, 0, 0, 0},
        {"a power-state fade", 1, 0, 0, 0x1FFFF, POWER_STATE_ON, 1, 1, 0, 0, 0, 0},
    };
    SetWord(dwVolMedia, 11);
    SetWord(dwVolBluetooth, 22);
    SetWord(dwVolGPS, 33);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gui->m_bPhoneCallActive = r.call;
        gui->m_bVoiceRecognition = r.voice;
        Show(r.shown);
        gui->m_ePowerState = r.power;
        gui->m_bFadeDone = r.fadeDone;
        gui->m_bVolumeBusy = r.fadingOut;
        gui->m_dwLastAppVolumeTime = GetTickCount() - r.sinceChangeMs;
        int kind = -1, volume = -1;
        EXPECT_EQ(gui->SettingsVolumeOfNotice(r.flag, &kind, &volume), r.refreshed);
        if (r.refreshed) {
            EXPECT_EQ(kind, r.kind);
            EXPECT_EQ(volume, r.volume);
        }
    }
    gui->m_bFadeDone = 1;
    gui->m_bVolumeBusy = gui->m_bPhoneCallActive = gui->m_bVoiceRecognition = 0;
}

// The password box asks for the settings screen with its password page; a request without the
// settings screen to take it is logged, and an empty request asks for nothing.
TEST_F(GuiForward, PasswordBoxRequestsTheSettingsPasswordPage) {
    PasswordBoxRequest request{1187, nullptr, nullptr, {0, 0, 0, 0, 0, static_cast<DWORD_PTR>(-1)}};
    struct Row {
        const char* what;
        WPARAM show;
        const PasswordBoxRequest* request;
        bool asks;
    } rows[] = {
        {"a request", 1, &request, true},
        {"show 0", 0, &request, false},
        {"no request", 1, nullptr, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        plat::LogCapture log;
        EXPECT_EQ(SendMessage(m_hWnd, WM_SHOW_PASSWORD_BOX, r.show, reinterpret_cast<LPARAM>(r.request)), 0);
        std::vector<PanelSwitchRequest> asked;
        TakePosted([&](const MSG& m) {
            if (m.message == WM_SWITCH_PAGE)
                asked.push_back(*reinterpret_cast<PanelSwitchRequest*>(m.lParam));
        });
        if (!r.asks) {
            EXPECT_TRUE(asked.empty());
            EXPECT_FALSE(log.Contains("OnShowPasswordBox"));
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].idClass, 10);
        EXPECT_EQ(asked[0].idPage & 0xFFFF, 0xFFFF) << "the settings screen itself";
        EXPECT_EQ(asked[0].idAni, 1);
        EXPECT_EQ(asked[0].iParam, 17) << "its password page";
        EXPECT_EQ(asked[0].lpParam, nullptr);
        EXPECT_EQ(asked[0].dwParam, 0);
        // 0xAFFFF is registered here, but as a page of another class.
        EXPECT_TRUE(log.Contains("ERR:[CGUI_Quorel::OnShowPasswordBox]: Panel is null!!!\r\n"));
    }
    EXPECT_TRUE(pageLog.empty());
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
