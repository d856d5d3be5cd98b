// The status bar: SetBTStatus sequences -> icons and gauges, the clock at 12 and 24 hours (midnight
// and noon included, updated at most once a second), the equaliser icon drawn at half alpha during
// a call, the layout of both modes and the two tap areas.
#include <memory>
#include <string>
#include <vector>

#include "home/StatusBarEx.h"
#include "home/tests/HomeFixtures.h"
#include "media/tests/LibraryLayoutCheck.h"
#include "platform/Log.h"

namespace {

using hometest::Switch;

// One bar serves each test. It is drawn by Frame, its captions are read through Caption, and its
// pixels are summed by Light. The base SetUp runs first because Initialize is given the skin, text
// and window.
class StatusBarTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        bar = std::make_unique<CStatusBarEx>();
        bar->Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        // ResetClock is static, so the state it clears outlives a single bar. Without this call a
        // test could inherit the last update time of the test before it and keep an old caption.
        CStatusBarEx::ResetClock();
    }
    void TearDown() override {
        // The bar goes before the base class takes down the skin and window that were handed to
        // it.
        bar.reset();
        HomeTest::TearDown();
    }
    void Frame() {
        Clear();
        bar->Render();
    }
    // Seconds stay zero. The ASSERT leaves just this helper when it fails, so the calling test
    // still runs on to its own checks.
    void SetTime(int h, int m) {
        SYSTEMTIME st{};
        st.wYear = 2026;
        st.wMonth = 5;
        st.wDay = 2;
        st.wHour = static_cast<WORD>(h);
        st.wMinute = static_cast<WORD>(m);
        ASSERT_TRUE(SetLocalTime(&st));
    }
    // A label without a caption reads as an empty string, so comparisons need no null check.
    std::u16string Caption(CButtonGL& b) { return b.GetCaption() ? b.GetCaption() : u""; }
    // Sum of the red channel over a window rectangle.
    long Light(int x0, int y0, int x1, int y1) {
        // The right and bottom edges are exclusive: (620, 5, 690, 45) covers 70 x 40 = 2800
        // pixels. Each pixel takes four bytes with red first, hence the factor 4 in the index.
        const gltest::Image img = m_gl.ReadImage();
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
        return sum;
    }
    std::unique_ptr<CStatusBarEx> bar;
};

