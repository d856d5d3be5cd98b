// A fixed ring of pointers guarded by a critical section (a null slot is free). The wave devices
// keep their ready headers in one; the iAP queued transport its chunks.
#pragma once

#include <mutex>

#include "platform/Kernel.h"

class CBufQueue {
  public:
    CBufQueue() = default;
    ~CBufQueue();
    CBufQueue(const CBufQueue&) = delete;
    CBufQueue& operator=(const CBufQueue&) = delete;

    // n zeroed slots, indexes back to 0; the ring never grows afterwards. FALSE for 0 slots.
    BOOL SetSize(UINT n);
    // A null p or a full ring (the slot at the put index occupied) is logged and dropped.
    void PutBuf(void* p);
    // The oldest pointer, or null when the ring is empty (logged "Queue empty" when logEmpty).
    void* GetBuf(bool logEmpty = false);
    // Frees every slot without touching what they pointed to.
    void Clear();
    // Number of pointers held (for logs).
    UINT Depth() const;
    UINT Capacity() const { return m_nCapacity; }

  private:
    // Never held across a wait: a thread blocked on it is simply still running.
    mutable std::mutex m_cs;
    void** m_ppSlots = nullptr;
    UINT m_nGet = 0;
    UINT m_nPut = 0;
    UINT m_nCapacity = 0;
};
