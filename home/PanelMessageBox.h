// The message-box page (0x1C0000).
#pragma once

#include "platform/Windows.h"

struct MessageBoxRequest;

class CPanelMessageBox {
public:
    CPanelMessageBox() = default;
    virtual ~CPanelMessageBox() = default;
    void SetNotification(const MessageBoxRequest* request);
    void Close();

    BOOL m_bShown = 0;
};
