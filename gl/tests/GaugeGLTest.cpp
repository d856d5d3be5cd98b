// CGaugeGL: value to needle angle (range, clamping), easing by a fifth per frame, touches on the
// dial, and its picture.
#include <cmath>

#include "gl/GaugeGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

class Gauge : public wskin::WidgetGlTest {
  protected:
    // ASSERT_EQ in a helper leaves only the helper, so after a failed Initialize the calling test
    // would still run on.
    void Make(CGaugeGL& g, float start = 240.0f, float end = -60.0f) {
        const GaugeParams p{359, 361, start, end};
        ASSERT_EQ(g.Initialize(5, nullptr, &p, &skin), 1);
        g.SetPos(0, 0, 0, FALSE); // 256 x 256 around the screen centre (240, 160)
    }
    // A point at `degrees` from the centre, 100 px out.
    static POINT At(double degrees) {
        const double r = degrees * M_PI / 180.0;
        // Angles turn counter-clockwise with 0 at the right, while screen y grows downward, so the
        // sine is subtracted. At(100) gives cos -17 and sin 98 after rounding, which is the point
        // (223, 62).
        return POINT{240 + static_cast<LONG>(std::lround(100 * std::cos(r))),
                     160 - static_cast<LONG>(std::lround(100 * std::sin(r)))};
    }
};

TEST_F(Gauge, ValueToAngle) {
    // The expected angle is start + (end - start) * (value - min) / (max - min), with the value
    // clamped first. For 120 in 20..220 over 180..-150 that is 180 - 330 * 0.5 = 15; 150 in 0..100
    // is stored as 100 and stands at -60.
    struct {
        int min, max;
        float start, end;
        int value;
        int stored;
        float angle;
    } rows[] = {
        {0, 100, 240, -60, 0, 0, 240},        {0, 100, 240, -60, 100, 100, -60},
        {0, 100, 240, -60, 50, 50, 90},       {0, 100, 240, -60, 150, 100, -60},
        {0, 100, 240, -60, -5, 0, 240},       {20, 220, 180, -150, 20, 20, 180},
        {20, 220, 180, -150, 220, 220, -150}, {20, 220, 180, -150, 120, 120, 15},
        {20, 220, 180, -150, 0, 20, 180},     {0, 8000, 180, -108, 4000, 4000, 36},
    };
    for (const auto& r : rows) {
        CGaugeGL g;
        Make(g, r.start, r.end);
        g.SetRange(r.min, r.max);
        EXPECT_FLOAT_EQ(g.SetValue(r.value, FALSE), r.angle) << r.value;
        EXPECT_FLOAT_EQ(g.GetShownAngle(), r.angle);
        EXPECT_EQ(g.GetValue(), r.stored);
    }
    CGaugeGL empty; // an empty range stands at the start
    Make(empty);
    // Here max - min is 0, so the fraction cannot be computed and the start angle is expected
    // instead.
    empty.SetRange(5, 5);
    EXPECT_FLOAT_EQ(empty.SetValue(5, FALSE), 240.0f);
}

TEST_F(Gauge, NeedleEasesAFifthPerFrameAndStopsOnTheTarget) {
    CGaugeGL g;
    Make(g);
    g.SetValue(0, FALSE);
    // The returned angle is the target; the shown angle stays behind until frames are drawn.
    EXPECT_FLOAT_EQ(g.SetValue(100, TRUE), -60.0f);
    EXPECT_FLOAT_EQ(g.GetShownAngle(), 240.0f);
    EXPECT_FALSE(g.IsAnimationDone());
    Frame(g);
    // A fifth of the remaining way each time: 240 - 300 / 5 = 180, then 180 - 240 / 5 = 132.
    EXPECT_FLOAT_EQ(g.GetShownAngle(), 180.0f);
    Frame(g);
    EXPECT_FLOAT_EQ(g.GetShownAngle(), 132.0f);
    EXPECT_FLOAT_EQ(g.Needle().GetCurrentTransform().rz, 132.0f);
    int frames = 2;
    // A fifth of the rest leaves a rest, so the needle must snap to the target at some point for
    // the exact comparison below. The limit of 100 ends the loop if it does not.
    while (g.IsNeedleMoving() && frames < 100) {
        Frame(g);
        ++frames;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(g.GetShownAngle(), -60.0f);
    EXPECT_TRUE(g.IsAnimationDone());
}

TEST_F(Gauge, TouchSetsTheValueByAngle) {
    // The reverse mapping drops the fraction: 100 degrees is (240 - 100) / 300 * 100 = 46.7,
    // stored as 46. The gap below the dial runs from 240 to 300 degrees; close to either end the
    // value clamps to that end, while 262 lies too deep in the gap.
    struct {
        const char* what;
        double degrees;
        int value; // -1: unchanged
    } rows[] = {
        {"right", 0, 80},
        {"a little left of up", 100, 46},
        {"lower left counts as 225", 225, 5},
        {"past the start, in the margin", 245, 0},
        {"past the end, in the margin", -65, 100},
        {"outside the sweep", 262, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CGaugeGL g;
        Make(g);
        g.SetValue(33, FALSE);
        ASSERT_TRUE(g.OnTouchDown(At(r.degrees)));
        EXPECT_EQ(g.GetValue(), r.value < 0 ? 33 : r.value);
        // The needle is tinted while the finger is down, whatever the value did.
        EXPECT_FLOAT_EQ(g.Needle().GetTargetColor()[0], 0.4f);
        g.OnTouchUp(At(r.degrees));
        EXPECT_FLOAT_EQ(g.Needle().GetTargetColor()[0], 0.0f);
    }
    CGaugeGL g;
    Make(g);
    g.SetValue(33, FALSE);
    EXPECT_FALSE(g.OnTouchDown(POINT{5, 5})); // off the dial
    EXPECT_FALSE(g.OnTouchMove(POINT{5, 5}));
    EXPECT_EQ(g.GetValue(), 33);
    EXPECT_FLOAT_EQ(g.Needle().GetTargetColor()[0], 0.0f);
    // A move on the dial sets the value even though the press before it was refused.
    g.OnTouchMove(At(100));
    EXPECT_EQ(g.GetValue(), 46);
}

TEST_F(Gauge, Picture) {
    CGaugeGL g;
    Make(g);
    // Set without easing, so that one frame already shows the final position.
    g.SetValue(25, FALSE); // 165 degrees
    Frame(g);
    ExpectMatchesReference("gauge");
}

} // namespace
