#include "media/PanelImageWrapper.h"

// What these do comes with the media player; until then they do nothing.
void CPanelImageWrapper::SetPanels(CPanelImageMain* main, CPanelImageLibrary* library) {
    m_pMain = main;
    m_pLibrary = library;
}
void CPanelImageWrapper::SetSourceAvailable(int, int) {}
void CPanelImageWrapper::OnImagePlayerCommand(int, int) {}
