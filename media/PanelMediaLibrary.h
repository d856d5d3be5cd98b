// The media library page (0x20001).
#pragma once

#include "platform/Windows.h"

class CPanelMediaLibrary {
public:
    CPanelMediaLibrary() = default;
    virtual ~CPanelMediaLibrary() = default;
};
