// The panel factory's builder of the iPod class: the browse page, the now-playing page and the
// controller, made together and linked through the controller.
#pragma once

#include "core/PanelFactory.h"

BOOL BuildIPodPanels(CGUI_Quorel* gui, PanelId id);
