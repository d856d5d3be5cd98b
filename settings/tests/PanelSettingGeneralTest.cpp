// The General tab: the clock labels in both formats, the switches and what they change, where the
// buttons lead, daylight saving moving the clock, and the factory restore in its order against a
// recording MCU link, the Bluetooth commands, the files and the registry.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/CommanderEx.h"
#include "gl/BarGL.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/tests/GeneralPagesFixture.h"

using namespace generaltest;

namespace {

// Checks the General tab from its label formatting up to a complete factory restore. Tests send
// control notifications to a page and compare the settings record, the messages to the UI window,
// page switches, the system clock and the log. Small recording classes take the place of the
// status bar and the MCU link; they are detached from the page before they go out of scope. The
// restore waits on the virtual clock in the calling thread, so a second thread has to move that
// clock while it runs. Its checks are made after that thread has stopped.
TEST(GeneralLabels, DateDayFirstAndTimeIn12And24Hours) {
    struct Row {
        SYSTEMTIME t;
        const char16_t* h24;
        const char16_t* h12;
    } rows[] = {
        {At(2014, 11, 3, 0, 5), u"0:05", u"AM 12:05"},    {At(2014, 11, 3, 12, 0), u"12:00", u"PM 12:00"},
        {At(2014, 11, 3, 13, 7), u"13:07", u"PM 1:07"},   {At(2014, 11, 3, 9, 5), u"9:05", u"AM 9:05"},
        {At(2014, 11, 3, 23, 59), u"23:59", u"PM 11:59"}, {At(2014, 11, 3, 11, 59), u"11:59", u"AM 11:59"},
    };
    for (const Row& r : rows) {
        WCHAR out[32];
        // Mode 2 is the 24-hour form and mode 1 the 12-hour form. The hour has no leading zero
        // while the minute has one, and in mode 1 midnight is "AM 12" and noon "PM 12".
        CPanelSettingGeneral::FormatTime(r.t, 2, out, 32);
        EXPECT_EQ(std::u16string(out), r.h24);
        CPanelSettingGeneral::FormatTime(r.t, 1, out, 32);
        EXPECT_EQ(std::u16string(out), r.h12);
    }
    WCHAR date[32];
    CPanelSettingGeneral::FormatDate(At(2014, 11, 3), date, 32);
    EXPECT_EQ(std::u16string(date), u"03-11-2014");
    CPanelSettingGeneral::FormatDate(At(2031, 1, 28), date, 32);
    EXPECT_EQ(std::u16string(date), u"28-01-2031");
    EXPECT_EQ(std::u16string(CPanelSettingGeneral::LanguageName(12)), u"فارسی");
    // An index without a name gives an empty text and not a null pointer, which could not be made
    // into a string here.
    EXPECT_EQ(std::u16string(CPanelSettingGeneral::LanguageName(1)), u"");
    EXPECT_EQ(std::u16string(CPanelSettingGeneral::LanguageName(99)), u"");
}

// A status bar that draws nothing and takes no touches. It keeps the layout modes it was given, in
// order, because that is the call the 24-hour switch makes.
class RecordingBar : public CBarGL {
  public:
    void SetTitle(const WCHAR*) override {}
    void SetBTStatus(int, int, int, int) override {}
    void Reserved(int) override {}
    void SetIndicatorState(int) override {}
    void EnableIndicator(BOOL, int) override {}
    void SetIndicatorFlag(int) override {}
    void SetIconColorMode(int) override {}
    void SetLayoutMode(int mode) override { modes.push_back(mode); }
    void Render() override {}
    BOOL OnTouchDown(POINT) override { return FALSE; }
    BOOL OnTouchUp(POINT) override { return FALSE; }
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    std::vector<int> modes;
};

// An empty subclass gives these tests a suite name of their own on the shared fixture.
class GeneralPageTest : public GeneralPagesTest {};

// The labels follow the clock and the format, the same in every language.
TEST_F(GeneralPageTest, TheLabelsFollowTheClockAndThe24HourSwitch) {
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_PERSIAN, LANGUAGE_CHINESE_SIMPLIFIED}) {
        SCOPED_TRACE(language);
        m_settings->SetWord(Settings::idLanguage, DWORD(language));
        m_settings->SetWord(Settings::idTimeMode, 2);
        // The time starts at 30 seconds past the minute, so advancing the clock by 30000 ms below
        // reaches 13:08:00.
        const SYSTEMTIME t = At(2014, 11, 3, 13, 7, 30);
        ASSERT_TRUE(SetLocalTime(&t));
        auto page = Make<CPanelSettingGeneral>();
        RecordingBar bar;
        page->SetStatusBar(&bar);
        // Switches use 0 for off and 10 for on. The mode word 2 was stored before the page was
        // made, and the switch shows it before the page is even entered.
        EXPECT_EQ(page->TimeModeSwitch().GetValue(), 10);
        page->OnEnterPanel(0, 0, nullptr);
        Frames(*page, 1);
        EXPECT_EQ(std::u16string(page->DateLabel().GetCaption()), u"03-11-2014");
        EXPECT_EQ(std::u16string(page->TimeLabel().GetCaption()), u"13:07");

        page->HandleControlMSG(IDC_SETTING_SLI_TIME_24HMODE, NOTIFY_VALUE_CHANGED, 0, nullptr);
        EXPECT_EQ(m_settings->GetWord(Settings::idTimeMode), 1u);
        EXPECT_EQ(bar.modes, std::vector<int>{1});
        Frames(*page, 1);
        EXPECT_EQ(std::u16string(page->TimeLabel().GetCaption()), u"PM 1:07")
            << "at once, not after a second";
        page->HandleControlMSG(IDC_SETTING_SLI_TIME_24HMODE, NOTIFY_VALUE_CHANGED, 10, nullptr);
        EXPECT_EQ(m_settings->GetWord(Settings::idTimeMode), 2u);
        // The list keeps the earlier entry, so this also shows that each change reached the bar
        // exactly once.
        EXPECT_EQ(bar.modes, (std::vector<int>{1, 2}));

        // The minute turns over: the label follows within a second.
        plat::AdvanceClock(30000);
        Frames(*page, 30);
        EXPECT_EQ(std::u16string(page->TimeLabel().GetCaption()), u"13:08");
        // The bar is declared after the page and so destroyed before it; without this the page
        // would be left with a dangling pointer.
        page->SetStatusBar(nullptr);
    }
}

