// The date, time, time-zone and language pages: what each writes to the unit's clock, zone and
// record, and where each returns.
#include <cstring>

#include "platform/Log.h"
#include "platform/Text.h"
#include "settings/PanelSettingDate.h"
#include "settings/PanelSettingLanguage.h"
#include "settings/PanelSettingTime.h"
#include "settings/PanelSettingTimeZone.h"
#include "settings/tests/GeneralPagesFixture.h"

using namespace generaltest;

namespace {

// Adds nothing to the general fixture; it gives the date, time and language tests a suite name of
// their own.
class ClockPagesTest : public GeneralPagesTest {};

// Entering the page loads today's date into the calendar. OK joins the shown date to the clock's
// time of day, Cancel writes nothing, and both go back to the general page.
TEST_F(ClockPagesTest, DatePageSetsTheShownDateAndKeepsTheTime) {
    const SYSTEMTIME start = At(2027, 5, 17, 14, 25, 10);
    ASSERT_TRUE(SetLocalTime(&start));
    auto page = Make<CPanelSettingDate>();
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page->Calendar().GetShownDate().wDay, 17);

    // OK without a change: the same date, the time of day untouched.
    plat::LogCapture log;
    // The calendar still shows the day loaded on entry, so this writes the date the clock already
    // has. Hour and minute must come through unchanged.
    page->HandleControlMSG(IDC_SETTING_BTN_SET_DATE_OK, NOTIFY_CLICK, 0, nullptr);
    SYSTEMTIME t = Local();
    EXPECT_EQ(t.wYear, 2027);
    EXPECT_EQ(t.wDay, 17);
    EXPECT_EQ(t.wHour, 14);
    EXPECT_EQ(t.wMinute, 25);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});
    EXPECT_TRUE(log.Contains("[CPanelSettingDate::HandleControlMSG]: IDC_SETTING_BTN_SET_DATE \r\n"));

    // 29 February of a leap year; the time of day stays.
    SYSTEMTIME leap = At(2028, 2, 29);
    // The date set here names no time of day. The 14:25 found after OK therefore comes from the
    // clock, not from the calendar's date.
    page->Calendar().SetDate(&leap);
    plat::AdvanceClock(200);
    page->HandleControlMSG(IDC_SETTING_BTN_SET_DATE_OK, NOTIFY_CLICK, 0, nullptr);
    t = Local();
    EXPECT_EQ(t.wYear, 2028);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wHour, 14);
    EXPECT_EQ(t.wMinute, 25);
    // Switches() empties its record when read. Without this call the return after OK would still
    // be there when Cancel is checked for exactly one.
    Switches();

    // A day the month does not have is clamped to its last day.
    SYSTEMTIME past = At(2027, 4, 31);
    // The limit is applied as the date is set: 31 April already shows as 30, before OK could write
    // a date that does not exist.
    page->Calendar().SetDate(&past);
    EXPECT_EQ(page->Calendar().GetShownDate().wDay, 30);

    // Cancel leaves the clock; the next entry shows today again.
    SYSTEMTIME other = At(2030, 1, 1);
    page->Calendar().SetDate(&other);
    page->HandleControlMSG(IDC_SETTING_BTN_CANCEL_DATE, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Local().wYear, 2028);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});
    // Entering again reads the clock afresh, so the cancelled year 2030 is gone and 2028 is shown.
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page->Calendar().GetShownDate().wYear, 2028);
}

