// The advanced settings page: its switches as MCU frames, the LED colour, brightness and animation
// as LED calls, the lock, and the steering-wheel key data against the MCU simulator: the 38-byte
// file, its restore to the MCU once per change of the MCU's flag, the MCU's study results kept in
// the record and the file, one key result per key, a damaged file; and the page's pictures.
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "core/Messages.h"
#include "devices/display/LED.h"
#include "gl/tests/RefImages.h"
#include "platform/Log.h"
#include "settings/PanelSettingAdvanced.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingsPageFixture.h"
#include "settings/tests/SettingsTestPages.h"
#include "settings/tests/SimMcuLink.h"
#include "sim/McuSimulator.h"

using namespace settingstest;
using hometest::Switch;

namespace {

// The LED controller without a strip: what the page asks of it.
class RecordingLED : public CLED {
  public:
    // The recorded text is what the tests compare, so the format is part of the contract: a
    // nonzero BOOL prints as its number, as in "anim(1)".
    void EnableAnimShade(BOOL on, BOOL force) override {
        calls.push_back("anim(" + std::to_string(on) + ")");
    }
    // Converts the HSV last set here with the real conversion, so the page reads back a colour
    // that matches its own request and the RGB words can be checked against it.
    void GetColorRGB(BYTE out[3]) override { LedHsvToRgb(LedHsv{hsv[0], hsv[1], hsv[2]}, out); }
    // Hue and saturation are cut to whole numbers, while the value gets 0.5 added first, so a
    // float just under a whole percent does not print one too low.
    void SetColorHSV(const float v[3]) override {
        for (int i = 0; i < 3; ++i)
            hsv[i] = v[i];
        calls.push_back("hsv(" + std::to_string(int(v[0])) + "," + std::to_string(int(v[1] * 100)) + "," +
                        std::to_string(int(v[2] * 100 + 0.5f)) + ")");
    }
    void SetBrightness(float value) override {
        // Hue and saturation stay as they were, so a colour read after a brightness change is the
        // same colour at the new value.
        hsv[2] = value;
        calls.push_back("brightness(" + std::to_string(int(value * 100 + 0.5f)) + ")");
    }
    void Refresh() override { calls.push_back("refresh"); }
    // The swap empties the list as it hands it over, so each check sees just the calls made since
    // the previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    float hsv[3] = {0, 0, 0};
    std::vector<std::string> calls;
};

// Joins the page to a simulated MCU through a link that records the frames the page sends. Package
// and Step move the MCU's output to the page by hand, so nothing arrives until a test asks for it.
class AdvancedTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the page would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        m_mcu = std::make_unique<sim::McuSimulator>();
        m_link = std::make_unique<SimLink>(*m_mcu);
        Make();
    }
    void TearDown() override {
        // The page holds a raw pointer to the link, and the link was built on the simulator, so
        // they are destroyed from the user down to the used.
        m_page.reset();
        m_link.reset();
        m_mcu.reset();
        SettingsPageTest::TearDown();
    }
    // Also called in the middle of tests to get a page with no memory of earlier flags, results or
    // query steps, while the simulator and the link keep their state.
    void Make() {
        // The old page goes before the new one is constructed; assigning alone would have both
        // alive at once.
        m_page.reset();
        m_page = std::make_unique<CPanelSettingAdvanced>(13);
        m_page->SetLED(&m_led);
        ASSERT_TRUE(
            m_page->Initialize(13, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        m_page->SetCommander(m_link.get());
        // Whatever the set-up itself sent is thrown away, so a test's first Take starts from
        // nothing.
        m_link->Take();
        m_led.Take();
    }
    // A status package with the MCU's study flag.
    void Package(bool studyNew) {
        // The flag is set first and Deliver then carries the simulator's output to the page.
        // Giving the same value twice is how the tests imitate a repeated package.
        m_mcu->SetSteeringStudyNew(studyNew);
        m_link->Deliver(*m_page);
    }
    // The clock runs; the MCU's answers reach the page as they come.
    void Step(DWORD ms) {
        // Works in slices of 50 ms, so an answer reaches the page well inside its 200 ms resend
        // time. A length that is no multiple of 50 is rounded up.
        for (DWORD t = 0; t < ms; t += 50) {
            Run(50);
            m_link->Deliver(*m_page);
        }
    }
    std::string File() const { return m_unit->Host("ResidentFlash/STW/STWData.dat"); }
    // A file that cannot be opened gives an empty vector, the same as an empty file; tests that
    // care about the difference check for existence.
    std::vector<BYTE> FileBytes() const {
        std::ifstream in(File(), std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Two leading bytes, then twelve triples of key number, value and a third byte: 2 + 12 * 3 =
    // 38. The keys run from 32 to 43, and 255 is the value of a key not learned.
    static std::vector<BYTE> Defaults() {
        std::vector<BYTE> b = {0, 0};
        for (int i = 0; i < 12; ++i) {
            b.push_back(BYTE(32 + i));
            b.push_back(255);
            b.push_back(3);
        }
        return b;
    }
    void WriteFile(const std::vector<BYTE>& b) {
        std::filesystem::create_directories(m_unit->Host("ResidentFlash/STW"));
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the page can read it. Opening it also cuts off any earlier content.
        std::ofstream(File(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    // The record's commands for a file's bytes, in the order they are sent.
    static Frames Replay(const std::vector<BYTE>& b) {
        // The two leading bytes go out in the reverse of their file order: byte 1 as command 113,
        // then byte 0 as 112. With three frames per key that makes 38, one per byte of the file.
        Frames f = {{113, b[1]}, {112, b[0]}};
        for (int i = 0; i < 12; ++i) {
            f.push_back({109, b[2 + 3 * i]});
            f.push_back({110, b[3 + 3 * i]});
            f.push_back({111, b[4 + 3 * i]});
        }
        return f;
    }
    // Calls the page's handler directly with the notice a control would raise; buttons use the
    // default value 0.
    void Control(int id, int value = 0) {
        m_page->HandleControlMSG(id, NOTIFY_VALUE_CHANGED, value, nullptr);
    }

    // Declared before the page, which keeps a raw pointer to it, so the controller outlives the
    // page.
    RecordingLED m_led;
    std::unique_ptr<sim::McuSimulator> m_mcu;
    std::unique_ptr<SimLink> m_link;
    std::unique_ptr<CPanelSettingAdvanced> m_page;
};

// ---- switches and LEDs ------------------------------------------------------------------------------

TEST_F(AdvancedTest, TheVehicleSwitchesAreMcuFramesAndFollowTheMcusPackage) {
    // A switch is a slider whose ends are 0 and 10; the frame carries 0 or 1 instead.
    struct Row {
        int id, value;
        Frames frames;
    };
    const Row rows[] = {{IDC_SETTING_SLIDER_HANDBRAKE, 10, {{37, 1}}},
                        {IDC_SETTING_SLIDER_HANDBRAKE, 0, {{37, 0}}},
                        {IDC_SETTING_SLIDER_ILLUMINATION, 10, {{38, 1}}},
                        {IDC_SETTING_SLIDER_ILLUMINATION, 0, {{38, 0}}}};
    for (const Row& r : rows) {
        // The trace number joins row id and value, so a failure tells the on row from the off row
        // of the same slider.
        SCOPED_TRACE(r.id * 100 + r.value);
        Control(r.id, r.value);
        EXPECT_EQ(m_link->Take(), r.frames);
        // The frame must have reached the simulator too, not just the link's record.
        EXPECT_EQ(m_mcu->LastCommand(BYTE(r.frames[0].first)), int(r.frames[0].second));
    }
    // The package sets both switches without a notice.
    m_mcu->SetStatus(MCU_HANDBRAKE_TEST, 1, false);
    m_mcu->SetStatus(MCU_ILLUMINATION_CONTROL, 0, false);
    Package(false);
    EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_HANDBRAKE).GetValue(), 10);
    EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_ILLUMINATION).GetValue(), 0);
    // Moving the sliders to match the package must not count as user input; otherwise each package
    // would be echoed to the MCU as a command.
    EXPECT_TRUE(m_link->Take().empty());
    // The driving position toggles its word and its text.
    m_settings->SetWord(Settings::dwDriveType, 0);
    Control(IDC_SETTING_BTN_DRIVE_TYPE);
    EXPECT_EQ(m_settings->GetWord(Settings::dwDriveType), 1u);
    EXPECT_EQ(std::u16string(m_page->DriveTypeButton().GetSubCaption()), u"Right");
    Control(IDC_SETTING_BTN_DRIVE_TYPE);
    EXPECT_EQ(m_settings->GetWord(Settings::dwDriveType), 0u);
    EXPECT_EQ(std::u16string(m_page->DriveTypeButton().GetSubCaption()), u"Left");
    // Without a link the switches send nothing.
    CPanelSettingAdvanced bare(13);
    ASSERT_TRUE(bare.Initialize(13, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    // This page was never given a commander, so the call also shows that the handler copes with
    // having none.
    bare.HandleControlMSG(IDC_SETTING_SLIDER_HANDBRAKE, NOTIFY_VALUE_CHANGED, 10, nullptr);
    EXPECT_TRUE(m_link->Take().empty());
}

TEST_F(AdvancedTest, ColourButtonsTheHueSliderAndBrightnessReachTheLed) {
    // Three different values show which word a colour change uses: all rows below expect 80, the
    // current brightness, and not 70 or 20, even at night.
    m_settings->SetWord(Settings::iLEDBrightnessCurrent, 80);
    m_settings->SetWord(Settings::iLEDDayModeBrightness, 70);
    m_settings->SetWord(Settings::iLEDNightModeBrightness, 20);
    struct Row {
        int id;
        int value;
        bool night;
        std::vector<std::string> calls;
        int hueWord; // settings word written
        int hue;     // its value
        int slider;  // slider 1155 afterwards
    };
    // The rows build on each other. Button 5 has no saturation, so its hue is stored as -1 and the
    // slider stays at 226, where the row before it left it.
    const Row rows[] = {
        {IDC_SETTING_BTN_LED_COLOR_0, 0, false, {"hsv(0,100,80)", "refresh"}, Settings::iLEDDayHUE, 0, 0},
        {IDC_SETTING_BTN_LED_COLOR_0 + 3,
         0,
         false,
         {"hsv(226,100,80)", "refresh"},
         Settings::iLEDDayHUE,
         226,
         226},
        {IDC_SETTING_BTN_LED_COLOR_0 + 5,
         0,
         false,
         {"hsv(0,0,80)", "refresh"},
         Settings::iLEDDayHUE,
         -1,
         226},
        {IDC_SETTING_BTN_LED_COLOR_0 + 2,
         0,
         true,
         {"hsv(113,100,80)", "refresh"},
         Settings::iLEDNightHUE,
         113,
         113},
        // The slider writes the day hue even at night.
        {IDC_SETTING_SLIDER_LED_HUE,
         150,
         true,
         {"hsv(150,100,80)", "refresh"},
         Settings::iLEDDayHUE,
         150,
         150},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id * 1000 + r.value);
        // The headlight state decides whether a colour button writes the day or the night hue
        // word.
        m_page->OnHeadlightOn(r.night);
        Control(r.id, r.value);
        EXPECT_EQ(m_led.Take(), r.calls);
        // Read as signed, because the colourless button stores -1.
        EXPECT_EQ(m_settings->GetInt(r.hueWord), r.hue);
        EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_LED_HUE).GetValue(), r.slider);
        // The page must store the colour the controller reports after the change, so the expected
        // bytes come from the controller and not from a table.
        BYTE rgb[3];
        m_led.GetColorRGB(rgb);
        EXPECT_EQ(m_settings->GetWord(Settings::iLEDRedCurrent), rgb[0]);
        EXPECT_EQ(m_settings->GetWord(Settings::iLEDGreenCurrent), rgb[1]);
        EXPECT_EQ(m_settings->GetWord(Settings::iLEDBlueCurrent), rgb[2]);
    }
    // Button 2 was the last colour button pressed, and it stays enlarged although the hue slider
    // moved after it.
    EXPECT_FLOAT_EQ(m_page->ColorButton(2).GetCurrentTransform().sx, 1.2f);

    // Brightness: by day the day slider drives the LED, the night one only its word.
    m_page->OnHeadlightOn(FALSE);
    // The day slider starts at 40 percent, so 30 means 40 + 30 = 70. The night slider starts at
    // 10, so 5 below means 15.
    Control(IDC_SETTING_SLIDER_LED_DAY, 30);
    EXPECT_EQ(m_led.Take(), (std::vector<std::string>{"brightness(70)", "refresh"}));
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDDayModeBrightness), 70u);
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDBrightnessCurrent), 70u);
    Control(IDC_SETTING_SLIDER_LED_NIGHT, 5);
    EXPECT_TRUE(m_led.Take().empty());
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDNightModeBrightness), 15u);
    // With the headlights on the roles change: the night slider now drives the LED, and 20 gives
    // 10 + 20 = 30.
    m_page->OnHeadlightOn(TRUE);
    Control(IDC_SETTING_SLIDER_LED_NIGHT, 20);
    EXPECT_EQ(m_led.Take(), (std::vector<std::string>{"brightness(30)", "refresh"}));
    // The day slider ends at 60, which is 100 percent, and the night slider at 30, which is 40
    // percent; both values here are one step past the end.
    Control(IDC_SETTING_SLIDER_LED_DAY, 61); // beyond the range: ignored
    Control(IDC_SETTING_SLIDER_LED_NIGHT, 31);
    EXPECT_TRUE(m_led.Take().empty());
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDNightModeBrightness), 30u);

    // The core's LED change: the words clamped to their ranges, the sliders follow.
    m_settings->SetWord(Settings::iLEDDayModeBrightness, 20);
    m_settings->SetWord(Settings::iLEDNightModeBrightness, 55);
    m_page->OnLedChanged();
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDDayModeBrightness), 40u);
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDNightModeBrightness), 40u);
    EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_LED_DAY).GetValue(), 0);
    EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_LED_NIGHT).GetValue(), 30);
    // A value inside the range is kept: 75 - 40 puts the slider at 35.
    m_settings->SetWord(Settings::iLEDDayModeBrightness, 75);
    m_settings->SetWord(Settings::iLEDNightModeBrightness, 0xFFFFFFFFu); // as unsigned: the top
    m_page->OnLedChanged();
    EXPECT_EQ(m_page->Slider(IDC_SETTING_SLIDER_LED_DAY).GetValue(), 35);
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDNightModeBrightness), 40u);

    // Animation greys the colour buttons; off restores them.
    Control(IDC_SETTING_SLIDER_LED_ANIM, 10);
    EXPECT_EQ(m_led.Take(), std::vector<std::string>{"anim(1)"});
    EXPECT_EQ(m_settings->GetWord(Settings::bLedAnimEffect), 1u);
    for (int i = 0; i < CPanelSettingAdvanced::kColorButtons; ++i)
        EXPECT_FALSE(m_page->ColorButton(i).IsEnabled()) << i;
    Control(IDC_SETTING_SLIDER_LED_ANIM, 0);
    EXPECT_EQ(m_led.Take(), std::vector<std::string>{"anim(0)"});
    for (int i = 0; i < CPanelSettingAdvanced::kColorButtons; ++i)
        EXPECT_TRUE(m_page->ColorButton(i).IsEnabled()) << i;
}

