// A page built from the base classes on a pbuffer: it draws, scrolls by drag and fling, reports its
// button's click to its handler, and plays the paired page transitions to their ends.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gl/Animation.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Kernel.h"

namespace {

using gltest::GlTestContext;
using tktest::ScreenScope;
using tktest::TestControl;
using tktest::TestPage;

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kPageBlue = 0x000080FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8) {
        const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > 2 || d < -2) return false;
    }
    return true;
}

class PageOnScreen : public ::testing::Test {
  protected:
    void Start(int w, int h) {
        screen = std::make_unique<ScreenScope>(w, h);
        ASSERT_TRUE(gl.Create(w, h)) << gl.Error();
        gl.SetupUiProjection();
        plat::UseVirtualClock(5000);
    }
    void TearDown() override { plat::UseRealClock(); }
    // One frame as the application object draws it: clear, camera, the page.
    void Frame(CPanelGL& page) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * gl.Width());
        page.Render();
    }

    std::unique_ptr<ScreenScope> screen;
    GlTestContext gl;
};

TEST_F(PageOnScreen, TestPageDrawsScrollsAndNotifies) {
    Start(800, 480);
    TestPage page;
    page.Initialize(0x20000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    page.SetSizeWH(800, 960, FALSE);
    page.SetVerticalDrag(TRUE);
    page.SetPos(0, 0, 0, FALSE);
    TestControl button(1042, 200, 100);
    button.Initialize(1042, &page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    button.SetNotify(PanelOnNotify, &page);
    button.SetPos(0, 0, 0, FALSE);
    const GLfloat red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, button.fill);

    Frame(page);
    EXPECT_TRUE(Near(gl.PixelAt(400, 240), kRed));
    EXPECT_TRUE(Near(gl.PixelAt(10, 10), kPageBlue));
    EXPECT_TRUE(Near(gl.PixelAt(400, 300), kPageBlue));

    // Drag the page 100 px up, slowly: it stays there, drawn and hit-tested 100 px higher.
    page.OnTouchDown({400, 400});
    page.OnTouchMove({400, 350});
    page.OnTouchMove({400, 300});
    plat::AdvanceClock(600);
    page.OnTouchUp({400, 300});
    EXPECT_EQ(page.GetPosY(), 100.0f);
    EXPECT_TRUE(page.messages.empty());
    Frame(page);
    EXPECT_TRUE(Near(gl.PixelAt(400, 140), kRed));
    EXPECT_TRUE(Near(gl.PixelAt(400, 240), kPageBlue));
    EXPECT_EQ(button.GetScreenRect().top, 90);

    // A tap on the button where it is drawn now reaches the page's handler.
    page.OnTouchDown({400, 140});
    plat::AdvanceClock(80);
    page.OnTouchUp({400, 140});
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].idControl, 1042);
    EXPECT_EQ(page.messages[0].wMsg, NOTIFY_CLICK);

    // A quick flick flings; the frames carry the page on until the inertia stops.
    page.OnTouchDown({400, 400});
    page.OnTouchMove({400, 360});
    plat::AdvanceClock(100);
    page.OnTouchUp({400, 360}); // at y = 140, target 140 + 200
    ASSERT_TRUE(page.IsInertiaRunning());
    int frames = 0;
    while (!page.IsAnimationDone() && frames < 100) {
        Frame(page);
        ++frames;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(page.GetPosY(), 340.0f);
    Frame(page);
    // The button is now 340 px up, its lower edge at 290 - 340 < 0: off the screen.
    EXPECT_TRUE(Near(gl.PixelAt(400, 10), kPageBlue));
    EXPECT_FALSE(button.IsOnScreen());
    EXPECT_EQ(page.messages.size(), 1u);
}

// Pairs of (enter, quit) types: the entering page ends at rest, the leaving one where its path ends.
struct PairCase {
    int enter, quit;
    Transform leavingEnd; // on a 200 x 120 screen, zooms about the centre quarter
};

class TransitionPair : public PageOnScreen, public ::testing::WithParamInterface<PairCase> {};

