// The one clock and the wait engine: every timed wait, Sleep, the virtual clock and settling.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <sched.h>
#include <vector>

#include "KernelInternal.h"
#include "platform/detail/Wait.h"

namespace plat::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Apart from the two atomics, the mutable state here is read and changed under WaitLock, which is
// what the Locked suffix of the functions below asks of their callers.
struct ClockState {
    // Zero of the real clock: the moment S() is first called. BlockLocked adds a deadline to it to
    // get back a steady_clock time.
    SteadyClock::time_point realStart = SteadyClock::now();
    // Atomic because NowMs and NowUs read the clock without taking the wait lock.
    std::atomic<bool> isVirtual{false};
    std::atomic<uint64_t> virtualNow{0};
    WaitRecord* head = nullptr; // FIFO of pending waits
    WaitRecord* tail = nullptr;
    // The threads that settling waits for. The pointers are bare, so a context has to be removed
    // before it goes away.
    std::vector<ThreadCtx*> counted;
    std::condition_variable settleCv;
    uint64_t settleGraceMs = 500;
    // Weak references: a name does not keep its object alive, and dead entries are dropped by the
    // two functions that use the map.
    std::map<std::u16string, std::weak_ptr<KernelObject>> names;
};

ClockState& S() {
    static ClockState* s = new ClockState; // never destroyed: detached threads may outlive main
    return *s;
}

thread_local ThreadCtx* t_ctx = nullptr;
// Context for a thread on which SetCurrentCtx was not called. CurrentCtx gives it an id on first
// use but does not add it to the counted threads.
thread_local ThreadCtx t_foreign;
std::atomic<DWORD> g_nextTid{0x1000};

// Appending at the tail keeps the list in arrival order, so NotifyWaitersLocked offers a signal to
// the longest waiting thread first.
void LinkLocked(WaitRecord* r) {
    ClockState& s = S();
    r->prev = s.tail;
    r->next = nullptr;
    if (s.tail)
        s.tail->next = r;
    else
        s.head = r;
    s.tail = r;
}

void UnlinkLocked(WaitRecord* r) {
    ClockState& s = S();
    if (r->prev)
        r->prev->next = r->next;
    else
        s.head = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        s.tail = r->prev;
    r->prev = r->next = nullptr;
}

// Completes rec if it can be satisfied now; consumes the signals it takes.
bool TryCompleteLocked(WaitRecord& rec) {
    // A stop is tested first, so a stopping thread does not consume a signal it would then ignore.
    if (rec.thread && rec.thread->stop && !rec.ignoreStop) {
        rec.result = WAIT_FAILED;
        return true;
    }
    if (rec.pred && rec.pred(rec.predArg)) {
        rec.result = WAIT_OBJECT_0;
        return true;
    }
    // A record without objects, such as a Sleep, can end here only through a stop or its
    // predicate; otherwise its deadline ends it.
    if (rec.count == 0) return false;
    DWORD tid = rec.thread ? rec.thread->tid : 0;
    if (rec.all) {
        // Check all objects before consuming from the first one: a wait-all that cannot finish yet
        // must leave every signal for other waiters.
        for (DWORD i = 0; i < rec.count; ++i)
            if (!rec.objects[i]->IsSignaledForLocked(tid)) return false;
        for (DWORD i = 0; i < rec.count; ++i)
            rec.objects[i]->ConsumeForLocked(tid);
        rec.result = WAIT_OBJECT_0;
        return true;
    }
    // The lowest signaled index wins and only that object is consumed. With objects 1 and 2
    // signaled the result is WAIT_OBJECT_0 + 1, and object 2 stays signaled.
    for (DWORD i = 0; i < rec.count; ++i) {
        if (rec.objects[i]->IsSignaledForLocked(tid)) {
            rec.objects[i]->ConsumeForLocked(tid);
            rec.result = WAIT_OBJECT_0 + i;
            return true;
        }
    }
    return false;
}

