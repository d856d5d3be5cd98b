// The time-zone record of the unit's clock settings ("Time Zones" registry data, DST rules).
#pragma once

#include "platform/Types.h"

// StandardDate / DaylightDate: the yearly change-over instants (month, day-of-week, week of the
// month in wDay, hour...) as the unit's clock settings keep them.
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

// The unit's zone, kept in its state (never the host's). A fresh unit runs in UTC with no names.
// As on the unit, the clock keeps local time: UTC = local + Bias + StandardBias, or + DaylightBias
// while daylight time is in force (SetDaylightTime; the clock does not decide that by itself).
// TIME_ZONE_ID_DAYLIGHT / _STANDARD for a zone with a daylight rule, TIME_ZONE_ID_UNKNOWN without.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);
// The local time stays as it was; UTC moves by the change of bias, and the new zone starts in
// standard time. Biases must lie within a day.
BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* lpTimeZoneInformation);
// Whether the zone's daylight bias is in force; the local time stays, UTC moves.
void SetDaylightTime(DWORD dst);
// UTC and local file times, by the bias in force.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime);

namespace plat {
// The instant of a zone's change-over rule in a year. The rule is either absolute (wYear set: that
// month, day and time, taken in the year asked) or, as zone records keep it, relative (wYear 0:
// weekday wDayOfWeek of week wDay of the month, 5 meaning the last). False for a rule that is no
// date (month 0) or out of range.
bool TransitionInYear(const SYSTEMTIME& rule, WORD year, SYSTEMTIME* out);
} // namespace plat
