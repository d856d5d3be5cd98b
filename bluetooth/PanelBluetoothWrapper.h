// The Bluetooth controller (0x4FFFF).
#pragma once

#include "platform/Windows.h"
#include "bluetooth/BtEventMsg.h"

class CPanelBluetoothMain;
class CPanelBluetoothTalking;
class CPanelBluetoothA2dp;
class CSmartBarMedia;

class CPanelBluetoothWrapper {
public:
    CPanelBluetoothWrapper() = default;
    virtual ~CPanelBluetoothWrapper() = default;
    void SetPanels(CPanelBluetoothMain* main, CPanelBluetoothTalking* talking, CPanelBluetoothA2dp* music);
    void SetSmartBarMedia(CSmartBarMedia* bar);
    void OnCarPlayMsg(int type, int value);
    LRESULT OnBluetoothCommand(int command, int param);
    void OnBTEvent(int unused, BtEventMsg* msg);
    BOOL IsPlaying();
    void OnKey(int code, int event);

    CPanelBluetoothMain* m_pMain = nullptr;
    CPanelBluetoothTalking* m_pTalking = nullptr;
    CPanelBluetoothA2dp* m_pMusic = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
};
