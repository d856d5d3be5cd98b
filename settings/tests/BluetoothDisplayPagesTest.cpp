// The Bluetooth settings page (commands to the Bluetooth controller and the controller's reports)
// and the display page (the gamma ramp the display driver takes, the day and night backlight).
#include <cmath>
#include <set>

#include "core/SettingsStore.h"
#include "devices/display/Backlight.h"
#include "platform/DisplayEscape.h"
#include "platform/Driver.h"
#include "platform/Screenshots.h"
#include "settings/PanelSettingBluetooth.h"
#include "settings/PanelSettingDisplay.h"
#include "settings/tests/SettingPageFixtures.h"
#include "sim/DisplayDriver.h"
#include "sim/drivers/BacklightDriver.h"

using namespace settingstest;

namespace {

// The two inputs of the page are kept apart: Control plays the user at a switch or button, while
// tests call OnBluetoothStatus(code, value) for the controller's reports. No report has come when
// a test body starts.
class BluetoothPageTest : public SettingPageTest {
  protected:
    void SetUp() override {
        SettingPageTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this return
        // the lines below would go on with a fixture that was not fully set up.
        if (HasFatalFailure()) return;
        // Both words go in before Init. The first test depends on it: auto-answer shows 10 from
        // its word at once, while the power switch stays at 0 despite the stored 1, because it
        // follows the reports.
        m_settings->SetWord(Settings::bBluetoothPowerOn, 1);
        m_settings->SetWord(Settings::bCallAutoAnswer, 1);
        Init(m_page, 5);
    }
    void Control(int id, int wPara, void* p = nullptr) {
        Later();
        m_page.HandleControlMSG(id, NOTIFY_VALUE_CHANGED, wPara, p);
    }
    CPanelSettingBluetooth m_page;
};

// A switch reads 0 when off and 10 when on. Status code 1 carries the power state, and its value 1
// is what brings up the rows and moves the power switch to 10.
TEST_F(BluetoothPageTest, StartsWithOnlyThePowerRowUntilTheModuleReports) {
    EXPECT_FALSE(m_page.RowsShown());
    EXPECT_EQ(m_page.PowerSwitch().GetValue(), 0);
    EXPECT_EQ(m_page.Switch(IDC_BT_SW_AUTO_ANSWER).GetValue(), 10);
    EXPECT_EQ(m_page.Switch(IDC_BT_SW_AUTO_CONNECT).GetValue(), 0);
    EXPECT_FALSE(m_page.NameButton().IsShown());
    m_page.OnBluetoothStatus(1, 1);
    EXPECT_TRUE(m_page.RowsShown());
    EXPECT_TRUE(m_page.NameButton().IsShown());
    EXPECT_EQ(m_page.PowerSwitch().GetValue(), 10);
    EXPECT_TRUE(Switches().empty()) << "no user asked for power: the Bluetooth page stays closed";
}

// A switch position of 10 becomes 1, and 0 stays 0, both in the command and in the stored word.
// Auto-answer moved to 0, for example, sends {10, 0} and stores 0; the leading 10 there is the
// command number, not a position.
TEST_F(BluetoothPageTest, EachSwitchSendsItsStackSettingAndKeepsItsWord) {
    m_page.OnBluetoothStatus(1, 1);
    struct Row {
        int id, wPara;
        Command command;
        int word;
        DWORD value;
    };
    // The rows run in order on one page, so each switch is thrown one way and then back.
    // Auto-answer, which SetUp stored as 1, goes off first.
    const Row rows[] = {
        {IDC_BT_SW_AUTO_CONNECT, 10, {12, 1}, Settings::bBluetoothAutoConnect, 1},
        {IDC_BT_SW_AUTO_CONNECT, 0, {12, 0}, Settings::bBluetoothAutoConnect, 0},
        {IDC_BT_SW_AUTO_ANSWER, 0, {10, 0}, Settings::bCallAutoAnswer, 0},
        {IDC_BT_SW_AUTO_ANSWER, 10, {10, 1}, Settings::bCallAutoAnswer, 1},
        {IDC_BT_SW_AUTO_DOWNLOAD, 10, {11, 1}, Settings::bContactAutoDownload, 1},
        {IDC_BT_SW_AUTO_DOWNLOAD, 0, {11, 0}, Settings::bContactAutoDownload, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.wPara);
        // Cleared per row, so that the comparison with a one-element vector also proves that no
        // second command was sent.
        Ui().bluetooth.clear();
        Control(r.id, r.wPara);
        EXPECT_EQ(Ui().bluetooth, (std::vector<Command>{r.command}));
        EXPECT_EQ(m_settings->GetWord(r.word), r.value);
        EXPECT_EQ(Clicks(), 1);
    }
    Ui().bluetooth.clear();
    // An id the page has no control for: no command goes out, and no click is counted either.
    Control(4242, 1);
    EXPECT_TRUE(Ui().bluetooth.empty());
    EXPECT_EQ(Clicks(), 0);
}

// Power on takes two steps. The user's switch sends {0, 1} and locks itself with the busy sign on;
// the controller's report then unlocks it, shows the rows and opens the Bluetooth page. A request
// for the state already reported ends before the first step.
TEST_F(BluetoothPageTest, PowerOnWaitsForTheModuleThenShowsTheRowsAndOpensTheBluetoothPage) {
    m_page.OnBluetoothStatus(1, 0);
    Control(IDC_BT_SW_POWER, 0);
    EXPECT_TRUE(Ui().bluetooth.empty()) << "already off";
    EXPECT_EQ(Clicks(), 0);

    Control(IDC_BT_SW_POWER, 10);
    EXPECT_EQ(Ui().bluetooth, (std::vector<Command>{{0, 1}}));
    EXPECT_EQ(Clicks(), 1);
    EXPECT_FALSE(m_page.PowerSwitch().IsEnabled()) << "until the module answers";
    EXPECT_TRUE(m_page.IsBusyShown());
    // The refresh interval is read after a frame, here and below: 30 while the page waits for the
    // module, 500 once the answer is in.
    Frame(m_page);
    EXPECT_EQ(m_page.GetRefreshInterval(), 30);

    m_page.OnBluetoothStatus(1, 1);
    EXPECT_TRUE(m_page.RowsShown());
    EXPECT_TRUE(m_page.PowerSwitch().IsEnabled());
    EXPECT_FALSE(m_page.IsBusyShown());
    // The same report opened nothing in the first test. What differs is the user's request before
    // it, which the page has to remember until the module answers.
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{{UI_CLASS_BLUETOOTH, 0, 1, 1, nullptr, 0}}));
    Frame(m_page);
    EXPECT_EQ(m_page.GetRefreshInterval(), 500);
    // The first report used up the request, so a repeated one must not open the page again.
    // Reading Switches() above emptied the record, which is why it can be expected empty here.
    m_page.OnBluetoothStatus(1, 1);
    EXPECT_TRUE(Switches().empty()) << "opened once";

    // Off hides the rows at once; the switch follows the report.
    Ui().bluetooth.clear();
    Control(IDC_BT_SW_POWER, 0);
    EXPECT_EQ(Ui().bluetooth, (std::vector<Command>{{0, 0}}));
    EXPECT_FALSE(m_page.RowsShown());
    EXPECT_FALSE(m_page.IsBusyShown());
    m_page.OnBluetoothStatus(1, 0);
    EXPECT_EQ(m_page.PowerSwitch().GetValue(), 0);
    EXPECT_TRUE(m_page.PowerSwitch().IsEnabled());
}

