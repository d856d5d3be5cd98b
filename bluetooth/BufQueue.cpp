/*
 * Passes pointers between threads in the order they came, without owning what they point to.
 * PutBuf fills the slot at m_nPut and GetBuf empties the one at m_nGet, both under the lock.
 * SetSize has to come first: at capacity 0 puts are dropped and gets return null.
 */
#include "bluetooth/BufQueue.h"

#include "platform/Log.h"

CBufQueue::~CBufQueue() {
    delete[] m_ppSlots;
}

BOOL CBufQueue::SetSize(UINT n) {
    if (n == 0) return FALSE;
    m_cs.lock();
    // Pointers still queued are forgotten here, so their owner must keep track of them.
    delete[] m_ppSlots;
    m_ppSlots = new void*[n]();
    m_nCapacity = n;
    m_nGet = m_nPut = 0;
    m_cs.unlock();
    return TRUE;
}

void CBufQueue::PutBuf(void* p) {
    if (!p) {
        DebugPrintf(u"Invalid data, PutBuf() FAILED\r\n");
        return;
    }
    m_cs.lock();
    if (m_nCapacity == 0 || m_ppSlots[m_nPut]) {
        m_cs.unlock();
        DebugPrintf(u"Queue full, PutBuf() FAILED\r\n");
        return;
    }
    m_ppSlots[m_nPut] = p;
    m_nPut = (m_nPut + 1) % m_nCapacity;
    m_cs.unlock();
}

void* CBufQueue::GetBuf(bool logEmpty) {
    m_cs.lock();
    void* p = m_nCapacity ? m_ppSlots[m_nGet] : nullptr;
    if (p) {
        m_ppSlots[m_nGet] = nullptr;
        m_nGet = (m_nGet + 1) % m_nCapacity;
    }
    m_cs.unlock();
    if (!p && logEmpty) DebugPrintf(u"Queue empty, GetBuf() FAILED\r\n");
    return p;
}

void CBufQueue::Clear() {
    m_cs.lock();
    for (UINT i = 0; i < m_nCapacity; ++i)
        m_ppSlots[i] = nullptr;
    m_nGet = m_nPut = 0;
    m_cs.unlock();
}

UINT CBufQueue::Depth() const {
    m_cs.lock();
    UINT d = 0;
    // Equal indexes mean empty or full, and an occupied put slot tells which. Otherwise capacity
    // 8, get 6 and put 1 give (1 + 8 - 6) % 8 = 3.
    if (m_nCapacity) d = m_ppSlots[m_nPut] ? m_nCapacity : (m_nPut + m_nCapacity - m_nGet) % m_nCapacity;
    m_cs.unlock();
    return d;
}
