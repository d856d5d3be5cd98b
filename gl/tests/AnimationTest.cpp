// Keyframe paths of every animation type and their playback (no GL context).
#include <gtest/gtest.h>

#include "gl/Animation.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Log.h"

namespace {

using tktest::ScreenScope;
using tktest::TestObject;

// An object at rest: identity base transform and scale 1 on each axis, so the keys show the
// animation's own contribution. Tests that need a base rotation, scale or reference set it on the
// returned copy.
AnimationInput Input(int W, int H, int steps = 15) {
    AnimationInput in{};
    in.screenWidth = W;
    in.screenHeight = H;
    in.baseScaleX = in.baseScaleY = in.baseScaleZ = 1.0f;
    in.base = Transform::Identity();
    in.steps = steps;
    return in;
}

// The expected rotations, in degrees, and translations of one key of one animation type.
struct KeyCase {
    int type;
    int key;
    float rx, ry, tx, ty, tz;
};

// Scales are left out; tests that care about them check them separately.
void ExpectKey(const KeyCase& c, const Transform& t) {
    EXPECT_NEAR(t.rx, c.rx, 0.01) << "type " << c.type << " key " << c.key;
    EXPECT_NEAR(t.ry, c.ry, 0.01) << "type " << c.type << " key " << c.key;
    EXPECT_NEAR(t.tx, c.tx, 0.01) << "type " << c.type << " key " << c.key;
    EXPECT_NEAR(t.ty, c.ty, 0.01) << "type " << c.type << " key " << c.key;
    EXPECT_NEAR(t.tz, c.tz, 0.01) << "type " << c.type << " key " << c.key;
}

// Types 1 to 8 swing the page about a vertical edge, 400 pixels from its middle, in 10 degree
// steps. For type 1, key 3 stands at -90 + 3 * 10 = -60 degrees, so tx = -400 * (1 - cos 60) =
// -200 and tz = 400 * sin 60 = 346.41.
TEST(AnimationKeys, TurnsAboutYOnAnEightHundredPixelScreen) {
    const KeyCase cases[] = {
        {1, 0, 0, -90, -400, 0, 400}, {1, 3, 0, -60, -200, 0, 346.41f},
        {1, 9, 0, 0, 0, 0, 0},        {2, 0, 0, 0, 0, 0, 0},
        {2, 9, 0, 90, -400, 0, -400}, {3, 0, 0, 90, -400, 0, -400},
        {3, 9, 0, 0, 0, 0, 0},        {4, 9, 0, -90, -400, 0, 400},
        {5, 0, 0, -90, 400, 0, -400}, {5, 3, 0, -60, 200, 0, -346.41f},
        {6, 9, 0, 90, 400, 0, 400},   {7, 0, 0, 90, 400, 0, 400},
        {8, 9, 0, -90, 400, 0, -400},
    };
    Transform keys[ANIMATION_MAX_KEYS];
    for (const KeyCase& c : cases) {
        // The input asks for 15 steps, yet these types give 10 keys: their key count does not
        // follow the steps.
        ASSERT_EQ(BuildAnimationKeys(c.type, Input(800, 480), keys), 10) << c.type;
        ExpectKey(c, keys[c.key]);
        EXPECT_EQ(keys[c.key].sx, 1.0f);
    }
    // The turn adds to the base rotation about y and keeps the other axes' base rotations.
    AnimationInput in = Input(800, 480);
    in.base.ry = 5.0f;
    in.base.rx = 3.0f;
    in.baseScaleX = 1.28f;
    // The keys start from -90 degrees, so with a base of 5 the first one stands at -85.
    BuildAnimationKeys(1, in, keys);
    EXPECT_NEAR(keys[0].ry, -85.0f, 1e-4);
    EXPECT_EQ(keys[0].rx, 3.0f);
    EXPECT_EQ(keys[0].sx, 1.28f);
}

TEST(AnimationKeys, TiltsAboutXWithOneKeyPerStep) {
    const KeyCase cases[] = {
        {9, 0, -46.667f, 0, 0, 75.302f, 174.570f},
        {9, 7, -23.333f, 0, 0, 19.628f, 95.059f},
        {9, 14, 0, 0, 0, 0, 0},
        {10, 0, 0, 0, 0, 0, 0},
        {10, 14, 46.667f, 0, 0, 75.302f, -174.570f},
        {11, 0, -46.667f, 0, 0, 75.302f, 174.570f},
        {11, 14, 0, 0, 0, 0, 0},
        {12, 14, -46.667f, 0, 0, 75.302f, 174.570f},
    };
    Transform keys[ANIMATION_MAX_KEYS];
    for (const KeyCase& c : cases) {
        ASSERT_EQ(BuildAnimationKeys(c.type, Input(800, 480), keys), 15) << c.type;
        ExpectKey(c, keys[c.key]);
    }
    // More steps than the key buffer holds: at most 79 keys, the last one at rest.
    for (int type = 9; type <= 12; ++type) {
        // The returned count must be clipped to the buffer, because the caller's array has room
        // for ANIMATION_MAX_KEYS keys and no more.
        ASSERT_EQ(BuildAnimationKeys(type, Input(800, 480, 100), keys), ANIMATION_MAX_KEYS) << type;
        // Types 9 and 11 come in and end at rest, while 10 and 12 leave and so start there.
        const int restKey = (type == 9 || type == 11) ? ANIMATION_MAX_KEYS - 1 : 0;
        EXPECT_NEAR(keys[restKey].rx, 0.0f, 1e-4) << type;
    }
}

TEST(AnimationKeys, SlidesEaseOutOverFifteenKeys) {
    Transform keys[ANIMATION_MAX_KEYS];
    ASSERT_EQ(BuildAnimationKeys(22, Input(800, 480), keys), 15);
    // The distance left at key m is 800 * ((14 - m) / 14)^2. Key 1 gives 800 * (13 / 14)^2 =
    // 689.796 and key 7 gives 800 / 4 = 200.
    const float expected[15] = {800,      689.796f, 587.755f, 493.878f, 408.163f, 330.612f, 261.224f, 200,
                                146.939f, 102.041f, 65.306f,  36.735f,  16.326f,  4.082f,   0};
    for (int m = 0; m < 15; ++m) {
        EXPECT_NEAR(keys[m].tx, expected[m], 0.01) << m;
        EXPECT_EQ(keys[m].ty, 0.0f);
    }
    // Start, middle (e = 10.5) and end of every slide on 800 x 480: {type, x or y, key 0, 7, 14}.
    struct Slide {
        int type;
        bool vertical;
        float k0, k7, k14;
    };
    // By key 7 three quarters of the way is done. Slides that come in have a quarter left (-800
    // becomes -200), and slides that go out have covered 600 of 800 or 360 of 480.
    const Slide slides[] = {
        {20, false, -800, -200, 0}, {21, true, 480, 120, 0}, {23, true, -480, -120, 0},
        {24, false, 0, -600, -800}, {25, true, 0, 360, 480}, {26, false, 0, 600, 800},
        {27, true, 0, -360, -480},
    };
    for (const Slide& s : slides) {
        ASSERT_EQ(BuildAnimationKeys(s.type, Input(800, 480), keys), 15);
        const float k0 = s.vertical ? keys[0].ty : keys[0].tx;
        const float k7 = s.vertical ? keys[7].ty : keys[7].tx;
        const float k14 = s.vertical ? keys[14].ty : keys[14].tx;
        EXPECT_NEAR(k0, s.k0, 0.01) << s.type;
        EXPECT_NEAR(k7, s.k7, 0.01) << s.type;
        EXPECT_NEAR(k14, s.k14, 0.01) << s.type;
        // The other axis must stay still, so a slide that mixes up its axes fails here.
        EXPECT_EQ(s.vertical ? keys[7].tx : keys[7].ty, 0.0f) << s.type;
    }
}

TEST(AnimationKeys, ZoomsTowardsTheCentreQuarterWithoutAReference) {
    Transform keys[ANIMATION_MAX_KEYS];
    // R = {300, 180, 500, 300}: rw = 200, rh = 120, centre (0, 0).
    ASSERT_EQ(BuildAnimationKeys(30, Input(800, 480), keys), 15);
    // Type 30 shrinks the page to the rectangle's share of the screen: 200 / 800 and 120 / 480 are
    // both 0.25. Key 7 is eased to 0.75 of that change, hence 1 - 0.75 * 0.75 = 0.4375. The
    // rectangle sits in the middle, so nothing is translated.
    EXPECT_NEAR(keys[0].sx, 1.0f, 1e-4);
    EXPECT_NEAR(keys[14].sx, 0.25f, 1e-4);
    EXPECT_NEAR(keys[14].sy, 0.25f, 1e-4);
    EXPECT_NEAR(keys[7].sx, 1.0f - 0.75f * 0.75f, 1e-4);
    EXPECT_EQ(keys[14].tx, 0.0f);
    EXPECT_EQ(keys[14].sz, 1.0f);
    ASSERT_EQ(BuildAnimationKeys(31, Input(800, 480), keys), 15);
    // Type 31 uses the inverse ratio, 800 / 200 = 4, so that the rectangle grows to fill the
    // screen.
    EXPECT_NEAR(keys[14].sx, 4.0f, 1e-4);
    EXPECT_NEAR(keys[14].sy, 4.0f, 1e-4);
}

TEST(AnimationKeys, ZoomsAboutANarrowReference) {
    AnimationInput in = Input(800, 480);
    in.hasReference = true;
    // The centre is measured from the middle of the screen with y upwards: x = 120 - 400 = -280
    // and y = 240 - 150 = 90.
    in.reference = RECT{100, 100, 140, 200}; // 40 wide: taken as 64; centre (-280, 90)
    struct Zoom {
        int type;
        int key;
        float sx, sy, tx, ty;
    };
    // With the width taken as 64, the ratios are 64 / 800 = 0.08 and 100 / 480 = 0.208333, or 12.5
    // and 4.8 inverted. Types 30 and 31 scale each axis by its own ratio; 32 and 33 use the x
    // ratio for both. Growing also scales the offset that brings the reference to the middle: type
    // 31 has ty = -90 * 4.8 = -432, type 32 has -90 * 12.5 = -1125.
    const Zoom cases[] = {
        {30, 0, 1, 1, 0, 0},
        {30, 14, 0.08f, 0.208333f, -280, 90},
        {31, 14, 12.5f, 4.8f, 3500, -432},
        {32, 0, 12.5f, 12.5f, 3500, -1125},
        {32, 14, 1, 1, 0, 0},
        {33, 0, 0.08f, 0.08f, -280, 90},
        {33, 14, 1, 1, 0, 0},
        {33, 7, 0.08f + 0.92f * 0.75f, 0.08f + 0.92f * 0.75f, -70, 22.5f},
    };
    Transform keys[ANIMATION_MAX_KEYS];
    for (const Zoom& z : cases) {
        ASSERT_EQ(BuildAnimationKeys(z.type, in, keys), 15);
        const Transform& t = keys[z.key];
        EXPECT_NEAR(t.sx, z.sx, 2e-3) << z.type << "/" << z.key;
        EXPECT_NEAR(t.sy, z.sy, 2e-3) << z.type << "/" << z.key;
        EXPECT_NEAR(t.tx, z.tx, 0.02) << z.type << "/" << z.key;
        EXPECT_NEAR(t.ty, z.ty, 0.02) << z.type << "/" << z.key;
        EXPECT_EQ(t.rx, 0.0f);
        EXPECT_EQ(t.tz, 0.0f);
    }
}

// The ids lie below, between and above the ranges that have paths. A return of 0 tells the caller
// there is nothing to play.
TEST(AnimationKeys, TypesWithoutAPathBuildNothing) {
    Transform keys[ANIMATION_MAX_KEYS];
    for (int type : {0, 13, 19, 28, 29, 34, 99, -1})
        EXPECT_EQ(BuildAnimationKeys(type, Input(800, 480), keys), 0);
    // An entry animation is paired with the exit that follows it: 22 comes in from the right and
    // 24 leaves to the left. An exit type such as 24 has no partner and gives -1.
    EXPECT_EQ(PairedQuitAnimation(22), 24);
    EXPECT_EQ(PairedQuitAnimation(33), 31);
    EXPECT_EQ(PairedQuitAnimation(24), -1);
}

// Fifteen keys take fifteen frames: one before the loop, thirteen in it and one after. UpdateFrame
// returns true while further keys remain. Positions count from the screen's middle, so a shift of
// one full width, 800, puts the page just past the right edge.
TEST(Animation, SlideInOfAFullScreenPageStartsAtTheRightEdge) {
    ScreenScope s(800, 480);
    TestObject page;
    page.SetSizeWH(800, 480, FALSE);
    page.SetPos(0, 0, 0, FALSE);
    page.SetAnimation(ANIM_SLIDE_IN_FROM_RIGHT, nullptr);
    EXPECT_EQ(page.GetAnimationType(), 22);
    EXPECT_EQ(page.GetPathCount(), 15);
    EXPECT_FALSE(page.IsTransformDone());
    EXPECT_TRUE(page.UpdateFrame());
    EXPECT_NEAR(page.GetCurrentTransform().tx, 800.0f, 0.01);
    page.UpdateAnimationDone();
    for (int i = 1; i < 14; ++i) {
        EXPECT_TRUE(page.UpdateFrame()) << i;
        page.UpdateAnimationDone();
    }
    // The last key is shown in a frame that already counts as finished.
    EXPECT_FALSE(page.UpdateFrame());
    page.UpdateAnimationDone();
    EXPECT_NEAR(page.GetCurrentTransform().tx, 0.0f, 0.01);
    EXPECT_TRUE(page.IsTransformDone());
    EXPECT_TRUE(page.IsAnimationDone());
}

TEST(Animation, LoadingWithoutReplaceKeepsTheUnplayedKeys) {
    TestObject o;
    Transform first[15], second[3];
    // Each key carries its own number in tx, and the second path starts at 100, so the values
    // played back tell which keys survived and in what order.
    for (int i = 0; i < 15; ++i)
        first[i] = Transform{1, 1, 1, 0, 0, 0, float(i), 0, 0};
    for (int i = 0; i < 3; ++i)
        second[i] = Transform{1, 1, 1, 0, 0, 0, 100.0f + i, 0, 0};
    o.LoadAnimatePath(first, 15, TRUE);
    // Ten frames use up keys 0 to 9, so 10 to 14 are left. The load without replace puts these 5
    // before the 3 new ones, which makes 8, and playing starts again at index 0.
    for (int i = 0; i < 10; ++i)
        o.UpdateFrame();
    plat::LogCapture log;
    o.LoadAnimatePath(second, 3, FALSE);
    EXPECT_TRUE(log.Contains("CObjectGL:: LoadAnimatePath left:5\r\n"));
    ASSERT_EQ(o.GetPathCount(), 8);
    EXPECT_EQ(o.GetPathIndex(), 0);
    const float expected[8] = {10, 11, 12, 13, 14, 100, 101, 102};
    for (int i = 0; i < 8; ++i) {
        o.UpdateFrame();
        EXPECT_EQ(o.GetCurrentTransform().tx, expected[i]) << i;
    }
    // A path played to its end is not kept by the next load.
    log.Clear();
    o.LoadAnimatePath(second, 3, FALSE);
    EXPECT_EQ(o.GetPathCount(), 3);
    EXPECT_FALSE(log.Contains("LoadAnimatePath left"));
    // A null path or a count of 0 is refused even with replace set, and the path loaded before
    // stays.
    o.LoadAnimatePath(nullptr, 3, TRUE);
    o.LoadAnimatePath(second, 0, TRUE);
    EXPECT_EQ(o.GetPathCount(), 3);
}

TEST(Animation, ResetAndUnknownTypes) {
    ScreenScope s(800, 480);
    TestObject o;
    o.SetPos(40, -20, 0, FALSE);
    // Two frames move the path index to 2, so the checks below would notice if an unknown type
    // restarted or dropped the running path.
    o.SetAnimation(24, nullptr);
    o.UpdateFrame();
    o.UpdateFrame();
    // 13: stored, nothing else changes.
    const Transform before = o.GetCurrentTransform();
    o.SetAnimation(13, nullptr);
    EXPECT_EQ(o.GetAnimationType(), 13);
    EXPECT_EQ(o.GetPathCount(), 15);
    EXPECT_EQ(o.GetPathIndex(), 2);
    EXPECT_EQ(o.GetCurrentTransform().tx, before.tx);
    // 0: the path goes, the object stands at its position with its base scale.
    o.SetScale(0.5f, 0.5f, 1.0f, FALSE);
    // The scale was set without animation just before; ending the path must bring it into the
    // current transform together with the position.
    o.SetAnimation(0, nullptr);
    EXPECT_EQ(o.GetPathCount(), 0);
    EXPECT_EQ(o.GetPath(), nullptr);
    EXPECT_EQ(o.GetCurrentTransform().tx, 40.0f);
    EXPECT_EQ(o.GetCurrentTransform().ty, -20.0f);
    EXPECT_EQ(o.GetCurrentTransform().sx, 0.5f);
    Transform target;
    o.GetTargetTransform(&target);
    EXPECT_EQ(target.tx, 40.0f);
}

TEST(Animation, ZoomUsesTheReferenceObjectAndKeepsItForTheNextCall) {
    ScreenScope s(800, 480);
    TestObject tile, page;
    // A 40 x 100 tile centred at (-280, 90) covers the same pixels as the narrow reference of the
    // key test, so the same 0.08 and -280 are expected.
    tile.SetSizeWH(40, 100, FALSE);
    tile.SetPos(-280, 90, 0, FALSE); // {100, 100, 140, 200}
    page.SetAnimation(30, &tile);
    EXPECT_EQ(page.GetAnimationReference(), &tile);
    ASSERT_EQ(page.GetPathCount(), 15);
    EXPECT_NEAR(page.GetPath()[14].sx, 0.08f, 1e-3);
    EXPECT_NEAR(page.GetPath()[14].tx, -280.0f, 0.02);
    page.SetAnimation(33, nullptr); // a null reference keeps the previous one
    EXPECT_EQ(page.GetAnimationReference(), &tile);
    // Type 33 starts at the reference, so key 0 sits where type 30 ended. A forgotten reference
    // would start it at the screen's middle instead.
    EXPECT_NEAR(page.GetPath()[0].tx, -280.0f, 0.02);
}

TEST(Animation, StepsAreAtLeastOne) {
    TestObject o;
    // Zero steps would leave a path without keys, so the setter raises the count to 1.
    o.SetAnimationSteps(0);
    EXPECT_EQ(o.GetAnimationSteps(), 1);
    o.SetAnimationSteps(4);
    o.SetPos(0, 0, 0, FALSE);
    // The call before sets the start at 0 without a path; this one spreads the move over 4 steps.
    // It is linear, so one frame covers 40 / 4 = 10.
    o.SetPos(40, 0, 0, TRUE);
    o.UpdateFrame();
    EXPECT_NEAR(o.GetCurrentTransform().tx, 10.0f, 1e-4);
}

} // namespace
