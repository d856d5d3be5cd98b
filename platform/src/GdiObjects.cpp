// GDI objects: the handle table, memory device contexts, DIB sections, brushes and selection.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GdiInternal.h"
#include "platform/Kernel.h"
#include "platform/Metrics.h"
#include "platform/Window.h"

namespace plat::gdi {

namespace {

// Owns every GDI object under an integer handle. Handles point to each other only by value, so a
// DC names its bitmap, font, brush and pen by handle, and each object's selected count tells how
// many DCs hold it. The default handles are filled in by EnsureStock. Access needs GdiLock().
struct Table {
    std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
    // Far above the window DCs and stock tokens of the window layer.
    uintptr_t next = 0x40000000;
    // A bitmap without pixels that new DCs hold until a real one is selected. DcBitmap reports it
    // as null, so drawing on it has no effect.
    HGDIOBJ defaultBitmap = nullptr;
    HGDIOBJ systemFont = nullptr;
    HGDIOBJ whiteBrush = nullptr;
    HGDIOBJ blackPen = nullptr;
    bool stockMade = false;
    // The pixels of each window that a window DC drew into.
    std::unordered_map<HWND, HGDIOBJ> windowBitmaps;
};

Table& T() {
    static Table* t = new Table; // lives to the end: fonts may be in use by static objects
    return *t;
}

// Handles only count up, 0x40000000, 0x40000008 and so on, so a deleted handle is not given to a
// new object and a stale one is simply not found.
HGDIOBJ Insert(std::unique_ptr<Object> o) {
    Table& t = T();
    const uintptr_t h = t.next;
    t.next += 8;
    t.objects.emplace(h, std::move(o));
    return reinterpret_cast<HGDIOBJ>(h);
}

// Stores the object under a handle chosen elsewhere and marks it stock, which keeps DeleteObject
// from removing it. A null handle is skipped.
void InsertStock(HGDIOBJ h, std::unique_ptr<Object> o) {
    if (!h) return;
    o->stock = true;
    T().objects[reinterpret_cast<uintptr_t>(h)] = std::move(o);
}

std::unique_ptr<Brush> MakeBrush(COLORREF c, bool hollow) {
    auto b = std::make_unique<Brush>();
    b->color = c;
    b->hollow = hollow;
    return b;
}

// Widths below 1 become 1, so a pen of width 0 still draws one-pixel lines. The top byte of the
// colour is dropped.
std::unique_ptr<Pen> MakePen(COLORREF c, int width, bool null) {
    auto p = std::make_unique<Pen>();
    p->color = c & 0xFFFFFF;
    p->width = width < 1 ? 1 : width;
    p->null = null;
    return p;
}

// Sets only the logical font; a negative height asks for an em size in pixels. The real font is
// made by DcFont on first use, so creating the stock objects does not start the font libraries.
std::unique_ptr<Font> MakeStockFont(int emPixels) {
    auto f = std::make_unique<Font>();
    f->lf.lfHeight = -emPixels;
    f->lf.lfWeight = FW_NORMAL;
    f->lf.lfQuality = ANTIALIASED_QUALITY;
    const char16_t face[] = u"Tahoma";
    // The size includes the terminating zero.
    std::memcpy(f->lf.lfFaceName, face, sizeof(face));
    return f;
}

// Stock objects keep the handles GetStockObject gives out.
void EnsureStock() {
    Table& t = T();
    if (t.stockMade) return;
    // Set before the objects are made, so the work is done once and later lookups return early.
    t.stockMade = true;
    const COLORREF greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    // Relies on the five brush constants being consecutive from 0, white to black, in the same
    // order as greys.
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i)
        InsertStock(GetStockObject(i), MakeBrush(greys[i], false));
    InsertStock(GetStockObject(NULL_BRUSH), MakeBrush(0, true));
    InsertStock(GetStockObject(WHITE_PEN), MakePen(0xFFFFFF, 1, false));
    InsertStock(GetStockObject(BLACK_PEN), MakePen(0x000000, 1, false));
    InsertStock(GetStockObject(NULL_PEN), MakePen(0, 1, true));
    t.blackPen = GetStockObject(BLACK_PEN);
    InsertStock(GetStockObject(SYSTEM_FONT), MakeStockFont(16));
    InsertStock(GetStockObject(DEFAULT_GUI_FONT), MakeStockFont(12));
    t.whiteBrush = GetStockObject(WHITE_BRUSH);
    t.systemFont = GetStockObject(SYSTEM_FONT);
    auto bm = std::make_unique<Bitmap>();
    bm->stock = true;
    t.defaultBitmap = Insert(std::move(bm));
}

// Unselects what the DC holds and removes it.
void ForgetDcLocked(HDC hdc) {
    // Needs GdiLock() held and does not check which sort of DC it gets; callers decide whether
    // removal is allowed.
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc) return;
    for (HGDIOBJ h : {dc->bitmap, dc->font, dc->brush, dc->pen}) {
        auto it = T().objects.find(reinterpret_cast<uintptr_t>(h));
        // Without this the objects would stay counted as selected, and DeleteObject would refuse
        // them for good.
        if (it != T().objects.end() && it->second->selected > 0) --it->second->selected;
    }
    T().objects.erase(reinterpret_cast<uintptr_t>(hdc));
}

} // namespace

