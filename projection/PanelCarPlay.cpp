#include "projection/PanelCarPlay.h"

// What these do comes with the smartphone projection; until then they do nothing.
void CPanelCarPlay::OnCarPlayMsg(int, int) {}
void CPanelCarPlay::SetNightMode(BOOL night) {
    m_bNight = night ? 1 : 0;
}
void CPanelCarPlay::OnNotifyRdsTAStatus(BOOL, int) {}
void CPanelCarPlay::OnKey(int, int) {}
void CPanelCarPlay::AutoQuitSiri() {}
void CPanelCarPlay::OnScreenCheckTimer() {}
void CPanelCarPlay::AutoSwitchNativeUI() {}
