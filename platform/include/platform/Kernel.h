// Kernel objects of the unit's operating system over Linux: last error, memory, the one clock,
// threads, events, critical sections, semaphores, waits, multimedia timers, message queues and
// named shared memory.
#pragma once

#include "platform/Types.h"

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_TOO_MANY_POSTS
#define ERROR_TOO_MANY_POSTS 298L
#endif

// ---- last error -------------------------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// ---- local memory ------------------------------------------------------------------------------
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL LocalAlloc(UINT uFlags, size_t uBytes);
HLOCAL LocalFree(HLOCAL hMem);

// ---- handles -----------------------------------------------------------------------------------
// Closes any kernel handle: event, semaphore, thread, mapping, message queue, file, driver, process.
BOOL CloseHandle(HANDLE hObject);

// ---- the one clock -------------------------------------------------------------------------------
// Milliseconds since start, 32-bit and wrapping, from the process clock (real or virtual).
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
// The unit's local time: the clock plus an offset the platform keeps. Never the host clock.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

namespace plat {
// Clock control. In the program the clock is the real monotonic clock (ms since process start;
// the UTC date is the host's wall time read once, then advanced by the clock). A test calls
// UseVirtualClock() before it starts any thread: time then stands still except through
// AdvanceClock(), and the unit's date restarts at 2024-01-01 00:00:00 UTC with no offset or bias.
// UseRealClock() goes back (a test's TearDown).
//
// AdvanceClock(ms) first settles, then steps from deadline to deadline up to now + ms: at each step
// the waits whose deadline came time out (Sleep returns, WaitFor... gives WAIT_TIMEOUT, due
// multimedia timers fire in clock order on the timer thread) and it settles again before the next
// step. It returns at now + ms, settled: every woken thread has reached its next blocking point.
//
// Settling waits until every thread made by CreateThread (and the timer thread) is blocked in a
// platform wait (WaitFor..., Sleep, ReadMsgQueue, GetMessage, EnterCriticalSection on a held
// section, an ExternalWaitScope) or has ended. Threads of std::thread are not waited for. A thread
// still running after the grace (SetSettleGrace, default 500 ms real time) is not waited for again
// until it next enters a platform wait.
//
// A test's own timed wait on the virtual clock never times out by itself: only AdvanceClock does.
void UseVirtualClock(uint64_t startMs = 0);
void UseRealClock();
bool IsVirtualClock();
// Milliseconds since the clock's epoch, 64-bit (never wraps).
uint64_t NowMs();
// The same clock in microseconds (measurements finer than a millisecond; virtual: NowMs() * 1000).
uint64_t NowUs();
// Advances the virtual clock by ms. Blocks until every thread woken on the way has run up to
// its next blocking point (bounded by a short real-time grace so a busy thread cannot hang it).
void AdvanceClock(uint64_t ms);
// Lets threads woken by a signal (not by time) settle, as AdvanceClock(0) does.
void SettleThreads();
// The real-time limit of one settle (default 500 ms). A thread still running when it ends is not
// waited for again until it next enters a platform wait.
void SetSettleGrace(uint64_t ms);
// Marks the calling thread as blocked outside the platform (a blocking read on a port or socket)
// for its lifetime, so settling does not wait for it.
class ExternalWaitScope {
public:
    ExternalWaitScope();
    ~ExternalWaitScope();
    ExternalWaitScope(const ExternalWaitScope&) = delete;
    ExternalWaitScope& operator=(const ExternalWaitScope&) = delete;
};
// Local time offset control: the unit's local time is UTC clock time + bias.
void SetLocalTimeBias(int64_t biasMinutes);
} // namespace plat

