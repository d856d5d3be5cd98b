// CFaderBalanceGL: touch positions to balance/fader at the edges and the centre, the packed
// notification, the arrows, silent setters, a disabled pad, and its picture.
#include "gl/FaderBalanceGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

using wskin::Notice;

// Drives the pad by touch points and reads back balance, fader, knob position and the recorded
// notices. The pad is 200 x 200 around (240, 160) and both values run from -10 to 10, so one step
// is 10 pixels. Screen y grows downwards while the fader grows upwards, so its sign is turned.
// Make has to run on each new pad before it is touched; all pads of a test record into the same
// notices, so loops clear them before acting.
class Pad : public wskin::WidgetGlTest {
  protected:
    // 200 x 200 around the screen centre: left 140, top 60, right 340, bottom 260.
    void Make(CFaderBalanceGL& p) {
        ASSERT_EQ(p.Initialize(12, nullptr, &skin, &text), 1);
        p.SetSizeWH(200, 200, FALSE);
        p.SetPos(0, 0, 0, FALSE);
        // The callback goes in last, so sizing and placing the pad leave no entries in notices.
        p.SetNotify(wskin::Record, &notices);
    }
    std::vector<Notice> notices;
};

TEST_F(Pad, DragToValues) {
    // The value is the distance from the centre divided by 10 and cut towards zero: x 249 gives
    // 0.9 and so 0, x 250 gives 1, and x 231 gives -0.9 and also 0. Beyond the edge it is clamped:
    // x 100 would be -14 and becomes -10.
    struct {
        const char* what;
        POINT to;
        int x, y;
    } rows[] = {
        {"centre", {240, 160}, 0, 0},
        {"just right of the centre: truncated to 0", {249, 151}, 0, 0},
        {"just left of the centre: also 0", {231, 169}, 0, 0},
        {"one step right and up", {250, 150}, 1, 1},
        {"lower-left corner", {140, 260}, -10, -10},
        {"past the lower-left corner", {100, 300}, -10, -10},
        {"upper-right corner", {340, 60}, 10, 10},
        {"left edge, middle", {140, 160}, -10, 0},
        {"top edge, middle", {240, 60}, 0, 10},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CFaderBalanceGL p;
        Make(p);
        // No row ends at (5, -5), so every drag, also the one to the centre, is a real change and
        // must notify.
        p.SetValue(5, -5, FALSE);
        notices.clear();
        // The press lies away from the four arrows, as a drag that begins on an arrow would not
        // move the knob.
        p.OnTouchDown(POINT{200, 200});
        p.OnTouchMove(r.to);
        p.OnTouchUp(r.to);
        EXPECT_EQ(p.GetBalance(), r.x);
        EXPECT_EQ(p.GetFade(), r.y);
        // One notice stands for the whole drag, not one for each touch event.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].id, 12);
        EXPECT_EQ(notices[0].code, NOTIFY_VALUE_CHANGED);
        // Balance sits in the upper 16 bits and the fader in the lower. The mask keeps the sign
        // bits of a negative fader from overwriting the balance.
        EXPECT_EQ(static_cast<uint32_t>(notices[0].wPara),
                  (static_cast<uint32_t>(r.x) << 16) | (static_cast<uint32_t>(r.y) & 0xFFFF));
        // Going through int16_t brings the sign back; a plain shift and mask would read -10 as
        // 65526.
        EXPECT_EQ(static_cast<int16_t>(notices[0].wPara >> 16), r.x);
        EXPECT_EQ(static_cast<int16_t>(notices[0].wPara & 0xFFFF), r.y);
        // The knob sits on the value, the maximum at the top.
        EXPECT_FLOAT_EQ(p.Knob().GetPosX(), 10.0f * r.x);
        EXPECT_FLOAT_EQ(p.Knob().GetPosY(), 10.0f * r.y);
    }
    CFaderBalanceGL p;
    Make(p);
    p.OnTouchDown(POINT{200, 200});
    p.OnTouchMove(POINT{140, 260});
    // -10 is 0xFFF6 in 16 bits, once in each half.
    EXPECT_EQ(static_cast<uint32_t>(notices.back().wPara), 0xFFF6FFF6u);
}

