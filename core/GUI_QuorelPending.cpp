// Operations of the application object that the input routing, the MCU status handling and the
// key handling call, and whose own parts come later. Each does nothing until its part replaces it.
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"

void CGUI_Quorel::ActivateRenderLogo() {}                      // logo
void CGUI_Quorel::OnMuteKey(BOOL) {}                           // mute and volume
void CGUI_Quorel::StepVolume(int) {}                           // mute and volume
void CGUI_Quorel::SetUserVolume(int) {}                        // mute and volume
void CGUI_Quorel::ApplyVolume(int, int, int, int, int, int) {} // mute and volume
BOOL CGUI_Quorel::IsNaviSpeechActive() {
    return 0;
} // mute and volume
void CGUI_Quorel::NextSource() {}                       // audio sources
// Until the audio sources reopen the last source, the first page is the home page.
void CGUI_Quorel::AutoOpenSRC() {
    SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
} // audio sources
