// The storage-device page (UI class 32).
#pragma once

#include "platform/Windows.h"

class CPanelDevConnectMgr {
public:
    CPanelDevConnectMgr() = default;
    virtual ~CPanelDevConnectMgr() = default;
};
