// The page of the Ferrimo client program (UI class 18).
#pragma once

#include "platform/Windows.h"

class CPanelFerrimo {
public:
    CPanelFerrimo() = default;
    virtual ~CPanelFerrimo() = default;
};
