/*
 * Checks the Win32-style threads, events, waits, locks and time functions of the platform layer,
 * mostly on a virtual clock that moves only when a test advances it. A typical test starts workers
 * that block in a platform wait, lets them get there with SettleThreads or AdvanceClock, signals
 * or advances, settles again and then reads what the workers recorded. Without the settling, the
 * checks would race with the workers. Those records are atomics, often in a struct on the test's
 * stack, so a worker must have ended before the test returns. The fixtures put the real clock back
 * afterwards.
 */
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

#include "platform/Kernel.h"

namespace {

// Every test runs on the virtual clock and leaves no thread behind.
class Kernel : public ::testing::Test {
protected:
    // Starting from 0 lets the tests compare ticks with absolute values, such as 1500 after an
    // advance of 1500.
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }

    // Joins a worker: advancing the clock is not needed, it must already be finishing.
    static void Join(HANDLE h) {
        // A failing ASSERT leaves only this helper: the handle stays open and the calling test
        // goes on.
        ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0) << "worker did not end";
        CloseHandle(h);
    }
};

// Shared by a test and its waiters. The event must be set before a thread starts; the other fields
// are written by the waiters. With several waiters, data and result hold whichever value was
// stored last.
struct Counter {
    HANDLE event = nullptr;
    std::atomic<int> woke{0};
    std::atomic<DWORD> data{0};
    std::atomic<DWORD> result{0};
};

// Waits once and counts itself in woke only if the event was signalled, so a timeout shows up in
// result alone.
DWORD WaitOnce(LPVOID p) {
    auto* c = static_cast<Counter*>(p);
    c->result = WaitForSingleObject(c->event, 10000);
    if (c->result == WAIT_OBJECT_0) {
        // Stored before the count goes up, so a test that sees the new count also sees the data.
        c->data = GetEventData(c->event);
        ++c->woke;
    }
    return 0;
}

TEST_F(Kernel, LastErrorIsPerThread) {
    SetLastError(1234);
    // The thread's exit code carries its own last error back to the test.
    HANDLE h = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return GetLastError(); }, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // A value the thread cannot return here shows that GetExitCodeThread really wrote one.
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
    CloseHandle(h);
}

TEST_F(Kernel, LocalAllocZeroInit) {
    auto* p = static_cast<unsigned char*>(static_cast<void*>(LocalAlloc(LPTR, 64)));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    // LocalFree returns null on success and the handle on failure.
    EXPECT_EQ(LocalFree(reinterpret_cast<HLOCAL>(p)), nullptr);
}

