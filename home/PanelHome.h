// The home page (0x1FFFF) with its tiles.
#pragma once

#include "platform/Windows.h"

class CWidgetGL;

class CPanelHome {
public:
    CPanelHome() = default;
    virtual ~CPanelHome() = default;
    CWidgetGL* GetWidget(int code);
    void OnAvailableSourceChanged(int index, int value);
    void OperateWidget(int type, int id, int op, void* data);
    void RefreshWidgets();
    void SetCanBusPresent(BOOL present);

    BOOL m_bCanBusPresent = 0;
};
