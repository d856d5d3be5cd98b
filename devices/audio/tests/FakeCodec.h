// A codec implementation that records what the facade asks of the hardware, for the facade's
// own policy tests.
#pragma once

#include <mutex>
#include <vector>

#include "devices/audio/AudioCodec.h"
#include "platform/Kernel.h"

namespace audiotest {

struct VolumeStep {
    int volume;
    uint64_t timeMs;
};

class CFakeCodec : public CAudioCodec {
  public:
    // Tests that pass no window get no notify target, and the default type is one for which
    // IniCodec asks codec_Ini; with type 7 it returns 0.
    explicit CFakeCodec(HWND notify = nullptr, int type = ASP_TYPE_AK7738)
        : CAudioCodec(nullptr, notify, type) {}
    // The ramp thread calls codec_SetMainVol, so it has to end while this class still exists. Left
    // to the base destructor, a late step would lock a destroyed mutex and append to a destroyed
    // vector.
    ~CFakeCodec() override { StopRamp(); }

    BOOL codec_Ini() override { return iniResult; }
    BOOL codec_IsCodecConfigFinished() override { return 1; }
    BOOL codec_MuteAMP(BOOL) override { return 1; }
    BOOL codec_MuteCodec(BOOL bMute) override {
        std::lock_guard<std::mutex> g(lock);
        mutes.push_back(bMute);
        return 1;
    }
    // Runs on the ramp thread as well as the test's own. The time is read under the lock, so the
    // order of the entries is also their order in time.
    BOOL codec_SetMainVol(int vol) override {
        std::lock_guard<std::mutex> g(lock);
        volumes.push_back(VolumeStep{vol, plat::NowMs()});
        return 1;
    }
    BOOL codec_SetAltVol(int vol) override {
        std::lock_guard<std::mutex> g(lock);
        altVolumes.push_back(vol);
        return 1;
    }
    BOOL codec_MuteRearSpeakers() override { return 1; }
    BOOL codec_SetAGC() override { return 1; }
    BOOL codec_SetSampleRate() override { return 1; }
    BOOL codec_SetMicVolume() override { return 1; }
    BOOL codec_SetEQBand(int, int) override { return 1; }
    BOOL codec_SetEQActual(int, float, float) override { return 1; }
    BOOL codec_SetEQPreset() override { return 1; }
    BOOL codec_SetBalFad(int, int) override { return 1; }
    BOOL codec_Set3DEffect() override { return 1; }
    BOOL codec_SetBalance(int) override { return 1; }
    BOOL codec_SetFade(int) override { return 1; }
    BOOL codec_SelectAudioSrc(int source) override {
        std::lock_guard<std::mutex> g(lock);
        routed.push_back(source);
        return 1;
    }
    BOOL codec_SetLoudness(BOOL) override { return 1; }
    BOOL codec_SetSubwoofer(int, int) override { return 1; }
    BOOL codec_SetSubwooferFreq() override { return 1; }
    BOOL codec_SetBass(int) override { return 1; }
    BOOL codec_SetMid(int) override { return 1; }
    BOOL codec_SetTreble(int) override { return 1; }
    BOOL codec_SetMixerOn(BOOL, int) override { return 1; }
    // The mode is recorded even when workModeResult refuses it: one refused and one accepted
    // request for mode 1 leave {1, 1}.
    BOOL codec_ChangeWorkMode(int mode) override {
        std::lock_guard<std::mutex> g(lock);
        workModes.push_back(mode);
        return workModeResult;
    }
    BOOL codec_SetHFStatus(int) override { return 1; }
    BOOL codec_PlayBeep() override { return 1; }

    // Returns a copy made under the lock, so a test can walk it while a ramp is still adding
    // steps.
    std::vector<VolumeStep> Volumes() {
        std::lock_guard<std::mutex> g(lock);
        return volumes;
    }
    // Takes no lock itself, because Volumes() does and std::mutex must not be locked twice by one
    // thread.
    std::vector<int> VolumeValues() {
        std::vector<int> v;
        for (const auto& s : Volumes())
            v.push_back(s.volume);
        return v;
    }
    // Drops the recordings only. The configured results and the facade's state, such as bus owner
    // and applied volume, stay, so a test can prepare a state, clear, and then check one step
    // alone.
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        volumes.clear();
        mutes.clear();
        routed.clear();
        altVolumes.clear();
        workModes.clear();
    }

    // Guards the vectors below. Reading one directly is fine only while no ramp thread can be
    // writing to it.
    std::mutex lock;
    std::vector<VolumeStep> volumes;
    std::vector<BOOL> mutes;
    std::vector<int> routed;
    std::vector<int> altVolumes;
    std::vector<int> workModes;
    BOOL iniResult = 1;
    BOOL workModeResult = 1;
};

} // namespace audiotest
