#include "bluetooth/PanelBluetoothWrapper.h"

// What these do comes with the Bluetooth; until then they do nothing.
void CPanelBluetoothWrapper::SetPanels(CPanelBluetoothMain* main, CPanelBluetoothTalking* talking, CPanelBluetoothA2dp* music) {
    m_pMain = main;
    m_pTalking = talking;
    m_pMusic = music;
}
void CPanelBluetoothWrapper::SetSmartBarMedia(CSmartBarMedia* bar) {
    m_pBarMedia = bar;
}
void CPanelBluetoothWrapper::OnCarPlayMsg(int, int) {}
LRESULT CPanelBluetoothWrapper::OnBluetoothCommand(int, int) {
    return 0;
}
void CPanelBluetoothWrapper::OnBTEvent(int, BtEventMsg* msg) {
    FreeBtEventMsg(msg); // the handler owns the record
}
BOOL CPanelBluetoothWrapper::IsPlaying() {
    return 0;
}
void CPanelBluetoothWrapper::OnKey(int, int) {}
