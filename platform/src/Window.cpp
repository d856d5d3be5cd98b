// Window manager: classes, windows, one message queue per thread, sent and posted messages,
// window timers on the platform clock, paint coalescing.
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


#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_TLW_WITH_WSCHILD 1406L

namespace plat {
namespace {

struct ThreadQueue;
struct Window;
using QueuePtr = std::shared_ptr<ThreadQueue>;
using WindowPtr = std::shared_ptr<Window>;

struct SentRecord {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
    bool destroyRequest = false; // destroy hwnd on its owner thread
    bool eraseRequest = false;   // erase hwnd, shown or resized by another thread, on its owner thread
    bool fromOtherThread = true;
    DWORD peerPid = 0;              // sent over the window bus by this process
    std::shared_ptr<void> payload;  // what lParam points into, alive as long as the record
};
using SentPtr = std::shared_ptr<SentRecord>;

struct PostedRecord {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LParamDeleter deleter;
    DWORD time;
    DWORD peerPid = 0;
};

struct TimerRecord {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    bool wakeup = false; // timers changed: a waiting GetMessage recomputes its timeout
    std::deque<SentPtr> sent;
    std::deque<PostedRecord> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<TimerRecord> timers;
    std::vector<HWND> paintList;
    int handlingSent = 0;
    std::shared_ptr<Waitable> input; // signalled while something can be retrieved
    UINT_PTR nextThreadTimer = 0x7F00;
};

struct WindowClassRecord {
    std::u16string name;
    WNDCLASS wc;
    ATOM atom;
};

struct Window {
    HWND hwnd = nullptr;
    std::u16string className;
    std::u16string title;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, w = 0, h = 0; // relative to the parent
    HWND parent = nullptr;
    std::vector<HWND> children; // front first
    QueuePtr queue;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    bool destroyed = false;
    bool needsPaint = false;
    RECT update{};
    // An erase asked for with the update area: WM_ERASEBKGND still to be sent, and the background
    // not erased yet (what BeginPaint reports in PAINTSTRUCT.fErase).
    bool eraseToSend = false;
    bool eraseUndone = false;
    HBRUSH background = nullptr; // the class's, what DefWindowProc erases with
    bool topmost = false;
    unsigned long xwin = 0;
};

struct State {
    std::unordered_map<uintptr_t, WindowPtr> windows;
    std::vector<HWND> topLevel; // z-order, front first
    uintptr_t nextHwnd = 0x00500000;
    std::vector<WindowClassRecord> classes;
    ATOM nextAtom = 0xC000;
    std::unordered_map<DWORD, QueuePtr> queues;
    std::unordered_map<std::u16string, UINT> registered;
    UINT nextRegistered = 0xC000;
    std::unordered_map<UINT, LParamDeleter> deleters;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    std::unordered_map<uintptr_t, HWND> dcs;
    uintptr_t nextDc = 0x00D00000;
    DWORD lastMessageTime = 0;
};

State& S() {
    static State* s = new State; // never destroyed: other threads may still post at exit
    return *s;
}

std::mutex& L() { return WaitLock(); }

// Key of the registered-message table: names fold ASCII case, as the unit's names compare.
std::u16string Lower(const WCHAR* s) {
    std::u16string r;
    if (!s) return r;
    for (; *s; ++s) r.push_back(towlower16(*s));
    return r;
}

// Class names and titles compare without building folded copies (null is the empty name).
bool SameName(const std::u16string& a, const WCHAR* b) { return wcsicmp16(a.c_str(), b ? b : u"") == 0; }

WindowPtr FindLocked(HWND h) {
    auto it = S().windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == S().windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

WindowPtr Find(HWND h) {
    std::lock_guard<std::mutex> g(L());
    return FindLocked(h);
}

WindowPtr FindOrFail(HWND h) {
    WindowPtr w = Find(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

bool VisibleLocked(const Window* w) {
    while (w) {
        if (!w->visible) return false;
        if (!w->parent) return true;
        auto p = FindLocked(w->parent);
        w = p.get();
    }
    return false;
}

bool PaintableLocked(const ThreadQueue* q) {
    for (HWND h : q->paintList) {
        auto w = FindLocked(h);
        if (w && w->needsPaint && VisibleLocked(w.get())) return true;
    }
    return false;
}

bool HasInputLocked(const ThreadQueue* q) {
    return q->wakeup || !q->sent.empty() || !q->posted.empty() || q->quit || PaintableLocked(q);
}

// Signalled while the queue has something for GetMessage.
class QueueInput : public Waitable {
public:
    explicit QueueInput(ThreadQueue* q) : m_q(q) {}
    bool IsSignaledLocked() const override { return HasInputLocked(m_q); }
    void ConsumeLocked() override { m_q->wakeup = false; }

private:
    ThreadQueue* m_q; // the queue owns this object
};

// A sender's wait: its reply arrived, or someone sent it a message it must handle meanwhile.
class SendWait : public Waitable {
public:
    SendWait(SentPtr rec, QueuePtr q) : m_rec(std::move(rec)), m_q(std::move(q)) {}
    bool IsSignaledLocked() const override { return m_rec->done || !m_q->sent.empty(); }

private:
    SentPtr m_rec;
    QueuePtr m_q;
};

void NotifyLocked() { NotifyWaitersLocked(); }

struct Dropped {
    LParamDeleter deleter;
    LPARAM lParam;
};

LParamDeleter DeleterForLocked(const PostedRecord& p) {
    if (p.deleter) return p.deleter;
    auto it = S().deleters.find(p.msg);
    return it == S().deleters.end() ? nullptr : it->second;
}

void RunDropped(const std::vector<Dropped>& dropped) {
    for (const Dropped& d : dropped)
        if (d.deleter) d.deleter(d.lParam);
}

void ThreadGone(const QueuePtr& q);

struct QueueHolder {
    QueuePtr q;
    ~QueueHolder() {
        if (q) ThreadGone(q);
    }
};
thread_local QueueHolder t_queue;

ThreadQueue* CurrentQueue() {
    if (!t_queue.q) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = GetCurrentThreadId();
        q->input = std::make_shared<QueueInput>(q.get());
        {
            std::lock_guard<std::mutex> g(L());
            S().queues[q->threadId] = q;
        }
        t_queue.q = q;
    }
    return t_queue.q.get();
}

QueuePtr CurrentQueuePtr() {
    CurrentQueue();
    return t_queue.q;
}

// A thread that ends takes its windows with it; whoever waits on it is released with result 0.
void ThreadGone(const QueuePtr& q) {
    std::vector<Dropped> dropped;
    std::vector<unsigned long> xwins;
    {
        std::lock_guard<std::mutex> g(L());
        q->alive = false;
        for (auto& s : q->sent) s->done = true;
        q->sent.clear();
        for (auto& p : q->posted) dropped.push_back({DeleterForLocked(p), p.lParam});
        q->posted.clear();
        q->timers.clear();
        q->paintList.clear();
        for (auto it = S().windows.begin(); it != S().windows.end();) {
            if (it->second->queue == q) {
                it->second->destroyed = true;
                if (it->second->xwin && !it->second->parent) xwins.push_back(it->second->xwin);
                HWND h = it->second->hwnd;
                auto& tl = S().topLevel;
                tl.erase(std::remove(tl.begin(), tl.end(), h), tl.end());
                if (S().foreground == h) S().foreground = nullptr;
                if (S().focus == h) S().focus = nullptr;
                it = S().windows.erase(it);
            } else {
                ++it;
            }
        }
        auto qi = S().queues.find(q->threadId);
        if (qi != S().queues.end() && qi->second == q) S().queues.erase(qi);
        NotifyLocked();
    }
    RunDropped(dropped);
    for (unsigned long x : xwins) win::XDestroy(x);
}

// The process that sent the message being handled on this thread (0: this process).
thread_local DWORD t_peerPid = 0;
// Posted messages of the window bus retrieved on this thread, until DispatchMessage takes them
// (a few, should a loop retrieve more than it dispatches).
struct RetrievedPeer {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    DWORD pid = 0;
};
constexpr size_t kMaxRetrievedPeer = 16;
thread_local std::deque<RetrievedPeer> t_retrievedPeer;

LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp, DWORD peerPid = 0) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(L());
        proc = w->proc;
    }
    if (!proc) return 0;
    DWORD saved = t_peerPid;
    t_peerPid = peerPid;
    LRESULT r = proc(w->hwnd, msg, wp, lp);
    t_peerPid = saved;
    return r;
}

bool DestroyTree(const WindowPtr& w);
void EraseNow(HWND root);

void HandleSent(ThreadQueue* q, const SentPtr& s) {
    LRESULT result = 0;
    if (s->destroyRequest) {
        WindowPtr w = Find(s->hwnd);
        if (w) DestroyTree(w);
    } else if (s->eraseRequest) {
        EraseNow(s->hwnd);
    } else {
        WindowPtr w = Find(s->hwnd);
        if (w && w->queue.get() == q) {
            ++q->handlingSent;
            result = CallProc(w, s->msg, s->wParam, s->lParam, s->peerPid);
            --q->handlingSent;
        }
    }
    std::lock_guard<std::mutex> g(L());
    s->result = result;
    s->done = true;
    NotifyLocked();
}

// Handles every message sent to this thread; true when one was handled.
bool HandleAllSent(ThreadQueue* q) {
    bool any = false;
    for (;;) {
        SentPtr s;
        {
            std::lock_guard<std::mutex> g(L());
            if (q->sent.empty()) return any;
            s = q->sent.front();
            q->sent.pop_front();
            s->started = true;
        }
        HandleSent(q, s);
        any = true;
    }
}

bool IsSelfOrDescendantLocked(HWND h, HWND ancestor) {
    while (h) {
        if (h == ancestor) return true;
        auto w = FindLocked(h);
        if (!w) return false;
        h = w->parent;
    }
    return false;
}

bool MatchesLocked(HWND msgHwnd, UINT msg, HWND filter, UINT minMsg, UINT maxMsg) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (msgHwnd) return false;
    } else if (filter) {
        if (!msgHwnd || !IsSelfOrDescendantLocked(msgHwnd, filter)) return false;
    }
    if (minMsg == 0 && maxMsg == 0) return true;
    return msg >= minMsg && msg <= maxMsg;
}