// An edit starts when a field is touched. OK and leaving the screen both write an open edit,
// Cancel throws it away, and without an edit the clock is left alone.
TEST_F(ClockPagesTest, TimePageWritesAnEditOnOkOnly) {
    const SYSTEMTIME start = At(2027, 5, 17, 10, 59, 30);
    ASSERT_TRUE(SetLocalTime(&start));
    auto page = Make<CPanelSettingTime>();
    page->OnEnterPanel(0, 0, nullptr);
    Frames(*page, 3);

    // OK without an edit writes nothing: the clock ran on by itself.
    plat::AdvanceClock(10000);
    // Ten seconds after 10:59:30 the clock stands at second 40. Writing back the time loaded on
    // entry would have set it to 30 again.
    page->HandleControlMSG(IDC_SETTING_BTN_SET_TIME_OK, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Local().wSecond, 40);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});

    // Minutes 59 stepped up wrap to 0; OK writes the edited time.
    CClockGL& clock = page->Clock();
    // Five buttons share a width of 800 - 260 = 540, so u is 108. The minute button is the middle
    // one at x = 400, and up is two places to the right at 616. The height works out as 240 - (80
    // + 45 - 230) = 345.
    const int u = (800 - 260) / 5; // the clock's button row: down, hour, minute, second, up
    const POINT minute{400, 240 - static_cast<int>(80 + 45 - (480 - 20) / 2)};
    const POINT up{400 + 2 * u, minute.y};
    clock.OnTouchDown(minute);
    clock.OnTouchUp(minute);
    // The up button acts on the selected field, so this must hold before the step below means
    // anything.
    ASSERT_EQ(clock.GetSelectedField(), CClockGL::FIELD_MINUTES);
    Frames(*page, 2);
    clock.OnTouchDown(up);
    clock.OnTouchUp(up);
    EXPECT_EQ(clock.GetEditedTime().wMinute, 0);
    page->HandleControlMSG(IDC_SETTING_BTN_SET_TIME_OK, NOTIFY_CLICK, 0, nullptr);
    SYSTEMTIME t = Local();
    // The minute wraps from 59 to 0 without a carry: the hour stays 10 and does not become 11.
    EXPECT_EQ(t.wHour, 10);
    EXPECT_EQ(t.wMinute, 0);
    // OK also closes the edit. Were the field still selected, leaving the page later would write
    // the time a second time.
    EXPECT_EQ(clock.GetSelectedField(), CClockGL::FIELD_NONE);
    Switches();

    // Cancel drops the edit: leaving the screen from this page later writes nothing.
    clock.OnTouchDown(minute);
    clock.OnTouchUp(minute);
    ASSERT_EQ(clock.GetSelectedField(), CClockGL::FIELD_MINUTES);
    Frames(*page, 2);
    clock.OnTouchDown(up);
    clock.OnTouchUp(up);
    // The edit stands at minute 1 here. Cancel has to drop it before OnQuitPanel runs, since that
    // call writes an open edit, as the last case shows.
    page->HandleControlMSG(IDC_SETTING_BTN_CANCEL_TIME, NOTIFY_CLICK, 0, nullptr);
    page->OnQuitPanel(0, 0, nullptr);
    EXPECT_EQ(Local().wMinute, 0);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});

    // An edit left open is written when the screen is left from the page.
    clock.OnTouchDown(minute);
    clock.OnTouchUp(minute);
    Frames(*page, 2);
    clock.OnTouchDown(up);
    clock.OnTouchUp(up);
    page->OnQuitPanel(0, 0, nullptr);
    // The minute was 0 after the earlier OK and the cancelled step left no trace, so one step up
    // gives 1.
    EXPECT_EQ(Local().wMinute, 1);
}

// ---- time zones ------------------------------------------------------------------------------------

void AddZone(const std::u16string& key, const WCHAR* display, const WCHAR* std, LONG bias,
             bool withTzi = true, bool dst = false) {
    HKEY k = nullptr;
    const std::u16string path = u"Time Zones\\" + key;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // A REG_SZ size is in bytes and includes the terminator. With 2 bytes per character, a text of
    // 3 characters is stored as (3 + 1) * 2 = 8 bytes.
    auto str = [&](const WCHAR* name, const WCHAR* v) {
        RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v),
                      static_cast<DWORD>((std::u16string(v).size() + 1) * 2));
    };
    str(u"Display", display);
    str(u"Std", std);
    str(u"Dlt", u"Some Daylight Time");
    // A zone without this value still appears in the list, but it has no bias to apply.
    if (withTzi) {
        // The block holds three 4-byte biases at 0, 4 and 8 and two 16-byte dates at 12 and 28,
        // together 44 bytes. The standard bias at 4 stays 0. Without daylight saving the dates
        // stay zero, which means no change-over.
        BYTE tzi[44] = {};
        // Biases are minutes to add to local time to get UTC, so east of Greenwich they are
        // negative. Berlin in summer has -60 + -60 = -120, two hours ahead of UTC.
        const LONG dltBias = dst ? -60 : 0;
        std::memcpy(tzi, &bias, 4);
        std::memcpy(tzi + 8, &dltBias, 4);
        if (dst) { // last Sunday of October 03:00, last Sunday of March 02:00
            const WORD standard[8] = {0, 10, 0, 5, 3, 0, 0, 0}, daylight[8] = {0, 3, 0, 5, 2, 0, 0, 0};
            std::memcpy(tzi + 12, standard, 16);
            std::memcpy(tzi + 28, daylight, 16);
        }
        RegSetValueEx(k, u"TZI", 0, REG_BINARY, tzi, sizeof tzi);
    }
    RegCloseKey(k);
}

