// The factory test page against the virtual unit: each row and what it drives (the MCU simulator,
// the hub and display drivers, the touch driver's recalibration), the UART loop tests with their
// 2-second time-out, the pixel-clock arithmetic, the two workers ending with the page, and its
// pictures.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/McuCommands.h"
#include "core/SettingsStore.h"
#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "settings/PanelSettingFactory.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingPageFixtures.h"
#include "settings/tests/SimMcuLink.h"
#include "sim/DisplayDriver.h"
#include "sim/TouchDriver.h"
#include "sim/drivers/HubDriver.h"

using namespace settingstest;
using UartState = CPanelSettingFactory::UartState;

namespace {

// Drives the factory test page with simulated hardware behind it. Notifications go in through the
// page's control handler, and the results are read from its row texts and from what the MCU link,
// the drivers and the recorded window messages received. Time is virtual: frames are drawn in 100
// ms steps, and the MCU's answers are handed to the page after each frame, so time-outs can be
// checked without real waiting. The drivers and the simulator are set up before the page, and the
// page is destroyed before them. The picture test uses a page of its own inside the settings
// wrapper.
class FactoryTest : public SettingPageTest {
  protected:
    void SetUp() override {
        SettingPageTest::SetUp();
        if (HasFatalFailure()) return;
        gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
        // The drivers are registered before the page is made and initialised, so they can be found
        // as soon as it looks for them.
        m_display = InstallDisplayDriver();
        m_hub = sim::RegisterHubDriver();
        ASSERT_TRUE(m_touch.Start());
        m_mcu = std::make_unique<sim::McuSimulator>();
        m_link = std::make_unique<SimLink>(*m_mcu);
        m_page = std::make_unique<CPanelSettingFactory>();
        // Init checks with ASSERTs of its own, which leave only Init; this macro makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(Init(*m_page, SETTING_PAGE_FACTORY));
        m_page->SetCommander(m_link.get());
        // Take empties the record, so whatever initialisation sent does not count in the tests.
        m_link->Take();
    }
    // The page holds a plain pointer to the link, and the link refers to the simulator. They are
    // therefore released in the order page, link, simulator, so none is left using one that has
    // gone.
    void TearDown() override {
        m_page.reset();
        m_touch.Stop();
        m_link.reset();
        m_mcu.reset();
        // The driver was registered by name outside the fixture, so dropping m_hub alone would
        // leave it in place for the next test.
        plat::UnregisterStreamDriver(u"HUB1:");
        SettingPageTest::TearDown();
    }
    void Tap(int id, int code = NOTIFY_CLICK, int value = 0) {
        m_page->HandleControlMSG(id, code, value, nullptr);
        Later();
    }
    // Frames drawn while the clock runs, the MCU's answers handed on as they come.
    void Step(DWORD ms) {
        // A time that is not a multiple of 100 is rounded up to whole frames: 250 would run 300
        // ms.
        for (DWORD t = 0; t < ms; t += 100) {
            Frame(*m_page, 100);
            m_link->Deliver(*m_page);
        }
    }
    std::u16string Second(int id) { return m_page->SecondLine(id); }
    // The cast is not checked at run time, so it relies on the fixture having given the skin a
    // settings store as its UI context.
    CSettingsStore* Store() { return static_cast<CSettingsStore*>(m_skin->GetUIContext()); }

