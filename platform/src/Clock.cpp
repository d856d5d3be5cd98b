// The unit's date and time: an offset over the one clock, never the host's clock or time zone.
// The offset is the unit's own: kept in its state folder so a set time survives a restart.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <time.h>

#include "FilesInternal.h"
#include "KernelInternal.h"
#include "platform/Log.h"
#include "platform/Unit.h"

namespace {

constexpr int64_t kMsPerDay = 86400000LL;
constexpr int64_t kDays1601To1970 = 134774;
// The virtual clock's day one: 2024-01-01 00:00:00 UTC, in ms since 1601.
constexpr int64_t kVirtualBaseMs = (kDays1601To1970 + 19723) * kMsPerDay;

struct TimeState {
    std::mutex lock;
    bool initialised = false;
    int64_t baseMs = 0;   // UTC (ms since 1601) at clock ms 0
    int64_t adjustMs = 0; // SetSystemTime / SetLocalTime
    int64_t biasMinutes = 0;
};

TimeState& T() {
    static TimeState* t = new TimeState;
    return *t;
}

int64_t HostUtcMsAtClockZero() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t wall =
        (kDays1601To1970 * kMsPerDay) + static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return wall - static_cast<int64_t>(plat::detail::RealNowMs());
}

void InitLocked(TimeState& t) {
    if (t.initialised) return;
    t.initialised = true;
    t.baseMs = plat::IsVirtualClock() ? kVirtualBaseMs - static_cast<int64_t>(plat::NowMs())
                                      : HostUtcMsAtClockZero();
}

int64_t UtcNowMs() {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    InitLocked(t);
    return t.baseMs + static_cast<int64_t>(plat::NowMs()) + t.adjustMs;
}

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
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
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (errno != 0 || end == begin || (*end != '\n' && *end != '\0')) return false;
    *offset = static_cast<int64_t>(v);
    return true;
}

void SaveClockState(int64_t offset) {
    const std::string path = plat::UnitStatePath(kClockStateName);
    if (path.empty()) return; // no unit: the offset lives for this run only
    const std::string text = "offset_ms=" + std::to_string(offset) + "\n";
    if (!plat::files::WriteHostFileAtomically(path, text.data(), text.size()))
        DebugPrintfA("ERR:[Clock]: cannot save the clock offset to %s\r\n", path.c_str());
}

void SetUtcNowMs(int64_t utc) {
    TimeState& t = T();
    int64_t offset;
    {
        std::lock_guard<std::mutex> g(t.lock);
        InitLocked(t);
        t.adjustMs = utc - t.baseMs - static_cast<int64_t>(plat::NowMs());
        offset = t.adjustMs;
    }
    SaveClockState(offset);
}

int64_t BiasMs() {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    return t.biasMinutes * 60000;
}

} // namespace

namespace plat {

void detail::ResetLocalTimeForClock() {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    t.initialised = false;
    t.adjustMs = 0;
    t.biasMinutes = 0;
    InitLocked(t);
}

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
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    InitLocked(t);
    t.adjustMs = offset;
}

void SetLocalTimeBias(int64_t biasMinutes) {
    TimeState& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    t.biasMinutes = biasMinutes;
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
    SetUtcNowMs(ms - BiasMs());
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
    int64_t ms;
    if (!lpSystemTime || !lpFileTime || !ToMs(*lpSystemTime, &ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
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
    FromMs(static_cast<int64_t>(ft / 10000), lpSystemTime);
    return TRUE;
}
