#include "home/PanelGuidanceTest.h"

// What these do comes with the home screen; until then they do nothing.
void CPanelGuidanceTest::OnAndroidAutoMsg(int, int) {}
