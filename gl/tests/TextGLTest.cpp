#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "gl/tests/RefImages.h"
#include "gl/tests/TextTestHelpers.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Log.h"

namespace {

using tktest::Hex;

// Two names in reading order and as drawn: letters in visual order, in their joining forms.
const std::u16string kFairuz = u"\u0641\u064A\u0631\u0648\u0632";
const std::u16string kFairuzDrawn = u"\uFEAF\uFEED\uFEAE\uFEF4\uFED3";
const std::u16string kBeirut = u"\u0628\u064A\u0631\u0648\u062A";
const std::u16string kBeirutDrawn = u"\uFE95\uFEED\uFEAE\uFEF4\uFE91";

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

TEST(TextGL, RightToLeftTextsAreDrawnInVisualOrderAndShaped) {
    const struct {
        const char* what;
        std::u16string in;
        std::u16string drawn;
    } cases[] = {
        // Persian words with a zero-width non-joiner: one run; the letters beside it take their
        // word-end and word-start forms, and the non-joiner itself is not drawn.
        {"Sync", u"\u0647\u0645\u06AF\u0627\u0645\u200C\u0633\u0627\u0632\u06CC",
         u"\uFBFC\uFEAF\uFE8E\uFEB3\uFEE1\uFE8E\uFB95\uFEE4\uFEEB"},
        {"Dial", u"\u0634\u0645\u0627\u0631\u0647\u200C\u06AF\u06CC\u0631\u06CC",
         u"\uFBFC\uFEAE\uFBFF\uFB94\uFEE9\uFEAD\uFE8E\uFEE4\uFEB7"},
        {"Songs", u"\u0622\u0647\u0646\u06AF\u200C\u0647\u0627", u"\uFE8E\uFEEB\uFB93\uFEE8\uFEEB\uFE81"},
        {"a sentence with two non-joiners read right to left",
         u"\u06A9\u062A\u0627\u0628\u200C\u0647\u0627 \u0631\u0627 "
         u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0646\u0645",
         u"\uFEE2\uFEE7\uFE8D\uFEEE\uFEA7\uFBFD\uFEE3 \uFE8D\uFEAD \uFE8E\uFEEB\uFE8F\uFE8E\uFE98\uFB90"},
        // A line that starts in Arabic reads right to left; numbers and Latin keep their own order.
        {"Arabic, digits and Latin", u"\u0627\u0644\u062D\u0641\u0644\u0629 2010 Live",
         u"Live 2010 \uFE94\uFEE0\uFED4\uFEA4\uFEDF\uFE8D"},
        {"Persian digits keep their order", u"\u0622\u0647\u0646\u06AF \u06F1\u06F2",
         u"\u06F1\u06F2 \uFB93\uFEE8\uFEEB\uFE81"},
        {"a final full stop stands at the line's reading end", kBeirut + u".", u"." + kBeirutDrawn},
        {"brackets are mirrored", u"(" + kBeirut + u")", u"(" + kBeirutDrawn + u")"},
        {"a number between two runs belongs to them", u"FM " + kFairuz + u" 2010 " + kBeirut,
         u"FM " + kBeirutDrawn + u" 2010 " + kFairuzDrawn},
        {"digits after the last run keep their place in a Latin line", u"Track 5 " + kFairuz + u" 2010",
         u"Track 5 " + kFairuzDrawn + u" 2010"},
        // Several runs: each is reordered and shaped on its own.
        {"two runs with Latin between", u"Live " + kFairuz + u" in " + kBeirut,
         u"Live " + kFairuzDrawn + u" in " + kBeirutDrawn},
        {"two runs with Latin between, read right to left", kFairuz + u" Live " + kBeirut,
         kBeirutDrawn + u" Live " + kFairuzDrawn},
        {"a run ending the text with a space", u"FM " + kFairuz + u" ", u"FM  " + kFairuzDrawn},
        {"a right-to-left line ending with a space", kFairuz + u" ", u" " + kFairuzDrawn},
        // A zero-width joiner joins the letter beside it; direction marks change nothing in a word.
        {"joiner after heh", u"\u0647\u200D", u"\uFEEB"},
        {"joiner before beh", u"\u200D\u0628", u"\uFE90"},
        {"direction mark inside a word", u"FM \u0628\u0627\u200E\u062A\u0646",
         u"FM \uFEE6\uFE97\uFE8E\uFE91"},
        {"right-to-left mark inside a run", kFairuz + u"\u200F " + kBeirut,
         kBeirutDrawn + u" " + kFairuzDrawn},
        // Every line on its own, each in the direction of its first letter.
        {"lines", kFairuz + u" 1\nLive " + kBeirut, u"1 " + kFairuzDrawn + u"\nLive " + kBeirutDrawn},
    };
    CTextGL t;
    t.SetShapingDisabled(0);
    for (const auto& c : cases) {
        t.SetText(c.in.c_str());
        EXPECT_EQ(Hex(t.GetText()), Hex(c.drawn)) << c.what;
        ASSERT_NE(t.GetSourceText(), nullptr) << c.what;
        EXPECT_EQ(std::u16string(t.GetSourceText()), c.in) << c.what;
    }
    // Nothing right to left: stored as it came, no reading-order copy.
    t.SetText(u"Radio FM 87.5 (3)");
    EXPECT_EQ(std::u16string(t.GetText()), u"Radio FM 87.5 (3)");
    EXPECT_EQ(t.GetSourceText(), nullptr);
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

// A caption drawn again is not laid out again, yet every change that alters its points does: its
// text, size, box, and fonts made anew; colour and alpha apply to kept points. Each draw must equal
// the same caption drawn by a fresh object.
TEST_F(TextDraw, KeptPointsAreThoseAFreshDrawWouldMake) {
    using Points = std::pair<std::vector<short>, std::vector<unsigned char>>;
    auto last = [] {
        const int n = CTextGL::LastPointCount();
        return Points(std::vector<short>(CTextGL::PointVertices(), CTextGL::PointVertices() + 2 * n),
                      std::vector<unsigned char>(CTextGL::PointColors(), CTextGL::PointColors() + 4 * n));
    };
    struct Look {
        const char16_t* text;
        int size;
        float alpha;
        int maxWidth; // 0: none
    };
    auto draw = [&](CTextGL& t, const Look& l) {
        t.SetFontSize(l.size);
        t.SetAlpha(l.alpha, FALSE);
        t.SetMaxWidth(l.maxWidth ? 1 : 0, l.maxWidth ? l.maxWidth : 200);
        t.SetText(l.text);
        t.Render();
        return last();
    };
    auto fresh = [&](const Look& l) {
        CTextGL t;
        t.InitFonts(nullptr, 6, 1.0f);
        const GLfloat white[4] = {1, 1, 1, 1};
        t.SetColor(white, FALSE);
        return draw(t, l);
    };
    const Look looks[] = {
        {u"Music", 30, 1.0f, 0},          {u"Music", 30, 1.0f, 0}, {u"Radio", 30, 1.0f, 0},
        {u"Radio", 36, 1.0f, 0},          {u"Radio", 36, 0.4f, 0}, {u"Radio Stations", 36, 1.0f, 90},
        {u"Radio Stations", 36, 1.0f, 0}, {u"Music", 30, 1.0f, 0},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(std::to_string(l.size) + " " + std::to_string(l.alpha) + " " +
                     std::to_string(l.maxWidth));
        const Points kept = draw(text, l);
        ASSERT_GT(kept.first.size(), 0u);
        EXPECT_EQ(kept, fresh(l));
    }
    // A caption without ink keeps no points: drawn again, it draws none (and copies nothing).
    {
        CTextGL blank;
        blank.InitFonts(nullptr, 6, 1.0f);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(draw(blank, {u"   ", 30, 1.0f, 0}).first.empty());
    }
    EXPECT_EQ(draw(text, looks[0]), fresh(looks[0])) << "a caption after the blank one";
    // Fonts made anew (another face): the kept points are not reused.
    CTextGL::ReleaseSharedState();
    ASSERT_EQ(text.InitFonts(nullptr, 1, 1.0f), 1);
    const Points other = draw(text, looks[0]);
    CTextGL t;
    t.InitFonts(nullptr, 1, 1.0f);
    const GLfloat white[4] = {1, 1, 1, 1};
    t.SetColor(white, FALSE);
    EXPECT_EQ(other, draw(t, looks[0]));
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

// Points of the last draw as (x, y, alpha) triples.
std::vector<int> Points() {
    std::vector<int> p;
    for (int i = 0; i < CTextGL::LastPointCount(); ++i) {
        p.push_back(CTextGL::PointVertices()[2 * i]);
        p.push_back(CTextGL::PointVertices()[2 * i + 1]);
        p.push_back(CTextGL::PointColors()[4 * i + 3]);
    }
    return p;
}

TEST_F(TextDraw, ReorderedTextsAreBrokenAndCutInReadingOrder) {
    text.SetShapingDisabled(0);
    text.SetFontSize(32);
    // "Connect the device with the cable" / "and Bluetooth".
    const std::u16string first =
        u"\u062F\u0633\u062A\u06AF\u0627\u0647 \u0631\u0627 \u0628\u0627 \u06A9\u0627\u0628\u0644";
    const std::u16string second = u"\u0648 \u0628\u0644\u0648\u062A\u0648\u062B";
    auto drawn = [&](const std::u16string& s, int* width) {
        text.SetText(s.c_str());
        text.GetTextExtent(width, nullptr);
        return std::u16string(text.GetText());
    };
    int wFirst = 0, wCut = 0, unused = 0;
    const std::u16string firstDrawn = drawn(first, &wFirst);
    const std::u16string secondDrawn = drawn(second, &unused);
    const std::u16string cutDrawn = drawn(first + u"...", &wCut);
    ASSERT_EQ(cutDrawn.substr(0, 3), u"..."); // the dots at the reading end: the left
    const std::u16string whole = first + u" " + second;

    text.SetText(whole.c_str());
    EXPECT_EQ(Hex(text.FitToWidth(wFirst, TRUE)), Hex(firstDrawn + u"\n" + secondDrawn));
    EXPECT_EQ(Hex(text.FitToWidth(wCut, FALSE)), Hex(cutDrawn));
    EXPECT_EQ(Hex(text.FitToWidth(2000, TRUE)), Hex(text.GetText())); // fits: as it is

    // Drawn with a width limit: the points of the cut text drawn whole.
    text.SetText((first + u"...").c_str());
    text.Render();
    const std::vector<int> cut = Points();
    ASSERT_FALSE(cut.empty());
    text.SetText(whole.c_str());
    text.SetMaxWidth(1, wCut);
    text.Render();
    EXPECT_EQ(Points(), cut);
    text.SetMaxWidth(0, 0);

    // Wider than the screen: the line drawn is the text's first line in reading order.
    CTextGL::ReleaseSharedState();
    ScreenMetrics::SetForTesting(wFirst, 480);
    ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
    text.SetText(first.c_str());
    text.Render();
    const std::vector<int> firstLine = Points();
    text.SetText(whole.c_str());
    text.Render();
    EXPECT_EQ(Points(), firstLine);
    CTextGL::ReleaseSharedState();
    ScreenMetrics::ResetForTesting();
}

// A two-line Persian paragraph with non-joiners, a Latin word, digits and a full stop.
TEST_F(TextDraw, PersianParagraphReference) {
    text.SetShapingDisabled(0);
    text.SetFontSize(28);
    text.SetText(
        u"\u062F\u0633\u062A\u06AF\u0627\u0647 \u0631\u0627 \u0628\u0627 \u06A9\u0627\u0628\u0644 USB "
        u"\u0628\u0647 \u0647\u0645\u06AF\u0627\u0645\u200C\u0633\u0627\u0632\u06CC\n"
        u"\u0622\u0647\u0646\u06AF\u200C\u0647\u0627 (\u06F1\u06F2) \u0648\u0635\u0644 "
        u"\u06A9\u0646\u06CC\u062F.");
    text.SetPos(-380, 100, 0, FALSE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    text.Render();
    reftest::ExpectMatchesReference(gl.ReadImage(), "text_persian_paragraph");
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
