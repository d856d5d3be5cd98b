// The picture controller (0x11FFFF).
#pragma once

#include "platform/Windows.h"

class CPanelImageMain;
class CPanelImageLibrary;

class CPanelImageWrapper {
  public:
    CPanelImageWrapper() = default;
    virtual ~CPanelImageWrapper() = default;
    void SetPanels(CPanelImageMain* main, CPanelImageLibrary* library);
    void SetSourceAvailable(int index, int value);
    void OnImagePlayerCommand(int command, int param);

    CPanelImageMain* m_pMain = nullptr;
    CPanelImageLibrary* m_pLibrary = nullptr;
};
