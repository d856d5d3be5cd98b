// The keyboard page (0x1E0000).
#pragma once

#include "platform/Windows.h"

struct KeyboardRequest;

class CPanelKeyboard {
public:
    CPanelKeyboard() = default;
    virtual ~CPanelKeyboard() = default;
    void SetNotification(const KeyboardRequest* request);
};
