/*
 * Runs a subclass's Run on a system thread that receives the object itself as its argument, so the
 * object must outlive the thread. The running flag stays set after Run returns until Join
 * succeeds, so an owner has to join before deleting.
 */
#include "bluetooth/Thread.h"

#include "platform/Log.h"

CThread::~CThread() {
    if (m_bRunning) {
        DebugPrintfA("Thread %lx went out of scope while running!",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_hThread)));
        DebugPrintfA("\n");
    }
    if (m_hThread) CloseHandle(m_hThread);
}

DWORD CThread::Entry(LPVOID self) {
    static_cast<CThread*>(self)->Run();
    return 0;
}

BOOL CThread::Start() {
    m_hThread = CreateThread(nullptr, 0, Entry, this, 0, nullptr);
    m_bRunning = m_hThread != nullptr;
    return m_bRunning;
}

BOOL CThread::Join() {
    if (!m_bRunning) return FALSE;
    if (WaitForSingleObject(m_hThread, kJoinLimitMs) != WAIT_OBJECT_0) return FALSE;
    m_bRunning = 0;
    return TRUE;
}

BOOL CThread::SetPriority(int priority) {
    return CeSetThreadPriority(m_hThread, priority) ? TRUE : FALSE;
}
