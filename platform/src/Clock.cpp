// The unit's date and time: an offset over the one clock, never the host's clock or time zone.
// The offset and the zone are the unit's own: kept in its state folder so a set time and a chosen
// zone survive a restart. Any thread may call these; one lock guards the state.
//
// As on the unit, the local time is what the clock keeps: a new zone leaves the local time where it
// was and moves UTC. UTC = local + Bias + StandardBias (the kernel applies no daylight bias of its
// own: the settings pages move the local time when they want daylight saving).
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <time.h>

#include "FilesInternal.h"
#include "KernelInternal.h"
#include "platform/Log.h"
#include "platform/TimeZone.h"
#include "platform/Unit.h"

namespace {

constexpr int64_t kMsPerDay = 86400000LL;
constexpr int64_t kMsPerMinute = 60000;
// Links two epochs: stored times count milliseconds from 1601, as FILETIME does, while the
// calendar helpers count days from 1970.
constexpr int64_t kDays1601To1970 = 134774;
// The virtual clock's day one: 2024-01-01 00:00:00 UTC, in ms since 1601.
constexpr int64_t kVirtualBaseMs = (kDays1601To1970 + 19723) * kMsPerDay;

// UTC is baseMs + NowMs() + adjustMs. Setting the time changes only adjustMs, and that is the part
// written to the unit's clock file; baseMs is worked out anew in each run.
struct TimeState {
    std::mutex lock;
    bool initialised = false;
    int64_t baseMs = 0;   // UTC (ms since 1601) at clock ms 0
    int64_t adjustMs = 0; // SetSystemTime / SetLocalTime
    // All zero means UTC, the state before a zone is loaded or set.
    TIME_ZONE_INFORMATION zone{};
    bool daylight = false; // SetDaylightTime: the daylight bias is in force
};

TimeState& T() {
    // Allocated once and not deleted, so the lock and state stay usable by threads that still ask
    // for the time while the process exits.
    static TimeState* t = new TimeState;
    return *t;
}

int64_t HostUtcMsAtClockZero() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t wall =
        (kDays1601To1970 * kMsPerDay) + static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // Taking the elapsed clock time off the wall time leaves the UTC of clock ms 0. The host clock
    // is read just for this anchor, so a later change to it does not move the unit's time.
    return wall - static_cast<int64_t>(plat::detail::RealNowMs());
}

// Call with t.lock held.
void InitLocked(TimeState& t) {
    if (t.initialised) return;
    t.initialised = true;
    // NowMs() is subtracted so that UTC starts at the fixed day whatever the virtual clock shows.
    // With NowMs() at 5000 the base is kVirtualBaseMs - 5000, and adding NowMs() back gives
    // kVirtualBaseMs.
    t.baseMs = plat::IsVirtualClock() ? kVirtualBaseMs - static_cast<int64_t>(plat::NowMs())
                                      : HostUtcMsAtClockZero();
}

int64_t UtcNowMs() {
    // Takes the lock itself, and the mutex is not recursive, so code already holding it must do
    // this sum inline, as SetUtcNowMs does.
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    InitLocked(t);
    return t.baseMs + static_cast<int64_t>(plat::NowMs()) + t.adjustMs;
}

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // lets one month formula serve every year. 2024-03-01: era 5, yoe 24, doy 0, doe 8766, so
    // 730485 + 8766 - 719468 = 19783.
    y -= m <= 2;
    // The - 399 makes the division round down for negative years; plain integer division would
    // round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    // Moves day 0 to 0000-03-01, the start of a 400-year era of 146097 days. Day 19783 becomes
    // 739251: era 5, doe 8766, yoe 24, doy 0, hence 2024-03-01.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era
    // even on its last day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Checks every field except wDayOfWeek, which is ignored, and writes *ms only on success.
// 1601-01-02 00:00:01.500 gives 1 * 86400000 + 1500 = 86401500.
bool ToMs(const SYSTEMTIME& st, int64_t* ms) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    unsigned dim = kDays[st.wMonth - 1] + ((st.wMonth == 2 && IsLeap(st.wYear)) ? 1 : 0);
    if (st.wDay > dim || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    *ms = days * kMsPerDay + ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000LL + st.wMilliseconds;
    return true;
}

