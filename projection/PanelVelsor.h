// The page of the Velsor client program (UI class 11).
#pragma once

#include "platform/Windows.h"

class CPanelVelsor {
public:
    CPanelVelsor() = default;
    virtual ~CPanelVelsor() = default;
};