std::mutex& GdiLock() {
    // Allocated once and not destroyed, so code that runs during static destruction can still lock
    // it. The mutex is not recursive: functions that take it must not be called with it held.
    static std::mutex* m = new std::mutex;
    return *m;
}

Font::~Font() {
    // A stock font that was never used for text has no real font to release.
    if (real) DestroyRealFont(real);
}

Object* Find(const void* handle, Kind kind) {
    if (!handle) return nullptr;
    // Done on lookup as well, so a stock handle works even before the first DC exists.
    EnsureStock();
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(handle));
    // The kind check is what makes the cast in FindAs valid; a brush handle passed where a DC is
    // expected gives null.
    if (it == T().objects.end() || it->second->kind != kind) return nullptr;
    return it->second.get();
}

Bitmap* DcBitmap(Dc* dc) {
    Bitmap* bm = FindAs<Bitmap>(dc->bitmap, Kind::Bitmap);
    return bm && !bm->bits.empty() ? bm : nullptr;
}

Font* DcFont(Dc* dc) {
    Font* f = FindAs<Font>(dc->font, Kind::Font);
    // Fonts from CreateFontIndirect arrive already realised; stock fonts are realised here the
    // first time a DC needs them.
    if (f && !f->real) f->real = CreateRealFont(f->lf);
    return f;
}

