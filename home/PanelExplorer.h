// The file-explorer page (0x1D0000).
#pragma once

#include "platform/Windows.h"

struct ExplorerRequest;

class CPanelExplorer {
public:
    CPanelExplorer() = default;
    virtual ~CPanelExplorer() = default;
    void SetNotification(const ExplorerRequest* request);
};
