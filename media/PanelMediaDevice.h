// The media device page (0x20002).
#pragma once

#include "platform/Windows.h"

class CPanelMediaDevice {
public:
    CPanelMediaDevice() = default;
    virtual ~CPanelMediaDevice() = default;
};
