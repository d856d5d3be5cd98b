// The about page of the settings screen.
#pragma once

#include "platform/Windows.h"

class CPanelSettingAbout {
public:
    CPanelSettingAbout() = default;
    virtual ~CPanelSettingAbout() = default;
};
