// Window manager: classes and window objects (creation, the tree and its z-order, destruction,
// window data and text); its messages and queues, painting and X11 glue are in the other Window*.cpp.
//
// All state lives under the kernel's wait lock, so a queue's "something to retrieve" is an ordinary
// waitable object and GetMessage waits like every other platform wait (virtual clock included).
// Window procedures, deleters and X calls always run with no lock held.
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

// The local static is set up once, on the first call and safely across threads. What it points to
// has no lock of its own: callers hold L() while they read or change it.
State& S() {
    static State* s = new State; // never destroyed: other threads may still post at exit
    return *s;
}

// This is a plain, non-recursive mutex. Functions ending in Locked expect the caller to hold it,
// and calling Find, GetForegroundWindow or another function that takes it from inside such a
// section would deadlock.
std::mutex& L() {
    return WaitLock();
}

// Key of the registered-message table: names fold ASCII case, as the unit's names compare.
std::u16string Lower(const WCHAR* s) {
    std::u16string r;
    if (!s) return r;
    for (; *s; ++s)
        r.push_back(towlower16(*s));
    return r;
}

// Class names and titles compare without building folded copies (null is the empty name).
bool SameName(const std::u16string& a, const WCHAR* b) {
    return wcsicmp16(a.c_str(), b ? b : u"") == 0;
}

