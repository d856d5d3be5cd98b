#include "ipod/IPodPanels.h"

#include <new>

#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "ipod/PaneliPodLibrary.h"
#include "ipod/PaneliPodMain.h"
#include "ipod/PaneliPodWrapper.h"

BOOL BuildIPodPanels(CGUI_Quorel* gui, PanelId id) {
    const PanelId idLibrary = MAKE_PANEL_ID(UI_CLASS_IPOD, 1), idMain = MAKE_PANEL_ID(UI_CLASS_IPOD, 0);
    const PanelId idWrapper = MAKE_PANEL_ID(UI_CLASS_IPOD, PANEL_PAGE_WRAPPER);
    if (!gui->FindPanel(idWrapper)) {
        auto* library = new (std::nothrow) CPaneliPodLibrary;
        auto* main = new (std::nothrow) CPaneliPodMain;
        auto* wrapper = new (std::nothrow) CPaneliPodWrapper;
        if (!library || !main || !wrapper || !gui->InitPanel(library, idLibrary) ||
            !gui->InitPanel(main, idMain) || !gui->InitPanel(wrapper, idWrapper)) {
            delete library;
            delete main;
            delete wrapper;
            return FALSE;
        }
        main->SetSmartBarMedia(gui->m_pBarMedia);
        main->OnParkingBrakeChange(gui->m_iParkingBrake);
        gui->RegisterPanel(library, idLibrary);
        gui->RegisterPanel(main, idMain);
        gui->RegisterPanel(wrapper, idWrapper);
        wrapper->SetPanels(main, library);
        for (const int source : {11, 6, 9, 8, 14})
            wrapper->SetSourceAvailable(source, intptr_t(gui->m_sourceAvailable[source]));
    }
    return gui->FindPanel(id) != nullptr;
}
