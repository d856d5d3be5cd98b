// CCalendarGL: weekday and month-length rules, month and year stepping across years and at the
// limits, leap years, the day clamped to the month's length, picking a day, ApplyDate keeping the
// time of day, the weekday row per language, and its pictures.
#include <string>

#include "gl/CalendarGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

SYSTEMTIME Date(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = m;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    return st;
}

// 420 x 300 at the centre of 480 x 320: header row at y = 257; decrease x = 82, year 188, month
// 292, increase 398 (year and month while not exchanged).
const POINT kDecrease{82, 257}, kYear{188, 257}, kMonth{292, 257}, kIncrease{398, 257};

class Calendar : public wskin::WidgetGlTest {
  protected:
    // A failed ASSERT in this helper is recorded but only leaves Make; the calling test goes on.
    void Make(CCalendarGL& c) {
        CalendarParams p{420, 300, 904, 905, 81, 80, {1, 1, 1, 1}, {1, 0.8f, 0.2f, 1}};
        ASSERT_EQ(c.Initialize(4, nullptr, &p, &skin, &text), 1);
        // Position 0, 0 is the centre of the screen, and the tap points above hold only for that
        // placement.
        c.SetPos(0, 0, 0, FALSE);
    }
    // Down and up fall on the same point with no frame between them, so one tap counts as one step
    // and not as a held button.
    void Tap(CCalendarGL& c, POINT pt) {
        c.OnTouchDown(pt);
        c.OnTouchUp(pt);
    }
    // The centre of day button d (1-31) as the last frame placed it.
    static POINT DayCentre(CCalendarGL& c, int d) {
        // Buttons are indexed from 0, so day 22 is button 21. The rectangle is filled in by
        // drawing, so a Frame must have run before this is called.
        const RECT& r = c.DayButton(d - 1).GetScreenRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Checks the shown date together with all 31 day buttons: those beyond the month's end must be
    // hidden and day d alone selected. For 30 June, button 31 is hidden and button 30 is the
    // selected one.
    static void ExpectShown(CCalendarGL& c, int y, int m, int d) {
        EXPECT_EQ(c.GetShownDate().wYear, y);
        EXPECT_EQ(c.GetShownDate().wMonth, m);
        EXPECT_EQ(c.GetShownDate().wDay, d);
        // The expected length comes from the class's own rule, which CalendarRules checks against
        // fixed values; a fault there would pass unseen here.
        const int days = CCalendarGL::GetDaysInMonth(y, m);
        for (int k = 1; k <= 31; ++k) {
            EXPECT_EQ(c.DayButton(k - 1).IsShown() != 0, k <= days) << "button " << k;
            EXPECT_EQ(c.DayButton(k - 1).GetState(),
                      k == d ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL)
                << "button " << k;
        }
        // The grid starts at the weekday of the 1st, whatever day is shown: for May 2024 that is
        // 3, a Wednesday.
        EXPECT_EQ(c.GetFirstWeekday(), CCalendarGL::GetDayOfWeek(y, m, 1));
    }
};

TEST(CalendarRules, DayOfWeekAndMonthLength) {
    // Weekdays run from 0 for Sunday to 6 for Saturday: 1 January 2000, a Saturday, gives 6. The
    // 1900 and 2056 rows are the two ends of the range that year stepping allows.
    struct {
        int y, m, d, weekday;
    } days[] = {{2024, 2, 29, 4}, {2000, 1, 1, 6},   {2010, 10, 1, 5}, {2026, 12, 27, 0},
                {1900, 1, 1, 1},  {2056, 12, 31, 0}, {2023, 3, 1, 3}};
    for (const auto& r : days)
        EXPECT_EQ(CCalendarGL::GetDayOfWeek(r.y, r.m, r.d), r.weekday) << r.y << "-" << r.m << "-" << r.d;
    // A century year is a leap year only if 400 divides it, so February has 29 days in 2000 but 28
    // in 1900.
    struct {
        int y, m, days;
    } months[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28},  {2024, 1, 31}, {2024, 4, 30},
                  {2024, 7, 31}, {2024, 8, 31}, {2024, 9, 30}, {2024, 11, 30}, {2024, 12, 31}};
    for (const auto& r : months)
        EXPECT_EQ(CCalendarGL::GetDaysInMonth(r.y, r.m), r.days) << r.y << "-" << r.m;
}

TEST_F(Calendar, StartsOnTodayWithTheMonthSelected) {
    // The clock is set before Make because no SetDate with a real date follows: 18 June 2027 can
    // only come from the clock.
    const SYSTEMTIME now = Date(2027, 6, 18, 9, 30);
    ASSERT_TRUE(SetLocalTime(&now));
    CCalendarGL c;
    Make(c);
    ExpectShown(c, 2027, 6, 18);
    // With the month selected from the start, the arrows step months without a tap on a caption;
    // the rows with year == false in the next test count on this.
    EXPECT_EQ(c.MonthCaption().GetState(), CButtonGL::STATE_SELECTED);
    EXPECT_EQ(c.YearCaption().GetState(), CButtonGL::STATE_NORMAL);
    c.SetDate(nullptr); // nothing
    ExpectShown(c, 2027, 6, 18);
}

