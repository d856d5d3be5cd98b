// Window manager: the X11 glue, X windows made on demand, exposes, composed child windows and the
// pointer input the X event thread posts.
#include <algorithm>
#include <functional>
#include <deque>
#include <memory>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "WindowInternal.h"
#include "GdiInternal.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/detail/Handle.h"
#include "platform/detail/Wait.h"

#include "WindowState.h"

namespace plat {
using namespace wm;

namespace {
std::atomic<PointerInputHook> g_pointerHook{nullptr};
} // namespace

namespace wm {
// Screen origin of a window (sum of its and its ancestors' positions).
bool OriginLocked(const Window* w, LONG* ox, LONG* oy) {
    *ox = w->x;
    *oy = w->y;
    for (auto p = FindLocked(w->parent); p; p = FindLocked(p->parent)) {
        *ox += p->x;
        *oy += p->y;
    }
    return true;
}

HWND HitLocked(HWND h, LONG px, LONG py) {
    auto w = FindLocked(h);
    if (!w || !w->visible || w->destroying) return nullptr;
    if (px < w->x || py < w->y || px >= w->x + w->w || py >= w->y + w->h) return nullptr;
    for (HWND c : w->children)
        if (HWND hit = HitLocked(c, px - w->x, py - w->y)) return hit;
    return h;
}
} // namespace wm

void SetPointerInputHook(PointerInputHook hook) {
    g_pointerHook.store(hook);
}

BOOL PostPointerInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostCore(hWnd, msg, wParam, lParam, nullptr, true);
}

namespace win {
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (PointerInputHook hook = g_pointerHook.load()) {
        POINT pt{static_cast<LONG>(static_cast<int16_t>(LOWORD(lParam))),
                 static_cast<LONG>(static_cast<int16_t>(HIWORD(lParam)))};
        if (ClientToScreen(hwnd, &pt) && hook(msg, wParam, pt)) return;
    }
    {
        // A composed window (no X window of its own) over the point takes the input: X gave it to
        // the window below, which has one.
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hwnd);
        if (w) {
            LONG ox, oy;
            OriginLocked(w.get(), &ox, &oy);
            const LONG sx = ox + static_cast<int16_t>(LOWORD(lParam)),
                       sy = oy + static_cast<int16_t>(HIWORD(lParam));
            HWND top = hwnd;
            for (auto p = w; p && p->parent; p = FindLocked(p->parent))
                top = p->parent;
            HWND hit = HitLocked(top, sx, sy);
            auto hw = hit && hit != hwnd ? FindLocked(hit) : nullptr;
            if (hw && !hw->xwin) {
                LONG hx, hy;
                OriginLocked(hw.get(), &hx, &hy);
                hwnd = hit;
                lParam = static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(sx - hx)) |
                                             (static_cast<DWORD>(static_cast<WORD>(sy - hy)) << 16));
            }
        }
    }
    PostCore(hwnd, msg, wParam, lParam, nullptr, true);
}

unsigned long EnsureXWindow(HWND hwnd) {
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hwnd);
        if (!w || w->destroying || w->destroyed) return 0;
        if (w->xwin) return w->xwin;
        parent = w->parent;
        if (!parent) return 0; // a top-level window has one from the start, or none without X
    }
    const unsigned long parentX = EnsureXWindow(parent);
    if (!parentX) return 0;
    WindowPtr w = Find(hwnd);
    if (!w) return 0;
    int x, y, cw, ch;
    std::u16string title;
    {
        std::lock_guard<std::mutex> g(L());
        if (w->xwin) return w->xwin;
        x = w->x, y = w->y, cw = w->w, ch = w->h;
        title = w->title;
    }
    const unsigned long xw = win::XCreate(hwnd, parentX, x, y, cw, ch, title);
    bool visible;
    std::vector<unsigned long> restack;
    {
        std::lock_guard<std::mutex> g(L());
        w->xwin = xw;
        visible = w->visible;
        restack = SiblingXLocked(parent);
    }
    if (visible) win::XShow(xw, true);
    if (restack.size() > 1) win::XRestack(restack);
    return xw;
}

bool PutPixelsIntoX(HWND hwnd, unsigned long xwin) {
    // The copy and the put go out together: an expose on the event thread that copied before a draw
    // must not put its older pixels over the draw's.
    static std::mutex order;
    std::lock_guard<std::mutex> g(order);
    int width = 0, height = 0;
    // A window of one colour (a shown window's erase) is filled by the server: no image crosses.
    uint32_t colour = 0;
    if (plat::gdi::WindowPixelsUniform(hwnd, &colour, &width, &height, true) &&
        XFillColour(xwin, width, height, colour))
        return true;
    std::vector<uint8_t> px;
    if (!plat::gdi::CopyWindowPixels(hwnd, &px, &width, &height, true)) return false;
    XPutPixels(xwin, width, height, px);
    return true;
}

void OnExpose(HWND hwnd) {
    unsigned long xwin = 0;
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hwnd);
        if (!w) return;
        xwin = w->xwin;
    }
    if (!xwin || !PutPixelsIntoX(hwnd, xwin)) InvalidateRect(hwnd, nullptr, TRUE);
}

std::vector<ComposedWindow> ComposedWindows() {
    std::vector<ComposedWindow> out;
    std::lock_guard<std::mutex> g(L());
    // Back to front: children lists are front first.
    std::function<void(const Window*, LONG, LONG)> walk = [&](const Window* p, LONG ox, LONG oy) {
        for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
            auto c = FindLocked(*it);
            if (!c || !c->visible || c->destroying) continue;
            const LONG x = ox + c->x, y = oy + c->y;
            if (!c->xwin) out.push_back({c->hwnd, RECT{x, y, x + c->w, y + c->h}});
            walk(c.get(), x, y);
        }
    };
    for (auto it = S().topLevel.rbegin(); it != S().topLevel.rend(); ++it) {
        auto t = FindLocked(*it);
        if (t && t->visible && !t->destroying) walk(t.get(), t->x, t->y);
    }
    return out;
}

} // namespace win

} // namespace plat