TEST_F(AdvancedTest, WithoutALedControllerTheWordsAreWrittenAndTheErrorLogged) {
    // Takes away the controller the fixture set, leaving the page to handle a null pointer.
    m_page->SetLED(nullptr);
    plat::LogCapture log;
    Control(IDC_SETTING_BTN_LED_COLOR_0 + 1);
    Control(IDC_SETTING_SLIDER_LED_DAY, 10);
    Control(IDC_SETTING_SLIDER_LED_NIGHT, 10);
    // The settings are written even though no LED can show them: hue 51 for button 1, 40 + 10 for
    // day and 10 + 10 for night.
    EXPECT_EQ(m_settings->GetInt(Settings::iLEDDayHUE), 51);
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDDayModeBrightness), 50u);
    EXPECT_EQ(m_settings->GetWord(Settings::iLEDNightModeBrightness), 20u);
    for (const char* name : {"SetLedHue", "SetLedDayModeBrightness", "SetLedNightModeBrightness"})
        EXPECT_TRUE(
            log.Contains(std::string("ERR:[CPanelSettingAdvanced::") + name + "]: m_pLED is invalid.\r\n"))
            << name;
    EXPECT_TRUE(m_led.Take().empty());
}

TEST_F(AdvancedTest, TheLockReArmsThePasswordAndBackReturnsToTheGeneralPage) {
    // Drains the password notices from the window's queue in the order they were posted. The
    // message filter leaves other messages alone, and a second call returns just what came since.
    auto notices = [&] {
        std::vector<WPARAM> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_PASSWORD_NOTIFY, WM_PASSWORD_NOTIFY, PM_REMOVE))
            out.push_back(m.wParam);
        return out;
    };
    // The same button locks and unlocks: the first press posts notice 1 and disables the controls,
    // the next one posts 2 and enables them again.
    Control(IDC_SETTING_BTN_LOCK);
    EXPECT_TRUE(m_page->IsLocked());
    EXPECT_FALSE(m_page->DriveTypeButton().IsEnabled());
    EXPECT_FALSE(m_page->Slider(IDC_SETTING_SLIDER_HANDBRAKE).IsEnabled());
    EXPECT_EQ(notices(), std::vector<WPARAM>{1});
    // Drops the panel switches recorded so far, so the check after the back button sees that
    // button's switch alone.
    Switches();
    Control(IDC_SETTING_BTN_ADVANCED_BACK);
    EXPECT_EQ(notices(), std::vector<WPARAM>{1}) << "locked: the password is asked next time";
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_SETTING, 0xFFFF, 0, 1, nullptr, 0}}));
    Control(IDC_SETTING_BTN_LOCK);
    EXPECT_FALSE(m_page->IsLocked());
    EXPECT_TRUE(m_page->Slider(IDC_SETTING_SLIDER_ILLUMINATION).IsEnabled());
    EXPECT_EQ(notices(), std::vector<WPARAM>{2});
    // Left unlocked, the page posts no notice, so the lock is not armed again.
    Control(IDC_SETTING_BTN_ADVANCED_BACK);
    EXPECT_TRUE(notices().empty());
}