TEST_F(Pad, ArrowsStepOneValue) {
    // The centres of the arrows, 5 + 32 = 37 pixels in from the middle of each edge; the right one
    // is at x 340 - 37 = 303.
    const POINT up{240, 60 + 5 + 32}, down{240, 260 - 5 - 32}, left{140 + 5 + 32, 160},
        right{340 - 5 - 32, 160};
    // At the limit of 10 or -10 an arrow changes nothing and sends no notice, and the other axis
    // keeps its value.
    struct {
        POINT at;
        int x0, y0, x, y;
        bool notified;
    } rows[] = {
        {right, 0, 0, 1, 0, true}, {left, 0, 0, -1, 0, true},     {up, 0, 0, 0, 1, true},
        {down, 0, 0, 0, -1, true}, {right, 10, 3, 10, 3, false},  {left, -10, 3, -10, 3, false},
        {up, 2, 10, 2, 10, false}, {down, 2, -10, 2, -10, false},
    };
    for (const auto& r : rows) {
        CFaderBalanceGL p;
        Make(p);
        p.SetValue(r.x0, r.y0, FALSE);
        notices.clear();
        ASSERT_TRUE(p.HitTest(r.at));
        p.OnTouchDown(r.at);
        // A drag that starts on an arrow does not move the knob.
        p.OnTouchMove(POINT{150, 250});
        // The value is still the old one here: the step is taken on release, not on press.
        EXPECT_EQ(p.GetBalance(), r.x0);
        p.OnTouchUp(r.at);
        EXPECT_EQ(p.GetBalance(), r.x);
        EXPECT_EQ(p.GetFade(), r.y);
        EXPECT_EQ(notices.size(), r.notified ? 1u : 0u) << r.x0 << "," << r.y0;
    }
}

TEST_F(Pad, SettersAreSilentAndDisabledPadIgnoresTouches) {
    CFaderBalanceGL p;
    Make(p);
    p.SetBalance(10);
    p.SetFade(-3);
    EXPECT_EQ(p.GetBalance(), 10);
    EXPECT_EQ(p.GetFade(), -3);
    EXPECT_FLOAT_EQ(p.Knob().GetPosX(), 100.0f);
    EXPECT_FLOAT_EQ(p.Knob().GetPosY(), -30.0f);
    p.SetBalance(25); // clamped, the same value: nothing changes
    EXPECT_FALSE(p.IsChanged());
    EXPECT_TRUE(notices.empty());

    // A margin keeps the knob away from the edges.
    p.SetMargin(20);
    // With a margin of 20 the knob has 100 - 20 = 80 pixels to each side, 8 per step, so the
    // limits lie at -80 and 80.
    p.SetValue(-10, 10, FALSE);
    EXPECT_FLOAT_EQ(p.Knob().GetPosX(), -80.0f);
    EXPECT_FLOAT_EQ(p.Knob().GetPosY(), 80.0f);
    p.SetMargin(0);

    Frame(p);
    const gltest::Image enabled = Read();
    p.SetEnable(FALSE);
    EXPECT_FALSE(p.OnTouchDown(POINT{240, 160}));
    p.OnTouchMove(POINT{150, 150});
    // The release is on the right arrow, which would step an enabled pad from -10 to -9.
    p.OnTouchUp(POINT{340 - 37, 160});
    EXPECT_EQ(p.GetBalance(), -10);
    EXPECT_TRUE(notices.empty());
    Frame(p);
    EXPECT_TRUE(gltest::ImagesMatch(Read(), enabled, 8, 0.0)) << "a disabled pad still draws";
}

TEST_F(Pad, Picture) {
    CFaderBalanceGL p;
    Make(p);
    // The two values differ in size and sign, so swapped or mirrored axes would show in the
    // picture: the knob is 30 right of and 50 below the centre.
    p.SetValue(3, -5, FALSE);
    Frame(p);
    ExpectMatchesReference("fader_balance");
}

} // namespace
