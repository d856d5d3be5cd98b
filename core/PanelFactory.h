// The panel factory's table: one builder per UI class. A builder constructs the class's panels,
// initialises and wires them and registers them with the application object (registry order is
// creation order); it answers 1 when the panel asked for exists afterwards.
#pragma once

#include "core/PanelId.h"

class CGUI_Quorel;

typedef BOOL (*PanelBuilder)(CGUI_Quorel* gui, PanelId id);

// The builder of a class, null for a class without panels (or whose pages are not built).
PanelBuilder GetPanelBuilder(DWORD idClass);
// Replaces the builder of a class (test pages); returns the one it replaced.
PanelBuilder SetPanelBuilder(DWORD idClass, PanelBuilder builder);

// A class that needs no panel: the factory reports success.
BOOL BuildNoPanel(CGUI_Quorel* gui, PanelId id);
