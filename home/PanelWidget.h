// The tile page inside the home page.
#pragma once

#include "platform/Windows.h"

class CPanelWidget {
public:
    CPanelWidget() = default;
    virtual ~CPanelWidget() = default;
};
