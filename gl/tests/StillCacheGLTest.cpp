// The still picture of a page: which changes count against it (and that a live subtree's do not),
// that the picture comes back pixel for pixel with the GL state as it was, when it may stand, and a
// page that uses it drawing exactly what it draws without it through presses, fades and motion.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ButtonGL.h"
#include "gl/StillCacheGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/ToolkitTestHelpers.h"

namespace {

using gltest::GlTestContext;
using tktest::TestControl;

// Window, UI screen and viewport all use this size, and the touch points below are worked out from
// it, so changing it moves them all together.
constexpr int kW = 160;
constexpr int kH = 96;

class StillCacheTest : public ::testing::Test {
  protected:
    // Objects local to a test body are destroyed before the fixture's members, so textures and
    // pictures made there go while this context object still exists.
    GlTestContext gl;
    tktest::ScreenScope screen{kW, kH};

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kW, kH)) << gl.Error();
        gl.SetupUiProjection();
    }
    // Starts a frame. The identity load drops the translation of the previous call, so repeated
    // frames do not drift; the scene is then set back by twice the screen width, -320 here.
    static void Clear(float r, float g, float b) {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
    // Blended rectangles and a linearly filtered texture at a fraction of a pixel: every channel,
    // alpha included, is something other than a plain fill.
    void DrawScene(CTextureGL& texture) {
        const GLfloat a[4] = {0.9f, 0.2f, 0.1f, 0.6f};
        const GLfloat b[4] = {0.1f, 0.7f, 0.9f, 0.35f};
        CObjectGL::DrawColorRect(-20.0f, 5.0f, 90.0f, 50.0f, a);
        CObjectGL::DrawColorRect(25.3f, -10.7f, 70.0f, 40.0f, b);
        const GLfloat white[4] = {1, 1, 1, 0.8f};
        CObjectGL::DrawTextureNinePatch(&texture, -40.4f, -20.6f, 30.0f, 20.0f, 4.0f, white, TRUE,
                                        static_cast<float>(GL_MODULATE), TRUE);
    }
    static void MakeTexture(CTextureGL& texture) {
        std::vector<uint8_t> px(16 * 16 * 4);
        // A pattern that changes from byte to byte and does not simply repeat: byte 7 gives 259 +
        // 1 = 260, kept as 4. A picture shifted or filtered differently would therefore show in
        // the pixels.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
        // A fatal assertion only leaves this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(texture.CreateFromPixels(px.data(), 16, 16, 4, GL_LINEAR, 0));
    }
};

