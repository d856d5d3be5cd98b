/*
 * Draws captions as GL points: GDI renders black text on white into a shared bitmap, and each
 * pixel that is not white becomes a point whose alpha follows the glyph's coverage. Render
 * measures the text if needed, then hands it whole or line by line to DrawTextPoints, which
 * rasterises it or reuses the object's cached points and colours them afresh. The contexts, fonts,
 * bitmap and point arrays are shared by all text objects, so InitFonts must run before drawing and
 * nothing draws after ReleaseSharedState until it runs again. Only MeasureTextAtSize takes the
 * lock and has a context of its own, for use from other threads.
 */
#include "gl/TextGL.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "gl/ArabicShaping.h"
#include "gl/ScreenMetrics.h"
#include "gl/StillCacheGL.h"
#include "gl/TextureGL.h"
#include "platform/Gdi.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace {

// One set for the whole program, created by the first InitFonts and kept to the end.
HDC g_hdc = nullptr;
HBITMAP g_hbm = nullptr;
HGDIOBJ g_oldBitmap = nullptr;
// Points into the pixel memory of g_hbm and goes away with it, so it is never freed by itself.
uint16_t* g_img = nullptr;
HFONT g_fonts[CTextGL::kFontCount] = {};
// Room for kMaxPoints points, two shorts each here and four bytes each in g_pColors. The GL array
// pointers refer straight to these buffers, and each draw overwrites them.
GLshort* g_pVertices = nullptr;
GLubyte* g_pColors = nullptr;
int g_nScreenW = 0;
int g_nScreenH = 0;
int g_nStride = 0; // bytes per DIB row
int g_nLastPoints = 0;
// Counts every making and dropping of the fonts: a cached caption of other fonts is never reused.
unsigned g_fontGeneration = 0;
CTextGL::DrawObserver g_pfnDrawObserver = nullptr;
void* g_pDrawObserverUser = nullptr;

// The screen rectangle (y from the top) that the points' bounding box covers under the current
// model view, projection and viewport.
RECT ProjectedBounds(int minX, int minY, int maxX, int maxY) {
    // GL matrices are stored by column, so element 4 * column + row is used in the products below.
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner picks the right side and bit 1 the lower one. The 1 added to the
        // maximum takes in the full extent of the last pixel: points 0 to 9 cover 0 to 10.
        const float in[4] = {static_cast<float>(corner & 1 ? maxX + 1 : minX),
                             static_cast<float>(corner & 2 ? maxY + 1 : minY), 0.0f, 1.0f};
        float eye[4], clip[4];
        for (int i = 0; i < 4; ++i)
            eye[i] = mv[i] * in[0] + mv[4 + i] * in[1] + mv[8 + i] * in[2] + mv[12 + i] * in[3];
        for (int i = 0; i < 4; ++i)
            clip[i] = pr[i] * eye[0] + pr[4 + i] * eye[1] + pr[8 + i] * eye[2] + pr[12 + i] * eye[3];
        // A corner with w = 0 has no place on the screen and is left out of the bounds.
        if (clip[3] == 0.0f) continue;
        const float sx =
            static_cast<float>(vp[0]) + (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(vp[2]);
        const float sy =
            static_cast<float>(vp[1]) + (clip[1] / clip[3] + 1.0f) * 0.5f * static_cast<float>(vp[3]);
        const float top = static_cast<float>(vp[3]) - sy;
        l = std::min(l, sx);
        r = std::max(r, sx);
        t = std::min(t, top);
        b = std::max(b, top);
    }
    // Still reversed only when no corner could be projected.
    if (l > r) return RECT{0, 0, 0, 0};
    return RECT{static_cast<LONG>(l + 0.5f), static_cast<LONG>(t + 0.5f), static_cast<LONG>(r + 0.5f),
                static_cast<LONG>(b + 0.5f)};
}
// Measuring for other threads: a second context, the same fonts.
HDC g_hdcMeasure = nullptr;
// Guards g_hdcMeasure while it is made, used and deleted. InitFonts creates that context after the
// fonts, and ReleaseSharedState drops it before them, so a measuring thread that finds it set also
// finds its fonts alive.
std::mutex g_measureLock;