// ---- steering-wheel key data --------------------------------------------------------------------------

TEST_F(AdvancedTest, AFreshUnitWritesTheDefaultRecordAndGivesItToTheMcuOncePerChangeOfTheFlag) {
    // The missing folder is what marks a fresh unit; a folder without the file is treated as an
    // error instead, as the damaged-file test shows.
    ASSERT_FALSE(std::filesystem::exists(m_unit->Host("ResidentFlash/STW")));
    plat::LogCapture log;
    Package(true);
    EXPECT_TRUE(
        log.Contains("APP:MSG[CPanelSettingAdvanced::UpdateSteerWheelValue] Restore default STW value"));
    EXPECT_EQ(FileBytes(), Defaults());
    EXPECT_EQ(m_link->Take(), Replay(Defaults()));
    // The MCU sends its package again and again: the record goes once.
    Package(true);
    Package(true);
    EXPECT_TRUE(m_link->Take().empty());
    // The flag drops and comes back: once more.
    Package(false);
    Package(true);
    EXPECT_EQ(m_link->Take(), Replay(Defaults()));
}

TEST_F(AdvancedTest, ALearnedRecordIsRestoredToTheMcuAndItsKeysRecordedOncePerKey) {
    std::vector<BYTE> learned = Defaults();
    learned[0] = 17;
    learned[1] = 1;
    // The values 10, 17, 24 up to 87 all differ and none is 255, and the third bytes 0, 1, 2 avoid
    // the default 3, so a swapped or skipped entry shows up.
    for (int i = 0; i < 12; ++i) {
        learned[3 + 3 * i] = BYTE(10 + 7 * i);
        learned[4 + 3 * i] = BYTE(i % 3);
    }
    WriteFile(learned);
    Package(true);
    EXPECT_EQ(m_link->Take(), Replay(learned));
    std::vector<BYTE> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back(BYTE(10 + 7 * i));
    expected.push_back(255); // home has no entry
    EXPECT_EQ(m_mcu->SteeringKeyValues(), expected) << "the MCU holds the record again";
    // Ties the file's leading bytes to their meaning in the MCU: byte 0 is the resistance and byte
    // 1 the status.
    EXPECT_EQ(m_mcu->SteeringResistance(), 17);
    EXPECT_EQ(m_mcu->SteeringStatus(), 1);
    EXPECT_EQ(m_page->GetKeyResultCount(), 12);
    EXPECT_TRUE(m_page->IsCalibrated());
    // The same record given again after the flag's next rise: still one result per key.
    Package(false);
    Package(true);
    // Results are kept by key number, so a second replay updates the twelve entries instead of
    // adding twelve more.
    EXPECT_EQ(m_page->GetKeyResultCount(), 12);
    // Key 35 is entry 3, and 10 + 7 * 3 = 31.
    EXPECT_EQ(m_page->GetKeyResult(35)->value, 31);
    EXPECT_TRUE(m_page->GetKeyResult(35)->learned);
}