TEST_F(Kernel, TickCountFollowsVirtualClockAndWraps) {
    EXPECT_EQ(GetTickCount(), 0u);
    plat::AdvanceClock(1500);
    EXPECT_EQ(GetTickCount(), 1500u);
    EXPECT_EQ(timeGetTime(), 1500u);
    // 0xFFFFFFF0 + 0x20 = 0x100000010. The 32-bit tick count keeps the low part, 0x10, while NowMs
    // keeps all 64 bits.
    plat::UseVirtualClock(0xFFFFFFF0ull);
    plat::AdvanceClock(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(plat::NowMs(), 0x100000010ull);
}

TEST_F(Kernel, MicrosecondsAreTheSameClock) {
    plat::AdvanceClock(7);
    EXPECT_EQ(plat::NowUs(), plat::NowMs() * 1000);
    plat::UseRealClock();
    // The microsecond reading is taken between two millisecond readings, so cut down to
    // milliseconds it must lie between them. The order of the three calls is what makes the check
    // hold.
    const uint64_t msBefore = plat::NowMs();
    const uint64_t us = plat::NowUs();
    const uint64_t msAfter = plat::NowMs();
    EXPECT_GE(us / 1000, msBefore);
    EXPECT_LE(us / 1000, msAfter);
    EXPECT_GE(plat::NowUs(), us) << "monotonic";
}

TEST_F(Kernel, AutoResetEventCoalescesAndWakesOneWaiter) {
    Counter c;
    c.event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SetEvent(c.event);
    SetEvent(c.event); // no waiter yet: the two sets are one signal
    HANDLE t1 = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    HANDLE t2 = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    // Both threads are now past the event or blocked on it. One took the stored signal and the
    // other still waits.
    plat::SettleThreads();
    EXPECT_EQ(c.woke.load(), 1);
    // A timeout of 0 polls without blocking. Had the signal been left over, this call would take
    // it.
    EXPECT_EQ(WaitForSingleObject(c.event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the wake took the signal";
    SetEvent(c.event); // one waiter left: it takes this one
    plat::SettleThreads();
    EXPECT_EQ(c.woke.load(), 2);
    Join(t1);
    Join(t2);
    // Two waiters, one set: exactly one wakes.
    c.woke = 0;
    t1 = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    t2 = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    // Both must be blocked before the set; otherwise this would test a stored signal again.
    plat::SettleThreads();
    SetEvent(c.event);
    plat::SettleThreads();
    EXPECT_EQ(c.woke.load(), 1);
    // Frees the second waiter, without which one of the joins would fail.
    SetEvent(c.event);
    Join(t1);
    Join(t2);
    EXPECT_EQ(c.woke.load(), 2);
    CloseHandle(c.event);
}

TEST_F(Kernel, ManualResetEventReleasesEveryWaiterAndStaysSet) {
    Counter c;
    c.event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE t[3];
    for (auto& h : t)
        h = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    plat::SettleThreads();
    EXPECT_EQ(c.woke.load(), 0);
    SetEvent(c.event);
    for (auto& h : t)
        Join(h);
    EXPECT_EQ(c.woke.load(), 3);
    // Still signalled after three waits took it: only ResetEvent clears a manual-reset event.
    EXPECT_EQ(WaitForSingleObject(c.event, 0), WAIT_OBJECT_0);
    ResetEvent(c.event);
    EXPECT_EQ(WaitForSingleObject(c.event, 0), WAIT_TIMEOUT);
    CloseHandle(c.event);
}

TEST_F(Kernel, PulseEventReleasesOnlyCurrentWaiters) {
    Counter c;
    c.event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    // A pulse leaves no signal behind, so a thread not yet waiting would miss it and the join
    // would fail.
    plat::SettleThreads();
    PulseEvent(c.event);
    Join(t);
    EXPECT_EQ(c.woke.load(), 1);
    EXPECT_EQ(WaitForSingleObject(c.event, 0), WAIT_TIMEOUT); // reset again, no one left waiting
    CloseHandle(c.event);
}

TEST_F(Kernel, EventDataTravelsWithTheSignal) {
    Counter c;
    c.event = CreateEvent(nullptr, FALSE, FALSE, u"CAN_BUS_ACK_EVENT");
    HANDLE t = CreateThread(nullptr, 0, WaitOnce, &c, 0, nullptr);
    plat::SettleThreads();
    // A second handle, opened by name, shows that the data belongs to the event and not to the
    // handle it was set through.
    HANDLE other = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"CAN_BUS_ACK_EVENT");
    ASSERT_NE(other, nullptr);
    SetEventData(other, 0x11);
    SetEventData(other, 0xA5A5); // the last one set wins
    // The data must be in place before the signal, because the waiter reads it as soon as it
    // wakes.
    SetEvent(other);
    Join(t);
    EXPECT_EQ(c.data.load(), 0xA5A5u);
    CloseHandle(other);
    CloseHandle(c.event);
}

TEST_F(Kernel, NamedEventCreateTwiceGivesSameEventAndAlreadyExists) {
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, u"VEHICLE_INFO_EVENT");
    ASSERT_NE(a, nullptr);
    // A creation that makes a new object sets the last error to success, which is how a caller
    // tells it from opening an existing one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Asks for auto-reset, but the event exists already, so this argument has no effect.
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, u"VEHICLE_INFO_EVENT");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(a, b);
    SetEvent(b);
    // Set through b and seen through a. The first wait would have used up an auto-reset signal, so
    // the second one proves manual reset.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "first creation's manual reset wins";
    CloseHandle(a);
    CloseHandle(b);
    // Gone with its last handle.
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, u"VEHICLE_INFO_EVENT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A name held by another kind of object is refused.
    HANDLE s = CreateSemaphore(nullptr, 0, 1, u"X_OBJECT");
    // Events and semaphores share one set of names.
    EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, u"X_OBJECT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(s);
}