// ---- threads -----------------------------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
// SetThreadPriority levels; the kernel priority is 248 + level (CeSetThreadPriority takes 0..255).
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, size_t dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
// Priorities are recorded, not enforced.
BOOL CeSetThreadPriority(HANDLE hThread, int nPriority);
int CeGetThreadPriority(HANDLE hThread);
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
// Cooperative: a suspended thread stops at its next wait or Sleep until resumed.
DWORD SuspendThread(HANDLE hThread);
DWORD ResumeThread(HANDLE hThread);
// Cooperative: sets the thread's stop flag (read with plat::ThreadStopRequested) and wakes its
// waits with WAIT_FAILED; never kills a thread.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
namespace plat {
bool ThreadStopRequested();
} // namespace plat

// ---- synchronisation -----------------------------------------------------------------------------
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define EVENT_ALL_ACCESS 0x1F0003
#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000L

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                   LPCWSTR lpName);
HANDLE OpenEvent(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
BOOL PulseEvent(HANDLE hEvent);
// The 32-bit word that travels with an event: the last one set wins.
BOOL SetEventData(HANDLE hEvent, DWORD dwData);
DWORD GetEventData(HANDLE hEvent);

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                       LPCWSTR lpName);
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// Named events, semaphores, mutexes and mappings share one process-wide name table (in-process).
BOOL ReleaseMutex(HANDLE hMutex);

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Recursive critical section. The storage is opaque; Initialize allocates the real lock.
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

namespace plat {
// Holds a critical section for a scope.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~CriticalSectionLock() { LeaveCriticalSection(m_cs); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CRITICAL_SECTION* m_cs;
};
} // namespace plat

LONG InterlockedIncrement(LONG volatile* lpAddend);
LONG InterlockedDecrement(LONG volatile* lpAddend);
LONG InterlockedExchange(LONG volatile* Target, LONG Value);
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);

// ---- multimedia timers -----------------------------------------------------------------------------
using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
#define MMSYSERR_NOERROR 0
#define MMSYSERR_INVALPARAM 11
// Callbacks run on the timer thread. A kill never waits for a running callback, and a killed
// one-shot never fires afterwards.
MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                      UINT fuEvent);
MMRESULT timeKillEvent(UINT uTimerID);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
DWORD timeGetTime();

// ---- point-to-point message queues ------------------------------------------------------------------
struct MSGQUEUEOPTIONS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages;
    DWORD cbMaxMessage;
    BOOL bReadAccess;
};
using LPMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;
#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001
// A read handle and a write handle of the same name share one queue. A named queue also reaches
// other processes of this user (POSIX queue, owner-only): a write with no reader in this process
// goes there, up to the system's message size (fs.mqueue.msgsize_max, 8192 bytes less 4 by
// default; a longer one fails with ERROR_INSUFFICIENT_BUFFER).
// Queue handles are waitable: a read handle while a message is readable, a write handle while
// there is room in this process's queue.
HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
// The other end of a (possibly unnamed) queue; hSrcProc is ignored (same process).
HANDLE OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                  DWORD dwTimeout, DWORD* pdwFlags);
BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
BOOL CloseMsgQueue(HANDLE hMsgQ);

// ---- named shared memory ------------------------------------------------------------------------------
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
// hFile INVALID_HANDLE_VALUE: paging-file backed; a name makes it reachable by that name, also from
// another process (POSIX shared memory). A file handle maps that file (read-only supported).
HANDLE CreateFileMapping(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                         DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, size_t dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// ---- memory status and idle time --------------------------------------------------------------------
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    size_t dwTotalPhys;
    size_t dwAvailPhys;
    size_t dwTotalPageFile;
    size_t dwAvailPageFile;
    size_t dwTotalVirtual;
    size_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* lpBuffer);
DWORD GetIdleTime();
// The object store as the unit reports it: here the unit's "\ResidentFlash\" volume (bytes,
// capped at 0xFFFFFFFF). FALSE when the volume's folder cannot be read.
struct STORE_INFORMATION {
    DWORD dwStoreSize;
    DWORD dwFreeSize;
};
BOOL GetStoreInformation(STORE_INFORMATION* lpsi);
