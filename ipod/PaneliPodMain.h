// The iPod playing page (0xD0000).
#pragma once

#include "platform/Windows.h"

class CPaneliPodMain {
public:
    CPaneliPodMain() = default;
    virtual ~CPaneliPodMain() = default;
};
