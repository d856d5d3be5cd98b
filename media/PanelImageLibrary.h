// The picture library page (0x110001).
#pragma once

#include "platform/Windows.h"

class CPanelImageLibrary {
  public:
    CPanelImageLibrary() = default;
    virtual ~CPanelImageLibrary() = default;
};
