// What the application object passes to the radio's controller.
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "radio/PanelRadioWrapper.h"

namespace {
// The cast is unchecked, so whatever is registered under the radio class with page 0xFFFF must be
// a CPanelRadioWrapper. Null means there is no such panel yet.
CPanelRadioWrapper* RadioController(CGUI_Quorel* gui) {
    return static_cast<CPanelRadioWrapper*>(gui->FindPanel(MAKE_PANEL_ID(UI_CLASS_RADIO, 0xFFFF)));
}
} // namespace

// A command creates the missing radio panel and looks it up again; if creation fails, the result
// is 0. The timers and the notification below never create it and simply do nothing without it.
LRESULT CGUI_Quorel::OnRadioCommand(WPARAM wParam, LPARAM lParam) {
    CPanelRadioWrapper* radio = RadioController(this);
    if (!radio && CreatePanel(MAKE_PANEL_ID(UI_CLASS_RADIO, 0xFFFF))) radio = RadioController(this);
    return radio ? radio->OnRadioCommand(static_cast<int>(wParam), lParam) : 0;
}

void CGUI_Quorel::OnTimerRadioMain() {
    if (CPanelRadioWrapper* radio = RadioController(this)) radio->UpdateRadioPlayInfo();
}

void CGUI_Quorel::OnTimerRadioTA() {
    if (CPanelRadioWrapper* radio = RadioController(this)) radio->OnRadioMonitorTA();
}

LRESULT CGUI_Quorel::OnRadioNotify(WPARAM wParam, LPARAM) {
    if (CPanelRadioWrapper* radio = RadioController(this)) radio->OnDabFmSwitch(wParam);
    return 0;
}
