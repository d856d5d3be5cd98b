// An object that owns one worker thread whose body is its virtual Run.
#pragma once

#include "platform/Windows.h"

class CThreadHolder {
  public:
    // stackSize 0: the default; suspended: the thread waits for Resume before Run starts.
    CThreadHolder(size_t stackSize, BOOL suspended);
    virtual ~CThreadHolder();
    CThreadHolder(const CThreadHolder&) = delete;
    CThreadHolder& operator=(const CThreadHolder&) = delete;

    // Lets a suspended thread run; true when it was suspended and now runs.
    BOOL Resume();
    // Asks Run to end (StopRequested, the stop event), lets a suspended thread go and waits for the
    // thread to end; Run is never cut off in the middle. A derived class calls it from its own
    // destructor, before its members go.
    void Stop();

    BOOL IsSuspended() const { return m_bSuspended; }
    int GetExitCode() const { return m_iExitCode; }
    HANDLE GetThreadHandle() const { return m_hThread; }
    DWORD GetThreadId() const { return m_dwThreadId; }

  protected:
    virtual int Run() = 0;
    // Run's waits include this event so that Stop ends them at once.
    HANDLE StopEvent() const { return m_hStop; }
    BOOL StopRequested() const { return m_bStopping; }

  private:
    static DWORD Entry(LPVOID self);

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    volatile BOOL m_bSuspended = 0;
    volatile int m_iExitCode = -1;
    HANDLE m_hStop = nullptr;
    volatile BOOL m_bStopping = 0;
};