void Fill(MSG* out, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    out->hwnd = h;
    out->message = msg;
    out->wParam = wp;
    out->lParam = lp;
    out->time = GetTickCount();
    out->pt = POINT{0, 0};
}

// One retrieval step in the unit's order; sent messages are handled first, inside the call.
bool PeekCore(ThreadQueue* q, MSG* out, HWND filter, UINT minMsg, UINT maxMsg, bool remove) {
    HandleAllSent(q);
    std::lock_guard<std::mutex> g(L());
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!MatchesLocked(it->hwnd, it->msg, filter, minMsg, maxMsg)) continue;
        Fill(out, it->hwnd, it->msg, it->wParam, it->lParam);
        out->time = it->time;
        if (remove) {
            if (it->peerPid) {
                if (t_retrievedPeer.size() >= kMaxRetrievedPeer) t_retrievedPeer.pop_front();
                t_retrievedPeer.push_back({it->hwnd, it->msg, it->wParam, it->lParam, it->time, it->peerPid});
            }
            q->posted.erase(it);
        }
        S().lastMessageTime = out->time;
        return true;
    }
    if (q->quit && (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) &&
        ((minMsg == 0 && maxMsg == 0) || (WM_QUIT >= minMsg && WM_QUIT <= maxMsg))) {
        Fill(out, nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
        if (remove) q->quit = false;
        return true;
    }
    for (HWND h : q->paintList) {
        auto w = FindLocked(h);
        if (!w || !w->needsPaint || !VisibleLocked(w.get())) continue;
        if (!MatchesLocked(h, WM_PAINT, filter, minMsg, maxMsg)) continue;
        Fill(out, h, WM_PAINT, 0, 0); // stays until the window is validated
        return true;
    }
    uint64_t now = NowMs();
    TimerRecord* best = nullptr;
    for (auto& t : q->timers) {
        if (t.due > now || !MatchesLocked(t.hwnd, WM_TIMER, filter, minMsg, maxMsg)) continue;
        if (!best || t.due < best->due) best = &t;
    }
    if (best) {
        Fill(out, best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
        if (remove) best->due = now + best->elapse;
        return true;
    }
    return false;
}

// Milliseconds until the next timer of this queue is due, INFINITE without timers.
DWORD TimerTimeoutLocked(const ThreadQueue* q) {
    uint64_t now = NowMs();
    uint64_t next = UINT64_MAX;
    for (const auto& t : q->timers) next = std::min(next, t.due);
    if (next == UINT64_MAX) return INFINITE;
    if (next <= now) return 0;
    uint64_t d = next - now;
    return d >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(d);
}

// Waits until the queue has input (or a timer may be due, or the timeout passed).
// Returns false when the wait failed (the thread was asked to stop).
bool WaitInput(ThreadQueue* q, DWORD timeout) {
    DWORD t;
    {
        std::lock_guard<std::mutex> g(L());
        t = std::min(TimerTimeoutLocked(q), timeout);
    }
    DWORD r = WaitForWaitables(&q->input, 1, false, t);
    return r != WAIT_FAILED;
}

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
        if (!w || !VisibleLocked(w.get())) return;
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
    order->erase(std::remove(order->begin(), order->end(), w->hwnd), order->end());
    if (bottom) {
        order->push_back(w->hwnd);
        return;
    }
    auto pos = order->begin();
    if (!w->topmost) {
        while (pos != order->end()) {
            auto o = FindLocked(*pos);
            if (!o || !o->topmost) break;
            ++pos;
        }
    }
    order->insert(pos, w->hwnd);
}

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
        children = w->children;
    }
    for (HWND c : children) {
        WindowPtr cw = Find(c);
        if (!cw) continue;
        if (cw->queue == w->queue) DestroyTree(cw);
        else RequestDestroyWindow(c);
    }
    CallProc(w, WM_NCDESTROY, 0, 0);
    std::vector<Dropped> dropped;
    unsigned long xwin;
    {
        std::lock_guard<std::mutex> g(L());
        ThreadQueue* q = w->queue.get();
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            if (it->hwnd == w->hwnd) {
                dropped.push_back({DeleterForLocked(*it), it->lParam});
                it = q->posted.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = q->sent.begin(); it != q->sent.end();) {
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
        if (S().foreground == w->hwnd) S().foreground = nullptr;
        if (S().focus == w->hwnd) S().focus = nullptr;
        for (auto it = S().dcs.begin(); it != S().dcs.end();) {
            if (it->second == w->hwnd) it = S().dcs.erase(it);
            else ++it;
        }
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

LRESULT SendCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout, bool* timedOut, DWORD peerPid = 0,
                 std::shared_ptr<void> payload = nullptr) {
    if (timedOut) *timedOut = false;
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return 0;
    QueuePtr me = CurrentQueuePtr();
    if (w->queue == me) return CallProc(w, msg, wp, lp, peerPid);
    auto rec = std::make_shared<SentRecord>();
    rec->hwnd = hWnd;
    rec->msg = msg;
    rec->wParam = wp;
    rec->lParam = lp;
    rec->peerPid = peerPid;
    rec->payload = std::move(payload);
    {
        std::lock_guard<std::mutex> g(L());
        if (!w->queue->alive || w->destroyed) return 0;
        w->queue->sent.push_back(rec);
        NotifyLocked();
    }
    std::shared_ptr<Waitable> sw = std::make_shared<SendWait>(rec, me);
    uint64_t deadline = timeout == INFINITE ? UINT64_MAX : NowMs() + timeout;
    LRESULT result = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(L());
            if (rec->done) {
                result = rec->result;
                break;
            }
        }
        if (HandleAllSent(me.get())) continue;
        DWORD wait = INFINITE;
        if (deadline != UINT64_MAX) {
            uint64_t now = NowMs();
            std::lock_guard<std::mutex> g(L());
            if (!rec->started) {
                if (now >= deadline) {
                    auto& sq = w->queue->sent;
                    sq.erase(std::remove(sq.begin(), sq.end(), rec), sq.end());
                    if (timedOut) *timedOut = true;
                    break;
                }
                wait = static_cast<DWORD>(std::min<uint64_t>(deadline - now, INFINITE - 1));
            }
        }
        if (WaitForWaitables(&sw, 1, false, wait) == WAIT_FAILED && ThreadStopRequested()) {
            // Stopping: a send not yet started is withdrawn, so its lParam is never used after this
            // returns; a started one may still be running, so the record stays shared with it.
            std::lock_guard<std::mutex> g(L());
            if (!rec->started) {
                auto& sq = w->queue->sent;
                sq.erase(std::remove(sq.begin(), sq.end(), rec), sq.end());
                if (timedOut) *timedOut = true;
            }
            break;
        }
    }
    return result;
}

