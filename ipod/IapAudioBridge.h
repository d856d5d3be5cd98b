// The USB audio loop-through: the iPod's music arrives as a waveform input (the USB audio class
// device) and is copied in real time to a waveform output. One thread moves fixed-size buffers
// through a ring of 10 slots, primes the ring with silence, and stretches buffers slightly while
// the output runs ahead of the input (the two devices run on different clocks).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ipod/iap/IapPlayer.h"
#include "platform/Wave.h"

// The waveform calls of the bridge: the platform's by default; the drift test runs the bridge on
// a model of two devices with their own clocks.
class IapWaveApi {
  public:
    virtual ~IapWaveApi() = default;
    virtual MMRESULT InOpen(HWAVEIN* h, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) = 0;
    virtual MMRESULT InPrepare(HWAVEIN h, WAVEHDR* w) = 0;
    virtual MMRESULT InUnprepare(HWAVEIN h, WAVEHDR* w) = 0;
    virtual MMRESULT InAdd(HWAVEIN h, WAVEHDR* w) = 0;
    virtual MMRESULT InStart(HWAVEIN h) = 0;
    virtual MMRESULT InStop(HWAVEIN h) = 0;
    virtual MMRESULT InReset(HWAVEIN h) = 0;
    virtual MMRESULT InClose(HWAVEIN h) = 0;
    virtual MMRESULT OutOpen(HWAVEOUT* h, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst) = 0;
    virtual MMRESULT OutPrepare(HWAVEOUT h, WAVEHDR* w) = 0;
    virtual MMRESULT OutUnprepare(HWAVEOUT h, WAVEHDR* w) = 0;
    virtual MMRESULT OutWrite(HWAVEOUT h, WAVEHDR* w) = 0;
    virtual MMRESULT OutReset(HWAVEOUT h) = 0;
    virtual MMRESULT OutClose(HWAVEOUT h) = 0;
};
IapWaveApi& IapPlatformWave();

// Slot states in the header's user word.
constexpr DWORD IAP_SLOT_CAPTURING = 1;
constexpr DWORD IAP_SLOT_CAPTURED = 2;
constexpr DWORD IAP_SLOT_PLAYING = 4;
constexpr DWORD IAP_SLOT_PLAYED = 8;
constexpr DWORD IAP_SLOT_SILENCE = 0x10; // the captured data is zeroed when it arrives

class IapAudioBridge : public IapRefCounted, public IapAudioControl {
  public:
    enum ThreadState { Idle = 0, Running = 1, Paused = 2, Priming = 6 };
    enum Command { Run = 1, Pause = 2, Quit = 3 };
    static constexpr int kSlots = 10;
    static constexpr DWORD kCaptureBytes = 8192;

    // The process-wide bridge, with a reference added.
    static IapRefPtr<IapAudioBridge> GetInstance();
    // ownThread false: no loop thread; the caller runs the loop's rounds with Round (tests).
    explicit IapAudioBridge(IapWaveApi* wave = &IapPlatformWave(), bool ownThread = true);
    ~IapAudioBridge() override;

    void Open(DWORD rate) override;
    void Stop() override;
    void Resume() override;
    void SetRate(uint32_t rate) override;

    // One round of the loop for a wake: 0 "WaveCtrl", 1 "WaveInE", 2 "WaveOutE", 3 the time-out.
    // False when the loop ends.
    bool Round(int wake);
    // The events a loop waits on (ctrl, in, out); null while closed.
    const HANDLE* Events() const { return m_hEvents; }

    bool IsOpen() const { return m_bOpen; }
    DWORD Rate() const { return m_dwRate; }
    DWORD OutputRate() const;
    int State() const { return m_state; }
    bool Compensating() const { return m_bCompensate; }
    DWORD PlaybackBytes() const { return m_dwPlayback; }
    DWORD SlotStride() const { return m_dwStride; }
    // Slots whose state (low four bits) is s.
    int Count(DWORD s) const;
    UINT InputDevice() const { return m_uIn; }
    UINT OutputDevice() const { return m_uOut; }
    // Opens of the devices since construction (a same-rate SetRate opens nothing).
    int DeviceOpens() const { return m_nOpens; }

    static void InputCallback(HANDLE h, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
    static void OutputCallback(HANDLE h, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
    // The in-place stretch of a captured buffer of c bytes to p bytes (both whole 4-byte frames).
    static void Stretch(BYTE* data, DWORD c, DWORD p);

  private:
    static DWORD LoopThread(LPVOID self);
    void ReadConfig();
    void Close();
    void StartCapture();
    void StopAll();
    void QueueCapture(int n, DWORD extra);
    void PlayCaptured(int n);
    WAVEHDR* Slot(int i) const;
    BYTE* SlotData(int i) const;
    static DWORD SlotState(const WAVEHDR* h);
    static void SetSlotState(WAVEHDR* h, DWORD s);

    IapWaveApi* m_wave;
    bool m_bOwnThread;
    HANDLE m_hThread = nullptr;
    HANDLE m_hEvents[3] = {nullptr, nullptr, nullptr};
    std::atomic<DWORD> m_dwRate{48000};
    HWAVEIN m_hIn = nullptr;
    HWAVEOUT m_hOut = nullptr;
    std::atomic<int> m_state{Idle};
    std::atomic<int> m_command{0};
    std::vector<BYTE> m_ring;
    DWORD m_dwStride = 0;
    DWORD m_dwCapture = kCaptureBytes;
    DWORD m_dwPlayback = 0;
    int m_captureIndex = 0;
    int m_playIndex = 0;
    UINT m_uIn = 1;
    UINT m_uOut = 0;
    DWORD m_dwRateBase = 48000;
    DWORD m_dwAdjustment = 100;
    std::atomic<bool> m_bCompensate{false};
    std::atomic<bool> m_bOpen{false};
    int m_nOpens = 0;
    // m_open serialises Open and Stop, which wait for the loop; m_cs guards only the open flag,
    // the command and the control event, so Resume never waits behind a closing bridge.
    CRITICAL_SECTION m_open;
    CRITICAL_SECTION m_cs;
};