// Each change on an object of a plain tree, and the same change inside a live subtree.
TEST_F(StillCacheTest, ChangesCountUnlessTheyLieInALiveSubtree) {
    CTextureGL texture;
    ASSERT_NO_FATAL_FAILURE(MakeTexture(texture));
    struct Case {
        const char* name;
        std::function<void(CButtonGL&)> change;
        // Expected result under a plain parent; under a live parent the expectation is false for
        // every row.
        bool counts;
    };
    const GLfloat red[4] = {1, 0, 0, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    // The rows that must not count repeat the state the loop below sets up (position 10, 5, size
    // 40 x 20, caption "Text") or the button's defaults. Changing that setup turns them into real
    // changes.
    const Case cases[] = {
        {"alpha changed", [](CButtonGL& b) { b.SetAlpha(0.5f, FALSE); }, true},
        {"alpha set to what it is", [](CButtonGL& b) { b.SetAlpha(1.0f, FALSE); }, false},
        {"fade started", [](CButtonGL& b) { b.SetAlpha(0.0f, TRUE); }, true},
        {"hidden", [](CButtonGL& b) { b.Show(FALSE, FALSE); }, true},
        {"shown again while shown", [](CButtonGL& b) { b.Show(TRUE, FALSE); }, false},
        {"moved", [](CButtonGL& b) { b.SetPos(12, 5, 0, FALSE); }, true},
        {"put where it is", [](CButtonGL& b) { b.SetPos(10, 5, 0, FALSE); }, false},
        {"coloured", [&](CButtonGL& b) { b.SetColor(red, FALSE); }, true},
        {"given its own colour", [&](CButtonGL& b) { b.SetColor(black, FALSE); }, false},
        {"luminance", [](CButtonGL& b) { b.SetLuminance(0.5f); }, true},
        {"same luminance", [](CButtonGL& b) { b.SetLuminance(1.0f); }, false},
        {"resized", [](CButtonGL& b) { b.SetSizeWH(41, 20, FALSE); }, true},
        {"same size", [](CButtonGL& b) { b.SetSizeWH(40, 20, FALSE); }, false},
        {"scaled", [](CButtonGL& b) { b.SetScale(1.2f, 1.0f, 1.0f, FALSE); }, true},
        {"disabled", [](CButtonGL& b) { b.SetEnable(FALSE); }, true},
        {"animation path", [](CButtonGL& b) { b.SetAnimation(22, nullptr); }, true},
        {"a frame while nothing moves", [](CButtonGL& b) { b.StepAnimation(); }, false},
        {"caption changed", [](CButtonGL& b) { b.SetCaption(u"Other", FALSE, nullptr); }, true},
        {"caption set to what it is", [](CButtonGL& b) { b.SetCaption(u"Text", FALSE, nullptr); }, false},
        {"selected", [](CButtonGL& b) { b.SetState(CButtonGL::STATE_SELECTED, FALSE); }, true},
        {"state it has", [](CButtonGL& b) { b.SetState(CButtonGL::STATE_NORMAL, FALSE); }, false},
        {"pressed",
         [](CButtonGL& b) {
             // The button sits at 10, 5 from the screen's centre with y pointing up, while touch y
             // points down: the press lands at 90, 43, the button's middle.
             b.OnTouchDown(POINT{kW / 2 + 10, kH / 2 - 5});
         },
         true},
        {"caption colour", [&](CButtonGL& b) { b.SetCaptionColor(red, nullptr); }, true},
    };
    for (const bool live : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (live ? " (live subtree)" : ""));
            TestControl parent(1, kW, kH);
            // The mark goes on the parent and not on the button, so the live runs show that a
            // change looks further up the tree than the object it happens to.
            parent.SetLiveContent(live);
            CButtonGL b;
            b.Initialize(2, &parent, &texture, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            b.SetSizeWH(40, 20, FALSE);
            b.SetPos(10, 5, 0, FALSE);
            b.SetCaption(u"Text", FALSE, nullptr);
            // One frame is stepped before the revision is read, so that work left over from the
            // setup is not counted as part of the change under test.
            b.StepAnimation();
            const uint64_t before = stillgl::Revision();
            c.change(b);
            // Only a difference is asked for, not a step of one, so a change may raise the
            // revision more than once. "moved" must differ under the plain parent and stay equal
            // under the live one.
            EXPECT_EQ(stillgl::Revision() != before, c.counts && !live);
        }
    }
}

// Changes that are no object's count always: textures and the text object's shaping.
TEST_F(StillCacheTest, TextureAndShapingChangesAlwaysCount) {
    CTextureGL texture;
    uint64_t before = stillgl::Revision();
    ASSERT_NO_FATAL_FAILURE(MakeTexture(texture));
    EXPECT_NE(stillgl::Revision(), before) << "upload";
    before = stillgl::Revision();
    texture.Release();
    EXPECT_NE(stillgl::Revision(), before) << "release";

    CTextGL text; // live itself: its per-caption moves do not count
    before = stillgl::Revision();
    text.SetPos(30, 10, 0, FALSE);
    text.SetAlpha(0.5f, FALSE);
    EXPECT_EQ(stillgl::Revision(), before) << "the text object moved for a caption";
    // Toggling instead of setting a fixed value makes this a real change whatever the setting was
    // before.
    text.SetShapingDisabled(!text.IsShapingDisabled());
    EXPECT_NE(stillgl::Revision(), before) << "shaping";
}

