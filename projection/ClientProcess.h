// Safe from any thread (the web-link's reader thread asks whether the client runs).
// A client program a projection page starts (through the platform's process start: an argument
// vector, never a shell) and the one process whose messages the page acts on.
#pragma once

#include <mutex>

#include "platform/Windows.h"

class CClientProcess {
  public:
    CClientProcess() = default;
    ~CClientProcess() { Close(); }
    CClientProcess(const CClientProcess&) = delete;
    CClientProcess& operator=(const CClientProcess&) = delete;

    // CreateProcess of path with the arguments (may be null). A client still running is kept.
    BOOL Create(const WCHAR* path, const WCHAR* arguments);
    // ShellExecuteEx of path with the parameters, as the shown start does.
    BOOL ShellExecute(const WCHAR* path, const WCHAR* parameters);
    BOOL IsRunning() const;
    // 0 when no client was started.
    DWORD Pid() const;
    // Is pid the running client? The window bus names the sender of every message from outside.
    BOOL IsClient(DWORD pid) const { return pid != 0 && pid == Pid() && IsRunning(); }
    // Is the window one of the running client's (a window another program made known)?
    BOOL OwnsWindow(HWND hwnd) const;
    void Close();

  private:
    void CloseLocked();
    mutable std::recursive_mutex m_lock;
    HANDLE m_hProcess = nullptr;
    DWORD m_dwPid = 0;
};
