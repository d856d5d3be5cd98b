// The panel factory's builder of the radio's class: the station list (0x30001), the main page
// (0x30000) and the controller (0x3FFFF), created together and linked through the controller.
#pragma once

#include "core/PanelFactory.h"

BOOL BuildRadioPanels(CGUI_Quorel* gui, PanelId id);
