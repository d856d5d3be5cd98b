// The page base: touch capture, drag after 20 px, overshoot, fling and inertia on the virtual
// clock, snap-back, sub-panels and the hook defaults (no GL context).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Kernel.h"

namespace {

using tktest::ScreenScope;
using tktest::TestControl;
using tktest::TestPage;

// Switches the process to a virtual clock starting at 100000 and puts the real clock back on
// destruction, so a test that stops early cannot leave frozen time to the tests after it. With
// time under test control, a press lasts exactly as long as AdvanceClock says.
class VirtualClock {
  public:
    VirtualClock() { plat::UseVirtualClock(100000); }
    ~VirtualClock() { plat::UseRealClock(); }
};

// Member order matters: the page is built last because it takes its default size from the screen
// metrics, which ScreenScope must already have set to 800 x 480. Destruction runs in reverse, so
// the page goes before the real clock and the old metrics return.
class PanelTouch : public ::testing::Test {
  protected:
    ScreenScope screen{800, 480};
    VirtualClock clock;
    TestPage page;

    // A page twice the screen's height that scrolls vertically, at rest at y.
    void TallPage(float y = 0) {
        page.SetSizeWH(800, 960, FALSE);
        page.SetVerticalDrag(TRUE);
        // The page's y grows as its content moves up. With 960 px of page on a 480 px screen, the
        // resting range is 0 (top end) to 960 - 480 = 480 (bottom end).
        page.SetPos(0, y, 0, FALSE);
    }
    // A notifying child of the page at (x, y).
    std::unique_ptr<TestControl> Child(int id, int w, int h, float x, float y) {
        auto c = std::make_unique<TestControl>(id, w, h);
        c->Initialize(id, &page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // Offering a touch-down depends on notification: a child with EnableNotify(FALSE) is
        // passed over by the page.
        c->SetNotify(PanelOnNotify, &page);
        c->SetPos(x, y, 0, FALSE);
        // The caller owns the child while the page holds plain pointers to it, so the result must
        // be kept alive for as long as touches are sent.
        return c;
    }
    // Down at from, one move per entry of ys (same x), up at the last point after ms.
    void DragY(int x, int fromY, std::initializer_list<int> ys, DWORD ms) {
        page.OnTouchDown({x, fromY});
        POINT last{x, fromY};
        for (int y : ys) {
            last = {x, y};
            page.OnTouchMove(last);
        }
        // The moves all happen at the instant of the press and the whole time passes here, so ms
        // is the full press duration the page sees at release. With an empty ys the release is at
        // the press point.
        plat::AdvanceClock(ms);
        page.OnTouchUp(last);
    }
};

TEST_F(PanelTouch, VerticalDragStartsAfterTwentyPixels) {
    TallPage();
    auto child = Child(1, 200, 100, 0, 0);
    page.OnTouchDown({400, 240});
    EXPECT_EQ(page.GetCapturedChild(), child.get());
    EXPECT_TRUE(page.IsTouchAccepted());
    page.OnTouchMove({400, 220}); // 20 px: not yet
    EXPECT_FALSE(page.IsDragging());
    EXPECT_EQ(page.GetPosY(), 0.0f);
    EXPECT_EQ(child->CountTouches('m'), 1);
    page.OnTouchMove({400, 219}); // 21 px: the page follows the whole movement
    EXPECT_TRUE(page.IsDragging());
    EXPECT_EQ(page.GetPosY(), 21.0f);
    page.OnTouchMove({400, 140});
    EXPECT_EQ(page.GetPosY(), 100.0f);
    // Still 1 from the 20 px move: once the drag starts at 21 px, the captured child hears no
    // further moves.
    EXPECT_EQ(child->CountTouches('m'), 1); // a dragging page keeps the moves
    // The child's rectangle follows the page: 100 px up.
    EXPECT_EQ(child->GetScreenRect().top, 190 - 100);
    // No more than 60 px past either end.
    page.OnTouchMove({400, -800});
    // The finger is 240 + 800 = 1040 px above the press point, but the page stops at its bottom
    // end 480 plus 60, that is 540.
    EXPECT_EQ(page.GetPosY(), 960.0f - 480.0f + 60.0f);
    page.OnTouchMove({400, 800});
    EXPECT_EQ(page.GetPosY(), -60.0f);
}

TEST_F(PanelTouch, QuickLongReleaseFlingsOtherwiseSnapsBack) {
    struct Case {
        DWORD ms;
        int moved; // upwards
        bool flings;
    };
    // Both limits are exclusive: a fling needs less than 300 ms and more than 30 px. The second
    // and third cases each miss one limit by the smallest step, and the last one travels far
    // enough to run into the page's end.
    const Case cases[] = {{299, 31, true}, {300, 31, false}, {299, 30, false}, {100, 200, true}};
    for (const Case& c : cases) {
        // Each case starts again from y = 100, since the previous release left the page wherever
        // its drag ended.
        TallPage(100);
        DragY(400, 300, {300 - c.moved}, c.ms);
        EXPECT_EQ(page.IsInertiaRunning(), c.flings) << c.ms << " ms, " << c.moved << " px";
        EXPECT_FALSE(page.IsDragging());
        if (c.flings) {
            // The target is the release position plus five times the distance moved, cut at the
            // bottom end: 31 px gives 100 + 31 + 155 = 286, while 200 px would give 1300 and
            // becomes 480.
            const int expected = std::min(100 + c.moved + c.moved * 5, 480);
            EXPECT_EQ(page.InertiaTargetY(), static_cast<float>(expected));
        }
        page.OnTouchDown({400, 300}); // a touch stops a fling
        EXPECT_FALSE(page.IsInertiaRunning());
        page.OnTouchUp({400, 300});
    }
}

TEST_F(PanelTouch, FlingRunsOutByInertia) {
    TallPage(60);
    // Released at y = 100 after 40 px upwards in 100 ms: target 100 + 40 x 5.
    DragY(400, 300, {270, 260}, 100);
    ASSERT_TRUE(page.IsInertiaRunning());
    EXPECT_EQ(page.GetPosY(), 100.0f);
    EXPECT_EQ(page.InertiaTargetY(), 300.0f);
    // The page counts as busy during inertia, which keeps frames coming until the fling has run
    // out.
    EXPECT_FALSE(page.IsAnimationDone());
    float last = page.GetPosY();
    int frames = 0;
    while (page.IsInertiaRunning() && frames < 200) {
        page.StepInertia();
        ++frames;
        // Progress must be strictly upwards on each step, so a stall short of the target or a step
        // back fails here; the limit of 200 frames keeps a stall from hanging the test.
        EXPECT_GT(page.GetPosY(), last) << frames;
        last = page.GetPosY();
    }
    EXPECT_LT(frames, 60);
    EXPECT_EQ(page.GetPosY(), 300.0f);
    EXPECT_TRUE(page.IsAnimationDone());
    // First steps are a fifth of the rest.
    TallPage(0);
    DragY(400, 300, {250}, 50); // y = 50, target 50 + 250 = 300
    page.StepInertia();
    // The rest is 300 - 50 = 250, a fifth of it is 50, so the first step goes from 50 to 100.
    EXPECT_EQ(page.GetPosY(), 100.0f);
}

TEST_F(PanelTouch, SlowReleaseSnapsBackToTheEnds) {
    TallPage(0);
    DragY(400, 200, {250}, 500); // pulled 50 px past the top
    // The logical position is back at 0 at once, while the drawn transform still sits at -50 and
    // travels there frame by frame.
    EXPECT_EQ(page.GetPosY(), 0.0f);
    EXPECT_FALSE(page.IsTransformDone()); // animated back
    EXPECT_NEAR(page.GetCurrentTransform().ty, -50.0f, 0.01);
    // An animated move takes 15 steps; the sixteenth update settles the transform exactly on its
    // target, which the exact comparison below needs.
    for (int i = 0; i < 16; ++i)
        page.UpdateFrame();
    EXPECT_EQ(page.GetCurrentTransform().ty, 0.0f);

    TallPage(480);
    DragY(400, 300, {260}, 400); // 40 px past the bottom end
    EXPECT_EQ(page.GetPosY(), 480.0f);
    // Within the range a slow release leaves the page where it is.
    TallPage(200);
    DragY(400, 300, {250}, 400);
    EXPECT_EQ(page.GetPosY(), 250.0f);
    EXPECT_FALSE(page.IsInertiaRunning());
}

TEST_F(PanelTouch, HorizontalDragFlingAndSnapBack) {
    page.SetSizeWH(1600, 480, FALSE);
    page.SetVerticalDrag(TRUE);
    // The two drag directions exclude each other, and the one enabled last wins.
    page.SetHorizontalDrag(TRUE); // leaves only horizontal drag
    EXPECT_FALSE(page.IsVerticalDragEnabled());
    page.SetPos(0, 0, 0, FALSE);
    page.OnTouchDown({400, 240});
    page.OnTouchMove({380, 250});
    EXPECT_EQ(page.GetPosX(), 0.0f);
    page.OnTouchMove({379, 250});
    // Unlike y, x follows the finger's own sign: 21 px to the left gives -21. The range here is
    // 800 - 1600 = -800 up to 0, with the same 60 px of overshoot at both ends.
    EXPECT_EQ(page.GetPosX(), -21.0f);
    page.OnTouchMove({1700, 250});
    EXPECT_EQ(page.GetPosX(), 60.0f);
    page.OnTouchMove({-2000, 250});
    EXPECT_EQ(page.GetPosX(), 800.0f - 1600.0f - 60.0f);
    plat::AdvanceClock(1000);
    page.OnTouchUp({-2000, 250});
    EXPECT_EQ(page.GetPosX(), -800.0f);

    page.SetPos(-100, 0, 0, FALSE);
    page.OnTouchDown({400, 240});
    page.OnTouchMove({360, 240});
    plat::AdvanceClock(120);
    page.OnTouchUp({360, 240});
    ASSERT_TRUE(page.IsInertiaRunning());
    // 40 px to the left from -100 releases at -140, and five times the movement adds another -200,
    // giving -340, which is inside the range.
    EXPECT_EQ(page.InertiaTargetX(), -140.0f - 200.0f);
    for (int i = 0; i < 100 && page.IsInertiaRunning(); ++i)
        page.StepInertia();
    EXPECT_EQ(page.GetPosX(), -340.0f);
}

TEST_F(PanelTouch, OffScreenChildIsNotOfferedTheTouchWhileVerticalDragIsOn) {
    auto partly = Child(1, 200, 100, 0, 200); // top 240 - 50 - 200 = -10: sticks out
    partly->SetPos(0, 200, 0, FALSE);
    page.SetVerticalDrag(TRUE);
    page.SetPos(0, 0, 0, FALSE);
    // The point lies inside the child, whose rectangle spans y -10 to 90, so only its sticking out
    // of the screen keeps the touch from it.
    page.OnTouchDown({400, 20});
    EXPECT_EQ(partly->CountTouches('d'), 0);
    EXPECT_EQ(page.GetCapturedChild(), nullptr);
    page.OnTouchUp({400, 20});
    // Same child and same point with drag off: now the child is offered the touch and captures it.
    page.SetVerticalDrag(FALSE);
    page.OnTouchDown({400, 20});
    EXPECT_EQ(page.GetCapturedChild(), partly.get());
}

TEST_F(PanelTouch, FirstHitChildCapturesAndLaterOnesHearNothing) {
    auto before = Child(1, 50, 50, -300, 0); // not hit, but told of the touch
    auto silent = Child(2, 50, 50, -200, 0);
    silent->EnableNotify(FALSE);
    auto hit = Child(3, 100, 100, 0, 0);
    auto after = Child(4, 100, 100, 0, 0); // same place, later in the list
    // Children are offered the touch in the order they were initialized, and the walk ends at the
    // first one hit. That is why the missed child before it hears the touch-down and the
    // overlapping one after it does not.
    page.OnTouchDown({400, 240});
    EXPECT_EQ(page.GetCapturedChild(), hit.get());
    EXPECT_EQ(before->CountTouches('d'), 1);
    EXPECT_EQ(silent->CountTouches('d'), 0);
    EXPECT_EQ(hit->CountTouches('d'), 1);
    EXPECT_EQ(after->CountTouches('d'), 0);
    page.OnTouchMove({401, 241});
    page.OnTouchUp({401, 241});
    EXPECT_EQ(hit->CountTouches('m'), 1);
    EXPECT_EQ(hit->CountTouches('u'), 1);
    EXPECT_EQ(before->CountTouches('u'), 0);
    // The captured child stays until the next touch-down, which remembers it.
    EXPECT_EQ(page.GetCapturedChild(), hit.get());
    // No child lies at this point, so nothing is captured, and the earlier capture moves to the
    // previous slot.
    page.OnTouchDown({10, 10});
    EXPECT_EQ(page.GetCapturedChild(), nullptr);
    EXPECT_EQ(page.GetPrevCapturedChild(), hit.get());
}

TEST_F(PanelTouch, ChildThatKeepsDragsStopsThePageScrolling) {
    TallPage();
    auto slider = Child(1, 400, 100, 0, 0);
    slider->SetKeepsDrag(TRUE);
    EXPECT_TRUE(page.OnTouchDown({400, 240}));
    // The touch-down itself is handled and returns true, but the page does not accept it for its
    // own scrolling. The 140 px move, far beyond the 20 px limit, therefore goes to the slider.
    EXPECT_FALSE(page.IsTouchAccepted());
    page.OnTouchMove({400, 100});
    EXPECT_EQ(page.GetPosY(), 0.0f);
    EXPECT_EQ(slider->CountTouches('m'), 1);
}

TEST_F(PanelTouch, HiddenPageTakesNoTouch) {
    auto child = Child(1, 100, 100, 0, 0);
    page.Show(FALSE, FALSE);
    EXPECT_FALSE(page.OnTouchDown({400, 240}));
    EXPECT_EQ(child->CountTouches('d'), 0);
}

TEST_F(PanelTouch, CapturedChildAnimatingKeepsThePageBusy) {
    auto child = Child(1, 100, 100, 0, 0);
    page.OnTouchDown({400, 240});
    EXPECT_TRUE(page.IsAnimationDone());
    // An animated move leaves the child unfinished, and the page reports the captured child's
    // state as part of its own.
    child->SetPos(10, 0, 0, TRUE);
    EXPECT_FALSE(page.IsAnimationDone());
    child->Show(FALSE, FALSE); // a hidden captured child does not count
    EXPECT_TRUE(page.IsAnimationDone());
}

TEST(PanelGL, TallPageRectangleStartsAtTheTopLeftCorner) {
    ScreenScope s(800, 480);
    TestPage page;
    EXPECT_EQ(page.GetWidth(), 800);
    EXPECT_EQ(page.GetHeight(), 480);
    page.SetSizeWH(800, 960, FALSE);
    page.SetPos(0, 0, 0, FALSE);
    // Centring 960 px on a 480 px screen would put the top at 240 - 480 = -240; a page taller than
    // the screen is measured from the top edge instead, so y = 0 shows its beginning.
    EXPECT_EQ(page.GetScreenRect().top, 0);
    EXPECT_EQ(page.GetScreenRect().bottom, 960);
    page.SetPos(0, 100, 0, FALSE);
    EXPECT_EQ(page.GetScreenRect().top, -100);
}

TEST(PanelGL, DefaultsAndHooks) {
    ScreenScope s(1024, 600);
    TestPage page;
    EXPECT_EQ(page.GetWidth(), 1024);
    EXPECT_EQ(page.GetHeight(), 600);
    EXPECT_EQ(page.GetEnterAnimation(), 22);
    EXPECT_EQ(page.GetQuitAnimation(), 24);
    EXPECT_EQ(page.GetRefreshInterval(), 500);
    EXPECT_TRUE(page.CanQuit());
    EXPECT_TRUE(page.CanShowVolumeBar());
    EXPECT_EQ(page.GetPowerState(), 1);
    EXPECT_TRUE(page.GetParkingBrake());
    EXPECT_FALSE(page.OnKey(407, 2));
    CPanelGL& base = page;
    // The base hooks store what they are told, replacing the starting values checked above: power
    // state 1 and parking brake on.
    base.OnSystemPowerStatePrepare(3);
    base.OnReverseModeChange(TRUE);
    base.OnParkingBrakeChange(FALSE);
    EXPECT_EQ(page.GetPowerState(), 3);
    EXPECT_TRUE(page.IsReverse());
    EXPECT_FALSE(page.GetParkingBrake());

    base.OnEnterPanel(9, 0, nullptr);
    EXPECT_TRUE(page.IsActive());
    EXPECT_EQ(page.GetEnterParam(), 9);
    base.OnQuitPanel(5, 24, nullptr);
    EXPECT_FALSE(page.IsActive());
    // The value passed on quitting, 5, does not replace the entry parameter; only the active flag
    // and the animation type change.
    EXPECT_EQ(page.GetEnterParam(), 9);
    EXPECT_EQ(page.GetAnimationType(), 24);
}

TEST(PanelGL, FadeOverridesOfTheEntryAndExitHooks) {
    TestPage page;
    page.FadeInOnEnter(1, 22, nullptr);
    // With an animation type the page starts at alpha 0.1 and fades towards 1.0; with type 0 it is
    // fully opaque at once.
    EXPECT_FLOAT_EQ(page.GetAlpha(), 0.1f);
    EXPECT_EQ(page.GetTargetAlpha(), 1.0f);
    EXPECT_TRUE(page.IsActive());
    page.FadeInOnEnter(1, 0, nullptr);
    EXPECT_EQ(page.GetAlpha(), 1.0f);
    page.FadeOutOnQuit(0, 24, nullptr);
    EXPECT_EQ(page.GetAlpha(), 1.0f);
    EXPECT_EQ(page.GetTargetAlpha(), 0.0f);
    // The page is inactive as soon as it is told to quit, although its alpha is still 1.0 and the
    // fade has yet to run.
    EXPECT_FALSE(page.IsActive());
}

TEST(PanelGL, SubPanelsShareTheStatusBarAndTheCommander) {
    TestPage top, sub, subsub;
    top.SetID(0x10000);
    sub.Initialize(0x10001, &top, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    subsub.Initialize(0x10002, &sub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Initializing sub again, and adding it once more below, must neither lose its place under top
    // nor drop its own sub-panel: subsub still receives the bar and the commander.
    sub.Initialize(0x10001, &top, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    top.AddSubPanel(&sub);
    EXPECT_EQ(top.GetSubPanel(0x10001), &sub);
    EXPECT_EQ(sub.GetParentPanel(), &top);
    EXPECT_EQ(sub.GetParent(), nullptr);         // not a child object: positions are not chained
    auto* bar = reinterpret_cast<CBarGL*>(&top); // only the pointer travels
    top.SetStatusBar(bar);
    // A null bar does not wipe the one already handed down, so the sub-panel two levels below
    // keeps it.
    top.SetStatusBar(nullptr);
    EXPECT_EQ(subsub.GetStatusBar(), bar);
    auto* link = reinterpret_cast<CCommanderEx*>(&sub);
    top.SetCommander(link);
    EXPECT_EQ(subsub.GetCommander(), link);
    {
        // The inner scope ends this panel's life before its parent's. Its destruction must take it
        // off the parent's list, or the lookup by ID after the scope would return a dangling
        // pointer instead of null.
        TestPage gone;
        gone.Initialize(0x10003, &top, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(top.GetSubPanel(0x10003), &gone);
    }
    EXPECT_EQ(top.GetSubPanel(0x10003), nullptr);
}

} // namespace
