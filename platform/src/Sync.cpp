// Events, semaphores, mutexes and critical sections.
//
// Named objects live in one in-process name table. Other processes do not see them yet: the
// program's own tests need none across processes.
#include <atomic>
#include <mutex>
#include <string>

#include "KernelInternal.h"

namespace plat::detail {
namespace {

class EventObject : public Waitable {
public:
    // A manual-reset event stays signaled through any number of waits until it is reset; an
    // auto-reset one is cleared by the wait that consumes it.
    EventObject(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
    bool IsSignaledLocked() const override { return signaled_; }
    void ConsumeLocked() override {
        if (!manual_) signaled_ = false;
    }
    bool manual_;
    bool signaled_;
    // Independent of the signaled state: setting or resetting the event leaves it alone.
    DWORD data_ = 0;
};

// The count stays between 0 and max_: creation checks the starting values, ConsumeLocked stops at
// 0 and ReleaseSemaphore refuses to go above the maximum.
class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
    bool IsSignaledLocked() const override { return count_ > 0; }
    void ConsumeLocked() override {
        if (count_ > 0) --count_;
    }
    LONG count_;
    LONG max_;
};

// An owner_ of 0 means free, so this relies on no thread having id 0. Whether it is signaled
// depends on who asks: the owner may take it again, which raises recursion_ instead of blocking
// the thread on itself.
class MutexObject : public Waitable {
public:
    bool IsSignaledLocked() const override { return owner_ == 0; }
    bool IsSignaledForLocked(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
    void ConsumeForLocked(DWORD tid) override {
        owner_ = tid;
        ++recursion_;
    }
    // Charges the mutex to the calling thread, so code consuming on behalf of another thread has
    // to use ConsumeForLocked with that thread's id.
    void ConsumeLocked() override { ConsumeForLocked(CurrentCtx()->tid); }
    DWORD owner_ = 0;
    DWORD recursion_ = 0;
};

// Creates or opens a named object of type T. Same name of another type: ERROR_INVALID_HANDLE.
template <class T, class Make> HANDLE CreateNamed(LPCWSTR name, Make make) {
    std::shared_ptr<T> obj;
    bool existed = false;
    {
        // Lookup and insertion share one hold of the lock; otherwise two threads creating the same
        // name could both miss it and end up with separate objects.
        std::lock_guard<std::mutex> g(WaitLock());
        if (name && *name) {
            std::u16string key(name);
            if (auto found = FindNamedLocked(key)) {
                obj = std::dynamic_pointer_cast<T>(found);
                if (!obj) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return nullptr;
                }
                // make() is not run here, so the caller's initial state, counts or ownership
                // request have no effect on an object that already exists.
                existed = true;
            } else {
                obj = make();
                AddNamedLocked(key, obj);
            }
        } else {
            obj = make();
        }
    }
    HANDLE h = NewHandle(obj);
    // Set last, and on success too, because callers tell a new object from an opened one by the
    // last error, not by the handle.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Sets the last error itself, so callers just return their failure value on null.
std::shared_ptr<EventObject> EventOf(HANDLE h) {
    auto e = LookupHandleAs<EventObject>(h);
    if (!e) SetLastError(ERROR_INVALID_HANDLE);
    return e;
}

} // namespace
} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return CreateNamed<EventObject>(
        lpName, [&] { return std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE); });
}

HANDLE OpenEvent(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<EventObject> e;
    {
        std::lock_guard<std::mutex> g(WaitLock());
        // A name held by another type also casts to null and is reported as not found, whereas
        // CreateNamed answers ERROR_INVALID_HANDLE for it.
        e = std::dynamic_pointer_cast<EventObject>(FindNamedLocked(lpName));
    }
    if (!e) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(e);
}

BOOL SetEvent(HANDLE hEvent) {
    auto e = EventOf(hEvent);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    // The flag is not a counter: setting an auto-reset event twice before a wait consumes it still
    // releases one wait.
    e->signaled_ = true;
    NotifyWaitersLocked();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto e = EventOf(hEvent);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    // No notification is needed, since clearing the flag cannot satisfy a wait.
    e->signaled_ = false;
    return TRUE;
}

BOOL PulseEvent(HANDLE hEvent) {
    auto e = EventOf(hEvent);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    // Releases the threads waiting now (one for auto-reset, whose wait takes the signal), then resets.
    e->signaled_ = true;
    // The lock is held from set to reset, so a thread that begins waiting afterwards finds the
    // event reset.
    NotifyWaitersLocked();
    e->signaled_ = false;
    return TRUE;
}

BOOL SetEventData(HANDLE hEvent, DWORD dwData) {
    auto e = EventOf(hEvent);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    e->data_ = dwData;
    return TRUE;
}

