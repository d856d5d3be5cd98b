/*
 * Drives multimedia timers on a virtual clock and checks when their callbacks run, in which order,
 * and what killing them does. The fixture starts the clock at zero, and time passes only when a
 * test calls AdvanceClock, so expected ticks are exact. Callbacks run on the timer thread and
 * write to the test's local Log through g_log, which must be set before a timer that uses them is
 * due. Tests then read the recorded pairs through Take, which copies them under the lock.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "platform/Kernel.h"

namespace {

class MmTimer : public ::testing::Test {
protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }
};

// Records the tick of every callback (callbacks run on the timer thread).
struct Log {
    std::mutex m;
    std::vector<std::pair<DWORD_PTR, DWORD>> fires; // (user, tick)
    // The timer RecordAndKill is to kill; 0 selects the timer whose callback is running.
    UINT killId = 0;
    // The start value differs from TIMERR_NOERROR, so a kill that was never tried cannot look like
    // a success.
    MMRESULT killResult = 99;
    HANDLE gate = nullptr;
    std::vector<std::pair<DWORD_PTR, DWORD>> Take() {
        std::lock_guard<std::mutex> g(m);
        return fires;
    }
};
// The callbacks are plain functions and their user value is used as a label, so they find the
// current log through this pointer.
Log* g_log = nullptr;

void Record(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard<std::mutex> g(g_log->m);
    g_log->fires.emplace_back(user, GetTickCount());
}

void RecordAndKill(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR a, DWORD_PTR b) {
    Record(id, msg, user, a, b);
    g_log->killResult = timeKillEvent(g_log->killId ? g_log->killId : id);
}

void RecordAndBlock(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR a, DWORD_PTR b) {
    Record(id, msg, user, a, b);
    WaitForSingleObject(g_log->gate, INFINITE);
}

using Fires = std::vector<std::pair<DWORD_PTR, DWORD>>;

TEST_F(MmTimer, PeriodicFiresAtEachPeriodAndOneShotOnce) {
    Log log;
    g_log = &log;
    UINT periodic = timeSetEvent(100, 1, Record, 1, TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    UINT once = timeSetEvent(250, 1, Record, 2, TIME_ONESHOT);
    ASSERT_NE(periodic, 0u);
    ASSERT_NE(once, 0u);
    plat::AdvanceClock(350);
    // One advance of 350 passes four due times, and each callback reads its own due tick from
    // GetTickCount, not 350. The one-shot at 250 falls between the periodic ticks 200 and 300.
    EXPECT_EQ(log.Take(), (Fires{{1, 100}, {1, 200}, {2, 250}, {1, 300}}));
    EXPECT_EQ(timeKillEvent(once), static_cast<MMRESULT>(MMSYSERR_INVALPARAM)) << "a fired one-shot is gone";
    EXPECT_EQ(timeKillEvent(periodic), static_cast<MMRESULT>(TIMERR_NOERROR));
    // Ten more periods pass after the kill and the count stays at four.
    plat::AdvanceClock(1000);
    EXPECT_EQ(log.Take().size(), 4u);
}

TEST_F(MmTimer, TimersDueTogetherFireInArmingOrder) {
    Log log;
    g_log = &log;
    UINT a = timeSetEvent(50, 1, Record, 1, TIME_ONESHOT);
    UINT b = timeSetEvent(50, 1, Record, 2, TIME_ONESHOT);
    UINT c = timeSetEvent(30, 1, Record, 3, TIME_ONESHOT);
    plat::AdvanceClock(50);
    // The timer armed last comes first because it is due at 30; arming order decides only the tie
    // at 50.
    EXPECT_EQ(log.Take(), (Fires{{3, 30}, {1, 50}, {2, 50}}));
    for (UINT id : {a, b, c})
        EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(MmTimer, KilledOneShotNeverFires) {
    Log log;
    g_log = &log;
    UINT id = timeSetEvent(10, 1, Record, 1, TIME_ONESHOT);
    plat::AdvanceClock(9);
    EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
    plat::AdvanceClock(100);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(MmTimer, KillFromInsideAnotherCallbackStopsTheOther) {
    Log log;
    g_log = &log;
    UINT killer = timeSetEvent(50, 1, RecordAndKill, 1, TIME_ONESHOT);
    UINT victim = timeSetEvent(50, 1, Record, 2, TIME_PERIODIC); // due at the same time, after killer
    log.killId = victim;
    plat::AdvanceClock(500);
    // Both are due at 50, but the killer was armed first, so the victim is gone before its first
    // callback.
    EXPECT_EQ(log.Take(), (Fires{{1, 50}}));
    EXPECT_EQ(log.killResult, static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeKillEvent(killer), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

TEST_F(MmTimer, PeriodicKilledFromItsOwnCallbackFiresOnce) {
    Log log;
    g_log = &log;
    // killId stays 0, so the callback kills the timer it was called for.
    timeSetEvent(20, 1, RecordAndKill, 7, TIME_PERIODIC);
    plat::AdvanceClock(200);
    EXPECT_EQ(log.Take(), (Fires{{7, 20}}));
    EXPECT_EQ(log.killResult, static_cast<MMRESULT>(TIMERR_NOERROR));
}

TEST_F(MmTimer, OneShotKilledFromItsOwnCallback) {
    Log log;
    g_log = &log;
    timeSetEvent(20, 1, RecordAndKill, 7, TIME_ONESHOT);
    plat::AdvanceClock(200);
    EXPECT_EQ(log.Take(), (Fires{{7, 20}}));
    // A one-shot still counts as existing while its callback runs, so this kill succeeds; once the
    // callback has returned, the same call gives MMSYSERR_INVALPARAM.
    EXPECT_EQ(log.killResult, static_cast<MMRESULT>(TIMERR_NOERROR));
}

TEST_F(MmTimer, KillWhileItsCallbackRunsDoesNotWaitAndStopsIt) {
    Log log;
    g_log = &log;
    log.gate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    UINT id = timeSetEvent(10, 1, RecordAndBlock, 1, TIME_PERIODIC);
    plat::AdvanceClock(10); // the callback is now blocked on the gate
    ASSERT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR)); // returns while it runs
    // Lets the blocked callback return. The next 1000 ticks would hold a hundred periods, yet no
    // second call is recorded.
    SetEvent(log.gate);
    plat::AdvanceClock(1000);
    EXPECT_EQ(log.Take().size(), 1u);
    CloseHandle(log.gate);
}

TEST_F(MmTimer, EventSetTimerSignalsTheEvent) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // With TIME_CALLBACK_EVENT_SET the callback argument carries an event handle, hence the cast.
    UINT id =
        timeSetEvent(300, 1, reinterpret_cast<LPTIMECALLBACK>(e), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    // Stops one tick before the due time to show that the event is not set early.
    plat::AdvanceClock(299);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    plat::AdvanceClock(1);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseHandle(e);
}

TEST_F(MmTimer, RefusesZeroDelayAndMissingCallback) {
    EXPECT_EQ(timeSetEvent(0, 1, Record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeKillEvent(0xFFFF), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

} // namespace