TEST_F(Kernel, WaitForMultipleObjectsReturnsFirstSignalledInArrayOrder) {
    HANDLE e[3];
    for (auto& h : e)
        h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    SetEvent(e[2]);
    // Manual-reset events, so these polls use up nothing and the set ones add up from step to
    // step. With 1 and 2 both set, the lower index is reported.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(e[0]);
    // A wait for all reports WAIT_OBJECT_0, not the index of the event that completed it.
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    for (auto& h : e)
        CloseHandle(h);
}

TEST_F(Kernel, WaitAllTakesNothingUntilAllAreSignalled) {
    // Starts signalled, while b does not, so the first wait for both cannot succeed.
    HANDLE a = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a kept its signal";
    // The single wait above used up this signal, so it has to be given again.
    SetEvent(a);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait for both took both signals.
    EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(Kernel, WaitOnInvalidHandleFails) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED) << "closed handle";
    // The first handle is signalled and could satisfy the wait by itself, yet one bad handle makes
    // the whole call fail.
    HANDLE mixed[2] = {CreateEvent(nullptr, TRUE, TRUE, nullptr), reinterpret_cast<HANDLE>(0x12345)};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
    // A count of 0 is an error, not a wait that is satisfied at once.
    EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
    CloseHandle(mixed[0]);
}

// The test fills in the events and the timeout before it starts the thread, which writes the two
// results.
struct MultiWait {
    HANDLE events[2];
    DWORD timeout;
    std::atomic<DWORD> result{0};
    std::atomic<DWORD> tickAfter{0};
};

DWORD WaitMulti(LPVOID p) {
    auto* m = static_cast<MultiWait*>(p);
    m->result = WaitForMultipleObjects(2, m->events, FALSE, m->timeout);
    // Read directly after the wait, so it gives the virtual time at which the thread woke.
    m->tickAfter = GetTickCount();
    return 0;
}