// Numbers without a case, such as 0 and 4, fall back to Tahoma.
const WCHAR* FaceOf(int fontIndex) {
    switch (fontIndex) {
    case 1:
        return u"Courier New";
    case 2:
        return u"Arial";
    case 3:
        return u"Times New Roman";
    case 5:
        return u"Myriad Pro";
    case 6:
        return u"Segoe UI";
    case 7:
        return u"HelveticaNeueLT Pro 45 Lt";
    default:
        return u"Tahoma";
    }
}

// A negative height asks GDI for a character height without internal leading, and a width of 0 for
// the face's natural width.
HFONT MakeFont(const WCHAR* face, int height, int width) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = ANTIALIASED_QUALITY;
    // Stops one short of the array, so the zero from the initialiser ends even a name that is cut.
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirect(&lf);
}

size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The negated test sends NaN to 0 as well as negative values. Fractions are dropped: 0.5 gives
// 127.
GLubyte ColorByte(float v) {
    const float b = v * 255.0f;
    if (!(b > 0.0f)) return 0;
    return b >= 255.0f ? 255 : static_cast<GLubyte>(b);
}

} // namespace

// The points of the last text this object rasterised, with everything that shaped them. Colour and
// alpha are left out on purpose, since they are applied at each draw, so a fading caption reuses
// its points.
struct CTextGL::PointCache {
    unsigned generation = 0;
    int fontIndex = -1;
    int w = 0, h = 0;
    UINT format = 0;
    std::u16string text;
    std::vector<GLshort> vertices;  // x, y per point
    std::vector<uint16_t> coverage; // the 5-6-5 pixel under each point
};

CTextGL::CTextGL()
    : m_pText(nullptr), m_pSource(nullptr), m_bReady(0), m_nFontSize(32), m_fScaleX(1.0f), m_fScaleY(1.0f),
      m_bMaxWidth(0), m_nMaxWidth(200), m_nFontIndex(6), m_extent{0, 0, 0, 0}, m_bShapingOff(1),
      m_pShaper(new CTextArbicGL) {
    // The one text object draws every caption, moved and resized for each: its own changes are
    // those of the captions, which note theirs.
    SetLiveContent(1);
}

CTextGL::~CTextGL() {
    delete[] m_pText;
    delete[] m_pSource;
    delete m_pShaper;
}

BOOL CTextGL::IsAnimationDone() {
    m_bAnimationDone = CObjectGL::IsAnimationDone();
    return m_bAnimationDone;
}

// The face and width scale shape the fonts only while no shared context exists; a later call just
// stores the index and marks this object ready.
BOOL CTextGL::InitFonts(CSkinGL* skin, int fontIndex, float widthScale) {
    stillgl::NoteChange();
    SetSkin(skin);
    m_nFontIndex = fontIndex;
    if (!g_hdc) {
        g_nScreenW = ScreenMetrics::Width();
        g_nScreenH = ScreenMetrics::Height();
        g_hdc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        g_hbm = plat::CreateDib565(g_hdc, g_nScreenW, g_nScreenH, &bits); // bottom row first
        g_img = static_cast<uint16_t*>(bits);
        // DIB rows are padded to four bytes: a width of 801 needs 1602 bytes and takes 1604.
        g_nStride = ((g_nScreenW * 16 + 31) / 32) * 4;
        if (g_hbm) g_oldBitmap = SelectObject(g_hdc, g_hbm);
        SelectObject(g_hdc, GetStockObject(WHITE_BRUSH));
        // White paper and black ink are what the scan in DrawTextPoints relies on: 0xFFFF means
        // untouched and 0 means fully covered.
        SetBkMode(g_hdc, OPAQUE);
        SetBkColor(g_hdc, 0xFFFFFF);
        SetTextColor(g_hdc, 0);

        const WCHAR* face = FaceOf(fontIndex);
        const int dpi = GetDeviceCaps(g_hdc, LOGPIXELSY);
        for (int i = 0; i < kFontCount; ++i) {
            // Turns points into pixels: 12 points at 96 dpi give 16, negated for MakeFont.
            const int height = -(((kMinFontSize + i) * dpi) / 72);
            g_fonts[i] = MakeFont(face, height, 0);
            if (widthScale != 1.0f && widthScale > 0.0f && g_fonts[i]) {
                // Narrowed to the screen's aspect: the natural average width over the scale.
                HGDIOBJ old = SelectObject(g_hdc, g_fonts[i]);
                // An average width of 10 and a scale of 1.25 ask for a font 8 wide. The measured
                // font is deselected before it is deleted, as GDI does not delete an object that
                // is selected into a context.
                TEXTMETRIC tm{};
                GetTextMetrics(g_hdc, &tm);
                SelectObject(g_hdc, old);
                DeleteObject(g_fonts[i]);
                g_fonts[i] =
                    MakeFont(face, height, RoundFloat(static_cast<float>(tm.tmAveCharWidth) / widthScale));
            }
        }
        SelectObject(g_hdc, g_fonts[0]);
        {
            std::lock_guard<std::mutex> g(g_measureLock);
            g_hdcMeasure = CreateCompatibleDC(g_hdc);
        }
        ++g_fontGeneration;
        // If either allocation fails its pointer stays null, and DrawTextPoints then returns
        // without drawing.
        if (!g_pVertices) g_pVertices = new (std::nothrow) GLshort[2 * kMaxPoints];
        if (!g_pColors) g_pColors = new (std::nothrow) GLubyte[4 * kMaxPoints];
        if (!g_pVertices || !g_pColors) OutputDebugString(u"##no memory for text points!!\r\n");
    }
    m_bReady = 1;
    return 1;
}

