// What the projection pages (CarPlay, Android Auto) share about the head unit's pages and sources.
#pragma once

#include "core/KeyEventManager.h"
#include "platform/Types.h"

// A page a projection page may hand the screen back to: the source and content classes 2 to 26,
// but not class 16.
inline bool IsReturnPageClass(DWORD cls) {
    return cls >= 2 && cls <= 26 && cls != 16;
}

// The remembered source plays on again: a press and release of the resume key (93).
inline void PressResumeKey() {
    CKeyEventManager::GetInstance().OnPress(93);
    CKeyEventManager::GetInstance().OnRelease(93, 0);
}
