// Screen capture over Xlib: on the UI thread over the shared connection, elsewhere over the caller's.
#include "platform/Screen.h"

#include <cstring>

#include "platform/Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plat {

namespace {

// The child of the root window that holds w: the program's top-level window.
Window TopLevelOf(Display* dpy, Window w) {
    // Climbs one parent at a time, with one request to the server for each level, until the parent
    // is the root.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
        // Xlib allocates the child list even though only the parent is wanted, so it must be freed
        // on each round.
        if (children) XFree(children);
        // A parent of 0 means w is the root itself; stopping there keeps the loop from querying
        // window 0.
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

// Counts the zero bits below the mask: 0xF800 gives 11. The test for a zero mask keeps the loop
// from running for ever.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int BitsOf(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1)
        n += static_cast<int>(mask & 1);
    return n;
}

// Scales a colour field of any width to 8 bits. Five bits holding 16 give 16 * 255 / 31 = 131, and
// 31 gives the full 255; a ten-bit 1023 is shifted right by 2 to 255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    unsigned long v = (pixel & mask) >> ShiftOf(mask);
    int bits = BitsOf(mask);
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    return static_cast<uint8_t>((v * 255u) / ((1u << bits) - 1u));
}

} // namespace

bool CaptureScreen(HWND hWnd, ScreenPixels& out) {
    return CaptureScreen(X11Display(), hWnd, out);
}

// True means that the window's size is known, not that pixels were read. A hidden or off-screen
// window, or a failed read, gives a black picture of the right size.
bool CaptureScreen(Display* dpy, HWND hWnd, ScreenPixels& out) {
    out = ScreenPixels{};
    if (!dpy || !hWnd) return false;
    Window w = static_cast<Window>(X11WindowOf(hWnd));
    if (!w) return false;
    Window top = TopLevelOf(dpy, w);
    if (!top) return false;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy, top, &attr) || attr.width <= 0 || attr.height <= 0) return false;
    out.width = attr.width;
    out.height = attr.height;
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    // Alpha is set once here; the copy loops below write only the three colour bytes.
    for (size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 255;
    // XGetImage fails (and the default handler ends the process) unless the rectangle is viewable
    // and on the screen: read only the part of the window that lies on the root window.
    if (attr.map_state != IsViewable) return true;
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, top, attr.root, 0, 0, &rx, &ry, &child)) return true;
    XWindowAttributes rootAttr;
    if (!XGetWindowAttributes(dpy, attr.root, &rootAttr)) return true;
    // Clips in window coordinates. A window at rx = -30 starts at x0 = 30; one at rx = 900, 200
    // wide on a root of 1024, ends at x1 = 124.
    int x0 = rx < 0 ? -rx : 0;
    int y0 = ry < 0 ? -ry : 0;
    int x1 = attr.width;
    int y1 = attr.height;
    if (rx + x1 > rootAttr.width) x1 = rootAttr.width - rx;
    if (ry + y1 > rootAttr.height) y1 = rootAttr.height - ry;
    if (x1 <= x0 || y1 <= y0) return true;
    XImage* img = XGetImage(dpy, top, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
    if (!img) return true;
    // With these masks and the low byte first, a pixel lies in memory as blue, green, red, unused,
    // so bytes can be swapped directly. Other layouts take the slower XGetPixel path.
    const bool fast32 = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                        img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
    for (int y = 0; y < y1 - y0; ++y) {
        // The clipped part goes back to its own place in the window, so what lies off the screen
        // stays black.
        uint8_t* dst = &out.rgba[(static_cast<size_t>(y + y0) * out.width + x0) * 4];
        if (fast32) {
            const auto* src =
                reinterpret_cast<const uint8_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line);
            for (int x = 0; x < x1 - x0; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            continue;
        }
        for (int x = 0; x < x1 - x0; ++x, dst += 4) {
            unsigned long p = XGetPixel(img, x, y);
            dst[0] = Channel(p, img->red_mask);
            dst[1] = Channel(p, img->green_mask);
            dst[2] = Channel(p, img->blue_mask);
        }
    }
    XDestroyImage(img);
    return true;
}

// The target has rows of exactly width * 2 bytes with no padding. It is cleared before the
// capture, so it is black if the capture fails.
bool CopyScreen565(HWND hWnd, void* pDst, int width, int height) {
    if (!pDst || width <= 0 || height <= 0) return false;
    auto* dst = static_cast<uint8_t*>(pDst);
    std::memset(dst, 0, static_cast<size_t>(width) * height * 2);
    ScreenPixels shot;
    if (!CaptureScreen(hWnd, shot)) return false;
    // Only the overlap is copied, from the top left. With height 240 and a shot of 200 rows, row 0
    // goes to DIB row 239 and row 199 to 40; DIB rows 0 to 39 stay black.
    const int w = width < shot.width ? width : shot.width;
    const int h = height < shot.height ? height : shot.height;
    for (int y = 0; y < h; ++y) {
        // Bottom-up: screen row y goes to DIB row height - 1 - y.
        uint8_t* row = dst + static_cast<size_t>(height - 1 - y) * width * 2;
        const uint8_t* src = &shot.rgba[static_cast<size_t>(y) * shot.width * 4];
        for (int x = 0; x < w; ++x, src += 4) {
            uint16_t v = PackRgb565(src[0], src[1], src[2]);
            row[x * 2] = static_cast<uint8_t>(v & 0xFF);
            row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    return true;
}

} // namespace plat
