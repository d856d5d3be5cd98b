/*
 * Plays a radio tuner towards the host: commands arrive as id and value bytes, change the tuner
 * state under m_lock, and are answered with status bytes or long frames sent through the MCU.
 * Commands, steps and seeks change frequency through TuneLocked, which also restarts the RDS group
 * count; a band scan moves the frequency directly and tunes once at its end. Timers drive seek,
 * scan and the delayed level report, and their callbacks first look the tuner up in a process-wide
 * set. RDS groups need no timer, as their number follows from the time since tuning. A frequency's
 * low byte completes a tuning command, so the action and high byte must come before it.
 */
#include "sim/mcu/Tuner.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "radio/RadioRegion.h"

namespace sim {
namespace {

// Kept for the whole process: tuners are destroyed by exit handlers, after static objects may be.
std::mutex& LiveLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Tuners that timer callbacks may still touch; use the set only with LiveLock held. Callbacks take
// LiveLock first and m_lock second, so code that holds m_lock must not take LiveLock.
std::set<TunerSimulator*>& Live() {
    static auto* live = new std::set<TunerSimulator*>;
    return *live;
}

// A fixed pseudo-random value per group: the same group number is damaged the same way.
uint32_t Mix(uint64_t x) {
    // The shifts fold high bits down and the multiplications carry low bits up, so neighbouring
    // inputs give unrelated results.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return uint32_t(x);
}

// The announcement is on for the first taOnMs of each cycle: with 2000 on and 8000 off, 11500
// falls at 1500 and is on, 13000 falls at 3000 and is off. The early return also keeps the modulo
// from dividing by zero when both times are 0.
bool TaOn(const TunerStation& s, DWORD ms) {
    if (s.taOnMs == 0) return false;
    return ms % (s.taOnMs + s.taOffMs) < s.taOnMs;
}

} // namespace

// Limits pass through in Hz, but the table counts FM steps in 10 kHz and AM steps in 1 kHz, so an
// FM step of 5 becomes 50000 Hz.
TunerRegion TunerRegionOf(int region) {
    // Regions without a row of their own tune as Europe.
    const RadioRegionBand* b = RadioRegionBandOf(region);
    // Region 0 must keep a row, because b is used right after this.
    if (!b) b = RadioRegionBandOf(0);
    return TunerRegion{b->dwFMMin, b->dwFMMax, b->dwFMStep * 10000u,
                       b->dwAMMin, b->dwAMMax, b->dwAMStep * 1000u};
}

TunerSimulator::TunerSimulator(McuSimulator& mcu) : m_mcu(mcu) {
    {
        std::lock_guard<std::mutex> g(LiveLock());
        Live().insert(this);
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Both bands get a remembered frequency, so the first switch to AM already has one to return
    // to.
    m_s.lastHz[0] = TunerRegionOf(0).fmMin;
    m_s.lastHz[1] = TunerRegionOf(0).amMin;
    m_s.hz = m_s.lastHz[0];
    m_tuneTick = GetTickCount();
    m_rdsHz = m_s.hz;
    // Into the status table the package reports, without frames of their own.
    m_mcu.SetStatus(MCU_RADIO_REGION, 0, false);
    m_mcu.SetStatus(MCU_RADIO_BAND, 0, false);
    // Whole MHz and hundredths travel as two bytes: 87.50 MHz gives 87 and 50.
    m_mcu.SetStatus(MCU_CUR_FREQ_HIGH, BYTE(m_s.hz / 1000000), false);
    m_mcu.SetStatus(MCU_CUR_FREQU, BYTE(m_s.hz / 10000 % 100), false);
    m_mcu.SetStatus(MCU_FM_STOP_LEVEL, BYTE(m_s.fmStopLevel), false);
    m_mcu.SetStatus(MCU_AM_STOP_LEVEL, BYTE(m_s.amStopLevel), false);
}

TunerSimulator::~TunerSimulator() {
    {
        // Callbacks hold LiveLock for their whole run, so this waits for a running one, and a
        // later one no longer finds the tuner and returns. It has to come before the members go
        // away.
        std::lock_guard<std::mutex> g(LiveLock());
        Live().erase(this);
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_timer) timeKillEvent(m_timer);
    if (m_settleTimer) timeKillEvent(m_settleTimer);
}

void TunerSimulator::SetStations(std::vector<TunerStation> stations) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_stations = std::move(stations);
    // The tuned frequency may have gained or lost its station, so the stored level is looked up
    // again; no frame is sent.
    m_s.level = LevelAt(m_s.band, m_s.hz);
}

bool TunerSimulator::LoadStations(const std::string& hostPath, std::string* error) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        *error = "cannot read " + hostPath;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing fills a local list without holding m_lock, and the table is replaced only after
    // success.
    std::vector<TunerStation> stations;
    if (!ParseTunerStations(ss.str(), &stations, error)) return false;
    SetStations(std::move(stations));
    return true;
}