// Does no range check; the caller must keep x and y inside a bitmap that has pixels.
void ReadPixel(Bitmap* bm, int x, int y, uint8_t rgb[3]) {
    const uint8_t* p = bm->Row(y);
    if (bm->bpp == 16) {
        const unsigned v = p[x * 2] | (p[x * 2 + 1] << 8);
        if (bm->rgb555) {
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Widens 5 bits to 8 by repeating the top bits below, so 0 stays 0, 31 becomes 255 and
            // 16 becomes 132. A plain shift would leave white at 248.
            rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
            rgb[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
            rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        } else {
            const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
            // Green has 6 bits in this format, so 63 becomes 255 and 32 becomes 130.
            rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
            rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        }
    } else {
        rgb[0] = p[x * 4 + 2];
        rgb[1] = p[x * 4 + 1];
        rgb[2] = p[x * 4 + 0];
    }
}

// Like ReadPixel it expects coordinates already checked. It also sets both flags, through which
// window pixels report that there is something to show.
void WritePixel(Bitmap* bm, int x, int y, const uint8_t rgb[3]) {
    bm->dirty = bm->drawn = true;
    uint8_t* p = bm->Row(y);
    if (bm->bpp == 16) {
        // Drops the low bits of each channel: red 255, green 128, blue 0 is stored as 0xFC00 in
        // 5-6-5 and as 0x7E00 in 5-5-5.
        const unsigned v = bm->rgb555 ? ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3)
                                      : ((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3);
        p[x * 2] = static_cast<uint8_t>(v);
        p[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[x * 4 + 0] = rgb[2];
        p[x * 4 + 1] = rgb[1];
        p[x * 4 + 2] = rgb[0];
        p[x * 4 + 3] = 0;
    }
}

void FillBitmapRect(Bitmap* bm, RECT rc, COLORREF color) {
    // Clips to the bitmap. Right and bottom are exclusive, so a rectangle from 0 to 10 fills 10
    // pixels.
    if (rc.left < 0) rc.left = 0;
    if (rc.top < 0) rc.top = 0;
    if (rc.right > bm->width) rc.right = bm->width;
    if (rc.bottom > bm->height) rc.bottom = bm->height;
    // Leaves before the flags are set, so an empty or fully clipped fill does not mark the pixels
    // as changed.
    if (rc.left >= rc.right || rc.top >= rc.bottom) return;
    bm->dirty = bm->drawn = true;
    const uint8_t rgb[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
    // One pixel in the bitmap's format, then copied along the row.
    WritePixel(bm, rc.left, rc.top, rgb);
    const int bytes = bm->bpp / 8;
    uint8_t px[4];
    std::memcpy(px, bm->Row(rc.top) + rc.left * bytes, bytes);
    for (int y = rc.top; y < rc.bottom; ++y) {
        uint8_t* row = bm->Row(y) + rc.left * bytes;
        for (int x = rc.left; x < rc.right; ++x, row += bytes)
            std::memcpy(row, px, bytes);
    }
}

} // namespace plat::gdi

using namespace plat::gdi;

namespace {

int g_logPixels = 0; // 0: not read yet

int ReadLogPixels() {
    const char* env = std::getenv("MIREVO_LOGPIXELS");
    if (env) {
        const int v = std::atoi(env);
        // Values outside 48..480, and text that atoi reads as 0, fall through to 96.
        if (v >= 48 && v <= 480) return v;
    }
    return 96;
}

} // namespace

namespace plat::gdi {
int LogPixelsLocked() {
    // Reads the environment once. An earlier SetGdiLogPixels leaves a non-zero value, so the
    // environment is then not consulted.
    if (!g_logPixels) g_logPixels = ReadLogPixels();
    return g_logPixels;
}
} // namespace plat::gdi

namespace plat {
int GdiLogPixels() {
    std::lock_guard<std::mutex> g(GdiLock());
    return LogPixelsLocked();
}
void SetGdiLogPixels(int dpi) {
    std::lock_guard<std::mutex> g(GdiLock());
    // An out-of-range value is replaced by 96, so this cannot store the 0 that means "not read
    // yet".
    g_logPixels = dpi >= 48 && dpi <= 480 ? dpi : 96;
}
} // namespace plat

HDC CreateCompatibleDC(HDC) {
    std::lock_guard<std::mutex> g(GdiLock());
    EnsureStock();
    auto dc = std::make_unique<Dc>();
    // Starts with the stock objects and the default bitmap, so nothing can be drawn until a real
    // bitmap is selected.
    dc->bitmap = T().defaultBitmap;
    dc->font = T().systemFont;
    dc->brush = T().whiteBrush;
    dc->pen = T().blackPen;
    for (HGDIOBJ h : {dc->bitmap, dc->font, dc->brush, dc->pen})
        if (Object* o = T().objects[reinterpret_cast<uintptr_t>(h)].get()) ++o->selected;
    return reinterpret_cast<HDC>(Insert(std::move(dc)));
}

BOOL DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    // A window DC goes back with ReleaseDC.
    if (!dc || dc->window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ForgetDcLocked(hdc);
    return TRUE;
}

int GetDeviceCaps(HDC, int index) {
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        // GdiLogPixels takes the lock itself, so this function must not hold it.
        return plat::GdiLogPixels();
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
        // A fixed answer, whatever the depth of the bitmap selected; window pixels, for example,
        // are kept at 32 bits.
        return 16;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD) {
    // Cleared first, so a caller sees null on each failure path below.
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi || usage != DIB_RGB_COLORS || hSection) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    const LONG width = h.biWidth;
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // 16384 x 16384 at 4 bytes is 1 GB: more is no bitmap this program makes.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bm = std::make_unique<Bitmap>();
    bm->width = width;
    bm->height = height;
    // A positive height means that the bottom row comes first in memory; a negative one means the
    // top row does. Bitmap::Row hides the difference from the drawing code.
    bm->bottomUp = h.biHeight > 0;
    if (h.biBitCount == 16 && h.biCompression == BI_BITFIELDS) {
        // Only the 5-6-5 and 5-5-5 layouts are accepted, since ReadPixel and WritePixel know no
        // other 16-bit ones.
        DWORD masks[3];
        std::memcpy(masks, pbmi->bmiColors, sizeof(masks));
        if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
            bm->rgb555 = false;
        else if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
            bm->rgb555 = true;
        else {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        bm->bpp = 16;
    } else if (h.biBitCount == 16 && h.biCompression == BI_RGB) {
        bm->bpp = 16;
        // 16-bit BI_RGB is defined as 5-5-5, not 5-6-5.
        bm->rgb555 = true;
    } else if (h.biBitCount == 32 && h.biCompression == BI_RGB) {
        bm->bpp = 32;
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 16 bits take 6 bytes and get a stride
    // of 8.
    bm->stride = ((width * bm->bpp + 31) / 32) * 4;
    bm->bits.assign(static_cast<size_t>(bm->stride) * height, 0);
    // Taken before the object moves into the table. Moving the unique_ptr leaves the Bitmap where
    // it is, so the address stays good until the bitmap is deleted; the vector must not be
    // resized, because the caller draws through this pointer.
    void* bits = bm->bits.data();
    std::lock_guard<std::mutex> g(GdiLock());
    HGDIOBJ hbm = Insert(std::move(bm));
    if (ppvBits) *ppvBits = bits;
    return reinterpret_cast<HBITMAP>(hbm);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard<std::mutex> g(GdiLock());
    return reinterpret_cast<HBRUSH>(Insert(MakeBrush(color & 0xFFFFFF, false)));
}

HFONT CreateFontIndirect(const LOGFONT* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    auto f = std::make_unique<Font>();
    f->lf = *lplf;
    // Guarantees a terminator, as the face name is later read as a zero-terminated string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->real = CreateRealFont(f->lf);
    return reinterpret_cast<HFONT>(Insert(std::move(f)));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> g(GdiLock());
    // This lookup also makes the stock objects, so a stock handle is found by the search below.
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc || !h) return nullptr;
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == T().objects.end()) return nullptr;
    Object* o = it->second.get();
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Bitmap:
        // A bitmap lives in one memory DC at a time; a window DC keeps its window's pixels.
        if (dc->window) return nullptr;
        // Stock bitmaps are exempt because all new DCs share the default one. Selecting the bitmap
        // this DC already holds is allowed and changes nothing.
        if (o->selected > 0 && !o->stock && dc->bitmap != h) return nullptr;
        slot = &dc->bitmap;
        break;
    case Kind::Font:
        slot = &dc->font;
        break;
    case Kind::Brush:
        slot = &dc->brush;
        break;
    case Kind::Pen:
        slot = &dc->pen;
        break;
    case Kind::Dc:
        return nullptr;
    }
    HGDIOBJ old = *slot;
    // Returns before the counts are touched, so selecting the same object again does not count it
    // twice.
    if (old == h) return old;
    auto oldIt = T().objects.find(reinterpret_cast<uintptr_t>(old));
    // The old object's count drops and the new one's rises together; DeleteObject relies on the
    // counts matching what the DCs really hold.
    if (oldIt != T().objects.end() && oldIt->second->selected > 0) --oldIt->second->selected;
    ++o->selected;
    *slot = h;
    return old;
}

