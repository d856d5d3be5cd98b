// CClockGL: the hour caption in 12 and 24 hours, hand angles, the shown time after SetLocalTime,
// setting hours, minutes and seconds with wrap (taps and held buttons), the commit to the unit's
// clock, a read-only clock, and its picture.
#include <string>

#include "gl/ClockGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

// Layout (400 x 300 clock at the centre): the button row at y = 265, x = 80 (down), 160 (hours),
// 240 (minutes), 320 (seconds), 400 (up).
const POINT kDown{80, 265}, kHour{160, 265}, kMinute{240, 265}, kSecond{320, 265}, kUp{400, 265};
// A point well above the button row. A release here hits no button, which is what ends an edit and
// commits it.
const POINT kFace{240, 100};

// The date is the same for every time, so a test can tell whether setting the time has disturbed
// the day.
SYSTEMTIME At(WORD h, WORD m, WORD s) {
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 3;
    st.wDay = 14;
    st.wHour = h;
    st.wMinute = m;
    st.wSecond = s;
    return st;
}

class Clock : public wskin::WidgetGlTest {
  protected:
    void Make(CClockGL& c, bool readOnly = false) {
        // The third value makes the clock read-only when it is 1; the rest is the same for both
        // kinds.
        ClockParams p{400, 300,          readOnly ? 1 : 0,   900, 901, 902, 903, 904, 905, 81,
                      80,  {1, 1, 1, 1}, {1, 0.8f, 0.2f, 1}, 1.0f};
        ASSERT_EQ(c.Initialize(3, nullptr, &p, &skin, &text), 1);
        c.SetPos(0, 0, 0, FALSE);
    }
    void SetClock(WORD h, WORD m, WORD s) {
        const SYSTEMTIME st = At(h, m, s);
        ASSERT_TRUE(SetLocalTime(&st));
    }
    void Tap(CClockGL& c, POINT pt) {
        c.OnTouchDown(pt);
        c.OnTouchUp(pt);
    }
    // A button without a caption returns null, which a std::u16string must not be built from, so
    // it is turned into an empty string.
    static std::u16string Caption(CButtonGL& b) { return b.GetCaption() ? b.GetCaption() : u""; }
};

TEST(ClockFormat, HourCaptionIn12And24Hours) {
    // The 12-hour form has no hour 0: 0 becomes AM 12 and 12 stays PM 12, while 13 becomes 13 - 12
    // = 1, padded to PM 01.
    struct {
        int hour;
        const char16_t* h12;
        const char16_t* h24;
    } rows[] = {{0, u"AM 12", u"00"},  {5, u"AM 05", u"05"},  {11, u"AM 11", u"11"},
                {12, u"PM 12", u"12"}, {13, u"PM 01", u"13"}, {23, u"PM 11", u"23"}};
    for (const auto& r : rows) {
        WCHAR out[16];
        CClockGL::FormatHour(r.hour, false, out, 16);
        EXPECT_EQ(std::u16string(out), r.h12) << r.hour;
        CClockGL::FormatHour(r.hour, true, out, 16);
        EXPECT_EQ(std::u16string(out), r.h24) << r.hour;
    }
}

TEST(ClockFormat, HandAngles) {
    // Angles are degrees, negative for clockwise from 12. At 9:45:30 the hour hand has turned 9 *
    // 30 + 45 * 0.5 + 30 / 120 = 292.75, the minute hand 45 * 6 + 30 * 0.1 = 273 and the second
    // hand 30 * 6 = 180. Hours 3 and 15 give the same angle.
    struct {
        int h, m, s;
        float hour, minute, second;
    } rows[] = {{3, 30, 0, -105, -180, 0},
                {0, 0, 0, 0, 0, 0},
                {12, 0, 0, 0, 0, 0},
                {15, 30, 0, -105, -180, 0},
                {9, 45, 30, -292.75f, -273, -180},
                {23, 59, 59, -359.99167f, -359.9f, -354}};
    for (const auto& r : rows) {
        float a[3];
        CClockGL::HandAngles(r.h, r.m, r.s, &a[0], &a[1], &a[2]);
        EXPECT_NEAR(a[0], r.hour, 1e-3) << r.h << ":" << r.m << ":" << r.s;
        EXPECT_NEAR(a[1], r.minute, 1e-3);
        EXPECT_NEAR(a[2], r.second, 1e-3);
    }
}