void TunerSimulator::SetBlockErrorRate(int percent) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_s.blockErrorPercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

void TunerSimulator::SetStepTimes(DWORD seekMs, DWORD scanMs) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Zero becomes 1 ms. A search already running keeps its period, since the timer is given it
    // once in StartSearch.
    m_seekStepMs = seekMs ? seekMs : 1;
    m_scanStepMs = scanMs ? scanMs : 1;
}

// Returns a snapshot; pi is filled only in the copy, from the station exactly on the tuned
// frequency, and is 0 between stations.
TunerState TunerSimulator::State() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    TunerState s = m_s;
    s.pi = 0;
    if (const TunerStation* st = StationAt(m_s.band, m_s.hz)) s.pi = st->pi;
    return s;
}

std::string TunerSimulator::Describe() {
    TunerState s = State();
    char line[256];
    std::string out;
    if (s.band == 0)
        std::snprintf(line, sizeof line, "band FM  %.2f MHz", s.hz / 1e6);
    else
        std::snprintf(line, sizeof line, "band AM  %u kHz", unsigned(s.hz / 1000));
    out += line;
    std::snprintf(line, sizeof line, "\nregion %d  state %s  %s  level %d  pi %04X\n", s.region,
                  s.state == MCU_RADIO_STATE_SCAN   ? "scanning"
                  : s.state == MCU_RADIO_STATE_SEEK ? "seeking"
                                                    : "idle",
                  s.paused ? "paused" : "playing", s.level, unsigned(s.pi));
    out += line;
    std::snprintf(line, sizeof line, "stop levels FM %d AM %d  block errors %d%%  RDS groups read %llu\n",
                  s.fmStopLevel, s.amStopLevel, s.blockErrorPercent, s.groupsRead);
    out += line;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::snprintf(line, sizeof line, "stations %zu\n", m_stations.size());
    out += line;
    return out;
}

// Matches the exact frequency, and the first of duplicate entries wins. The pointer leads into
// m_stations, so it holds only while m_lock is held and the table is not replaced.
const TunerStation* TunerSimulator::StationAt(int band, DWORD hz) const {
    for (const TunerStation& s : m_stations)
        if (s.band == band && s.hz == hz) return &s;
    return nullptr;
}

int TunerSimulator::LevelAt(int band, DWORD hz) const {
    const TunerStation* s = StationAt(band, hz);
    // The value lies below the default stop levels of 23 and 45, so empty channels do not end a
    // search; a stop level of 5 or less would accept every channel.
    return s ? s->level : 5; // the noise floor
}

// Only limits the range; a frequency between two channels stays there.
DWORD TunerSimulator::Clamp(int band, DWORD hz) const {
    const TunerRegion r = TunerRegionOf(m_s.region);
    const DWORD lo = band == 0 ? r.fmMin : r.amMin, hi = band == 0 ? r.fmMax : r.amMax;
    return hz < lo ? lo : hz > hi ? hi : hz;
}

DWORD TunerSimulator::StepFrom(int band, DWORD hz, int dir) const {
    const TunerRegion r = TunerRegionOf(m_s.region);
    const DWORD lo = band == 0 ? r.fmMin : r.amMin, hi = band == 0 ? r.fmMax : r.amMax;
    const DWORD step = band == 0 ? r.fmStep : r.amStep;
    // The last channel that fits the grid, which may lie below hi: from 531 to 1605 kHz in steps
    // of 9, 119 whole steps give 1602.
    const DWORD top = lo + (hi - lo) / step * step;
    const DWORD c = Clamp(band, hz);
    // On that grid 1600 kHz rounds down to 1593. A step up then gives 1602, and a step down gives
    // 1593 itself, as it is already lower. From 1602 a step up wraps to 531, and from 531 a step
    // down wraps to 1602.
    const DWORD on = lo + (c - lo) / step * step; // onto the channel grid (below when off it)
    if (dir > 0) return on + step > top ? lo : on + step;
    if (on < c) return on;
    return on == lo ? top : on - step;
}

