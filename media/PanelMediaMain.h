// The media playing page (0x20000).
#pragma once

#include "platform/Windows.h"

class CPanelMediaMain {
public:
    CPanelMediaMain() = default;
    virtual ~CPanelMediaMain() = default;
};
