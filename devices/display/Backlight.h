// The one way the program sets the display backlight: "bkl1:" takes the level, and the top-level
// window hears of every level that is notified.
#pragma once

#include "platform/Types.h"

#define IOCTL_BACKLIGHT_SET 0x220004

// A level equal to the last notified one is skipped unless bForce; bNotify records the level and
// sends WM_BACKLIGHT_LEVEL to the top-level window. An unavailable driver is opened again next time.
void SetBacklightLevel(int level, BOOL bForce, BOOL bNotify);

namespace backlight {
// The last level notified (-1 before any).
int LastNotifiedLevel();
// Tests: forget the device handle and the last level, as at process start.
void Reset();
} // namespace backlight
