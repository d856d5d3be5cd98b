/*
 * Carries out the codec operations on two devices: volumes, balance, fader, loudness and mixer go
 * to the MCU over the serial link, while codec mute, routing, filters, work modes and hands-free
 * set-up are written to the AK7738 DSP. Small helpers send the DSP commands in order and stop at
 * the first failure. codec_Ini has to succeed before operations guarded by NeedDsp or NeedMcu do
 * anything. Volume, loudness and call status are remembered, because a call moves volume control
 * from the MCU to the DSP. The beep runs on a timer thread, which a lock and a set of live objects
 * keep off deleted codecs.
 */
#include "devices/audio/AudioCodecAK7738.h"

#include <new>
#include <set>

#include "core/McuCommands.h"
#include "core/McuSerialPort.h"
#include "core/Messages.h"
#include "devices/audio/AspAK7738.h"

// Gain in dB for the 15 levels of the equaliser and the tone controls: level 7 is flat, 0 is -9 dB
// and 14 is +9 dB. Callers check for 0 to 14 before they index it.
const float EqGainTable[15] = {-9.0f, -8.0f, -6.5f, -5.5f, -3.5f, -2.5f, -1.0f, 0.0f,
                               1.0f,  2.5f,  3.5f,  5.5f,  6.5f,  8.0f,  9.0f};

