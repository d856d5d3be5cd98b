// The iPod library page (0xD0001).
#pragma once

#include "platform/Windows.h"

class CPaneliPodLibrary {
public:
    CPaneliPodLibrary() = default;
    virtual ~CPaneliPodLibrary() = default;
};
