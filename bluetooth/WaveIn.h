// A waveform input device with a pool of buffers: the driver fills them (WIM_DATA), Wait hands
// out a filled one, AddBuffer gives it back to the driver.
#pragma once

#include "bluetooth/WaveRing.h"

class CWaveIn : public CWaveRing {
  public:
    CWaveIn(UINT device, DWORD size, DWORD count);
    // A device still open here (its close failed) keeps its buffers: the driver may still hold them.
    ~CWaveIn();

    BOOL Open(const WAVEFORMATEX* format);
    WAVEHDR* Wait(DWORD timeout) { return TakeReady(timeout); }
    BOOL AddBuffer(WAVEHDR* header);
    using CWaveRing::PreStop;
    BOOL Close();
    bool IsOpen() const { return m_hWaveIn != nullptr; }

    static void WaveInProc(HANDLE hwi, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
    void OnData(WAVEHDR* header);

  private:
    HWAVEIN m_hWaveIn = nullptr;
};
