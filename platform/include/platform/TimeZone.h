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
