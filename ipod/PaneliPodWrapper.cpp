#include "ipod/PaneliPodWrapper.h"

// What these do comes with the iPod; until then they do nothing.
void CPaneliPodWrapper::SetPanels(CPaneliPodMain* main, CPaneliPodLibrary* library) {
    m_pMain = main;
    m_pLibrary = library;
}
void CPaneliPodWrapper::SetSourceAvailable(int, int) {}
void CPaneliPodWrapper::OnIpodCommand(int, int) {}
void CPaneliPodWrapper::OnIapMsg(int, int) {}
BOOL CPaneliPodWrapper::IsPlaying() {
    return 0;
}