TEST_F(GeneralPageTest, ButtonsLeadToTheirPagesWithAClick) {
    auto page = Make<CPanelSettingGeneral>();
    // Empties the click count, so that nothing from making the page is counted with the first
    // button.
    Clicks();
    struct Row {
        int id;
        int index;
    } rows[] = {{IDC_SETTING_BTN_TIME_ZONE, 14},
                {IDC_SETTING_BTN_SET_DATE, 9},
                {IDC_SETTING_BTN_SET_TIME, 8},
                {IDC_SETTING_BTN_LANGUAGE, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        plat::AdvanceClock(200);
        page->HandleControlMSG(r.id, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Switches(),
                  (std::vector<hometest::Switch>{{UI_CLASS_SETTING, 0xFFFF, 1, r.index, nullptr, 0}}));
        // Clicks returns the number since the last call, which is why each button is expected to
        // give one and not a running total.
        EXPECT_EQ(Clicks(), 1);
    }
    plat::AdvanceClock(200);
    page->HandleControlMSG(4711, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Clicks(), 0) << "an id the page does not know";

    // Advanced settings: the password first; only an accepted one opens the page.
    plat::AdvanceClock(200);
    // The box is requested under a second id, IDC_SETTING_BTN_ADVANCE, and its answer comes back
    // to the same handler under that id. Code 1 means accepted and 2 cancelled.
    page->HandleControlMSG(IDC_SETTING_BTN_ADVANCED_SETTINGS, NOTIFY_CLICK, 0, nullptr);
    ASSERT_EQ(SentToUi().size(), 1u);
    EXPECT_EQ(SentToUi()[0].msg, static_cast<UINT>(WM_SHOW_PASSWORD_BOX));
    EXPECT_EQ(SentToUi()[0].id, IDC_SETTING_BTN_ADVANCE);
    EXPECT_EQ(SentToUi()[0].text1, u"Advance");
    EXPECT_EQ(SentToUi()[0].text2, u"Advance Settings");
    page->HandleControlMSG(IDC_SETTING_BTN_ADVANCE, 2, 0, nullptr);
    EXPECT_TRUE(Switches().empty()) << "a cancelled password changes nothing";
    page->HandleControlMSG(IDC_SETTING_BTN_ADVANCE, 1, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{{UI_CLASS_SETTING, 0xFFFF, 1, 13, nullptr, 0}}));

    // The factory restore asks first; "no" changes nothing.
    SentToUi().clear();
    // Works like the password: the question carries its own id, and the restore starts when that
    // id comes back with code 1.
    page->HandleControlMSG(IDC_SETTING_BTN_RESTORE_FACTORY, NOTIFY_CLICK, 0, nullptr);
    ASSERT_EQ(SentToUi().size(), 1u);
    EXPECT_EQ(SentToUi()[0].msg, static_cast<UINT>(WM_SHOW_MESSAGE_BOX));
    EXPECT_EQ(SentToUi()[0].id, IDC_SETTING_RESTORE_FACTORY_SETTINGS);
    EXPECT_EQ(SentToUi()[0].text1, u"Restore Factory Settings");
    EXPECT_EQ(SentToUi()[0].text2, u"Reset to take effect.");
    // The restore would write 17 here, so a language word that is still 0 shows that it did not
    // run.
    m_settings->SetWord(Settings::idLanguage, 0);
    page->HandleControlMSG(IDC_SETTING_RESTORE_FACTORY_SETTINGS, 2, 0, nullptr);
    EXPECT_EQ(m_settings->GetWord(Settings::idLanguage), 0u);
    EXPECT_TRUE(Posted(WM_POWER_OPERATION).empty());
}