// A running call and CarPlay lock the power switch independently of the power state, so the lock
// has to be kept apart from what a status report sets. The other switches stay usable.
TEST_F(BluetoothPageTest, ACallOrCarPlayLocksThePowerSwitchOnly) {
    struct Row {
        const char* what;
        // The two events take their on/off value in different places, first for the call and
        // second for CarPlay, so a row holds a callable that hides the difference.
        std::function<void(CPanelSettingBluetooth&, BOOL)> set;
    };
    const Row rows[] = {
        {"call", [](CPanelSettingBluetooth& p, BOOL on) { p.OnPhoneCallState(on, 1); }},
        {"carplay", [](CPanelSettingBluetooth& p, BOOL on) { p.OnCarPlayMsg(1, on); }},
    };
    m_page.OnBluetoothStatus(1, 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.set(m_page, TRUE);
        EXPECT_FALSE(m_page.PowerSwitch().IsEnabled());
        EXPECT_TRUE(m_page.Switch(IDC_BT_SW_AUTO_ANSWER).IsEnabled());
        // Neither the page flag nor a fresh power report may release the lock. A report normally
        // enables the switch, as in the power-on test, so the page must check the lock there as
        // well.
        m_page.SetBluetoothPageFlag(7);
        m_page.OnBluetoothStatus(1, 1);
        EXPECT_FALSE(m_page.PowerSwitch().IsEnabled()) << "a report does not unlock it";
        // The end of the same event is what releases the switch. It also leaves the page unlocked
        // for the next row.
        r.set(m_page, FALSE);
        EXPECT_TRUE(m_page.PowerSwitch().IsEnabled());
    }
    m_page.OnCarPlayMsg(2, 1); // other CarPlay events change nothing
    EXPECT_TRUE(m_page.PowerSwitch().IsEnabled());
}