class TimeZonePageTest : public GeneralPagesTest {
  protected:
    // Takes away the built-in zones and whatever AddZone has written, so a test lists just the
    // zones it adds afterwards. Calling it again leaves no zones, which the last case of the apply
    // test uses.
    void UseOwnZones() {
        plat::UnregisterRegistryPart("Time Zones");
        plat::RegistryReset();
    }
};

// The built-in zones are listed in the registry's order, and the one in force is selected.
TEST_F(TimeZonePageTest, ListsTheBuiltInZonesAndSelectsTheOneInForce) {
    UseZone(u"AUS Eastern Standard Time");
    auto page = Make<CPanelSettingTimeZone>();
    const int count = page->List().GetItemCount();
    EXPECT_GT(count, 100);
    EXPECT_LE(count, 150);
    HKEY zones = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones", 0, KEY_READ, &zones), ERROR_SUCCESS);
    // Every 17th entry is compared. List index and registry index must agree, because the page
    // takes a list position as the number of a zone.
    for (int i = 0; i < count; i += 17) {
        WCHAR name[65];
        // RegEnumKeyEx counts in characters including the terminator, while RegQueryValueEx below
        // counts in bytes, hence 65 here and sizeof there.
        DWORD len = 65;
        ASSERT_EQ(RegEnumKeyEx(zones, DWORD(i), name, &len, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        HKEY z = nullptr;
        ASSERT_EQ(RegOpenKeyEx(zones, name, 0, KEY_READ, &z), ERROR_SUCCESS);
        WCHAR display[65] = {};
        DWORD size = sizeof display, type = 0;
        RegQueryValueEx(z, u"Display", nullptr, &type, reinterpret_cast<BYTE*>(display), &size);
        RegCloseKey(z);
        EXPECT_EQ(std::u16string(page->List().GetItemNameAt(i)), std::u16string(display)) << i;
    }
    RegCloseKey(zones);
    page->OnEnterPanel(0, 0, nullptr);
    // The zone is found by its standard name, but the list shows the display text, so "AUS Eastern
    // Standard Time" selects the Sydney entry.
    EXPECT_EQ(std::u16string(page->List().GetSelectedItemValueText()), u"(UTC+10:00) Sydney");
}

TEST_F(TimeZonePageTest, AtMost150ZonesAndTheFirstSharedStandardNameWins) {
    UseOwnZones();
    AddZone(u"A First", u"(UTC+01:00) First", u"Shared Standard Time", -60);
    AddZone(u"B Second", u"(UTC+01:00) Second", u"Shared Standard Time", -60);
    // With the two zones above this makes 162 keys. The list takes 150: those two and 148 of
    // these, numbered 1000 to 1147, so index 149 is Zone 1147.
    for (int i = 0; i < 160; ++i) {
        const std::u16string n = u"Zone " + plat::FromUtf8(std::to_string(1000 + i));
        AddZone(n, n.c_str(), n.c_str(), -i);
    }
    auto page = Make<CPanelSettingTimeZone>();
    EXPECT_EQ(page->List().GetItemCount(), 150) << "only the first 150 subkeys are looked at";
    EXPECT_EQ(std::u16string(page->List().GetItemNameAt(149)), u"Zone 1147");

    TIME_ZONE_INFORMATION second{};
    second.Bias = -60;
    // At most 31 characters are copied into the zeroed array of 32, so the name stays terminated.
    std::u16string(u"Shared Standard Time").copy(second.StandardName, 31);
    ASSERT_TRUE(SetTimeZoneInformation(&second));
    // A selection that is neither of the two candidates, so the 0 found afterwards must come from
    // entering the page.
    page->List().SetSelectedIndex(5);
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page->GetSelectedZone(), 0) << "two zones share the name: the first enumerated wins";
    EXPECT_EQ(page->List().GetSelectedIndex(), 0);

    // A zone the list does not hold keeps the selection as it was.
    TIME_ZONE_INFORMATION unknown{};
    std::u16string(u"Nowhere Standard Time").copy(unknown.StandardName, 31);
    ASSERT_TRUE(SetTimeZoneInformation(&unknown));
    // This moves the list but not the zone the page itself remembers, which is still 0 from the
    // case above. When no name matches, entering puts the list back to that 0.
    page->List().SetSelectedIndex(7);
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page->List().GetSelectedIndex(), 0);
}