BOOL DeleteObject(HGDIOBJ ho) {
    std::lock_guard<std::mutex> g(GdiLock());
    EnsureStock();
    auto it = T().objects.find(reinterpret_cast<uintptr_t>(ho));
    // DCs are refused here because they must release their selections, which DeleteDC does.
    if (it == T().objects.end() || it->second->kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success but keeps the object, since stock handles are shared.
    if (it->second->stock) return TRUE;
    // A DC still refers to this handle. The caller has to select something else first and then
    // delete again.
    if (it->second->selected > 0) return FALSE;
    T().objects.erase(it);
    return TRUE;
}

int GetObject(HGDIOBJ h, int c, LPVOID pv) {
    std::lock_guard<std::mutex> g(GdiLock());
    if (Bitmap* bm = FindAs<Bitmap>(h, Kind::Bitmap)) {
        // A null buffer asks for the size needed. A buffer that is too small gets 0 and is left
        // untouched.
        if (!pv) return sizeof(BITMAP);
        if (c < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP b{0,
                 bm->width,
                 bm->height,
                 bm->stride,
                 1,
                 static_cast<WORD>(bm->bpp),
                 bm->bits.empty() ? nullptr : bm->bits.data()};
        // The default bitmap is reported as 1 x 1 with one bit per pixel, although it stores no
        // size or pixels of its own.
        if (bm->bits.empty()) b = BITMAP{0, 1, 1, 2, 1, 1, nullptr};
        std::memcpy(pv, &b, sizeof(b));
        return sizeof(BITMAP);
    }
    if (Font* f = FindAs<Font>(h, Kind::Font)) {
        if (!pv) return sizeof(LOGFONT);
        if (c < static_cast<int>(sizeof(LOGFONT))) return 0;
        std::memcpy(pv, &f->lf, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    }
    return 0;
}

namespace {
// Shared by the text and background setters, which choose the field with a member pointer. The
// stored colour has only 24 bits, so it cannot be confused with CLR_INVALID.
COLORREF SetDcColor(HDC hdc, COLORREF Dc::*field, COLORREF color) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc) return CLR_INVALID;
    const COLORREF old = dc->*field;
    dc->*field = color & 0xFFFFFF;
    return old;
}

COLORREF GetDcColor(HDC hdc, COLORREF Dc::*field) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    return dc ? dc->*field : CLR_INVALID;
}
} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) { return SetDcColor(hdc, &Dc::text, color); }
COLORREF GetTextColor(HDC hdc) { return GetDcColor(hdc, &Dc::text); }
COLORREF SetBkColor(HDC hdc, COLORREF color) { return SetDcColor(hdc, &Dc::bk, color); }
COLORREF GetBkColor(HDC hdc) { return GetDcColor(hdc, &Dc::bk); }