TEST_F(AdvancedTest, TheQueryCycleAsksEachKeyOnceAndEnds) {
    m_mcu->StudySteeringKey(33, 90, 5);
    m_mcu->StudySteeringKey(40, 254, 5);
    m_link->Deliver(*m_page); // the 180 reports: the flag is clear, nothing written
    EXPECT_FALSE(std::filesystem::exists(File()));
    Package(false);
    // Thirteen keys at 200 ms each take 2600 ms; the 2900 ms here leave room for the last answer
    // to come in.
    Step(200 * 14 + 100);
    Frames asked;
    for (const auto& f : m_link->Take())
        if (f.first == _ARM_STW_QUERY_KEY) asked.push_back(f);
    Frames expected;
    // Thirteen keys, one more than the file holds: key 44 is asked for although it has no entry in
    // the record.
    for (UINT k = 32; k <= 44; ++k)
        expected.push_back({_ARM_STW_QUERY_KEY, k});
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(m_page->GetStepCounter(), 13);
    // State 0 is rest: no request is waiting for an answer.
    EXPECT_EQ(m_page->GetQueryState(), 0);
    EXPECT_EQ(m_page->GetKeyResultCount(), 13);
    EXPECT_EQ(m_page->GetKeyResult(33)->value, 90);
    // An answer for a key that was never studied still counts as a result, but not as a learned
    // one.
    EXPECT_FALSE(m_page->GetKeyResult(32)->learned);
    EXPECT_TRUE(m_page->IsCalibrated());
    Step(1000);
    EXPECT_TRUE(m_link->Take().empty()) << "the cycle is over";
    // An unanswered step is sent again every 200 ms.
    Make();
    m_mcu->SetOutputHook(nullptr); // the MCU says nothing
    Package(false);                // delivered by hand below
    m_page->OnMCUCmd(0, m_link.get());
    Run(1000);
    // 1000 ms at 200 ms each is five requests, all for key 32: without an answer the cycle does
    // not move on.
    EXPECT_EQ(m_link->Take(), Frames(5, {_ARM_STW_QUERY_KEY, 32}));
}

