// The unit's clock offset lives in its state folder: a time set survives a restart of the program,
// a damaged state file leaves the clock without offset.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Kernel.h"
#include "platform/TimeZone.h"
#include "platform/Unit.h"

namespace {

SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    return st;
}

std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void ExpectLocal(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, y);
    EXPECT_EQ(now.wMonth, mo);
    EXPECT_EQ(now.wDay, d);
    EXPECT_EQ(now.wHour, h);
    EXPECT_EQ(now.wMinute, mi);
    EXPECT_EQ(now.wSecond, s);
}

class ClockState : public ::testing::Test {
  protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }
};

TEST_F(ClockState, SetTimeSurvivesARestart) {
    plat::ScopedTempUnit unit;
    const SYSTEMTIME set = At(2030, 5, 6, 7, 8, 9);
    ASSERT_TRUE(SetLocalTime(&set));
    const std::string saved = Text(unit.Host("state/clock"));
    EXPECT_EQ(saved.rfind("offset_ms=", 0), 0u) << saved;

    // A new run: the clock starts again from its base, the unit gives it back its offset.
    plat::UseVirtualClock(0);
    ExpectLocal(2024, 1, 1, 0, 0, 0);
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    ExpectLocal(2030, 5, 6, 7, 8, 9);
    plat::AdvanceClock(61500);
    ExpectLocal(2030, 5, 6, 7, 9, 10);

    // A refused time changes nothing, on the clock or in the file.
    const SYSTEMTIME bad = At(2031, 2, 29, 0, 0, 0);
    EXPECT_FALSE(SetLocalTime(&bad));
    EXPECT_EQ(Text(unit.Host("state/clock")), saved);
}

TEST_F(ClockState, DamagedOrMissingStateMeansNoOffset) {
    plat::ScopedTempUnit unit;
    for (const char* content :
         {"offset_ms=12x\n", "garbage", "offset_ms=\n", "offset_ms=99999999999999999999\n"}) {
        std::ofstream(unit.Host("state/clock")) << content;
        const SYSTEMTIME set = At(2040, 1, 1, 0, 0, 0);
        ASSERT_TRUE(SetLocalTime(&set)); // some offset before the unit opens again
        std::ofstream(unit.Host("state/clock")) << content;
        ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
        ExpectLocal(2024, 1, 1, 0, 0, 0);
        EXPECT_EQ(Text(unit.Host("state/clock")), content) << "a damaged file is left for a look";
    }
    std::remove(unit.Host("state/clock").c_str());
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    ExpectLocal(2024, 1, 1, 0, 0, 0);
}

void ExpectUtc(WORD y, WORD mo, WORD d, WORD h, WORD mi) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear, y);
    EXPECT_EQ(now.wMonth, mo);
    EXPECT_EQ(now.wDay, d);
    EXPECT_EQ(now.wHour, h);
    EXPECT_EQ(now.wMinute, mi);
}

TIME_ZONE_INFORMATION Zone(LONG bias, const char16_t* name, WORD dstMonth) {
    TIME_ZONE_INFORMATION z{};
    z.Bias = bias;
    std::u16string n(name);
    n.copy(z.StandardName, 31);
    z.DaylightBias = dstMonth ? -60 : 0;
    z.DaylightDate.wMonth = dstMonth;
    z.DaylightDate.wDay = 5;
    z.StandardDate.wMonth = dstMonth ? 10 : 0;
    z.StandardDate.wDay = 5;
    return z;
}

