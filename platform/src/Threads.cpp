// Threads: pthreads underneath, detached; the handle is signalled when the thread ends.
// Priorities are recorded only. Suspend and terminate are cooperative.
#include <pthread.h>
#include <unistd.h>

#include "KernelInternal.h"
#include "Threads.h"

namespace plat::detail {

ThreadObject::~ThreadObject() = default;

// Needs WaitLock(), under which ThreadMain sets finished_ as the thread ends.
bool ThreadObject::IsSignaledLocked() const {
    return finished_;
}

namespace {

// Wait condition of a thread created suspended. It also passes on stop, so that a thread
// terminated before it was ever resumed can still end.
bool StartedPred(void* arg) {
    auto* t = static_cast<ThreadObject*>(arg);
    return t->ctx_.suspendCount == 0 || t->ctx_.stop;
}

void* ThreadMain(void* arg) {
    // The start block owns one reference for the thread's lifetime.
    auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(arg);
    // The reference moves onto this stack, so the object and its ctx_ stay alive until the thread
    // returns, even if every handle is closed before.
    std::shared_ptr<ThreadObject> self = std::move(*holder);
    delete holder;
    // Has to precede start_, which may call functions that read CurrentCtx(), such as
    // GetCurrentThreadId.
    SetCurrentCtx(&self->ctx_);
    bool run = true;
    {
        std::unique_lock<std::mutex> lk(WaitLock());
        // The count is read under the lock ResumeThread changes it under, so a resume that came
        // before this point is seen and there is no wait.
        if (self->ctx_.suspendCount > 0) { // CREATE_SUSPENDED
            WaitRecord rec;
            rec.pred = &StartedPred;
            rec.predArg = self.get();
            WaitLocked(lk, rec);
        }
        run = !self->ctx_.stop;
    }
    // A thread stopped before it ran skips start_ altogether; after TerminateThread its exit code
    // comes from terminateCode_ below.
    DWORD code = run ? self->start_(self->param_) : 0;
    {
        // Exit code, finished_ and the wake-up share one lock, so whoever sees the thread
        // signalled also reads its final code. A recorded termination beats the return value:
        // TerminateThread with 5 followed by a return of 0 gives 5.
        std::lock_guard<std::mutex> g(WaitLock());
        self->exitCode_ = self->terminated_ ? self->terminateCode_ : code;
        self->finished_ = true;
        RemoveCountedLocked(&self->ctx_);
        NotifyWaitersLocked();
    }
    // Cleared before self lets go of what may be the last reference to the context.
    SetCurrentCtx(nullptr);
    return nullptr;
}

} // namespace

std::shared_ptr<ThreadObject> StartThread(LPTHREAD_START_ROUTINE start, LPVOID param, bool suspended) {
    auto t = std::make_shared<ThreadObject>();
    t->start_ = start;
    t->param_ = param;
    t->ctx_.tid = NewThreadId();
    t->ctx_.suspendCount = suspended ? 1 : 0;
    {
        // Counted before the thread exists, so ThreadMain cannot remove the entry before it was
        // added, however soon it ends. If the start fails, the removal happens below.
        std::lock_guard<std::mutex> g(WaitLock());
        AddCountedLocked(&t->ctx_);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_create passes one raw pointer, so a shared_ptr on the heap carries the reference
    // across. ThreadMain deletes it, or the failure path does when no thread took it over.
    auto* holder = new std::shared_ptr<ThreadObject>(t);
    pthread_t th;
    int rc = pthread_create(&th, &attr, &ThreadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        std::lock_guard<std::mutex> g(WaitLock());
        RemoveCountedLocked(&t->ctx_);
        return nullptr;
    }
    return t;
}

} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

namespace {

// A fixed value that CtxOf recognises before any lookup; it means whichever thread uses it, so it
// names a different thread when passed to another one.
const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The context behind a thread handle (or the pseudo handle of the current thread). keep holds the
// object alive while it is used.
ThreadCtx* CtxOf(HANDLE h, std::shared_ptr<ThreadObject>* keep) {
    // keep stays empty for the pseudo handle, which is why TerminateThread tests it before use.
    if (h == kCurrentThreadPseudo) return CurrentCtx();
    *keep = LookupHandleAs<ThreadObject>(h);
    if (!*keep) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &(*keep)->ctx_;
}

} // namespace

// The security attributes and the stack size are ignored, and CREATE_SUSPENDED is the one flag
// looked at.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = StartThread(lpStartAddress, lpParameter, (dwCreationFlags & CREATE_SUSPENDED) != 0);
    if (!t) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId) *lpThreadId = t->ctx_.tid;
    return NewHandle(t);
}