std::vector<HWND> TopLevelSnapshot() {
    std::lock_guard<std::mutex> g(L());
    return S().topLevel;
}

BOOL PostCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LParamDeleter deleter, bool coalesceMoves) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND h : TopLevelSnapshot()) PostCore(h, msg, wp, lp, nullptr, false);
        return TRUE;
    }
    if (!hWnd) {
        if (deleter) {
            ThreadQueue* q = CurrentQueue();
            std::lock_guard<std::mutex> g(L());
            q->posted.push_back({nullptr, msg, wp, lp, deleter, GetTickCount()});
            NotifyLocked();
            return TRUE;
        }
        return PostThreadMessage(GetCurrentThreadId(), msg, wp, lp);
    }
    std::lock_guard<std::mutex> g(L());
    WindowPtr w = FindLocked(hWnd);
    if (!w || !w->queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& posted = w->queue->posted;
    if (coalesceMoves && msg == WM_MOUSEMOVE && !posted.empty() && posted.back().msg == WM_MOUSEMOVE &&
        posted.back().hwnd == hWnd) {
        posted.back().wParam = wp;
        posted.back().lParam = lp;
    } else {
        posted.push_back({hWnd, msg, wp, lp, deleter, GetTickCount()});
    }
    NotifyLocked();
    return TRUE;
}

} // namespace

