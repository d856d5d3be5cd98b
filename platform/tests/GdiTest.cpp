#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Gdi.h"
#include "platform/Window.h"

namespace {

// A memory DC with a bottom-up 5-6-5 DIB section selected, white brush, black on opaque white.
class Canvas {
  public:
    Canvas(int w, int h) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = plat::CreateDib565(dc, w, h, &bits);
        oldBitmap = SelectObject(dc, bitmap);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        stride = ((w * 16 + 31) / 32) * 4;
        Clear();
    }
    ~Canvas() {
        SelectObject(dc, oldBitmap);
        if (font) {
            SelectObject(dc, GetStockObject(SYSTEM_FONT));
            DeleteObject(font);
        }
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Clear() {
        RECT all{0, 0, width, height};
        FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void UseFont(const char16_t* face, int emPixels, int width = 0, int quality = ANTIALIASED_QUALITY) {
        LOGFONT lf{};
        lf.lfHeight = -emPixels;
        lf.lfWidth = width;
        lf.lfWeight = FW_NORMAL;
        lf.lfQuality = static_cast<BYTE>(quality);
        std::u16string f(face);
        std::memcpy(lf.lfFaceName, f.c_str(), (f.size() + 1) * sizeof(char16_t));
        HFONT next = CreateFontIndirect(&lf);
        SelectObject(dc, next);
        if (font) DeleteObject(font);
        font = next;
    }
    // Pixel at (x, y), y from the top.
    uint16_t At(int x, int y) const {
        const uint8_t* row = static_cast<const uint8_t*>(bits) + static_cast<size_t>(height - 1 - y) * stride;
        return static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
    }
    // Bounding box of the non-white pixels; empty when none.
    RECT Ink() const {
        RECT r{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) != 0xFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    int InkCount() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += At(x, y) != 0xFFFF;
        return n;
    }
    SIZE Extent(const char16_t* s) {
        SIZE sz{};
        GetTextExtentExPoint(dc, s, static_cast<int>(std::u16string(s).size()), 0, nullptr, nullptr, &sz);
        return sz;
    }

    int width, height, stride = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HFONT font = nullptr;
    void* bits = nullptr;
};

TEST(GdiFonts, UnitFacesMapToInstalledFamilies) {
    struct Case {
        const char16_t* face;
        const char* file;
    } cases[] = {
        {u"Tahoma", "DejaVuSans.ttf"},
        {u"Segoe UI", "DejaVuSans.ttf"},
        {u"Myriad Pro", "DejaVuSans.ttf"},
        {u"HelveticaNeueLT Pro 45 Lt", "DejaVuSans.ttf"},
        {u"Arial", "LiberationSans-Regular"},
        {u"Times New Roman", "LiberationSerif-Regular"},
        {u"Courier New", "LiberationMono-Regular"},
    };
    for (const Case& c : cases) {
        const std::string path = plat::GdiFontFileFor(c.face, FW_NORMAL);
        EXPECT_NE(path.find(c.file), std::string::npos) << path;
    }
    EXPECT_NE(plat::GdiFontFileFor(u"Tahoma", FW_BOLD).find("Bold"), std::string::npos);
}

// fontconfig started early on a worker (twice: the second asks for nothing more) leaves the
// choices as they are; run in a fresh process, where no font was made before.
TEST(GdiFonts, AWarmUpBeforeTheFirstFontLeavesTheSameChoices) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat::WarmUpGdiFonts();
            plat::WarmUpGdiFonts();
            const bool ok = plat::GdiFontFileFor(u"Tahoma", FW_NORMAL).find("DejaVuSans.ttf") != std::string::npos &&
                            plat::GdiFontFileFor(u"Arial", FW_NORMAL).find("LiberationSans-Regular") !=
                                std::string::npos;
            plat::WarmUpGdiFonts(); // after the first font: nothing to start
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GdiFonts, LogPixelsDefaultsTo96AndIsASetting) {
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
    plat::SetGdiLogPixels(120);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 120);
    plat::SetGdiLogPixels(96);
}

TEST(GdiFonts, MetricsAndNarrowing) {
    Canvas cv(64, 64);
    cv.UseFont(u"Tahoma", 32);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(cv.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 32);
    EXPECT_LT(tm.tmHeight, 48);
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 32);
    EXPECT_GT(tm.tmAveCharWidth, 10);
    const SIZE natural = cv.Extent(u"abcdefghij");

    // A font created with half the average width draws about half as wide.
    cv.UseFont(u"Tahoma", 32, tm.tmAveCharWidth / 2);
    const SIZE narrow = cv.Extent(u"abcdefghij");
    EXPECT_NEAR(narrow.cx, natural.cx / 2, natural.cx / 10);
    EXPECT_EQ(narrow.cy, natural.cy);
}