void CTextGL::SetShapingDisabled(BOOL flag) {
    // Every caption is drawn otherwise.
    if (flag != m_bShapingOff) stillgl::NoteChange();
    // SetText reads this flag, so a text already stored keeps its form until it is set again.
    m_bShapingOff = flag;
}

// Frees what InitFonts made, in an order GDI accepts: stock objects are selected first, then the
// contexts go, then the fonts and the bitmap. All pointers end up null, so a later InitFonts
// builds everything anew.
void CTextGL::ReleaseSharedState() {
    stillgl::NoteChange();
    ++g_fontGeneration;
    {
        std::lock_guard<std::mutex> g(g_measureLock);
        if (g_hdcMeasure) {
            SelectObject(g_hdcMeasure, GetStockObject(SYSTEM_FONT));
            DeleteDC(g_hdcMeasure);
        }
        g_hdcMeasure = nullptr;
    }
    if (g_hdc) {
        SelectObject(g_hdc, GetStockObject(SYSTEM_FONT));
        // The bitmap must leave the context before it can be deleted below.
        if (g_oldBitmap) SelectObject(g_hdc, g_oldBitmap);
        DeleteDC(g_hdc);
    }
    for (HFONT& f : g_fonts) {
        if (f) DeleteObject(f);
        f = nullptr;
    }
    if (g_hbm) DeleteObject(g_hbm);
    delete[] g_pVertices;
    delete[] g_pColors;
    g_hdc = nullptr;
    g_hbm = nullptr;
    g_oldBitmap = nullptr;
    g_img = nullptr;
    g_pVertices = nullptr;
    g_pColors = nullptr;
    g_nLastPoints = 0;
}

// This count and the two arrays describe the last text that got as far as being turned into
// points, by whichever object.
int CTextGL::LastPointCount() {
    return g_nLastPoints;
}
const short* CTextGL::PointVertices() {
    return g_pVertices;
}
const unsigned char* CTextGL::PointColors() {
    return g_pColors;
}

// Takes y from the top although the bitmap stores its bottom row first: at a height of 480, y = 0
// reads row 479. Outside the bitmap, or without one, the answer is white.
uint16_t CTextGL::SharedPixel(int x, int y) {
    if (!g_img || x < 0 || y < 0 || x >= g_nScreenW || y >= g_nScreenH) return 0xFFFF;
    const uint8_t* row =
        reinterpret_cast<const uint8_t*>(g_img) + static_cast<size_t>(g_nScreenH - 1 - y) * g_nStride;
    return reinterpret_cast<const uint16_t*>(row)[x];
}

// Zeros mean not measured, which makes Render measure again. Whatever alters the text, size or
// width limit has to call this.
void CTextGL::ClearCachedExtent() {
    std::memset(m_extent, 0, sizeof(m_extent));
}