// FM bytes 98 and 50 give 98.50 MHz; AM bytes 10 and 53 give 1053 kHz. ReportTuned splits
// frequencies the same way.
DWORD TunerSimulator::DecodeFreq(int band, BYTE high, BYTE low) const {
    return band == 0 ? DWORD(high) * 1000000u + DWORD(low) * 10000u
                     : DWORD(high) * 100000u + DWORD(low) * 1000u;
}

void TunerSimulator::SendLong(BYTE id, const BYTE* data, size_t n) {
    BYTE f[32];
    const size_t len = McuBuildLongStatus(f, sizeof f, id, data, n);
    // A length of 0 means no frame was built, and nothing is sent.
    if (len) m_mcu.SendRaw(f, len);
}

// Call with m_lock held and hz already limited, as no range check happens here. Restarting the
// clock and dropping the ready group keeps groups of the former station from being handed out
// after the change.
void TunerSimulator::TuneLocked(DWORD hz, bool announce) {
    m_s.hz = hz;
    m_s.lastHz[m_s.band] = hz;
    m_rdsHz = hz;
    // Must precede the report and the seek's stop test, which both read m_s.level.
    m_s.level = LevelAt(m_s.band, hz);
    m_tuneTick = GetTickCount();
    m_lastGroup = 0;
    m_groupReady = false;
    if (announce) ReportTuned();
}

void TunerSimulator::ReportTuned() {
    const bool fm = m_s.band == 0;
    const BYTE high = BYTE(fm ? m_s.hz / 1000000 : m_s.hz / 100000);
    const BYTE low = BYTE(fm ? m_s.hz / 10000 % 100 : m_s.hz / 1000 % 100);
    m_mcu.SetStatus(MCU_RADIO_BAND, BYTE(m_s.band));
    m_mcu.SetStatus(MCU_CUR_FREQ_HIGH, high);
    m_mcu.SetStatus(MCU_CUR_FREQU, low);
    const TunerStation* st = StationAt(m_s.band, m_s.hz);
    // 0 stands for AM or no station, 1 for stereo and 2 for an FM station without it.
    m_mcu.SetStatus(MCU_RADIO_STEREO, BYTE(!fm || !st ? 0 : st->stereo ? 1 : 2));
    // Level and PI are measured once the tuner has settled on the new frequency.
    if (m_settleTimer) timeKillEvent(m_settleTimer);
    // Each tune replaces the pending report, so several tunes within kSettleMs end in one
    // measurement, of the last frequency. If no timer can be had, the values go out at once.
    m_settleTimer = timeSetEvent(kSettleMs, 1, SettleProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    if (!m_settleTimer) ReportMeasured();
}

void TunerSimulator::ReportMeasured() {
    m_mcu.SetStatus(MCU_RADIO_SIGNAL_LEVEL, BYTE(m_s.level));
    const TunerStation* st = StationAt(m_s.band, m_s.hz);
    // PI exists only on FM, and a station with pi 0 counts as one without RDS.
    if (m_s.band == 0 && st && st->pi) {
        const BYTE pi[2] = {BYTE(st->pi >> 8), BYTE(st->pi)};
        SendLong(MCU_RDS_PI, pi, 2);
    }
}

void TunerSimulator::SettleProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard<std::mutex> g(LiveLock());
    auto* self = reinterpret_cast<TunerSimulator*>(user);
    if (!Live().count(self)) return;
    std::lock_guard<std::recursive_mutex> l(self->m_lock);
    // A different id means that this callback's timer was replaced while it waited for the locks;
    // its report would come too early for the new frequency.
    if (self->m_settleTimer != id) return;
    self->m_settleTimer = 0;
    self->ReportMeasured();
}