HANDLE GetCurrentThread() {
    return kCurrentThreadPseudo;
}

DWORD GetCurrentThreadId() {
    return CurrentCtx()->tid;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL CeSetThreadPriority(HANDLE hThread, int nPriority) {
    if (nPriority < 0 || nPriority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<ThreadObject> keep;
    ThreadCtx* c = CtxOf(hThread, &keep);
    if (!c) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    c->cePriority = nPriority;
    return TRUE;
}

int CeGetThreadPriority(HANDLE hThread) {
    std::shared_ptr<ThreadObject> keep;
    ThreadCtx* c = CtxOf(hThread, &keep);
    if (!c) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> g(WaitLock());
    return c->cePriority;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The relative levels occupy the scale from 248 up: level 3 is stored as 251, and
    // GetThreadPriority turns it back with 251 - 248.
    return CeSetThreadPriority(hThread, 248 + nPriority);
}

int GetThreadPriority(HANDLE hThread) {
    int ce = CeGetThreadPriority(hThread);
    // Passed on first, since the subtraction below would disguise the error value.
    if (ce == THREAD_PRIORITY_ERROR_RETURN) return ce;
    if (ce < 248) return THREAD_PRIORITY_TIME_CRITICAL; // real-time priorities above the levels
    return ce - 248;
}

// Raises the count without interrupting the thread here. Like ResumeThread it returns the count
// from before the call, with 0xFFFFFFFF for a bad handle.
DWORD SuspendThread(HANDLE hThread) {
    std::shared_ptr<ThreadObject> keep;
    ThreadCtx* c = CtxOf(hThread, &keep);
    if (!c) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> g(WaitLock());
    return c->suspendCount++;
}

DWORD ResumeThread(HANDLE hThread) {
    std::shared_ptr<ThreadObject> keep;
    ThreadCtx* c = CtxOf(hThread, &keep);
    if (!c) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> g(WaitLock());
    DWORD prev = c->suspendCount;
    // Waiters are woken on the step from 1 to 0 alone. A thread created suspended and suspended
    // twice more stands at 3 and needs three resumes; at 0 a resume changes nothing.
    if (prev > 0 && --c->suspendCount == 0) NotifyWaitersLocked();
    return prev;
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
    std::shared_ptr<ThreadObject> keep;
    ThreadCtx* c = CtxOf(hThread, &keep);
    if (!c) return FALSE;
    std::lock_guard<std::mutex> g(WaitLock());
    // The first termination fixes the exit code; a later one, or one after the thread has
    // finished, leaves it as it is.
    if (keep && !keep->finished_ && !keep->terminated_) {
        keep->terminated_ = true;
        keep->terminateCode_ = dwExitCode;
    }
    // The thread is not killed: stop is a flag it can poll through ThreadStopRequested(), and the
    // wake-ups let a thread still parked before its start notice it.
    c->stop = true;
    WakeForStopLocked(c);
    NotifyWaitersLocked();
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto t = LookupHandleAs<ThreadObject>(hThread);
    if (!t || !lpExitCode) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A thread told to terminate still reports STILL_ACTIVE until it has really ended.
    std::lock_guard<std::mutex> g(WaitLock());
    *lpExitCode = t->finished_ ? t->exitCode_ : STILL_ACTIVE;
    return TRUE;
}

namespace plat {

// Reports the calling thread's own flag, so it has to be polled from the thread that is meant to
// stop.
bool ThreadStopRequested() {
    std::lock_guard<std::mutex> g(WaitLock());
    return CurrentCtx()->stop;
}

} // namespace plat