TEST_F(Kernel, WaitForMultipleObjectsTimesOutInVirtualTime) {
    MultiWait m;
    m.events[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m.events[1] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m.timeout = 15000;
    auto realStart = std::chrono::steady_clock::now();
    HANDLE t = CreateThread(nullptr, 0, WaitMulti, &m, 0, nullptr);
    // One millisecond short of the deadline at 15000. The new thread must enter its wait before
    // the clock moves, or its deadline would come out later.
    plat::AdvanceClock(14999);
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "woke before its deadline";
    plat::AdvanceClock(1);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "finished by the time AdvanceClock returned";
    EXPECT_EQ(m.result.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(m.tickAfter.load(), 15000u);
    // Fifteen virtual seconds must pass in under one real second.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
    CloseHandle(t);
    for (auto h : m.events)
        CloseHandle(h);
}

TEST_F(Kernel, WaitForMultipleObjectsWakesWithIndexOfSignalledEvent) {
    MultiWait m;
    m.events[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m.events[1] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m.timeout = INFINITE;
    HANDLE t = CreateThread(nullptr, 0, WaitMulti, &m, 0, nullptr);
    // However far the clock moves, an INFINITE wait must not end by itself.
    plat::AdvanceClock(100000);
    SetEvent(m.events[1]);
    Join(t);
    EXPECT_EQ(m.result.load(), WAIT_OBJECT_0 + 1);
    for (auto h : m.events)
        CloseHandle(h);
}

// phase tells how far the thread has got: 1 before its sleep, 2 after it, 3 once the gate has
// opened.
struct Sleeper {
    DWORD ms;
    std::atomic<int> phase{0};
    HANDLE gate;
};

DWORD SleepThenBlock(LPVOID p) {
    auto* s = static_cast<Sleeper*>(p);
    s->phase = 1;
    Sleep(s->ms);
    s->phase = 2;
    WaitForSingleObject(s->gate, INFINITE);
    s->phase = 3;
    return 7;
}

TEST_F(Kernel, AdvanceClockReturnsAfterTheSleeperReachedItsNextWait) {
    Sleeper s;
    s.ms = 3000;
    s.gate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, SleepThenBlock, &s, 0, nullptr);
    plat::AdvanceClock(2999);
    EXPECT_EQ(s.phase.load(), 1);
    plat::AdvanceClock(1);
    // Readable without a further settle: AdvanceClock does not return until the woken thread
    // blocks again, here at the gate.
    EXPECT_EQ(s.phase.load(), 2);
    SetEvent(s.gate);
    Join(t);
    EXPECT_EQ(s.phase.load(), 3);
    CloseHandle(s.gate);
}

struct Stepper {
    std::atomic<int> steps{0};
    std::atomic<DWORD> lastTick{0};
};

// Runs until a stop is requested. TerminateThread ends the current Sleep, and the loop condition
// then sees the request, so the last step may be a shortened one.
DWORD StepEvery100(LPVOID p) {
    auto* s = static_cast<Stepper*>(p);
    while (!plat::ThreadStopRequested()) {
        Sleep(100);
        s->lastTick = GetTickCount();
        ++s->steps;
    }
    return 0;
}

TEST_F(Kernel, AdvanceClockStepsDeadlineToDeadline) {
    Stepper s;
    HANDLE t = CreateThread(nullptr, 0, StepEvery100, &s, 0, nullptr);
    // The deadlines 100, 200 and so on up to 1000 fall within this advance, and the next is 1100.
    // A clock that jumped straight to 1050 would wake the thread once, with lastTick at 1050.
    plat::AdvanceClock(1050);
    EXPECT_EQ(s.steps.load(), 10);
    EXPECT_EQ(s.lastTick.load(), 1000u);
    TerminateThread(t, 5);
    Join(t);
}

TEST_F(Kernel, CreateSuspendedRunsOnlyAfterResume) {
    std::atomic<int> ran{0};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            ++*static_cast<std::atomic<int>*>(p);
            return 42;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    plat::SettleThreads();
    EXPECT_EQ(ran.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // A thread that has not started yet reports the same code as a running one.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The return value is the suspend count before the call, so 1 means that the thread now runs.
    EXPECT_EQ(ResumeThread(t), 1u);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
}

TEST_F(Kernel, SuspendTakesEffectAtTheNextWait) {
    Stepper s;
    HANDLE t = CreateThread(nullptr, 0, StepEvery100, &s, 0, nullptr);
    // Steps at 100 and 200 are done, and the thread sleeps until 300.
    plat::AdvanceClock(250);
    EXPECT_EQ(s.steps.load(), 2);
    EXPECT_EQ(SuspendThread(t), 0u);
    // The sleep's deadline at 300 passes, but the thread is held back inside the sleep.
    plat::AdvanceClock(1000);
    EXPECT_EQ(s.steps.load(), 2) << "suspended at its sleep";
    EXPECT_EQ(ResumeThread(t), 1u);
    plat::SettleThreads();
    // Just one step: the next sleep starts at 1250, and the clock has not moved since.
    EXPECT_EQ(s.steps.load(), 3) << "the sleep that ended while suspended completes on resume";
    TerminateThread(t, 0);
    Join(t);
}

TEST_F(Kernel, TerminateWakesAnInfiniteWaitWithWaitFailed) {
    Counter c;
    c.event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Counter*>(p);
            // The thread is not cut off in place. Its wait returns WAIT_FAILED and it goes on to
            // return by itself, which is why the result can still be stored.
            c->result = WaitForSingleObject(c->event, INFINITE);
            return 1;
        },
        &c, 0, nullptr);
    plat::SettleThreads();
    EXPECT_TRUE(TerminateThread(t, 77));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(c.result.load(), WAIT_FAILED);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    // The code given to TerminateThread wins over the 1 that the thread returns.
    EXPECT_EQ(code, 77u);
    CloseHandle(t);
    CloseHandle(c.event);
}

TEST_F(Kernel, PrioritiesAreRecorded) {
    // Created suspended, so that it cannot end while its priority is being checked.
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
    // On this scale a lower number is more urgent: 251 is normal, 250 above normal and 249
    // highest.
    EXPECT_EQ(CeGetThreadPriority(t), 251);
    EXPECT_TRUE(CeSetThreadPriority(t, 250));
    EXPECT_EQ(CeGetThreadPriority(t), 250);
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(CeGetThreadPriority(GetCurrentThread()), 249);
    // 256 lies outside the range of 0 to 255.
    EXPECT_FALSE(CeSetThreadPriority(t, 256));
    EXPECT_EQ(CeGetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    // The test runner's own thread was changed above and will go on to run other tests.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    ResumeThread(t);
    Join(t);
}

TEST_F(Kernel, ThreadIdsAreDistinct) {
    std::atomic<DWORD> seen{0};
    DWORD reported = 0;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<DWORD>*>(p)->store(GetCurrentThreadId());
            return 0;
        },
        &seen, 0, &reported);
    Join(t);
    // The id handed out by CreateThread must be the one that the thread sees for itself.
    EXPECT_EQ(seen.load(), reported);
    EXPECT_NE(reported, GetCurrentThreadId());
    EXPECT_NE(reported, 0u);
}