TEST_F(GeneralPageTest, AutoLaunchPostsTheWordEachTime) {
    auto page = Make<CPanelSettingGeneral>();
    // The repeated 10 shows that a message is posted even when the value has not changed.
    for (int value : {0, 10, 10, 0}) {
        page->HandleControlMSG(IDC_SETTING_SLI_AAP_AUTOLAUNCH, NOTIFY_VALUE_CHANGED, value, nullptr);
        const DWORD on = value ? 1 : 0;
        EXPECT_EQ(m_settings->GetWord(Settings::bAAPAutoLaunch), on);
        EXPECT_EQ(GetAAPAutoLaunch(), static_cast<BOOL>(on));
        // Posted hands over the messages since the last call, so one entry belongs to this turn of
        // the loop.
        const std::vector<MSG> posted = Posted(WM_AAP_AUTO_LAUNCH);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].wParam, on);
    }
}

// In a zone with daylight saving, turning it on in summer moves the clock forward by the daylight
// bias at once and off moves it back; in a zone without it the switch cannot be used but still
// shows the word.
TEST_F(GeneralPageTest, DaylightSavingMovesTheClockInItsPeriodOnly) {
    // The zone is set before the time because local time is worked out through the zone; changing
    // the zone afterwards would move the hour.
    UseZone(u"W. Europe Standard Time");
    const SYSTEMTIME summer = At(2024, 7, 1, 12, 0);
    ASSERT_TRUE(SetLocalTime(&summer));
    m_settings->SetWord(Settings::bDSTAutoAdjust, 0);
    auto page = Make<CPanelSettingGeneral>();
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_TRUE(page->DaylightSwitch().IsEnabled());
    EXPECT_EQ(page->DaylightSwitch().GetValue(), 0);

    // Capturing starts after the page has been entered, so the two log lines have to come from the
    // switch itself.
    plat::LogCapture log;
    page->HandleControlMSG(IDC_SETTING_SLI_TIME_AUTOADJUST_DLST, NOTIFY_VALUE_CHANGED, 10, nullptr);
    EXPECT_EQ(m_settings->GetWord(Settings::bDSTAutoAdjust), 1u);
    EXPECT_EQ(AutoDst(), 1u);
    // The daylight bias is -60 minutes, so 12:00 becomes 13:00.
    EXPECT_EQ(Local().wHour, 13);
    EXPECT_TRUE(log.Contains("[CPanelSettingGeneral::OnDSTChanged] fUseDST[1], fIsUseDST[1]."));
    // -120 is the zone's bias of -60 plus the daylight bias of -60, in minutes to be added to
    // local time to get UTC.
    EXPECT_TRUE(log.Contains("[CPanelSettingGeneral::OnDSTChanged] Bias[-120]."));
    page->HandleControlMSG(IDC_SETTING_SLI_TIME_AUTOADJUST_DLST, NOTIFY_VALUE_CHANGED, 0, nullptr);
    EXPECT_EQ(AutoDst(), 0u);
    EXPECT_EQ(Local().wHour, 12);

    // In winter the switch changes only the word.
    const SYSTEMTIME winter = At(2024, 1, 15, 8, 30);
    ASSERT_TRUE(SetLocalTime(&winter));
    // The switch was left off above, so this is a real change to on, and the clock has to stay at
    // 8:30 all the same.
    page->HandleControlMSG(IDC_SETTING_SLI_TIME_AUTOADJUST_DLST, NOTIFY_VALUE_CHANGED, 10, nullptr);
    EXPECT_EQ(Local().wHour, 8);
    EXPECT_EQ(Local().wMinute, 30);

    UseZone(u"Russian Standard Time");
    // The page looks at the zone when it is entered, so it has to be entered again after the zone
    // has changed.
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_FALSE(page->DaylightSwitch().IsEnabled());
    EXPECT_EQ(page->DaylightSwitch().GetValue(), 10) << "still shows the word";
}

