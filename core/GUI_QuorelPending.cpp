// Operations of the application object that the input routing, the MCU status handling and the
// key handling call, and whose own parts come later. Each does nothing until its part replaces it.
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"

