// Text metrics, measuring and DrawText into a memory DC's bitmap. Glyph advances are whole pixels,
// so the extent of a text is the sum of its characters' extents, as GDI reports them.
#include <algorithm>

#include "GdiInternal.h"
#include "platform/Kernel.h"
#include "platform/Text.h"

using namespace plat::gdi;

namespace {

// Three parallel arrays with one entry per code point, so an index into one is valid in the
// others. Code that drops or adds a character must change all three together.
struct Chars {
    std::vector<char32_t> cp;
    std::vector<int> unitEnd; // index just past the code point's last UTF-16 unit
    std::vector<bool> underline;
};

// UTF-16 to code points; a lone surrogate becomes U+FFFD.
void Decode(const WCHAR* s, int n, Chars& out) {
    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, with len 2 and a unitEnd
    // of 2. The i + 1 < n test keeps a high surrogate in the last unit from reading past the text;
    // it falls through to U+FFFD.
    for (int i = 0; i < n;) {
        char32_t c = s[i];
        int len = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            len = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        i += len;
        out.cp.push_back(c);
        out.unitEnd.push_back(i);
        out.underline.push_back(false);
    }
}

// Wrap treats each character in these ranges as a word of its own, so a line may break on either
// side of it without a space.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// One output line with its own copy of the characters, so Ellipsis can trim it without touching
// the source. width caches the sum of the advances and must be updated whenever cp changes.
struct Line {
    std::vector<char32_t> cp;
    std::vector<bool> underline;
    int width = 0;
};

class Layout {
  public:
    explicit Layout(RealFont* f) : m_font(f) {}
    int Advance(char32_t c) { return GlyphOf(m_font, c).advance; }
    int Width(const std::vector<char32_t>& cps, size_t from, size_t to) {
        int w = 0;
        for (size_t i = from; i < to; ++i)
            w += Advance(cps[i]);
        return w;
    }

    // Copies the half-open range [from, to). An empty range still adds a line of width 0, which is
    // how a blank line takes up height.
    void Add(const Chars& c, size_t from, size_t to, std::vector<Line>& lines) {
        Line l;
        l.cp.assign(c.cp.begin() + from, c.cp.begin() + to);
        l.underline.assign(c.underline.begin() + from, c.underline.begin() + to);
        l.width = Width(l.cp, 0, l.cp.size());
        lines.push_back(std::move(l));
    }

    // Greedy breaking between words and around CJK characters; a word longer than the width keeps
    // its own line.
    void Wrap(const Chars& c, size_t from, size_t to, int maxWidth, std::vector<Line>& lines) {
        // Spaces at the start or end of a line fall outside this range, so they are neither drawn
        // nor measured.
        size_t lineStart = from, lineEnd = from; // [lineStart, lineEnd): words placed so far
        int lineWidth = 0;
        size_t i = from;
        bool any = false;
        while (i < to) {
            size_t j = i;
            if (c.cp[i] == u' ') {
                while (j < to && c.cp[j] == u' ')
                    ++j;
                i = j; // spaces count only when a word follows on the same line
                continue;
            }
            if (IsCjk(c.cp[i]))
                j = i + 1;
            else
                while (j < to && c.cp[j] != u' ' && !IsCjk(c.cp[j]))
                    ++j;
            // The gap from the previous word's end to this word: zero between adjacent CJK
            // characters, and zero for the first word, which drops leading spaces.
            const int spaces = any ? Width(c.cp, lineEnd, i) : 0;
            const int word = Width(c.cp, i, j);
            // With advances of 10 and maxWidth 50, "ab cd ef" places ab (20), then cd (20 + 10 +
            // 20 = 50, which still fits); ef would reach 80, so "ab cd" is emitted and ef starts
            // the next line. Testing any first keeps an overlong first word from emitting an empty
            // line.
            if (any && lineWidth + spaces + word > maxWidth) {
                Add(c, lineStart, lineEnd, lines);
                lineStart = i;
                lineWidth = word;
            } else {
                if (!any) lineStart = i;
                lineWidth += spaces + word;
            }
            lineEnd = j;
            any = true;
            i = j;
        }
        // Text that is empty or all spaces still yields one line, so blank paragraphs keep their
        // height.
        if (any)
            Add(c, lineStart, lineEnd, lines);
        else
            lines.push_back(Line{});
    }

    // Keeps the longest prefix that leaves room for three dots. With advances of 10 and maxWidth
    // 50, a line of six characters keeps two: 20 + 30 = 50. If even the dots don't fit, keep stays
    // 0 and the line becomes just the dots, wider than maxWidth.
    void Ellipsis(Line& l, int maxWidth) {
        if (l.width <= maxWidth) return;
        const int dots = 3 * Advance(u'.');
        int w = 0;
        size_t keep = 0;
        while (keep < l.cp.size() && w + Advance(l.cp[keep]) + dots <= maxWidth)
            w += Advance(l.cp[keep++]);
        l.cp.resize(keep);
        l.underline.resize(keep);
        for (int k = 0; k < 3; ++k) {
            l.cp.push_back(u'.');
            l.underline.push_back(false);
        }
        l.width = w + dots;
    }