int SetBkMode(HDC hdc, int mode) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    // 0 reports failure; an unknown mode leaves the current one as it was.
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    const int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

int GetBkMode(HDC hdc) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    return dc ? dc->bkMode : 0;
}

int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Brush* br = FindAs<Brush>(hbr, Kind::Brush);
    if (!dc || !lprc || !br) return 0;
    // A hollow brush counts as success without drawing, and so does a DC with no pixels below.
    if (br->hollow) return 1;
    if (Bitmap* bm = DcBitmap(dc)) FillBitmapRect(bm, *lprc, br->color);
    return 1;
}

HBITMAP plat::CreateDib565(HDC hdc, int width, int height, void** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up, so *bits points at the lowest row of the
    // picture.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 16;
    bi.bmiHeader.biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bi.bmiColors, masks, sizeof(masks));
    return CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// ---- pens and lines ------------------------------------------------------------------------------------
HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
    std::lock_guard<std::mutex> g(GdiLock());
    // Only PS_NULL is told apart; other styles are drawn as solid lines.
    return reinterpret_cast<HPEN>(Insert(MakePen(color, cWidth, iStyle == PS_NULL)));
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc) return FALSE;
    // Copied out before the position changes, so the caller gets the old point.
    if (lppt) *lppt = dc->current;
    dc->current = POINT{x, y};
    return TRUE;
}

namespace {
// A square of the pen's width centred on the point (one pixel for the default pen).
void PlotPen(Bitmap* bm, int x, int y, int width, const uint8_t rgb[3]) {
    // For even widths the extra pixel goes right and down: width 2 covers offsets 0..1, width 3
    // covers -1..1 and width 4 covers -1..2.
    const int lo = -(width - 1) / 2, hi = width / 2;
    for (int dy = lo; dy <= hi; ++dy)
        for (int dx = lo; dx <= hi; ++dx) {
            const int px = x + dx, py = y + dy;
            // Each pixel is checked on its own, so lines may start, end or run outside the bitmap.
            if (px >= 0 && py >= 0 && px < bm->width && py < bm->height) WritePixel(bm, px, py, rgb);
        }
}
} // namespace

