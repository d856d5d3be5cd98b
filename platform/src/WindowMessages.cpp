// Window manager: one message queue per thread, sent and posted messages, window timers on the
// platform clock, and the window bus's messages of other processes.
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

// The list may still name windows that are gone, hidden or already validated, so each entry is
// checked again. The caller holds L().
bool PaintableLocked(const ThreadQueue* q) {
    for (HWND h : q->paintList) {
        auto w = FindLocked(h);
        if (w && w->needsPaint && VisibleLocked(w.get())) return true;
    }
    return false;
}

// Timers are missing here on purpose of the waits: a due timer does not signal the queue, so
// waiting code bounds its sleep with TimerTimeoutLocked.
bool HasInputLocked(const ThreadQueue* q) {
    return q->wakeup || !q->sent.empty() || !q->posted.empty() || q->quit || PaintableLocked(q);
}

// Signalled while the queue has something for GetMessage.
class QueueInput : public Waitable {
  public:
    explicit QueueInput(ThreadQueue* q) : m_q(q) {}
    bool IsSignaledLocked() const override { return HasInputLocked(m_q); }
    // Only the wakeup flag is used up by a wait. Messages, quit and paint requests keep the queue
    // signalled until they are retrieved or handled.
    void ConsumeLocked() override { m_q->wakeup = false; }

  private:
    ThreadQueue* m_q; // the queue owns this object
};

// A sender's wait: its reply arrived, or someone sent it a message it must handle meanwhile.
class SendWait : public Waitable {
  public:
    SendWait(SentPtr rec, QueuePtr q) : m_rec(std::move(rec)), m_q(std::move(q)) {}
    // Without the second condition two threads sending to each other would both sleep forever,
    // each holding the message the other waits for.
    bool IsSignaledLocked() const override { return m_rec->done || !m_q->sent.empty(); }

  private:
    SentPtr m_rec;
    QueuePtr m_q;
};

void NotifyLocked() {
    NotifyWaitersLocked();
}

// The deleter given with the message wins over the one registered for its number. Null means
// lParam needs no release.
LParamDeleter DeleterForLocked(const PostedRecord& p) {
    if (p.deleter) return p.deleter;
    auto it = S().deleters.find(p.msg);
    return it == S().deleters.end() ? nullptr : it->second;
}

// Must run without L(), which is not recursive: a deleter is free to call functions that take it.
void RunDropped(const std::vector<Dropped>& dropped) {
    for (const Dropped& d : dropped)
        if (d.deleter) d.deleter(d.lParam);
}

thread_local QueueHolder t_queue;

