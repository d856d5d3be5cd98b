// Shared state of the GDI layer: the object table, device contexts, bitmaps, brushes and the
// fonts that FreeType realises. Everything here is used with GdiLock() held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Gdi.h"

namespace plat::gdi {

std::mutex& GdiLock();
// GdiLogPixels with the lock held.
int LogPixelsLocked();

enum class Kind { Dc, Bitmap, Brush, Font, Pen };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selected = 0; // device contexts it is selected into
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bpp = 0;
    bool bottomUp = true;
    int stride = 0;
    bool rgb555 = false;
    std::vector<uint8_t> bits;
    // Written since the window it belongs to last showed it (window pixels only).
    bool dirty = false;
    bool drawn = false; // ever written (window pixels only): a window shows only what was drawn
    uint8_t* Row(int y) { return bits.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride; }
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF color = 0;
    bool hollow = false;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    COLORREF color = 0;
    int width = 1;
    bool null = false;
};

class RealFont; // GdiFont.cpp

struct Font : Object {
    Font() : Object(Kind::Font) {}
    ~Font() override;
    LOGFONT lf{};
    RealFont* real = nullptr;
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HWND window = nullptr; // a window DC: draws into that window's pixels
    POINT current{0, 0};   // MoveToEx / LineTo
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
};

// Looks up a handle of the given kind (stock objects included); null when unknown.
Object* Find(const void* handle, Kind kind);
template <class T> T* FindAs(const void* handle, Kind kind) {
    return static_cast<T*>(Find(handle, kind));
}

// The bitmap and font a memory DC draws with (bitmap null when only the default one is selected).
Bitmap* DcBitmap(Dc* dc);
Font* DcFont(Dc* dc);

// Pixels of a bitmap in 8-bit R, G, B.
void ReadPixel(Bitmap* bm, int x, int y, uint8_t rgb[3]);
void WritePixel(Bitmap* bm, int x, int y, const uint8_t rgb[3]);
void FillBitmapRect(Bitmap* bm, RECT rc, COLORREF color);

// ---- window device contexts (GdiObjects.cpp; the window layer calls these) ----
// A DC that draws into the window's own pixels, width x height (made or resized here); a null
// window or an empty size gives a DC with nothing to draw into (the screen DC).
HDC CreateWindowDc(HWND hwnd, int width, int height);
// Removes a DC of CreateWindowDc; its window (null for the screen), and in *drew whether the
// window's pixels changed since they were last shown.
HWND ReleaseWindowDc(HDC hdc, bool* drew);
// The window is gone: its DCs and pixels go too.
void DropWindow(HWND hwnd);
// The window's pixels (top row first, B, G, R, 0 per pixel); false when nothing ever drew on it.
bool CopyWindowPixels(HWND hwnd, std::vector<uint8_t>* bgrx, int* width, int* height, bool clearDirty);
// True when the window's drawn pixels are all of one colour (BGRX, the X byte ignored), found
// without copying them.
bool WindowPixelsUniform(HWND hwnd, uint32_t* bgrx, int* width, int* height, bool clearDirty);

// ---- fonts (GdiFont.cpp) ----
struct Glyph {
    int advance = 0; // pixels
    int left = 0;    // bitmap offset from the pen position
    int top = 0;     // bitmap top above the baseline
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage; // width x height, 0..255
};

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int emHeight = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = FW_NORMAL;
    bool fixedPitch = false;
};

// Realises a logical font (fontconfig match, FreeType sizes); never null.
RealFont* CreateRealFont(const LOGFONT& lf);
void DestroyRealFont(RealFont* font);
const FontMetrics& MetricsOf(RealFont* font);
// The glyph of a code point (rasterised once, then cached in the font).
const Glyph& GlyphOf(RealFont* font, char32_t cp);
// Underline and strike-out as the font asks.
bool Underlined(RealFont* font);
bool StruckOut(RealFont* font);

} // namespace plat::gdi