// ---- plat extras -----------------------------------------------------------------------------------------
BOOL PostMessageOwned(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LParamDeleter deleter) {
    return PostCore(hWnd, Msg, wParam, lParam, deleter, false);
}

void SetPostedMessageDeleter(UINT Msg, LParamDeleter deleter) {
    std::lock_guard<std::mutex> g(L());
    if (deleter) S().deleters[Msg] = deleter;
    else S().deleters.erase(Msg);
}

void BroadcastDeviceChange(bool arrival, LPCWSTR name) {
    std::u16string n = name ? std::u16string(name) : std::u16string();
    size_t bytes = sizeof(DEV_BROADCAST_HDR) + (n.size() + 1) * sizeof(WCHAR);
    std::vector<DWORD> buf((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT*>(buf.data());
    port->dbcp_size = static_cast<DWORD>(bytes);
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    port->dbcp_reserved = 0;
    std::copy(n.begin(), n.end(), port->dbcp_name);
    port->dbcp_name[n.size()] = 0;
    WPARAM event = arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    for (HWND h : TopLevelSnapshot()) SendMessage(h, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port));
}

bool RequestDestroyWindow(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    WindowPtr w = FindLocked(hWnd);
    if (!w || !w->queue->alive) return false;
    auto rec = std::make_shared<SentRecord>();
    rec->hwnd = hWnd;
    rec->destroyRequest = true;
    w->queue->sent.push_back(rec);
    NotifyLocked();
    return true;
}

size_t WindowCount() {
    std::lock_guard<std::mutex> g(L());
    return S().windows.size();
}

namespace {
std::atomic<PointerInputHook> g_pointerHook{nullptr};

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
} // namespace

void SetPointerInputHook(PointerInputHook hook) { g_pointerHook.store(hook); }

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
            const LONG sx = ox + static_cast<int16_t>(LOWORD(lParam)), sy = oy + static_cast<int16_t>(HIWORD(lParam));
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
    std::vector<uint8_t> px;
    int width = 0, height = 0;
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

BOOL PostFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD peerPid) {
    std::lock_guard<std::mutex> g(L());
    WindowPtr w = FindLocked(hwnd);
    if (!w || !w->queue->alive) return FALSE;
    w->queue->posted.push_back({hwnd, msg, wParam, lParam, nullptr, GetTickCount(), peerPid});
    NotifyLocked();
    return TRUE;
}

