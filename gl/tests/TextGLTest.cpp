#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Log.h"

namespace {

TEST(TextGL, SizesScalesAndWidthLimit) {
    CTextGL t;
    EXPECT_EQ(t.GetFontSize(), 32);
    EXPECT_EQ(t.GetMaxWidth(), 200);
    EXPECT_FALSE(t.IsMaxWidthOn());
    EXPECT_EQ(t.GetFontIndex(), 6);
    EXPECT_TRUE(t.IsShapingDisabled());
    struct {
        float y;
        int size;
    } scales[] = {{1.0f, 32}, {0.75f, 24}, {0.4f, 12}, {0.99f, 31}, {3.5f, 112}};
    for (auto c : scales) {
        t.SetTextScale(1.0f, c.y);
        EXPECT_EQ(t.GetFontSize(), c.size) << c.y;
    }
    t.SetFontSize(40);
    EXPECT_EQ(t.GetFontSize(), 40);
    EXPECT_EQ(t.GetTextScaleX(), 1.0f);
    EXPECT_EQ(t.GetTextScaleY(), 1.0f);

    t.SetMaxWidth(1, -5);
    EXPECT_TRUE(t.IsMaxWidthOn());
    EXPECT_EQ(t.GetMaxWidth(), 60);
    t.SetMaxWidth(0, 500);
    EXPECT_FALSE(t.IsMaxWidthOn());
    EXPECT_EQ(t.GetMaxWidth(), 60);
    t.SetMaxWidth(1, 320);
    EXPECT_EQ(t.GetMaxWidth(), 320);
}

TEST(TextGL, SetTextCopiesAndShapesOnlyWhenAsked) {
    CTextGL t;
    const char16_t word[] = u"\u0628\u0627";
    t.SetText(word);
    EXPECT_EQ(std::u16string(t.GetText()), word); // shaping off: unchanged
    EXPECT_NE(t.GetText(), word);                 // a copy
    t.SetShapingDisabled(0);
    t.SetText(word);
    EXPECT_EQ(std::u16string(t.GetText()), u"\uFE8E\uFE91");
    t.SetText(u"\u0628"); // one character is never shaped
    EXPECT_EQ(std::u16string(t.GetText()), u"\u0628");
    t.SetText(nullptr);
    EXPECT_EQ(t.GetText(), nullptr);
}

class TextDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * 800);
        ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
        ASSERT_TRUE(text.IsReady());
        const GLfloat white[4] = {1, 1, 1, 1};
        text.SetColor(white, FALSE);
    }
    void TearDown() override { CTextGL::ReleaseSharedState(); }

    // Largest x and y of the points of the last draw.
    static POINT MaxPoint() {
        POINT p{-1, -1};
        for (int i = 0; i < CTextGL::LastPointCount(); ++i) {
            p.x = std::max<LONG>(p.x, CTextGL::PointVertices()[2 * i]);
            p.y = std::max<LONG>(p.y, CTextGL::PointVertices()[2 * i + 1]);
        }
        return p;
    }

    gltest::GlTestContext gl;
    CTextGL text;
};

TEST_F(TextDraw, FontSizeIsClampedToTheNinetySixFonts) {
    int w12, h12, w14, h14, w109, h109, w200, h200;
    text.SetTextScale(1.0f, 0.4f); // 12
    text.MeasureText(u"Abc", &w12, &h12);
    text.SetFontSize(14);
    text.MeasureText(u"Abc", &w14, &h14);
    text.SetFontSize(109);
    text.MeasureText(u"Abc", &w109, &h109);
    text.SetFontSize(200);
    text.MeasureText(u"Abc", &w200, &h200);
    EXPECT_EQ(w12, w14);
    EXPECT_EQ(h12, h14);
    EXPECT_EQ(w200, w109);
    EXPECT_EQ(h200, h109);
    EXPECT_GT(h109, 5 * h14);
    // Size s is an em of s x 96 / 72 pixels.
    EXPECT_GE(h14, 18);
    int w, h;
    text.MeasureText(nullptr, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(TextDraw, SecondInitFontsKeepsTheFontsAndWidthScaleNarrows) {
    int w1, h1, w2, h2;
    text.SetFontSize(32);
    text.MeasureText(u"Measure me", &w1, &h1);
    CTextGL other;
    other.InitFonts(nullptr, 1, 2.0f); // shared state exists: only stored
    EXPECT_EQ(other.GetFontIndex(), 1);
    other.SetFontSize(32);
    other.MeasureText(u"Measure me", &w2, &h2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);

    // Created afresh with the start-up scale of an 800 x 480 screen: narrower, same height.
    CTextGL::ReleaseSharedState();
    CTextGL narrow;
    narrow.InitFonts(nullptr, 6, 480.0f * 1.7906977f / 800.0f);
    narrow.SetFontSize(32);
    narrow.MeasureText(u"Measure me", &w2, &h2);
    EXPECT_LT(w2, w1);
    EXPECT_GT(w2, w1 * 8 / 10);
    EXPECT_EQ(h2, h1);
}

TEST_F(TextDraw, PointColoursAndAlphaFromCoverage) {
    const GLfloat red[4] = {1, 0, 0, 1};
    text.SetColor(red, FALSE);
    text.SetAlpha(0.5f, FALSE);
    text.SetLuminance(1.0f);
    text.SetFontSize(40);
    text.SetText(u"Hello");
    text.Render();
    const int n = CTextGL::LastPointCount();
    ASSERT_GT(n, 200);
    int full = 0, partial = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* c = CTextGL::PointColors() + 4 * i;
        ASSERT_EQ(c[0], 255);
        ASSERT_EQ(c[1], 0);
        ASSERT_EQ(c[2], 0);
        ASSERT_LE(c[3], 127);
        full += c[3] == 127;
        partial += c[3] < 127;
    }
    EXPECT_GT(full, 100);   // black GDI pixels: the whole alpha byte
    EXPECT_GT(partial, 20); // anti-aliased edges
    // Luminance darkens the colour bytes.
    text.SetLuminance(0.5f);
    text.Render();
    EXPECT_EQ(CTextGL::PointColors()[0], 127);
}

// Every GDI pixel the text touched is one point, in scan order; its alpha follows the blue field.
TEST_F(TextDraw, PointsFollowTheBitmapPixelByPixel) {
    text.SetAlpha(0.8f, FALSE); // alpha byte 204
    text.SetFontSize(28);
    text.SetText(u"Qg\u4E2D");
    int w, h;
    text.GetTextExtent(&w, &h);
    text.Render();
    int i = 0, greys = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t p = CTextGL::SharedPixel(x, y);
            if (p == 0xFFFF) continue;
            ASSERT_LT(i, CTextGL::LastPointCount());
            ASSERT_EQ(CTextGL::PointVertices()[2 * i], x);
            ASSERT_EQ(CTextGL::PointVertices()[2 * i + 1], y);
            const unsigned expected = p == 0 ? 204u : 204u * (31u - (p & 0x1Fu)) / 31u;
            ASSERT_EQ(CTextGL::PointColors()[4 * i + 3], expected) << x << "," << y;
            greys += p != 0;
            ++i;
        }
    EXPECT_EQ(i, CTextGL::LastPointCount());
    EXPECT_GT(greys, 10);
}