namespace {

constexpr float kEQBandFrequency[10] = {50, 100, 200, 500, 800, 1250, 2000, 4000, 8000, 14000};
// A second set of frequencies for the same ten filters. codec_SetEQBand and codec_SetEQActual
// write to the same addresses, so for a given band the later call wins.
constexpr float kEQActualFrequency[10] = {32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// The filters lie 10 addresses apart, from 186 for band 0 to 276 for band 9.
constexpr WORD kEQAddressBase = 186;
constexpr WORD kBassAddress = 126, kMidAddress = 136, kTrebleAddress = 146;
// DSP RAM words.
constexpr WORD kMixSelect = 76, kMediaSoftMute = 77, kMute1 = 304, kMute2 = 325, kCallVolume = 656;
constexpr WORD kHFPath = 640, kHFTalk = 657, kWorkMode = 267, kWorkMode6 = 631;
constexpr WORD kBeepA = 292, kBeepB = 301, kBeepTone = 1;
// Control registers.
constexpr WORD kRegInput = 102, kRegGainL = 97, kRegGainR = 98, kRegRun = 133, kRegHF1 = 41, kRegHF2 = 42;

// Shared by all codecs of the process and changed only after a routing succeeded.
// codec_SelectAudioSrc uses it to tell whether it is leaving TV.
std::atomic<int> g_lastRoutedSource{AUDIO_BUS_NONE};

// Beep callbacks reach a codec only through this set, under its lock, which the destructor
// takes to leave it: a callback that was already due never runs on a deleted codec.
CRITICAL_SECTION* BeepLock() {
    // Allocated and not freed, so a timer thread still running while static objects are destroyed
    // at exit finds a usable lock.
    static CRITICAL_SECTION* cs = [] {
        auto* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}
// Read and changed only with BeepLock held, and left allocated for the same reason as the lock.
std::set<CAudioCodecAK7738*>& LiveCodecs() {
    static auto* s = new std::set<CAudioCodecAK7738*>;
    return *s;
}

// A null result also tells codec_SetHFStatus that it has no DSP set-up for the status. The texts
// take the caller's name through %s.
const WCHAR* HFStatusText(int status) {
    switch (status) {
    case AspHFStatusIdle:
        return u"MSG:[%s]: # AspHFStatusIdle #\r\n";
    case AspHFStatusIncomingCall:
        return u"MSG:[%s]: # AspHFStatusIncomingCall #\r\n";
    case AspHFStatusOutgoingCall:
        return u"MSG:[%s]: # AspHFStatusOutgoingCall #\r\n";
    case AspHFStatusTalking:
        return u"MSG:[%s]: # AspHFStatusTalking #\r\n";
    case AspHFStatusTerminating:
        return u"MSG:[%s]: # AspHFStatusTerminating #\r\n";
    case AspHFStatusNoHeldCall:
        return u"MSG:[%s]: # AspHFStatusNoHeldCall #\r\n";
    case AspHFStatusHeldCallNoActiveCall:
        return u"MSG:[%s]: # AspHFStatusHeldCallNoActiveCall #\r\n";
    default:
        return nullptr;
    }
}

} // namespace

CAudioCodecAK7738::CAudioCodecAK7738(CMcuSerialPort* mcuLink, HWND notifyWindow, int aspType)
    : CAudioCodec(mcuLink, notifyWindow, aspType) {
    DebugPrintf(u"MSG:[%s]: \r\n", u"CAudioCodecAK7738::CAudioCodecAK7738");
    EnterCriticalSection(BeepLock());
    LiveCodecs().insert(this);
    LeaveCriticalSection(BeepLock());
}

// The order matters. StopRamp also waits for a start-up worker that may be using m_pDsp inside
// codec_Ini. Taking BeepLock then waits for a beep in progress, and once the codec has left the
// set a late callback does nothing. Only after both may the DSP object be deleted.
CAudioCodecAK7738::~CAudioCodecAK7738() {
    StopRamp(); // the ramp calls codec_SetMainVol of this object
    EnterCriticalSection(BeepLock());
    LiveCodecs().erase(this);
    const UINT timer = m_uBeepTimer.exchange(0);
    if (timer) timeKillEvent(timer);
    LeaveCriticalSection(BeepLock());
    delete m_pDsp;
    m_pDsp = nullptr;
}

int CAudioCodecAK7738::GetLastRoutedSource() {
    return g_lastRoutedSource.load();
}

bool CAudioCodecAK7738::NeedDsp(const WCHAR* name) {
    if (m_pDsp && m_bInit.load()) return true;
    DebugPrintf(u"ERR:[%s]: Point is NULL or m_bInit:%d is FALSE!!!\r\n", name, m_bInit.load());
    return false;
}

// m_bInit tells of the DSP's initialisation, so operations that use the MCU alone are refused as
// well until codec_Ini has succeeded.
bool CAudioCodecAK7738::NeedMcu(const WCHAR* name) {
    if (m_pMcuLink && m_bInit.load()) return true;
    DebugPrintf(u"ERR:[%s]: Point is NULL or m_bInit:%d is FALSE!!!\r\n", name, m_bInit.load());
    return false;
}

// Returns 0, so that an operation can log and leave in one statement. The number is not a source
// line but the failed step within the operation, or the source id in codec_SelectAudioSrc.
BOOL CAudioCodecAK7738::Failed(const WCHAR* name, int line) {
    DebugPrintf(u"ERR:[%s] failed, line[%d].\r\n", name, line);
    return 0;
}

// Stages the data, then the address, then commits. A failed command ends the chain, so a
// half-staged value is not committed. Each DSP word is used with the same commit command
// throughout, A4 or A5, so a new write to a word should copy the one already used for it. Callers
// must have checked m_pDsp.
bool CAudioCodecAK7738::WriteValue(WORD addr, BYTE b0, BYTE b1, BYTE b2, BYTE commit) {
    const BYTE d[3] = {b0, b1, b2};
    return m_pDsp->SendCommand(AK7738_CMD_STAGE_VALUE, addr, d, 3) &&
           m_pDsp->SendCommand(AK7738_CMD_STAGE_ADDRESS, addr, nullptr, 0) &&
           m_pDsp->SendCommand(commit, 0, nullptr, 0);
}

// The same sequence for a whole filter; block must hold CAspAK7738::CoefficientBlockSize bytes.
bool CAudioCodecAK7738::WriteFilter(WORD addr, const BYTE* block) {
    return m_pDsp->SendCommand(AK7738_CMD_STAGE_BLOCK, addr, block, CAspAK7738::CoefficientBlockSize) &&
           m_pDsp->SendCommand(AK7738_CMD_STAGE_ADDRESS, addr, nullptr, 0) &&
           m_pDsp->SendCommand(AK7738_CMD_COMMIT_A5, 0, nullptr, 0);
}

bool CAudioCodecAK7738::WriteReg(WORD reg, BYTE value) {
    return m_pDsp->SendCommand(AK7738_CMD_WRITE_REG, reg, &value, 1);
}

// Writes the RAM word with a single command, without staging or commit.
bool CAudioCodecAK7738::WriteTable(WORD addr, BYTE b0, BYTE b1, BYTE b2) {
    const BYTE d[3] = {b0, b1, b2};
    return m_pDsp->SendCommand(AK7738_CMD_RAM_WORD, addr, d, 3);
}

// Returns false without a link, so callers need not test for one first.
bool CAudioCodecAK7738::SendMcu(UINT id, UINT value) {
    return m_pMcuLink && m_pMcuLink->SendValue(id, value, FALSE);
}

void CAudioCodecAK7738::SendMcuMainVolume(const WCHAR*, int vol) {
    // Loudness adds 5 except at volume 0, which has to stay silent: 12 is sent as 17, and 0 as 0.
    // The sum is capped at MCU_MAX_VOLUME.
    const int bonus = m_bLoudness.load() && vol != 0 ? 5 : 0;
    DebugPrintf(u"MSG: MCU vol:%d+(%d) \r\n", vol, bonus);
    const int sent =
        vol + bonus > static_cast<int>(MCU_MAX_VOLUME) ? static_cast<int>(MCU_MAX_VOLUME) : vol + bonus;
    SendMcu(_ARM_MAIN_VOLUME, static_cast<UINT>(sent));
}

// ---- the operations --------------------------------------------------------------------------------

BOOL CAudioCodecAK7738::codec_Ini() {
    const WCHAR* self = u"CAudioCodecAK7738::codec_Ini";
    DebugPrintf(u"MSG:[%s]: \r\n", self);
    // One DSP object per codec: a repeated start-up reuses it and the port it opened.
    if (!m_pDsp) m_pDsp = new (std::nothrow) CAspAK7738;
    if (!m_pDsp) return 0;
    m_pDsp->SetSampleRate(48000);
    // Follows the latest attempt, so a repeated start-up that fails closes the guarded operations
    // again.
    m_bInit.store(m_pDsp->Initialize(0, 0, 14, 0, 0, 1000000) ? 1 : 0);
    if (!m_bInit.load()) return 0;
    DebugPrintf(u"MSG:[%s]: DAC add %d db\r\n", self, 3);
    // The four registers from 104 to 107 get the same value; a failure is logged as step 1 to 4.
    for (WORD reg = 104; reg <= 107; ++reg)
        if (!WriteReg(reg, 0x12)) return Failed(self, reg - 103);
    return m_bInit.load();
}

BOOL CAudioCodecAK7738::codec_IsCodecConfigFinished() {
    DebugPrintf(u"MSG:[%s]: \r\n", u"CAudioCodecAK7738::codec_IsCodecConfigFinished");
    return m_bInit.load();
}

BOOL CAudioCodecAK7738::codec_MuteAMP(BOOL bMute) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_MuteAMP";
    if (!NeedMcu(self)) return 0;
    DebugPrintf(u"MSG:[%s]: bMute:%d \r\n", self, bMute);
    SendMcu(_ARM_MUTE_ALL, bMute ? MCU_MUTE_ALL_ON : MCU_MUTE_ALL_OFF);
    return 1;
}

BOOL CAudioCodecAK7738::codec_MuteCodec(BOOL bMute) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_MuteCodec";
    if (!NeedDsp(self)) return 0;
    DebugPrintf(u"MSG:[%s] bMute=%d\r\n", self, bMute);
    m_bMuted.store(bMute ? 1 : 0);
    // Unmuting also lifts the mute held by the MCU, while muting acts on the DSP alone and leaves
    // the MCU to codec_MuteAMP.
    if (!bMute) codec_MuteAMP(0);
    const BYTE d = bMute ? 0x10 : 0x00;
    if (!WriteValue(kMute1, d, 0, 0, AK7738_CMD_COMMIT_A5)) return Failed(self, 1);
    Sleep(1);
    if (!WriteValue(kMute2, d, 0, 0, AK7738_CMD_COMMIT_A5)) return Failed(self, 2);
    return 1;
}