    std::shared_ptr<CDisplayDriver> m_display;
    std::shared_ptr<sim::CHubDriver> m_hub;
    sim::TouchRecalibrator m_touch;
    std::unique_ptr<sim::McuSimulator> m_mcu;
    std::unique_ptr<SimLink> m_link;
    std::unique_ptr<CPanelSettingFactory> m_page;
};

// The rows run in this order on one page, and the second tap on a row undoes the first. Take and
// Switches hand over what came since the last call, while the factory and Bluetooth lists keep
// growing. That is why the "on" cases compare the whole list and the "off" cases its last entry.
TEST_F(FactoryTest, EachRowDrivesWhatItNames) {
    struct Case {
        int id;
        const char* what;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {IDC_FACTORY_AGING, "aging on: media page, MCU 37 = 0, factory type 1 = 2",
         [this]() {
             EXPECT_EQ(this->m_link->Take(), (Frames{{_ARM_AGING_TEST, 0}}));
             EXPECT_EQ(Ui().factory, (std::vector<Command>{{1, 2}}));
             const auto s = this->Switches();
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0].idClass, UI_CLASS_MEDIA);
             EXPECT_EQ(this->Second(IDC_FACTORY_AGING), u"Testing");
         }},
        {IDC_FACTORY_AGING, "aging off: MCU 37 = 1, factory type 1 = 1",
         [this]() {
             EXPECT_EQ(this->m_link->Take(), (Frames{{_ARM_AGING_TEST, 1}}));
             EXPECT_EQ(Ui().factory.back(), (Command{1, 1}));
             EXPECT_EQ(this->Second(IDC_FACTORY_AGING), u"Stop");
         }},
        {IDC_FACTORY_BT_LOG, "Bluetooth log on: command 18 with 1",
         [this]() {
             EXPECT_EQ(Ui().bluetooth, (std::vector<Command>{{18, 1}}));
             EXPECT_EQ(this->Second(IDC_FACTORY_BT_LOG), u"打开");
         }},
        {IDC_FACTORY_BT_LOG, "Bluetooth log off: command 18 with 0",
         [this]() {
             EXPECT_EQ(Ui().bluetooth.back(), (Command{18, 0}));
             EXPECT_EQ(this->Second(IDC_FACTORY_BT_LOG), u"关闭");
         }},
        {IDC_FACTORY_SNAPSHOT, "screenshot switch: settings word 145",
         [this]() {
             EXPECT_EQ(this->Store()->GetWord(Settings::bSnapshotEnable), 1u);
             EXPECT_EQ(this->Second(IDC_FACTORY_SNAPSHOT), u"激活");
         }},
        {IDC_FACTORY_LINE_TEST, "line test: the touch test page",
         [this]() {
             const auto s = this->Switches();
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0].idClass, UI_CLASS_TOUCH_TEST);
             EXPECT_EQ(s[0].idPage, 0);
         }},
        {IDC_FACTORY_CONNECT_TEST, "connection test page",
         [this]() { EXPECT_EQ(this->Switches(), (std::vector<hometest::Switch>{kToSettings(23)})); }},
        {IDC_FACTORY_IPERF_SERVER, "network server page",
         [this]() { EXPECT_EQ(this->Switches(), (std::vector<hometest::Switch>{kToSettings(19)})); }},
        {IDC_FACTORY_HUB_RESET, "hub reset: HUB1: I/O control 0x84600008",
         [this]() { EXPECT_EQ(this->m_hub->Ioctls(), (std::vector<DWORD>{IOCTL_HUB_RESET})); }},
        {IDC_FACTORY_BACK, "back: the about page without a transition",
         [this]() {
             const auto s = this->Switches();
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0].iParam, SETTING_PAGE_ABOUT);
             EXPECT_EQ(s[0].idAni, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tap(c.id);
        c.check();
    }
}

// A click sets the row to Testing and broadcasts factory command 8 with the UART's bit. The test
// plays the core's part and hands that back to the page, which then asks the MCU. An echo of that
// bit gives Answered, and two seconds without one give TimedOut.
TEST_F(FactoryTest, UartLoopTestsPassOnTheEchoAndTimeOutAfterTwoSecondsEach) {
    // 0x0D is binary 1101: the loops of UARTs 0, 2 and 3 are closed, and bit 1 is clear.
    m_mcu->SetUartLoops(0x0D); // UART1's loop is open
    for (int n : {0, 1}) {
        // Adding n to the first id relies on the UART rows having consecutive ids.
        Tap(IDC_FACTORY_UART0 + n);
        EXPECT_EQ(m_page->GetUartState(n), UartState::Testing);
        EXPECT_EQ(Second(IDC_FACTORY_UART0 + n), u"正在测试");
        ASSERT_FALSE(Ui().factory.empty());
        // UART0 is sent as 1 and UART1 as 2, one bit for each.
        EXPECT_EQ(Ui().factory.back(), (Command{8, 1 << n}));
        // The core hands the broadcast back to the page, which sends MCU command 102.
        m_page->OnFactoryCmd(8, 1u << n);
        EXPECT_EQ(m_link->Take(), (Frames{{_ARM_FACTORY_CMD, UINT(1 << n)}}));
    }
    // A click while a test waits starts nothing.
    Tap(IDC_FACTORY_UART0);
    m_link->Deliver(*m_page);
    // The delivered echo carries only UART0's bit, so UART1 goes on waiting on its own timer.
    EXPECT_EQ(m_page->GetUartState(0), UartState::Answered);
    EXPECT_EQ(Second(IDC_FACTORY_UART0), u"接收成功");
    Step(1500); // UART1 started ~300 ms before: still within its two seconds
    EXPECT_EQ(m_page->GetUartState(1), UartState::Testing);
    // About 300 + 1500 + 700 = 2500 ms after its start, UART1 is past its 2000 ms.
    Step(700);
    EXPECT_EQ(m_page->GetUartState(1), UartState::TimedOut);
    EXPECT_EQ(Second(IDC_FACTORY_UART0 + 1), u"接收超时");
    // A late echo leaves the time-out shown; a long press goes back to idle.
    m_mcu->SetStatus(MCU_UART_TEST, 2);
    m_link->Deliver(*m_page);
    EXPECT_EQ(m_page->GetUartState(1), UartState::TimedOut);
    Tap(IDC_FACTORY_UART0 + 1, NOTIFY_LONG_PRESS);
    EXPECT_EQ(m_page->GetUartState(1), UartState::Idle);
    EXPECT_EQ(Second(IDC_FACTORY_UART0 + 1), u"点击测试");
    // Combined bits select no UART.
    Tap(IDC_FACTORY_UART0 + 2);
    // 0x0C sets the bits of UARTs 2 and 3 together. UART2 is waiting, but the value is not exactly
    // 4, so it does not count as its echo.
    m_mcu->SetStatus(MCU_UART_TEST, 0x0C);
    m_link->Deliver(*m_page);
    EXPECT_EQ(m_page->GetUartState(2), UartState::Testing);
}

