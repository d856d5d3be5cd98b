#include "bluetooth/BufQueue.h"

#include "platform/Log.h"

CBufQueue::CBufQueue() {
    InitializeCriticalSection(&m_cs);
}

CBufQueue::~CBufQueue() {
    delete[] m_ppSlots;
    DeleteCriticalSection(&m_cs);
}

BOOL CBufQueue::SetSize(UINT n) {
    if (n == 0) return FALSE;
    EnterCriticalSection(&m_cs);
    delete[] m_ppSlots;
    m_ppSlots = new void*[n]();
    m_nCapacity = n;
    m_nGet = m_nPut = 0;
    LeaveCriticalSection(&m_cs);
    return TRUE;
}

void CBufQueue::PutBuf(void* p) {
    if (!p) {
        DebugPrintf(u"Invalid data, PutBuf() FAILED\r\n");
        return;
    }
    EnterCriticalSection(&m_cs);
    if (m_nCapacity == 0 || m_ppSlots[m_nPut]) {
        LeaveCriticalSection(&m_cs);
        DebugPrintf(u"Queue full, PutBuf() FAILED\r\n");
        return;
    }
    m_ppSlots[m_nPut] = p;
    m_nPut = (m_nPut + 1) % m_nCapacity;
    LeaveCriticalSection(&m_cs);
}

void* CBufQueue::GetBuf(bool logEmpty) {
    EnterCriticalSection(&m_cs);
    void* p = m_nCapacity ? m_ppSlots[m_nGet] : nullptr;
    if (p) {
        m_ppSlots[m_nGet] = nullptr;
        m_nGet = (m_nGet + 1) % m_nCapacity;
    }
    LeaveCriticalSection(&m_cs);
    if (!p && logEmpty) DebugPrintf(u"Queue empty, GetBuf() FAILED\r\n");
    return p;
}

void CBufQueue::Clear() {
    EnterCriticalSection(&m_cs);
    for (UINT i = 0; i < m_nCapacity; ++i)
        m_ppSlots[i] = nullptr;
    m_nGet = m_nPut = 0;
    LeaveCriticalSection(&m_cs);
}

UINT CBufQueue::Depth() const {
    EnterCriticalSection(&m_cs);
    UINT d = 0;
    if (m_nCapacity) d = m_ppSlots[m_nPut] ? m_nCapacity : (m_nPut + m_nCapacity - m_nGet) % m_nCapacity;
    LeaveCriticalSection(&m_cs);
    return d;
}