// During a call the volume goes to the DSP, as the middle byte of kCallVolume (12 is written as 0,
// 12, 0), because codec_SetHFStatus has set the MCU to a fixed volume. Otherwise it goes to the
// MCU with the loudness bonus.
BOOL CAudioCodecAK7738::codec_SetMainVol(int vol) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetMainVol";
    if (!NeedMcu(self)) return 0;
    // Stored whichever device gets it, since codec_SetHFStatus and codec_SetLoudness later send
    // this value themselves.
    m_iMainVolume.store(vol);
    if (m_iHFStatus.load() == AspHFStatusTalking) {
        if (!m_pDsp) return 0;
        DebugPrintf(u"MSG:[%s]: DSP1 vol:%d\r\n", self, vol);
        if (!WriteValue(kCallVolume, 0, static_cast<BYTE>(vol), 0, AK7738_CMD_COMMIT_A4))
            return Failed(self, 1);
        return 1;
    }
    SendMcuMainVolume(self, vol);
    return 1;
}

// The volume is kept even while the mixer is off, and codec_SetMixerOn sends it when mixing
// starts. The MCU gets its low 8 bits.
BOOL CAudioCodecAK7738::codec_SetAltVol(int vol) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetAltVol";
    if (!NeedDsp(self)) return 0;
    DebugPrintf(u"MSG:[%s]: vol:%d m_bMixerOn:%d\r\n", self, vol, m_bMixerOn.load());
    m_iAltVolume.store(vol);
    if (m_bMixerOn.load() && m_pMcuLink) {
        DebugPrintf(u"MSG:[%s]: Set MCU Alt Vol:%d \r\n", self, vol);
        SendMcu(_ARM_ALT_VOLUME, static_cast<UINT>(vol) & 0xFF);
    }
    return 1;
}

