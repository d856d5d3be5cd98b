// The panel factory's table: one builder per UI class. A builder constructs the class's panels,
// initialises and wires them and registers them with the application object (registry order is
// creation order); it answers 1 when the panel asked for exists afterwards.
#pragma once

#include <initializer_list>
#include <new>

#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "gl/PanelGL.h"

typedef BOOL (*PanelBuilder)(CGUI_Quorel* gui, PanelId id);

// The builder of a class, null for a class without panels (or whose pages are not built).
PanelBuilder GetPanelBuilder(DWORD idClass);
// Replaces the builder of a class (test pages); returns the one it replaced.
PanelBuilder SetPanelBuilder(DWORD idClass, PanelBuilder builder);

// A class that needs no panel: the factory reports success.
BOOL BuildNoPanel(CGUI_Quorel* gui, PanelId id);

// What a page receives from the application object after its initialisation.
enum PanelWiring : DWORD {
    WIRE_NONE = 0,
    WIRE_COMMANDER = 1,     // the MCU link
    WIRE_PARKING_BRAKE = 2, // the stored parking-brake state
};

// A page and its id, for the classes whose pages are made together.
struct PanelEntry {
    CPanelGL* panel;
    PanelId id;
};
// Initialises the pages in the order given; when any could not be made (null) or initialised,
// deletes them all and answers FALSE. Nothing is registered yet: the caller links them first.
BOOL InitPanels(CGUI_Quorel* gui, std::initializer_list<PanelEntry> pages);
// Registers the pages in the order given (registry order is creation order).
void RegisterPanels(CGUI_Quorel* gui, std::initializer_list<PanelEntry> pages);

// The page of class T under id: the registered one, or a new one made (before runs ahead of its
// initialisation), initialised, given the MCU link and registered; null when it cannot be made.
template <class T> T* FindOrMakePanel(CGUI_Quorel* gui, PanelId id, void (*before)(T*) = nullptr) {
    if (auto* p = dynamic_cast<T*>(gui->FindPanel(id))) return p;
    T* page = new (std::nothrow) T;
    if (!page) return nullptr;
    if (before) before(page);
    if (!gui->InitPanel(page, id)) {
        delete page;
        return nullptr;
    }
    page->SetCommander(gui->m_pCommander);
    gui->RegisterPanel(page, id);
    return page;
}

// The builder of a class with one page of class T: under kFixedId, or under the id asked for when
// kFixedId is 0. A class's fixed page is built once even when another page id of it is asked for.
template <class T, PanelId kFixedId = 0, DWORD kWiring = WIRE_NONE>
BOOL BuildPage(CGUI_Quorel* gui, PanelId id) {
    const PanelId pid = kFixedId ? kFixedId : id;
    if (!gui->FindPanel(pid)) {
        T* page = new (std::nothrow) T;
        if (!page) return FALSE;
        if (!gui->InitPanel(page, pid)) {
            delete page;
            return FALSE;
        }
        if (kWiring & WIRE_COMMANDER) page->SetCommander(gui->m_pCommander);
        if (kWiring & WIRE_PARKING_BRAKE) page->OnParkingBrakeChange(gui->m_iParkingBrake);
        gui->RegisterPanel(page, pid);
    }
    return gui->FindPanel(id) != nullptr;
}
