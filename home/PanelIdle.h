// The idle-clock page (0x100000).
#pragma once

#include "platform/Windows.h"

class CPanelIdle {
public:
    CPanelIdle() = default;
    virtual ~CPanelIdle() = default;
};