// Stores its own copy, so the caller's buffer may go; it must not be m_pText itself, which is
// freed first. With shaping on, a text holding right-to-left characters is kept twice: m_pText in
// display order for drawing and m_pSource in reading order for breaking.
void CTextGL::SetText(const WCHAR* text) {
    delete[] m_pText;
    delete[] m_pSource;
    m_pText = nullptr;
    m_pSource = nullptr;
    // A new text is measured anew.
    ClearCachedExtent();
    if (!text) return;
    const size_t n = Length(text);
    m_pText = new WCHAR[n + 1];
    std::memcpy(m_pText, text, (n + 1) * sizeof(WCHAR));
    if (!m_bShapingOff && n >= 2 && CTextArbicGL::HoldsRightToLeft(m_pText)) {
        // Kept for laying out in reading order: lines are broken or cut before they are reordered.
        m_pSource = new WCHAR[n + 1];
        std::memcpy(m_pSource, text, (n + 1) * sizeof(WCHAR));
        m_pShaper->ReorderText(m_pText, CTextArbicGL::kFirstStrong);
    }
}

// Measures with whatever font is selected, so SelectFontForSize has to come first. Without a
// context the width is 0.
int CTextGL::LineWidth(const WCHAR* text, size_t n) {
    SIZE sz{};
    if (g_hdc) GetTextExtentExPoint(g_hdc, text, static_cast<int>(n), 0, nullptr, nullptr, &sz);
    return sz.cx;
}

std::u16string CTextGL::VisualLine(const WCHAR* s, size_t n, int base) {
    std::vector<WCHAR> v;
    m_pShaper->ReorderLine(s, n, base, v);
    return std::u16string(v.begin(), v.end());
}

// Returns display-order text whose lines fit the width, broken at spaces when wrap is set and
// otherwise cut with dots. Lines that fit stay as they are, and a text without a reading-order
// copy is returned unchanged.
std::u16string CTextGL::FitToWidth(int width, BOOL wrap) {
    if (!m_pText) return {};
    if (!m_pSource) return m_pText;
    SelectFontForSize();
    std::u16string out;
    bool changed = false;
    const WCHAR* p = m_pSource;
    for (;;) {
        const WCHAR* e = p;
        while (*e && *e != u'\n' && *e != u'\r')
            ++e;
        const size_t n = static_cast<size_t>(e - p);
        // The whole line's direction holds for each of its pieces.
        const int base = CTextArbicGL::LineDirection(p, n);
        std::u16string line = VisualLine(p, n, base);
        if (LineWidth(line.c_str(), line.size()) > width) {
            changed = true;
            if (wrap) {
                // Greedy, between words, as the drawing would wrap; a word wider than the width
                // keeps a line of its own.
                size_t from = 0;
                std::u16string piece;
                while (from < n) {
                    while (from < n && p[from] == u' ')
                        ++from;
                    if (from == n) break;
                    // fits is the end of the longest run of words accepted so far. While it is 0
                    // the width is not tested, so the first word is taken whatever its width and
                    // the loop moves on each time.
                    size_t end = from, fits = 0;
                    while (end < n) {
                        size_t next = end;
                        while (next < n && p[next] == u' ')
                            ++next;
                        while (next < n && p[next] != u' ')
                            ++next;
                        const std::u16string candidate = VisualLine(p + from, next - from, base);
                        if (fits && LineWidth(candidate.c_str(), candidate.size()) > width) break;
                        piece = candidate;
                        fits = next;
                        end = next;
                    }
                    // Separates this piece from the one before, unless a break copied from the
                    // source already does so.
                    if (!out.empty() && out.back() != u'\n' && out.back() != u'\r') out.push_back(u'\n');
                    out += piece;
                    from = fits;
                }
                line.clear();
            } else {
                // The longest start of the line that fits with the dots after it in reading order.
                std::u16string logical(p, n);
                // Binary search over the length kept: lo is known to fit, and nothing above hi
                // does. If not even one character fits beside the dots, the dots stand alone.
                size_t lo = 0, hi = n;
                line = VisualLine(u"...", 3, base);
                while (lo < hi) {
                    // Rounded up so that mid lies above lo and the range shrinks each time.
                    // Stepping back from a surrogate pair can undo that: with lo 2, hi 3 and a low
                    // surrogate at index 3, mid falls back to 2 and the next test ends the search.
                    size_t mid = (lo + hi + 1) / 2;
                    if (mid < n && mid > 0 && (p[mid] & 0xFC00) == 0xDC00) --mid; // not inside a pair
                    if (mid <= lo) break;
                    const std::u16string cut = logical.substr(0, mid) + u"...";
                    const std::u16string v = VisualLine(cut.c_str(), cut.size(), base);
                    if (LineWidth(v.c_str(), v.size()) <= width) {
                        lo = mid;
                        line = v;
                    } else {
                        hi = mid - 1;
                    }
                }
            }
        }
        out += line;
        if (!*e) break;
        // The break character itself is copied, so a carriage return with a line feed passes as
        // two breaks around an empty line.
        out.push_back(*e);
        p = e + 1;
    }
    return changed ? out : std::u16string(m_pText);
}

