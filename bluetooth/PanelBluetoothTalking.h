// The in-call page (0x40001).
#pragma once

#include "platform/Windows.h"

class CPanelBluetoothTalking {
public:
    CPanelBluetoothTalking() = default;
    virtual ~CPanelBluetoothTalking() = default;
};