// Applying a zone in its summer: standard bias while "AutoDST" is 0, daylight bias while it is 1.
TEST_F(TimeZonePageTest, ApplyMovesTheClockToTheZoneWithOrWithoutDaylightSaving) {
    UseOwnZones();
    AddZone(u"Lost", u"(UTC+05:00) Lost", u"Lost Standard Time", -300, false);
    AddZone(u"Berlin", u"(UTC+01:00) Berlin", u"Berlin Standard Time", -60, true, true);
    // Has the same display text as the first zone but also a usable time-zone value. The last case
    // needs such a pair.
    AddZone(u"Lost Too", u"(UTC+05:00) Lost", u"Lost Too Standard Time", -300, true);
    // At 12:00 UTC in July, Berlin is at 13:00 with its standard bias of -60 and at 14:00 with
    // daylight saving added.
    const SYSTEMTIME summer = At(2024, 7, 1, 12, 0); // UTC, the unit's zone is UTC
    struct Row {
        const char* what;
        DWORD autoDst;
        bool doubleTap;
        int hour;
    } rows[] = {{"AutoDST 0, OK", 0, false, 13},
                {"AutoDST 1, OK", 1, false, 14},
                {"AutoDST 1, double tap", 1, true, 14}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TIME_ZONE_INFORMATION utc{};
        // The zone goes back to UTC before the time is set. In the other order, 12:00 would be
        // taken as the local time of the zone the previous row had applied.
        ASSERT_TRUE(SetTimeZoneInformation(&utc));
        ASSERT_TRUE(SetLocalTime(&summer));
        HKEY clock = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Clock", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &clock, nullptr);
        RegSetValueEx(clock, u"AutoDST", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&r.autoDst), 4);
        RegCloseKey(clock);
        auto page = Make<CPanelSettingTimeZone>();
        ASSERT_EQ(page->List().GetItemCount(), 3);
        page->List().SetSelectedIndex(1);
        if (r.doubleTap)
            page->HandleControlMSG(CSettingListPage::kListId, NOTIFY_DOUBLE_CLICK, 1, nullptr);
        else
            page->HandleControlMSG(CSettingListPage::kOkId, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});
        EXPECT_EQ(Local().wHour, r.hour);
        TIME_ZONE_INFORMATION z{};
        GetTimeZoneInformation(&z);
        EXPECT_EQ(std::u16string(z.StandardName), u"Berlin Standard Time");
        EXPECT_EQ(std::u16string(page->CurrentZone().StandardName), u"Berlin Standard Time");
        SYSTEMTIME u{};
        GetSystemTime(&u);
        // Applying a zone changes how the time is shown, not the moment itself. Keeping the local
        // hour at 12 would have shifted UTC instead.
        EXPECT_EQ(u.wHour, 12) << "UTC stays";
    }

    // A single tap only selects; a zone without "TZI" is passed over for the next of that name.
    auto page = Make<CPanelSettingTimeZone>();
    page->List().SetSelectedIndex(0);
    // The row is selected, but no return follows and the zone is not applied yet; that waits for
    // OK or a double tap.
    page->HandleControlMSG(CSettingListPage::kListId, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(Switches().empty());
    // Index 0 is "Lost", which cannot be applied. The page goes on to another zone with the
    // display text "(UTC+05:00) Lost" and applies that one.
    page->HandleControlMSG(CSettingListPage::kOkId, NOTIFY_CLICK, 0, nullptr);
    TIME_ZONE_INFORMATION z{};
    GetTimeZoneInformation(&z);
    EXPECT_EQ(std::u16string(z.StandardName), u"Lost Too Standard Time");
    Switches();

    // No zones at all: an empty list, and OK only returns.
    UseOwnZones();
    auto empty = Make<CPanelSettingTimeZone>();
    EXPECT_EQ(empty->List().GetItemCount(), 0);
    // With no zone to apply, OK must not read an entry of the empty list; it still goes back to
    // the general page.
    empty->HandleControlMSG(CSettingListPage::kOkId, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()});
}