// An MCU link that writes down what it was sent and when.
class RecordingMcu : public CCommanderEx {
  public:
    // Reports success at once and gives no answer. The time noted is that of the virtual clock,
    // which is what lets a test measure the waits between two values.
    BOOL SendValue(UINT id, UINT value, BOOL skip) override {
        sent.push_back({id, value, skip, plat::NowMs()});
        return TRUE;
    }
    struct Frame {
        UINT id, value;
        BOOL skip;
        uint64_t at;
    };
    std::vector<Frame> sent;
};

// The content does not matter, because the restore test checks only whether a file is still there.
void Put(const plat::ScopedTempUnit& unit, const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(unit.Host(rel)).parent_path());
    std::ofstream(unit.Host(rel)) << "x";
}

bool Exists(const plat::ScopedTempUnit& unit, const std::string& rel) {
    return std::filesystem::exists(unit.Host(rel));
}

// The restore runs its waits on the UI thread: another thread steps the clock meanwhile.
class ClockStepper {
  public:
    ClockStepper()
        : m_thread([this] {
              // The thread does not pause between steps, so virtual time runs as fast as the
              // machine allows. Waits can therefore be checked for their least length but not for
              // an exact one.
              while (!m_stop.load())
                  plat::AdvanceClock(5);
          }) {}
    // The thread is joined here, so the virtual clock no longer moves by itself once the object's
    // scope has ended.
    ~ClockStepper() {
        m_stop.store(true);
        m_thread.join();
    }

