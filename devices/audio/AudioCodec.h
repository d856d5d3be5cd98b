// The audio codec facade: the one object through which the system changes what the driver
// hears. It owns the policy (who may use the audio path, ducking and the ramp back, which changes
// the UI window hears of) and leaves each hardware operation to a codec_* operation.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Windows.h"

class CMcuSerialPort;
class CAspFM1388;

// Hardware variants.
constexpr int ASP_TYPE_FM1388 = 1;
constexpr int ASP_TYPE_AK7738 = 2;

// Source ids of the audio-bus arbitration, 255 = none. 0, 1, 2, 4, 5, 7, 8 are the MCU's audio
// source codes.
enum AudioBusSource : BYTE {
    AUDIO_BUS_TUNER = 0,
    AUDIO_BUS_MEDIA = 1,
    AUDIO_BUS_DISC = 2,
    AUDIO_BUS_SPEECH = 3,
    AUDIO_BUS_TV = 4,
    AUDIO_BUS_AUX = 5,
    AUDIO_BUS_AUX2 = 6,
    AUDIO_BUS_DAB = 7,
    AUDIO_BUS_MHL = 8,
    AUDIO_BUS_RESERVED = 10,
    AUDIO_BUS_PHONE = 11,
    AUDIO_BUS_VOICE_RECOGNITION = 12,
    AUDIO_BUS_NONE = 255,
};

// RequestAudioBus results.
constexpr int AUDIO_BUS_GRANTED = 0;
constexpr int AUDIO_BUS_INVALID = 1;
constexpr int AUDIO_BUS_DEFERRED = 2;

// wParam of WM_AUDIO_PARAM_CHANGED.
constexpr WPARAM AUDIO_PARAM_MUTE = 0;
constexpr WPARAM AUDIO_PARAM_BALANCE = 7;
constexpr WPARAM AUDIO_PARAM_FADER = 8;
constexpr WPARAM AUDIO_PARAM_MAIN_VOLUME = 23;
constexpr WPARAM AUDIO_PARAM_ALT_VOLUME = 24;

constexpr DWORD AUDIO_SOURCE_STACK_SIZE = 32;

// A copy of the codec's state for the virtual unit's "audio" command and for tests.
struct AudioCodecView {
    BOOL bInitialized = 0;
    int iAspType = 0;
    int iWorkMode = 0;
    BYTE owner = AUDIO_BUS_NONE;
    BYTE pending = AUDIO_BUS_NONE;
    BYTE ownerPriority = 0;
    std::vector<BYTE> stack; // bottom first, dead entries as 255
    int iUserVolume = 0;
    int iAppliedVolume = 0;
    int iAltVolume = 0;
    int iRampTarget = 0;
    BOOL bDucked = 0;
    int iDuckLevel = 0;
    int iSavedVolume = 0;
    BOOL bRampRunning = 0;
    DWORD dwRampStepMs = 0;
    BOOL bRestoreArmed = 0;
    BOOL bMute = 0;
};

class CAudioCodec {
  public:
    CAudioCodec(CMcuSerialPort* mcuLink, HWND notifyWindow, int aspType);
    // Virtual: the owner deletes the implementation, which owns its DSP object, through this base.
    virtual ~CAudioCodec();
    CAudioCodec(const CAudioCodec&) = delete;
    CAudioCodec& operator=(const CAudioCodec&) = delete;

