// The screen size as GetSystemMetrics reports it. The program reads it in static initialisers,
// before main runs, so the first call finds it on its own: the "--screen WxH" option of the
// process's own command line (/proc/self/cmdline), else the environment variable
// MIREVO_SCREEN=WxH, else 800 x 480. plat::SetScreenSize overrides all of them (tests).
#pragma once

#include "platform/Types.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

int GetSystemMetrics(int nIndex);

namespace plat {
void SetScreenSize(int width, int height);
// Forget an override: the next call looks at the command line and environment again.
void ResetScreenSize();
} // namespace plat