LRESULT SendFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD peerPid,
                     std::shared_ptr<void> payload, bool* delivered) {
    bool timedOut = false;
    *delivered = false;
    if (!IsWindow(hwnd)) return 0;
    LRESULT r = SendCore(hwnd, msg, wParam, lParam, timeoutMs, &timedOut, peerPid, std::move(payload));
    *delivered = !timedOut;
    return r;
}

DWORD CurrentPeerPid() { return t_peerPid; }

HWND FindChildWindow(HWND parent, LPCWSTR className, LPCWSTR title) {
    std::lock_guard<std::mutex> g(L());
    WindowPtr p = FindLocked(parent);
    if (!p) return nullptr;
    // Breadth first, front to back: the nearest matching descendant.
    std::deque<HWND> todo(p->children.begin(), p->children.end());
    while (!todo.empty()) {
        HWND h = todo.front();
        todo.pop_front();
        auto w = FindLocked(h);
        if (!w) continue;
        if ((!className || SameName(w->className, className)) && (!title || SameName(w->title, title))) return h;
        todo.insert(todo.end(), w->children.begin(), w->children.end());
    }
    return nullptr;
}

UINT LookupRegisteredMessage(LPCWSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> g(L());
    auto it = S().registered.find(Lower(name));
    return it == S().registered.end() ? 0 : it->second;
}
} // namespace win

} // namespace plat

using namespace plat;

// ---- stock objects, icons -------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int fnObject) {
    if (fnObject < 0 || fnObject > 31) return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x00C00000 + fnObject * 4));
}

HICON LoadIcon(HINSTANCE, LPCWSTR lpIconName) {
    return reinterpret_cast<HICON>(0x00E00000 | (reinterpret_cast<uintptr_t>(lpIconName) & 0xffff));
}

HCURSOR LoadCursor(HINSTANCE, LPCWSTR lpCursorName) {
    return reinterpret_cast<HCURSOR>(0x00E10000 | (reinterpret_cast<uintptr_t>(lpCursorName) & 0xffff));
}

// ---- classes ---------------------------------------------------------------------------------------------------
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
    WindowClassRecord rec{wc->lpszClassName, *wc, S().nextAtom++};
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
        for (const auto& [k, w] : S().windows)
            if (SameName(w->className, lpClassName)) return FALSE; // still in use
        cs.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
}

