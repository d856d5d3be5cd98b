// The quick horizontal swipe the playing pages turn into next and previous: a scroll gesture (id 8)
// starting above y = 400 whose velocity (the low 16 bits of the arguments' upper word, signed)
// exceeds 1000. The direction sits in the next four bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/DisplayEscape.h"

enum SwipeKind : int { SWIPE_NONE = 0, SWIPE_LEFT = 2, SWIPE_RIGHT = 4 };

// SWIPE_LEFT or SWIPE_RIGHT for such a swipe, SWIPE_NONE for anything else (null included).
inline int SwipeDirection(const void* gesture) {
    if (!gesture) return SWIPE_NONE;
    GESTUREINFO gi{};
    std::memcpy(&gi, gesture, sizeof gi);
    if (gi.dwID != 8 || gi.ptsLocation.y >= 400) return SWIPE_NONE;
    const DWORD upper = DWORD(gi.ullArguments >> 32);
    const int velocity = int(int16_t(upper & 0xFFFF));
    const int direction = int((upper >> 16) & 0xF);
    if (velocity <= 1000) return SWIPE_NONE;
    return direction == SWIPE_LEFT || direction == SWIPE_RIGHT ? direction : SWIPE_NONE;
}
