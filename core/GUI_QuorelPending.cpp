// Operations of the application object that the input routing, the MCU status handling and the
// key handling call, and whose own parts come later. Each does nothing until its part replaces it.
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"

void CGUI_Quorel::PowerOn() {}                                 // power operations
void CGUI_Quorel::RequestPowerOn() {}                          // power operations
void CGUI_Quorel::PowerIdle() {}                               // power operations
void CGUI_Quorel::RequestPowerIdle() {}                        // power operations
void CGUI_Quorel::ScreenOn() {}                                // power operations
void CGUI_Quorel::ScreenOff() {}                               // power operations
void CGUI_Quorel::OnRearViewPrepare(int) {}                    // reverse gear and rear view
void CGUI_Quorel::ActivateRenderLogo() {}                      // logo
void CGUI_Quorel::SetBacklightLevel(int, BOOL, BOOL) {} // backlight