// ---- windows ---------------------------------------------------------------------------------------------------
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    QueuePtr q = CurrentQueuePtr();
    auto w = std::make_shared<Window>();
    unsigned long parentX = 0;
    {
        std::lock_guard<std::mutex> g(L());
        const WindowClassRecord* cls = nullptr;
        for (const auto& c : S().classes)
            if (SameName(c.name, lpClassName)) cls = &c;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowPtr parent;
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
        S().windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
        if (w->parent) parent->children.insert(parent->children.begin(), w->hwnd);
        else RaiseLocked(w.get(), false);
    }
    // A child gets its X window when asked for (EGL, the video output): an unasked one must not
    // hide the GL picture of a sibling, it is composed over it instead.
    (void)parentX;
    bool wantX = win::XWanted() && !w->parent;
    if (wantX) {
        unsigned long xw = win::XCreate(w->hwnd, parentX, w->x, w->y, w->w, w->h, w->title);
        std::lock_guard<std::mutex> g(L());
        w->xwin = xw;
    }
    CREATESTRUCT cs{lpParam, hInstance, hMenu, w->parent, w->h, w->w, w->y, w->x, static_cast<LONG>(dwStyle),
                    lpWindowName, lpClassName, dwExStyle};
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyTree(w);
        return nullptr;
    }
    if (dwStyle & WS_VISIBLE) {
        {
            std::lock_guard<std::mutex> g(L());
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        ShowWindow(w->hwnd, SW_SHOWNA);
    }
    return w->hwnd;
}

HWND CreateWindow(LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    return CreateWindowEx(0, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent, hMenu, hInstance,
                          lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    if (w->queue.get() != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return DestroyTree(w) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    return w && VisibleLocked(w.get()) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    bool show = nCmdShow != SW_HIDE && nCmdShow != SW_MINIMIZE;
    bool was;
    unsigned long xwin;
    bool composed = false;
    bool activate = false;
    {
        std::lock_guard<std::mutex> g(L());
        was = w->visible;
        w->visible = show;
        if (show) w->style |= WS_VISIBLE;
        else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (show && !was) InvalidateTreeLocked(w.get(), true);
        if (!show && was) NotifyLocked();
        xwin = w->xwin;
        composed = w->parent && !w->xwin;
        activate = show && !w->parent && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
    }
    if (show != was) win::XShow(xwin, show);
    if (show && !was) EraseNow(hWnd);
    if (show != was && composed) win::NotifyComposedChanged();
    if (activate) SetForegroundWindow(hWnd);
    return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    bool paint;
    {
        std::lock_guard<std::mutex> g(L());
        paint = w->needsPaint && VisibleLocked(w.get()) && w->queue.get() == t_queue.q.get();
    }
    if (paint) CallProc(w, WM_PAINT, 0, 0);
    return TRUE;
}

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
    LONG ox = 0, oy = 0;
    for (auto p = FindLocked(w->parent); p; p = FindLocked(p->parent)) {
        ox += p->x;
        oy += p->y;
    }
    *lpRect = RECT{ox + w->x, oy + w->y, ox + w->x + w->w, oy + w->y + w->h};
    return TRUE;
}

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
            resized = w->w != std::max(cx, 0) || w->h != std::max(cy, 0);
            w->w = std::max(cx, 0);
            w->h = std::max(cy, 0);
            geometry = true;
        }
        if (!(uFlags & SWP_NOZORDER)) {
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
                if (after != order->end()) {
                    order->erase(std::remove(order->begin(), order->end(), hWnd), order->end());
                    after = std::find(order->begin(), order->end(), hWndInsertAfter);
                    order->insert(after + 1, hWnd);
                }
            }
            restack = SiblingXLocked(w->parent);
        }
        if (geometry && w->visible) InvalidateLocked(w.get(), nullptr, resized);
        shown = w->visible;
        xwin = w->xwin;
    }
    if (geometry) win::XMoveResize(xwin, w->x, w->y, w->w, w->h);
    if (geometry && !xwin && w->parent) win::NotifyComposedChanged();
    if (restack.size() > 1) win::XRestack(restack);
    if (resized && shown) EraseNow(hWnd);
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND hWnd) { return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND GetTopWindow(HWND hWnd) {
    std::lock_guard<std::mutex> g(L());
    if (!hWnd) return S().topLevel.empty() ? nullptr : S().topLevel.front();
    auto w = FindLocked(hWnd);
    return w && !w->children.empty() ? w->children.front() : nullptr;
}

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
        S().foreground = top;
        S().focus = top;
        RaiseLocked(w.get(), false);
        restack = SiblingXLocked(nullptr);
    }
    if (restack.size() > 1) win::XRestack(restack);
    if (old != top) {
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

HWND GetActiveWindow() { return GetForegroundWindow(); }

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWL_USERDATA: return w->userData;
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID: return w->id;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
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
    case GWL_USERDATA: old = w->userData; w->userData = v; return old;
    case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        if (v) w->proc = reinterpret_cast<WNDPROC>(v);
        return old;
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(v); return old;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->exStyle); w->exStyle = static_cast<DWORD>(v); return old;
    case GWL_ID: old = w->id; w->id = v; return old;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG GetWindowLong(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtr(hWnd, nIndex)); }

LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong) {
    return static_cast<LONG>(SetWindowLongPtr(hWnd, nIndex, dwNewLong));
}

namespace {
// A window's string, cut to the buffer and terminated; the characters copied.
int CopyWindowString(HWND hWnd, std::u16string Window::*field, LPWSTR out, int nMaxCount) {
    if (!out || nMaxCount <= 0) return 0;
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) {
        out[0] = 0;
        return 0;
    }
    const std::u16string& s = (*w).*field;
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
        xwin = w->parent ? 0 : w->xwin;
    }
    win::XSetTitle(xwin, t);
    return TRUE;
}

int GetClassName(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    return CopyWindowString(hWnd, &Window::className, lpClassName, nMaxCount);
}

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
    for (HWND h : TopLevelSnapshot())
        if (IsWindow(h) && !lpEnumFunc(h, lParam)) break;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard<std::mutex> g(L());
    auto w = FindLocked(hWnd);
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
    return w->queue->threadId;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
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
    case WM_SETTEXT: return SetWindowText(hWnd, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT: return GetWindowText(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    default: return 0;
    }
}

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// ---- messages ------------------------------------------------------------------------------------------------
BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    ThreadQueue* q = CurrentQueue();
    for (;;) {
        if (PeekCore(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        if (!WaitInput(q, INFINITE) && ThreadStopRequested()) {
            Fill(lpMsg, nullptr, WM_QUIT, 0, 0);
            return FALSE;
        }
    }
}

BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    return PeekCore(CurrentQueue(), lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* m) {
    if (!m) return 0;
    if (m->message == WM_TIMER && m->lParam) {
        // Only a live timer's own procedure is called: a stale or forged lParam is never jumped to.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> g(L());
            ThreadQueue* q = t_queue.q.get();
            if (q)
                for (const auto& t : q->timers)
                    if (t.hwnd == m->hwnd && t.id == m->wParam &&
                        reinterpret_cast<LPARAM>(t.proc) == m->lParam)
                        proc = t.proc;
        }
        if (proc) proc(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
        return 0;
    }
    if (!m->hwnd) return 0;
    WindowPtr w = Find(m->hwnd);
    if (!w || w->queue.get() != t_queue.q.get()) {
        LParamDeleter d = nullptr;
        {
            std::lock_guard<std::mutex> g(L());
            auto it = S().deleters.find(m->message);
            if (it != S().deleters.end()) d = it->second;
        }
        if (!w && d) d(m->lParam); // retrieved, then its window went: the record would leak
        return 0;
    }
    if (m->message == WM_PAINT) {
        bool needs;
        {
            std::lock_guard<std::mutex> g(L());
            needs = w->needsPaint;
        }
        if (!needs) return 0;
    }
    DWORD peerPid = 0;
    for (auto it = t_retrievedPeer.begin(); it != t_retrievedPeer.end(); ++it) {
        if (it->hwnd == m->hwnd && it->msg == m->message && it->wParam == m->wParam && it->lParam == m->lParam &&
            it->time == m->time) {
            peerPid = it->pid;
            t_retrievedPeer.erase(it);
            break;
        }
    }
    return CallProc(w, m->message, m->wParam, m->lParam, peerPid);
}

void PostQuitMessage(int nExitCode) {
    ThreadQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> g(L());
    q->quit = true;
    q->quitCode = nExitCode;
    NotifyLocked();
}

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return PostCore(hWnd, Msg, wParam, lParam, nullptr, false);
}

BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (idThread == GetCurrentThreadId()) CurrentQueue();
    std::lock_guard<std::mutex> g(L());
    auto it = S().queues.find(idThread);
    if (it == S().queues.end() || !it->second->alive) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    it->second->posted.push_back({nullptr, Msg, wParam, lParam, nullptr, GetTickCount()});
    NotifyLocked();
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND h : TopLevelSnapshot()) SendCore(h, Msg, wParam, lParam, INFINITE, nullptr);
        return 0;
    }
    return SendCore(hWnd, Msg, wParam, lParam, INFINITE, nullptr);
}

LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                           PDWORD_PTR lpdwResult) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    bool timedOut = false;
    LRESULT r = SendCore(hWnd, Msg, wParam, lParam, uTimeout, &timedOut);
    if (timedOut) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    if (w->queue.get() == CurrentQueue()) {
        CallProc(w, Msg, wParam, lParam);
        return TRUE;
    }
    auto rec = std::make_shared<SentRecord>();
    rec->hwnd = hWnd;
    rec->msg = Msg;
    rec->wParam = wParam;
    rec->lParam = lParam;
    std::lock_guard<std::mutex> g(L());
    if (!w->queue->alive) return FALSE;
    w->queue->sent.push_back(rec);
    NotifyLocked();
    return TRUE;
}

