// The FM/AM tuner module behind the virtual MCU, as a real one answers the radio: regions and
// bands with their ranges and steps, tuning, seek, step and band scan over a station table,
// signal levels and queries, and RDS groups of the tuned station at the RDS group rate
// (about 11.4 groups per second) with a chosen block error rate.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "radio/RdsGroup.h"
#include "sim/McuSimulator.h"
#include "sim/mcu/TunerStations.h"

namespace sim {

struct TunerRegion {
    DWORD fmMin, fmMax, fmStep;
    DWORD amMin, amMax, amStep;
};
// The band limits and channel steps (Hz) of an MCU region code.
TunerRegion TunerRegionOf(int region);

struct TunerState {
    int region = 0;
    int band = 0;
    DWORD hz = 0;
    DWORD lastHz[2] = {};
    int state = 0; // MCU_RADIO_STATE: 0 idle, 3 scanning, 4 seeking
    bool paused = false;
    int level = 0;
    WORD pi = 0;
    int fmStopLevel = 23;
    int amStopLevel = 45;
    int blockErrorPercent = 0;
    std::vector<DWORD> scanFound;
    unsigned long long groupsRead = 0;
};

class TunerSimulator : public IMcuModule {
  public:
    static constexpr DWORD kGroupsPer10s = 114; // RDS: 1187.5 bit/s, 104 bits a group
    static constexpr DWORD kSeekStepMs = 10;
    static constexpr DWORD kScanStepMs = 20; // the whole FM band in about four seconds

    explicit TunerSimulator(McuSimulator& mcu);
    ~TunerSimulator() override;
    TunerSimulator(const TunerSimulator&) = delete;
    TunerSimulator& operator=(const TunerSimulator&) = delete;

    bool OnHostCommand(McuSimulator& mcu, BYTE id, BYTE value) override;

    void SetStations(std::vector<TunerStation> stations);
    // Reads a station file; false with the reason when it cannot be read or parsed (the table
    // stays as it was).
    bool LoadStations(const std::string& hostPath, std::string* error);
    void SetBlockErrorRate(int percent);
    // Time the tuner takes per channel while seeking and scanning (tests shorten it).
    void SetStepTimes(DWORD seekMs, DWORD scanMs);
    TunerState State();
    std::string Describe();

    // The RDS group the tuner decodes on a station at group number n since tuning (no errors).
    static RdsGroupBlocks GroupFor(const TunerStation& s, unsigned long long n, DWORD msSinceTune);

  private:
    const TunerStation* StationAt(int band, DWORD hz) const;
    int LevelAt(int band, DWORD hz) const;
    DWORD Clamp(int band, DWORD hz) const;
    DWORD StepFrom(int band, DWORD hz, int dir) const;
    DWORD DecodeFreq(int band, BYTE high, BYTE low) const;
    void TuneLocked(DWORD hz, bool announce);
    void ReportTuned();
    void SendLong(BYTE id, const BYTE* data, size_t n);
    void StartSearch(int state, int dir);
    void StopSearch();
    static void TimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    void OnSearchStep();
    unsigned long long GroupIndexNow() const;

    McuSimulator& m_mcu;
    std::recursive_mutex m_lock;
    std::vector<TunerStation> m_stations;
    TunerState m_s;
    BYTE m_freqHigh = 0;
    int m_action = 0;    // the last _ARM_TUNE_ACTION, waiting for its frequency
    DWORD m_queryHz = 0; // frequency of the last signal query
    DWORD m_rdsHz = 0;   // where the RDS decoder listens (differs from hz during an AF check)
    DWORD m_tuneTick = 0;
    unsigned long long m_lastGroup = 0; // group number handed out last
    bool m_groupReady = false;
    RdsGroupBlocks m_group{};
    UINT m_timer = 0;
    int m_searchDir = 0;
    DWORD m_searchStart = 0;
    bool m_searchWrapped = false;
    DWORD m_scanNext = 0;
    DWORD m_seekStepMs = kSeekStepMs;
    DWORD m_scanStepMs = kScanStepMs;
};

} // namespace sim
