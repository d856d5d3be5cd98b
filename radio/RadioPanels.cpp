#include "radio/RadioPanels.h"

#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "radio/PanelRadioLibrary.h"
#include "radio/PanelRadioMain.h"
#include "radio/PanelRadioWrapper.h"

namespace {

template <class T> T* Make(CGUI_Quorel* gui, DWORD id) {
    if (auto* p = static_cast<T*>(gui->FindPanel(id))) return p;
    T* page = new (std::nothrow) T;
    if (!page) return nullptr;
    if (!gui->InitPanel(page, id)) {
        delete page;
        return nullptr;
    }
    page->SetCommander(gui->m_pCommander);
    gui->RegisterPanel(page, id);
    return page;
}

} // namespace

BOOL BuildRadioPanels(CGUI_Quorel* gui, PanelId id) {
    const DWORD main = MAKE_PANEL_ID(UI_CLASS_RADIO, 0), library = MAKE_PANEL_ID(UI_CLASS_RADIO, 1),
                wrapper = MAKE_PANEL_ID(UI_CLASS_RADIO, 0xFFFF);
    if (!gui->FindPanel(wrapper)) {
        auto* lib = Make<CPanelRadioLibrary>(gui, library);
        auto* page = Make<CPanelRadioMain>(gui, main);
        auto* ctl = Make<CPanelRadioWrapper>(gui, wrapper);
        if (ctl) {
            ctl->SetPanels(page, lib);
            ctl->SetMediaBar(gui->m_pBarMedia);
        }
    }
    return gui->FindPanel(id) != nullptr;
}