void TunerSimulator::StartSearch(int state, int dir) {
    // Ends a running search first, so two timers never step the same state; the host sees idle
    // before the new state.
    StopSearch();
    m_s.state = state;
    m_searchDir = dir;
    m_searchStart = m_s.hz;
    m_searchWrapped = false;
    if (state == MCU_RADIO_STATE_SCAN) {
        m_s.scanFound.clear();
        const TunerRegion r = TunerRegionOf(m_s.region);
        // A scan covers the band from its lowest channel upwards whatever dir says, while a seek
        // goes on from the tuned frequency. m_searchStart is kept for both as the place to return
        // to.
        m_scanNext = m_s.band == 0 ? r.fmMin : r.amMin;
        m_searchDir = 1;
    }
    m_mcu.SetStatus(MCU_RADIO_STATE, BYTE(state));
    m_timer = timeSetEvent(state == MCU_RADIO_STATE_SCAN ? m_scanStepMs : m_seekStepMs, 1, TimerProc,
                           reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

void TunerSimulator::StopSearch() {
    if (m_timer) timeKillEvent(m_timer);
    m_timer = 0;
    // Without this test each plain tune would send an idle status, as many commands call this when
    // nothing is searching.
    if (m_s.state != MCU_RADIO_STATE_IDLE) {
        m_s.state = MCU_RADIO_STATE_IDLE;
        m_mcu.SetStatus(MCU_RADIO_STATE, MCU_RADIO_STATE_IDLE);
    }
}

void TunerSimulator::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard<std::mutex> g(LiveLock());
    auto* self = reinterpret_cast<TunerSimulator*>(user);
    // LiveLock stays held during the step, so the tuner cannot be destroyed in the middle of it.
    if (Live().count(self)) self->OnSearchStep();
}

void TunerSimulator::OnSearchStep() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The search may have been stopped while this callback waited for m_lock.
    if (m_s.state == MCU_RADIO_STATE_IDLE) return;
    const int stop = m_s.band == 0 ? m_s.fmStopLevel : m_s.amStopLevel;
    if (m_s.state == MCU_RADIO_STATE_SCAN) {
        const DWORD hz = m_scanNext;
        // Set directly, so the scan sends no tuning frames and leaves lastHz alone.
        m_s.hz = hz;
        if (LevelAt(m_s.band, hz) >= stop) {
            m_s.scanFound.push_back(hz);
            const bool fm = m_s.band == 0;
            // The high part first, as its own frame: the host reads both when the low part arrives.
            m_mcu.SetStatus(MCU_SCAN_FREQ_HIGH, BYTE(fm ? hz / 1000000 : hz / 100000));
            m_mcu.SetStatus(MCU_SCAN_FREQ_LOW, BYTE(fm ? hz / 10000 % 100 : hz / 1000 % 100));
        }
        m_scanNext = StepFrom(m_s.band, hz, 1);
        // StepFrom wraps from the top channel to the lowest, so a next channel that is not higher
        // means the band is finished. The first station found is tuned, or the starting frequency
        // when there was none.
        if (m_scanNext <= hz) { // the top of the band: done
            StopSearch();
            TuneLocked(m_s.scanFound.empty() ? Clamp(m_s.band, m_searchStart) : m_s.scanFound.front(), true);
        }
        return;
    }
    const DWORD prev = m_s.hz;
    const DWORD next = StepFrom(m_s.band, m_s.hz, m_searchDir);
    // Seek: the frequency runs on the display until a station above the stop level, or once round.
    if ((m_searchDir > 0 && next < prev) || (m_searchDir < 0 && next > prev)) m_searchWrapped = true;
    // Seeking up from 98.0 MHz, the search passes the top, wraps to the bottom and counts as round
    // once it reaches 98.0 again. Comparing with >= or <= also ends it when the start lies off the
    // grid and is never hit exactly.
    const bool round = m_searchWrapped && (m_searchDir > 0 ? next >= m_searchStart : next <= m_searchStart);
    TuneLocked(round ? m_searchStart : next, true);
    // The level belongs to the channel just tuned, so the starting station cannot stop the seek
    // before it has moved.
    if (round || m_s.level >= stop) StopSearch();
}

unsigned long long TunerSimulator::GroupIndexNow() const {
    // 1000 ms after tuning gives group 11. The unsigned subtraction stays right when the tick
    // count wraps, and the product is computed in 64 bits.
    return (unsigned long long)(GetTickCount() - m_tuneTick) * kGroupsPer10s / 10000ull;
}

RdsGroupBlocks TunerSimulator::GroupFor(const TunerStation& s, unsigned long long n, DWORD ms) {
    RdsStationContent c;
    c.pi = s.pi;
    c.ps = s.ps;
    c.pty = s.pty;
    c.tp = s.tp;
    c.ta = TaOn(s, ms);
    c.af = s.af;
    // Only a text group asks which text is on air.
    if (n % 2 && !s.rt.empty()) {
        // Texts take turns of rtPeriodMs: with three texts of 10000 ms each, 45000 ms is turn 4,
        // which gives index 1. The A/B flag follows the parity of the index.
        const size_t which = size_t(ms / s.rtPeriodMs % s.rt.size());
        c.hasText = true;
        c.text = s.rt[which];
        c.textB = which % 2;
    }
    return RdsStationGroup(c, n);
}