// The step count starts in the middle at 15 and follows the two buttons; the slider changes the
// clock and leaves the count alone.
TEST_F(FactoryTest, PixelClockStepsByThreeKilohertzAndTheSliderCountsFromItsTop) {
    const DWORD base = CDisplayDriver::kDefaultPixelClock;
    EXPECT_EQ(m_page->PixelClock(), base);
    EXPECT_EQ(std::u16string(m_page->PixelClockText()), u"33000000");
    struct Case {
        int id, value;
        DWORD expected;
        int step;
    };
    // The cases build on each other: plus gives 33003000, minus returns to 33000000, slider 10
    // takes off 60000 and gives 32940000, and slider 30 adds (30 - 30) x 3000 = 0, so the clock
    // stays there.
    const Case cases[] = {
        {IDC_FACTORY_LCD_PLUS, 0, base + 3000, 16},
        {IDC_FACTORY_LCD_MINUS, 0, base, 15},
        {IDC_FACTORY_LCD_SLIDER, 10, base - 60000, 15}, // (10 - 30) x 3000
        {IDC_FACTORY_LCD_SLIDER, 30, base - 60000, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id * 100 + c.value);
        Tap(c.id, NOTIFY_VALUE_CHANGED, c.value);
        EXPECT_EQ(m_display->PixelClock(), c.expected);
        EXPECT_EQ(m_page->PixelClock(), c.expected);
        EXPECT_EQ(m_page->PixelClockStep(), c.step);
    }
    // At the ends the driver hears nothing.
    for (int i = 0; i < 15; ++i)
        Tap(IDC_FACTORY_LCD_PLUS);
    // Fifteen clicks took the count from 15 to 30, its upper end. The driver's count of settings
    // is noted here so that one more click can be shown not to reach it.
    const int sets = m_display->SetCount();
    Tap(IDC_FACTORY_LCD_PLUS);
    EXPECT_EQ(m_display->SetCount(), sets);
    EXPECT_EQ(m_page->PixelClockStep(), 30);
}

