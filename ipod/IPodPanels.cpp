/*
 * Builds the three iPod panels together on the first request and links them through the wrapper;
 * later requests only look up the id.
 */
#include "ipod/IPodPanels.h"

#include <new>

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "ipod/PaneliPodLibrary.h"
#include "ipod/PaneliPodMain.h"
#include "ipod/PaneliPodWrapper.h"

BOOL BuildIPodPanels(CGUI_Quorel* gui, PanelId id) {
    const PanelId idLibrary = MAKE_PANEL_ID(UI_CLASS_IPOD, 1), idMain = MAKE_PANEL_ID(UI_CLASS_IPOD, 0);
    const PanelId idWrapper = MAKE_PANEL_ID(UI_CLASS_IPOD, PANEL_PAGE_WRAPPER);
    // The wrapper stands for all three, since they are registered in one call.
    if (!gui->FindPanel(idWrapper)) {
        auto* library = new (std::nothrow) CPaneliPodLibrary;
        auto* main = new (std::nothrow) CPaneliPodMain;
        auto* wrapper = new (std::nothrow) CPaneliPodWrapper;
        if (!InitPanels(gui, {{library, idLibrary}, {main, idMain}, {wrapper, idWrapper}})) return FALSE;
        // The new panels missed earlier changes, so they take the present brake state and source
        // flags from the GUI.
        main->SetSmartBarMedia(gui->m_pBarMedia);
        main->OnParkingBrakeChange(gui->m_iParkingBrake);
        RegisterPanels(gui, {{library, idLibrary}, {main, idMain}, {wrapper, idWrapper}});
        wrapper->SetPanels(main, library);
        for (const int source : {11, 6, 9, 8, 14})
            wrapper->SetSourceAvailable(source, intptr_t(gui->m_sourceAvailable[source]));
    }
    return gui->FindPanel(id) != nullptr;
}
