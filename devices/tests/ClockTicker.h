// Test helpers for device code that sleeps on the virtual clock while the test thread waits in it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/Kernel.h"

namespace devtest {

// Moves the virtual clock on by stepMs about every real millisecond from a thread of its own, for
// as long as it lives.
class ClockTicker {
  public:
    explicit ClockTicker(DWORD stepMs)
        : m_thread([this, stepMs] {
              while (!m_stop.load()) {
                  plat::AdvanceClock(stepMs);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~ClockTicker() {
        m_stop = true;
        m_thread.join();
    }
    ClockTicker(const ClockTicker&) = delete;
    ClockTicker& operator=(const ClockTicker&) = delete;

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs fn on a thread of its own while the clock moves on by ms, as the UI thread would block in
// it; fn must have returned by then.
inline void RunBlocking(const std::function<void()>& fn, DWORD ms) {
    struct Ctx {
        std::function<void()> fn;
        static DWORD Proc(LPVOID p) {
            static_cast<Ctx*>(p)->fn();
            return 0;
        }
    } ctx{fn};
    HANDLE t = CreateThread(nullptr, 0, &Ctx::Proc, &ctx, 0, nullptr);
    ASSERT_NE(t, nullptr);
    plat::AdvanceClock(ms);
    ASSERT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "still blocked after " << ms << " ms";
    CloseHandle(t);
}

} // namespace devtest
