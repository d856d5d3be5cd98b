// The buffer pool both wave directions share: headers over owned buffers, a semaphore counting
// the ready ones and the ring that hands them out in the order the driver gave them back.
#pragma once

#include <atomic>

#include "bluetooth/BufQueue.h"
#include "platform/Wave.h"

class CWaveRing {
  public:
    CWaveRing(const CWaveRing&) = delete;
    CWaveRing& operator=(const CWaveRing&) = delete;

    UINT DeviceId() const { return m_uDevice; }
    DWORD BufferCount() const { return m_dwCount; }

    // The log texts each direction keeps as its own.
    struct Texts {
        const char16_t* preStopFailed; // "%d" line, "%d" semaphore count
        int preStopLine;
        const char16_t* depth;     // "%d" queued buffers, after a wait that gave none
        const char16_t* emptyRing; // "%d" line, or null for no line
        int emptyRingLine;
        const char16_t* stillQueued; // "0x%X" header flags
    };

  protected:
    CWaveRing(UINT device, DWORD size, DWORD count, LONG initiallyReady, const Texts& texts);
    // Buffers kept by KeepBuffers stay allocated: the driver may still hold them.
    ~CWaveRing();

    // Logs a failed call as the unit does; true when it succeeded.
    static bool Ok(MMRESULT r, const char16_t* call);
    void KeepBuffers() { m_bKeep = true; }
    // The header of buffer i, cleared and pointing at its buffer.
    WAVEHDR* ResetHeader(DWORD i, DWORD_PTR user);
    // Restores a pool header's full length before it is filled again.
    void RestoreLength(WAVEHDR* header);
    // A header the driver gave back (ignored after a stop).
    void Returned(WAVEHDR* header, const char16_t* releaseFailed, int line);
    // A ready header, or null on time-out, stop or when every ready one is still queued.
    WAVEHDR* TakeReady(DWORD timeout);
    // Wakes every waiter once and stops handing out headers.
    BOOL PreStop();

    UINT m_uDevice;
    HANDLE m_hSem = nullptr;
    DWORD m_dwCount;
    CBufQueue m_queue;
    std::atomic<BOOL> m_bRunning{FALSE}; // written by PreStop/Close, read by Wait and the driver

  private:
    struct BufferDesc {
        BYTE* data;
        DWORD size;
    };
    WAVEHDR* m_pHeaders;
    BufferDesc* m_pBuffers;
    bool m_bKeep = false;
    Texts m_texts;
};