// Status code 2 carries a bit mask, codes 3 and 4 a pointer to text for the version and the device
// name. The page shows what it is told and sends no command in return, which would otherwise echo
// the controller's own settings back to it.
TEST_F(BluetoothPageTest, TheSettingsMaskAndTheTextsComeFromTheController) {
    m_page.OnBluetoothStatus(1, 1);
    struct Row {
        int mask;
        int connect, answer, download;
    };
    // Bit 0 is auto-connect, bit 1 auto-answer, bit 2 auto-download. Mask 5 is binary 101, so
    // connect and download show 10 and answer 0. 0xF8 has just the higher bits set, which must be
    // ignored, so the three switches go to 0.
    for (const Row& r : {Row{5, 10, 0, 10}, Row{2, 0, 10, 0}, Row{0xF8, 0, 0, 0}, Row{7, 10, 10, 10}}) {
        SCOPED_TRACE(r.mask);
        m_page.OnBluetoothStatus(2, r.mask);
        EXPECT_EQ(m_page.Switch(IDC_BT_SW_AUTO_CONNECT).GetValue(), r.connect);
        EXPECT_EQ(m_page.Switch(IDC_BT_SW_AUTO_ANSWER).GetValue(), r.answer);
        EXPECT_EQ(m_page.Switch(IDC_BT_SW_AUTO_DOWNLOAD).GetValue(), r.download);
    }
    EXPECT_TRUE(Ui().bluetooth.empty()) << "reports are not sent back";
    {
        std::u16string version = u"BT 6.1.2 (NA)", name = u"Mirevo Car";
        m_page.OnBluetoothStatus(3, reinterpret_cast<LPARAM>(version.c_str()));
        m_page.OnBluetoothStatus(4, reinterpret_cast<LPARAM>(name.c_str()));
        // The new texts are as long as the old ones, 13 and 10 characters, so they overwrite the
        // same buffers. A page that had kept the pointers would now show X and Y, and after the
        // block it would read freed memory.
        version.assign(u"XXXXXXXXXXXXX");
        name.assign(u"YYYYYYYYYY");
    }
    EXPECT_EQ(std::u16string(m_page.Version()), u"BT 6.1.2 (NA)") << "a copy";
    EXPECT_EQ(std::u16string(m_page.DeviceName()), u"Mirevo Car");
    m_page.OnBluetoothStatus(5, 1);
    // A null text pointer is a valid report: the version becomes empty rather than keeping the old
    // text.
    m_page.OnBluetoothStatus(3, 0);
    EXPECT_EQ(std::u16string(m_page.Version()), u"");
}