TEST_F(TextDraw, EveryPointLightsItsOwnPixelAtTheObjectsPosition) {
    text.SetFontSize(32);
    text.SetText(u"Tuner");
    text.SetPos(-100, 50, 0, FALSE); // top-left of the text at window (300, 190)
    text.Render();
    const int n = CTextGL::LastPointCount();
    ASSERT_GT(n, 100);
    const gltest::Image img = gl.ReadImage();
    int lit = 0;
    RECT box{800, 480, 0, 0};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x)
            if (img.rgba[(static_cast<size_t>(y) * 800 + x) * 4] != 0) {
                ++lit;
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    // No two points share a pixel and none is lost (points of alpha 0 are dropped by the alpha test).
    int visible = 0;
    for (int i = 0; i < n; ++i)
        visible += CTextGL::PointColors()[4 * i + 3] > 0;
    EXPECT_EQ(lit, visible);
    int w, h;
    text.GetTextExtent(&w, &h);
    EXPECT_GE(box.left, 300);
    EXPECT_LE(box.left, 305);
    EXPECT_GE(box.top, 190);
    EXPECT_LE(box.right, 300 + w);
    EXPECT_LE(box.bottom, 190 + h);
}

TEST_F(TextDraw, WidthLimitCutsWithAnEllipsis) {
    text.SetFontSize(24);
    const char16_t* caption = u"Bluetooth audio settings page";
    int mw, mh;
    text.MeasureText(caption, &mw, &mh);
    ASSERT_GT(mw, 250);
    ASSERT_LT(mw, 800);
    text.SetText(caption);

    text.SetMaxWidth(1, 200);
    int w, h;
    text.GetTextExtent(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, mh);
    text.Render();
    const POINT cut = MaxPoint();
    EXPECT_LT(cut.x, 200);
    EXPECT_GT(cut.x, 170);

    text.SetMaxWidth(0, 200);
    text.Render();
    EXPECT_GT(MaxPoint().x, mw - 10);
}

TEST_F(TextDraw, LinesThatFitAreDrawnAtOnceTallTextLineByLine) {
    text.SetFontSize(24);
    int w1, lineH;
    text.MeasureText(u"One", &w1, &lineH);
    text.SetText(u"One\nTwo\nThree");
    text.Render();
    EXPECT_GT(MaxPoint().y, 2 * lineH); // the third line is in the same draw

    // Taller than the screen: drawn line by line, each line its own draw.
    std::u16string tall;
    for (int i = 0; i < 30; ++i)
        tall += u"Line\n";
    tall += u"Last";
    text.SetText(tall.c_str());
    text.SetPos(-300, 200, 0, FALSE);
    glClear(GL_COLOR_BUFFER_BIT);
    text.Render();
    EXPECT_EQ(text.GetPosX(), -300);
    EXPECT_EQ(text.GetPosY(), 200);
    EXPECT_EQ(std::u16string(text.GetText()), tall);
    // The last draw was the last line alone, lowered 30 lines off the screen.
    EXPECT_LT(MaxPoint().y, lineH);
    // Lines lower on the screen were drawn: pixels in the bottom rows.
    const gltest::Image img = gl.ReadImage();
    bool bottom = false;
    for (int x = 100; x < 200 && !bottom; ++x)
        for (int y = 440; y < 480 && !bottom; ++y)
            bottom = img.rgba[(static_cast<size_t>(y) * 800 + x) * 4] != 0;
    EXPECT_TRUE(bottom);
}

TEST_F(TextDraw, NothingToDrawAndMissingContext) {
    text.SetText(u"");
    text.Render();
    text.SetText(nullptr);
    text.Render();
    CTextGL::ReleaseSharedState();
    plat::LogCapture log;
    text.SetText(u"abc");
    text.DrawTextPoints(u"abc");
    EXPECT_TRUE(log.Contains("##invalid g_img!!\r\n"));
}

} // namespace
