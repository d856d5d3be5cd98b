// A waveform input device with a pool of buffers: the driver fills them (WIM_DATA), Wait hands
// out a filled one, AddBuffer gives it back to the driver.
#pragma once

#include <atomic>

#include "bluetooth/BufQueue.h"
#include "platform/Wave.h"

class CWaveIn {
  public:
    CWaveIn(UINT device, DWORD size, DWORD count);
    // A device still open here (its close failed) keeps its buffers: the driver may still hold them.
    ~CWaveIn();
    CWaveIn(const CWaveIn&) = delete;
    CWaveIn& operator=(const CWaveIn&) = delete;

    BOOL Open(const WAVEFORMATEX* format);
    WAVEHDR* Wait(DWORD timeout);
    BOOL AddBuffer(WAVEHDR* header);
    BOOL PreStop();
    BOOL Close();
    bool IsOpen() const { return m_hWaveIn != nullptr; }

    static void WaveInProc(HANDLE hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
    void OnData(WAVEHDR* header);

  private:
    struct BufferDesc {
        BYTE* data;
        DWORD size;
    };
    UINT m_uDevice;
    HWAVEIN m_hWaveIn = nullptr;
    HANDLE m_hSem = nullptr;
    WAVEHDR* m_pHeaders;
    BufferDesc* m_pBuffers;
    DWORD m_dwCount;
    CBufQueue m_queue;
    std::atomic<BOOL> m_bRunning{FALSE}; // written by PreStop/Close, read by Wait and the driver
};
