// The general page of the settings screen.
#pragma once

#include "platform/Windows.h"

class CPanelSettingGeneral {
public:
    CPanelSettingGeneral() = default;
    virtual ~CPanelSettingGeneral() = default;
};