TEST_F(StillCacheTest, PictureComesBackPixelForPixelAndLeavesTheStateAsItWas) {
    CTextureGL texture;
    ASSERT_NO_FATAL_FAILURE(MakeTexture(texture));
    const GLfloat overlay[4] = {1.0f, 1.0f, 0.2f, 0.45f};

    Clear(0.2f, 0.3f, 0.4f);
    DrawScene(texture);
    CStillCacheGL cache;
    // The picture is taken before the overlay is drawn. Taken after it, the overlay would be part
    // of the picture and be blended a second time below.
    ASSERT_TRUE(cache.Capture(stillgl::Revision()));
    CObjectGL::DrawColorRect(10.0f, 0.0f, 60.0f, 60.0f, overlay);
    const gltest::Image drawn = gl.ReadImage();

    GLint bindingBefore = 0;
    // A loud colour replaces the finished frame, so a picture that draws nothing or leaves a gap
    // cannot pass on pixels left from before.
    Clear(1.0f, 0.0f, 1.0f);
    // The binding and the environment mode are given known values before the draw, so that the
    // queries after it can tell whether Draw put them back.
    glBindTexture(GL_TEXTURE_2D, texture.GetID());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bindingBefore);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ASSERT_TRUE(cache.CanDraw());
    cache.Draw();
    GLint binding = 0, env = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(binding, bindingBefore);
    EXPECT_EQ(env, GL_MODULATE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    // The live part over the picture blends as it did over the drawn scene.
    CObjectGL::DrawColorRect(10.0f, 0.0f, 60.0f, 60.0f, overlay);
    const gltest::Image cached = gl.ReadImage();
    ASSERT_EQ(cached.rgba.size(), drawn.rgba.size());
    EXPECT_TRUE(cached.rgba == drawn.rgba);
    EXPECT_EQ(cache.Draws(), 1);
    EXPECT_EQ(cache.Captures(), 1);
}

TEST_F(StillCacheTest, PictureStandsOnlyForItsRevisionAndViewport) {
    CStillCacheGL cache;
    EXPECT_FALSE(cache.CanDraw()) << "nothing captured";
    Clear(0.1f, 0.1f, 0.1f);
    ASSERT_TRUE(cache.Capture(stillgl::Revision()));
    EXPECT_TRUE(cache.CanDraw());
    // The revision is moved on without touching any object or pixel: the number alone decides that
    // the picture no longer stands.
    stillgl::NoteChange();
    EXPECT_FALSE(cache.CanDraw()) << "changed since";
    ASSERT_TRUE(cache.Capture(stillgl::Revision()));
    // Here the revision still matches the capture, so the refusal comes from the invalidation
    // itself.
    cache.Invalidate();
    EXPECT_FALSE(cache.CanDraw()) << "invalidated";
    ASSERT_TRUE(cache.Capture(stillgl::Revision()));
    glViewport(0, 0, kW / 2, kH);
    EXPECT_FALSE(cache.CanDraw()) << "another viewport";
    // Going back to the old viewport is enough, with no new capture: a mismatch refuses the
    // picture but does not throw it away.
    glViewport(0, 0, kW, kH);
    EXPECT_TRUE(cache.CanDraw());
    cache.Release();
    EXPECT_FALSE(cache.HasTexture());
    EXPECT_FALSE(cache.CanDraw()) << "released";
}

