// The media controller (0x2FFFF).
#pragma once

#include "platform/Windows.h"

class CPanelMediaMain;
class CPanelMediaLibrary;
class CPanelMediaDevice;
class CSmartBarMedia;

class CPanelMediaWrapper {
public:
    CPanelMediaWrapper() = default;
    virtual ~CPanelMediaWrapper() = default;
    void SetPanels(CPanelMediaMain* main, CPanelMediaLibrary* library, CPanelMediaDevice* device);
    void SetSmartBarMedia(CSmartBarMedia* bar);
    void SetSourceAvailable(int index, int value);
    void OnCarPlayMsg(int type, int value);
    void OnAndroidAutoMsg(int type, int value);
    void OnMediaPlayerCommand(int command, int param);
    void OnMuteDone(BOOL mute);
    BOOL IsPlaying();
    void RefreshDeviceList();

    CPanelMediaMain* m_pMain = nullptr;
    CPanelMediaLibrary* m_pLibrary = nullptr;
    CPanelMediaDevice* m_pDevice = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
    BOOL m_bPlaying = 0;
};