    // ---- the 30 operations, in slot order --------------------------------------------------------
    virtual BOOL Reserved1() { return 0; }
    virtual BOOL Reserved2() { return 0; }
    virtual BOOL codec_Ini() = 0;
    virtual BOOL codec_IsCodecConfigFinished() = 0;
    virtual BOOL codec_MuteAMP(BOOL bMute) = 0;
    virtual BOOL codec_MuteCodec(BOOL bMute) = 0;
    virtual BOOL codec_SetMainVol(int vol) = 0;
    virtual BOOL codec_SetAltVol(int vol) = 0;
    virtual BOOL codec_MuteRearSpeakers() = 0;
    virtual BOOL codec_SetAGC() = 0;
    virtual BOOL codec_SetSampleRate() = 0;
    virtual BOOL codec_SetMicVolume() = 0;
    virtual BOOL codec_SetEQBand(int band, int level) = 0;
    virtual BOOL codec_SetEQActual(int band, float gainDb, float q) = 0;
    virtual BOOL codec_SetEQPreset() = 0;
    virtual BOOL codec_SetBalFad(int balance, int fader) = 0;
    virtual BOOL codec_Set3DEffect() = 0;
    virtual BOOL codec_SetBalance(int balance) = 0;
    virtual BOOL codec_SetFade(int fader) = 0;
    virtual BOOL codec_SelectAudioSrc(int source) = 0;
    virtual BOOL codec_SetLoudness(BOOL bOn) = 0;
    virtual BOOL codec_SetSubwoofer(int level, int reserved) = 0;
    virtual BOOL codec_SetSubwooferFreq() = 0;
    virtual BOOL codec_SetBass(int level) = 0;
    virtual BOOL codec_SetMid(int level) = 0;
    virtual BOOL codec_SetTreble(int level) = 0;
    virtual BOOL codec_SetMixerOn(BOOL bOn, int mode) = 0;
    virtual BOOL codec_ChangeWorkMode(int mode) = 0;
    virtual BOOL codec_SetHFStatus(int status) = 0;
    virtual BOOL codec_PlayBeep() = 0;

    // ---- initialisation ----------------------------------------------------------------------------
    BOOL IniAsp();
    BOOL IniCodec();
    // Runs IniCodec on a worker thread, with the same steps and pauses, so that start-up goes on
    // meanwhile. Every call below (and the destructor) first waits until that start has ended: the
    // device sees nothing before or between its steps. FALSE when no worker could start (nothing ran).
    BOOL StartIniCodec();
    // Waits for a start begun by StartIniCodec; at once when none runs or on the start's own thread.
    void AwaitIniCodec() const;
    BOOL IsInitialized() const {
        AwaitIniCodec();
        return m_bInitialized;
    }
    void ChangeWorkMode(int mode);
    int GetWorkMode() const { return m_iWorkMode; }
    int GetAspType() const { return m_iAspType; }

    // ---- volume and mute ---------------------------------------------------------------------------
    BOOL SetMute(BOOL bMute);
    BOOL GetMute() const { return m_bMute; }
    BOOL MuteAMP(BOOL bMute) {
        AwaitIniCodec();
        return codec_MuteAMP(bMute);
    }
    BOOL SetMainVolume(int vol, BOOL bApply);
    BOOL SetAltVolume(int vol, BOOL bApply);
    BOOL SetDefaultMainVolume(int vol, BOOL bAlsoApplied);
    int GetMainVolume() const { return m_iUserVolume; }
    int GetAltVolume() const { return m_iAltVolume; }
    BOOL SetActiveFlag(int flag);

    // ---- tone and mixing ---------------------------------------------------------------------------
    BOOL SetLoudness(BOOL bOn) {
        AwaitIniCodec();
        return codec_SetLoudness(bOn);
    }
    BOOL SetSubwoofer(int level, int) {
        AwaitIniCodec();
        return codec_SetSubwoofer(level, 0);
    }
    BOOL SetBass(int level) {
        AwaitIniCodec();
        return codec_SetBass(level);
    }
    BOOL SetMid(int level) {
        AwaitIniCodec();
        return codec_SetMid(level);
    }
    BOOL SetTreble(int level) {
        AwaitIniCodec();
        return codec_SetTreble(level);
    }
    BOOL SetEQActual(int band, float gainDb, float q) {
        AwaitIniCodec();
        return codec_SetEQActual(band, gainDb, q);
    }
    BOOL SetEQPreset(int) {
        AwaitIniCodec();
        return codec_SetEQPreset();
    }
    BOOL SetBalFad(int balance, int fader) {
        AwaitIniCodec();
        return codec_SetBalFad(balance, fader);
    }
    BOOL SetMixerOn(BOOL bOn, int mode) {
        AwaitIniCodec();
        return codec_SetMixerOn(bOn, mode);
    }
    BOOL SetHFStatus(int status) {
        AwaitIniCodec();
        return codec_SetHFStatus(status);
    }