TEST_F(Kernel, CriticalSectionIsRecursiveAndExcludesOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The third hold, so three leaves are needed before another thread can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    struct Ctx {
        CRITICAL_SECTION* cs;
        std::atomic<int> got{0};
    } ctx{&cs};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            // Must fail while the test holds the section. A success would show as -1 in the check
            // after the settle.
            if (TryEnterCriticalSection(c->cs)) c->got = -1;
            EnterCriticalSection(c->cs);
            c->got = 1;
            LeaveCriticalSection(c->cs);
            return 0;
        },
        &ctx, 0, nullptr);
    plat::SettleThreads(); // blocked in EnterCriticalSection counts as blocked
    EXPECT_EQ(ctx.got.load(), 0);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // Two of the three holds are gone, and the worker must still be blocked.
    plat::SettleThreads();
    EXPECT_EQ(ctx.got.load(), 0) << "still held once";
    LeaveCriticalSection(&cs);
    Join(t);
    EXPECT_EQ(ctx.got.load(), 1);
    DeleteCriticalSection(&cs);
}

TEST_F(Kernel, Interlocked) {
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    // The new value comes before the comparand: v is 9, not 3, so nothing is stored. All these
    // calls except increment and decrement return the old value.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 3), 9);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

TEST(KernelRealClock, SleepAndTimedWaitUseTheRealClock) {
    plat::UseRealClock();
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(e, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    // Unsigned subtraction stays right if the tick count wraps in between: 0x10 - 0xFFFFFFF0 is
    // 32. There is no upper bound, since a busy machine may wake the thread late.
    EXPECT_GE(GetTickCount() - before, 30u);
    CloseHandle(e);
}

} // namespace

namespace {

class Sync : public ::testing::Test {
protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }
};

TEST_F(Sync, SemaphoreCountsAndRefusesReleaseBeyondMaximum) {
    HANDLE s = CreateSemaphore(nullptr, 1, 3, nullptr);
    ASSERT_NE(s, nullptr);
    LONG prev = -1;
    // 1 + 2 reaches the maximum of 3, and prev receives the count before the release.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
    EXPECT_EQ(prev, 1);
    prev = -1;
    // One more would make 4. The release is refused as a whole and the count stays at 3, as the
    // three waits below confirm.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(prev, -1) << "a refused release reports nothing";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A release count of 0 is refused, and so is an initial count above the maximum.
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(CreateSemaphore(nullptr, 4, 3, nullptr), nullptr);
    CloseHandle(s);
}

TEST_F(Sync, SemaphoreReleaseWakesAsManyWaitersAsItsCount) {
    struct Ctx {
        HANDLE sem;
        std::atomic<int> got{0};
    } ctx{CreateSemaphore(nullptr, 0, 10, nullptr)};
    auto take = [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        if (WaitForSingleObject(c->sem, 1000) == WAIT_OBJECT_0) ++c->got;
        return 0;
    };
    HANDLE t[3];
    for (auto& h : t)
        h = CreateThread(nullptr, 0, take, &ctx, 0, nullptr);
    plat::SettleThreads();
    // Two units for three waiters: two wake and the third goes on waiting.
    ReleaseSemaphore(ctx.sem, 2, nullptr);
    plat::SettleThreads();
    EXPECT_EQ(ctx.got.load(), 2);
    plat::AdvanceClock(1000); // the third times out
    for (auto& h : t) {
        // A poll is enough, since AdvanceClock returns only after the woken thread has run to its
        // end.
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    EXPECT_EQ(ctx.got.load(), 2);
    CloseHandle(ctx.sem);
}

TEST_F(Sync, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
    // Created as owned, so the wait below is the second hold and two releases are needed.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // owner again
    // Packs two results into the exit code: 1000 is added if the poll got the mutex, and the rest
    // is the error of a release made without owning it. If the mutex was taken, it has been
    // released once by then, so that last release must fail in both cases.
    auto tryTake = [](LPVOID p) -> DWORD {
        HANDLE m = static_cast<HANDLE>(p);
        DWORD r = WaitForSingleObject(m, 0);
        if (r == WAIT_OBJECT_0) ReleaseMutex(m);
        DWORD fail = ReleaseMutex(m) ? 0 : GetLastError();
        return r == WAIT_OBJECT_0 ? 1000 + fail : fail;
    };
    HANDLE t = CreateThread(nullptr, 0, tryTake, m, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_NOT_OWNER)) << "not taken, not releasable";
    CloseHandle(t);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // Both holds are gone, so the former owner may not release either.
    EXPECT_FALSE(ReleaseMutex(m));
    t = CreateThread(nullptr, 0, tryTake, m, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 1000u + ERROR_NOT_OWNER) << "free now: taken and released once";
    CloseHandle(t);
    CloseHandle(m);
}

TEST_F(Sync, ThreadHandleIsSignalledWhenTheThreadEnds) {
    // Manual reset matters here: the worker's wait leaves the gate signalled, so the wait for both
    // can still succeed once the thread has ended.
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), INFINITE); },
        gate, 0, nullptr);
    HANDLE both[2] = {gate, t};
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(gate);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    CloseHandle(gate);
}