  private:
    // Declared before the thread because members are initialised in this order: the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Files, registry, clock and record are first filled with values that differ from the factory
// ones, so anything the restore left out shows up. Beside them are things it has to keep: other
// files, files in sub-folders and two settings words.
TEST_F(GeneralPageTest, FactoryRestoreRunsInOrderAndEndsInASoftReset) {
    for (const char* f :
         {"ResidentFlash/Media/TEST.mp4", "ResidentFlash/Media/keep.mp3", "ResidentFlash/Radio/stations.dat",
          "ResidentFlash/Radio/sub/kept.dat", "ResidentFlash/dll/config/config.flc",
          "ResidentFlash/dll/ESIBT.ddb", "ResidentFlash/dll/other.dll", "ResidentFlash/Phonebook/phone1.pb",
          "ResidentFlash/Phonebook/old/kept.pb", "ResidentFlash/DAB/dab_config.dat",
          "ResidentFlash/STW/STWData.dat"})
        Put(*m_unit, f);
    HKEY ident = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Ident", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ident, nullptr),
        ERROR_SUCCESS);
    // The length is in bytes: five letters and the terminator make six 16-bit characters, 12
    // bytes.
    RegSetValueEx(ident, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"MyCar"), 12);
    RegCloseKey(ident);
    // Another zone than the one the restore sets, so the check on the zone's name cannot pass by
    // chance.
    UseZone(u"W. Europe Standard Time");
    const SYSTEMTIME now = At(2025, 7, 1, 9, 0);
    ASSERT_TRUE(SetLocalTime(&now));
    m_settings->SetWord(Settings::idLanguage, 0);
    m_settings->SetWord(Settings::idTimeMode, 1);
    m_settings->SetWord(Settings::dwVolMedia, 30);
    // This word and the camera type below are expected to survive the restore; the other values
    // set here are to be replaced.
    m_settings->SetWord(Settings::iTimeZone, 77);
    m_settings->SetWord(Settings::dwCameraType, 3);
    m_settings->SetString(Settings::strOwnerName, u"Someone");
    m_settings->SetByte(Settings::kGEQByte + 4, 1);
    m_settings->SetByte(Settings::kUIListByte + 9, 5);

    auto page = Make<CPanelSettingGeneral>();
    RecordingMcu mcu;
    page->SetCommander(&mcu);
    plat::LogCapture log;
    const uint64_t start = plat::NowMs();
    {
        // The braces limit the stepper to the restore. Without it the first wait would not end,
        // since nothing else moves the clock; after it the clock stands still for the checks.
        ClockStepper stepper;
        page->HandleControlMSG(IDC_SETTING_RESTORE_FACTORY_SETTINGS, 1, 0, nullptr);
    }
    // The link is declared after the page and is destroyed first, so the page must let go of it.
    page->SetCommander(nullptr);

    // The MCU's audio values, in order, with 100 ms after 38 and after 45, always sent.
    const UINT order[][2] = {{38, 1}, {44, 0}, {52, 7}, {50, 7}, {46, 7},
                             {51, 7}, {48, 7}, {49, 7}, {45, 0}, {55, 0}};
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(mcu.sent.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mcu.sent[i].id, order[i][0]);
        EXPECT_EQ(mcu.sent[i].value, order[i][1]);
        EXPECT_FALSE(mcu.sent[i].skip);
    }
    // Entries 0 and 1 are the values 38 and 44, and entries 8 and 9 below are 45 and 55, so the
    // differences cover the two waits between values.
    EXPECT_GE(mcu.sent[1].at - mcu.sent[0].at, 100u);
    EXPECT_GE(mcu.sent[9].at - mcu.sent[8].at, 100u);
    EXPECT_GE(plat::NowMs() - start, 700u) << "100 + 100 + 500 ms of waits";

    // The Bluetooth stack: automatic connection on, answer off, contacts off, factory reset.
    std::vector<std::pair<WPARAM, LPARAM>> bt;
    // The UI window may get other messages too; just the Bluetooth commands are picked out, and
    // their order is kept.
    for (const Sent& s : SentToUi())
        if (s.msg == WM_BLUETOOTH_CMD) bt.push_back({s.wParam, s.lParam});
    EXPECT_EQ(bt, (std::vector<std::pair<WPARAM, LPARAM>>{{12, 1}, {10, 0}, {11, 0}, {17, 0}}));

    // The files: data files gone, sub-folders and other files kept.
    for (const char* gone : {"ResidentFlash/Media/TEST.mp4", "ResidentFlash/Radio/stations.dat",
                             "ResidentFlash/dll/config/config.flc", "ResidentFlash/dll/ESIBT.ddb",
                             "ResidentFlash/Phonebook/phone1.pb", "ResidentFlash/DAB/dab_config.dat",
                             "ResidentFlash/STW/STWData.dat", "ResidentFlash/STW"})
        EXPECT_FALSE(Exists(*m_unit, gone)) << gone;
    // keep.mp3 lay beside the deleted TEST.mp4, so that folder is not simply emptied. The two
    // files in sub-folders show that clearing Radio and Phonebook does not go down into them. STW,
    // in contrast, is expected to be gone as a folder.
    for (const char* kept : {"ResidentFlash/Media/keep.mp3", "ResidentFlash/Radio/sub/kept.dat",
                             "ResidentFlash/dll/other.dll", "ResidentFlash/Phonebook/old/kept.pb"})
        EXPECT_TRUE(Exists(*m_unit, kept)) << kept;
    EXPECT_TRUE(log.Contains(">>DeleteFile: \\ResidentFlash\\Radio\\stations.dat, res=1"));

    // The registry: the device name, "AutoDST", the zone; the clock from 1 January 2016.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Ident", 0, KEY_READ, &ident), ERROR_SUCCESS);
    // Starts as zeros, so the text is terminated even if the stored value has no terminator of its
    // own.
    WCHAR name[32] = {};
    // The size goes in as the buffer's length in bytes, not characters, and comes back as the
    // length read.
    DWORD size = sizeof(name), type = 0;
    RegQueryValueEx(ident, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(ident);
    EXPECT_EQ(std::u16string(name), u"KORVATHEON");
    EXPECT_EQ(AutoDst(), 1u);
    TIME_ZONE_INFORMATION z{};
    GetTimeZoneInformation(&z);
    EXPECT_EQ(std::u16string(z.StandardName), u"Russian Standard Time");
    // The bias is in minutes and is added to local time to get UTC, so -180 means three hours
    // ahead.
    EXPECT_EQ(z.Bias, -180);
    // Midnight then, plus at most the virtual time the restore ran for: the stepper thread runs the
    // clock on freely, so a loaded machine lets more of it pass.
    const SYSTEMTIME t = Local();
    SYSTEMTIME midnight{};
    midnight.wYear = 2016;
    midnight.wMonth = 1;
    midnight.wDay = 1;
    FILETIME ft{}, fm{};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft));
    ASSERT_TRUE(SystemTimeToFileTime(&midnight, &fm));
    // Joins the two halves of a FILETIME, which counts units of 100 ns, so dividing by 10000 gives
    // milliseconds. The result is signed so that a clock before midnight gives a negative
    // difference and not a huge one.
    const auto ticks = [](const FILETIME& f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    const int64_t sinceMidnightMs = (ticks(ft) - ticks(fm)) / 10000;
    EXPECT_GE(sinceMidnightMs, 0) << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour;
    // The clock was set at some moment after start, so it cannot have run longer than the virtual
    // time since then.
    EXPECT_LE(sinceMidnightMs, static_cast<int64_t>(plat::NowMs() - start))
        << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute;

    // The record: the factory words, the others kept.
    EXPECT_EQ(m_settings->GetWord(Settings::idLanguage), 17u);
    EXPECT_EQ(m_settings->GetWord(Settings::idTimeMode), 2u);
    EXPECT_EQ(m_settings->GetWord(Settings::dwVolMedia), 15u);
    EXPECT_EQ(m_settings->GetWord(Settings::bDSTAutoAdjust), 1u);
    EXPECT_EQ(std::u16string(m_settings->GetString(Settings::strOwnerName).GetText()), u"None");
    // Set to 1 before the restore; the byte 9 places into the UI list below was 5 and has to be 0.
    EXPECT_EQ(m_settings->GetByte(Settings::kGEQByte + 4), 7);
    EXPECT_EQ(m_settings->GetByte(Settings::kUIListByte + 6), 23);
    EXPECT_EQ(m_settings->GetByte(Settings::kUIListByte + 9), 0);
    // 0.8 has no exact binary form, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(m_settings->GetFloat(Settings::fBackLuminance), 0.8f);
    // The record's zone word stays at 77 although the system's zone was changed above.
    EXPECT_EQ(m_settings->GetWord(Settings::iTimeZone), 77u);
    EXPECT_EQ(m_settings->GetWord(Settings::dwCameraType), 3u);

    // Then the soft reset: pre-power state 2 and power operation 2.
    const std::vector<MSG> pre = Posted(WM_PRE_POWER_STATE);
    const std::vector<MSG> power = Posted(WM_POWER_OPERATION);
    // The messages are read by index below, so a missing one has to stop the test here.
    ASSERT_EQ(pre.size(), 1u);
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(pre[0].wParam, 2u);
    EXPECT_EQ(power[0].wParam, 2u);
}