// Renaming runs in two halves. The button opens a keyboard request filled with the present name;
// the answer comes back through the request's callback, and then the name goes to the controller,
// the settings and the page's own copy.
TEST_F(BluetoothPageTest, RenamingOpensTheKeyboardAndSendsTheNewName) {
    struct Row {
        int language, mode;
    };
    std::u16string shown = u"Mirevo";
    m_page.OnBluetoothStatus(4, reinterpret_cast<LPARAM>(shown.c_str()));
    // The language word is read when the button is pressed, so one page can give a different
    // keyboard mode each time. Of these three languages Turkish gets mode 6, the other two mode 1.
    for (const Row& r : {Row{LANGUAGE_ENGLISH, 1}, Row{LANGUAGE_TURKISH, 6}, Row{LANGUAGE_PERSIAN, 1}}) {
        SCOPED_TRACE(r.language);
        m_settings->SetWord(Settings::idLanguage, DWORD(r.language));
        Ui().keyboards.clear();
        Control(IDC_BT_BTN_SET_DEVICE_NAME, 0);
        // Fatal on purpose: the next line takes element 0, which does not exist if no keyboard was
        // asked for.
        ASSERT_EQ(Ui().keyboards.size(), 1u);
        const KeyboardRequest& k = Ui().keyboards[0];
        EXPECT_EQ(k.idControl, IDC_BT_KEYBOARD_DEVICE_NAME);
        // The page passes itself as the user parameter and gets it back as the last argument of
        // the callback below, which is how the answer finds its page.
        EXPECT_EQ(k.lpUserPara, &m_page);
        EXPECT_EQ(k.iMode, r.mode);
        EXPECT_EQ(k.iMaxLength, 14);
        EXPECT_EQ(k.bReturnAfterOK, 1);
        EXPECT_EQ(Ui().keyboardText, u"Mirevo");
        EXPECT_EQ(Ui().keyboardTitle, u"Input New Device Name");
        EXPECT_EQ(Clicks(), 1);
    }
    // The keyboard's answer, as it calls the page back.
    std::u16string typed = u"ABCDEFGHIJKLMN";
    // The capture has to exist before the callback runs, or the line logged during the rename
    // would be missed.
    plat::LogCapture log;
    Later();
    // Each row cleared the list, so element 0 is the request of the last row. The typed text has
    // 14 characters, exactly the maximum length the request allowed, and must arrive uncut.
    Ui().keyboards[0].pfnNotify(IDC_BT_KEYBOARD_DEVICE_NAME, NOTIFY_RESULT, 0, typed.data(), &m_page);
    // The command carries the address of the typed text itself, so that text must stay alive while
    // the command is handled. The record was not cleared since the test began, so opening the
    // keyboard three times has sent nothing.
    EXPECT_EQ(Ui().bluetooth, (std::vector<Command>{{5, reinterpret_cast<intptr_t>(typed.data())}}));
    EXPECT_EQ(Ui().bluetoothText, u"ABCDEFGHIJKLMN");
    EXPECT_EQ(std::u16string(m_settings->GetString(Settings::strOwnerName).GetText()), u"ABCDEFGHIJKLMN");
    EXPECT_EQ(std::u16string(m_page.DeviceName()), u"ABCDEFGHIJKLMN");
    EXPECT_TRUE(
        log.Contains("CPanelSettingBluetooth IDC_PANEL_KEYBOARD IDC_BT_BTN_SET_DEVICE_NAME:ABCDEFGHIJKLMN"));
    EXPECT_EQ(Clicks(), 1);
    // No text: nothing changes, the click still comes.
    Ui().bluetooth.clear();
    Control(IDC_BT_KEYBOARD_DEVICE_NAME, 0, nullptr);
    EXPECT_TRUE(Ui().bluetooth.empty());
    EXPECT_EQ(std::u16string(m_page.DeviceName()), u"ABCDEFGHIJKLMN");
    EXPECT_EQ(Clicks(), 1);
}

// ---- display -----------------------------------------------------------------------------------------

class DisplayPageTest : public SettingPageTest {
  protected:
    // The simulated display and backlight drivers are in place before a test makes its page,
    // because Init already sends a gamma ramp to the display.
    void SetUp() override {
        SettingPageTest::SetUp();
        if (HasFatalFailure()) return;
        m_display = InstallDisplayDriver();
        backlight::Reset();
        m_backlight = sim::RegisterBacklightDriver();
    }
    void TearDown() override {
        backlight::Reset();
        plat::UnregisterStreamDriver(u"bkl1:");
        // The ramp test installs handlers that refer to a local vector of its own. Removing the
        // handler here keeps a later escape from writing to a variable that no longer exists.
        plat::SetDisplayEscapeHandler(nullptr);
        plat::SetScreenBacklight(-1);
        plat::SetScreenGammaRamp(nullptr);
        SettingPageTest::TearDown();
    }
    // Unlike the Bluetooth fixture this one holds no page: tests store their words first and then
    // make and initialise a page, or several in turn.
    void Control(CPanelSettingDisplay& page, int id, int wPara) {
        Later();
        page.HandleControlMSG(id, NOTIFY_VALUE_CHANGED, wPara, nullptr);
    }
    std::shared_ptr<CDisplayDriver> m_display;
    std::shared_ptr<sim::CBacklightDriver> m_backlight;
};

