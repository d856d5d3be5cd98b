/*
 * Starts a client program by one of two routes and keeps its process handle and id, from which it
 * answers whether the client still runs or owns a window. Either start leaves a running client
 * alone and otherwise drops the old handle first. The mutex is recursive because the starts call
 * IsRunning while they hold it.
 */
#include "projection/ClientProcess.h"

#include <string>

#include "platform/Process.h"

BOOL CClientProcess::Create(const WCHAR* path, const WCHAR* arguments) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (IsRunning()) return TRUE;
    CloseLocked();
    // CreateProcess may write to its command line, so it gets a modifiable copy.
    std::u16string args = arguments ? arguments : u"";
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(path, args.empty() ? nullptr : args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, &pi))
        return FALSE;
    // Only the process handle is needed later, for the exit code.
    CloseHandle(pi.hThread);
    m_hProcess = pi.hProcess;
    m_dwPid = pi.dwProcessId;
    return TRUE;
}

BOOL CClientProcess::ShellExecute(const WCHAR* path, const WCHAR* parameters) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (IsRunning()) return TRUE;
    CloseLocked();
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof(sei);
    // Without this flag ShellExecuteEx returns no process handle to watch.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = path;
    sei.lpParameters = parameters;
    sei.nShow = SW_SHOW;
    if (!ShellExecuteEx(&sei) || !sei.hProcess) return FALSE;
    m_hProcess = sei.hProcess;
    m_dwPid = GetProcessId(sei.hProcess);
    return TRUE;
}

DWORD CClientProcess::Pid() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_dwPid;
}

BOOL CClientProcess::IsRunning() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_hProcess) return FALSE;
    DWORD code = 0;
    return GetExitCodeProcess(m_hProcess, &code) && code == STILL_ACTIVE;
}

BOOL CClientProcess::OwnsWindow(HWND hwnd) const {
    if (!hwnd || !IsWindow(hwnd) || !IsRunning()) return FALSE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == Pid();
}

void CClientProcess::Close() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CloseLocked();
}

void CClientProcess::CloseLocked() {
    // Closing the handle does not end the program.
    if (m_hProcess) CloseHandle(m_hProcess);
    m_hProcess = nullptr;
    m_dwPid = 0;
}
