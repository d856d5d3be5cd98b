// The panel factory's builder of the settings class: the settings screen with every settings page.
#pragma once

#include "core/PanelId.h"

class CGUI_Quorel;

BOOL BuildSettingPanels(CGUI_Quorel* gui, PanelId id);