BOOL CAudioCodecAK7738::codec_MuteRearSpeakers() {
    return NeedDsp(u"CAudioCodecAK7738::codec_MuteRearSpeakers");
}
BOOL CAudioCodecAK7738::codec_SetAGC() {
    return NeedDsp(u"CAudioCodecAK7738::codec_SetAGC");
}
BOOL CAudioCodecAK7738::codec_SetSampleRate() {
    return NeedDsp(u"CAudioCodecAK7738::codec_SetSampleRate");
}
BOOL CAudioCodecAK7738::codec_SetMicVolume() {
    return NeedDsp(u"CAudioCodecAK7738::codec_SetMicVolume");
}
BOOL CAudioCodecAK7738::codec_SetEQPreset() {
    return NeedDsp(u"CAudioCodecAK7738::codec_SetEQPreset");
}
BOOL CAudioCodecAK7738::codec_Set3DEffect() {
    return NeedDsp(u"CAudioCodecAK7738::codec_Set3DEffect");
}
BOOL CAudioCodecAK7738::codec_SetSubwooferFreq() {
    return NeedDsp(u"CAudioCodecAK7738::codec_SetSubwooferFreq");
}

// Looks up frequency and gain for a preset level and loads the filter. Band 2 at level 9 means 200
// Hz and +2.5 dB, written to address 186 + 20 = 206.
BOOL CAudioCodecAK7738::codec_SetEQBand(int band, int level) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetEQBand";
    if (!NeedDsp(self)) return 0;
    if (band < 0 || band > 9 || level < 0 || level > 14) {
        DebugPrintf(u"ERR:[%s]: Param check failed!!!\r\n", self);
        return 0;
    }
    m_iEQLevels[band] = level;
    const BYTE* block = m_pDsp->PeakingFilterCoefficients(kEQBandFrequency[band], EqGainTable[level]);
    if (!WriteFilter(static_cast<WORD>(kEQAddressBase + 10 * band), block)) return Failed(self, 1);
    return 1;
}

// Takes gain and q as given instead of a table level, so only the band is checked. It does not
// change m_iEQLevels.
BOOL CAudioCodecAK7738::codec_SetEQActual(int band, float gainDb, float q) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetEQActual";
    if (!NeedDsp(self)) return 0;
    if (band < 0 || band > 9) {
        DebugPrintf(u"ERR:[%s]: Param check failed!!!\r\n", self);
        return 0;
    }
    const BYTE* block = m_pDsp->PeakingFilterCoefficients(kEQActualFrequency[band], gainDb, q);
    if (!WriteFilter(static_cast<WORD>(kEQAddressBase + 10 * band), block)) return Failed(self, 1);
    return 1;
}

BOOL CAudioCodecAK7738::codec_SetBalFad(int balance, int fader) {
    if (!NeedMcu(u"CAudioCodecAK7738::codec_SetBalFad")) return 0;
    SendMcu(_ARM_BALANCE, static_cast<UINT>(balance));
    SendMcu(_ARM_FADER, static_cast<UINT>(fader));
    if (m_hNotifyWnd) {
        PostMessage(m_hNotifyWnd, WM_AUDIO_PARAM_CHANGED, AUDIO_PARAM_BALANCE, balance);
        PostMessage(m_hNotifyWnd, WM_AUDIO_PARAM_CHANGED, AUDIO_PARAM_FADER, fader);
    }
    return 1;
}

BOOL CAudioCodecAK7738::codec_SetBalance(int balance) {
    if (!NeedMcu(u"CAudioCodecAK7738::codec_SetBalance")) return 0;
    SendMcu(_ARM_BALANCE, static_cast<UINT>(balance));
    if (m_hNotifyWnd) PostMessage(m_hNotifyWnd, WM_AUDIO_PARAM_CHANGED, AUDIO_PARAM_BALANCE, balance);
    return 1;
}

