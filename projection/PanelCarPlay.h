// The CarPlay page (UI class 14).
#pragma once

#include "platform/Windows.h"

class CPanelCarPlay {
public:
    CPanelCarPlay() = default;
    virtual ~CPanelCarPlay() = default;
    void OnCarPlayMsg(int type, int value);
    void SetNightMode(BOOL night);
    void OnNotifyRdsTAStatus(BOOL on, int value);
    void OnKey(int code, int event);
    void AutoQuitSiri();
    void OnScreenCheckTimer();
    void AutoSwitchNativeUI();

    BOOL m_bNight = 0;
};
