#include "home/PanelApp.h"

// What these do comes with the home screen; until then they do nothing.
void CPanelApp::OnCarPlayMsg(int, int) {}
void CPanelApp::OnAndroidAutoMsg(int, int) {}
void CPanelApp::OnSRMsg(int, int) {}
void CPanelApp::OnTAStatus(BOOL) {}