// While the MCU studies (flag set), what it reports goes into the record, and its resistance
// report writes the record to the file.
TEST_F(AdvancedTest, StudyResultsFromTheMcuKeepTheFileInStep) {
    WriteFile(Defaults());
    Package(false); // the query cycle starts
    Step(200);      // key 32 asked and answered
    EXPECT_EQ(m_link->Take(), (Frames{{_ARM_STW_QUERY_KEY, 32}}));
    m_mcu->StudySteeringKey(33, 120, 7);
    m_link->Deliver(*m_page);
    EXPECT_EQ(FileBytes(), Defaults()) << "a resistance report with the flag clear writes nothing";
    Package(true); // the MCU asks for the record: given back (its key 33 is 255 again)
    EXPECT_EQ(m_link->Take(), Replay(Defaults()));
    // The MCU studies key 33; its resistance report writes the record, the query reads the key.
    m_mcu->StudySteeringKey(33, 120, 42);
    m_link->Deliver(*m_page);
    std::vector<BYTE> expected = Defaults();
    expected[0] = 42;
    EXPECT_EQ(FileBytes(), expected);
    // Time for the query cycle to reach key 33 and read its value; entry 1 is key 33, since the
    // entries start at key 32.
    Step(400);
    EXPECT_EQ(m_page->GetSteerWheelData().keys[1].Key_value, 120);
    // The value read by the query is so far in memory alone; another resistance report is needed
    // to bring it into the file.
    m_mcu->StudySteeringKey(33, 120, 43);
    m_link->Deliver(*m_page);
    expected[0] = 43;
    // Offset 6 is the value byte of entry 1: two leading bytes, one triple, then the key number.
    expected[3 + 3 * 1] = 120;
    EXPECT_EQ(FileBytes(), expected);
    EXPECT_EQ(m_page->GetKeyResultCount(), 2) << "keys 32 and 33, each once";
    // The next time the MCU asks, it gets what it learned back.
    Package(false);
    // Clears out any query frames still recorded, so the next Take holds the replay alone.
    m_link->Take();
    Package(true);
    EXPECT_EQ(m_link->Take(), Replay(expected));
}

