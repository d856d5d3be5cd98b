// The MAC-address page (0x260000).
#pragma once

#include "platform/Windows.h"

class CPanelSetMAC {
public:
    CPanelSetMAC() = default;
    virtual ~CPanelSetMAC() = default;
};
