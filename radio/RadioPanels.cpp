/*
 * Finds or creates the three radio panels in one pass, whichever of them was asked for, and hands
 * the controller its two pages and the media bar.
 */
#include "radio/RadioPanels.h"

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "radio/PanelRadioLibrary.h"
#include "radio/PanelRadioMain.h"
#include "radio/PanelRadioWrapper.h"

BOOL BuildRadioPanels(CGUI_Quorel* gui, PanelId id) {
    const DWORD main = MAKE_PANEL_ID(UI_CLASS_RADIO, 0), library = MAKE_PANEL_ID(UI_CLASS_RADIO, 1),
                wrapper = MAKE_PANEL_ID(UI_CLASS_RADIO, 0xFFFF);
    // The controller's presence stands for the whole set, so a later request neither creates nor
    // links again.
    if (!gui->FindPanel(wrapper)) {
        auto* lib = FindOrMakePanel<CPanelRadioLibrary>(gui, library);
        auto* page = FindOrMakePanel<CPanelRadioMain>(gui, main);
        auto* ctl = FindOrMakePanel<CPanelRadioWrapper>(gui, wrapper);
        if (ctl) {
            ctl->SetPanels(page, lib);
            ctl->SetMediaBar(gui->m_pBarMedia);
        }
    }
    return gui->FindPanel(id) != nullptr;
}