// Virtual clock: every pending wait whose deadline has come times out.
void ExpireLocked(uint64_t now) {
    for (WaitRecord* r = S().head; r; r = r->next) {
        if (r->result == kPending && r->deadline <= now) {
            // One last try, so an object signaled by the deadline counts as a success and not as a
            // timeout. The record stays linked until its own thread wakes and unlinks it, which
            // keeps this walk valid.
            if (!TryCompleteLocked(*r)) r->result = WAIT_TIMEOUT;
            r->cv.notify_one();
        }
    }
}

bool IsBlockedLocked(const ThreadCtx* c) {
    if (c->externalWaits > 0) return true;
    // A wait that already has its result no longer counts as blocked, though its thread may not
    // have woken yet. Settling therefore waits until that thread has acted on the result.
    return c->waiting && c->waiting->result == kPending;
}

int RunningLocked(const ThreadCtx* self) {
    int n = 0;
    for (ThreadCtx* c : S().counted)
        if (c != self && !c->exempt && !IsBlockedLocked(c)) ++n;
    return n;
}

// Waits until all counted threads but the caller are blocked or exempt. The lock is released
// during each short wait so they can get on, and the grace period runs on real time even under the
// virtual clock.
void SettleLocked(std::unique_lock<std::mutex>& lk) {
    ClockState& s = S();
    ThreadCtx* self = t_ctx;
    auto giveUp = SteadyClock::now() + std::chrono::milliseconds(s.settleGraceMs);
    while (RunningLocked(self) > 0) {
        if (SteadyClock::now() >= giveUp) {
            // Busy outside the platform (a syscall, a long computation): do not wait for it again
            // until it next enters a platform wait.
            for (ThreadCtx* c : s.counted)
                if (c != self && !IsBlockedLocked(c)) c->exempt = true;
            return;
        }
        s.settleCv.wait_for(lk, std::chrono::milliseconds(2));
    }
}

uint64_t NextDeadlineLocked(uint64_t now) {
    uint64_t next = kNever;
    for (WaitRecord* r = S().head; r; r = r->next)
        if (r->result == kPending && r->deadline > now) next = std::min(next, r->deadline);
    return next;
}

} // namespace

uint64_t RealNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - S().realStart).count());
}

ThreadCtx* CurrentCtx() {
    if (!t_ctx) {
        t_foreign.tid = NewThreadId();
        t_ctx = &t_foreign;
    }
    return t_ctx;
}

void SetCurrentCtx(ThreadCtx* ctx) {
    t_ctx = ctx;
}

DWORD NewThreadId() {
    return g_nextTid.fetch_add(4);
}

void AddCountedLocked(ThreadCtx* ctx) {
    ctx->counted = true;
    S().counted.push_back(ctx);
}

void RemoveCountedLocked(ThreadCtx* ctx) {
    auto& v = S().counted;
    v.erase(std::remove(v.begin(), v.end(), ctx), v.end());
    S().settleCv.notify_all();
}

// Turns a relative timeout into an absolute time on the current clock: at 1000, a timeout of 250
// gives 1250. A timeout of 0 gives the present, which BlockLocked treats as a poll.
uint64_t DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return kNever;
    return plat::NowMs() + timeoutMs;
}

void WakeForStopLocked(ThreadCtx* ctx) {
    // Sets the result directly, since only the stop matters here. A wait marked ignoreStop is left
    // to finish by itself.
    if (ctx->waiting && ctx->waiting->result == kPending && !ctx->waiting->ignoreStop) {
        ctx->waiting->result = WAIT_FAILED;
        ctx->waiting->cv.notify_one();
    }
}