// The queue is created on a thread's first use. Until then S().queues has no entry for the thread
// and PostThreadMessage from another thread fails.
ThreadQueue* CurrentQueue() {
    if (!t_queue.q) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = GetCurrentThreadId();
        q->input = std::make_shared<QueueInput>(q.get());
        {
            // The queue is published only once threadId and input are set, so other threads never
            // find a half-built one.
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
    // Both lists are filled under L() and worked off after it is released, because deleters may
    // take the lock and X calls must not be made while the wait lock is held.
    std::vector<Dropped> dropped;
    std::vector<unsigned long> xwins;
    {
        std::lock_guard<std::mutex> g(L());
        // Set under the same lock that the send and post paths hold when they test it, so nothing
        // can be queued after the lists below are emptied.
        q->alive = false;
        for (auto& s : q->sent)
            s->done = true;
        q->sent.clear();
        for (auto& p : q->posted)
            dropped.push_back({DeleterForLocked(p), p.lParam});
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
        // The entry is erased only if it is still this queue; a thread id can be reused, and a
        // newer thread's queue must stay.
        auto qi = S().queues.find(q->threadId);
        if (qi != S().queues.end() && qi->second == q) S().queues.erase(qi);
        NotifyLocked();
    }
    RunDropped(dropped);
    for (unsigned long x : xwins)
        win::XDestroy(x);
}

// The process that sent the message being handled on this thread (0: this process).
thread_local DWORD t_peerPid = 0;
// A MSG has no room for the sender's pid. PeekCore notes it here when it removes a peer's message,
// and DispatchMessage looks it up again.
thread_local std::deque<RetrievedPeer> t_retrievedPeer;

// Returns false when the message was not handed over: no sink, a message that may carry a pointer,
// or a refusal by the sink. The sink is copied under L() but called without it.
bool ForwardRemote(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp) {
    std::shared_ptr<win::RemoteSink> sink;
    {
        std::lock_guard<std::mutex> g(L());
        sink = w->remote;
    }
    if (!sink) return false;
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        // A byte count without a pointer is refused; an empty WM_COPYDATA is fine.
        if (!cds || (cds->cbData && !cds->lpData)) return false;
        return sink->Deliver(w->hwnd, msg, u"", 0, 0, cds->dwData, cds->lpData, cds->cbData);
    }
    // Registered numbers are handed out per process, so the name travels with the message. A
    // number in this range that nobody registered has no name and is not sent.
    if (msg >= 0xC000 && msg <= 0xFFFF) {
        std::u16string name = win::RegisteredMessageName(msg);
        if (name.empty()) return false;
        return sink->Deliver(w->hwnd, msg, name, wp, lp, 0, nullptr, 0);
    }
    // WM_APP lies inside the WM_USER to 0xBFFF range. A system message such as WM_SETTEXT, whose
    // lParam is an address in this process, falls through to false.
    const bool scalar = msg == WM_SHOWWINDOW || msg == WM_CLOSE || (msg >= WM_USER && msg < 0xC000);
    return scalar && sink->Deliver(w->hwnd, msg, u"", wp, lp, 0, nullptr, 0);
}

// The procedure pointer is read under L() and called without it, since the handler may itself
// send, post or destroy windows.
LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wp, LPARAM lp, DWORD peerPid) {
    if (w->remote) return ForwardRemote(w, msg, wp, lp) ? 1 : 0;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(L());
        proc = w->proc;
    }
    if (!proc) return 0;
    // Saved and restored because calls nest: a handler for a peer's message may send to its own
    // window, and CurrentPeerPid() must be right again afterwards.
    DWORD saved = t_peerPid;
    t_peerPid = peerPid;
    LRESULT r = proc(w->hwnd, msg, wp, lp);
    t_peerPid = saved;
    return r;
}

// Runs on the receiving thread. Destroy and erase requests use the same records as messages, so
// that this work also happens on the window's own thread.
void HandleSent(ThreadQueue* q, const SentPtr& s) {
    LRESULT result = 0;
    if (s->destroyRequest) {
        WindowPtr w = Find(s->hwnd);
        if (w) DestroyTree(w);
    } else if (s->eraseRequest) {
        EraseNow(s->hwnd);
    } else {
        WindowPtr w = Find(s->hwnd);
        // The window may have gone since the message was queued. The procedure is then skipped,
        // but the record is still completed below so that its sender wakes with 0.
        if (w && w->queue.get() == q) {
            // A counter rather than a flag, because a handler that waits in SendCore can handle
            // further sent messages. InSendMessage reads it.
            ++q->handlingSent;
            result = CallProc(w, s->msg, s->wParam, s->lParam, s->peerPid);
            --q->handlingSent;
        }
    }
    std::lock_guard<std::mutex> g(L());
    // Result and done change under one lock, so a sender that sees done also sees the result.
    s->result = result;
    s->done = true;
    NotifyLocked();
}

// Handles every message sent to this thread; true when one was handled.
bool HandleAllSent(ThreadQueue* q) {
    // The lock is taken afresh for each message: handlers run unlocked and may add to the queue or
    // empty it through a nested call.
    bool any = false;
    for (;;) {
        SentPtr s;
        {
            std::lock_guard<std::mutex> g(L());
            if (q->sent.empty()) return any;
            s = q->sent.front();
            q->sent.pop_front();
            // Set under the same lock as the removal. SendCore relies on this: a record is either
            // still queued and can be withdrawn, or marked as started.
            s->started = true;
        }
        HandleSent(q, s);
        any = true;
    }
}

