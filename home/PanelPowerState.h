// The power-state page (0x210000).
#pragma once

#include "platform/Windows.h"

class CPanelPowerState {
public:
    CPanelPowerState() = default;
    virtual ~CPanelPowerState() = default;
};