// Init takes the current word if it is not 0, else the default word, else 130. Gamma is kept in
// hundredths and the slider starts at 0.50, so slider = word - 50: with words 0 and 250 the page
// stores 250 and the slider stands at 200.
TEST_F(DisplayPageTest, TheStoredGammaReachesTheDriverAtStart) {
    struct Row {
        DWORD current, deflt;
        int stored, slider, level128; // ramp entry of input 128
    };
    const Row rows[] = {
        {0, 0, 130, 80, 104},   // nothing stored: the default 1.30
        {100, 0, 100, 50, 128}, // 1.00
        {0, 250, 250, 200, 46}, // the default when no current value
        {150, 130, 150, 100, 91},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.current);
        m_settings->SetWord(Settings::iLCDGammaCurrent, r.current);
        m_settings->SetWord(Settings::iLCDGammaDefault, r.deflt);
        // The driver lives through the whole loop, so its count is compared with the value before
        // Init. Exactly one more means that start sends the ramp once.
        const int before = m_display->GammaSetCount();
        CPanelSettingDisplay page;
        Init(page, 3);
        EXPECT_EQ(m_display->GammaSetCount(), before + 1);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDGammaCurrent), r.stored);
        EXPECT_EQ(page.Gamma().GetValue(), r.slider);
        const auto ramp = m_display->GammaRamp();
        // An entry is 255 * (input / 255) ^ gamma, rounded. For input 128 and gamma 1.30 this is
        // 255 * 0.408 = 104.1, so 104. The three colours follow one another, 256 entries each.
        EXPECT_EQ(ramp[128], r.level128);
        EXPECT_EQ(ramp[256 + 128], r.level128) << "green";
        EXPECT_EQ(ramp[512 + 128], r.level128) << "blue";
        EXPECT_EQ(page.Day().GetValue(), 10) << "the brightness sliders wait for the first notice";
    }
    // 130 is what the last row stored itself: Init brings the current word up to date but does not
    // overwrite a default that is there.
    EXPECT_EQ(m_settings->GetInt(Settings::iLCDGammaDefault), 130);
}

TEST_F(DisplayPageTest, EveryGammaSliderValueStoresItsTruncatedGammaAndSendsItsRamp) {
    CPanelSettingDisplay page;
    Init(page, 3);
    // Double-precision truncation of (0.5 + v * 0.01) * 100 falls one short at these values.
    const std::set<int> shortBy1 = {8, 59, 61, 63, 65, 151, 155, 168, 172, 176, 180, 193, 197};
    // At v = 8 the product comes out as 57.99999999999999 in doubles, so 57 is stored, not 58.
    // Rounding in the page would change the stored words at the listed values. The loop ends at
    // 200, and the ramp checks after it rely on that gamma of 2.50.
    for (int v = 0; v <= 200; ++v) {
        page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, v, nullptr);
        ASSERT_EQ(m_settings->GetInt(Settings::iLCDGammaCurrent), v + 50 - (shortBy1.count(v) ? 1 : 0)) << v;
    }
    const auto ramp = m_display->GammaRamp();
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], 0) << "gamma 2.5: level 1 goes dark";
    EXPECT_EQ(ramp[128], 46);
    EXPECT_EQ(ramp[255], 255);
    page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, 50, nullptr);
    const auto identity = m_display->GammaRamp();
    // Slider 50 is gamma 1.00, where output equals input. i % 256 restarts the count for each of
    // the three colour arrays.
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(identity[i], i % 256) << i;
    page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, 0, nullptr);
    EXPECT_EQ(m_display->GammaRamp()[128], 181) << "gamma 0.5 lifts the middle";
}