TEST_F(Calendar, StepsMonthsAndYears) {
    // Each step clamps the day to the new month, and the clamped day is then the one carried on.
    // So 29 February 2024 becomes the 28th in 2025 and is still the 28th in 2028, although that is
    // a leap year.
    struct {
        const char* what;
        SYSTEMTIME from;
        bool year; // the arrows change the year
        POINT arrow;
        int taps;
        int y, m, d;
    } rows[] = {
        {"month down from January", Date(2011, 1, 15), false, kDecrease, 1, 2010, 12, 15},
        {"month up from December", Date(2010, 12, 15), false, kIncrease, 1, 2011, 1, 15},
        {"fourteen months up", Date(2010, 11, 3), false, kIncrease, 14, 2012, 1, 3},
        {"year up", Date(2020, 5, 5), true, kIncrease, 1, 2021, 5, 5},
        {"year up stops at 2056", Date(2055, 5, 5), true, kIncrease, 3, 2056, 5, 5},
        {"year down stops at 1900", Date(1901, 5, 5), true, kDecrease, 3, 1900, 5, 5},
        {"31 into a 30-day month", Date(2011, 3, 31), false, kIncrease, 1, 2011, 4, 30},
        {"31 January into February", Date(2011, 1, 31), false, kIncrease, 1, 2011, 2, 28},
        {"31 January into a leap February", Date(2024, 1, 31), false, kIncrease, 1, 2024, 2, 29},
        {"29 February to a common year", Date(2024, 2, 29), true, kIncrease, 1, 2025, 2, 28},
        {"29 February to the next leap year", Date(2024, 2, 29), true, kIncrease, 4, 2028, 2, 28},
        {"clamped day stays when the month grows", Date(2011, 1, 31), false, kIncrease, 2, 2011, 3, 28},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CCalendarGL c;
        Make(c);
        c.SetDate(&r.from);
        // A tap on the year caption takes the selection from the month, after which the same two
        // arrows step years.
        if (r.year) {
            Tap(c, kYear);
            EXPECT_EQ(c.YearCaption().GetState(), CButtonGL::STATE_SELECTED);
            EXPECT_EQ(c.MonthCaption().GetState(), CButtonGL::STATE_NORMAL);
        }
        // Taps beyond a limit must change nothing: from 2055 the first of three taps reaches 2056
        // and the other two leave it there.
        for (int i = 0; i < r.taps; ++i)
            Tap(c, r.arrow);
        ExpectShown(c, r.y, r.m, r.d);
        // The date passed to SetDate is held apart from the shown one, so stepping moves only the
        // shown date.
        EXPECT_EQ(c.GetGivenDate().wYear, r.from.wYear) << "the given date is kept";
    }
}

TEST_F(Calendar, PickingADayAndApplyingTheDate) {
    const SYSTEMTIME now = Date(2024, 5, 10, 13, 14, 15);
    ASSERT_TRUE(SetLocalTime(&now));
    CCalendarGL c;
    Make(c);
    Frame(c); // places the day buttons
    Tap(c, DayCentre(c, 22));
    ExpectShown(c, 2024, 5, 22);
    // Down on one day and up on another picks nothing.
    c.OnTouchDown(DayCentre(c, 3));
    c.OnTouchUp(DayCentre(c, 4));
    ExpectShown(c, 2024, 5, 22);

    // Day 31 stepped into June is 30 June for the clock, not an invalid date.
    Tap(c, DayCentre(c, 31));
    Tap(c, kIncrease);
    ExpectShown(c, 2024, 6, 30);
    // ApplyDate takes the day from the calendar and the time from the clock. The exact 13:14:15
    // below holds only if the clock has not moved on since SetLocalTime.
    ASSERT_TRUE(c.ApplyDate());
    SYSTEMTIME got;
    GetLocalTime(&got);
    EXPECT_EQ(got.wYear, 2024);
    EXPECT_EQ(got.wMonth, 6);
    EXPECT_EQ(got.wDay, 30);
    EXPECT_EQ(got.wHour, 13);
    EXPECT_EQ(got.wMinute, 14);
    EXPECT_EQ(got.wSecond, 15);
}

TEST_F(Calendar, WeekdayNamesAndPictures) {
    // The argument is the language setting and the index is the weekday with Sunday first, so [3]
    // is Wednesday and [6] Saturday.
    EXPECT_EQ(std::u16string(CCalendarGL::WeekdayNames(11)[0]), u"Вс");
    EXPECT_EQ(std::u16string(CCalendarGL::WeekdayNames(17)[3]), u"ÇAR");
    EXPECT_EQ(std::u16string(CCalendarGL::WeekdayNames(3)[6]), u"六");
    EXPECT_EQ(std::u16string(CCalendarGL::WeekdayNames(1)[0]), u"SUN");
    struct {
        int language;
        const char* ref;
    } rows[] = {{0, "calendar_english"}, {11, "calendar_russian"}, {3, "calendar_chinese"}};
    for (const auto& r : rows) {
        // The setting belongs to the fixture and outlasts the calendar, so each row writes its own
        // before the calendar is made.
        words[CCalendarGL::kSettingLanguage] = static_cast<DWORD>(r.language);
        CCalendarGL c;
        Make(c);
        // A fixed date keeps the picture independent of the clock; this one gives 29 day buttons,
        // with the 1st on a Thursday.
        const SYSTEMTIME d = Date(2024, 2, 29);
        c.SetDate(&d);
        Frame(c);
        ExpectMatchesReference(r.ref);
    }
}

} // namespace