TEST_F(GeneralPageTest, RestoreWithoutMcuLinkOrZoneStillRunsToTheEnd) {
    // The part is taken out before the registry is reset, so that the reset does not bring the
    // zones back.
    plat::UnregisterRegistryPart("Time Zones");
    plat::RegistryReset(); // no "Time Zones" at all
    const SYSTEMTIME now = At(2025, 3, 4, 5, 6);
    ASSERT_TRUE(SetLocalTime(&now));
    // This page is given no commander, so the restore has to get past the MCU values without a
    // link to send them on.
    auto page = Make<CPanelSettingGeneral>();
    {
        // The waits are still made without an MCU, so the clock has to be stepped here too.
        ClockStepper stepper;
        // Called directly, without the question and its answer.
        page->RestoreFactorySettings();
    }
    // With a zone to restore, the year would have become 2016 as in the test above.
    EXPECT_EQ(Local().wYear, 2025) << "no zone to restore: the clock stays";
    // 17 is the factory language, so the record was still reset although the zone could not be.
    EXPECT_EQ(m_settings->GetWord(Settings::idLanguage), 17u);
}

TEST_F(GeneralPageTest, StorageMarksTheWallpaperListOutOfDate) {
    // Declared before the General page, which keeps a pointer to it, and so destroyed after it.
    CPanelSettingBackground wallpaper;
    auto page = Make<CPanelSettingGeneral>();
    page->SetBackgroundPage(&wallpaper);
    plat::LogCapture log;
    page->OnDeviceArrivedReady(u"USB Disk");
    // The notice only sets the mark. The search itself is left to the next time the wallpaper page
    // is entered.
    EXPECT_TRUE(wallpaper.IsListDirty());
    // The text ends at "0x" because the address that follows differs from run to run.
    EXPECT_TRUE(log.Contains("[CPanelSettingGeneral::OnDeviceArrivedReady] m_ppSettingBackground[0x"));
    // The command comes with a null data pointer and still has to be taken and logged.
    page->OnMCUCmd(65536 + 185, nullptr);
    EXPECT_TRUE(log.Contains("APP:MSG:Setting: [CPanelSettingGeneral::OnMCUCmd] 0"));
}

} // namespace
