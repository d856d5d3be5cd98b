#include "home/PanelMessageBox.h"

// What these do comes with the home screen; until then they do nothing.
void CPanelMessageBox::SetNotification(const MessageBoxRequest*) {}
void CPanelMessageBox::Close() {
    m_bShown = 0;
}
