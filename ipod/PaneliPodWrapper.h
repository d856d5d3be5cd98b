// The iPod controller (0xDFFFF).
#pragma once

#include "platform/Windows.h"

class CPaneliPodMain;
class CPaneliPodLibrary;

class CPaneliPodWrapper {
public:
    CPaneliPodWrapper() = default;
    virtual ~CPaneliPodWrapper() = default;
    void SetPanels(CPaneliPodMain* main, CPaneliPodLibrary* library);
    void SetSourceAvailable(int index, int value);
    void OnIpodCommand(int command, int param);
    void OnIapMsg(int type, int value);
    BOOL IsPlaying();

    CPaneliPodMain* m_pMain = nullptr;
    CPaneliPodLibrary* m_pLibrary = nullptr;
};