TEST_F(Clock, ShowsTheLocalTimeSet) {
    CClockGL c;
    Make(c);
    // The clock is set after Make on purpose: the captions must follow the time at the frame, not
    // the time at creation.
    SetClock(13, 5, 9);
    words[CClockGL::kSettingTimeMode] = 1;
    Frame(c);
    EXPECT_EQ(Caption(c.HourButton()), u"PM 01");
    EXPECT_EQ(Caption(c.MinuteButton()), u"05");
    EXPECT_EQ(Caption(c.SecondButton()), u"09");
    // The expected angles come from HandAngles, whose values the test above pins down, so this
    // checks only that they reach the hands.
    float a[3];
    CClockGL::HandAngles(13, 5, 9, &a[0], &a[1], &a[2]);
    EXPECT_FLOAT_EQ(c.HourHand().GetCurrentTransform().rz, a[0]);
    EXPECT_FLOAT_EQ(c.MinuteHand().GetCurrentTransform().rz, a[1]);
    EXPECT_FLOAT_EQ(c.SecondHand().GetCurrentTransform().rz, a[2]);
    // Mode 1 gave the 12-hour caption and 2 gives the 24-hour one. The change shows at the next
    // frame without a new Initialize.
    words[CClockGL::kSettingTimeMode] = 2;
    // 2000 ms take the seconds from 09 to 11.
    plat::AdvanceClock(2000);
    Frame(c);
    EXPECT_EQ(Caption(c.HourButton()), u"13");
    EXPECT_EQ(Caption(c.SecondButton()), u"11");
    EXPECT_FALSE(c.UpButton().IsShown()) << "no field selected: no arrows";
    Frame(c); // the size set at Initialize settles over the first frames
    EXPECT_TRUE(c.IsAnimationDone());
}