BOOL CAudioCodecAK7738::codec_SetFade(int fader) {
    if (!NeedMcu(u"CAudioCodecAK7738::codec_SetFade")) return 0;
    SendMcu(_ARM_FADER, static_cast<UINT>(fader));
    if (m_hNotifyWnd) PostMessage(m_hNotifyWnd, WM_AUDIO_PARAM_CHANGED, AUDIO_PARAM_FADER, fader);
    return 1;
}

// Sets the DSP's input, gain and mix selection for a source. Each route is a chain of steps that
// ends at the first failure. When the tuner or an AUX source follows TV, the change is wrapped in
// a soft mute of the media path.
BOOL CAudioCodecAK7738::codec_SelectAudioSrc(int source) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SelectAudioSrc";
    if (!NeedDsp(self)) return 0;
    // Read once at the start, because both soft-mute steps must decide alike and a successful
    // switch overwrites the value at the end.
    const bool fromTV = g_lastRoutedSource.load() == AUDIO_BUS_TV;
    auto softMute = [&]() {
        if (!fromTV) return true;
        DebugPrintf(u"MSG:[%s]: Mute media softmute !!!\r\n", self);
        if (!WriteValue(kMediaSoftMute, 0x10, 0, 0, AK7738_CMD_COMMIT_A5)) return false;
        Sleep(5);
        return true;
    };
    auto softUnmute = [&]() {
        if (!fromTV) return true;
        Sleep(5);
        DebugPrintf(u"MSG:[%s]: Unmute media softmute !!!\r\n", self);
        return WriteValue(kMediaSoftMute, 0, 0, 0, AK7738_CMD_COMMIT_A5);
    };
    auto analog = [&]() { return WriteValue(kMixSelect, 0, 0, 0x40, AK7738_CMD_COMMIT_A5); };
    auto digital = [&]() { return WriteValue(kMixSelect, 0, 0, 0x10, AK7738_CMD_COMMIT_A5); };
    auto gain = [&](BYTE g) { return WriteReg(kRegGainL, g) && WriteReg(kRegGainR, g); };
    bool ok = true;
    switch (source) {
    case AUDIO_BUS_TUNER:
        DebugPrintf(u"MSG:[%s]: Radio Analog\r\n", self);
        DebugPrintf(u"MSG:[%s]: Aux add 0db\r\n", self);
        // The comma expression puts a pause into the chain, as Sleep returns nothing and the
        // expression has to yield true. Coming from TV, the order is mute, 5 ms, input, gains,
        // mix, 10 ms in two pauses, unmute.
        ok =
            softMute() && WriteReg(kRegInput, 21) && gain(48) && analog() && (Sleep(5), true) && softUnmute();
        break;
    case AUDIO_BUS_DISC:
        DebugPrintf(u"MSG:[%s]: DVD\r\n", self);
        DebugPrintf(u"MSG:[%s]: Aux add 10db\r\n", self);
        ok = gain(28) && analog();
        break;
    // Nothing is written, so the DSP keeps the previous route, yet speech is recorded as the last
    // routed source.
    case AUDIO_BUS_SPEECH:
        DebugPrintf(u"MSG:[%s]: Speech\r\n", self);
        break;
    case AUDIO_BUS_TV:
        DebugPrintf(u"MSG:[%s]: TV\r\n", self);
        DebugPrintf(u"MSG:[%s]: Aux add 10db\r\n", self);
        ok = WriteReg(kRegInput, 23) && gain(28) && analog() && (Sleep(5), true);
        break;
    case AUDIO_BUS_AUX:
    case AUDIO_BUS_AUX2:
        DebugPrintf(u"MSG:[%s]: Aux\r\n", self);
        DebugPrintf(u"MSG:[%s]: Aux add 10db\r\n", self);
        // The same order as for the tuner, with 15 ms between the mix write and the unmute.
        ok = softMute() && WriteReg(kRegInput, 22) && gain(28) && analog() && (Sleep(10), true) &&
             softUnmute();
        break;
    case AUDIO_BUS_DAB:
        DebugPrintf(u"MSG:[%s]: DAB\r\n", self);
        ok = WriteReg(kRegInput, 23) && analog();
        break;
    case AUDIO_BUS_MHL:
        DebugPrintf(u"MSG:[%s]: MHL Analog\r\n", self);
        DebugPrintf(u"MSG:[%s]: Aux add 7db\r\n", self);
        ok = WriteReg(kRegInput, 21) && gain(48) && analog();
        break;
    case AUDIO_BUS_PHONE:
        DebugPrintf(u"MSG:[%s]: Phone\r\n", self);
        ok = digital();
        break;
    case AUDIO_BUS_VOICE_RECOGNITION:
        DebugPrintf(u"MSG:[%s]: SR\r\n", self);
        ok = digital();
        break;
    // Media and ids without a case of their own, such as AUDIO_BUS_RESERVED, write just the mix
    // selection. The input and gain registers keep what an earlier source set.
    default:
        DebugPrintf(u"MSG:[%s]: Media\r\n", self);
        ok = digital();
        break;
    }
    if (!ok) return Failed(self, source);
    // Not reached after a failure, so a repeated attempt to leave TV still uses the soft mute.
    g_lastRoutedSource.store(source);
    return 1;
}

