#include "media/PanelMediaWrapper.h"

// What these do comes with the media player; until then they do nothing.
void CPanelMediaWrapper::SetPanels(CPanelMediaMain* main, CPanelMediaLibrary* library, CPanelMediaDevice* device) {
    m_pMain = main;
    m_pLibrary = library;
    m_pDevice = device;
}
void CPanelMediaWrapper::SetSmartBarMedia(CSmartBarMedia* bar) {
    m_pBarMedia = bar;
}
void CPanelMediaWrapper::SetSourceAvailable(int, int) {}
void CPanelMediaWrapper::OnCarPlayMsg(int, int) {}
void CPanelMediaWrapper::OnAndroidAutoMsg(int, int) {}
void CPanelMediaWrapper::OnMediaPlayerCommand(int, int) {}
void CPanelMediaWrapper::OnMuteDone(BOOL) {}
BOOL CPanelMediaWrapper::IsPlaying() {
    return m_bPlaying;
}
void CPanelMediaWrapper::RefreshDeviceList() {}
