#include "settings/PanelSettingWrapper.h"

// What these do comes with the settings pages; until then they do nothing.
void CPanelSettingWrapper::SetAudioCodec(CAudioCodec* codec) {
    m_pAudioCodec = codec;
}
void CPanelSettingWrapper::ShowPasswordBox(const PasswordBoxRequest*) {}
void CPanelSettingWrapper::SetPasswordBoxState(int, int) {}
void CPanelSettingWrapper::OnVolumeChanged(int, int) {}
void CPanelSettingWrapper::OnLedChanged() {}
void CPanelSettingWrapper::OnLcdBrightnessChanged() {}
void CPanelSettingWrapper::OnHeadlightOn(BOOL) {}
void CPanelSettingWrapper::OnThemeChanged() {}
void CPanelSettingWrapper::OnDeviceChanged() {}
void CPanelSettingWrapper::OnMACChanged() {}
void CPanelSettingWrapper::SetBluetoothPageFlag(int) {}
void CPanelSettingWrapper::OnBluetoothStatus(int, int) {}
void CPanelSettingWrapper::OnCameraTypeChange(int) {}
void CPanelSettingWrapper::OnRearColorSignalChange(int) {}
void CPanelSettingWrapper::OnBackgroundChanged(int, void*) {}
void CPanelSettingWrapper::OnDabServiceStartReady(int, int) {}
void CPanelSettingWrapper::OnCarPlayMsg(int, int) {}