// Needs no initialised DSP: the flag is stored in any case and the result is 1, even without a
// link.
BOOL CAudioCodecAK7738::codec_SetLoudness(BOOL bOn) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetLoudness";
    DebugPrintf(u"MSG:[%s]: bOn:%d \r\n", self, bOn);
    m_bLoudness.store(bOn ? 1 : 0);
    // During a call the flag is kept but not sent; codec_SetHFStatus turns loudness on at the MCU
    // when the status is back to idle.
    if (!m_pMcuLink || m_iHFStatus.load() == AspHFStatusTalking) return 1;
    SendMcu(_ARM_LOUDNESS, bOn ? 1 : 0);
    // The volume is sent again because its bonus depends on the flag: a volume of 12 goes out as
    // 17 with loudness on and as 12 with it off.
    SendMcuMainVolume(self, m_iMainVolume.load());
    return 1;
}

BOOL CAudioCodecAK7738::codec_SetSubwoofer(int level, int) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetSubwoofer";
    if (!NeedMcu(self)) return 0;
    DebugPrintf(u"MSG:[%s]: \r\n", self);
    // NeedMcu has shown that the link exists, so it is used directly and its own result is passed
    // on.
    return m_pMcuLink->SendValue(_ARM_SUBWOOFER, static_cast<UINT>(level), FALSE);
}

// Shared by bass, mid and treble, which differ in frequency, filter address and the field that
// receives the gain. Level 10 stores 3.5 dB and loads a filter with that gain.
BOOL CAudioCodecAK7738::SetTone(const WCHAR* name, int level, float frequency, WORD addr, float* stored) {
    if (!NeedDsp(name)) return 0;
    DebugPrintf(u"MSG:[%s]: val:%d\r\n", name, level);
    // Out of range would read past the gain table.
    if (level < 0 || level > 14) {
        DebugPrintf(u"ERR:[%s]: Param check failed!!!\r\n", name);
        return 0;
    }
    *stored = EqGainTable[level];
    if (!WriteFilter(addr, m_pDsp->PeakingFilterCoefficients(frequency, *stored))) return Failed(name, 1);
    return 1;
}

BOOL CAudioCodecAK7738::codec_SetBass(int level) {
    return SetTone(u"CAudioCodecAK7738::codec_SetBass", level, 100.0f, kBassAddress, &m_fBass);
}
BOOL CAudioCodecAK7738::codec_SetMid(int level) {
    return SetTone(u"CAudioCodecAK7738::codec_SetMid", level, 1000.0f, kMidAddress, &m_fMid);
}
BOOL CAudioCodecAK7738::codec_SetTreble(int level) {
    return SetTone(u"CAudioCodecAK7738::codec_SetTreble", level, 10000.0f, kTrebleAddress, &m_fTreble);
}

