// A2DP music playback: the stack's PCM blocks are collected into 8192-byte chunks that a playback
// thread feeds to a waveform output, adapting the playback rate to keep about 16 chunks queued.
#pragma once

#include <atomic>

#include "bluetooth/Thread.h"
#include "bluetooth/WaveLinger.h"
#include "bluetooth/WaveOut.h"

class AudioPlayer {
  public:
    static constexpr DWORD kChunkSize = 8192;
    static constexpr int kTargetCount = 16;
    static constexpr DWORD kWaveTag = 0x43415201;
    static constexpr DWORD kRateIntervalMs = 5000;

    AudioPlayer(int label, UINT device, DWORD sampleRate = 44100, WORD bits = 16, WORD channels = 2);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void setup(UINT device, DWORD sampleRate, WORD bits, WORD channels);
    void start();
    void stop();
    // A block of PCM (null: silence) of any length; ignored unless started.
    void write(const void* data, DWORD length);
    void enableOutput(BOOL enable);

    // State for the adapter's status and for tests.
    bool IsInitialised() const { return m_bInitialised; }
    bool HasThread() const { return m_pThread != nullptr; }
    int QueuedChunks();
    DWORD Underruns() const { return m_dwUnderruns.load(); }
    double LastRate() const { return m_dLastRate.load(); }
    // Devices whose close failed, kept until they let go of their buffers.
    size_t LingeringDevices() { return m_linger.Count(); }

    // The rate control's step: e = queued - target, E += e, rate = 1 + 0.001 e + 0.0005 E in
    // [0.9, 1.1].
    static double NextRate(int queued, int* accumulatedError);

  private:
    struct Chunk {
        BYTE* data;
        DWORD length;
        Chunk* next;
    };
    class PlaybackThread : public CThread {
      public:
        explicit PlaybackThread(AudioPlayer* owner) : CThread(owner) {}
        void Run() override { static_cast<AudioPlayer*>(m_pOwner)->playbackproc(); }
    };

    void init();
    void teardown();
    void playbackproc();
    void QueueFilledLocked();
    bool Append(const void* data, DWORD length); // under m_lock; true when a chunk was queued
    void FreeChunk(Chunk* c);
    void PaceWithoutDevice();
    WAVEFORMATEX Format() const;

    const int m_nLabel;
    UINT m_uDevice;
    DWORD m_dwSampleRate;
    WORD m_wBits;
    WORD m_wChannels;

    CWaveOut* m_pWaveOut = nullptr;
    CWaveLinger<CWaveOut> m_linger;
    DWORD m_dwVolume = 0xFFFFFFFF;
    std::atomic<BOOL> m_bOutputEnabled{TRUE};
    std::atomic<bool> m_bInitialised{false};

    CCritLock m_lock; // the chunk queue, the chunk being filled, the device pointer
    Chunk* m_pHead = nullptr;
    Chunk* m_pTail = nullptr;
    Chunk* m_pFill = nullptr;
    DWORD m_dwFill = 0;
    std::atomic<int> m_nQueued{0}; // written under m_lock, read without it

    PlaybackThread* m_pThread = nullptr;
    std::atomic<bool> m_bKeepRunning{false}; // written by the stopping thread, polled by playback
    HANDLE m_hDataEvent = nullptr;
    std::atomic<DWORD> m_dwUnderruns{0};
    int m_nAccumulatedError = 0;
    std::atomic<double> m_dLastRate{1.0};
};
