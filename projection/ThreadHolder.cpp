#include "projection/ThreadHolder.h"

CThreadHolder::CThreadHolder(size_t stackSize, BOOL suspended) {
    m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_bSuspended = suspended ? 1 : 0;
    m_hThread = CreateThread(nullptr, stackSize, &CThreadHolder::Entry, this,
                             suspended ? CREATE_SUSPENDED : 0, &m_dwThreadId);
    if (!m_hThread) m_bSuspended = 0;
}

CThreadHolder::~CThreadHolder() {
    Stop();
    if (m_hStop) CloseHandle(m_hStop);
}

DWORD CThreadHolder::Entry(LPVOID self) {
    auto* holder = static_cast<CThreadHolder*>(self);
    // A thread let go by Stop before it ever ran ends without running the body.
    const int result = holder->m_bStopping ? -1 : holder->Run();
    holder->m_iExitCode = result;
    return static_cast<DWORD>(result);
}

BOOL CThreadHolder::Resume() {
    if (!m_hThread || !m_bSuspended) return FALSE;
    if (ResumeThread(m_hThread) == static_cast<DWORD>(-1)) return FALSE;
    m_bSuspended = 0;
    return TRUE;
}

void CThreadHolder::Stop() {
    if (!m_hThread) return;
    m_bStopping = 1;
    SetEvent(m_hStop);
    if (m_bSuspended) Resume();
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
}