// Gives null for an unknown handle and for a window already marked destroyed. The shared pointer
// keeps the object alive after it leaves the table, so a holder can finish its work while the
// window goes away.
WindowPtr FindLocked(HWND h) {
    auto it = S().windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == S().windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

// The lock is released before the return, so the result proves only that the window existed at
// that moment. Code that later takes the lock again may find it destroyed.
WindowPtr Find(HWND h) {
    std::lock_guard<std::mutex> g(L());
    return FindLocked(h);
}

WindowPtr FindOrFail(HWND h) {
    WindowPtr w = Find(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// A window counts as visible only if it and each ancestor are visible. A parent handle that no
// longer resolves ends the walk with false.
bool VisibleLocked(const Window* w) {
    while (w) {
        if (!w->visible) return false;
        if (!w->parent) return true;
        auto p = FindLocked(w->parent);
        // The raw pointer stays valid after p goes out of scope because the window table still
        // owns the object while the lock is held.
        w = p.get();
    }
    return false;
}

// Collects X ids front to back, in the order of the sibling list, ready for XRestack. Siblings
// without an X window are skipped, so the result can be shorter than the list, or empty.
std::vector<unsigned long> SiblingXLocked(HWND parent) {
    std::vector<unsigned long> xs;
    if (parent) {
        auto p = FindLocked(parent);
        if (!p) return xs;
        for (HWND c : p->children) {
            auto cw = FindLocked(c);
            if (cw && cw->xwin) xs.push_back(cw->xwin);
        }
    } else {
        for (HWND c : S().topLevel) {
            auto cw = FindLocked(c);
            if (cw && cw->xwin) xs.push_back(cw->xwin);
        }
    }
    return xs;
}

// Front of its band: topmost windows stay above the others.
void RaiseLocked(Window* w, bool bottom) {
    std::vector<HWND>* order;
    if (w->parent) {
        auto p = FindLocked(w->parent);
        if (!p) return;
        order = &p->children;
    } else {
        order = &S().topLevel;
    }
    // Removing the handle first lets the same code serve a window that is not yet listed, as
    // during creation, and one that is; either way it ends up in the list once.
    order->erase(std::remove(order->begin(), order->end(), w->hwnd), order->end());
    if (bottom) {
        order->push_back(w->hwnd);
        return;
    }
    auto pos = order->begin();
    // A topmost window goes to the very front. Any other is placed behind the leading topmost
    // ones: with T1, T2, A, B and B raised, the list becomes T1, T2, A after the removal, the scan
    // stops at A, and the result is T1, T2, B, A.
    if (!w->topmost) {
        while (pos != order->end()) {
            auto o = FindLocked(*pos);
            if (!o || !o->topmost) break;
            ++pos;
        }
    }
    order->insert(pos, w->hwnd);
}

// Tears a window down in a fixed order: WM_DESTROY to the window, then its children, then
// WM_NCDESTROY, and only then removal from the shared state. The handle therefore still resolves
// inside both messages. The destroying flag makes a nested call from one of those handlers return
// at once instead of starting over.
bool DestroyTree(const WindowPtr& w) {
    {
        std::lock_guard<std::mutex> g(L());
        if (w->destroying || w->destroyed) return true;
        w->destroying = true;
    }
    CallProc(w, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> g(L());
        // The children are copied after WM_DESTROY, so those the handler added or removed are
        // accounted for. A copy is needed because each child erases itself from the parent's list
        // as it goes.
        children = w->children;
    }
    for (HWND c : children) {
        WindowPtr cw = Find(c);
        if (!cw) continue;
        // A child of the same thread is destroyed directly. One that belongs to another queue is
        // only requested to go, since its procedure must not be run from this thread.
        if (cw->queue == w->queue)
            DestroyTree(cw);
        else
            RequestDestroyWindow(c);
    }
    CallProc(w, WM_NCDESTROY, 0, 0);
    std::vector<Dropped> dropped;
    unsigned long xwin;
    {
        std::lock_guard<std::mutex> g(L());
        ThreadQueue* q = w->queue.get();
        // Posted messages for the window are taken out together with their deleters, which are
        // looked up here under the lock but run by RunDropped after it is released.
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            if (it->hwnd == w->hwnd) {
                dropped.push_back({DeleterForLocked(*it), it->lParam});
                it = q->posted.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = q->sent.begin(); it != q->sent.end();) {
            // Sent messages are marked done before they leave the queue, without being delivered,
            // and NotifyLocked below follows once all the changes are made. Destroy requests are
            // left in the queue.
            if ((*it)->hwnd == w->hwnd && !(*it)->destroyRequest) {
                (*it)->done = true;
                it = q->sent.erase(it);
            } else {
                ++it;
            }
        }
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const TimerRecord& t) { return t.hwnd == w->hwnd; }),
                        q->timers.end());
        ValidateLocked(w.get());
        if (w->parent) {
            if (auto p = FindLocked(w->parent)) {
                auto& ch = p->children;
                ch.erase(std::remove(ch.begin(), ch.end(), w->hwnd), ch.end());
            }
        } else {
            auto& tl = S().topLevel;
            tl.erase(std::remove(tl.begin(), tl.end(), w->hwnd), tl.end());
        }
        // Foreground and focus are cleared, not handed to another window; they stay null until
        // someone sets them.
        if (S().foreground == w->hwnd) S().foreground = nullptr;
        if (S().focus == w->hwnd) S().focus = nullptr;
        for (auto it = S().dcs.begin(); it != S().dcs.end();) {
            if (it->second == w->hwnd)
                it = S().dcs.erase(it);
            else
                ++it;
        }
        // Erasing the table entry is not enough, because callers may still hold a WindowPtr; the
        // flag tells them the window is gone. The X id is moved into a local and zeroed under the
        // lock, so the X window can be destroyed after unlocking while the object no longer refers
        // to it.
        w->destroyed = true;
        xwin = w->xwin;
        w->xwin = 0;
        S().windows.erase(reinterpret_cast<uintptr_t>(w->hwnd));
        NotifyLocked();
    }
    RunDropped(dropped);
    plat::gdi::DropWindow(w->hwnd);
    win::XDestroy(xwin);
    return true;
}

} // namespace plat::wm

using namespace plat;
using namespace plat::wm;

// ---- stock objects, icons
// -------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int fnObject) {
    // Nothing is allocated: the handle is computed from the index, so equal indexes give equal
    // handles. Index 5 gives 0x00C00014, and the highest, 31, gives 0x00C0007C.
    if (fnObject < 0 || fnObject > 31) return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x00C00000 + fnObject * 4));
}