void FromMs(int64_t ms, SYSTEMTIME* st) {
    // A local time can fall before 1601 when the bias is negative. It is held at the epoch, since
    // the division and remainder below need a value that is not negative.
    if (ms < 0) ms = 0;
    int64_t days = ms / kMsPerDay;
    int64_t rest = ms % kMsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days - kDays1601To1970, &y, &m, &d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / 3600000);
    st->wMinute = static_cast<WORD>(rest / 60000 % 60);
    st->wSecond = static_cast<WORD>(rest / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(rest % 1000);
}

constexpr const char* kClockStateName = "clock";

// "offset_ms=<signed decimal>\n"; false for anything else.
bool ParseClockState(const std::string& text, int64_t* offset) {
    static const std::string kKey = "offset_ms=";
    if (text.compare(0, kKey.size(), kKey) != 0) return false;
    const char* begin = text.c_str() + kKey.size();
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    // At least one digit is needed, and the number must end the text or its line:
    // "offset_ms=-3600000\n" passes, "offset_ms=12x" does not.
    if (errno != 0 || end == begin || (*end != '\n' && *end != '\0')) return false;
    *offset = static_cast<int64_t>(v);
    return true;
}

void SaveClockState(int64_t offset) {
    const std::string path = plat::UnitStatePath(kClockStateName);
    if (path.empty()) return; // no unit: the offset lives for this run only
    const std::string text = "offset_ms=" + std::to_string(offset) + "\n";
    // A failed write is only logged; the new time stays in force for this run.
    if (!plat::files::WriteHostFileAtomically(path, text.data(), text.size()))
        DebugPrintfA("ERR:[Clock]: cannot save the clock offset to %s\r\n", path.c_str());
}

void SetUtcNowMs(int64_t utc) {
    TimeState& t = T();
    int64_t offset;
    {
        std::lock_guard<std::mutex> g(t.lock);
        InitLocked(t);
        // Solves UTC = base + now + adjust for adjust. If base + now is 1000000 and utc is
        // 1060000, the adjustment becomes 60000.
        t.adjustMs = utc - t.baseMs - static_cast<int64_t>(plat::NowMs());
        offset = t.adjustMs;
    }
    // Saved after the lock is released, so other threads can read the time during the file write.
    SaveClockState(offset);
}

// Minutes to add to local time for UTC.
int64_t ZoneBiasMinutes(const TIME_ZONE_INFORMATION& z, bool daylight) {
    // With Bias -60, StandardBias 0 and DaylightBias -60 the result is -60 in standard time and
    // -120 in daylight time.
    return static_cast<int64_t>(z.Bias) + static_cast<int64_t>(daylight ? z.DaylightBias : z.StandardBias);
}

// The zone file: the record, then the daylight flag as a DWORD.
struct ZoneState {
    TIME_ZONE_INFORMATION zone;
    DWORD daylight;
};
// The struct is written and read as raw bytes, so its size is the file format: 172 bytes of zone
// and 4 of flag. A different layout would make saved zone files unreadable.
static_assert(sizeof(ZoneState) == 176);

// local = UTC + BiasMs().
int64_t BiasMs() {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    // The sign flips because a Windows bias is what local time lacks to UTC: -60 minutes gives
    // +3600000 ms. This function takes the lock, so it must not be called with it held.
    return -ZoneBiasMinutes(t.zone, t.daylight) * 60000;
}

constexpr const char* kZoneStateName = "timezone";

void SaveZoneState(const TIME_ZONE_INFORMATION& z, bool daylight) {
    const std::string path = plat::UnitStatePath(kZoneStateName);
    if (path.empty()) return;
    const ZoneState state{z, daylight ? 1u : 0u};
    if (!plat::files::WriteHostFileAtomically(path, &state, sizeof(state)))
        DebugPrintfA("ERR:[Clock]: cannot save the time zone to %s\r\n", path.c_str());
}

// A zone read back: names terminated, biases within a day.
bool PlausibleZone(TIME_ZONE_INFORMATION* z) {
    // Writes into the caller's record, cutting an unterminated name at its last character, so
    // callers pass a copy they may change.
    z->StandardName[31] = 0;
    z->DaylightName[31] = 0;
    // Both ends are excluded: 1439 minutes passes, 1440 does not. Each bias is checked alone, not
    // their sum.
    auto inDay = [](LONG m) { return m > -24 * 60 && m < 24 * 60; };
    return inDay(z->Bias) && inDay(z->StandardBias) && inDay(z->DaylightBias);
}

} // namespace