TEST_F(AdvancedTest, ADamagedOrUnreadableFileGivesTheMcuNothing) {
    struct Row {
        const char* what;
        std::vector<BYTE> bytes;
        bool file;
    };
    std::vector<BYTE> wrongKey = Defaults();
    // Byte 14 is the key number of entry 4, which should be 36. The length stays right, so this
    // row tests the check of the key order by itself.
    wrongKey[2 + 3 * 4] = 99;
    std::vector<BYTE> longer = Defaults();
    longer.push_back(0);
    const std::vector<BYTE> whole = Defaults();
    const Row rows[] = {
        {"short", std::vector<BYTE>(whole.begin(), whole.begin() + 20), true},
        {"empty", {}, true},
        {"longer", longer, true},
        {"a key out of place", wrongKey, true},
        {"the folder without the file", {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(m_unit->Host("ResidentFlash/STW"));
        if (r.file)
            WriteFile(r.bytes);
        else
            std::filesystem::create_directories(m_unit->Host("ResidentFlash/STW"));
        // The simulator's flag is still set from the row before; a new page has not seen it yet
        // and so takes it as a rise.
        Make();
        plat::LogCapture log;
        Package(true);
        EXPECT_TRUE(m_link->Take().empty());
        EXPECT_TRUE(log.Contains(
            r.file ? "APP:ERR[CPanelSettingAdvanced::UpdateSteerWheelValue] STW_DATA_FILE_PATH damaged"
                   : "APP:ERR[CPanelSettingAdvanced::UpdateSteerWheelValue] STW_DATA_FILE_PATH open fail"));
        if (r.file) {
            // A damaged file is not replaced by the defaults when the MCU asks for the record.
            EXPECT_EQ(FileBytes(), r.bytes) << "left as it was";
        }
    }
    // The next study result writes a whole record again.
    m_mcu->StudySteeringKey(32, 1, 9);
    m_link->Deliver(*m_page);
    // Key 32 keeps the value 255 here: the resistance report saves the record before any query has
    // read the studied key.
    std::vector<BYTE> expected = Defaults();
    expected[0] = 9;
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(AdvancedTest, LeavingOrLockingWhileAStepWaitsEndsTheExchange) {
    WriteFile(Defaults());
    // With the simulator silent, the request sent at 200 ms stays unanswered, which holds the page
    // in the waiting state 6.
    m_mcu->SetOutputHook(nullptr);
    Package(false);
    m_page->OnMCUCmd(0, m_link.get());
    Run(200);
    ASSERT_EQ(m_page->GetQueryState(), 6);
    m_link->Take();
    // Leaving sends the closing frame, returns the state to rest and fills the results from the
    // record: twelve entries, with 255 for key 40 because the file holds the defaults.
    m_page->OnQuitPanel(0, 0, nullptr);
    EXPECT_EQ(m_link->Take(), (Frames{{_ARM_STW_NET, 0}}));
    EXPECT_EQ(m_page->GetQueryState(), 0);
    EXPECT_EQ(m_page->GetKeyResultCount(), 12);
    EXPECT_EQ(m_page->GetKeyResult(40)->value, 255);
    Run(200); // the timer goes on
    ASSERT_EQ(m_page->GetQueryState(), 6);
    m_link->Take();
    // Locking ends a waiting step with the same closing frame as leaving, although the page stays
    // open.
    Control(IDC_SETTING_BTN_LOCK);
    EXPECT_EQ(m_link->Take(), (Frames{{_ARM_STW_NET, 0}}));
    // The MCU updating: no more query steps for the page's life.
    m_link->m_status[MCU_UPDATE_STATUS] = MCU_UPDATE_STATUS_WAITING;
    m_page->OnMCUCmd(0x10000 | MCU_UPDATE_STATUS, m_link.get());
    // Long enough for five requests at the usual 200 ms, so silence here means the cycle has
    // stopped and is not merely waiting.
    Run(1000);
    EXPECT_TRUE(m_link->Take().empty());
}

// ---- pictures -----------------------------------------------------------------------------------

TEST_F(AdvancedTest, TheAdvancedPageInEnglishPersianAndChinese) {
    for (auto [language, name] : {std::pair{LANGUAGE_ENGLISH, "settings_advanced_en"},
                                  std::pair{LANGUAGE_PERSIAN, "settings_advanced_fa"},
                                  std::pair{LANGUAGE_CHINESE_SIMPLIFIED, "settings_advanced_zh"}}) {
        SCOPED_TRACE(name);
        UseLanguage(language);
        RecordingSlots slots;
        SetSettingPageMaker(SETTING_PAGE_ADVANCED, nullptr);
        CPanelSettingWrapper w;
        w.SetLED(&m_led);
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        w.OnEnterPanel(SETTING_PAGE_ADVANCED, 0, nullptr);
        // Thirty frames 100 ms apart cover three seconds of the page's clock, so movement on
        // entering can settle. Each frame starts from a cleared picture, and the last one drawn is
        // compared.
        for (int i = 0; i < 30; ++i) {
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), name);
        // The scrolled picture is taken in English alone; the other languages are compared at the
        // top of the page.
        if (language != LANGUAGE_ENGLISH) continue;
        // Scrolled down to the LED rows.
        auto* page = w.GetCurrentPage();
        // Moves the page vertically and keeps its horizontal position; the picture must be cleared
        // and drawn again before it is read.
        page->SetPos(page->GetPosX(), 330.0f, 0.0f, FALSE);
        Clear();
        w.Render();
        reftest::ExpectMatchesReference(m_gl.ReadImage(), "settings_advanced_led_en");
    }
}

} // namespace
