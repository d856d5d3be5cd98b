/*
 * Builds the settings wrapper panel on the first request for a settings page, registers it, and
 * answers whether the requested page is then known.
 */
#include "settings/SettingsPanels.h"

#include <new>

#include "core/GUI_Quorel.h"
#include "settings/PanelSettingWrapper.h"

BOOL BuildSettingPanels(CGUI_Quorel* gui, PanelId id) {
    const PanelId wrapper = MAKE_PANEL_ID(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER);
    if (!gui->FindPanel(wrapper)) {
        auto* page = new (std::nothrow) CPanelSettingWrapper;
        if (!page) return FALSE;
        // The advanced and about pages take these from the wrapper while it initialises them.
        page->SetLED(gui->m_pLED);
        page->SetConfigProxy(gui->m_pConfig);
        // A page whose initialisation failed was not registered here, so it is deleted and a later
        // request starts afresh.
        if (!gui->InitPanel(page, wrapper)) {
            delete page;
            return FALSE;
        }
        page->SetAudioCodec(gui->m_pAudioCodec);
        page->SetCommander(gui->m_pCommander);
        gui->RegisterPanel(page, wrapper);
    }
    return gui->FindPanel(id) != nullptr;
}
