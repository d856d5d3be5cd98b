#include "media/PanelImageMain.h"

// What these do comes with the media player; until then they do nothing.
void CPanelImageMain::OnTouchData(const BYTE*) {}
void CPanelImageMain::SetNightFlag(BOOL night) {
    m_bNight = night ? 1 : 0;
}
