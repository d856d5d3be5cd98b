#include "projection/PanelAndroidAuto.h"

// What these do comes with the smartphone projection; until then they do nothing.
void CPanelAndroidAuto::SetNightMode(BOOL night) {
    m_bNight = night ? 1 : 0;
}
void CPanelAndroidAuto::SetBluetoothWrapper(CPanelBluetoothWrapper* wrapper) {
    m_pBluetooth = wrapper;
}
void CPanelAndroidAuto::OnNativeNaviMsg(int, int) {}
void CPanelAndroidAuto::SetAutoStart(BOOL flag) {
    m_bAutoStart = flag ? 1 : 0;
}
void CPanelAndroidAuto::SetRdsTAStatus(BOOL on) {
    m_bRdsTA = on ? 1 : 0;
}
BOOL CPanelAndroidAuto::IsMediaPlaying() {
    return 0;
}
void CPanelAndroidAuto::OnKey(int, int) {}