// One page runs through the three outcomes in turn, so each run also shows that the row can be
// used again after the one before, including after a failure.
TEST_F(FactoryTest, TouchRecalibrationShowsEachOfTheDriversThreeOutcomes) {
    struct Case {
        sim::TouchRecalibrator::Answer answer;
        DWORD error;
        DWORD doneAfter; // ms after the tap: six 1-s steps, then the driver's answer or 10 s
        std::u16string text;
    };
    const Case cases[] = {
        {sim::TouchRecalibrator::Answer::Finished, 0, 6000 + sim::TouchRecalibrator::kRecalibrateMs,
         u"整机校准完毕"},
        {sim::TouchRecalibrator::Answer::Error, 3, 6000 + sim::TouchRecalibrator::kRecalibrateMs,
         u"整机校准失败 错误代码3"},
        {sim::TouchRecalibrator::Answer::Silent, 0, 16000, u"超时，整机校准失败"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        // The answer is set before the tap, so it is in place when the driver gets the request.
        m_touch.SetAnswer(c.answer, c.error);
        Tap(IDC_FACTORY_TP);
        EXPECT_TRUE(m_page->IsRecalibrating());
        EXPECT_FALSE(m_page->IsTouchRowEnabled());
        // After 1.1 s the first of the six one-second steps is over, so the text counts 5 s.
        Step(1100);
        EXPECT_EQ(std::u16string(m_page->TouchStatus()), u"在校正完成前，请勿触碰屏幕 5s");
        Tap(IDC_FACTORY_TP);            // refused while running
        // 1100 ms were drawn as frames and the two taps account for the other 300. This step
        // therefore ends about 300 ms before the result is due; for the silent driver that is
        // 15700 of 16000 ms.
        Step(c.doneAfter - 300 - 1400); // 1400 ms went by since the tap
        EXPECT_TRUE(m_page->IsRecalibrating()) << "ended early";
        EXPECT_NE(std::u16string(m_page->TouchStatus()), c.text);
        // Goes on to about 300 ms after the due time, so the result has to appear within a window
        // of 600 ms.
        Step(600);
        EXPECT_EQ(std::u16string(m_page->TouchStatus()), c.text);
        EXPECT_FALSE(m_page->IsRecalibrating());
        EXPECT_TRUE(m_page->IsTouchRowEnabled());
    }
    // Six taps were made, two per run, so three requests show that the tap during each run was
    // refused.
    EXPECT_EQ(m_touch.Requests(), 3);
}

TEST_F(FactoryTest, TheMonitorReportsOnceASecondAndPutsTheDashesBackWhenOff) {
    const std::u16string idle = u"CPU:--  内存:--  User used:--KB  System used:--KB";
    EXPECT_EQ(std::u16string(m_page->MonitorText()), idle);
    Tap(IDC_FACTORY_MONITOR);
    // A little more than one second, so that the first report has been made.
    Step(1100);
    const std::u16string shown = m_page->MonitorText();
    // The virtual unit idles all the time.
    EXPECT_EQ(shown.rfind(u"CPU:  0% 内存:", 0), 0u);
    EXPECT_NE(shown.find(u"User used:"), std::u16string::npos);
    Tap(IDC_FACTORY_MONITOR);
    EXPECT_EQ(std::u16string(m_page->MonitorText()), idle);
    // Two more report times pass. A worker still running would write new figures over the dashes.
    Step(2000);
    EXPECT_EQ(std::u16string(m_page->MonitorText()), idle);
}

// The page goes while both workers are busy: they end first and touch nothing after (ASan).
TEST_F(FactoryTest, WorkersEndBeforeThePageGoes) {
    // With no answer from the driver, recalibration lasts 16 s, so its worker is still busy when
    // the page is destroyed after about 2.5 s.
    m_touch.SetAnswer(sim::TouchRecalibrator::Answer::Silent);
    Tap(IDC_FACTORY_TP);
    Tap(IDC_FACTORY_MONITOR);
    Step(2500);
    m_page.reset();
    // Runs past the 16 s at which the time-out would have come, so a worker that outlived the page
    // would show itself here.
    plat::AdvanceClock(20000);
    // There is no value to compare: the test fails by a crash, a hang or a sanitizer report.
    SUCCEED();
}

TEST_F(FactoryTest, PicturesInEnglishPersianAndChinese) {
    struct Language {
        int index;
        const char* suffix;
    };
    for (const Language& l : {Language{LANGUAGE_ENGLISH, "en"}, Language{LANGUAGE_PERSIAN, "fa"},
                              Language{LANGUAGE_CHINESE_SIMPLIFIED, "zh"}}) {
        // The language is set both in the record and as the global text base before the wrapper is
        // made, so its pages are built with the right texts.
        Store()->SetWord(Settings::idLanguage, DWORD(l.index));
        g_dwLanguageBase = DWORD(l.index) * 1000;
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        w.OnEnterPanel(SETTING_PAGE_FACTORY, 0, nullptr);
        // Twenty frames of 100 ms give the page two seconds to settle before its picture is
        // compared.
        for (int i = 0; i < 20; ++i) {
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("settings_factory_") + l.suffix);
        // The column scrolled to the UART and LCD rows (past the build date, which each build
        // changes), and to its end (H.264 and USB rows).
        CPanelSettingPage* page = w.GetPage(SETTING_PAGE_FACTORY);
        ASSERT_NE(page, nullptr);
        SIZE size{};
        page->GetSize(&size);
        // The height less 480 brings the last 480 rows into view, whatever the page's full height
        // is in that language.
        for (auto [y, name] : {std::pair{1370, "uart"}, std::pair{int(size.cy) - 480, "end"}}) {
            page->SetPos(93, static_cast<float>(y), 0, FALSE);
            for (int i = 0; i < 5; ++i) {
                Clear();
                w.Render();
                plat::AdvanceClock(100);
            }
            reftest::ExpectMatchesReference(m_gl.ReadImage(),
                                            std::string("settings_factory_") + name + "_" + l.suffix);
        }
        // Empties the recorded switches and clicks so that they do not carry over into the next
        // language.
        Switches();
        Clicks();
    }
    // The text base is global and would otherwise shift the texts in tests that run later.
    g_dwLanguageBase = 0;
}

} // namespace
