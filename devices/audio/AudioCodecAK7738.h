// The codec of units whose audio runs through an AK7738: the MCU applies the main volume,
// loudness, balance, fader, subwoofer, mixer and alternate volume (command frames); the DSP gets
// the routing, soft mutes, tone and equaliser filters, voice-path work modes, hands-free states,
// the beep and the volume while a call is talked.
#pragma once

#include <atomic>

#include "devices/audio/AudioCodec.h"

class CAspAK7738;

enum AspHFStatus : int {
    AspHFStatusIdle = 0,
    AspHFStatusIncomingCall = 1,
    AspHFStatusOutgoingCall = 2,
    AspHFStatusTalking = 3,
    AspHFStatusTerminating = 4,
    AspHFStatusNoHeldCall = 5,
    AspHFStatusHeldCallNoActiveCall = 6,
};

// Gain in dB of the level steps 0..14 (7 flat).
extern const float EqGainTable[15];

class CAudioCodecAK7738 : public CAudioCodec {
  public:
    CAudioCodecAK7738(CMcuSerialPort* mcuLink, HWND notifyWindow, int aspType);
    ~CAudioCodecAK7738() override;

    BOOL codec_Ini() override;
    BOOL codec_IsCodecConfigFinished() override;
    BOOL codec_MuteAMP(BOOL bMute) override;
    BOOL codec_MuteCodec(BOOL bMute) override;
    BOOL codec_SetMainVol(int vol) override;
    BOOL codec_SetAltVol(int vol) override;
    BOOL codec_MuteRearSpeakers() override;
    BOOL codec_SetAGC() override;
    BOOL codec_SetSampleRate() override;
    BOOL codec_SetMicVolume() override;
    BOOL codec_SetEQBand(int band, int level) override;
    BOOL codec_SetEQActual(int band, float gainDb, float q) override;
    BOOL codec_SetEQPreset() override;
    BOOL codec_SetBalFad(int balance, int fader) override;
    BOOL codec_Set3DEffect() override;
    BOOL codec_SetBalance(int balance) override;
    BOOL codec_SetFade(int fader) override;
    BOOL codec_SelectAudioSrc(int source) override;
    BOOL codec_SetLoudness(BOOL bOn) override;
    BOOL codec_SetSubwoofer(int level, int reserved) override;
    BOOL codec_SetSubwooferFreq() override;
    BOOL codec_SetBass(int level) override;
    BOOL codec_SetMid(int level) override;
    BOOL codec_SetTreble(int level) override;
    BOOL codec_SetMixerOn(BOOL bOn, int mode) override;
    BOOL codec_ChangeWorkMode(int mode) override;
    BOOL codec_SetHFStatus(int status) override;
    BOOL codec_PlayBeep() override;

    CAspAK7738* GetDsp() const { return m_pDsp; }
    int GetHFStatus() const { return m_iHFStatus.load(); }
    BOOL IsLoudnessOn() const { return m_bLoudness.load(); }
    BOOL IsMixerOn() const { return m_bMixerOn.load(); }
    int GetEQLevel(int band) const { return band >= 0 && band < 10 ? m_iEQLevels[band] : -1; }
    float GetBassGain() const { return m_fBass; }
    float GetMidGain() const { return m_fMid; }
    float GetTrebleGain() const { return m_fTreble; }
    BOOL IsBeepPending() const { return m_uBeepTimer.load() != 0; }
    // The source last routed by any codec of the process, 255 at start.
    static int GetLastRoutedSource();

  private:
    // The DSP-means and MCU-means checks, logged under the operation's name.
    bool NeedDsp(const WCHAR* name);
    bool NeedMcu(const WCHAR* name);
    // V(addr, d) with commit: 0x80 at addr with three bytes, 0x24 at addr, the commit command.
    bool WriteValue(WORD addr, BYTE b0, BYTE b1, BYTE b2, BYTE commit);
    // F(addr, block): 0x89 at addr with the 30-byte block, 0x24 at addr, 0xA5.
    bool WriteFilter(WORD addr, const BYTE* block);
    bool WriteReg(WORD reg, BYTE value);
    bool WriteTable(WORD addr, BYTE b0, BYTE b1, BYTE b2);
    // The MCU path of the main volume: command 47 with the loudness bonus.
    void SendMcuMainVolume(const WCHAR* name, int vol);
    bool SendMcu(UINT id, UINT value);
    BOOL Failed(const WCHAR* name, int line);
    BOOL SetTone(const WCHAR* name, int level, float frequency, WORD addr, float* stored);
    static void BeepTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    void PlayBeepSequence(UINT id);

    CAspAK7738* m_pDsp = nullptr;
    std::atomic<int> m_iHFStatus{AspHFStatusIdle};
    std::atomic<UINT> m_uBeepTimer{0};
    std::atomic<int> m_iMainVolume{0};
    std::atomic<int> m_iAltVolume{0};
    int m_iEQLevels[10] = {};
    float m_fBass = 0, m_fMid = 0, m_fTreble = 0;
    std::atomic<BOOL> m_bInit{0};
    std::atomic<BOOL> m_bMuted{0};
    std::atomic<BOOL> m_bMixerOn{0};
    std::atomic<BOOL> m_bLoudness{0};
};
