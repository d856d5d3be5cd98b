// A test page holding the clock, calendar, gauge, parking radar, balance/fader pad and QR view at
// 800 x 480: everything draws together (reference image), and a tap on the pad's arrow reaches the
// page's handler as a value change.
#include "gl/CalendarGL.h"
#include "gl/ClockGL.h"
#include "gl/FaderBalanceGL.h"
#include "gl/GaugeGL.h"
#include "gl/ParkingRadarGL.h"
#include "gl/QRCodeGL.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "gl/tests/WidgetSkin.h"

namespace {

// The sizes are set in the constructor because SetUp reads them for the surface, the metrics and
// the projection.
class WidgetPage : public wskin::WidgetGlTest {
  protected:
    WidgetPage() {
        kW = 800;
        kH = 480;
    }
};

TEST_F(WidgetPage, AllWidgetsOnOnePage) {
    words[CClockGL::kSettingTimeMode] = 2;
    // The fields run year, month, day of week, day, then the time. A fixed time is needed because
    // the clock and calendar must match a stored image.
    const SYSTEMTIME now{2026, 12, 0, 27, 21, 47, 15, 0};
    ASSERT_TRUE(SetLocalTime(&now));

    // Declared before the widgets, so it is destroyed after them; they are given its address as
    // their parent.
    tktest::TestPage page;
    page.Initialize(0x20000, nullptr, &skin, &text, nullptr, nullptr, nullptr, nullptr, 0);
    page.SetSizeWH(800, 480, FALSE);
    page.SetPos(0, 0, 0, FALSE);
    const GLfloat dark[4] = {0.05f, 0.05f, 0.08f, 1.0f};
    std::copy(dark, dark + 4, page.background);

    CClockGL clock;
    const ClockParams cp{240, 300, 0, 900, 901, 902, 903, 904, 905, 81, 80, {1, 1, 1, 1}, {1, 0.8f, 0.2f, 1},
                         0.8f};
    ASSERT_EQ(clock.Initialize(1, &page, &cp, &skin, &text), 1);
    clock.SetPos(-250, 60, 0, FALSE);

    CCalendarGL calendar;
    const CalendarParams kp{360, 300, 904, 905, 81, 80, {1, 1, 1, 1}, {1, 0.8f, 0.2f, 1}};
    ASSERT_EQ(calendar.Initialize(2, &page, &kp, &skin, &text), 1);
    calendar.SetPos(200, 0, 0, FALSE);

    CGaugeGL gauge;
    const GaugeParams gp{359, 361, 240.0f, -60.0f};
    ASSERT_EQ(gauge.Initialize(3, &page, &gp, &skin), 1);
    gauge.SetScale(0.5f, 0.5f, 1.0f, FALSE);
    gauge.SetPos(-250, -170, 0, FALSE);
    gauge.SetValue(70, FALSE);

    CParkingRadarGL radar;
    ASSERT_EQ(radar.Initialize(4, &page, &skin, &text, nullptr, nullptr, nullptr, nullptr, 0), 1);
    radar.SetScale(0.2f, 0.2f, 1.0f, FALSE);
    radar.SetPos(-20, 100, 0, FALSE);
    // Levels run from 2 for sensor 0 to 9 for sensor 7, so no two sensors share one.
    for (int s = 0; s < 8; ++s)
        radar.SetSensorLevel(s, s + 2);

    CFaderBalanceGL pad;
    ASSERT_EQ(pad.Initialize(5, &page, &skin, &text), 1);
    pad.SetSizeWH(160, 160, FALSE);
    pad.SetPos(-30, -150, 0, FALSE);
    // Balance -4 and fader 6 are the starting point for the tap checked below.
    pad.SetValue(-4, 6, FALSE);
    // Passing the page as the user pointer lets the pad's notices end up in page.messages.
    pad.SetNotify(PanelOnNotify, &page);

    CQRCodeGL qr;
    ASSERT_EQ(qr.SetText(6, &page, &skin, "HELLO WORLD"), 1);
    const GLfloat white[4] = {1, 1, 1, 1};
    qr.SetColor(white, FALSE);
    qr.SetPos(200, -150, 0, FALSE);

    EXPECT_EQ(page.GetChildCount(), 6);
    // Frame clears before drawing, so the image compared is the second frame alone.
    Frame(page);
    Frame(page);
    ExpectMatchesReference("widget_page");

    // The pad's right arrow, through the page: right arrow at pad x + 80 - 32 - 5 = 13, y = -150.
    const POINT arrow{400 + (-30 + 43), 240 + 150};
    page.OnTouchDown(arrow);
    page.OnTouchUp(arrow);
    ASSERT_FALSE(page.messages.empty());
    EXPECT_EQ(page.messages.back().idControl, 5);
    EXPECT_EQ(page.messages.back().wMsg, NOTIFY_VALUE_CHANGED);
    // The balance sits in the high 16 bits and the fader in the low ones. One step right takes -4
    // to -3 and leaves 6 alone.
    EXPECT_EQ(page.messages.back().wPara, (-3 << 16) | 6);
    EXPECT_EQ(pad.GetBalance(), -3);
}

} // namespace