TEST(GdiText, ExtentsAddUpAndFit) {
    Canvas cv(16, 16);
    cv.UseFont(u"Arial", 20);
    const char16_t* s = u"Hello, world";
    int dx[12] = {};
    int fit = -1;
    SIZE sz{};
    ASSERT_TRUE(GetTextExtentExPoint(cv.dc, s, 12, 50, &fit, dx, &sz));
    EXPECT_EQ(dx[11], sz.cx);
    for (int i = 1; i < 12; ++i)
        EXPECT_GE(dx[i], dx[i - 1]);
    ASSERT_GT(fit, 0);
    ASSERT_LT(fit, 12);
    EXPECT_LE(dx[fit - 1], 50);
    EXPECT_GT(dx[fit], 50);

    RECT rc{0, 0, 10, 10};
    EXPECT_EQ(DrawText(cv.dc, s, -1, &rc, DT_CALCRECT | DT_NOPREFIX), sz.cy);
    EXPECT_EQ(rc.right, sz.cx);
    EXPECT_EQ(rc.bottom, sz.cy);

    // Lines at "\n", each tmHeight high; the widest decides.
    RECT two{0, 0, 10, 10};
    DrawText(cv.dc, u"ab\nHello, world", -1, &two, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(two.bottom, 2 * sz.cy);
    EXPECT_EQ(two.right, sz.cx);
}

TEST(GdiText, BlackOnWhiteAntialiasedInto565) {
    Canvas cv(120, 60);
    cv.UseFont(u"Tahoma", 40);
    RECT rc{0, 0, 120, 60};
    DrawText(cv.dc, u"Oa", -1, &rc, DT_NOPREFIX | DT_NOCLIP);
    int black = 0, grey = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint16_t p = cv.At(x, y);
            if (p == 0xFFFF) continue;
            if (p == 0) {
                ++black;
                continue;
            }
            ++grey;
            // Grey: the three fields tell the same coverage.
            const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            EXPECT_LE(std::abs(r - b), 1);
            EXPECT_LE(std::abs(g / 2 - b), 1);
        }
    EXPECT_GT(black, 50);
    EXPECT_GT(grey, 20); // anti-aliased edges

    // Without anti-aliasing only black and white remain.
    cv.Clear();
    cv.UseFont(u"Tahoma", 40, 0, NONANTIALIASED_QUALITY);
    DrawText(cv.dc, u"Oa", -1, &rc, DT_NOPREFIX | DT_NOCLIP);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_TRUE(cv.At(x, y) == 0 || cv.At(x, y) == 0xFFFF);
    EXPECT_GT(cv.InkCount(), 50);
}

TEST(GdiText, BottomUpRowsTopRowLast) {
    Canvas cv(8, 4);
    HBRUSH black = CreateSolidBrush(0);
    RECT top{0, 0, 8, 1};
    FillRect(cv.dc, &top, black);
    const uint16_t* words = static_cast<const uint16_t*>(cv.bits);
    EXPECT_EQ(words[3 * 8], 0);  // last row in memory is the top row
    EXPECT_EQ(words[0], 0xFFFF); // first row in memory is the bottom row
    DeleteObject(black);
}

TEST(GdiText, EndEllipsisStaysInsideTheWidth) {
    Canvas cv(400, 40);
    cv.UseFont(u"Tahoma", 20);
    const char16_t* longText = u"A caption that is far too long for its button";
    RECT rc{0, 0, 100, 40};
    DrawText(cv.dc, longText, -1, &rc, DT_NOPREFIX | DT_NOCLIP);
    EXPECT_GT(cv.Ink().right, 150); // unclipped: runs past the rectangle
    cv.Clear();
    DrawText(cv.dc, longText, -1, &rc, DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS);
    const RECT ink = cv.Ink();
    EXPECT_LE(ink.right, 100);
    EXPECT_GT(ink.right, 80);
    // The last pixels are the dots: the rightmost columns hold ink only near the baseline.
    TEXTMETRIC tm{};
    GetTextMetrics(cv.dc, &tm);
    for (int y = 0; y < tm.tmAscent / 2; ++y)
        EXPECT_EQ(cv.At(ink.right - 1, y), 0xFFFF) << y;

    // A text that fits is drawn whole, without dots.
    cv.Clear();
    RECT wide{0, 0, 400, 40};
    DrawText(cv.dc, u"Short", -1, &wide, DT_NOPREFIX | DT_END_ELLIPSIS);
    EXPECT_NEAR(cv.Ink().right, cv.Extent(u"Short").cx, 3);
}

