// The guidance-voice test page (0x180000).
#pragma once

#include "platform/Windows.h"

class CPanelGuidanceTest {
public:
    CPanelGuidanceTest() = default;
    virtual ~CPanelGuidanceTest() = default;
    void OnAndroidAutoMsg(int type, int value);
};
