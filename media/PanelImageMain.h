// The picture viewer page (0x110000).
#pragma once

#include "platform/Windows.h"

class CPanelImageMain {
  public:
    CPanelImageMain() = default;
    virtual ~CPanelImageMain() = default;
    void OnTouchData(const BYTE* packet);
    void SetNightFlag(BOOL night);

    BOOL m_bNight = 0;
};