// True means the id belongs to the tuner, even when its value is ignored; false is left for ids it
// does not know.
bool TunerSimulator::OnHostCommand(McuSimulator&, BYTE id, BYTE value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    switch (id) {
    case _ARM_RADIO_REGION:
        StopSearch();
        m_s.region = value < 16 ? value : 0;
        m_mcu.SetStatus(MCU_RADIO_REGION, BYTE(m_s.region));
        // The new region may have narrower limits, so the frequency is brought inside them. The
        // other band's remembered frequency is limited when that band is selected.
        TuneLocked(Clamp(m_s.band, m_s.hz), true);
        return true;
    case _ARM_FM_SEEK_QUALITY:
        // OnSearchStep reads the stop level at each step, so a change also affects a running
        // search.
        m_s.fmStopLevel = value;
        m_mcu.SetStatus(MCU_FM_STOP_LEVEL, value);
        return true;
    case _ARM_AM_SEEK_QUALITY:
        m_s.amStopLevel = value;
        m_mcu.SetStatus(MCU_AM_STOP_LEVEL, value);
        return true;
    case _ARM_RESET_SEEK_QUALITY:
        m_s.fmStopLevel = 23;
        m_s.amStopLevel = 45;
        m_mcu.SetStatus(MCU_FM_STOP_LEVEL, 23);
        m_mcu.SetStatus(MCU_AM_STOP_LEVEL, 45);
        return true;
    case _ARM_RADIO_BAND:
        if (value > 1) return true;
        StopSearch();
        m_s.band = value;
        TuneLocked(Clamp(m_s.band, m_s.lastHz[m_s.band] ? m_s.lastHz[m_s.band] : 1), true);
        return true;
    case _ARM_RADIO_SCAN:
        if (value)
            StartSearch(MCU_RADIO_STATE_SCAN, 1);
        else
            StopSearch();
        return true;
    case _ARM_RADIO_SEEK:
        if (value == MCU_RADIO_UP || value == MCU_RADIO_DOWN)
            StartSearch(MCU_RADIO_STATE_SEEK, value == MCU_RADIO_UP ? 1 : -1);
        else
            StopSearch();
        return true;
    case _ARM_RADIO_STEP:
        if (value != MCU_RADIO_UP && value != MCU_RADIO_DOWN) return true;
        // A search left running would move on from the stepped frequency at its next timer tick.
        StopSearch();
        TuneLocked(StepFrom(m_s.band, m_s.hz, value == MCU_RADIO_UP ? 1 : -1), true);
        return true;
    case _ARM_RADIO_PAUSE:
        m_s.paused = value != 0;
        m_mcu.SetStatus(MCU_RADIO_PAUSED, value ? 1 : 0);
        return true;
    case _ARM_TUNE_ACTION:
        m_action = value;
        return true;
    case _ARM_TUNE_FREQ_HIGH:
        m_freqHigh = value;
        return true;
    case _ARM_TUNE_FREQ_LOW: {
        const int action = m_action;
        // An action serves one frequency only, while the high byte stays stored until it is
        // replaced.
        m_action = 0;
        // Signal, AF and TA work always speak FM; a plain tune speaks the band's form.
        const int band = action == MCU_TUNE_ACTION_TUNE ? m_s.band : 0;
        const DWORD hz = DecodeFreq(band, m_freqHigh, value);
        if (action == MCU_TUNE_ACTION_TUNE || action == MCU_TUNE_ACTION_AF_JUMP) {
            StopSearch();
            TuneLocked(band == m_s.band ? Clamp(band, hz) : hz, true);
        } else if (action == MCU_TUNE_ACTION_SIGNAL_QUERY) {
            // Only remembers the frequency; the two signal queries below answer for it later,
            // without retuning.
            m_queryHz = hz;
        } else if (action == MCU_TUNE_ACTION_AF_CHECK) {
            // Listens to the candidate without moving the tuned frequency.
            m_rdsHz = hz;
            // Group numbers start again at the candidate. The next TuneLocked brings the decoder
            // back to the tuned frequency.
            m_tuneTick = GetTickCount();
            m_lastGroup = 0;
            m_groupReady = false;
        }
        return true;
    }
    case _ARM_QUERY_SIGNAL_STATUS:
        m_mcu.SetStatus(MCU_RADIO_SIGNAL_LEVEL, BYTE(LevelAt(0, m_queryHz)));
        return true;
    case _ARM_QUERY_SIGNAL_DATA: {
        const TunerStation* st = StationAt(0, m_queryHz);
        const int level = LevelAt(0, m_queryHz);
        const WORD words[8] = {
            WORD(0x8000 | (st ? 1 : 0)), WORD(int16_t(level)), WORD(st ? 12 : 80), WORD(st ? 3 : 40), 0, 0,
            WORD(m_queryHz / 100000),    WORD(st ? 1 : 0)};
        BYTE data[16];
        for (int i = 0; i < 8; ++i) {
            // Words go high byte first: the noise floor of 5 is sent as 0 and 5.
            data[2 * i] = BYTE(words[i] >> 8);
            data[2 * i + 1] = BYTE(words[i]);
        }
        SendLong(MCU_SIGNAL_DATA, data, 16);
        return true;
    }
    case _ARM_QUERY_RDS_QUALITY: {
        // 0: no usable RDS here; else better with the level, worse with the errors.
        const TunerStation* st = StationAt(0, m_rdsHz);
        int q = 0;
        if (m_s.band == 0 && st && st->pi && st->level >= 15 && m_s.blockErrorPercent < 100) {
            // Level 60 with 10% errors gives 15 * 90 / 100 = 13. Level 15 with 90% gives 3 * 10 /
            // 100 = 0, raised to 1 because 0 means no RDS.
            q = (st->level / 4) * (100 - m_s.blockErrorPercent) / 100;
            q = q < 1 ? 1 : q > 15 ? 15 : q;
        }
        m_mcu.SetStatus(MCU_RDS_QUALITY, BYTE(q));
        return true;
    }
    case _ARM_GET_RDS_STATUS: {
        const TunerStation* st = m_s.band == 0 ? StationAt(0, m_rdsHz) : nullptr;
        unsigned long long n = GroupIndexNow();
        WORD status = 0x8000;
        // A group is offered only when a newer one than the last has arrived; the first comes
        // about 88 ms after tuning. Requests slower than the group rate work through the backlog
        // one by one, until it exceeds kGroupBuffer and the count jumps ahead.
        if (st && st->pi && n > m_lastGroup) {
            // The decoder's buffer hands the groups over in order; the oldest are lost when it
            // overflows.
            m_lastGroup = n - m_lastGroup > kGroupBuffer ? n - kGroupBuffer + 1 : m_lastGroup + 1;
            // The group's own time, not that of the request: group 57 belongs to 5000 ms.
            // Announcement and text therefore match the moment the group was on air.
            const DWORD at = DWORD(m_lastGroup * 10000ull / kGroupsPer10s);
            m_group = GroupFor(*st, m_lastGroup, at);
            // Damage depends on the group number handed out, so the same group is hurt in the same
            // way after each retune.
            n = m_lastGroup;
            // Damaged blocks, decided per block and group number.
            const WORD bits[4] = {RDS_ERR_A, RDS_ERR_B, RDS_ERR_C, RDS_ERR_D};
            for (int b = 0; b < 4; ++b)
                if (Mix(n * 4 + b) % 100 < uint32_t(m_s.blockErrorPercent)) {
                    // Sets the block's error flag along with changing its data, so the host can
                    // tell which blocks to distrust. The indexing counts on four consecutive WORDs
                    // starting at wA.
                    m_group.wErrors |= bits[b];
                    (&m_group.wA)[b] ^= WORD(Mix(n * 7 + b));
                }
            // The group waits here for the block request; another status request that finds a
            // newer group replaces it.
            m_groupReady = true;
            status = MCU_RDS_STATUS_NEW_GROUP;
        }
        const BYTE data[2] = {BYTE(status >> 8), BYTE(status)};
        SendLong(MCU_RDS_STATUS, data, 2);
        return true;
    }
    case _ARM_GET_RDS_BLOCK: {
        BYTE data[RDS_GROUP_WIRE_SIZE] = {};
        if (m_groupReady) {
            RdsPutGroup(m_group, data);
            // Each group is handed out once. A further request gets zero blocks with error word
            // 0xFF00 and is not counted as read.
            m_groupReady = false;
            ++m_s.groupsRead;
        } else {
            RdsPutGroup(RdsGroupBlocks{0, 0, 0, 0, 0xFF00}, data);
        }
        SendLong(MCU_RDS_BLOCKS, data, sizeof data);
        return true;
    }
    default:
        return false;
    }
}

} // namespace sim
