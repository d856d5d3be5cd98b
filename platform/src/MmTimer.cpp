// Multimedia timers: one timer thread runs every callback in clock order.
//
// timeKillEvent never waits for a callback: it only removes the timer under the lock, so it may be
// called from any callback, the timer's own included. A callback the timer thread had already
// started when the kill came may still be running; no callback starts after the kill.
#include <map>

#include "KernelInternal.h"
#include "Threads.h"

namespace plat::detail {
namespace {

struct Timer {
    uint64_t due = 0;
    uint64_t order = 0; // ties at the same due time fire in the order they were armed
    UINT period = 0;    // 0: one-shot
    LPTIMECALLBACK proc = nullptr;
    DWORD_PTR user = 0;
    UINT flags = 0;
    bool firing = false; // a one-shot whose callback runs now
};

struct TimerState {
    std::map<UINT, Timer> timers; // all under WaitLock()
    UINT nextId = 1;
    uint64_t nextOrder = 1;
    bool changed = false;
    std::shared_ptr<ThreadObject> thread;
};

TimerState& TS() {
    static TimerState* s = new TimerState;
    return *s;
}

bool ChangedPred(void*) {
    return TS().changed;
}

void Fire(UINT id, const Timer& t) {
    if (t.flags & TIME_CALLBACK_EVENT_SET) {
        SetEvent(reinterpret_cast<HANDLE>(t.proc));
    } else if (t.flags & TIME_CALLBACK_EVENT_PULSE) {
        PulseEvent(reinterpret_cast<HANDLE>(t.proc));
    } else if (t.proc) {
        t.proc(id, 0, t.user, 0, 0);
    }
}

DWORD TimerThread(LPVOID) {
    TimerState& s = TS();
    std::unique_lock<std::mutex> lk(WaitLock());
    for (;;) {
        UINT id = 0;
        Timer* next = nullptr;
        for (auto& [tid, t] : s.timers) {
            if (t.firing) continue;
            if (!next || t.due < next->due || (t.due == next->due && t.order < next->order)) {
                next = &t;
                id = tid;
            }
        }
        uint64_t now = plat::NowMs();
        if (!next || next->due > now) {
            s.changed = false;
            WaitRecord rec;
            rec.pred = &ChangedPred;
            rec.deadline = next ? next->due : kNever;
            WaitLocked(lk, rec);
            continue;
        }
        Timer fired = *next;
        if (next->period) {
            next->due += next->period;
            // A real clock that fell far behind does not fire a burst to catch up.
            if (!plat::IsVirtualClock() && next->due + next->period < now) next->due = now + next->period;
            next->order = s.nextOrder++;
        } else {
            next->firing = true;
        }
        lk.unlock();
        Fire(id, fired);
        lk.lock();
        if (!fired.period) {
            auto it = s.timers.find(id);
            if (it != s.timers.end() && it->second.firing) s.timers.erase(it);
        }
    }
}

} // namespace
} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                      UINT fuEvent) {
    if (uDelay == 0 || !lpTimeProc) return 0;
    TimerState& s = TS();
    static std::once_flag started;
    std::call_once(started, [&] {
        auto t = StartThread(&TimerThread, nullptr, false);
        std::lock_guard<std::mutex> g(WaitLock());
        s.thread = t;
        if (t) t->ctx_.cePriority = 248; // time critical, as the unit runs its timer thread
    });
    std::lock_guard<std::mutex> g(WaitLock());
    if (!s.thread) return 0;
    UINT id;
    do {
        id = s.nextId++;
        if (s.nextId == 0) s.nextId = 1;
    } while (s.timers.count(id));
    Timer t;
    t.due = plat::NowMs() + uDelay;
    t.order = s.nextOrder++;
    t.period = (fuEvent & TIME_PERIODIC) ? uDelay : 0;
    t.proc = lpTimeProc;
    t.user = dwUser;
    t.flags = fuEvent;
    s.timers[id] = t;
    s.changed = true;
    NotifyWaitersLocked();
    return id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
    TimerState& s = TS();
    std::lock_guard<std::mutex> g(WaitLock());
    if (!s.timers.erase(uTimerID)) return MMSYSERR_INVALPARAM;
    s.changed = true;
    NotifyWaitersLocked();
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
    return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO; // always 1 ms
}

MMRESULT timeEndPeriod(UINT uPeriod) {
    return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

DWORD timeGetTime() {
    return static_cast<DWORD>(plat::NowMs());
}
