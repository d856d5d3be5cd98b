// Shared state of the kernel objects: per-thread context, wait records and the name table.
#pragma once

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Kernel.h"
#include "platform/detail/Handle.h"

namespace plat::detail {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr DWORD kPending = 0xFFFFFFFEu;
constexpr int kCeNormalPriority = 251;

struct WaitRecord;

// Every thread has one; threads made by CreateThread (and the timer thread) are "counted": the
// virtual clock waits for them to reach a blocking point.
struct ThreadCtx {
    DWORD tid = 0;
    int cePriority = kCeNormalPriority;
    bool counted = false;
    bool exempt = false;    // was busy outside platform waits when a settle gave up on it
    int externalWaits = 0;  // inside ExternalWaitScope
    DWORD suspendCount = 0; // all under WaitLock()
    bool stop = false;
    WaitRecord* waiting = nullptr;
};

// One blocked (or about to block) wait. Completed by whoever makes it satisfiable, under WaitLock().
struct WaitRecord {
    const std::shared_ptr<Waitable>* objects = nullptr;
    DWORD count = 0;
    bool all = false;
    bool (*pred)(void*) = nullptr; // extra condition; completes with WAIT_OBJECT_0 when true
    bool ignoreStop = false;       // a critical section is still taken by a thread being stopped
    void* predArg = nullptr;
    uint64_t deadline = kNever; // clock ms
    DWORD result = kPending;
    ThreadCtx* thread = nullptr;
    std::condition_variable cv;
    WaitRecord* prev = nullptr;
    WaitRecord* next = nullptr;
};

ThreadCtx* CurrentCtx();
void SetCurrentCtx(ThreadCtx* ctx);
DWORD NewThreadId();
// Live counted threads (for settling), under WaitLock().
void AddCountedLocked(ThreadCtx* ctx);
void RemoveCountedLocked(ThreadCtx* ctx);

// Blocks until rec completes (signal, predicate, deadline or stop). Handles cooperative suspension
// before returning. lk holds WaitLock().
DWORD WaitLocked(std::unique_lock<std::mutex>& lk, WaitRecord& rec);
uint64_t DeadlineAfter(DWORD timeoutMs);
// Stop request: wakes the thread's current wait with WAIT_FAILED.
void WakeForStopLocked(ThreadCtx* ctx);

// Process-wide name table shared by events, semaphores, mutexes and mappings.
std::shared_ptr<KernelObject> FindNamedLocked(const std::u16string& name);
void AddNamedLocked(const std::u16string& name, const std::shared_ptr<KernelObject>& obj);

// Milliseconds of the real monotonic clock since start.
uint64_t RealNowMs();
// The local-time state starts over when the clock changes mode (under WaitLock()).
void ResetLocalTimeForClock();
// The unit keeps the offset of its clock set by SetLocalTime/SetSystemTime in state/"clock":
// OpenUnit takes it (none: no offset), every set writes it.
void LoadClockOffsetFromUnit();

} // namespace plat::detail