BOOL LineTo(HDC hdc, int x, int y) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc) return FALSE;
    const POINT from = dc->current;
    // Moved before the checks below, so a null pen or a missing bitmap still advances the position
    // for the next line.
    dc->current = POINT{x, y};
    Pen* pen = FindAs<Pen>(dc->pen, Kind::Pen);
    Bitmap* bm = DcBitmap(dc);
    if (!pen || pen->null || !bm) return TRUE;
    const uint8_t rgb[3] = {GetRValue(pen->color), GetGValue(pen->color), GetBValue(pen->color)};
    // Bresenham from the current position up to, not including, the end point.
    int x0 = from.x, y0 = from.y;
    // dy is kept negative so that a single error term serves both axes and all directions.
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // From (0,0) to (3,1) err starts at 2 and the loop plots (0,0), (1,0) and (2,1). Leaving out
    // the end point keeps joined segments from drawing it twice, and a line to the current
    // position draws nothing.
    while (x0 != x || y0 != y) {
        PlotPen(bm, x0, y0, pen->width, rgb);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Bitmap* bm = dc ? DcBitmap(dc) : nullptr;
    if (!bm || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return CLR_INVALID;
    const uint8_t rgb[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
    WritePixel(bm, x, y, rgb);
    uint8_t back[3];
    // Returns the colour as stored, which may differ from the one asked for: in a 5-6-5 bitmap
    // (200, 100, 50) reads back as (206, 101, 49).
    ReadPixel(bm, x, y, back);
    return RGB(back[0], back[1], back[2]);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    std::lock_guard<std::mutex> g(GdiLock());
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    Bitmap* bm = dc ? DcBitmap(dc) : nullptr;
    // Covers a bad handle, a DC without pixels and a point outside the bitmap with the same
    // result.
    if (!bm || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return CLR_INVALID;
    uint8_t rgb[3];
    ReadPixel(bm, x, y, rgb);
    return RGB(rgb[0], rgb[1], rgb[2]);
}

// ---- window device contexts ----------------------------------------------------------------------------
namespace plat::gdi {

HDC CreateWindowDc(HWND hwnd, int width, int height) {
    std::lock_guard<std::mutex> g(GdiLock());
    EnsureStock();
    Table& t = T();
    auto dc = std::make_unique<Dc>();
    dc->window = hwnd;
    // Kept when the window is null or the size is unusable, which gives a DC whose drawing is
    // ignored.
    dc->bitmap = t.defaultBitmap;
    if (hwnd && width > 0 && height > 0 && width <= 16384 && height <= 16384) {
        // For a window seen for the first time this adds an empty handle, which FindAs turns into
        // null, so new pixels are made below. Insert changes only the object table, so the
        // reference stays valid.
        HGDIOBJ& slot = t.windowBitmaps[hwnd];
        Bitmap* old = FindAs<Bitmap>(slot, Kind::Bitmap);
        // A resized window gets new pixels (keeping what overlaps), unless a DC still draws on the old.
        if (!old || ((old->width != width || old->height != height) && old->selected == 0)) {
            auto bm = std::make_unique<Bitmap>();
            bm->width = width;
            bm->height = height;
            bm->bpp = 32;
            // Rows run from the top without padding, so the vector can be handed out whole as
            // width * height * 4 bytes.
            bm->bottomUp = false;
            bm->stride = width * 4;
            bm->bits.assign(static_cast<size_t>(bm->stride) * height, 0);
            if (old) {
                // Keeps a window that was drawn before the resize visible to CopyWindowPixels,
                // even if nothing is drawn afterwards.
                bm->drawn = old->drawn;
                const int w = std::min(width, old->width), h = std::min(height, old->height);
                for (int y = 0; y < h; ++y)
                    std::memcpy(bm->Row(y), old->Row(y), static_cast<size_t>(w) * 4);
                // Comes after the copy, since old points into the object erased here.
                t.objects.erase(reinterpret_cast<uintptr_t>(slot));
            }
            slot = Insert(std::move(bm));
        }
        dc->bitmap = slot;
    }
    dc->font = t.systemFont;
    dc->brush = t.whiteBrush;
    dc->pen = t.blackPen;
    for (HGDIOBJ h : {dc->bitmap, dc->font, dc->brush, dc->pen})
        if (Object* o = t.objects[reinterpret_cast<uintptr_t>(h)].get()) ++o->selected;
    return reinterpret_cast<HDC>(Insert(std::move(dc)));
}

HWND ReleaseWindowDc(HDC hdc, bool* drew) {
    std::lock_guard<std::mutex> g(GdiLock());
    if (drew) *drew = false;
    Dc* dc = FindAs<Dc>(hdc, Kind::Dc);
    if (!dc) return nullptr;
    // Read now, because ForgetDcLocked destroys the DC.
    HWND hwnd = dc->window;
    // The flag belongs to the window's pixels, not to this DC. It is also true for earlier drawing
    // through another DC that has not been shown yet.
    if (Bitmap* bm = DcBitmap(dc); bm && hwnd && drew) *drew = bm->dirty;
    ForgetDcLocked(hdc);
    return hwnd;
}

void DropWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(GdiLock());
    Table& t = T();
    for (auto it = t.objects.begin(); it != t.objects.end();) {
        auto* dc = it->second->kind == Kind::Dc ? static_cast<Dc*>(it->second.get()) : nullptr;
        if (dc && dc->window == hwnd) {
            const HDC h = reinterpret_cast<HDC>(it->first);
            // Step on before erasing: removal invalidates only the iterator of the erased entry.
            ++it;
            ForgetDcLocked(h);
        } else {
            ++it;
        }
    }
    auto w = t.windowBitmaps.find(hwnd);
    if (w == t.windowBitmaps.end()) return;
    // The window's DCs are gone by now, so none still refers to these pixels.
    t.objects.erase(reinterpret_cast<uintptr_t>(w->second));
    t.windowBitmaps.erase(w);
}

bool CopyWindowPixels(HWND hwnd, std::vector<uint8_t>* bgrx, int* width, int* height, bool clearDirty) {
    std::lock_guard<std::mutex> g(GdiLock());
    Table& t = T();
    auto w = t.windowBitmaps.find(hwnd);
    if (w == t.windowBitmaps.end()) return false;
    Bitmap* bm = FindAs<Bitmap>(w->second, Kind::Bitmap);
    // A window whose DC was opened but never drawn on counts as having no pixels, rather than
    // showing the initial black.
    if (!bm || !bm->drawn) return false;
    if (bgrx) *bgrx = bm->bits;
    if (width) *width = bm->width;
    if (height) *height = bm->height;
    // Clearing tells later ReleaseWindowDc calls that these pixels were shown. A caller that only
    // looks passes false, so that the change is still reported.
    if (clearDirty) bm->dirty = false;
    return true;
}

bool WindowPixelsUniform(HWND hwnd, uint32_t* bgrx, int* width, int* height, bool clearDirty) {
    std::lock_guard<std::mutex> g(GdiLock());
    Table& t = T();
    auto w = t.windowBitmaps.find(hwnd);
    if (w == t.windowBitmaps.end()) return false;
    Bitmap* bm = FindAs<Bitmap>(w->second, Kind::Bitmap);
    const size_t pixels = bm ? static_cast<size_t>(bm->width) * bm->height : 0;
    // Checks that there is at least one whole pixel before the first one is read.
    if (!bm || !bm->drawn || pixels == 0 || bm->bits.size() < pixels * 4) return false;
    uint32_t first;
    std::memcpy(&first, bm->bits.data(), 4);
    for (size_t i = 1; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, bm->bits.data() + i * 4, 4);
        // On a little-endian machine the low three bytes are B, G and R, so the mask leaves out X.
        // The first differing pixel ends the search with the outputs and the dirty flag untouched.
        if ((p ^ first) & 0xFFFFFF) return false;
    }
    *bgrx = first;
    *width = bm->width;
    *height = bm->height;
    // Cleared only on success, so after a false result a following CopyWindowPixels still finds
    // the flag set.
    if (clearDirty) bm->dirty = false;
    return true;
}

} // namespace plat::gdi

bool plat::WindowPixels(HWND hWnd, std::vector<uint8_t>& rgba, int* width, int* height) {
    std::vector<uint8_t> bgrx;
    int w = 0, h = 0;
    // Passes false to leave the dirty flag alone, so reading the pixels here does not hide a
    // pending change. The call takes the lock itself, and the conversion then works on a private
    // copy without it.
    if (!gdi::CopyWindowPixels(hWnd, &bgrx, &w, &h, false)) return false;
    rgba.resize(bgrx.size());
    for (size_t i = 0; i + 3 < bgrx.size(); i += 4) {
        // Swaps blue and red and sets alpha to opaque: the bytes 10, 20, 30, 0 become 30, 20, 10,
        // 255.
        rgba[i] = bgrx[i + 2];
        rgba[i + 1] = bgrx[i + 1];
        rgba[i + 2] = bgrx[i];
        rgba[i + 3] = 255;
    }
    if (width) *width = w;
    if (height) *height = h;
    return true;
}
