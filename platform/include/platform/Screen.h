// The screen as screenshots see it: what the X server shows of the program's top-level window,
// overlay child windows included (not only what the UI window's GL surface holds).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Types.h"

typedef struct _XDisplay Display;

namespace plat {

struct ScreenPixels {
    int width = 0;
    int height = 0;
    // Top row first, 4 bytes a pixel: R, G, B, 255.
    std::vector<uint8_t> rgba;
};

// Reads the top-level window holding hWnd (any window of the program). The part of the window
// that lies off the X screen reads black. False without a display or window.
bool CaptureScreen(HWND hWnd, ScreenPixels& out);
// The same over another X connection (a thread other than the UI thread uses its own).
bool CaptureScreen(Display* dpy, HWND hWnd, ScreenPixels& out);

// The screen device context's contents in the layout of a 16-bit bit-field DIB section of positive
// height: width x height little-endian RGB 5-6-5 words (masks 0xF800, 0x07E0, 0x001F), bottom row
// first, no row padding. Pixels beyond the captured window are black. pDst holds width * height * 2
// bytes.
bool CopyScreen565(HWND hWnd, void* pDst, int width, int height);

// 8-bit R, G, B to one RGB 5-6-5 word (truncating, as a 16-bit DIB stores it).
inline uint16_t PackRgb565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

} // namespace plat