  private:
    RealFont* m_font;
};

// c is the glyph's coverage from 0 to 255, used as the weight of the text colour over the existing
// pixel. Adding 127 rounds the division to nearest: background 0, colour 255 and coverage 128 give
// 32767 / 255 = 128.
void Blend(Bitmap* bm, int x, int y, const uint8_t fg[3], int c) {
    if (c >= 255) {
        WritePixel(bm, x, y, fg);
        return;
    }
    uint8_t px[3];
    ReadPixel(bm, x, y, px);
    for (int k = 0; k < 3; ++k)
        px[k] = static_cast<uint8_t>((px[k] * (255 - c) + fg[k] * c + 127) / 255);
    WritePixel(bm, x, y, px);
}

// Rectangles that don't overlap give right < left or bottom < top; the pixel tests in DrawLine
// then accept nothing.
RECT Intersect(RECT a, const RECT& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a;
}

// Draws one line with its top at y, glyph by glyph from pen position x0. The clip must lie inside
// the bitmap, since it is the only bounds check before pixels are touched.
void DrawLine(Bitmap* bm, RealFont* font, const Line& l, int x0, int y, const RECT& clip,
              const uint8_t fg[3]) {
    const FontMetrics& m = MetricsOf(font);
    const int baseline = y + m.ascent;
    // Bars are a sixteenth of the em high but at least one pixel, so small fonts keep a visible
    // line: an em of 32 gives 2, an em of 10 gives 1.
    const int thick = std::max(1, m.emHeight / 16);
    const int ulY = baseline + std::max(1, m.descent / 3);
    const bool ulAll = Underlined(font), strike = StruckOut(font);
    int pen = x0;
    for (size_t i = 0; i < l.cp.size(); ++i) {
        const Glyph& g = GlyphOf(font, l.cp[i]);
        // A glyph's bitmap is offset from the pen by its own bearings, so it may start left of the
        // pen or reach beyond its advance.
        const int gx = pen + g.left, gy = baseline - g.top;
        for (int row = 0; row < g.height; ++row) {
            const int py = gy + row;
            if (py < clip.top || py >= clip.bottom) continue;
            const uint8_t* cov = &g.coverage[static_cast<size_t>(row) * g.width];
            for (int col = 0; col < g.width; ++col) {
                const int px = gx + col;
                if (cov[col] && px >= clip.left && px < clip.right) Blend(bm, px, py, fg, cov[col]);
            }
        }
        // Spans the glyph's advance rather than its bitmap, so the bars of neighbouring characters
        // join up and spaces are covered too.
        auto bar = [&](int top) {
            for (int py = top; py < top + thick; ++py)
                if (py >= clip.top && py < clip.bottom)
                    for (int px = std::max<int>(pen, clip.left);
                         px < std::min<int>(pen + g.advance, clip.right); ++px)
                        WritePixel(bm, px, py, fg);
        };
        if (ulAll || l.underline[i]) bar(ulY);
        if (strike) bar(baseline - m.ascent / 3);
        pen += g.advance;
    }
}

} // namespace

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC lptm) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Font* f = dc ? DcFont(dc) : nullptr;
    if (!f || !lptm) return FALSE;
    const FontMetrics& m = MetricsOf(f->real);
    TEXTMETRIC tm{};
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmHeight = m.ascent + m.descent;
    // The part of the height beyond the em: ascent 15, descent 4 and em 16 give 3. The clamp
    // covers fonts whose height is less than the em.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - m.emHeight);
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    tm.tmWeight = m.weight;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = LogPixelsLocked();
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = f->lf.lfItalic;
    tm.tmUnderlined = f->lf.lfUnderline;
    tm.tmStruckOut = f->lf.lfStrikeOut;
    // The low bit set means a variable pitch; outline (2) and TrueType (4) fonts.
    tm.tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : 1) | 2 | 4);
    tm.tmCharSet = f->lf.lfCharSet;
    *lptm = tm;
    return TRUE;
}

