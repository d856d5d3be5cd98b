// The panel factory's builder of UI class 4: the controller, the phone, in-call and music pages,
// made together and linked through the controller.
#pragma once

#include "core/PanelFactory.h"

BOOL BuildBluetoothPanels(CGUI_Quorel* gui, PanelId id);
