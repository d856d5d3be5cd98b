// The page of the NubRel client program (UI class 22).
#pragma once

#include "platform/Windows.h"

class CPanelNubRel {
public:
    CPanelNubRel() = default;
    virtual ~CPanelNubRel() = default;
};