    // ---- audio bus ---------------------------------------------------------------------------------
    int RequestAudioBus(int source, DWORD value);
    int ReleaseAudioBus(int source);
    static BOOL IsMainSource(int source);
    static BYTE BusPriority(int source);

    // ---- ducking -----------------------------------------------------------------------------------
    void DuckMainAudio(BOOL bDuck, int level, BOOL bRamp, DWORD stepMs);
    BOOL DuckMainAudioTimed(BOOL bDuck, BOOL bRamp, BOOL bRestoreRamp, int durationMs, DWORD stepMs);
    void OnDuckTimer();

    AudioCodecView GetView() const;

    // How the codec learns that the user muted by hand (the application's IsManualMute); none: never.
    using ManualMuteQuery = BOOL (*)();
    static void SetManualMuteQuery(ManualMuteQuery query);

  protected:
    // Ends the ramp thread; an implementation's destructor calls it first, before its own state goes.
    void StopRamp();

    HWND m_hNotifyWnd;
    CMcuSerialPort* m_pMcuLink;

  private:
    static DWORD IniCodecThreadPro(LPVOID param);
    BOOL RunIniCodec();
    static DWORD VolumeRampThreadPro(LPVOID param);
    void RampLoop();
    // Starts the ramp thread unless it runs (state lock held).
    void StartRampLocked();
    // Applies the target at once, outside the state lock.
    void ApplyTarget(int target);
    void Post(WPARAM param, LPARAM value);

    // Guards the fields below: the ramp thread changes the volume while the UI thread works.
    mutable CRITICAL_SECTION m_csState;
    BOOL m_bInitialized = 0;
    CAspFM1388* m_pVoiceProcessor = nullptr;
    int m_iAspType;
    int m_iWorkMode = 0;
    BYTE m_owner = AUDIO_BUS_NONE;
    BYTE m_stack[AUDIO_SOURCE_STACK_SIZE];
    DWORD m_dwStackDepth = 0;
    BYTE m_pending = AUDIO_BUS_NONE;
    DWORD m_dwRequestValues[256] = {};
    BYTE m_ownerPriority = 0;
    BOOL m_bMute = 0;
    int m_iActiveFlag = 1;
    int m_iAppliedVolume = 0;
    int m_iAltVolume = 0;
    BOOL m_bDucked = 0;
    int m_iSavedVolume = 0;
    BOOL m_bRampRunning = 0;
    DWORD m_dwRampStepMs = 30;
    int m_iUserVolume = 0;
    int m_iRampTarget = 0;
    int m_iDuckLevel = 0;
    BOOL m_bRestoreArmed = 0;
    BOOL m_bRestoreRamp = 0;
    HANDLE m_hRampThread = nullptr;
    HANDLE m_hRampStop = nullptr; // manual reset: set to end the ramp
    std::atomic<bool> m_bStopRamp{false};
    // The start thread of StartIniCodec until someone waited for it.
    mutable std::mutex m_iniLock;
    mutable HANDLE m_hIniThread = nullptr;
    mutable std::atomic<DWORD> m_dwIniThreadId{0};
};

// The codec the process runs (the last one constructed and not yet destroyed), as a copy: false
// when none exists.
bool GetAudioCodecView(AudioCodecView* view);
// "owner 1 (media), stack [0], pending none, main volume 12 ..." lines for the virtual unit.
std::string DescribeAudioCodecView(const AudioCodecView& view);