// A window counts as its own descendant. If a parent on the way up no longer exists, the answer is
// false.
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
    // A filter of -1 selects thread messages only, those without a window. A real handle also
    // selects its descendants' messages, and null selects everything.
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (msgHwnd) return false;
    } else if (filter) {
        if (!msgHwnd || !IsSelfOrDescendantLocked(msgHwnd, filter)) return false;
    }
    // A range of 0 to 0 means no limit on the message number.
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
    // After sent messages the order is posted, quit, paint, timers. Paint and timer messages are
    // made up on the spot, so they appear only when nothing matching was posted.
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!MatchesLocked(it->hwnd, it->msg, filter, minMsg, maxMsg)) continue;
        Fill(out, it->hwnd, it->msg, it->wParam, it->lParam);
        // Fill stamped the current time; a posted message reports the time it was posted, which
        // DispatchMessage also compares to find the peer's pid.
        out->time = it->time;
        if (remove) {
            if (it->peerPid) {
                // Messages retrieved but never dispatched leave their entry behind, so the list is
                // bounded by giving up the oldest.
                if (t_retrievedPeer.size() >= kMaxRetrievedPeer) t_retrievedPeer.pop_front();
                t_retrievedPeer.push_back({it->hwnd, it->msg, it->wParam, it->lParam, it->time, it->peerPid});
            }
            q->posted.erase(it);
        }
        S().lastMessageTime = out->time;
        return true;
    }
    // Quit belongs to the thread, so a filter on a real window hides it. It stays pending until a
    // call that allows it removes it.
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
        // Among the due timers the one that has waited longest wins, so a fast timer cannot starve
        // a slow one.
        if (!best || t.due < best->due) best = &t;
    }
    if (best) {
        // lParam carries the timer procedure; DispatchMessage checks it against the live timers
        // before calling it.
        Fill(out, best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
        // The next date counts from now, not from the missed one. A 100 ms timer due at 1000 and
        // retrieved at 1350 is next due at 1450, with no burst to catch up.
        if (remove) best->due = now + best->elapse;
        return true;
    }
    return false;
}

// Milliseconds until the next timer of this queue is due, INFINITE without timers.
DWORD TimerTimeoutLocked(const ThreadQueue* q) {
    uint64_t now = NowMs();
    uint64_t next = UINT64_MAX;
    for (const auto& t : q->timers)
        next = std::min(next, t.due);
    if (next == UINT64_MAX) return INFINITE;
    if (next <= now) return 0;
    uint64_t d = next - now;
    // A very distant timer is capped one below INFINITE, which would otherwise mean that there is
    // no timer at all.
    return d >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(d);
}

// Waits until the queue has input (or a timer may be due, or the timeout passed).
// Returns false when the wait failed (the thread was asked to stop).
bool WaitInput(ThreadQueue* q, DWORD timeout) {
    DWORD t;
    {
        std::lock_guard<std::mutex> g(L());
        // Whichever ends first bounds the sleep. True is therefore no promise of a message, and
        // GetMessage peeks again after each wait.
        t = std::min(TimerTimeoutLocked(q), timeout);
    }
    DWORD r = WaitForWaitables(&q->input, 1, false, t);
    return r != WAIT_FAILED;
}

