// Placement, rectangles, hit tests and the per-frame motion of drawn objects (no GL context).
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Metrics.h"

namespace {

using tktest::ScreenScope;
using tktest::TestControl;
using tktest::TestObject;

void ExpectRect(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(ScreenMetrics, FactorsAreTheDesignGridScaledToTheScreen) {
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleXFor(800), 1.0f);
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleYFor(480), 1.0f);
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleXFor(1024), 1.28f);
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleYFor(600), 1.25f);
    ScreenScope s(1024, 600);
    EXPECT_EQ(ScreenMetrics::Width(), 1024);
    EXPECT_EQ(ScreenMetrics::Height(), 600);
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleX(), 1.28f);
    EXPECT_FLOAT_EQ(ScreenMetrics::ScaleY(), 1.25f);
}

// Run by CTest a second time with MIREVO_SCREEN=1024x600: the metrics come from the size the
// process was started with, read before main.
TEST(ScreenMetrics, TakeTheStartSize) {
    const char* env = std::getenv("MIREVO_SCREEN");
    if (env && std::strcmp(env, "1024x600") == 0) {
        EXPECT_EQ(ScreenMetrics::Width(), 1024);
        EXPECT_EQ(ScreenMetrics::Height(), 600);
        EXPECT_FLOAT_EQ(ScreenMetrics::ScaleX(), 1.28f);
        EXPECT_FLOAT_EQ(ScreenMetrics::ScaleY(), 1.25f);
    } else {
        EXPECT_EQ(ScreenMetrics::Width(), GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(ScreenMetrics::Height(), GetSystemMetrics(SM_CYSCREEN));
    }
}

TEST(ObjectGL, ScreenRectangleOfAnObjectAndItsChild) {
    ScreenScope s(800, 480);
    TestObject o;
    o.SetSizeWH(100, 50, FALSE);
    o.SetPos(0, 0, 0, FALSE);
    ExpectRect(o.GetScreenRect(), 350, 215, 450, 265);
    o.SetPos(10, 20, 0, FALSE);
    ExpectRect(o.GetScreenRect(), 360, 195, 460, 245);
    // The first SetPos recorded the origin; later ones leave it.
    EXPECT_EQ(o.GetOriginX(), 0.0f);

    TestObject parent, child;
    parent.SetSizeWH(300, 200, FALSE);
    parent.SetPos(100, -40, 0, FALSE);
    child.SetParent(&parent);
    child.SetSizeWH(100, 50, FALSE);
    child.SetPos(10, 0, 0, FALSE);
    ExpectRect(child.GetLocalRect(), 360, 215, 460, 265);
    ExpectRect(child.GetScreenRect(), 460, 255, 560, 305);
}

// A control inside a scaled container is hit and culled where the container draws it, nested
// containers' scales multiplying.
TEST(ObjectGL, ScreenRectangleUnderAScaledContainer) {
    ScreenScope s(800, 480);
    TestObject outer, inner, child;
    outer.SetPos(120, 0, 0, FALSE);
    outer.SetUniformScale(0.5f);
    child.SetParent(&outer);
    child.SetSizeWH(100, 40, FALSE);
    child.SetPos(200, -100, 0, FALSE);
    // Centre (400 + 120 + 0.5 * 200, 240 + 0.5 * 100), half size 25 x 10.
    ExpectRect(child.GetScreenRect(), 595, 280, 645, 300);
    EXPECT_TRUE(child.HitTest({600, 290}));
    EXPECT_FALSE(child.HitTest({700, 340})) << "where it would be unscaled";

    inner.SetParent(&outer);
    inner.SetPos(-100, 0, 0, FALSE);
    inner.SetUniformScale(0.5f);
    child.SetParent(&inner);
    child.SetPos(200, 0, 0, FALSE);
    // Centre 400 + 120 + 0.5 * (-100 + 0.5 * 200) = 520, half size 12.5 x 5.
    ExpectRect(child.GetScreenRect(), 507, 235, 532, 245);
}

TEST(ObjectGL, HitTestEdgesAndStates) {
    ScreenScope s(800, 480);
    TestObject o;
    o.SetSizeWH(100, 50, FALSE);
    o.SetPos(0, 0, 0, FALSE);
    EXPECT_TRUE(o.HitTest({350, 215}));
    EXPECT_TRUE(o.HitTest({449, 264}));
    EXPECT_FALSE(o.HitTest({450, 240}));
    EXPECT_FALSE(o.HitTest({400, 265}));
    EXPECT_FALSE(o.HitTest({349, 240}));
    o.Show(FALSE, FALSE);
    EXPECT_FALSE(o.HitTest({400, 240}));
    o.Show(TRUE, FALSE);
    o.SetEnable(FALSE);
    EXPECT_FALSE(o.HitTest({400, 240}));
}

// A nested tree with scaled children, the same design layout at two screen sizes: pages place
// objects at design coordinates times the factors and scale them with SetScale.
struct NestedCase {
    int W, H;
    POINT inside;    // hits the grandchild
    POINT childOnly; // hits the child but not the grandchild
    POINT outside;   // hits nothing
    RECT grandchild; // its screen rectangle
};

class NestedHitTest : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedHitTest, ChildrenWithTransformsFollowTheirAncestors) {
    const NestedCase& c = GetParam();
    ScreenScope s(c.W, c.H);
    const float fx = ScreenMetrics::ScaleX(), fy = ScreenMetrics::ScaleY();
    // The container is sized in screen pixels; the leaf is scaled (as a skin image would be).
    TestControl root(1, c.W, c.H), child(2, static_cast<int>(200 * fx), static_cast<int>(100 * fy)),
        grand(3, 40, 20);
    root.SetPos(0, 0, 0, FALSE);
    child.Initialize(2, &root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    child.SetPos(-200 * fx, 100 * fy, 0, FALSE);
    grand.Initialize(3, &child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    grand.SetScale(2.0f * fx, 2.0f * fy, 1.0f, FALSE);
    grand.SetPos(30 * fx, -10 * fy, 0, FALSE);

    ExpectRect(grand.GetScreenRect(), c.grandchild.left, c.grandchild.top, c.grandchild.right,
               c.grandchild.bottom);
    EXPECT_TRUE(grand.HitTest(c.inside));
    EXPECT_FALSE(grand.HitTest(c.childOnly));
    EXPECT_TRUE(child.HitTest(c.childOnly));
    EXPECT_TRUE(child.HitTest(c.inside));
    EXPECT_FALSE(child.HitTest(c.outside));
    EXPECT_TRUE(root.HitTest(c.outside)); // the full-screen root itself
    // A hidden child hides its subtree from the hit test, even where the grandchild lies.
    child.Show(FALSE, FALSE);
    EXPECT_FALSE(child.HitTest(c.inside));
    EXPECT_TRUE(grand.HitTest(c.inside));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NestedHitTest,
    ::testing::Values(
        // 800 x 480: child 200 x 100 at (-200, 100) -> {100, 90, 300, 190}; grandchild 80 x 40
        // at (30, -10) in the child -> local {390, 230, 470, 270} + (-200, -100).
        NestedCase{800, 480, {200, 140}, {120, 100}, {350, 300}, {190, 130, 270, 170}},
        // 1024 x 600: child 256 x 125 at (-256, 125) -> {128, 113, 384, 238}; grandchild
        // 102 x 50 at (38.4, -12.5): left = 512 - 51 + 38.4 = 499.4 -> 499, top = 300 - 25 + 12.5
        // = 287.5 -> 287, then offset (-256, -125).
        NestedCase{1024, 600, {260, 180}, {140, 120}, {450, 400}, {243, 162, 345, 212}}),
    [](const ::testing::TestParamInfo<NestedCase>& i) {
        return "Screen" + std::to_string(i.param.W) + "x" + std::to_string(i.param.H);
    });

TEST(ObjectGL, SetAlphaClampsAndShowKeepsAlphaWhenUnchanged) {
    TestObject o;
    o.SetAlpha(1.5f, FALSE);
    EXPECT_EQ(o.GetAlpha(), 1.0f);
    o.SetAlpha(-0.2f, FALSE);
    EXPECT_EQ(o.GetAlpha(), 0.0f);
    o.SetAlpha(0.5f, FALSE);
    o.Show(TRUE, FALSE); // already shown: nothing, not even the alpha
    EXPECT_EQ(o.GetAlpha(), 0.5f);
    o.Show(FALSE, FALSE);
    EXPECT_EQ(o.GetAlpha(), 0.0f);
    o.Show(TRUE, FALSE);
    EXPECT_EQ(o.GetAlpha(), 0.5f); // back to the base alpha
}

TEST(ObjectGL, SetPosKeepsANonZeroTargetZUnlessGivenOne) {
    TestObject o;
    o.SetPos(0, 0, 7, FALSE);
    o.SetPos(3, 4, 0, FALSE);
    Transform t;
    o.GetTargetTransform(&t);
    EXPECT_EQ(t.tz, 7.0f);
    EXPECT_EQ(t.tx, 3.0f);
    o.SetPos(3, 4, 5, FALSE);
    o.GetTargetTransform(&t);
    EXPECT_EQ(t.tz, 5.0f);
}

TEST(ObjectGL, AnimatedMoveIsLinearOverTheStepsAndThenDone) {
    TestObject o;
    o.SetPos(0, 0, 0, FALSE);
    o.SetPos(150, -30, 0, TRUE);
    EXPECT_FALSE(o.IsAnimationDone());
    EXPECT_FALSE(o.IsTransformDone());
    // The rectangle jumps at once, the transform moves frame by frame.
    for (int frame = 1; frame <= 15; ++frame) {
        EXPECT_TRUE(o.UpdateFrame()) << frame;
        EXPECT_NEAR(o.GetCurrentTransform().tx, 10.0f * frame, 0.01f) << frame;
        EXPECT_NEAR(o.GetCurrentTransform().ty, -2.0f * frame, 0.01f) << frame;
        o.UpdateAnimationDone();
    }
    EXPECT_FALSE(o.UpdateFrame()); // settled: exactly the target
    o.UpdateAnimationDone();
    EXPECT_EQ(o.GetCurrentTransform().tx, 150.0f);
    EXPECT_TRUE(o.IsAnimationDone());
    EXPECT_TRUE(o.IsTransformDone());
}

TEST(ObjectGL, AnimatedScaleMovesTheRectangleWithTheCurrentScale) {
    ScreenScope s(800, 480);
    TestObject o;
    o.SetSizeWH(100, 100, FALSE);
    o.SetPos(0, 0, 0, FALSE);
    o.SetScale(2.0f, 2.0f, 1.0f, TRUE);
    // The rectangle uses the current scale, still 1.0 while the animation starts.
    ExpectRect(o.GetScreenRect(), 350, 190, 450, 290);
    SIZE sz;
    o.GetScaledSize(&sz);
    EXPECT_EQ(sz.cx, 200);
    for (int i = 0; i < 16; ++i)
        o.UpdateFrame();
    EXPECT_EQ(o.GetCurrentTransform().sx, 2.0f);
    o.SetPos(0, 0, 0, FALSE);
    ExpectRect(o.GetScreenRect(), 300, 140, 500, 340);
}

TEST(ObjectGL, AlphaFadesBySixthsUpAndQuartersDown) {
    TestObject o;
    o.SetAlpha(0.0f, FALSE);
    o.SetAlpha(1.0f, TRUE);
    o.UpdateFrame();
    EXPECT_NEAR(o.GetAlpha(), 1.0f / 6.0f, 1e-6);
    int frames = 1;
    while (o.UpdateFrame())
        ++frames;
    EXPECT_EQ(o.GetAlpha(), 1.0f);
    // Stops once the rest is 0.05 or less: (5/6)^n <= 0.05 after 17 steps.
    EXPECT_EQ(frames, 17);
    o.SetAlpha(0.0f, TRUE);
    o.UpdateFrame();
    EXPECT_NEAR(o.GetAlpha(), 0.75f, 1e-6);
}

TEST(ObjectGL, SizeAnimationStepsTenPixelsAndAddsPendingFrames) {
    TestObject o;
    o.SetSizeWH(100, 100, FALSE);
    // A plain change snaps at the next update and holds two frames for the renderer.
    o.UpdateFrame();
    EXPECT_EQ(o.GetPendingFrames(), 2);
    o.UpdateAnimationDone();
    EXPECT_FALSE(o.IsAnimationDone());
    o.UpdateFrame();
    o.UpdateFrame();
    o.UpdateAnimationDone();
    EXPECT_TRUE(o.IsAnimationDone());

    o.SetSizeWH(160, 120, TRUE);
    o.UpdateFrame();
    EXPECT_EQ(o.GetWidth(), 110);
    EXPECT_EQ(o.GetHeight(), 110);
    o.UpdateFrame(); // height arrives (10 < 11); the width keeps going
    EXPECT_EQ(o.GetHeight(), 120);
    EXPECT_EQ(o.GetWidth(), 120);
    for (int i = 0; i < 10; ++i)
        o.UpdateFrame();
    EXPECT_EQ(o.GetWidth(), 160);
    o.SetSizeWH(100, 100, TRUE); // shrinking runs downwards
    o.UpdateFrame();
    EXPECT_EQ(o.GetWidth(), 150);
    EXPECT_EQ(o.GetHeight(), 110);
}

TEST(ObjectGL, ColourMovesByFixedStepsToTheTarget) {
    TestObject o;
    const GLfloat red[4] = {1, 0, 0, 1};
    o.SetColor(red, TRUE);
    o.UpdateFrame();
    EXPECT_NEAR(o.GetColor()[0], 0.05f, 1e-6);
    int frames = 1;
    while (o.UpdateFrame())
        ++frames;
    EXPECT_EQ(o.GetColor()[0], 1.0f);
    // 0.05 a frame over a distance of 1.0: about twenty frames (float sums decide the last one).
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 20);
}

TEST(ObjectGL, DisabledObjectIsDoneEvenWhileMoving) {
    TestObject o;
    o.SetPos(100, 0, 0, TRUE);
    EXPECT_FALSE(o.IsAnimationDone());
    o.SetEnable(FALSE);
    EXPECT_TRUE(o.IsAnimationDone());
}

TEST(ObjectGL, OnScreenAndInsideScreen) {
    ScreenScope s(800, 480);
    TestObject o;
    o.SetSizeWH(100, 100, FALSE);
    o.SetPos(0, 0, 0, FALSE);
    EXPECT_TRUE(o.IsOnScreen());
    EXPECT_TRUE(o.IsInsideScreen());
    o.SetPos(380, 0, 0, FALSE); // {730, 190, 830, 290}
    EXPECT_TRUE(o.IsOnScreen());
    EXPECT_FALSE(o.IsInsideScreen());
    o.SetPos(450, 0, 0, FALSE); // {800, ...}: touches the edge only
    EXPECT_FALSE(o.IsOnScreen());
}

TEST(ObjectGL, ParentAlphaIsInherited) {
    TestObject parent, child;
    parent.SetAlpha(0.4f, FALSE);
    child.SetParent(&parent);
    EXPECT_FLOAT_EQ(child.GetParentAlpha(), 0.4f);
    parent.SetAlpha(0.7f, FALSE);
    child.UpdateAlphaFromParent();
    EXPECT_FLOAT_EQ(child.GetParentAlpha(), 0.7f);
}

TEST(ObjectGL, TexCoordsOfAWholeImage) {
    GLfloat tc[8];
    ASSERT_TRUE(CObjectGL::ComputeTexCoords(64, 32, 64, 32, 0.5f, 2.0f, tc));
    const GLfloat full[8] = {0, 0, 0, 2.0f, 0.5f, 0, 0.5f, 2.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tc[i], full[i]) << i;
    ASSERT_TRUE(CObjectGL::ComputeTexCoords(48, 20, 64, 32, 1.0f, 1.0f, tc));
    EXPECT_FLOAT_EQ(tc[3], 0.625f);
    EXPECT_FLOAT_EQ(tc[4], 0.75f);
    EXPECT_FALSE(CObjectGL::ComputeTexCoords(48, 20, 0, 32, 1.0f, 1.0f, tc));
}

} // namespace