// A page with a still child and a live one drawn over it, as a page that keeps a picture draws.
class CachedPage : public CPanelGL {
  public:
    TestControl still{1, 60, 40};
    TestControl live{2, 30, 20};
    CachedPage() {
        // Only the still child is attached to the page. The live one is drawn by hand in Render
        // and marked live, so its moves and alpha changes leave the picture standing.
        still.AttachTo(this);
        live.SetLiveContent(1);
        still.fill[0] = 0.3f;
        still.fill[3] = 0.7f;
        live.fill[1] = 0.2f;
        live.fill[3] = 0.5f;
    }
    // RenderStillPart gets the still drawing as a callback, which it can leave out when the
    // picture stands. The live child must stay outside the callback, or it would freeze into the
    // picture, and after it, so that it blends on top. Both children take the page's alpha without
    // animation and so follow its fade; setting an unchanged alpha does not count as a change.
    // EndRender is reached only when BeginRender agreed.
    void Render() override {
        if (!BeginRender()) return;
        RenderStillPart([this] {
            still.SetAlpha(m_fAlpha, FALSE);
            still.Render();
        });
        live.SetAlpha(m_fAlpha, FALSE);
        live.Render();
        EndRender();
    }
    BOOL OnGesture(const void*) override { return FALSE; }
};

TEST_F(StillCacheTest, PageDrawsTheSameWithAndWithoutItsPicture) {
    // Two equal pages get the same steps; only one keeps a picture, and the other supplies the
    // expected pixels.
    CachedPage cached, plain;
    cached.EnableStillCache(1);
    struct Step {
        const char* name;
        std::function<void(CachedPage&)> act;
        bool pictureDrawn; // on the last of the step's frames
    };
    // The steps run in order on the same two pages and build on each other: a finger put down
    // stays down until a later step ends the press, and the hidden child stays hidden until it is
    // shown again.
    const Step steps[] = {
        {"still", [](CachedPage&) {}, true},
        {"live part moves", [](CachedPage& p) { p.live.SetPos(20, -15, 0, FALSE); }, true},
        {"finger down",
         [](CachedPage& p) {
             p.OnTouchDown(POINT{kW / 2, kH / 2});
         },
         false},
        {"finger up",
         [](CachedPage& p) {
             p.OnTouchUp(POINT{kW / 2, kH / 2});
         },
         true},
        {"finger down again",
         [](CachedPage& p) {
             p.OnTouchDown(POINT{kW / 2, kH / 2});
         },
         false},
        {"left and entered again, the finger lifted elsewhere",
         [](CachedPage& p) {
             // No touch-up is sent here. Leaving and entering must end the press by itself, or the
             // page would go on drawing without its picture.
             p.OnQuitPanel(0, 0, nullptr);
             p.OnEnterPanel(0, 0, nullptr);
         },
         true},
        {"still part moves", [](CachedPage& p) { p.still.SetPos(-30, 10, 0, TRUE); }, true},
        {"still part hidden", [](CachedPage& p) { p.still.Show(FALSE, FALSE); }, true},
        {"still part shown", [](CachedPage& p) { p.still.Show(TRUE, FALSE); }, true},
        {"fade out begins", [](CachedPage& p) { p.SetAlpha(0.2f, TRUE); }, false},
        {"fade in", [](CachedPage& p) { p.SetAlpha(1.0f, TRUE); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(cached);
        s.act(plain);
        // Thirty frames give the animated move and the fade in time to settle, after which a new
        // picture can be taken and used; the fade out is expected to be still running at the last
        // one.
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            const int drawsBefore = cached.StillCache().Draws();
            Clear(0, 0, 0);
            // Both pages draw into the same framebuffer, so the reference is read back before the
            // clear for the second page.
            plain.Render();
            const gltest::Image want = gl.ReadImage();
            Clear(0, 0, 0);
            cached.Render();
            const gltest::Image got = gl.ReadImage();
            EXPECT_TRUE(got.rgba == want.rgba);
            // The pixels must match on every frame, also while things move, but use of the picture
            // is checked on the last one only, by whether the draw counter rose during that frame.
            if (frame == 29) EXPECT_EQ(cached.StillCache().Draws() > drawsBefore, s.pictureDrawn);
        }
    }
    cached.OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(cached.StillCache().HasTexture()) << "a page that goes keeps no picture";
}

} // namespace