// Three arrays of 256 entries at 2 bytes make 1536 bytes. The ramp is checked first against the
// formula and then as the raw bytes that reach the driver.
TEST_F(DisplayPageTest, TheRampRecordIs1536BytesOfThreeEqualArrays) {
    uint16_t ramp[768];
    BuildGammaRamp(1.3, ramp);
    for (int i = 0; i < 256; ++i) {
        // Adding 0.5 turns the truncating cast into rounding. At i = 255 the sum is 255.5, so the
        // upper limit applies there and the entry stays 255.
        const double v = 255.0 * std::pow(i / 255.0, 1.3) + 0.5;
        ASSERT_EQ(ramp[i], uint16_t(v > 255 ? 255 : v)) << i;
        ASSERT_EQ(ramp[256 + i], ramp[i]);
        ASSERT_EQ(ramp[512 + i], ramp[i]);
    }
    // What crosses the escape, byte for byte.
    std::vector<uint8_t> seen;
    plat::SetDisplayEscapeHandler([&](int esc, const void* in, int size, void*, int) {
        // The driver is asked whether it supports the escape before the ramp is sent. Answering 1
        // here lets the ramp through; the second handler below answers 0 and must then see no
        // data.
        if (esc == QUERYESCSUPPORT) return 1;
        if (esc == ESC_SET_GAMMA_RAMP && in)
            seen.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + size);
        return 1;
    });
    SetLCDGamma(1.3);
    ASSERT_EQ(seen.size(), 1536u);
    EXPECT_EQ(0, std::memcmp(seen.data(), ramp, 1536));
    // A driver without the escape gets nothing; the word is kept anyway.
    seen.clear();
    plat::SetDisplayEscapeHandler([&](int esc, const void* in, int size, void*, int) {
        if (esc != QUERYESCSUPPORT && in)
            seen.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + size);
        return 0;
    });
    CPanelSettingDisplay page;
    Init(page, 3);
    // Slider 70 is gamma 1.20. The stored word must become 120 although no ramp could be sent, so
    // the setting does not depend on the driver's answer.
    page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, 70, nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(m_settings->GetInt(Settings::iLCDGammaCurrent), 120);
    // Escapes the program does not use are not passed on.
    EXPECT_EQ(DisplayDriverEscape(100041, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(DisplayDriverEscape(100010, 0, nullptr, 0, nullptr), 0);
}

TEST_F(DisplayPageTest, TheVirtualUnitsScreenshotsShowTheRamp) {
    // The simulated panel is calibrated for the factory gamma 1.30: that shows pixels as drawn, a
    // higher gamma darker, a lower one lighter.
    struct Row {
        int slider;
        std::vector<uint8_t> shown;
    };
    // Two pixels of four bytes, red, green, blue and alpha. The colour values include 0, 1 and
    // 255, so both ends of the ramp are covered.
    const std::vector<uint8_t> drawn = {128, 255, 1, 255, 0, 64, 200, 255};
    const Row rows[] = {
        {80, drawn},
        {200, {68, 255, 0, 255, 0, 18, 160, 255}},
        {50, {150, 255, 4, 255, 0, 88, 212, 255}},
    };
    CPanelSettingDisplay page;
    Init(page, 3);
    // The shown level follows the exponent gamma / 1.30. At slider 200, 128 becomes 255 * (128 /
    // 255) ^ (2.5 / 1.3) = 67.7, so 68, whereas the driver's own ramp has 46 at that input.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider);
        page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, r.slider, nullptr);
        uint16_t ramp[768];
        ASSERT_TRUE(plat::ScreenGammaRamp(ramp));
        plat::ScreenPixels pixels;
        pixels.width = 2;
        pixels.height = 1;
        // ApplyGammaRamp changes the pixels in place, so every row starts again from the drawn
        // values.
        pixels.rgba = drawn;
        plat::ApplyGammaRamp(pixels, ramp);
        EXPECT_EQ(pixels.rgba, r.shown);
    }
    // The factory ramp leaves every level as drawn.
    page.HandleControlMSG(IDC_DISPLAY_GAMMA, NOTIFY_VALUE_CHANGED, 80, nullptr);
    uint16_t ramp[768];
    // This is the screen's ramp, not the driver's. At slider 80 the driver holds 104 for input
    // 128, while the screen ramp gives 128 back unchanged.
    ASSERT_TRUE(plat::ScreenGammaRamp(ramp));
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(ramp[i], i % 256) << i;
}