// A zone change keeps the local time and moves UTC, as the unit's clock does; the zone and the new
// offset survive a restart.
TEST_F(ClockState, ZoneKeepsLocalTimeAndSurvivesARestart) {
    plat::ScopedTempUnit unit;
    TIME_ZONE_INFORMATION z{};
    EXPECT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(z.Bias, 0) << "a fresh unit runs in UTC";
    const SYSTEMTIME set = At(2030, 5, 6, 7, 0, 0);
    ASSERT_TRUE(SetLocalTime(&set));

    const TIME_ZONE_INFORMATION moscow = Zone(-180, u"Russian Standard Time", 0);
    ASSERT_TRUE(SetTimeZoneInformation(&moscow));
    ExpectLocal(2030, 5, 6, 7, 0, 0);
    ExpectUtc(2030, 5, 6, 4, 0);
    const SYSTEMTIME eight = At(2030, 5, 6, 8, 0, 0);
    ASSERT_TRUE(SetLocalTime(&eight));
    ExpectUtc(2030, 5, 6, 5, 0);

    const TIME_ZONE_INFORMATION berlin = Zone(-60, u"W. Europe Standard Time", 3);
    ASSERT_TRUE(SetTimeZoneInformation(&berlin));
    EXPECT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_STANDARD);
    EXPECT_EQ(z.Bias, -60);
    EXPECT_EQ(std::u16string(z.StandardName), u"W. Europe Standard Time");
    ExpectLocal(2030, 5, 6, 8, 0, 0);
    ExpectUtc(2030, 5, 6, 7, 0);

    // Daylight time in force: the local time stays, UTC moves by the daylight bias.
    SetDaylightTime(1);
    EXPECT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_DAYLIGHT);
    ExpectLocal(2030, 5, 6, 8, 0, 0);
    ExpectUtc(2030, 5, 6, 6, 0);
    SetDaylightTime(0);
    ExpectUtc(2030, 5, 6, 7, 0);
    SetDaylightTime(1);

    // Local and UTC file times differ by the bias in force.
    FILETIME utc{}, local{}, back{};
    SYSTEMTIME st{};
    GetSystemTime(&st);
    ASSERT_TRUE(SystemTimeToFileTime(&st, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ(st.wHour, 8);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(back.dwLowDateTime, utc.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, utc.dwHighDateTime);

    // A new run gets all back.
    plat::UseVirtualClock(0);
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    ExpectLocal(2030, 5, 6, 8, 0, 0);
    ExpectUtc(2030, 5, 6, 6, 0);
    EXPECT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(std::u16string(z.StandardName), u"W. Europe Standard Time");

    // A bias beyond a day is refused and changes nothing; a damaged zone file means UTC.
    TIME_ZONE_INFORMATION wild = berlin;
    wild.Bias = 5000;
    EXPECT_FALSE(SetTimeZoneInformation(&wild));
    EXPECT_FALSE(SetTimeZoneInformation(nullptr));
    ExpectLocal(2030, 5, 6, 8, 0, 0);
    std::ofstream(unit.Host("state/timezone")) << "short";
    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    EXPECT_EQ(GetTimeZoneInformation(&z), TIME_ZONE_ID_UNKNOWN);
    ExpectUtc(2030, 5, 6, 6, 0); // the clock's own offset stays
}

// Week 5 is the month's last such weekday; week 1 its first; an absolute rule keeps its day.
TEST(ZoneRules, TransitionInYear) {
    struct Row {
        const char* what;
        WORD year, month, week, weekday;
        WORD wantDay;
        bool ok;
    } rows[] = {
        {"last Sunday of March 2024", 2024, 3, 5, 0, 31, true},
        {"last Sunday of March 2025", 2025, 3, 5, 0, 30, true},
        {"last Sunday of October 2024", 2024, 10, 5, 0, 27, true},
        {"first Sunday of April 2024", 2024, 4, 1, 0, 7, true},
        {"second Sunday of March 2024 (USA)", 2024, 3, 2, 0, 10, true},
        {"first Sunday of November 2024 (USA)", 2024, 11, 1, 0, 3, true},
        {"last Thursday of February in a leap year", 2024, 2, 5, 4, 29, true},
        {"last Friday of February 2023", 2023, 2, 5, 5, 24, true},
        {"month 0 is no rule", 2024, 0, 5, 0, 0, false},
        {"week 0 is no week", 2024, 3, 0, 0, 0, false},
        {"weekday 7 is no weekday", 2024, 3, 1, 7, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SYSTEMTIME rule{};
        rule.wMonth = r.month;
        rule.wDay = r.week;
        rule.wDayOfWeek = r.weekday;
        rule.wHour = 2;
        SYSTEMTIME out{};
        ASSERT_EQ(plat::TransitionInYear(rule, r.year, &out), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(out.wYear, r.year);
        EXPECT_EQ(out.wMonth, r.month);
        EXPECT_EQ(out.wDay, r.wantDay);
        EXPECT_EQ(out.wDayOfWeek, r.weekday);
        EXPECT_EQ(out.wHour, 2);
    }
    SYSTEMTIME fixed = At(1999, 2, 29, 1, 0, 0); // an absolute rule: the day in the year asked
    SYSTEMTIME out{};
    EXPECT_TRUE(plat::TransitionInYear(fixed, 2024, &out));
    EXPECT_EQ(out.wDay, 29);
    EXPECT_FALSE(plat::TransitionInYear(fixed, 2023, &out));
}

} // namespace