// lpSize covers the whole string whatever nMaxExtent is. alpDx receives a running width for each
// UTF-16 unit, even past the fit, so it must hold cchString entries.
BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR lpszStr, int cchString, int nMaxExtent, LPINT lpnFit, LPINT alpDx,
                          SIZE* lpSize) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Font* f = dc ? DcFont(dc) : nullptr;
    if (!f || !lpSize || cchString < 0 || (!lpszStr && cchString > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Chars c;
    Decode(lpszStr, cchString, c);
    int w = 0, fit = 0, unit = 0;
    bool fitting = true;
    for (size_t i = 0; i < c.cp.size(); ++i) {
        w += GlyphOf(f->real, c.cp[i]).advance;
        if (w > nMaxExtent) fitting = false;
        // Both units of a surrogate pair get the same width and are counted together, so the fit
        // never splits a pair. With advances of 10 and a limit of 25, three characters give 10,
        // 20, 30 and a fit of 2.
        for (; unit < c.unitEnd[i]; ++unit) {
            if (alpDx) alpDx[unit] = w;
            if (fitting) ++fit;
        }
    }
    if (lpnFit) *lpnFit = fit;
    const FontMetrics& m = MetricsOf(f->real);
    lpSize->cx = w;
    lpSize->cy = m.ascent + m.descent;
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR lpString, int c, SIZE* lpSize) {
    // The limit of 0 affects only the fit count, which isn't requested. The lock is taken in the
    // callee; std::mutex isn't recursive, so it must not be held here.
    return GetTextExtentExPoint(hdc, lpString, c, 0, nullptr, nullptr, lpSize);
}

int DrawText(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Font* f = dc ? DcFont(dc) : nullptr;
    if (!f || !lprc || !lpchText) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means the text ends at its terminating null.
    if (cchText < 0) cchText = static_cast<int>(wcslen16(lpchText));
    RealFont* font = f->real;
    const FontMetrics& m = MetricsOf(font);
    const int lineHeight = m.ascent + m.descent;

    // Prefix characters: "&x" underlines x, "&&" is one "&".
    Chars c;
    if (format & DT_NOPREFIX) {
        Decode(lpchText, cchText, c);
    } else {
        Chars raw;
        Decode(lpchText, cchText, raw);
        bool underlineNext = false;
        for (size_t i = 0; i < raw.cp.size(); ++i) {
            // "a&bc" becomes "abc" with b underlined. In "&&" the second one fails this test and
            // is kept without underline; a lone "&" at the end disappears.
            if (raw.cp[i] == u'&' && !underlineNext) {
                underlineNext = true;
                continue;
            }
            c.cp.push_back(raw.cp[i]);
            c.unitEnd.push_back(raw.unitEnd[i]);
            c.underline.push_back(underlineNext && raw.cp[i] != u'&');
            underlineNext = false;
        }
    }

    Layout layout(font);
    const int rectWidth = lprc->right - lprc->left;
    std::vector<Line> lines;
    const size_t n = c.cp.size();
    if (format & DT_SINGLELINE) {
        layout.Add(c, 0, n, lines);
    } else {
        size_t start = 0;
        // Runs one step past the last character so that the text after the final break is emitted
        // too; "a\n" therefore makes two lines, the second empty.
        for (size_t i = 0; i <= n; ++i) {
            const bool end = i == n;
            if (!end && c.cp[i] != u'\r' && c.cp[i] != u'\n') continue;
            if (format & DT_WORDBREAK)
                layout.Wrap(c, start, i, rectWidth, lines);
            else
                layout.Add(c, start, i, lines);
            // A CR LF pair counts as one break, while a lone CR or LF also ends a line.
            if (!end && c.cp[i] == u'\r' && i + 1 < n && c.cp[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    // Empty text has produced one blank line by now; removing it makes the height 0.
    if (n == 0) lines.clear();

    int maxWidth = 0;
    for (const Line& l : lines)
        maxWidth = std::max(maxWidth, l.width);
    const int height = static_cast<int>(lines.size()) * lineHeight;
    // Measuring returns before the ellipsis step, so the rectangle gets the untrimmed width. Only
    // right and bottom change, and nothing is drawn.
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + maxWidth;
        lprc->bottom = lprc->top + height;
        return height;
    }
    if (format & DT_END_ELLIPSIS)
        for (Line& l : lines)
            layout.Ellipsis(l, rectWidth);

    int y = lprc->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = lprc->top + (lprc->bottom - lprc->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = lprc->bottom - lineHeight;
    }
    // Measured from the rectangle's top to the text's bottom, including any vertical offset: a 16
    // pixel line centred in a height of 40 starts at 12 and returns 28.
    const int result = y - lprc->top + height;
    Bitmap* bm = DcBitmap(dc);
    if (!bm) return result;
    // DT_NOCLIP lifts only the limit of the caller's rectangle; the bitmap's bounds apply either
    // way.
    RECT clip{0, 0, bm->width, bm->height};
    if (!(format & DT_NOCLIP)) clip = Intersect(clip, *lprc);
    const uint8_t fg[3] = {GetRValue(dc->text), GetGValue(dc->text), GetBValue(dc->text)};
    for (const Line& l : lines) {
        int x = lprc->left;
        if (format & DT_CENTER)
            x = lprc->left + (rectWidth - l.width) / 2;
        else if (format & DT_RIGHT)
            x = lprc->right - l.width;
        // Must come before DrawLine, or the fill would cover the glyphs. It spans the line's own
        // width, not the whole rectangle.
        if (dc->bkMode == OPAQUE)
            FillBitmapRect(bm, Intersect(RECT{x, y, x + l.width, y + lineHeight}, clip), dc->bk);
        DrawLine(bm, font, l, x, y, clip, fg);
        y += lineHeight;
    }
    return result;
}
