// The navigation page (0x70000).
#pragma once

#include "platform/Windows.h"

// The virtual destructor allows deletion through a CPanelApp pointer; the handlers are not
// virtual, so derived classes cannot override them.
class CPanelApp {
public:
    CPanelApp() = default;
    virtual ~CPanelApp() = default;
    void OnCarPlayMsg(int type, int value);
    void OnAndroidAutoMsg(int type, int value);
    void OnSRMsg(int state, int flag);
    void OnTAStatus(BOOL on);
};