BOOL CAudioCodecAK7738::codec_SetMixerOn(BOOL bOn, int mode) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetMixerOn";
    if (!NeedDsp(self)) return 0;
    // From here on codec_SetAltVol passes its volume straight to the MCU.
    m_bMixerOn.store(bOn ? 1 : 0);
    if (!bOn) {
        if (m_pMcuLink) {
            DebugPrintf(u"MSG:[%s]: Mix Off\r\n", self);
            SendMcu(_ARM_MIXER, 0);
        }
        return 1;
    }
    // The alternate volume goes out before the mixer is switched on, so mixing does not begin at
    // an older level.
    if (m_pMcuLink) {
        DebugPrintf(u"MSG:[%s]: Set MCU Alt Vol:%d \r\n", self, m_iAltVolume.load());
        SendMcu(_ARM_ALT_VOLUME, static_cast<UINT>(m_iAltVolume.load()) & 0xFF);
        DebugPrintf(u"MSG:[%s]: Mix On\r\n", self);
        SendMcu(_ARM_MIXER, 1);
    }
    // Mode 0 silences the main sound, mode 1 sets it to 10, and other modes leave it. These values
    // bypass m_iMainVolume, which still holds the volume last asked for.
    switch (mode) {
    case 0:
        DebugPrintf(u"MSG:[%s]: Mix On, Set MCU Main Vol to 0 \r\n", self);
        SendMcu(_ARM_MAIN_VOLUME, 0);
        break;
    case 1:
        DebugPrintf(u"MSG:[%s]: Mix On, Set MCU Main Vol to %d \r\n", self, 10);
        SendMcu(_ARM_MAIN_VOLUME, 10);
        break;
    case 2:
        DebugPrintf(u"MSG:[%s]: No change MCU main vol\r\n", self);
        break;
    default:
        break;
    }
    return 1;
}

// Writes one staged word, then changes three table words between two settings of kRegRun. A
// failure returns 0 at that step; CAudioCodec::ChangeWorkMode then keeps the old mode, so a retry
// runs the whole sequence again.
BOOL CAudioCodecAK7738::codec_ChangeWorkMode(int mode) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_ChangeWorkMode";
    if (!NeedDsp(self)) return 0;
    DebugPrintf(u"MSG:[%s]: mode:%d\r\n", self, mode);
    const BYTE stage[3] = {0x00, 0x01, 0x00};
    // Here the commit follows the value directly, with no address command in between, so
    // WriteValue cannot be used.
    if (!m_pDsp->SendCommand(AK7738_CMD_STAGE_VALUE, kWorkMode, stage, 3) ||
        !m_pDsp->SendCommand(AK7738_CMD_COMMIT_A4, 0, nullptr, 0))
        return Failed(self, 1);
    Sleep(1);
    if (!WriteReg(kRegRun, 0x15)) return Failed(self, 2);
    // These start values serve the modes the switch does not list. Mode 3 ends with 0x02, 0xAF and
    // 0x01, while mode 4 changes the last value alone.
    BYTE t1725 = 0x00, t2163 = 0xAF, t1092 = 0x03;
    switch (mode) {
    case 2:
    case 6:
        t1725 = 0x02, t2163 = 0xDF, t1092 = 0x02;
        break;
    case 3:
        t1725 = 0x02, t1092 = 0x01;
        break;
    case 4:
        t1092 = 0x01;
        break;
    default:
        break;
    }
    if (!WriteTable(1725, 0xA0, t1725, 0x00)) return Failed(self, 3);
    if (!WriteTable(2163, 0x08, t2163, 0x00)) return Failed(self, 4);
    if (!WriteTable(1092, 0x00, t1092, 0x00)) return Failed(self, 5);
    Sleep(1);
    if (!WriteReg(kRegRun, 0x1F)) return Failed(self, 6);
    // Mode 6 shares its table words with mode 2 and differs by this one extra word, written after
    // kRegRun has its final value.
    if (mode == 6) {
        const BYTE on[3] = {0x01, 0x00, 0x00};
        if (!m_pDsp->SendCommand(AK7738_CMD_STAGE_VALUE, kWorkMode6, on, 3) ||
            !m_pDsp->SendCommand(AK7738_CMD_COMMIT_A4, 0, nullptr, 0))
            return Failed(self, 7);
    }
    return 1;
}