void CTextGL::SetFontSize(int size) {
    m_nFontSize = size;
    m_fScaleX = m_fScaleY = 1.0f;
    ClearCachedExtent();
}

// Only y sets the font size, relative to 32: a scale of 0.5 selects size 16. SetFontSize does the
// reverse and puts both scales back to 1.
void CTextGL::SetTextScale(float x, float y) {
    m_fScaleX = x;
    m_fScaleY = y;
    m_nFontSize = static_cast<int>(y * 32.0f);
    ClearCachedExtent();
}

// A negative width becomes 60. Switching the limit off keeps the stored width.
void CTextGL::SetMaxWidth(BOOL on, int width) {
    if (on) m_nMaxWidth = width < 0 ? 60 : width;
    m_bMaxWidth = on;
    ClearCachedExtent();
}

// Sizes outside the range of made fonts take the nearest one. The choice lives in the shared
// context, so each measuring or drawing method selects its font again.
void CTextGL::SelectFontForSize() {
    const int index = std::clamp(m_nFontSize - kMinFontSize, 0, kFontCount - 1);
    if (g_hdc && g_fonts[index]) SelectObject(g_hdc, g_fonts[index]);
}

void CTextGL::MeasureText(const WCHAR* text, int* width, int* height) {
    int w = 0, h = 0;
    if (text && g_hdc) {
        SelectFontForSize();
        // The starting rectangle does not limit the result: with DT_CALCRECT and no word breaking,
        // DrawText widens it to the longest line and extends it over all lines. DT_NOPREFIX keeps
        // an ampersand as a character.
        RECT rc{0, 0, 10, 10};
        DrawText(g_hdc, text, -1, &rc, DT_CALCRECT | DT_NOPREFIX);
        w = rc.right - rc.left;
        h = rc.bottom - rc.top;
    }
    if (width) *width = w;
    if (height) *height = h;
}

// Gives the size MeasureText would give at that font size, but leaves the drawing context and this
// object's state alone. The lock is held throughout, so the context cannot be deleted midway.
void CTextGL::MeasureTextAtSize(int fontSize, const WCHAR* text, int* width, int* height) {
    int w = 0, h = 0;
    std::lock_guard<std::mutex> g(g_measureLock);
    const int index = std::clamp(fontSize - kMinFontSize, 0, kFontCount - 1);
    if (text && g_hdcMeasure && g_fonts[index]) {
        SelectObject(g_hdcMeasure, g_fonts[index]);
        RECT rc{0, 0, 10, 10};
        DrawText(g_hdcMeasure, text, -1, &rc, DT_CALCRECT | DT_NOPREFIX);
        w = rc.right - rc.left;
        h = rc.bottom - rc.top;
    }
    if (width) *width = w;
    if (height) *height = h;
}

// The screen limits come from the shared bitmap, which is just that large: a bigger area would be
// scanned past its end. A text 900 wide on a screen of 800 with a limit of 200 gets 200.
void CTextGL::ClampExtent(int measuredW, int measuredH, int* w, int* h) const {
    int cw = std::min(measuredW, g_nScreenW);
    if (m_bMaxWidth) cw = std::min(cw, m_nMaxWidth);
    *w = cw;
    *h = std::min(measuredH, g_nScreenH);
}

// Keeps the clamped size in the first two entries and the measured one in the last two. Render
// compares the heights to see whether the text must be split, and DrawTextPoints compares the
// widths to see whether it must be refitted.
void CTextGL::GetTextExtent(int* width, int* height) {
    int mw = 0, mh = 0, cw = 0, ch = 0;
    if (m_pText) {
        MeasureText(m_pText, &mw, &mh);
        ClampExtent(mw, mh, &cw, &ch);
    }
    m_extent[0] = cw;
    m_extent[1] = ch;
    m_extent[2] = mw;
    m_extent[3] = mh;
    if (width) *width = cw;
    if (height) *height = ch;
}