class Time : public ::testing::Test {
protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }
};

// Leaves the day of the week at 0. The conversions to file time must therefore work from the date
// alone.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

// Joins the two halves into one count of 100 ns units since 1601, so whole times can be compared
// as single numbers.
uint64_t Ft(const SYSTEMTIME& st) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST_F(Time, FileTimeConversionsOfKnownDates) {
    struct Case {
        SYSTEMTIME st;
        uint64_t ft;
        // 0 is Sunday, so 1 January 1601 is a Monday.
        WORD dayOfWeek;
    } cases[] = {
        {St(1601, 1, 1), 0, 1},
        {St(1970, 1, 1), 116444736000000000ull, 4},
        {St(2000, 2, 29, 12, 30, 15, 250), 125963010152500000ull, 2},
        {St(2024, 1, 1), 133485408000000000ull, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ft(c.st), c.ft) << c.st.wYear;
        // The low half comes first in FILETIME.
        FILETIME ft{static_cast<DWORD>(c.ft), static_cast<DWORD>(c.ft >> 32)};
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    }
}

TEST_F(Time, InvalidSystemTimesAreRefused) {
    FILETIME ft{};
    // In order: 29 February outside a leap year, month 13, 31 April, a year before 1601, day 0,
    // hour 24 and minute 60.
    for (const SYSTEMTIME& st : {St(2023, 2, 29), St(2024, 13, 1), St(2024, 4, 31), St(1600, 12, 31),
                                 St(2024, 1, 0), St(2024, 1, 1, 24), St(2024, 1, 1, 0, 60)}) {
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_FALSE(SetLocalTime(&st));
    }
    // With the top bit set the value would be negative as a signed number, and it is refused.
    FILETIME huge{0, 0x80000000u};
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &out));
}

