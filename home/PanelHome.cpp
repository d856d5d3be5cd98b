#include "home/PanelHome.h"

// What these do comes with the home screen; until then they do nothing.
CWidgetGL* CPanelHome::GetWidget(int) {
    return nullptr;
}
void CPanelHome::OnAvailableSourceChanged(int, int) {}
void CPanelHome::OperateWidget(int, int, int, void*) {}
void CPanelHome::RefreshWidgets() {}
void CPanelHome::SetCanBusPresent(BOOL present) {
    m_bCanBusPresent = present ? 1 : 0;
}
