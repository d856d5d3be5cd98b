// Hands-free call audio: a router thread copies the microphone into the PCM link towards the
// Bluetooth module and the PCM link from the module into the speaker, 20 ms at a time.
#pragma once

#include <atomic>

#include "bluetooth/Thread.h"
#include "bluetooth/WaveIn.h"
#include "bluetooth/WaveLinger.h"
#include "bluetooth/WaveOut.h"

class PcmPlayer {
  public:
    static constexpr DWORD kBufferCount = 4;
    static constexpr DWORD kWaveTag = 0x43415201;

    PcmPlayer() = default;
    ~PcmPlayer();
    PcmPlayer(const PcmPlayer&) = delete;
    PcmPlayer& operator=(const PcmPlayer&) = delete;

    void setup(DWORD sampleRate, WORD bits, WORD channels);
    // The adapter's configuration (3, 3, 1, 1 by default); takes effect at the next start.
    void SetDevices(UINT pcmIn, UINT pcmOut, UINT mic, UINT speaker);
    void start();
    void stop();
    void SetMicMute(BOOL mute) { m_bUplinkMute = mute; }

    bool IsRunning() const { return m_bRunning; }
    bool HasThread() const { return m_pThread != nullptr; }
    DWORD BufferSize() const { return m_wChannels * m_wBits * 160 / 8; }

  private:
    class RouterThread : public CThread {
      public:
        explicit RouterThread(PcmPlayer* owner) : CThread(owner) {}
        void Run() override { static_cast<PcmPlayer*>(m_pOwner)->playbackproc(); }
    };

    void playbackproc();
    BOOL RouteBuffer(CWaveIn* in, CWaveOut* out, BOOL mute);

    std::atomic<bool> m_bRunning{false}; // written by the stopping thread, polled by the router
    UINT m_uPcmIn = 3;
    UINT m_uPcmOut = 3;
    UINT m_uMic = 1;
    UINT m_uSpeaker = 1;
    DWORD m_dwSampleRate = 8000;
    WORD m_wBits = 16;
    WORD m_wChannels = 1;

    CCritLock m_devLock; // the devices the router holds, as stop sees them
    CWaveIn* m_pMic = nullptr;
    CWaveOut* m_pSpeaker = nullptr;
    CWaveIn* m_pPcmIn = nullptr;
    CWaveOut* m_pPcmOut = nullptr;
    CWaveLinger<CWaveOut> m_lingerOut;
    CWaveLinger<CWaveIn> m_lingerIn;

    RouterThread* m_pThread = nullptr;
    std::atomic<BOOL> m_bUplinkMute{FALSE};
    std::atomic<BOOL> m_bDownlinkMute{FALSE}; // nothing sets it
};