TEST(GdiText, WordBreakWrapsBetweenWordsAndAroundCjk) {
    Canvas cv(16, 16);
    cv.UseFont(u"Tahoma", 20);
    const SIZE one = cv.Extent(u"word");
    const SIZE two = cv.Extent(u"word word");
    RECT rc{0, 0, two.cx, 10};
    DrawText(cv.dc, u"word word word", -1, &rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(rc.bottom, 2 * one.cy); // "word word" / "word"
    EXPECT_EQ(rc.right, two.cx);
    RECT less{0, 0, two.cx - 1, 10};
    DrawText(cv.dc, u"word word word", -1, &less, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(less.bottom, 3 * one.cy);

    const SIZE han = cv.Extent(u"中");
    RECT cjk{0, 0, han.cx * 3, 10};
    DrawText(cv.dc, u"中文字体测试", -1, &cjk, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(cjk.bottom, 2 * han.cy);

    // A single word wider than the rectangle keeps its line.
    RECT narrow{0, 0, 5, 10};
    DrawText(cv.dc, u"word", -1, &narrow, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(narrow.bottom, one.cy);
}

TEST(GdiText, CharactersMissingFromTheFaceComeFromFallbackFonts) {
    Canvas cv(200, 60);
    cv.UseFont(u"Arial", 32); // Liberation Sans: neither Han nor Arabic presentation forms
    // Han from Noto Sans CJK: a full-width ideograph is one em wide.
    EXPECT_EQ(cv.Extent(u"中").cx, 32);
    RECT rc{0, 0, 200, 60};
    DrawText(cv.dc, u"中", -1, &rc, DT_NOPREFIX);
    const int han = cv.InkCount();
    cv.Clear();
    DrawText(cv.dc, u"\U0010FFFD", -1, &rc, DT_NOPREFIX); // no font has it: the missing-glyph box
    const int box = cv.InkCount();
    EXPECT_NE(han, box);
    EXPECT_GT(han, 30);
    // Lam-alef and beh initial from DejaVu Sans.
    cv.Clear();
    DrawText(cv.dc, u"\uFEFB\uFE91", -1, &rc, DT_NOPREFIX);
    EXPECT_GT(cv.InkCount(), 30);
}

TEST(GdiText, BackgroundModesAndAlignment) {
    Canvas cv(200, 40);
    cv.UseFont(u"Tahoma", 20);
    HBRUSH black = CreateSolidBrush(0);
    RECT all{0, 0, 200, 40};
    FillRect(cv.dc, &all, black);
    // Opaque: the text's cell is filled with the background colour.
    RECT rc{0, 0, 200, 40};
    DrawText(cv.dc, u"x", -1, &rc, DT_NOPREFIX);
    EXPECT_EQ(cv.At(0, 0), 0xFFFF);
    FillRect(cv.dc, &all, black);
    EXPECT_EQ(SetBkMode(cv.dc, TRANSPARENT), OPAQUE);
    SetTextColor(cv.dc, RGB(255, 255, 255));
    DrawText(cv.dc, u"x", -1, &rc, DT_NOPREFIX);
    EXPECT_EQ(cv.At(0, 0), 0);
    EXPECT_GT(200 * 40 - cv.InkCount(), 10); // white glyph pixels on black
    SetBkMode(cv.dc, OPAQUE);
    SetTextColor(cv.dc, 0);
    DeleteObject(black);

    // Right and centre alignment move the text; the null brush paints nothing.
    cv.Clear();
    DrawText(cv.dc, u"Right", -1, &rc, DT_NOPREFIX | DT_RIGHT);
    EXPECT_GE(cv.Ink().right, 197);
    cv.Clear();
    DrawText(cv.dc, u"Mid", -1, &rc, DT_NOPREFIX | DT_CENTER);
    const RECT mid = cv.Ink();
    EXPECT_NEAR((mid.left + mid.right) / 2, 100, 4);
    EXPECT_EQ(FillRect(cv.dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 1);
    EXPECT_EQ(cv.Ink().left, mid.left);

    // Clipped to the rectangle without DT_NOCLIP.
    cv.Clear();
    RECT small{0, 0, 10, 40};
    DrawText(cv.dc, u"Wide text", -1, &small, DT_NOPREFIX);
    EXPECT_LE(cv.Ink().right, 10);
}

TEST(GdiText, PrefixUnlessNoPrefix) {
    Canvas cv(16, 16);
    cv.UseFont(u"Tahoma", 20);
    RECT a{0, 0, 10, 10}, b{0, 0, 10, 10}, c{0, 0, 10, 10};
    DrawText(cv.dc, u"&File", -1, &a, DT_CALCRECT);
    DrawText(cv.dc, u"File", -1, &b, DT_CALCRECT | DT_NOPREFIX);
    DrawText(cv.dc, u"&File", -1, &c, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(c.right, b.right);
}

TEST(GdiObjects, SelectionAndDeletion) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // Nothing to draw into before a bitmap is selected; measuring works.
    RECT rc{0, 0, 10, 10};
    EXPECT_GT(DrawText(dc, u"abc", -1, &rc, DT_NOPREFIX), 0);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3; // odd width: rows are padded to 4 bytes
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biBitCount = 16;
    bi.bmiHeader.biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bi.bmiColors, masks, sizeof(masks));
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObject(ToGdiObj(bm), sizeof(info), &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidthBytes, 8);
    EXPECT_EQ(info.bmBits, bits);

    HGDIOBJ old = SelectObject(dc, bm);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(DeleteObject(bm)); // still selected
    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, bm), nullptr); // one DC at a time
    DeleteDC(other);
    EXPECT_EQ(SelectObject(dc, old), ToGdiObj(bm));
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_FALSE(DeleteObject(bm));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock objects stay
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);

    // Unsupported formats are refused.
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    EXPECT_EQ(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(DrawText(dc, u"abc", -1, &rc, 0), 0);
}

} // namespace
