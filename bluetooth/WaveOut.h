// A waveform output device with a pool of buffers handed out as the driver returns them: Wait
// gives a free header, Write plays it, the driver's WOM_DONE puts it back.
#pragma once

#include "bluetooth/WaveRing.h"

class CWaveOut : public CWaveRing {
  public:
    CWaveOut(UINT device, DWORD size, DWORD count, DWORD_PTR tag);
    // A device still open here (its close failed) keeps its buffers: the driver may still hold them.
    ~CWaveOut();

    BOOL Open(const WAVEFORMATEX* format);
    // A free header (timeout in ms, (DWORD)-1 without limit), or null on time-out, stop or failure.
    WAVEHDR* Wait(DWORD timeout) { return TakeReady(timeout); }
    BOOL Write(WAVEHDR* header);
    void SetVolume(DWORD value);
    BOOL SetPlaybackRate(double rate);
    using CWaveRing::PreStop;
    BOOL Close();
    bool IsOpen() const { return m_hWaveOut != nullptr; }

    static void WaveOutProc(HANDLE hwo, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
    void OnDataDone(WAVEHDR* header);

    // The 16.16 value of a rate: the fraction is scaled by 65535, as the unit does.
    static DWORD RateToFixed(double rate);

  private:
    HWAVEOUT m_hWaveOut = nullptr;
    DWORD_PTR m_tag;
};