void CTextGL::DrawTextPoints(const WCHAR* text) {
    if (!text || !*text) return;
    if (!g_img) {
        OutputDebugString(u"##invalid g_img!!\r\n");
        return;
    }
    if (!g_hdc) {
        OutputDebugString(u"##invalid g_hdc!!\r\n");
        return;
    }
    if (!g_pVertices || !g_pColors) return;

    const GLubyte red = ColorByte(m_fLuminance * m_color[0]);
    const GLubyte green = ColorByte(m_fLuminance * m_color[1]);
    const GLubyte blue = ColorByte(m_fLuminance * m_color[2]);
    const unsigned alphaByte = ColorByte(m_fAlpha);

    SelectFontForSize();
    int w = 0, h = 0, measuredW = 0;
    UINT format = DT_NOPREFIX | DT_NOCLIP;
    // A stored extent is used once and cleared, so the next Render measures again. Such text is
    // cut with dots under a width limit and wrapped between words otherwise; text without an
    // extent is measured as a single line and always cut.
    if (m_extent[0] && m_extent[1]) {
        ClampExtent(m_extent[0], m_extent[1], &w, &h);
        measuredW = m_extent[2];
        format |= m_bMaxWidth ? DT_END_ELLIPSIS : DT_WORDBREAK;
        ClearCachedExtent();
    } else {
        SIZE sz{};
        GetTextExtentExPoint(g_hdc, text, static_cast<int>(Length(text)), 0, nullptr, nullptr, &sz);
        ClampExtent(sz.cx, sz.cy, &w, &h);
        measuredW = sz.cx;
        format |= DT_END_ELLIPSIS;
    }
    if (w <= 0 || h <= 0) return;
    // A reordered text that does not fit is broken or cut in reading order, so its first line
    // shows its start and the dots stand at its end.
    std::u16string fitted;
    // Compares pointers: m_pSource belongs to the whole text, so a single line handed over by
    // Render is not refitted. fitted is declared outside this block because text points into it
    // until the end of the method.
    if (measuredW > w && m_pSource && text == m_pText) {
        fitted = FitToWidth(w, (format & DT_WORDBREAK) != 0);
        text = fitted.c_str();
        SelectFontForSize();
    }
    const int fontIndex = std::clamp(m_nFontSize - kMinFontSize, 0, kFontCount - 1);
    PointCache* cache = m_pointCache.get();
    // The generation is part of the test because ReleaseSharedState and InitFonts can put other
    // fonts behind the same index.
    const bool same = cache && cache->generation == g_fontGeneration && cache->fontIndex == fontIndex &&
                      cache->w == w && cache->h == h && cache->format == format && cache->text == text;
    int n = 0;
    if (!same) {
        if (!cache) {
            m_pointCache = std::make_unique<PointCache>();
            cache = m_pointCache.get();
        }
        // The whole scanned rectangle is cleared: text drawn before (or the part an ellipsis cut off)
        // must not turn into points.
        RECT clear{-1, -1, w + 1, h + 1};
        FillRect(g_hdc, &clear, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RECT rc{0, 0, w, h};
        DrawText(g_hdc, text, -1, &rc, format);
        cache->vertices.clear();
        cache->coverage.clear();
        // Scans from the top row down, though rows lie bottom first in memory. Once kMaxPoints is
        // reached the rest of the text, its lower part, is dropped.
        for (int y = 0; y < h && n < kMaxPoints; ++y) {
            const uint16_t* row =
                reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(g_img) +
                                                  static_cast<size_t>(g_nScreenH - 1 - y) * g_nStride);
            for (int x = 0; x < w && n < kMaxPoints; ++x) {
                const uint16_t p = row[x];
                if (p == 0xFFFF) continue;
                cache->vertices.push_back(static_cast<GLshort>(x));
                cache->vertices.push_back(static_cast<GLshort>(y));
                cache->coverage.push_back(p);
                ++n;
            }
        }
        cache->generation = g_fontGeneration;
        cache->fontIndex = fontIndex;
        cache->w = w;
        cache->h = h;
        cache->format = format;
        cache->text = text;
    }
    n = static_cast<int>(cache->coverage.size());
    if (n > 0) // an empty cache has no vertex array to copy from
        std::memcpy(g_pVertices, cache->vertices.data(), sizeof(GLshort) * 2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // With an alpha of 200 and a blue field of 15, the point gets 200 * 16 / 31 = 103; black
        // ink gets the full 200.
        const uint16_t p = cache->coverage[static_cast<size_t>(i)];
        GLubyte* c = g_pColors + 4 * i;
        c[0] = red;
        c[1] = green;
        c[2] = blue;
        // The blue field of a grey pixel measures how much of it the glyph left uncovered.
        c[3] = static_cast<GLubyte>(p == 0 ? alphaByte : alphaByte * (31u - (p & 0x1Fu)) / 31u);
    }
    g_nLastPoints = n;
    if (g_pfnDrawObserver) {
        // The drawn points' bounds turned as the points are turned below.
        int minX = w, minY = h, maxX = -1, maxY = -1;
        for (int i = 0; i < n; ++i) {
            minX = std::min<int>(minX, g_pVertices[2 * i]);
            maxX = std::max<int>(maxX, g_pVertices[2 * i]);
            minY = std::min<int>(minY, g_pVertices[2 * i + 1]);
            maxY = std::max<int>(maxY, g_pVertices[2 * i + 1]);
        }
        const CObjectGL* owner = GetParent();
        // The text passed on may lie in the local fitted string, which ends with this call. The
        // observer also hears of a text that left no points, with an empty drawn rectangle.
        DrawRecord rec{text, owner, owner ? owner->GetScreenRect() : RECT{0, 0, 0, 0}, {0, 0, 0, 0}};
        if (n > 0) {
            glPushMatrix();
            glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
            rec.drawn = ProjectedBounds(minX, minY, maxX, maxY);
            glPopMatrix();
        }
        g_pfnDrawObserver(rec, g_pDrawObserverUser);
    }

    glPushMatrix();
    // Half a turn about the x axis negates y: bitmap rows count downwards while the caption's
    // space counts upwards.
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    // Points must take their colour from the colour array alone. Texturing and the texture
    // coordinate array are still off on return, so code that draws images next has to enable them.
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, g_pVertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, g_pColors);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_POINTS, 0, n);
    // Left on, this would feed later drawing from g_pColors instead of the current colour.
    glDisableClientState(GL_COLOR_ARRAY);
    glPopMatrix();
}