// Sets up the DSP for a call status and moves volume control between the devices. In both branches
// kHFPath is set to 0 before the two registers change and to 0x08 afterwards, with short pauses
// between.
BOOL CAudioCodecAK7738::codec_SetHFStatus(int status) {
    const WCHAR* self = u"CAudioCodecAK7738::codec_SetHFStatus";
    if (!NeedDsp(self)) return 0;
    if (status == m_iHFStatus.load()) return 1;
    // Stored before the writes, so a volume step from the ramp thread already goes to the device
    // that fits the new status.
    m_iHFStatus.store(status);
    const WCHAR* text = HFStatusText(status);
    // A status without a text is remembered, but nothing is written for it.
    if (!text) return 1;
    DebugPrintf(text, self);
    if (status != AspHFStatusTalking) {
        if (!WriteValue(kHFPath, 0, 0, 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 1);
        Sleep(1);
        if (!WriteReg(kRegHF1, 0x13) || !WriteReg(kRegHF2, 0x14)) return Failed(self, 2);
        Sleep(1);
        if (!WriteValue(kHFPath, 0x08, 0, 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 3);
        // The call switched loudness off at the MCU while the flag stayed set. It is turned on
        // again at idle, not at the other statuses on the way there.
        if (status == AspHFStatusIdle && m_bLoudness.load()) {
            SendMcu(_ARM_LOUDNESS, 1);
            DebugPrintf(u"MSG:[%s]: restore m_bLoudness\r\n", self);
        }
        return 1;
    }
    if (!WriteValue(kHFPath, 0, 0, 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 4);
    Sleep(1);
    if (!WriteReg(kRegHF1, 0x1F) || !WriteReg(kRegHF2, 0x00)) return Failed(self, 5);
    if (!WriteValue(kHFTalk, 0, 0x01, 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 6);
    Sleep(1);
    if (!WriteValue(kHFPath, 0x08, 0, 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 7);
    Sleep(1);
    // The volume last asked for moves to the DSP, so the call starts at that level, and later
    // changes follow through codec_SetMainVol.
    const int vol = m_iMainVolume.load();
    DebugPrintf(u"MSG:[%s]: DSP1 vol:%d\r\n", self, vol);
    if (!WriteValue(kCallVolume, 0, static_cast<BYTE>(vol), 0, AK7738_CMD_COMMIT_A4)) return Failed(self, 8);
    // Only the MCU is told; m_bLoudness stays set so that idle can bring loudness back.
    if (m_bLoudness.load()) {
        SendMcu(_ARM_LOUDNESS, 0);
        DebugPrintf(u"MSG:[%s]: close m_bLoudness\r\n", self);
    }
    DebugPrintf(u"MSG:[%s]: Set MCU Vol to 22\r\n", self);
    // With the MCU at this fixed volume, the DSP word alone controls how loud the call is.
    SendMcu(_ARM_MAIN_VOLUME, 22);
    return 1;
}

BOOL CAudioCodecAK7738::codec_PlayBeep() {
    // A beep that is waiting or sounding blocks a new one; the id goes back to 0 when the sequence
    // ends.
    if (m_uBeepTimer.load() != 0) return 0;
    DebugPrintf(u"MSG:[%s]: \r\n", u"CAudioCodecAK7738::codec_PlayBeep");
    // The lock is held until the id is stored. A callback that ran earlier would find 0 and clear
    // nothing, and the id stored after it would block all later beeps. If no timer could be set,
    // the id is 0 and the next call may try again.
    EnterCriticalSection(BeepLock());
    const UINT id = timeSetEvent(10, 1, BeepTimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    m_uBeepTimer.store(id);
    LeaveCriticalSection(BeepLock());
    return id ? 1 : 0;
}

// The pointer is only looked up in the set until the codec is known to be alive. The lock stays
// held for the whole sequence, so a destructor waits until the beep is over.
void CAudioCodecAK7738::BeepTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CAudioCodecAK7738*>(user);
    EnterCriticalSection(BeepLock());
    if (LiveCodecs().count(self)) self->PlayBeepSequence(id);
    LeaveCriticalSection(BeepLock());
}

// Runs on the timer thread for about 103 ms because of its pauses. Write results are not checked,
// so the closing writes are sent even if an earlier one failed.
void CAudioCodecAK7738::PlayBeepSequence(UINT id) {
    if (m_pDsp) {
        WriteValue(kBeepA, 0x20, 0, 0, AK7738_CMD_COMMIT_A5);
        Sleep(1);
        WriteValue(kBeepB, 0x20, 0, 0, AK7738_CMD_COMMIT_A5);
        Sleep(1);
        WriteValue(kBeepTone, 0, 0x01, 0, AK7738_CMD_COMMIT_A5);
        Sleep(100);
        WriteValue(kBeepTone, 0, 0x02, 0, AK7738_CMD_COMMIT_A5);
        WriteValue(kBeepA, 0, 0, 0, AK7738_CMD_COMMIT_A5);
        Sleep(1);
        WriteValue(kBeepB, 0, 0, 0, AK7738_CMD_COMMIT_A5);
    }
    UINT expected = id;
    // Cleared only if it still holds this beep's id. This also happens when there was no DSP
    // object, so a beep asked for before start-up does not block later ones.
    if (m_uBeepTimer.compare_exchange_strong(expected, 0)) timeKillEvent(id);
}