TEST_F(Clock, SettingFieldsWrapsWithinTheField) {
    // A field wraps without carrying into its neighbour: 10:59:30 with two minute steps up goes to
    // 0 and then 1, giving 10:01:30 with the hour still 10.
    struct {
        const char* what;
        SYSTEMTIME start;
        POINT field;
        POINT arrow;
        int taps;
        SYSTEMTIME expected;
    } rows[] = {
        {"seconds 59 up", At(10, 20, 59), kSecond, kUp, 1, At(10, 20, 0)},
        {"minutes 59 up twice", At(10, 59, 30), kMinute, kUp, 2, At(10, 1, 30)},
        {"minutes 0 down", At(10, 0, 30), kMinute, kDown, 1, At(10, 59, 30)},
        {"hours 0 down", At(0, 15, 0), kHour, kDown, 1, At(23, 15, 0)},
        {"hours 23 up", At(23, 15, 0), kHour, kUp, 1, At(0, 15, 0)},
        {"hours 8 up three times", At(8, 15, 0), kHour, kUp, 3, At(11, 15, 0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts from the same virtual time, so the 5000 ms added further down do not
        // pile up from row to row.
        plat::UseVirtualClock(10000);
        CClockGL c;
        Make(c);
        // The start time must be on the clock before the field is tapped, because the edit begins
        // from the clock's time.
        ASSERT_TRUE(SetLocalTime(&r.start));
        Tap(c, r.field);
        ASSERT_NE(c.GetSelectedField(), CClockGL::FIELD_NONE);
        // The three fields share one y, so x alone tells which button was tapped.
        EXPECT_EQ((r.field.x == kHour.x     ? c.HourButton()
                   : r.field.x == kMinute.x ? c.MinuteButton()
                                            : c.SecondButton())
                      .GetState(),
                  CButtonGL::STATE_SELECTED);
        EXPECT_FALSE(c.IsAnimationDone()) << "editing keeps the frames coming";
        Frame(c); // the arrows appear
        ASSERT_TRUE(c.UpButton().IsShown());
        // The edited time stands still while the clock runs on.
        plat::AdvanceClock(5000);
        for (int i = 0; i < r.taps; ++i)
            Tap(c, r.arrow);
        const SYSTEMTIME& e = c.GetEditedTime();
        EXPECT_EQ(e.wHour, r.expected.wHour);
        EXPECT_EQ(e.wMinute, r.expected.wMinute);
        EXPECT_EQ(e.wSecond, r.expected.wSecond);
        // A release on the face writes it to the unit's clock.
        Tap(c, kFace);
        EXPECT_EQ(c.GetSelectedField(), CClockGL::FIELD_NONE);
        EXPECT_EQ(c.HourButton().GetState(), CButtonGL::STATE_NORMAL);
        SYSTEMTIME now;
        GetLocalTime(&now);
        EXPECT_EQ(now.wHour, r.expected.wHour);
        EXPECT_EQ(now.wMinute, r.expected.wMinute);
        EXPECT_EQ(now.wSecond, r.expected.wSecond);
        // Hours that wrap past midnight, 23 to 0 or 0 to 23, must not move the date.
        EXPECT_EQ(now.wDay, 14);
        // The arrows are hidden by the next frame, not by the release itself.
        Frame(c);
        EXPECT_FALSE(c.UpButton().IsShown());
    }
}

TEST_F(Clock, HeldArrowStepsEveryFrame) {
    CClockGL c;
    Make(c);
    SetClock(10, 57, 0);
    Tap(c, kMinute);
    Frame(c);
    // Only the press is sent, so the arrow stays held over the frames that follow.
    c.OnTouchDown(kUp);
    plat::AdvanceClock(300);
    Frame(c);
    EXPECT_EQ(c.GetEditedTime().wMinute, 57) << "not held long enough";
    plat::AdvanceClock(400);
    // From the long press on, each frame makes one step, even though no time passes between these
    // three: 57 goes to 58, 59 and then 0, with no carry into the hour.
    Frame(c); // 700 ms: long press
    Frame(c);
    Frame(c);
    EXPECT_EQ(c.GetEditedTime().wMinute, 0);
    EXPECT_EQ(c.GetEditedTime().wHour, 10);
    // The release lies outside the clock, so it ends the hold without adding a step or touching
    // the face.
    c.OnTouchUp(POINT{5, 5});
    Frame(c);
    EXPECT_EQ(c.GetEditedTime().wMinute, 0) << "released: no more steps";
    // Switching fields keeps the edited time; arrows without a field do nothing.
    Tap(c, kSecond);
    EXPECT_EQ(c.GetSelectedField(), CClockGL::FIELD_SECONDS);
    EXPECT_EQ(c.GetEditedTime().wMinute, 0);
}

TEST_F(Clock, ArrowsWithoutAFieldAndReadOnlyClock) {
    CClockGL c;
    Make(c);
    SetClock(6, 0, 0);
    Tap(c, kFace); // nothing selected: nothing written
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(now.wHour, 6);

    CClockGL ro;
    Make(ro, true);
    EXPECT_FALSE(ro.IsEditable());
    // A read-only clock does not take the touch, even where the hour button would be.
    EXPECT_FALSE(ro.OnTouchDown(kHour));
    ro.OnTouchUp(kHour);
    EXPECT_EQ(ro.GetSelectedField(), CClockGL::FIELD_NONE);
    // The four children are the face and three hands; the setting buttons are not added at all.
    EXPECT_EQ(ro.GetChildCount(), 4) << "face and hands only";
    // Read-only stops the editing, not the display: the hands must still follow a clock set after
    // Make.
    SetClock(3, 30, 0);
    Frame(ro);
    EXPECT_FLOAT_EQ(ro.HourHand().GetCurrentTransform().rz, -105.0f);
    EXPECT_FLOAT_EQ(ro.MinuteHand().GetCurrentTransform().rz, -180.0f);
}

TEST_F(Clock, Picture) {
    CClockGL c;
    Make(c);
    // The hour format and the time are both fixed before the frame, since either would change the
    // picture.
    words[CClockGL::kSettingTimeMode] = 2;
    SetClock(10, 8, 30);
    Frame(c);
    ExpectMatchesReference("clock");
}

} // namespace