TEST_F(Time, LocalTimeIsAnOffsetOverTheClock) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(Ft(now), Ft(St(2024, 1, 1))) << "the virtual clock starts on a fixed date";
    SYSTEMTIME set = St(2025, 6, 30, 23, 59, 58);
    ASSERT_TRUE(SetLocalTime(&set));
    plat::AdvanceClock(2500);
    GetLocalTime(&now);
    // 23:59:58 plus 2.5 s crosses midnight and the end of the month.
    EXPECT_EQ(Ft(now), Ft(St(2025, 7, 1, 0, 0, 0, 500)));
    plat::SetLocalTimeBias(120); // local = UTC + 2 h
    GetSystemTime(&now);
    EXPECT_EQ(Ft(now), Ft(St(2025, 7, 1, 0, 0, 0, 500))) << "UTC unchanged by the bias";
    GetLocalTime(&now);
    EXPECT_EQ(Ft(now), Ft(St(2025, 7, 1, 2, 0, 0, 500)));
    set = St(2025, 1, 1, 8);
    ASSERT_TRUE(SetLocalTime(&set));
    GetSystemTime(&now);
    // Local 08:00 less the bias of two hours is 06:00 UTC, so setting the local time moves the
    // clock beneath it.
    EXPECT_EQ(Ft(now), Ft(St(2025, 1, 1, 6)));
}

} // namespace

#include <unistd.h>

namespace {

class Settle : public ::testing::Test {
protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override {
        // The tests below change the grace, which would otherwise carry over into later tests.
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
};

struct PipeReader {
    int fds[2];
    bool scoped;
    // -1 until the read returns, -2 if it fails, otherwise the byte read; 100 is added after the
    // sleep.
    std::atomic<int> got{-1};
};

DWORD ReadPipe(LPVOID p) {
    auto* r = static_cast<PipeReader*>(p);
    char c = 0;
    ssize_t n;
    if (r->scoped) {
        // Covers only the read. The scope must end before Sleep, which is a platform wait the
        // clock has to know about.
        plat::ExternalWaitScope blocked;
        n = read(r->fds[0], &c, 1);
    } else {
        n = read(r->fds[0], &c, 1);
    }
    r->got = n == 1 ? c : -2;
    Sleep(1000);
    r->got = r->got + 100;
    return 0;
}

// A thread blocked in a system call never hangs the clock. Marked with ExternalWaitScope it is not
// waited for while inside, and is waited for again as soon as it is out. Unmarked, it is waited for
// up to the grace once, then not until it next enters a platform wait.
TEST_F(Settle, ThreadsBlockedOutsideThePlatformDoNotHangTheClock) {
    // Short, because the unmarked reader uses up this much real time.
    plat::SetSettleGrace(50);
    for (bool scoped : {true, false}) {
        PipeReader r;
        r.scoped = scoped;
        ASSERT_EQ(pipe(r.fds), 0);
        HANDLE t = CreateThread(nullptr, 0, ReadPipe, &r, 0, nullptr);
        plat::AdvanceClock(10);
        // The second advance covers the unmarked thread after its grace has been spent once.
        plat::AdvanceClock(10);
        EXPECT_EQ(r.got.load(), -1);
        ASSERT_EQ(write(r.fds[1], "x", 1), 1);
        if (scoped) {
            // The write only makes the read ready to return. A settle may finish while the thread
            // is still inside the scope, so this repeats until the byte has arrived.
            while (r.got.load() == -1)
                plat::SettleThreads(); // out of the read: settled up to its Sleep
            plat::AdvanceClock(1000);
            EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
            // The byte is 'x', 120, so 220 shows that the sleep has ended as well.
            EXPECT_EQ(r.got.load(), 'x' + 100);
        } else {
            // This thread is not waited for until it enters Sleep, so the virtual time at which
            // the sleep starts is not fixed, and advancing by 1000 might not end it.
            TerminateThread(t, 0); // its Sleep, wherever it starts, returns at once
            EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        }
        CloseHandle(t);
        close(r.fds[0]);
        close(r.fds[1]);
    }
}

TEST_F(Settle, ClosingTheHandleOfARunningThreadLetsItFinish) {
    HANDLE gate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Static, because a lambda used as a thread function cannot capture. It is cleared below in
    // case the test is repeated in one process.
    static std::atomic<int> done{0};
    done = 0;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
            done = 1;
            return 0;
        },
        gate, 0, nullptr);
    plat::SettleThreads();
    EXPECT_TRUE(CloseHandle(t));
    // The handle is gone after the first close although the thread still runs.
    EXPECT_FALSE(CloseHandle(t));
    SetEvent(gate);
    plat::SettleThreads(); // returns once the thread has ended
    EXPECT_EQ(done.load(), 1);
    CloseHandle(gate);
}