BOOL InSendMessage() {
    ThreadQueue* q = t_queue.q.get();
    return q && q->handlingSent > 0 ? TRUE : FALSE;
}

BOOL WaitMessage() {
    ThreadQueue* q = CurrentQueue();
    HandleAllSent(q);
    {
        std::lock_guard<std::mutex> g(L());
        if (HasInputLocked(q)) return TRUE;
    }
    return WaitInput(q, INFINITE) ? TRUE : FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL, DWORD dwMilliseconds, DWORD) {
    ThreadQueue* q = CurrentQueue();
    if (nCount >= MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> hs;
    for (DWORD i = 0; i < nCount; ++i) {
        auto o = LookupHandleAs<Waitable>(pHandles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        hs.push_back(std::move(o));
    }
    hs.push_back(q->input);
    uint64_t deadline = dwMilliseconds == INFINITE ? UINT64_MAX : NowMs() + dwMilliseconds;
    for (;;) {
        DWORD t;
        bool timerDue;
        {
            std::lock_guard<std::mutex> g(L());
            DWORD tt = TimerTimeoutLocked(q);
            timerDue = tt == 0;
            uint64_t now = NowMs();
            DWORD left = deadline == UINT64_MAX ? INFINITE
                                                : static_cast<DWORD>(deadline > now ? std::min<uint64_t>(deadline - now, INFINITE - 1) : 0);
            t = std::min(tt, left);
        }
        if (timerDue) return WAIT_OBJECT_0 + nCount;
        DWORD r = WaitForWaitables(hs.data(), static_cast<DWORD>(hs.size()), false, t);
        if (r != WAIT_TIMEOUT) return r;
        if (deadline != UINT64_MAX && NowMs() >= deadline) return WAIT_TIMEOUT;
    }
}

UINT RegisterWindowMessage(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(L());
    std::u16string key = Lower(lpString);
    auto it = S().registered.find(key);
    if (it != S().registered.end()) return it->second;
    if (S().nextRegistered > 0xFFFF) return 0;
    UINT id = S().nextRegistered++;
    S().registered[key] = id;
    return id;
}

DWORD GetMessagePos() { return 0; }

LONG GetMessageTime() {
    std::lock_guard<std::mutex> g(L());
    return static_cast<LONG>(S().lastMessageTime);
}

// ---- timers ---------------------------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    UINT elapse = std::max<UINT>(uElapse, 1);
    if (!hWnd) CurrentQueue();
    std::lock_guard<std::mutex> g(L());
    ThreadQueue* q;
    if (hWnd) {
        auto w = FindLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        q = w->queue.get();
    } else {
        q = t_queue.q.get();
    }
    uint64_t due = NowMs() + elapse;
    for (auto& t : q->timers) {
        if (t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent)) {
            t.elapse = elapse;
            t.proc = lpTimerFunc;
            t.due = due;
            q->wakeup = true;
            NotifyLocked();
            return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
        }
    }
    UINT_PTR id = nIDEvent;
    if (!hWnd) id = ++q->nextThreadTimer;
    q->timers.push_back({hWnd, id, elapse, lpTimerFunc, due});
    q->wakeup = true;
    NotifyLocked();
    return hWnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::mutex> g(L());
    ThreadQueue* q = nullptr;
    if (hWnd) {
        auto w = FindLocked(hWnd);
        if (!w) return FALSE;
        q = w->queue.get();
    } else {
        q = t_queue.q.get();
    }
    if (!q) return FALSE;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const TimerRecord& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}

// ---- painting --------------------------------------------------------------------------------------------------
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

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) { return ShiftByOrigin(hWnd, lpPoint, -1); }

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return ShiftByOrigin(hWnd, lpPoint, 1); }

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

// ---- message box -------------------------------------------------------------------------------------------------
int MessageBox(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    static const int kButtons[][3] = {{IDOK, 0, 0},          {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
                                      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},    {IDRETRY, IDCANCEL, 0}};
    UINT kind = uType & 0x0F;
    if (kind > 5) kind = 0;
    UINT def = (uType >> 8) & 0x0F;
    if (def > 2 || kButtons[kind][def] == 0) def = 0;
    int answer = kButtons[kind][def];
    DebugPrintf(u"MSG:[MessageBox]: %s: %s -> %d\r\n", lpCaption ? lpCaption : u"", lpText ? lpText : u"", answer);
    return answer;
}