// Only the low 16 bits of the name survive in the handle. Resource id 101 (0x65) becomes
// 0x00E00065; for a real string pointer it is the low part of the address that counts, not the
// text.
HICON LoadIcon(HINSTANCE, LPCWSTR lpIconName) {
    return reinterpret_cast<HICON>(0x00E00000 | (reinterpret_cast<uintptr_t>(lpIconName) & 0xffff));
}

// Built like an icon handle but on a different base, so an icon and a cursor with the same id
// remain distinct.
HCURSOR LoadCursor(HINSTANCE, LPCWSTR lpCursorName) {
    return reinterpret_cast<HCURSOR>(0x00E10000 | (reinterpret_cast<uintptr_t>(lpCursorName) & 0xffff));
}

// ---- classes
// ---------------------------------------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(L());
    for (const auto& c : S().classes) {
        if (SameName(c.name, wc->lpszClassName)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    // The atom is drawn only after the checks have passed, so a rejected registration uses none
    // up.
    WindowClassRecord rec{wc->lpszClassName, *wc, S().nextAtom++};
    // The name already lives in the record's own string. The caller's pointers are cleared because
    // the strings behind them need not outlive this call.
    rec.wc.lpszClassName = nullptr;
    rec.wc.lpszMenuName = nullptr;
    S().classes.push_back(rec);
    return rec.atom;
}

BOOL UnregisterClass(LPCWSTR lpClassName, HINSTANCE) {
    std::lock_guard<std::mutex> g(L());
    auto& cs = S().classes;
    for (auto it = cs.begin(); it != cs.end(); ++it) {
        if (!SameName(it->name, lpClassName)) continue;
        // A class may go only when no window in the table, at any level, still carries its name.
        for (const auto& [k, w] : S().windows)
            if (SameName(w->className, lpClassName)) return FALSE; // still in use
        // The erase invalidates the iterator, so the function must return straight away.
        cs.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
}

// ---- windows
// ---------------------------------------------------------------------------------------------------
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                    LPVOID lpParam) {
    // The window is bound to the calling thread's queue. That decides where its messages go and
    // which thread may destroy it.
    QueuePtr q = CurrentQueuePtr();
    auto w = std::make_shared<Window>();
    unsigned long parentX = 0;
    {
        std::lock_guard<std::mutex> g(L());
        // This points into the class vector and is valid only while the lock is held, so
        // everything needed from the class is copied into the window below.
        const WindowClassRecord* cls = nullptr;
        for (const auto& c : S().classes)
            if (SameName(c.name, lpClassName)) cls = &c;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowPtr parent;
        // A parent handle must resolve even when WS_CHILD is absent. In that case it is not
        // stored, and the window becomes a top-level one.
        if (hWndParent) {
            parent = FindLocked(hWndParent);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if (dwStyle & WS_CHILD) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        w->hwnd = reinterpret_cast<HWND>(S().nextHwnd);
        S().nextHwnd += 8;
        w->className = cls->name;
        w->title = lpWindowName ? lpWindowName : u"";
        w->proc = cls->wc.lpfnWndProc;
        w->background = cls->wc.hbrBackground;
        w->instance = hInstance;
        w->style = dwStyle;
        w->exStyle = dwExStyle;
        w->topmost = (dwExStyle & WS_EX_TOPMOST) != 0;
        w->id = reinterpret_cast<LONG_PTR>(hMenu);
        w->queue = q;
        if (parent && (dwStyle & WS_CHILD)) {
            w->parent = hWndParent;
            parentX = parent->xwin;
        }
        // The x value alone decides whether the position is defaulted, and the width alone whether
        // the size is; y and height are then ignored. A defaulted top-level window fills the
        // screen, a defaulted child is 0 by 0.
        bool defPos = x == CW_USEDEFAULT;
        bool defSize = nWidth == CW_USEDEFAULT;
        w->x = defPos ? 0 : x;
        w->y = defPos ? 0 : y;
        if (defSize) {
            w->w = w->parent ? 0 : GetSystemMetrics(SM_CXSCREEN);
            w->h = w->parent ? 0 : GetSystemMetrics(SM_CYSCREEN);
        } else {
            w->w = std::max(nWidth, 0);
            w->h = std::max(nHeight, 0);
        }
        // The window enters the table and its sibling list before WM_CREATE, so the procedure can
        // already use its handle in other window calls.
        S().windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
        if (w->parent)
            parent->children.insert(parent->children.begin(), w->hwnd);
        else
            RaiseLocked(w.get(), false);
    }
    // A child gets its X window when asked for (EGL, the video output): an unasked one must not
    // hide the GL picture of a sibling, it is composed over it instead.
    (void)parentX;
    bool wantX = win::XWanted() && !w->parent;
    if (wantX) {
        // The X window is created with the lock released, and the lock is taken again just to
        // publish the id.
        unsigned long xw = win::XCreate(w->hwnd, parentX, w->x, w->y, w->w, w->h, w->title);
        std::lock_guard<std::mutex> g(L());
        w->xwin = xw;
    }
    // The fields run from height back to x, the reverse of the parameter order. The name pointers
    // are the caller's own and are not copied here.
    CREATESTRUCT cs{
        lpParam,      hInstance,   hMenu,    w->parent, w->h, w->w, w->y, w->x, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    // A procedure that answers -1 vetoes the creation. The window is complete by then, so it goes
    // through the full teardown, including WM_DESTROY and WM_NCDESTROY.
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyTree(w);
        return nullptr;
    }
    if (dwStyle & WS_VISIBLE) {
        {
            std::lock_guard<std::mutex> g(L());
            // The style bit is taken off so that ShowWindow performs the transition itself: it
            // sets the bit and the visible flag together, invalidates and erases. SW_SHOWNA keeps
            // the new window from taking the foreground.
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        ShowWindow(w->hwnd, SW_SHOWNA);
    }
    return w->hwnd;
}

namespace plat::win {

HWND CreateRemoteWindow(const std::u16string& className, const std::u16string& title, DWORD pid,
                        std::shared_ptr<RemoteSink> sink) {
    auto w = std::make_shared<Window>();
    w->queue = CurrentQueuePtr();
    w->w = GetSystemMetrics(SM_CXSCREEN);
    w->h = GetSystemMetrics(SM_CYSCREEN);
    std::lock_guard<std::mutex> g(L());
    w->hwnd = reinterpret_cast<HWND>(S().nextHwnd);
    S().nextHwnd += 8;
    w->className = className;
    w->title = title;
    w->remote = std::move(sink);
    w->remotePid = pid;
    S().windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
    RaiseLocked(w.get(), true); // behind the program's own windows until someone raises it
    return w->hwnd;
}

} // namespace plat::win

HWND CreateWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    return CreateWindowEx(0, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent, hMenu,
                          hInstance, lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    // Destruction runs the window procedure, which belongs to the creating thread, so other
    // threads are refused.
    if (w->queue.get() != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DestroyTree(w) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hWnd) {
    return Find(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    return w && VisibleLocked(w.get()) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    // Every command other than hide and minimize counts as showing; there is no separate minimized
    // state here.
    bool show = nCmdShow != SW_HIDE && nCmdShow != SW_MINIMIZE;
    bool was;
    unsigned long xwin;
    bool composed = false;
    bool activate = false;
    {
        std::lock_guard<std::mutex> g(L());
        was = w->visible;
        w->visible = show;
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        // Only the change from hidden to shown invalidates the tree. Showing a window that is
        // already visible causes no repaint.
        if (show && !was && !w->remote) InvalidateTreeLocked(w.get(), true);
        if (!show && was) NotifyLocked();
        xwin = w->xwin;
        // A child without its own X window is drawn as part of a composed picture, so a change of
        // its visibility has to be announced separately, after the lock is released.
        composed = w->parent && !w->xwin;
        activate = show && !w->parent && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
    }
    if (show != was) win::XShow(xwin, show);
    if (show != was && w->remote) ForwardRemote(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show && !was && !w->remote) EraseNow(hWnd);
    if (show != was && composed) win::NotifyComposedChanged();
    // This depends on the command, not on a change of visibility: SW_SHOW on a visible top-level
    // window still brings it to the foreground.
    if (activate) SetForegroundWindow(hWnd);
    return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    bool paint;
    {
        std::lock_guard<std::mutex> g(L());
        // Painting happens only if the window needs it, is visible through all its ancestors and
        // belongs to the calling thread. Otherwise the call does nothing and still returns TRUE.
        paint = w->needsPaint && VisibleLocked(w.get()) && w->queue.get() == t_queue.q.get();
    }
    if (paint) CallProc(w, WM_PAINT, 0, 0);
    return TRUE;
}

// Returns the earlier state, not success: TRUE means the window was disabled before. An unknown
// handle also gives FALSE.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) return FALSE;
    bool wasDisabled = !w->enabled;
    w->enabled = bEnable != 0;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    return w && w->enabled ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    return w ? w->parent : nullptr;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Positions are stored relative to the parent, so the ancestors' offsets are added up. A child
    // at (10,20) sized 30 by 40 in a top-level window at (100,50) gives the rectangle 110, 70,
    // 140, 110.
    LONG ox = 0, oy = 0;
    for (auto p = FindLocked(w->parent); p; p = FindLocked(p->parent)) {
        ox += p->x;
        oy += p->y;
    }
    *lpRect = RECT{ox + w->x, oy + w->y, ox + w->x + w->w, oy + w->y + w->h};
    return TRUE;
}

// The client area has the full window size, since no border or caption is subtracted.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = RECT{0, 0, w->w, w->h};
    return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    unsigned long xwin;
    bool geometry = false;
    bool resized = false; // a move keeps the pixels, a new size is erased
    bool shown = false;
    std::vector<unsigned long> restack;
    {
        std::lock_guard<std::mutex> g(L());
        if (!(uFlags & SWP_NOMOVE)) {
            w->x = X;
            w->y = Y;
            geometry = true;
        }
        if (!(uFlags & SWP_NOSIZE)) {
            // The comparison must come before the new size is stored. Negative sizes are clamped
            // to 0 on both sides, so asking for -5 on a window of width 0 is no resize.
            resized = w->w != std::max(cx, 0) || w->h != std::max(cy, 0);
            w->w = std::max(cx, 0);
            w->h = std::max(cy, 0);
            geometry = true;
        }
        if (!(uFlags & SWP_NOZORDER)) {
            // The special values are tested before the handle is treated as a sibling. Only the
            // first two change the topmost flag, which must be set before RaiseLocked because that
            // picks the band from it.
            if (hWndInsertAfter == HWND_TOPMOST) {
                w->topmost = true;
                w->exStyle |= WS_EX_TOPMOST;
                RaiseLocked(w.get(), false);
            } else if (hWndInsertAfter == HWND_NOTOPMOST) {
                w->topmost = false;
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
                RaiseLocked(w.get(), false);
            } else if (hWndInsertAfter == HWND_TOP) {
                RaiseLocked(w.get(), false);
            } else if (hWndInsertAfter == HWND_BOTTOM) {
                RaiseLocked(w.get(), true);
            } else if (hWndInsertAfter != hWnd) {
                std::vector<HWND>* order = &S().topLevel;
                if (w->parent) {
                    auto p = FindLocked(w->parent);
                    if (p) order = &p->children;
                }
                auto after = std::find(order->begin(), order->end(), hWndInsertAfter);
                // If the given window is not among the siblings, the order stays as it was.
                if (after != order->end()) {
                    order->erase(std::remove(order->begin(), order->end(), hWnd), order->end());
                    // The erase shifts the elements, so the position has to be found again. Moving
                    // A behind B in A, B, C leaves B, C; B is now at index 0, and inserting at 1
                    // gives B, A, C.
                    after = std::find(order->begin(), order->end(), hWndInsertAfter);
                    order->insert(after + 1, hWnd);
                }
            }
            // The new order is captured under the lock and handed to X after it is released; a
            // single X window needs no restacking.
            restack = SiblingXLocked(w->parent);
        }
        if (geometry && w->visible) InvalidateLocked(w.get(), nullptr, resized);
        shown = w->visible;
        xwin = w->xwin;
    }
    if (geometry) win::XMoveResize(xwin, w->x, w->y, w->w, w->h);
    if (geometry && !xwin && w->parent) win::NotifyComposedChanged();
    if (restack.size() > 1) win::XRestack(restack);
    // This covers a window that was visible already. One revealed by SWP_SHOWWINDOW is erased
    // inside ShowWindow instead.
    if (resized && shown) EraseNow(hWnd);
    // Visibility changes come last, so a window appears at its new place and size. If both flags
    // are given, hiding wins because it runs second.
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

// The null insert-after handle would mean HWND_TOP, so SWP_NOZORDER is what keeps a move from
// raising the window. The repaint argument is ignored.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hWnd) {
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND GetTopWindow(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    if (!hWnd) return S().topLevel.empty() ? nullptr : S().topLevel.front();
    auto w = FindLocked(hWnd);
    return w && !w->children.empty() ? w->children.front() : nullptr;
}

// Activation applies to top-level windows: a child handle is first followed up to its root, which
// is raised and also receives the focus, not the child.
BOOL SetForegroundWindow(HWND hWnd) {
    HWND old;
    HWND top = hWnd;
    std::vector<unsigned long> restack;
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hWnd);
        if (!w) return FALSE;
        while (w->parent) {
            auto p = FindLocked(w->parent);
            if (!p) break;
            w = p;
        }
        top = w->hwnd;
        old = S().foreground;
        // The shared state is updated before any WM_ACTIVATE is sent, so handlers that ask for the
        // foreground window already see the new one.
        S().foreground = top;
        S().focus = top;
        RaiseLocked(w.get(), false);
        restack = SiblingXLocked(nullptr);
    }
    if (restack.size() > 1) win::XRestack(restack);
    if (old != top) {
        // The old window hears of its loss before the new one is told of its gain. It is checked
        // again because it may have been destroyed since the lock was released. When the
        // foreground does not change, neither message is sent.
        if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
        SendMessage(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> g(L());
    return S().foreground;
}

HWND SetFocus(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    HWND old = S().focus;
    // Null clears the focus, while an unknown handle leaves it as it is; the previous focus is
    // returned in each case. No focus messages are sent from here.
    if (!hWnd || FindLocked(hWnd)) S().focus = hWnd;
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> g(L());
    return S().focus;
}

HWND SetActiveWindow(HWND hWnd) {
    HWND old = GetForegroundWindow();
    SetForegroundWindow(hWnd);
    return old;
}

HWND GetActiveWindow() {
    return GetForegroundWindow();
}

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWL_USERDATA:
        return w->userData;
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE:
        // The visible flag is merged in, so the bit is reported for a shown window even if
        // SetWindowLongPtr has overwritten the style without it.
        return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID:
        return w->id;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR v) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old;
    switch (nIndex) {
    case GWL_USERDATA:
        old = w->userData;
        w->userData = v;
        return old;
    case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // A null procedure is ignored, so the window keeps a callable one. The old value returned
        // is what a subclassing procedure passes to CallWindowProc.
        if (v) w->proc = reinterpret_cast<WNDPROC>(v);
        return old;
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        // Only the stored bits change; the window is neither shown nor hidden by this, which takes
        // ShowWindow.
        w->style = static_cast<DWORD>(v);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(v);
        return old;
    case GWL_ID:
        old = w->id;
        w->id = v;
        return old;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// The value is cut to a LONG. Where pointers are wider, procedures and pointers kept as user data
// must go through the Ptr variant.
LONG GetWindowLong(HWND hWnd, int nIndex) {
    return static_cast<LONG>(GetWindowLongPtr(hWnd, nIndex));
}

LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong) {
    return static_cast<LONG>(SetWindowLongPtr(hWnd, nIndex, dwNewLong));
}

namespace {
// A window's string, cut to the buffer and terminated; the characters copied.
int CopyWindowString(HWND hWnd, std::u16string Window::*field, LPWSTR out, int nMaxCount) {
    // Without room for even the terminator nothing is written. A result of 0 can also mean an
    // empty string or an unknown window.
    if (!out || nMaxCount <= 0) return 0;
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        out[0] = 0;
        return 0;
    }
    const std::u16string& s = (*w).*field;
    // One place is reserved for the terminator: "Hello" with a count of 4 copies min(5, 3) = 3
    // characters, leaves "Hel" and returns 3.
    size_t n = std::min(s.size(), static_cast<size_t>(nMaxCount - 1));
    std::copy(s.begin(), s.begin() + static_cast<long>(n), out);
    out[n] = 0;
    return static_cast<int>(n);
}
} // namespace

int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    return CopyWindowString(hWnd, &Window::title, lpString, nMaxCount);
}

BOOL SetWindowText(HWND hWnd, LPCWSTR lpString) {
    unsigned long xwin;
    std::u16string t = lpString ? lpString : u"";
    {
        std::lock_guard<std::mutex> g(L());
        auto w = FindLocked(hWnd);
        if (!w) return FALSE;
        w->title = t;
        // Only a top-level window passes its title on to X; for a child the id is replaced by 0.
        xwin = w->parent ? 0 : w->xwin;
    }
    win::XSetTitle(xwin, t);
    return TRUE;
}

int GetClassName(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    return CopyWindowString(hWnd, &Window::className, lpClassName, nMaxCount);
}

// A null class or title matches anything. The scan runs in z-order, so among several matches the
// frontmost is returned; children are not searched.
HWND FindWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    std::lock_guard<std::mutex> g(L());
    for (HWND h : S().topLevel) {
        auto w = FindLocked(h);
        if (!w) continue;
        if (lpClassName && !SameName(w->className, lpClassName)) continue;
        if (lpWindowName && !SameName(w->title, lpWindowName)) continue;
        return h;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) return FALSE;
    // The walk uses a snapshot with no lock held, so the callback may create or destroy windows.
    // Those destroyed meanwhile are skipped, and new ones are not visited. A callback that returns
    // FALSE stops the walk, yet the result is still TRUE.
    for (HWND h : TopLevelSnapshot())
        if (IsWindow(h) && !lpEnumFunc(h, lParam)) break;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = w->remote ? w->remotePid : GetCurrentProcessId();
    // A remote window has no thread in this process, so 0 is returned even though its process id
    // has been filled in.
    if (w->remote) return 0;
    return w->queue->threadId;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // An empty paint cycle: a window that does not handle WM_PAINT still has its update region
        // validated, so the message does not keep coming back.
        if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // Brush and size are copied under the lock so that FillRect can run without it. If the
        // window is gone, the brush stays null and nothing is drawn.
        HBRUSH brush = nullptr;
        RECT rc{};
        {
            std::lock_guard<std::mutex> g(L());
            if (auto w = FindLocked(hWnd)) {
                brush = w->background;
                rc = RECT{0, 0, w->w, w->h};
            }
        }
        // A class without a brush is left as it is: a GL surface covers all of its window itself.
        if (!brush || !wParam) return 0;
        return FillRect(reinterpret_cast<HDC>(wParam), &rc, brush) ? 1 : 0;
    }
    case WM_SETTEXT:
        return SetWindowText(hWnd, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT:
        return GetWindowText(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---- message box
// -------------------------------------------------------------------------------------------------
int MessageBox(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // No dialog appears and nothing waits: the default button is returned at once and logged. Each
    // row lists the answers for one button set, with 0 marking places that have no button.
    static const int kButtons[][3] = {
        {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},   {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}};
    UINT kind = uType & 0x0F;
    if (kind > 5) kind = 0;
    // The default button index sits in bits 8 to 11. MB_YESNO with MB_DEFBUTTON2 is 0x104, so kind
    // is 4, def is 1 and the answer is IDNO.
    UINT def = (uType >> 8) & 0x0F;
    // The range test must come first because it guards the table access. An index with no button
    // falls back to the first one.
    if (def > 2 || kButtons[kind][def] == 0) def = 0;
    int answer = kButtons[kind][def];
    DebugPrintf(u"MSG:[MessageBox]: %s: %s -> %d\r\n", lpCaption ? lpCaption : u"", lpText ? lpText : u"",
                answer);
    return answer;
}