// The thread a leave hands the section to runs before a settle returns: the clock must not step on
// while it is on its way out of the wait (its work after the enter takes real time here).
TEST_F(Settle, LeavingAContendedSectionWaitsForTheThreadThatTakesIt) {
    // Far longer than the 20 ms of work below, so a settle cannot give up on the thread while it
    // is busy.
    plat::SetSettleGrace(5000);
    static CRITICAL_SECTION cs;
    static std::atomic<int> done{0};
    InitializeCriticalSection(&cs);
    // Repeated because a settle that returns too early would depend on timing and might not show
    // in a single round.
    for (int round = 0; round < 20; ++round) {
        done = 0;
        EnterCriticalSection(&cs);
        HANDLE t = CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                EnterCriticalSection(&cs);
                // Spins on the real clock instead of calling Sleep, which would block the thread
                // and let the settle return before done is set.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
                while (std::chrono::steady_clock::now() < until) {
                }
                done = 1;
                LeaveCriticalSection(&cs);
                return 0;
            },
            nullptr, 0, nullptr);
        plat::SettleThreads();
        // The worker is blocked on entry. A value of 1 would mean that it got in while the test
        // held the section.
        EXPECT_EQ(done.load(), 0);
        LeaveCriticalSection(&cs);
        plat::SettleThreads();
        EXPECT_EQ(done.load(), 1) << "round " << round;
        EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    DeleteCriticalSection(&cs);
}

TEST_F(Settle, ZeroedCriticalSectionStillLocks) {
    static CRITICAL_SECTION cs{}; // never initialised
    EnterCriticalSection(&cs);
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return TryEnterCriticalSection(&cs) ? 1 : 0; }, nullptr, 0,
        nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 9;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

TEST_F(Kernel, CriticalSectionLockHoldsForItsScope) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // Tells whether the section is free by trying it from a fresh thread, and leaves it again at
    // once if it got in. The wait for that thread makes passing &cs by pointer sound.
    auto otherThreadTakes = [&cs] {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* c = static_cast<CRITICAL_SECTION*>(p);
                if (!TryEnterCriticalSection(c)) return 0;
                LeaveCriticalSection(c);
                return 1;
            },
            &cs, 0, nullptr);
        EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        DWORD code = 9;
        GetExitCodeThread(t, &code);
        CloseHandle(t);
        return code == 1;
    };
    {
        plat::CriticalSectionLock hold(&cs);
        EXPECT_FALSE(otherThreadTakes());
        // Both locks end at the closing brace, the later one first, and each must leave once. A
        // missing leave would keep the section held and fail the check after the scope.
        plat::CriticalSectionLock again(&cs); // recursive, as the section is
    }
    EXPECT_TRUE(otherThreadTakes()) << "both holds ended with their scope";
    DeleteCriticalSection(&cs);
}

} // namespace