// A remote window gets the message through its sink, a window of this thread is called directly,
// and any other gets a queued record that this thread waits on. timedOut is set only when the
// record was withdrawn before its handler started.
LRESULT SendCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout, bool* timedOut, DWORD peerPid,
                 std::shared_ptr<void> payload) {
    if (timedOut) *timedOut = false;
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return 0;
    if (w->remote) return ForwardRemote(w, msg, wp, lp) ? 1 : 0;
    QueuePtr me = CurrentQueuePtr();
    // Queuing to itself would gain nothing: this thread is the one that has to run the handler.
    if (w->queue == me) return CallProc(w, msg, wp, lp, peerPid);
    auto rec = std::make_shared<SentRecord>();
    rec->hwnd = hWnd;
    rec->msg = msg;
    rec->wParam = wp;
    rec->lParam = lp;
    rec->peerPid = peerPid;
    // The record owns the payload and the handling thread holds the record, so what lParam points
    // into outlives a sender that stops waiting.
    rec->payload = std::move(payload);
    {
        std::lock_guard<std::mutex> g(L());
        // Checked under the lock that also guards the push. A record added to a dead queue would
        // never be completed, and the sender would hang.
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
        // After handling something, the loop starts over, because the reply may have arrived while
        // that handler ran.
        if (HandleAllSent(me.get())) continue;
        DWORD wait = INFINITE;
        if (deadline != UINT64_MAX) {
            uint64_t now = NowMs();
            std::lock_guard<std::mutex> g(L());
            // The timeout covers only the time until the handler starts. With 500 ms, a handler
            // that starts after 400 and runs for 2000 is waited for to its end, since wait stays
            // INFINITE.
            if (!rec->started) {
                if (now >= deadline) {
                    auto& sq = w->queue->sent;
                    // Taking the record out under L() guarantees that the handler will not run
                    // later with an lParam the caller has already released.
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

// A copy, so callers can walk it without L() while handlers create or destroy windows.
std::vector<HWND> TopLevelSnapshot() {
    std::lock_guard<std::mutex> g(L());
    return S().topLevel;
}

// A FALSE return leaves lParam with the caller: the deleter is not run on the failing paths.
BOOL PostCore(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LParamDeleter deleter, bool coalesceMoves) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND h : TopLevelSnapshot())
            PostCore(h, msg, wp, lp, nullptr, false);
        return TRUE;
    }
    if (!hWnd) {
        // PostThreadMessage has no parameter for a deleter, so a record that owns its lParam is
        // put into this thread's queue directly.
        if (deleter) {
            ThreadQueue* q = CurrentQueue();
            std::lock_guard<std::mutex> g(L());
            q->posted.push_back({nullptr, msg, wp, lp, deleter, GetTickCount()});
            NotifyLocked();
            return TRUE;
        }
        return PostThreadMessage(GetCurrentThreadId(), msg, wp, lp);
    }
    // Remote windows are dealt with before L() is taken, since ForwardRemote locks it itself.
    if (WindowPtr r = Find(hWnd); r && r->remote) {
        if (!ForwardRemote(r, msg, wp, lp)) {
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
        if (deleter) deleter(lp); // the record stayed here; the other program got a copy or nothing
        return TRUE;
    }
    std::lock_guard<std::mutex> g(L());
    WindowPtr w = FindLocked(hWnd);
    if (!w || !w->queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& posted = w->queue->posted;
    // Only the last record is considered, so a move never jumps ahead of a button message posted
    // in between. The merged record keeps its place and its first time.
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

} // namespace plat::wm

namespace plat {
using namespace wm;

// ---- plat extras -----------------------------------------------------------------------------------------
BOOL PostMessageOwned(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LParamDeleter deleter) {
    return PostCore(hWnd, Msg, wParam, lParam, deleter, false);
}

// A null deleter removes the registration. The table is consulted when a message is dropped, so a
// change also affects messages already posted without a deleter of their own.
void SetPostedMessageDeleter(UINT Msg, LParamDeleter deleter) {
    std::lock_guard<std::mutex> g(L());
    if (deleter)
        S().deleters[Msg] = deleter;
    else
        S().deleters.erase(Msg);
}

void BroadcastDeviceChange(bool arrival, LPCWSTR name) {
    std::u16string n = name ? std::u16string(name) : std::u16string();
    size_t bytes = sizeof(DEV_BROADCAST_HDR) + (n.size() + 1) * sizeof(WCHAR);
    // DWORD elements give the structure its alignment, and the size is rounded up. For "COM3" the
    // size is 12 + 5 * 2 = 22 bytes, which takes 6 elements.
    std::vector<DWORD> buf((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT*>(buf.data());
    port->dbcp_size = static_cast<DWORD>(bytes);
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    port->dbcp_reserved = 0;
    std::copy(n.begin(), n.end(), port->dbcp_name);
    port->dbcp_name[n.size()] = 0;
    WPARAM event = arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    // Sent rather than posted, because lParam points into buf, which ends with this function.
    for (HWND h : TopLevelSnapshot())
        SendMessage(h, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port));
}

// True means only that the request was queued. The window's own thread destroys it when it next
// handles its sent messages; nobody waits for that.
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
namespace win {

BOOL PostFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD peerPid) {
    std::lock_guard<std::mutex> g(L());
    WindowPtr w = FindLocked(hwnd);
    if (!w || !w->queue->alive) return FALSE;
    // The pid goes into the record because the handler runs much later, from DispatchMessage.
    w->queue->posted.push_back({hwnd, msg, wParam, lParam, nullptr, GetTickCount(), peerPid});
    NotifyLocked();
    return TRUE;
}

LRESULT SendFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD peerPid,
                     std::shared_ptr<void> payload, bool* delivered) {
    bool timedOut = false;
    *delivered = false;
    // Tested first because SendCore returns 0 without setting timedOut for a missing window, which
    // would look like a delivery.
    if (!IsWindow(hwnd)) return 0;
    LRESULT r = SendCore(hwnd, msg, wParam, lParam, timeoutMs, &timedOut, peerPid, std::move(payload));
    *delivered = !timedOut;
    return r;
}

std::u16string RegisteredMessageName(UINT msg) {
    std::lock_guard<std::mutex> g(L());
    for (const auto& [name, id] : S().registered)
        if (id == msg) return name;
    return {};
}

DWORD CurrentPeerPid() {
    return t_peerPid;
}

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
        if ((!className || SameName(w->className, className)) && (!title || SameName(w->title, title)))
            return h;
        todo.insert(todo.end(), w->children.begin(), w->children.end());
    }
    return nullptr;
}

// Unlike RegisterWindowMessage this never assigns a number, so asking for unknown names does not
// use up the range.
UINT LookupRegisteredMessage(LPCWSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> g(L());
    auto it = S().registered.find(Lower(name));
    return it == S().registered.end() ? 0 : it->second;
}
} // namespace win

} // namespace plat

using namespace plat;
using namespace plat::wm;

// ---- messages
// ------------------------------------------------------------------------------------------------
BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    ThreadQueue* q = CurrentQueue();
    for (;;) {
        if (PeekCore(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // A thread asked to stop gets a made-up WM_QUIT and FALSE, so an ordinary message loop
        // ends. A wait that failed for another reason is simply tried again.
        if (!WaitInput(q, INFINITE) && ThreadStopRequested()) {
            Fill(lpMsg, nullptr, WM_QUIT, 0, 0);
            return FALSE;
        }
    }
}

BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    // Even without PM_REMOVE the call runs the handlers of waiting sent messages; the flag
    // concerns only the message returned.
    return PeekCore(CurrentQueue(), lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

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
        // Called after L() is released, so the procedure may set or kill timers.
        if (proc) proc(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
        return 0;
    }
    if (!m->hwnd) return 0;
    WindowPtr w = Find(m->hwnd);
    // Only the thread that owns the window may run its procedure; dispatching another thread's
    // message does nothing.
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
    // The window may have been validated after WM_PAINT was retrieved; there is then nothing left
    // to paint.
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
        // All five fields must agree, as nothing else links the MSG to its entry. Identical
        // messages use up their entries oldest first, one per dispatch.
        if (it->hwnd == m->hwnd && it->msg == m->message && it->wParam == m->wParam &&
            it->lParam == m->lParam && it->time == m->time) {
            peerPid = it->pid;
            t_retrievedPeer.erase(it);
            break;
        }
    }
    return CallProc(w, m->message, m->wParam, m->lParam, peerPid);
}

// Kept as a flag instead of a posted message, so messages already posted are retrieved first. A
// second call replaces the exit code.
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
    // The calling thread may post to itself before it has a queue. This has to happen before the
    // lock below, which CurrentQueue takes as well.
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
        for (HWND h : TopLevelSnapshot())
            SendCore(h, Msg, wParam, lParam, INFINITE, nullptr);
        return 0;
    }
    return SendCore(hWnd, Msg, wParam, lParam, INFINITE, nullptr);
}

LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                           PDWORD_PTR lpdwResult) {
    // A missing window is sorted out here, because SendCore's 0 for it could not be told from a
    // handler's result of 0.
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
    // The handler's answer goes out through the pointer; the return value 1 says only that no
    // timeout occurred.
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = FindOrFail(hWnd);
    if (!w) return FALSE;
    if (w->remote) return ForwardRemote(w, Msg, wParam, lParam) ? TRUE : FALSE;
    // On the window's own thread the handler runs at once. For another thread a record is queued
    // and nobody waits for its result.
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
    // Reads the thread's queue without creating one: a thread without a queue cannot be handling a
    // sent message.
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
    // One slot is needed for the queue's own input, so with a limit of 64 at most 63 handles fit.
    if (nCount >= MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> hs;
    for (DWORD i = 0; i < nCount; ++i) {
        // The shared pointers keep the objects alive through the wait, even if another thread
        // closes a handle meanwhile.
        auto o = LookupHandleAs<Waitable>(pHandles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        hs.push_back(std::move(o));
    }
    // The queue comes last, so its index is nCount: with two handles, WAIT_OBJECT_0 + 2 reports
    // input.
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
            DWORD left = deadline == UINT64_MAX
                             ? INFINITE
                             : static_cast<DWORD>(
                                   deadline > now ? std::min<uint64_t>(deadline - now, INFINITE - 1) : 0);
            t = std::min(tt, left);
        }
        // A due timer does not signal the queue, so it is reported here as input, before the
        // handles are looked at.
        if (timerDue) return WAIT_OBJECT_0 + nCount;
        DWORD r = WaitForWaitables(hs.data(), static_cast<DWORD>(hs.size()), false, t);
        if (r != WAIT_TIMEOUT) return r;
        // The sleep may have ended for a timer and not for the caller's limit. In that case the
        // loop goes round again and finds the timer due.
        if (deadline != UINT64_MAX && NowMs() >= deadline) return WAIT_TIMEOUT;
    }
}