TEST_P(TransitionPair, EndsWhereThePathsEnd) {
    const PairCase& c = GetParam();
    Start(200, 120);
    TestPage leaving, entering;
    leaving.SetPos(0, 0, 0, FALSE);
    entering.SetPos(0, 0, 0, FALSE);
    const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    std::copy(red, red + 4, leaving.background);
    std::copy(green, green + 4, entering.background);
    EXPECT_EQ(PairedQuitAnimation(c.enter), c.quit);

    // As the core switches pages.
    leaving.OnQuitPanel(0, c.quit, nullptr);
    ASSERT_TRUE(entering.SetTransitionPeer(&leaving));
    entering.OnEnterPanel(0, c.enter, nullptr);
    EXPECT_FALSE(entering.IsAnimationDone());

    int frames = 0;
    while (!entering.IsAnimationDone() && frames < 40) {
        Frame(entering);
        ++frames;
        if (frames == 1 && c.enter >= 20 && c.enter <= 23) {
            // First frame: the entering page just outside the screen, the leaving page in full.
            EXPECT_TRUE(Near(gl.PixelAt(100, 60), kRed));
        }
    }
    // Both paths have 15 keys: done with the last one; the next frame drops the spent peer.
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(entering.GetTransitionPeer(), &leaving);
    Frame(entering);
    EXPECT_EQ(entering.GetTransitionPeer(), nullptr);
    const Transform& e = entering.GetCurrentTransform();
    EXPECT_NEAR(e.tx, 0.0f, 0.01);
    EXPECT_NEAR(e.ty, 0.0f, 0.01);
    EXPECT_NEAR(e.sx, 1.0f, 1e-4);
    const Transform& l = leaving.GetCurrentTransform();
    EXPECT_NEAR(l.tx, c.leavingEnd.tx, 0.02);
    EXPECT_NEAR(l.ty, c.leavingEnd.ty, 0.02);
    EXPECT_NEAR(l.sx, c.leavingEnd.sx, 1e-3);
    EXPECT_NEAR(l.sy, c.leavingEnd.sy, 1e-3);
    // Only the entering page is drawn now, covering the screen.
    EXPECT_TRUE(Near(gl.PixelAt(1, 1), kGreen));
    EXPECT_TRUE(Near(gl.PixelAt(198, 118), kGreen));
}

// The centre quarter of 200 x 120 is {75, 45, 125, 75}: rw = 64 (50 is too narrow), rh = 64.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TransitionPair,
    ::testing::Values(PairCase{22, 24, {1, 1, 1, 0, 0, 0, -200, 0, 0}},
                      PairCase{20, 26, {1, 1, 1, 0, 0, 0, 200, 0, 0}},
                      PairCase{23, 25, {1, 1, 1, 0, 0, 0, 0, 120, 0}},
                      PairCase{21, 27, {1, 1, 1, 0, 0, 0, 0, -120, 0}},
                      PairCase{32, 30, {0.32f, 64.0f / 120.0f, 1, 0, 0, 0, 0, 0, 0}},
                      PairCase{33, 31, {200.0f / 64.0f, 120.0f / 64.0f, 1, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<PairCase>& i) {
        return "Enter" + std::to_string(i.param.enter) + "Quit" + std::to_string(i.param.quit);
    });

TEST_F(PageOnScreen, SlideTransitionHalfway) {
    Start(200, 120);
    TestPage leaving, entering;
    const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    std::copy(red, red + 4, leaving.background);
    std::copy(green, green + 4, entering.background);
    leaving.OnQuitPanel(0, 24, nullptr);
    entering.SetTransitionPeer(&leaving);
    entering.OnEnterPanel(0, 22, nullptr);
    for (int i = 0; i < 8; ++i)
        Frame(entering); // key 7: e = 10.5, three quarters of the way
    // The leaving page at x = -150 (window -150..49), the entering one at +50 (50..249): the two
    // move together and meet at window x 50.
    EXPECT_TRUE(Near(gl.PixelAt(25, 60), kRed));
    EXPECT_TRUE(Near(gl.PixelAt(49, 60), kRed));
    EXPECT_TRUE(Near(gl.PixelAt(50, 60), kGreen));
    EXPECT_TRUE(Near(gl.PixelAt(175, 60), kGreen));
}

TEST_F(PageOnScreen, NoTransitionWithoutTypes) {
    Start(200, 120);
    TestPage leaving, entering;
    // The core sets a peer only when either type is not 0.
    leaving.OnQuitPanel(0, 0, nullptr);
    entering.OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(entering.GetTransitionPeer(), nullptr);
    EXPECT_EQ(entering.GetPathCount(), 0);
    Frame(entering);
    EXPECT_TRUE(entering.IsAnimationDone());
    EXPECT_TRUE(Near(gl.PixelAt(100, 60), kPageBlue));
}

} // namespace
