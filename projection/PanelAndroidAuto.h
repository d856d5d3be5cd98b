// The Android Auto page (UI class 23).
#pragma once

#include "platform/Windows.h"

class CPanelBluetoothWrapper;

class CPanelAndroidAuto {
public:
    CPanelAndroidAuto() = default;
    virtual ~CPanelAndroidAuto() = default;
    void SetNightMode(BOOL night);
    void SetBluetoothWrapper(CPanelBluetoothWrapper* wrapper);
    void OnNativeNaviMsg(int kind, int value);
    void SetAutoStart(BOOL flag);
    void SetRdsTAStatus(BOOL on);
    BOOL IsMediaPlaying();
    void OnKey(int code, int event);

    BOOL m_bNight = 0;
    BOOL m_bAutoStart = 0;
    BOOL m_bRdsTA = 0;
    CPanelBluetoothWrapper* m_pBluetooth = nullptr;
};