TEST_F(StatusBarTest, BluetoothStatesToIconsAndGauges) {
    struct Call {
        int state, signal, battery, service;
    };
    // The first four numbers are what the getters return. signalShown and batteryShown are what
    // the gauges hold, which differs when a level is clamped or there is no service.
    struct Row {
        const char* what;
        std::vector<Call> calls;
        int state, signal, battery, service;
        bool btIcon, phoneIcon, gauges;
        int signalShown, batteryShown;
        int resetLines;
    };
    // A level of -1 means "keep", but other out-of-range values are stored as given: {2, 9, -3, 1}
    // stores 9 and -3 while the gauges show 5 and 0. With service 0 the signal 4 stays stored and
    // the gauge shows 0. After a disconnect the signal gauge drops to 0 and the hidden battery
    // gauge keeps its 2.
    const Row rows[] = {
        {"start", {}, 0, 0, 0, 1, false, false, false, 3, 3, 0},
        {"connected with levels", {{2, 4, 2, 1}}, 2, 4, 2, 1, true, true, true, 4, 2, 0},
        {"-1 keeps the values", {{2, 4, 2, 1}, {2, -1, -1, -1}}, 2, 4, 2, 1, true, true, true, 4, 2, 0},
        {"new signal only", {{2, 4, 2, 1}, {2, 1, -1, -1}}, 2, 1, 2, 1, true, true, true, 1, 2, 0},
        {"no service shows no signal", {{2, 4, 2, 0}}, 2, 4, 2, 0, true, true, true, 0, 2, 0},
        {"service back shows the stored signal",
         {{2, 4, 2, 0}, {2, -1, -1, 1}},
         2,
         4,
         2,
         1,
         true,
         true,
         true,
         4,
         2,
         0},
        {"disconnect resets once",
         {{2, 4, 2, 1}, {0, -1, -1, -1}, {0, -1, -1, -1}},
         0,
         0,
         0,
         1,
         false,
         false,
         false,
         0,
         2,
         1},
        {"connecting pulses without gauges", {{1, 3, 3, 1}}, 1, 3, 3, 1, true, false, false, 3, 3, 0},
        {"levels beyond the gauge are clamped", {{2, 9, -3, 1}}, 2, 9, -3, 1, true, true, true, 5, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new bar for each row, since "keep" calls would otherwise pick up levels from the row
        // before.
        CStatusBarEx b;
        b.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        int resets = 0;
        plat::SetLogHook([&](const std::string& l) {
            resets += l.find("<CStatusBarEx::SetBTStatus>:: reset status") != std::string::npos;
        });
        for (const Call& c : r.calls)
            b.SetBTStatus(c.state, c.signal, c.battery, c.service);
        // The hook captures a local counter by reference, so it has to be removed before that
        // counter goes out of scope.
        plat::SetLogHook(nullptr);
        EXPECT_EQ(b.GetBTState(), r.state);
        EXPECT_EQ(b.GetSignal(), r.signal);
        EXPECT_EQ(b.GetBattery(), r.battery);
        EXPECT_EQ(b.GetService(), r.service);
        EXPECT_EQ(b.BTIcon().IsShown() != 0, r.btIcon);
        EXPECT_EQ(b.PhoneIcon().IsShown() != 0, r.phoneIcon);
        EXPECT_EQ(b.SignalGauge().IsShown() != 0, r.gauges);
        EXPECT_EQ(b.BatteryGauge().IsShown() != 0, r.gauges);
        EXPECT_EQ(b.SignalGauge().GetValue(), r.signalShown);
        EXPECT_EQ(b.BatteryGauge().GetValue(), r.batteryShown);
        EXPECT_EQ(resets, r.resetLines);
        EXPECT_EQ(b.IsAnimationDone() == 0, r.state == 1) << "the pulse keeps the bar animating";
    }
}

TEST_F(StatusBarTest, GaugeFillFollowsTheLevel) {
    bar->SetBTStatus(2, 5, 0, 1);
    const int full = bar->SignalGauge().FillWidth();
    bar->SetBTStatus(2, 2, -1, -1);
    const int part = bar->SignalGauge().FillWidth();
    EXPECT_GT(full, 0);
    // Five is the full level, so level 2 fills two fifths. A full width of 32 would give 64 / 5 =
    // 12, and the tolerance of 1 accepts 11 to 13 for rounding.
    EXPECT_NEAR(part, full * 2 / 5, 1);
}

TEST_F(StatusBarTest, ClockAt12And24Hours) {
    struct Row {
        int mode, h, m;
        const char16_t* clock;
        const char16_t* ampm; // null: not checked (24-hour)
    };
    // Modes 0 and 2 both show 24 hours; mode 1 shows 12 hours with a leading zero, so 13:00
    // becomes 01:00 PM. Hour 0 turns into 12 AM and hour 12 stays 12 PM.
    const Row rows[] = {
        {2, 0, 5, u"00:05", nullptr}, {2, 12, 30, u"12:30", nullptr}, {2, 23, 59, u"23:59", nullptr},
        {0, 7, 3, u"07:03", nullptr}, {1, 0, 0, u"12:00", u"AM"},     {1, 0, 5, u"12:05", u"AM"},
        {1, 11, 59, u"11:59", u"AM"}, {1, 12, 30, u"12:30", u"PM"},   {1, 13, 0, u"01:00", u"PM"},
        {1, 23, 59, u"11:59", u"PM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " " << r.h << ":" << r.m);
        bar->SetLayoutMode(r.mode);
        SetTime(r.h, r.m);
        // SetTime changes the wall time but not the virtual clock that limits updates, so without
        // this reset the label would still show the previous row's time.
        CStatusBarEx::ResetClock();
        Frame();
        EXPECT_EQ(Caption(bar->ClockLabel()), std::u16string(r.clock));
        if (r.ampm) {
            EXPECT_EQ(Caption(bar->AmPmLabel()), std::u16string(r.ampm));
        }
    }
}

TEST_F(StatusBarTest, ClockTextIsRebuiltAtMostOnceASecond) {
    bar->SetLayoutMode(2);
    SetTime(23, 59);
    Frame();
    EXPECT_EQ(Caption(bar->ClockLabel()), u"23:59");
    SetTime(0, 0); // midnight passes
    // The limit is strict: exactly 1000 ms after the last update the old text stays, and the next
    // millisecond lets the new one in.
    plat::AdvanceClock(1000);
    Frame();
    EXPECT_EQ(Caption(bar->ClockLabel()), u"23:59") << "1000 ms after the last update: not yet";
    plat::AdvanceClock(1);
    Frame();
    EXPECT_EQ(Caption(bar->ClockLabel()), u"00:00");
}

TEST_F(StatusBarTest, LayoutOfBothModes) {
    // Positions count from the middle of the window with y upwards: x 355 is window x 755 and y
    // 215 is window y 25. The 12-hour mode moves the clock and the equaliser icon 32 to the left,
    // which makes room for AM/PM.
    bar->SetLayoutMode(2);
    EXPECT_FLOAT_EQ(bar->ClockLabel().GetPosX(), 355.0f);
    EXPECT_FLOAT_EQ(bar->EQIcon().GetPosX(), 255.0f);
    EXPECT_FLOAT_EQ(bar->ClockLabel().GetPosY(), 215.0f);
    bar->SetLayoutMode(1);
    EXPECT_FLOAT_EQ(bar->ClockLabel().GetPosX(), 323.0f);
    EXPECT_FLOAT_EQ(bar->EQIcon().GetPosX(), 223.0f);
    EXPECT_FLOAT_EQ(bar->AmPmLabel().GetPosX(), 378.0f);
    EXPECT_FLOAT_EQ(bar->AmPmLabel().GetPosY(), 210.0f);
    EXPECT_FLOAT_EQ(bar->BTIcon().GetPosX(), -306.0f);
    EXPECT_FLOAT_EQ(bar->SignalGauge().GetPosX(), -374.0f);
    // The settings word chooses the mode at start.
    m_settings->SetWord(Settings::idTimeMode, 1);
    // The setting has to be written before this second bar is set up; the fixture's bar took its
    // mode earlier.
    CStatusBarEx b;
    b.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(b.GetLayoutMode(), 1);
}

// The clock's digits and the AM/PM label stay inside their labels and clear of the screen's edge,
// at the widest times of both modes.
TEST_F(StatusBarTest, ClockTextsLieInsideTheirLabels) {
    struct Row {
        int mode, h, m;
        librarytest::Rect clock, ampm; // ampm unused in the 24-hour mode
    };
    // The clock's box is 70 wide in both modes and shifts by the same 32 as its label. The AM/PM
    // box starts at 760, two pixels after the clock's box ends at 758.
    const Row rows[] = {
        {2, 0, 0, {720, 8, 790, 42}, {}},
        {2, 20, 48, {720, 8, 790, 42}, {}},
        {1, 10, 48, {688, 8, 758, 42}, {760, 10, 795, 45}},
        {1, 12, 0, {688, 8, 758, 42}, {760, 10, 795, 45}},
    };
    // Each drawing resets the clock limit first, so the image shows the row's time and not the
    // text of an earlier frame.
    auto draw = [&] {
        CStatusBarEx::ResetClock();
        Frame();
        return m_gl.ReadImage();
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " " << r.h << ":" << r.m);
        bar->SetLayoutMode(r.mode);
        SetTime(r.h, r.m);
        m_settings->SetWord(Settings::idTimeMode, static_cast<DWORD>(r.mode));
        librarytest::ExpectCaptionInside(bar->ClockLabel(), r.clock, "clock", draw);
        if (r.mode == 1) librarytest::ExpectCaptionInside(bar->AmPmLabel(), r.ampm, "AM/PM", draw);
    }
}

TEST_F(StatusBarTest, EqualiserIconAtHalfAlphaDuringACall) {
    // 24-hour layout: the icon is centred at window x 655, y 25.
    Frame();
    // The brightness before the call is the yardstick for both later checks. It must be above zero
    // because it is the divisor of the ratio.
    const long normal = Light(620, 5, 690, 45);
    ASSERT_GT(normal, 0);
    std::vector<std::string> lines;
    plat::SetLogHook([&](const std::string& l) { lines.push_back(l); });
    bar->SetEQStatus(1);
    plat::SetLogHook(nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("MSG:[CStatusBarEx::SetEQStatus]: m_bPhoneCallActive 1"), std::string::npos);
    EXPECT_FALSE(bar->EQIcon().IsEnabled());
    Frame();
    const long inCall = Light(620, 5, 690, 45);
    EXPECT_NEAR(static_cast<double>(inCall) / static_cast<double>(normal), 0.5, 0.08);
    bar->SetEQStatus(0);
    EXPECT_TRUE(bar->EQIcon().IsEnabled());
    Frame();
    // Exact equality works because the rectangle ends at x 690, left of the clock, so a changed
    // time cannot alter the sum.
    EXPECT_EQ(Light(620, 5, 690, 45), normal);
}

TEST_F(StatusBarTest, TapAreas) {
    struct Row {
        const char* what;
        POINT down, up;
        BOOL call;
        std::vector<Switch> want;
        int keyClicks;
    };
    const Switch idle{16, 0, 0, 2, nullptr, 0};
    const Switch audio{10, -1, 1, 27, nullptr, 0};
    // The press decides and the release point does not matter. (701, 1) and (790, 39) still hit
    // the clock, y 40 is already below the bar, and x 695 lies in neither area. A call blocks the
    // equaliser area, without a key click, but leaves the clock area working.
    const Row rows[] = {
        {"clock", {750, 20}, {750, 20}, 0, {idle}, 1},
        {"clock, released anywhere", {701, 1}, {100, 400}, 0, {idle}, 1},
        {"clock during a call", {790, 39}, {790, 39}, 1, {idle}, 1},
        {"equaliser", {650, 20}, {650, 20}, 0, {audio}, 1},
        {"equaliser during a call", {650, 20}, {650, 20}, 1, {}, 0},
        {"between the areas", {695, 20}, {695, 20}, 0, {}, 0},
        {"below the bar", {750, 40}, {750, 40}, 0, {}, 0},
        {"left end", {20, 20}, {20, 20}, 0, {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        bar->SetEQStatus(r.call);
        // The result is dropped on purpose: reading here keeps earlier clicks out of this row's
        // count.
        Clicks();
        plat::AdvanceClock(200);
        bar->OnTouchDown(r.down);
        bar->OnTouchUp(r.up);
        EXPECT_EQ(Switches(), r.want);
        EXPECT_EQ(Clicks(), r.keyClicks);
    }
}

} // namespace