// The day slider stores 37 + position and the night slider 22 + position, except that day position
// 15 stores 100. Both store their word in either mode, but only the slider of the mode in force
// also sets the backlight and its word.
TEST_F(DisplayPageTest, BrightnessGoesToTheBacklightOfTheModeInForce) {
    CPanelSettingDisplay page;
    Init(page, 3);
    // No slider position yields 77, so the first row shows that the backlight word is really
    // overwritten.
    m_settings->SetWord(Settings::dwBacklight, 77);
    struct Row {
        BOOL night;
        int id, wPara;
        int dayWord, nightWord, backlightWord, level; // level -1: the backlight is not touched
    };
    // The words carry over from row to row. In the seventh row, at night, day position 5 stores 37
    // + 5 = 42, while the night word and the backlight word keep the 22 of the row before.
    const Row rows[] = {
        {0, IDC_DISPLAY_DAY, 15, 100, 0, 100, 100}, // the top position gives full light, not 52
        {0, IDC_DISPLAY_DAY, 0, 37, 0, 37, 37},
        {0, IDC_DISPLAY_DAY, 14, 51, 0, 51, 51},
        {0, IDC_DISPLAY_NIGHT, 3, 51, 25, 51, -1}, // night slider by day: stored only
        {1, IDC_DISPLAY_NIGHT, 15, 51, 37, 37, 37},
        {1, IDC_DISPLAY_NIGHT, 0, 51, 22, 22, 22},
        {1, IDC_DISPLAY_DAY, 5, 42, 22, 22, -1},
        {1, IDC_DISPLAY_DAY, 16, 42, 22, 22, -1}, // beyond the slider: ignored
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.wPara << " night " << r.night);
        page.SetNightMode(r.night);
        // Counted after the mode is set, so a level sent by the mode change itself would not be
        // taken for the slider's.
        const size_t before = m_backlight->Levels().size();
        Control(page, r.id, r.wPara);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDDayModeBrightness), r.dayWord);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDNightModeBrightness), r.nightWord);
        EXPECT_EQ(m_settings->GetInt(Settings::dwBacklight), r.level < 0 ? r.backlightWord : r.level);
        if (r.level < 0) {
            EXPECT_EQ(m_backlight->Levels().size(), before);
        } else {
            ASSERT_EQ(m_backlight->Levels().size(), before + 1);
            EXPECT_EQ(m_backlight->Level(), r.level);
        }
        // The click comes even for position 16, where neither word nor backlight changes.
        EXPECT_EQ(Clicks(), 1);
    }
}

// Both brightness words return to their defaults, day 100 and night 37, whichever mode is in
// force; the mode decides which of the two reaches the backlight.
TEST_F(DisplayPageTest, ResetGivesGammaOneAndTheDefaultBrightnessOfTheMode) {
    for (BOOL night : {FALSE, TRUE}) {
        SCOPED_TRACE(night);
        CPanelSettingDisplay page;
        Init(page, 3);
        page.OnHeadlightOn(night);
        // Slider 120 is gamma 1.70, so the reset has something to undo.
        Control(page, IDC_DISPLAY_GAMMA, 120);
        Control(page, IDC_DISPLAY_RESET, 0);
        // Reset writes 1.00 to the default word too. It does not go back to the 1.30 that a page
        // uses when nothing is stored.
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDGammaDefault), 100);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDGammaCurrent), 100);
        EXPECT_EQ(page.Gamma().GetValue(), 50);
        EXPECT_EQ(m_display->GammaRamp()[77], 77);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDDayModeBrightness), 100);
        EXPECT_EQ(m_settings->GetInt(Settings::iLCDNightModeBrightness), 37);
        EXPECT_EQ(m_backlight->Level(), night ? 37 : 100);
        EXPECT_EQ(page.Day().GetValue(), 15);
        EXPECT_EQ(page.Night().GetValue(), 15);
    }
}

TEST_F(DisplayPageTest, TheBrightnessNoticeSetsTheSlidersFromTheWords) {
    CPanelSettingDisplay page;
    Init(page, 3);
    struct Row {
        DWORD day, night;
        int daySlider, nightSlider;
    };
    // The inverse of the slider formulas: 44 - 37 = 7 by day, 30 - 22 = 8 by night. Words above
    // the range show the top position, among them 0xFFFFFFFF, which as a signed -1 would have
    // landed at the bottom.
    for (const Row& r : {Row{37, 22, 0, 0}, Row{51, 36, 14, 14}, Row{52, 37, 15, 15}, Row{100, 100, 15, 15},
                         Row{0xFFFFFFFF, 0xFFFFFFFF, 15, 15}, Row{44, 30, 7, 8}}) {
        SCOPED_TRACE(r.day);
        m_settings->SetWord(Settings::iLCDDayModeBrightness, r.day);
        m_settings->SetWord(Settings::iLCDNightModeBrightness, r.night);
        // The notice carries no values. The page reads both words when it comes, so they must be
        // stored first.
        page.OnLcdBrightnessChanged();
        EXPECT_EQ(page.Day().GetValue(), r.daySlider);
        EXPECT_EQ(page.Night().GetValue(), r.nightSlider);
    }
    EXPECT_TRUE(m_backlight->Levels().empty()) << "the notice only shows";
}

} // namespace
