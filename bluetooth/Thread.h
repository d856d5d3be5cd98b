// A thread with a virtual body, and a critical-section lock: the players' threading tools.
#pragma once

#include <mutex>

#include "platform/Kernel.h"

class CThread {
  public:
    explicit CThread(void* owner = nullptr) : m_pOwner(owner) {}
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    virtual void Run() = 0;

    BOOL Start();
    // Waits for the body to end (at most kJoinLimitMs: a thread that does not end keeps its object).
    BOOL Join();
    BOOL SetPriority(int priority);
    bool IsRunning() const { return m_bRunning != 0; }

    static constexpr DWORD kJoinLimitMs = 10000;

  protected:
    void* m_pOwner;

  private:
    static DWORD Entry(LPVOID self);
    HANDLE m_hThread = nullptr;
    BYTE m_bRunning = 0;
};

// A recursive lock as a critical section is. Held only for a few instructions, never across a
// wait, so a thread blocked on it is simply still running.
class CCritLock {
  public:
    CCritLock() = default;
    CCritLock(const CCritLock&) = delete;
    CCritLock& operator=(const CCritLock&) = delete;
    void Lock() { m_cs.lock(); }
    void Unlock() { m_cs.unlock(); }

  private:
    std::recursive_mutex m_cs;
};

class CCritLockGuard {
  public:
    explicit CCritLockGuard(CCritLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CCritLockGuard() { m_lock.Unlock(); }
    CCritLockGuard(const CCritLockGuard&) = delete;
    CCritLockGuard& operator=(const CCritLockGuard&) = delete;

  private:
    CCritLock& m_lock;
};