// One observer serves all text objects; null switches the reports off.
void CTextGL::SetDrawObserver(DrawObserver observer, void* user) {
    g_pfnDrawObserver = observer;
    g_pDrawObserverUser = user;
}

void CTextGL::Render() {
    if (!m_pText || !*m_pText) return;
    if (!m_extent[0] || !m_extent[1]) GetTextExtent(nullptr, nullptr);
    // Equal heights mean the text fits the screen and is drawn in one go.
    if (m_extent[3] <= m_extent[1]) {
        glPushMatrix();
        ApplyTransform();
        DrawTextPoints(m_pText);
        EndRender();
        return;
    }

    // Taller than the screen: line by line, each lower by the first line's height.
    const size_t n = Length(m_pText);
    // Lines are ended in place by writing zeros over their breaks, which must not happen to
    // m_pText.
    WCHAR* copy = new WCHAR[n + 1];
    std::memcpy(copy, m_pText, (n + 1) * sizeof(WCHAR));
    const float x = m_fPosX, y = m_fPosY, z = m_fPosZ;
    int lineHeight = 0;
    WCHAR* line = copy;
    for (int i = 0;; ++i) {
        WCHAR* next = line;
        while (*next && *next != u'\n')
            ++next;
        // Has to be read before the zero is written, as afterwards every line looks like the last.
        const bool last = !*next;
        *next = 0;
        if (i == 0) MeasureText(line, nullptr, &lineHeight);
        SetPos(x, y - static_cast<float>(i * lineHeight), z, FALSE);
        glPushMatrix();
        ApplyTransform();
        DrawTextPoints(line);
        EndRender();
        if (last) break;
        line = next + 1;
    }
    // Puts the caption's own position back, so the next Render starts from the same place.
    SetPos(x, y, z, FALSE);
    delete[] copy;
}
