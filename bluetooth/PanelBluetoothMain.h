// The phone page (0x40000).
#pragma once

#include "platform/Windows.h"

class CPanelBluetoothMain {
public:
    CPanelBluetoothMain() = default;
    virtual ~CPanelBluetoothMain() = default;
};