UINT RegisterWindowMessage(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(L());
    // Names are compared in lower case, so spellings that differ only in case share one number.
    // LookupRegisteredMessage uses the same key.
    std::u16string key = Lower(lpString);
    auto it = S().registered.find(key);
    if (it != S().registered.end()) return it->second;
    // The range ends at 0xFFFF, the same bound ForwardRemote uses to recognise registered
    // messages. Numbers are not reused, and once they run out new names get 0.
    if (S().nextRegistered > 0xFFFF) return 0;
    UINT id = S().nextRegistered++;
    S().registered[key] = id;
    return id;
}

DWORD GetMessagePos() {
    return 0;
}

LONG GetMessageTime() {
    std::lock_guard<std::mutex> g(L());
    return static_cast<LONG>(S().lastMessageTime);
}

// ---- timers
// ---------------------------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    // A period of 0 is raised to 1 ms, so that a retrieved timer is not due again at the same
    // instant.
    UINT elapse = std::max<UINT>(uElapse, 1);
    // A thread timer needs this thread's queue. It is made before the lock, because CurrentQueue
    // takes L() too.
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
        // Setting an existing timer again changes its period and procedure and restarts it. A
        // thread timer with id 0 always counts as new.
        if (t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent)) {
            t.elapse = elapse;
            t.proc = lpTimerFunc;
            t.due = due;
            // Wakes the owner, perhaps another thread, which may be sleeping with a timeout worked
            // out before this timer existed or changed.
            q->wakeup = true;
            NotifyLocked();
            return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
        }
    }
    UINT_PTR id = nIDEvent;
    // A new thread timer gets a generated id and the requested one is ignored, so the caller needs
    // the return value for KillTimer.
    if (!hWnd) id = ++q->nextThreadTimer;
    q->timers.push_back({hWnd, id, elapse, lpTimerFunc, due});
    q->wakeup = true;
    NotifyLocked();
    // A window timer may have id 0, but a return of 0 means failure, so 1 is returned while the
    // timer itself keeps 0.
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
    // A WM_TIMER already retrieved for this timer no longer reaches its procedure, since
    // DispatchMessage searches this list. A sleeping owner needs no wakeup: at worst it wakes once
    // with nothing due.
    q->timers.erase(it);
    return TRUE;
}