namespace {

bool ResumedPred(void* arg) {
    auto* c = static_cast<ThreadCtx*>(arg);
    return c->suspendCount == 0 || c->stop;
}

// Runs one wait to its end. The record belongs to the caller and is linked only while this
// function blocks, so it must not be destroyed or reused before the return.
DWORD BlockLocked(std::unique_lock<std::mutex>& lk, WaitRecord& rec) {
    ClockState& s = S();
    ThreadCtx* self = CurrentCtx();
    rec.thread = self;
    rec.result = kPending;
    if (TryCompleteLocked(rec)) return rec.result;
    // A poll that found nothing ends here without being linked, so it never shows up as a blocked
    // thread.
    if (rec.deadline <= plat::NowMs()) return WAIT_TIMEOUT;
    LinkLocked(&rec);
    // The outer record is put back at the end, so a nested wait leaves the thread's state as it
    // found it.
    WaitRecord* outer = self->waiting;
    self->waiting = &rec;
    // Entering a wait makes the thread count for settling again; the notify lets a settling thread
    // see at once that this one is blocked.
    self->exempt = false;
    s.settleCv.notify_all();
    while (rec.result == kPending) {
        // Under the virtual clock real time must not end the wait; ExpireLocked does that when the
        // clock is moved.
        if (s.isVirtual.load() || rec.deadline == kNever) {
            rec.cv.wait(lk);
        } else {
            auto until = s.realStart + std::chrono::milliseconds(rec.deadline);
            // After a real timeout the lock is held again, but meanwhile the record may have been
            // completed or the clock made virtual. In either case the loop decides anew instead of
            // reporting a timeout.
            if (rec.cv.wait_until(lk, until) == std::cv_status::timeout && rec.result == kPending &&
                !s.isVirtual.load() && plat::NowMs() >= rec.deadline) {
                if (!TryCompleteLocked(rec)) rec.result = WAIT_TIMEOUT;
            }
        }
    }
    self->waiting = outer;
    UnlinkLocked(&rec);
    return rec.result;
}

} // namespace

DWORD WaitLocked(std::unique_lock<std::mutex>& lk, WaitRecord& rec) {
    DWORD result = BlockLocked(lk, rec);
    ThreadCtx* self = CurrentCtx();
    // Cooperative suspension takes effect here, after the wait (and so also at every Sleep).
    if (self->suspendCount > 0 && !self->stop) {
        WaitRecord hold;
        hold.pred = &ResumedPred;
        hold.predArg = self;
        BlockLocked(lk, hold);
    }
    // A stop replaces the wait's own result, even a success whose signal has already been
    // consumed.
    if (self->stop) result = WAIT_FAILED;
    return result;
}

std::shared_ptr<KernelObject> FindNamedLocked(const std::u16string& name) {
    auto& names = S().names;
    auto it = names.find(name);
    if (it == names.end()) return nullptr;
    auto obj = it->second.lock();
    if (!obj) names.erase(it);
    return obj;
}

void AddNamedLocked(const std::u16string& name, const std::shared_ptr<KernelObject>& obj) {
    auto& names = S().names;
    for (auto it = names.begin(); it != names.end();) // drop names of objects gone meanwhile
        it = it->second.expired() ? names.erase(it) : std::next(it);
    names[name] = obj;
}

} // namespace plat::detail

namespace plat {

using namespace plat::detail;

void NotifyWaitersLocked() {
    ClockState& s = S();
    // Call this after any change that may satisfy a wait. Each completed wait consumes its signals
    // before the next one is tried, so one auto-reset signal releases one waiter.
    for (WaitRecord* r = s.head; r; r = r->next)
        if (r->result == kPending && TryCompleteLocked(*r)) r->cv.notify_one();
    s.settleCv.notify_all();
}

DWORD WaitForWaitablesLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<Waitable>* objects,
                             DWORD n, bool waitAll, DWORD timeoutMs) {
    WaitRecord rec;
    rec.objects = objects;
    rec.count = n;
    rec.all = waitAll;
    rec.deadline = DeadlineAfter(timeoutMs);
    return WaitLocked(lk, rec);
}

DWORD WaitForWaitables(const std::shared_ptr<Waitable>* objects, DWORD n, bool waitAll, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lk(WaitLock());
    return WaitForWaitablesLocked(lk, objects, n, waitAll, timeoutMs);
}

void UseVirtualClock(uint64_t startMs) {
    std::lock_guard<std::mutex> g(WaitLock());
    // The time is stored before the flag, so a reader that sees the virtual clock on also sees its
    // start value.
    S().virtualNow.store(startMs);
    S().isVirtual.store(true);
    ResetLocalTimeForClock();
    NotifyWaitersLocked();
}

