// Window manager: paint coalescing, update areas and the erase of shown or resized windows.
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

namespace plat::wm {

void InvalidateLocked(Window* w, const RECT* rc, bool erase) {
    if (erase) w->eraseToSend = w->eraseUndone = true;
    RECT full{0, 0, w->w, w->h};
    RECT r = rc ? *rc : full;
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, w->w);
    r.bottom = std::min<LONG>(r.bottom, w->h);
    if (w->needsPaint) {
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
        return;
    }
    w->needsPaint = true;
    w->update = r;
    auto& pl = w->queue->paintList;
    if (std::find(pl.begin(), pl.end(), w->hwnd) == pl.end()) pl.push_back(w->hwnd);
    NotifyLocked();
}

void ValidateLocked(Window* w) {
    w->needsPaint = false;
    w->update = RECT{};
    w->eraseToSend = w->eraseUndone = false;
    auto& pl = w->queue->paintList;
    pl.erase(std::remove(pl.begin(), pl.end(), w->hwnd), pl.end());
}

void InvalidateTreeLocked(Window* w, bool erase) {
    InvalidateLocked(w, nullptr, erase);
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (cw && cw->visible) InvalidateTreeLocked(cw.get(), erase);
    }
}

// WM_ERASEBKGND with dc, or with a DC of its own when dc is null; true when the procedure erased.
bool CallErase(const WindowPtr& w, HDC dc) {
    HDC own = dc ? nullptr : GetDC(w->hwnd);
    if (!dc && !own) return false;
    const LRESULT r = CallProc(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc ? dc : own), 0);
    if (own) ReleaseDC(w->hwnd, own);
    return r != 0;
}

// The erase taken off w (eraseToSend cleared by the caller) sent now on its owner thread.
void EraseTaken(const WindowPtr& w) {
    if (!IsWindow(w->hwnd) || !CallErase(w, nullptr)) return;
    std::lock_guard<std::mutex> g(L());
    if (!w->eraseToSend) w->eraseUndone = false; // unless an erase was asked for again meanwhile
}

// A window shown or resized is erased right away, the parent before its children, as the unit's
// own window manager does: a window whose WM_PAINT only validates still shows its background.
// Another thread's window is erased by its own thread when that next takes its messages (window
// procedures run on their owner only).
void EraseNow(HWND root) {
    std::vector<WindowPtr> due;
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(root);
        if (!w || w->remote || !VisibleLocked(w.get())) return;
        if (w->queue.get() != t_queue.q.get()) {
            if (!w->queue->alive) return;
            auto rec = std::make_shared<SentRecord>();
            rec->hwnd = root;
            rec->eraseRequest = true;
            w->queue->sent.push_back(rec);
            NotifyLocked();
            return;
        }
        std::function<void(const WindowPtr&)> walk = [&](const WindowPtr& x) {
            if (x->eraseToSend) {
                x->eraseToSend = false;
                due.push_back(x);
            }
            for (HWND c : x->children) {
                auto cw = FindLocked(c);
                if (cw && cw->visible && cw->queue == x->queue) walk(cw);
            }
        };
        walk(w);
    }
    for (const WindowPtr& w : due)
        EraseTaken(w);
}

} // namespace plat::wm

using namespace plat;
using namespace plat::wm;

// ---- painting
// --------------------------------------------------------------------------------------------------
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(w.get(), lpRect, bErase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) return FALSE;
    if (!lpRect || (lpRect->left <= w->update.left && lpRect->top <= w->update.top &&
                    lpRect->right >= w->update.right && lpRect->bottom >= w->update.bottom))
        ValidateLocked(w.get());
    return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    WindowPtr w;
    bool needs = false, erase = false;
    {
        std::lock_guard<std::mutex> g(L());
        w = FindLocked(hWnd);
        if (!w) return FALSE;
        if (lpRect) *lpRect = w->needsPaint ? w->update : RECT{};
        needs = w->needsPaint;
        erase = bErase && needs && w->eraseToSend && w->queue.get() == t_queue.q.get();
        if (erase) w->eraseToSend = false;
    }
    if (erase) EraseTaken(w);
    return needs ? TRUE : FALSE;
}

HDC GetDC(HWND hWnd) {
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> g(L());
        if (hWnd) {
            auto w = FindLocked(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            width = w->w;
            height = w->h;
        }
    }
    HDC dc = plat::gdi::CreateWindowDc(hWnd, width, height);
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> g(L());
    S().dcs[reinterpret_cast<uintptr_t>(dc)] = hWnd;
    return dc;
}

namespace {
// What a window DC drew becomes visible: in the window's X window, or composed over the parent's.
void PresentWindowPixels(HWND hWnd) {
    unsigned long xwin = 0;
    bool child = false;
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hWnd);
        if (!w) return;
        xwin = w->xwin;
        child = w->parent != nullptr;
    }
    if (xwin) {
        win::PutPixelsIntoX(hWnd, xwin);
    } else if (child) {
        plat::gdi::CopyWindowPixels(hWnd, nullptr, nullptr, nullptr, true);
        win::NotifyComposedChanged();
    }
}
} // namespace

int ReleaseDC(HWND, HDC hDC) {
    {
        std::lock_guard<std::mutex> g(L());
        if (!S().dcs.erase(reinterpret_cast<uintptr_t>(hDC))) return 0;
    }
    bool drew = false;
    HWND window = plat::gdi::ReleaseWindowDc(hDC, &drew);
    if (window && drew) PresentWindowPixels(window);
    return 1;
}

HWND WindowFromPoint(POINT pt) {
    std::lock_guard<std::mutex> g(L());
    for (HWND h : S().topLevel)
        if (HWND hit = HitLocked(h, pt.x, pt.y)) return hit;
    return nullptr;
}

namespace {
// Moves a point by the window's screen origin: sign -1 from screen to client, +1 back.
BOOL ShiftByOrigin(HWND hWnd, LPPOINT lpPoint, LONG sign) {
    if (!lpPoint) return FALSE;
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) return FALSE;
    LONG ox, oy;
    OriginLocked(w.get(), &ox, &oy);
    lpPoint->x += sign * ox;
    lpPoint->y += sign * oy;
    return TRUE;
}
} // namespace

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    return ShiftByOrigin(hWnd, lpPoint, -1);
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    return ShiftByOrigin(hWnd, lpPoint, 1);
}

HWND WindowFromDC(HDC hDC) {
    std::lock_guard<std::mutex> g(L());
    auto it = S().dcs.find(reinterpret_cast<uintptr_t>(hDC));
    return it == S().dcs.end() ? nullptr : it->second;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return nullptr;
    HDC dc = GetDC(hwnd);
    if (!dc || !hwnd) {
        if (dc) ReleaseDC(hwnd, dc);
        return nullptr;
    }
    WindowPtr w;
    bool send = false, undone = false;
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    {
        std::lock_guard<std::mutex> g(L());
        w = FindLocked(hwnd);
        if (w) {
            ps->rcPaint = w->needsPaint ? w->update : RECT{0, 0, w->w, w->h};
            send = w->eraseToSend;
            undone = w->eraseUndone;
            // Validated before the erase: what its handler invalidates stays for the next paint.
            ValidateLocked(w.get());
        }
    }
    if (send) undone = !CallErase(w, dc);
    ps->fErase = undone ? TRUE : FALSE;
    return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hWnd, ps->hdc);
    return TRUE;
}