DWORD GetEventData(HANDLE hEvent) {
    auto e = EventOf(hEvent);
    if (!e) return 0;
    std::lock_guard<std::mutex> g(WaitLock());
    // A stored value of 0 looks the same as the failure return; clearing the last error lets the
    // caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return e->data_;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    // Checked before the name lookup, so bad counts fail even when the named semaphore already
    // exists.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed<SemaphoreObject>(
        lpName, [&] { return std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount); });
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    auto s = LookupHandleAs<SemaphoreObject>(hSemaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(WaitLock());
    // Compares against the room left because adding first could overflow LONG. With max_ 5 and
    // count_ 3, releasing 3 fails as 3 > 2, and the count stays 3: a release is applied whole or
    // not at all.
    if (lReleaseCount > s->max_ - s->count_) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = s->count_;
    s->count_ += lReleaseCount;
    NotifyWaitersLocked();
    return TRUE;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    DWORD tid = CurrentCtx()->tid;
    HANDLE h = CreateNamed<MutexObject>(lpName, [&] {
        auto m = std::make_shared<MutexObject>();
        // Ownership is granted before the object enters the name table, so no other thread can
        // take it first.
        if (bInitialOwner) {
            m->owner_ = tid;
            m->recursion_ = 1;
        }
        return m;
    });
    return h;
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto m = LookupHandleAs<MutexObject>(hMutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(WaitLock());
    if (m->owner_ != CurrentCtx()->tid || m->recursion_ == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Each successful wait by the owner needs its own release. After three acquisitions, two
    // releases bring recursion_ to 1 and the third frees the mutex and wakes waiters.
    if (--m->recursion_ == 0) {
        m->owner_ = 0;
        NotifyWaitersLocked();
    }
    return TRUE;
}

// ---- critical sections ---------------------------------------------------------------------------
namespace {

// Owned by a thread id, recursive. A contended enter waits as a platform wait whose condition takes
// the section, so the leave that frees it wakes the waiter as running: settling the virtual clock
// then waits for it instead of seeing it still blocked in a futex it is about to leave.
struct CriticalSection {
    // 0 means free; otherwise the id of the thread inside.
    std::atomic<DWORD> owner{0};
    int depth = 0; // only the owner touches it
    // Lets a leave with nobody waiting skip the global wait lock.
    std::atomic<int> waiters{0};
};

struct CsTake {
    CriticalSection* cs;
    DWORD tid;
};

// Takes the section for the thread id in the argument rather than the current thread's, so the
// result is the same whichever thread evaluates it. A failed exchange overwrites free, hence a
// fresh 0 on each call.
bool TakeCsPred(void* arg) {
    auto* t = static_cast<CsTake*>(arg);
    DWORD free = 0;
    return t->cs->owner.compare_exchange_strong(free, t->tid);
}

// A zeroed section that was never initialised (a global) gets its lock on first use instead of
// silently not locking.
CriticalSection* CsOf(LPCRITICAL_SECTION cs) {
    if (!cs) return nullptr;
    void* impl = __atomic_load_n(&cs->impl, __ATOMIC_ACQUIRE);
    if (impl) return static_cast<CriticalSection*>(impl);
    auto* made = new CriticalSection;
    void* expected = nullptr;
    // If several threads get here at once, one publishes its section. The others find the winner's
    // pointer in expected, delete their own and use that, so all lock the same object.
    if (__atomic_compare_exchange_n(&cs->impl, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    delete made;
    return static_cast<CriticalSection*>(expected);
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // Overwrites impl without reading it, so the structure may hold garbage beforehand, but must
    // not be a section already in use.
    if (lpCriticalSection) lpCriticalSection->impl = new CriticalSection;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (!lpCriticalSection) return;
    delete static_cast<CriticalSection*>(lpCriticalSection->impl);
    // Back to the zeroed state, from which a later enter would build a new section through CsOf.
    lpCriticalSection->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    CriticalSection* cs = CsOf(lpCriticalSection);
    if (!cs) return;
    const DWORD tid = CurrentCtx()->tid;
    // Safe to test without a lock: while this thread is running here, owner can equal its id only
    // if it is already inside.
    if (cs->owner.load() == tid) {
        ++cs->depth;
        return;
    }
    DWORD free = 0;
    if (!cs->owner.compare_exchange_strong(free, tid)) {
        std::unique_lock<std::mutex> lk(WaitLock());
        // Raised before waiting, while the leaving thread clears owner before reading this count.
        // A leave that reads 0 has therefore already freed the section by the time the predicate
        // is tried.
        cs->waiters.fetch_add(1);
        CsTake take{cs, tid};
        // Ownership is the exit test, not the return from the wait: the predicate has stored tid
        // in owner once it succeeds, and any other wake goes round again.
        while (cs->owner.load() != tid) {
            WaitRecord rec;
            rec.pred = &TakeCsPred;
            rec.predArg = &take;
            rec.ignoreStop = true;
            WaitLocked(lk, rec);
        }
        cs->waiters.fetch_sub(1);
    }
    // Both the uncontended and the waiting path arrive here as owner, so the plain write is not
    // shared.
    cs->depth = 1;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    CriticalSection* cs = CsOf(lpCriticalSection);
    if (!cs || cs->owner.load() != CurrentCtx()->tid) return; // not ours: leaving it would free another's
    if (--cs->depth > 0) return;
    // Must follow the last use of depth, because from this store on another thread may own the
    // section and write it.
    cs->owner.store(0);
    if (cs->waiters.load() > 0) {
        std::lock_guard<std::mutex> g(WaitLock());
        NotifyWaitersLocked();
    }
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    CriticalSection* cs = CsOf(lpCriticalSection);
    if (!cs) return FALSE;
    const DWORD tid = CurrentCtx()->tid;
    if (cs->owner.load() == tid) {
        ++cs->depth;
        return TRUE;
    }
    DWORD free = 0;
    // One attempt with no waiting, so waiters is left untouched; FALSE also covers a null section.
    if (!cs->owner.compare_exchange_strong(free, tid)) return FALSE;
    cs->depth = 1;
    return TRUE;
}