void UseRealClock() {
    std::lock_guard<std::mutex> g(WaitLock());
    // Pending deadlines keep their numbers: one of 5000 set in virtual time now means 5000 ms
    // after realStart.
    S().isVirtual.store(false);
    ResetLocalTimeForClock();
    for (WaitRecord* r = S().head; r; r = r->next)
        r->cv.notify_one(); // re-arm on real deadlines
}

bool IsVirtualClock() {
    return S().isVirtual.load();
}

uint64_t NowMs() {
    ClockState& s = S();
    if (s.isVirtual.load()) return s.virtualNow.load();
    return RealNowMs();
}

uint64_t NowUs() {
    ClockState& s = S();
    if (s.isVirtual.load()) return s.virtualNow.load() * 1000;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - S().realStart).count());
}

// Moves virtual time from deadline to deadline instead of in one jump, so threads that wait again
// get their turns. From 0, advancing by 100 with a thread that repeatedly sleeps 30 stops at 30,
// 60, 90 and 100.
void AdvanceClock(uint64_t ms) {
    ClockState& s = S();
    std::unique_lock<std::mutex> lk(WaitLock());
    if (!s.isVirtual.load()) return;
    // Settle first, so that threads still on their way into a wait have registered their deadlines
    // before the target is fixed.
    SettleLocked(lk);
    uint64_t target = s.virtualNow.load() + ms;
    for (;;) {
        uint64_t now = s.virtualNow.load();
        uint64_t next = std::min(target, NextDeadlineLocked(now));
        if (next > now) s.virtualNow.store(next);
        ExpireLocked(next);
        s.settleCv.notify_all();
        SettleLocked(lk);
        if (next >= target && NextDeadlineLocked(s.virtualNow.load()) > target) break;
    }
}

void SettleThreads() {
    std::unique_lock<std::mutex> lk(WaitLock());
    SettleLocked(lk);
}

void SetSettleGrace(uint64_t ms) {
    std::lock_guard<std::mutex> g(WaitLock());
    // With 0, a settle marks the threads it finds running as exempt right away.
    S().settleGraceMs = ms;
}

ExternalWaitScope::ExternalWaitScope() {
    std::lock_guard<std::mutex> g(WaitLock());
    ThreadCtx* c = CurrentCtx();
    // A counter, so scopes can nest. Construction and destruction must happen on the same thread,
    // since each works on the current context.
    ++c->externalWaits;
    S().settleCv.notify_all();
}

ExternalWaitScope::~ExternalWaitScope() {
    std::lock_guard<std::mutex> g(WaitLock());
    ThreadCtx* c = CurrentCtx();
    --c->externalWaits;
    c->exempt = false;
}

} // namespace plat

DWORD GetTickCount() {
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
    return static_cast<DWORD>(plat::NowMs());
}

void Sleep(DWORD dwMilliseconds) {
    std::unique_lock<std::mutex> lk(plat::WaitLock());
    if (dwMilliseconds == 0) {
        // A yield, and a suspension point.
        plat::detail::WaitRecord rec;
        // Deadline 0 has always passed, so the wait returns at once unless the thread is
        // suspended. The lock is then released before yielding, so other threads can take it.
        rec.deadline = 0;
        plat::detail::WaitLocked(lk, rec);
        lk.unlock();
        sched_yield();
        return;
    }
    plat::detail::WaitRecord rec;
    rec.deadline = plat::detail::DeadlineAfter(dwMilliseconds);
    plat::detail::WaitLocked(lk, rec);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // These references keep the objects alive through the wait, even if another thread closes a
    // handle meanwhile.
    std::shared_ptr<plat::Waitable> objs[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        objs[i] = plat::LookupHandleAs<plat::Waitable>(lpHandles[i]);
        if (!objs[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    DWORD r = plat::WaitForWaitables(objs, nCount, bWaitAll != FALSE, dwMilliseconds);
    // Past the argument checks, WAIT_FAILED comes from a stop of the calling thread, hence the
    // aborted error.
    if (r == WAIT_FAILED) SetLastError(ERROR_OPERATION_ABORTED);
    return r;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