// ---- language ----------------------------------------------------------------------------------------

TEST_F(ClockPagesTest, LanguageChangeAsksThenRestartsInTheNewLanguage) {
    m_settings->SetWord(Settings::idLanguage, LANGUAGE_ENGLISH);
    auto page = Make<CPanelSettingLanguage>();
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(std::u16string(page->List().GetSelectedItemName()), u"English");
    page->HandleControlMSG(CSettingListPage::kOkId, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), std::vector<hometest::Switch>{ToGeneral()}) << "the language in use: no question";
    EXPECT_TRUE(SentToUi().empty());

    // The list hands over the item's value by address, so the variable has to live through the
    // calls below.
    int turkish = LANGUAGE_TURKISH;
    page->HandleControlMSG(CSettingListPage::kListId, NOTIFY_DOUBLE_CLICK, 1, &turkish);
    ASSERT_EQ(SentToUi().size(), 1u);
    EXPECT_EQ(SentToUi()[0].msg, static_cast<UINT>(WM_SHOW_MESSAGE_BOX));
    EXPECT_EQ(SentToUi()[0].id, IDC_SETTING_LANGUAGE_CONFIRM);
    EXPECT_EQ(SentToUi()[0].text1, u"Language");
    EXPECT_EQ(SentToUi()[0].text2, u"Reset to take effect.");
    // The answer comes back through the same handler under the id of the question, with 2 for no
    // and 1 for yes as the second argument.
    page->HandleControlMSG(IDC_SETTING_LANGUAGE_CONFIRM, 2, 0, nullptr);
    EXPECT_EQ(m_settings->GetWord(Settings::idLanguage), 0u) << "no: English stays";
    EXPECT_TRUE(Switches().empty()) << "and the page stays";
    EXPECT_TRUE(Posted(WM_POWER_OPERATION).empty());

    // After a no the question has to be raised again before a yes can count.
    page->HandleControlMSG(CSettingListPage::kListId, NOTIFY_DOUBLE_CLICK, 1, &turkish);
    page->HandleControlMSG(IDC_SETTING_LANGUAGE_CONFIRM, 1, 0, nullptr);
    EXPECT_EQ(m_settings->GetWord(Settings::idLanguage), 17u);
    const std::vector<MSG> pre = Posted(WM_PRE_POWER_STATE), power = Posted(WM_POWER_OPERATION);
    // One message of each kind is expected, since a second would ask for the restart twice. The
    // sizes are checked fatally because element 0 is read next.
    ASSERT_EQ(pre.size(), 1u);
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(pre[0].wParam, 2u);
    EXPECT_EQ(power[0].wParam, 2u);

    // A language this page does not offer: the first item, and OK asks.
    SentToUi().clear();
    m_settings->SetWord(Settings::idLanguage, LANGUAGE_GERMAN);
    auto other = Make<CPanelSettingLanguage>();
    other->OnEnterPanel(0, 0, nullptr);
    // German is in use but not in the list, so the selection falls to index 0, English. That
    // differs from the language in use, so OK asks here, unlike the first OK of this test.
    EXPECT_EQ(other->List().GetSelectedIndex(), 0);
    other->HandleControlMSG(CSettingListPage::kOkId, NOTIFY_CLICK, 0, nullptr);
    ASSERT_EQ(SentToUi().size(), 1u);
    EXPECT_EQ(other->GetPendingLanguage(), LANGUAGE_ENGLISH);
}

} // namespace
