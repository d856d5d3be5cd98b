// The settings screen (0xAFFFF), owner of every settings page.
#pragma once

#include "platform/Windows.h"

class CLED;
class CAppConfigProxy;
class CAudioCodec;
struct PasswordBoxRequest;

class CPanelSettingWrapper {
public:
    CPanelSettingWrapper() = default;
    virtual ~CPanelSettingWrapper() = default;
    void SetAudioCodec(CAudioCodec* codec);
    void ShowPasswordBox(const PasswordBoxRequest* request);
    void SetPasswordBoxState(int type, int value);
    void OnVolumeChanged(int kind, int value);
    void OnLedChanged();
    void OnLcdBrightnessChanged();
    void OnHeadlightOn(BOOL night);
    void OnThemeChanged();
    void OnDeviceChanged();
    void OnMACChanged();
    void SetBluetoothPageFlag(int value);
    void OnBluetoothStatus(int item, int value);
    void OnCameraTypeChange(int value);
    void OnRearColorSignalChange(int signal);
    void OnBackgroundChanged(int value, void* data);
    void OnDabServiceStartReady(int a, int b);
    void OnCarPlayMsg(int type, int value);

    CLED* m_pLED = nullptr;
    CAppConfigProxy* m_pConfig = nullptr;
    CAudioCodec* m_pAudioCodec = nullptr;
};
