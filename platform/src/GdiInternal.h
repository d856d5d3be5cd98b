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

enum class Kind { Dc, Bitmap, Brush, Font };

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
    uint8_t* Row(int y) { return bits.data() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride; }
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF color = 0;
    bool hollow = false;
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