namespace plat {

// Returns to UTC with no adjustment and takes a new base from the clock now in use. The saved
// files are left alone.
void detail::ResetLocalTimeForClock() {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    t.initialised = false;
    t.adjustMs = 0;
    t.zone = TIME_ZONE_INFORMATION{};
    t.daylight = false;
    InitLocked(t);
}

// Reads both files before taking the lock, then installs the results together. The files are
// independent: a missing one silently gives zero values, a damaged one is logged and replaced by
// zeros without affecting the other.
void detail::LoadClockOffsetFromUnit() {
    int64_t offset = 0;
    const std::string path = UnitStatePath(kClockStateName);
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        char buf[64] = {};
        const size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
        std::fclose(f);
        if (!ParseClockState(std::string(buf, n), &offset)) {
            DebugPrintfA("ERR:[Clock]: %s is damaged; the clock runs without offset\r\n", path.c_str());
            offset = 0;
        }
    }
    ZoneState zone{};
    const std::string zonePath = UnitStatePath(kZoneStateName);
    if (FILE* f = zonePath.empty() ? nullptr : std::fopen(zonePath.c_str(), "rb")) {
        char extra = 0;
        const size_t n = std::fread(&zone, 1, sizeof(zone), f);
        // The file must end right after the record. The extra one-byte read has to fail, so 175 or
        // 177 bytes both count as damaged.
        const bool whole = n == sizeof(zone) && std::fread(&extra, 1, 1, f) == 0;
        std::fclose(f);
        if (!whole || zone.daylight > 1 || !PlausibleZone(&zone.zone)) {
            DebugPrintfA("ERR:[Clock]: %s is damaged; the clock runs in UTC\r\n", zonePath.c_str());
            zone = ZoneState{};
        }
    }
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    InitLocked(t);
    t.adjustMs = offset;
    t.zone = zone.zone;
    t.daylight = zone.daylight != 0;
}

// Takes minutes to add to UTC, the opposite sign of Bias: 120 stores Bias -120. adjustMs is
// untouched, so UTC stays and local time moves, unlike in SetTimeZoneInformation, and nothing is
// saved.
void SetLocalTimeBias(int64_t biasMinutes) {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    t.zone = TIME_ZONE_INFORMATION{};
    t.zone.Bias = static_cast<LONG>(-biasMinutes);
    t.daylight = false;
}

// Turns a daylight or standard changeover rule into a date in the given year. A rule with its own
// year keeps its month and day but takes the year passed in; 29 February then fails in a common
// year.
bool TransitionInYear(const SYSTEMTIME& rule, WORD year, SYSTEMTIME* out) {
    if (!out || rule.wMonth < 1 || rule.wMonth > 12) return false;
    SYSTEMTIME st = rule;
    st.wYear = year;
    if (rule.wYear == 0) {
        // Relative form: weekday wDayOfWeek (0 Sunday) of week wDay (1..4, 5 = the last) of the month.
        if (rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6) return false;
        SYSTEMTIME first = st;
        first.wDay = 1;
        first.wHour = first.wMinute = first.wSecond = first.wMilliseconds = 0;
        int64_t ms;
        if (!ToMs(first, &ms)) return false;
        const int firstWeekday = static_cast<int>((ms / kMsPerDay + 1) % 7); // 1601-01-01: Monday
        // Finds the first wanted weekday, then adds whole weeks. Last Sunday of March 2024: the
        // 1st is a Friday (5), so 1 + 2 + 28 = 31.
        int day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + 7 * (rule.wDay - 1);
        static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int dim = kDays[rule.wMonth - 1] + ((rule.wMonth == 2 && IsLeap(year)) ? 1 : 0);
        // Week 5 may run past the month's end. Last Sunday of April 2024: the 1st is a Monday,
        // giving 1 + 6 + 28 = 35, which steps back to 28.
        while (day > dim)
            day -= 7;
        st.wDay = static_cast<WORD>(day);
    }
    int64_t ms;
    if (!ToMs(st, &ms)) return false;
    // The round trip through milliseconds fills in the wDayOfWeek that belongs to the resulting
    // date.
    FromMs(ms, out);
    return true;
}

} // namespace plat

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime) FromMs(UtcNowMs(), lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime) FromMs(UtcNowMs() + BiasMs(), lpSystemTime);
}

BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime) {
    int64_t ms;
    if (!lpSystemTime || !ToMs(*lpSystemTime, &ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetUtcNowMs(ms);
    return TRUE;
}

BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime) {
    int64_t ms;
    if (!lpSystemTime || !ToMs(*lpSystemTime, &ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Local time less the bias is UTC: at one hour ahead, 12:00 local is stored as 11:00.
    SetUtcNowMs(ms - BiasMs());
    return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
    if (!lpTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    *lpTimeZoneInformation = t.zone;
    // A zone without a daylight date reports UNKNOWN even while the daylight flag is on, though
    // the flag still counts in the bias.
    if (t.zone.DaylightDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
    return t.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void SetDaylightTime(DWORD dst) {
    TimeState& t = T();
    TIME_ZONE_INFORMATION zone;
    int64_t offset;
    {
        std::lock_guard<std::mutex> g(t.lock);
        InitLocked(t);
        const bool daylight = dst != 0;
        // Without a change there is nothing to shift or save, so repeated calls write no files.
        if (daylight == t.daylight) return;
        // Moves UTC against the bias so that local time stays put. Going from -60 to -120 minutes
        // takes 3600000 ms off UTC, while BiasMs() grows by the same amount.
        t.adjustMs +=
            (ZoneBiasMinutes(t.zone, daylight) - ZoneBiasMinutes(t.zone, t.daylight)) * kMsPerMinute;
        t.daylight = daylight;
        zone = t.zone;
        offset = t.adjustMs;
    }
    SaveClockState(offset);
    SaveZoneState(zone, dst != 0);
}

BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* lpTimeZoneInformation) {
    if (!lpTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy, because PlausibleZone terminates the names in place and the caller's record is
    // const.
    TIME_ZONE_INFORMATION zone = *lpTimeZoneInformation;
    if (!PlausibleZone(&zone)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TimeState& t = T();
    int64_t offset;
    {
        std::lock_guard<std::mutex> g(t.lock);
        InitLocked(t);
        // The local time stays; UTC follows the new bias. A new zone starts in standard time.
        t.adjustMs += (ZoneBiasMinutes(zone, false) - ZoneBiasMinutes(t.zone, t.daylight)) * kMsPerMinute;
        // Replaced only after the shift above has used the old zone and flag. From -120 to -540
        // minutes, UTC moves back 420 minutes.
        t.zone = zone;
        t.daylight = false;
        offset = t.adjustMs;
    }
    SaveClockState(offset);
    SaveZoneState(zone, false);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
    if (!lpFileTime || !lpLocalFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ft = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    // FILETIME counts 100 ns units, 10000 to the millisecond. The bias in force now is applied,
    // whatever date the file time holds.
    const int64_t shift = BiasMs() * 10000;
    // Refuses a result before 1601, which would wrap to a huge unsigned value. Keeping the top two
    // bits clear leaves room for the signed addition.
    if ((shift < 0 && ft < static_cast<uint64_t>(-shift)) || (ft >> 62)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t local = static_cast<uint64_t>(static_cast<int64_t>(ft) + shift);
    lpLocalFileTime->dwLowDateTime = static_cast<DWORD>(local);
    lpLocalFileTime->dwHighDateTime = static_cast<DWORD>(local >> 32);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
    if (!lpLocalFileTime || !lpFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ft =
        (static_cast<uint64_t>(lpLocalFileTime->dwHighDateTime) << 32) | lpLocalFileTime->dwLowDateTime;
    // The reverse shift: one hour ahead of UTC gives -36000000000, so a local time smaller than
    // that is refused.
    const int64_t shift = -BiasMs() * 10000;
    if ((shift < 0 && ft < static_cast<uint64_t>(-shift)) || (ft >> 62)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t utc = static_cast<uint64_t>(static_cast<int64_t>(ft) + shift);
    lpFileTime->dwLowDateTime = static_cast<DWORD>(utc);
    lpFileTime->dwHighDateTime = static_cast<DWORD>(utc >> 32);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
    int64_t ms;
    if (!lpSystemTime || !lpFileTime || !ToMs(*lpSystemTime, &ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The year limit in ToMs keeps this product within 64 bits.
    uint64_t ft = static_cast<uint64_t>(ms) * 10000;
    lpFileTime->dwLowDateTime = static_cast<DWORD>(ft);
    lpFileTime->dwHighDateTime = static_cast<DWORD>(ft >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    if (!lpFileTime || !lpSystemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ft = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    if (ft >> 63) { // beyond what SYSTEMTIME holds
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Parts below a millisecond are dropped: 19999 units become 1 ms.
    FromMs(static_cast<int64_t>(ft / 10000), lpSystemTime);
    return TRUE;
}
