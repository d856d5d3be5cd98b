// The Bluetooth music page (0x40002).
#pragma once

#include "platform/Windows.h"

class CPanelBluetoothA2dp {
public:
    CPanelBluetoothA2dp() = default;
    virtual ~CPanelBluetoothA2dp() = default;
};
