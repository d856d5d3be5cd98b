// The one place that knows every page class: a class joins the factory with one row here.
#include "core/PanelFactory.h"

#include "core/GUI_Quorel.h"
#include "devices/vehicle/PanelVehicleInfoWrapper.h"
#include "gl/PanelGL.h"
#include "home/PanelExplorer.h"
#include "home/PanelHome.h"
#include "home/PanelKeyboard.h"
#include "home/PanelMessageBox.h"
#include "home/StatusBarEx.h"
#include "home/PanelIdle.h"
#include "home/PanelDevConnectMgr.h"
#include "home/PanelGuidanceTest.h"
#include "home/PanelPowerState.h"
#include "devices/update/PanelUpdate.h"
#include "radio/RadioPanels.h"
#include "bluetooth/BluetoothPanels.h"
#include "settings/SettingsPanels.h"

#include "media/PanelImageLibrary.h"
#include "media/PanelImageMain.h"
#include "media/PanelImageWrapper.h"
#include "media/PanelMediaDevice.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaMain.h"
#include "media/PanelMediaWrapper.h"

#include "devices/update/PanelUpdateARM.h"
#include "devices/update/PanelNaviUpdate.h"
#include "core/AppConfigProxy.h"
#include "devices/mhl/PanelMHL.h"
#include "devices/display/PanelTouch.h"
#include "projection/PanelAndroidAuto.h"
#include "projection/PanelCarPlay.h"
#include "projection/PanelSetMAC.h"
#include "projection/PanelFerrimo.h"
#include "projection/PanelNubRel.h"
#include "projection/PanelVelsor.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "ipod/IPodPanels.h"

namespace {

// The media class: the controller, the playing page, the library and the device list, made and
// linked together.
BOOL BuildMediaPanels(CGUI_Quorel* gui, PanelId id) {
    const PanelId idWrapper = MAKE_PANEL_ID(UI_CLASS_MEDIA, PANEL_PAGE_WRAPPER);
    const PanelId idLibrary = MAKE_PANEL_ID(UI_CLASS_MEDIA, 1), idDevice = MAKE_PANEL_ID(UI_CLASS_MEDIA, 2);
    const PanelId idMain = MAKE_PANEL_ID(UI_CLASS_MEDIA, 0);
    // The wrapper's id answers for all four pages, as they are registered together. Asking for
    // some other page of the class therefore does not build a second set.
    if (!gui->FindPanel(idWrapper)) {
        auto* wrapper = new (std::nothrow) CPanelMediaWrapper;
        auto* main = new (std::nothrow) CPanelMediaMain;
        auto* library = new (std::nothrow) CPanelMediaLibrary;
        auto* device = new (std::nothrow) CPanelMediaDevice;
        // On failure InitPanels has already deleted whatever was made, so these pointers must not
        // be touched again. Nothing is registered then, and a later request starts afresh.
        if (!InitPanels(gui,
                        {{wrapper, idWrapper}, {main, idMain}, {library, idLibrary}, {device, idDevice}}))
            return FALSE;
        wrapper->SetSmartBarMedia(gui->m_pBarMedia);
        // Linked ahead of the brake call below, which reaches the pages through the wrapper.
        wrapper->SetPanels(main, library, device);
        wrapper->OnParkingBrakeChange(gui->m_iParkingBrake); // the pages hear the stored state too
        wrapper->SetSmartBarVolume(gui->m_pBarVolume);
        RegisterPanels(gui, {{wrapper, idWrapper}, {main, idMain}, {library, idLibrary}, {device, idDevice}});
    }
    // Building the group is not enough for success: a media page number other than these four
    // still gets FALSE.
    return gui->FindPanel(id) != nullptr;
}

// The picture viewer: the library, the picture page and the controller, in that order, linked; the
// library then hears which storage devices are there.
BOOL BuildImagePanels(CGUI_Quorel* gui, PanelId id) {
    const PanelId idLibrary = MAKE_PANEL_ID(UI_CLASS_IMAGE, 1), idMain = MAKE_PANEL_ID(UI_CLASS_IMAGE, 0);
    const PanelId idWrapper = MAKE_PANEL_ID(UI_CLASS_IMAGE, PANEL_PAGE_WRAPPER);
    if (!gui->FindPanel(idWrapper)) {
        auto* library = new (std::nothrow) CPanelImageLibrary;
        auto* main = new (std::nothrow) CPanelImageMain;
        auto* wrapper = new (std::nothrow) CPanelImageWrapper;
        if (!InitPanels(gui, {{library, idLibrary}, {main, idMain}, {wrapper, idWrapper}})) return FALSE;
        // Told directly, because the wrapper is not linked to the page until SetPanels below.
        main->OnParkingBrakeChange(gui->m_iParkingBrake);
        RegisterPanels(gui, {{library, idLibrary}, {main, idMain}, {wrapper, idWrapper}});
        wrapper->SetPanels(main, library);
        // Comes after SetPanels, since the library hears of the devices through the wrapper. The
        // numbers index m_sourceAvailable and are passed on as the source ids.
        for (const unsigned source : {9u, 8u, 14u})
            wrapper->SetSourceAvailable(source, static_cast<int>(gui->m_sourceAvailable[source]));
    }
    return gui->FindPanel(id) != nullptr;
}

// Class 25: the launcher of the program at the settings' navigation-update path.
BOOL BuildNaviUpdate(CGUI_Quorel* gui, PanelId id) {
    const PanelId pid = MAKE_PANEL_ID(UI_CLASS_NAVI_UPDATE, 0);
    if (!gui->FindPanel(pid)) {
        // Without a configuration object the page is constructed with a null path.
        const WCHAR* path =
            gui->m_pConfig ? gui->m_pConfig->GetString(Settings::strNaviUpdatePath).GetText() : nullptr;
        auto* page = new (std::nothrow) CPanelNaviUpdate(151, path, u"NaviUpdate");
        if (!page) return FALSE;
        if (!gui->InitPanel(page, pid)) {
            delete page;
            return FALSE;
        }
        gui->RegisterPanel(page, pid);
    }
    return gui->FindPanel(id) != nullptr;
}

// Class 9: the wrapper with the MCU link; it makes first contact with the CAN box once built.
BOOL BuildVehicleInfo(CGUI_Quorel* gui, PanelId id) {
    // Noted before BuildPage runs, because afterwards the lookup succeeds for an old page as well
    // as a new one. This keeps Connect(1) from being repeated on an existing wrapper; by then
    // WIRE_COMMANDER has given it the MCU link.
    const bool existed = gui->FindPanel(PANEL_ID_VEHICLE) != nullptr;
    if (!BuildPage<CPanelVehicleInfoWrapper, PANEL_ID_VEHICLE, WIRE_COMMANDER>(gui, id)) return FALSE;
    if (!existed)
        if (auto* w = static_cast<CPanelVehicleInfoWrapper*>(gui->FindPanel(PANEL_ID_VEHICLE))) w->Connect(1);
    return TRUE;
}

// Class 8: the phone mirroring page shows its picture through the application's video window.
BOOL BuildMHL(CGUI_Quorel* gui, PanelId id) {
    if (!BuildPage<CPanelMHL, 0x80000>(gui, id)) return FALSE;
    // BuildPage has no wiring flag for the video window, so the registered page is fetched back by
    // its id and given it here.
    if (auto* p = static_cast<CPanelMHL*>(gui->FindPanel(0x80000))) p->SetVideoWindow(gui->m_pVideoWindow);
    return TRUE;
}

// Class 23: the Android Auto page, told the headlights and the parking brake, and given the
// Bluetooth controller for the pairing handshake.
BOOL BuildAndroidAuto(CGUI_Quorel* gui, PanelId id) {
    if (!gui->FindPanel(PANEL_ID_ANDROID_AUTO)) {
        auto* page = new (std::nothrow) CPanelAndroidAuto;
        if (!page) return FALSE;
        if (!gui->InitPanel(page, PANEL_ID_ANDROID_AUTO)) {
            delete page;
            return FALSE;
        }
        page->SetCommander(gui->m_pCommander);
        // Pages are made on demand and may have missed earlier changes, so the stored headlight
        // and brake states are handed over before the page is registered.
        page->SetNightMode(gui->m_bNightMode);
        page->OnParkingBrakeChange(gui->m_iParkingBrake);
        // The Bluetooth wrapper is looked up, not created. If it is not registered yet,
        // dynamic_cast of null gives null and the page receives that.
        page->SetBluetoothWrapper(
            dynamic_cast<CPanelBluetoothWrapper*>(gui->FindPanel(PANEL_ID_BLUETOOTH_WRAPPER)));
        gui->RegisterPanel(page, PANEL_ID_ANDROID_AUTO);
    }
    return gui->FindPanel(id) != nullptr;
}

// Class 14: the CarPlay page, given the volume and media bars, the headlights and the brake.
BOOL BuildCarPlay(CGUI_Quorel* gui, PanelId id) {
    constexpr PanelId kCarPlay = MAKE_PANEL_ID(UI_CLASS_CARPLAY, PANEL_PAGE_WRAPPER);
    if (!gui->FindPanel(kCarPlay)) {
        auto* page = new (std::nothrow) CPanelCarPlay;
        if (!page) return FALSE;
        // The one setter called before InitPanel, so that the bars are already in place while the
        // page initialises. The others follow once initialisation has succeeded.
        page->SetBars(gui->m_pBarVolume, gui->m_pBarMedia);
        if (!gui->InitPanel(page, kCarPlay)) {
            delete page;
            return FALSE;
        }
        page->SetCommander(gui->m_pCommander);
        page->SetNightMode(gui->m_bNightMode);
        page->OnParkingBrakeChange(gui->m_iParkingBrake);
        // Speech may have begun before this page existed; the page is then told of the start it
        // could not hear.
        if (gui->m_bSpeechOn) page->OnSpeechStart();
        gui->RegisterPanel(page, kCarPlay);
    }
    return gui->FindPanel(id) != nullptr;
}

// One class and its builder. The table is not const because SetPanelBuilder overwrites the builder
// in place. RowOf takes the first match, so a second row for the same class would have no effect.
struct PanelClassRow {
    DWORD idClass;
    PanelBuilder builder;
};

// Classes that have no panels (5, 6, 7, 12, 20, 21, 26, 27, 31, 35, 37) have no row.
PanelClassRow g_panelClasses[] = {
    {UI_CLASS_HOME, &BuildPage<CPanelHome, PANEL_ID_HOME>},
    {UI_CLASS_MEDIA, &BuildMediaPanels},
    {UI_CLASS_RADIO, &BuildRadioPanels},
    {UI_CLASS_BLUETOOTH, &BuildBluetoothPanels},
    {UI_CLASS_MHL, &BuildMHL},
    {UI_CLASS_VEHICLE, &BuildVehicleInfo},
    {UI_CLASS_SETTING, &BuildSettingPanels},
    {UI_CLASS_VELSOR, &BuildPage<CPanelVelsor, MAKE_PANEL_ID(UI_CLASS_VELSOR, 0xFFFF)>},
    {UI_CLASS_IPOD, &BuildIPodPanels},
    {UI_CLASS_CARPLAY, &BuildCarPlay},
    {15, &BuildNoPanel},
    {UI_CLASS_IDLE, &BuildPage<CPanelIdle, 0x100000>},
    {UI_CLASS_IMAGE, &BuildImagePanels},
    {UI_CLASS_FERRIMO, &BuildPage<CPanelFerrimo, MAKE_PANEL_ID(UI_CLASS_FERRIMO, 0xFFFF)>},
    {UI_CLASS_UPDATE_ARM, &BuildPage<CPanelUpdateARM, MAKE_PANEL_ID(UI_CLASS_UPDATE_ARM, 0)>},
    {UI_CLASS_NUBREL, &BuildPage<CPanelNubRel, MAKE_PANEL_ID(UI_CLASS_NUBREL, 0xFFFF)>},
    {UI_CLASS_ANDROID_AUTO, &BuildAndroidAuto},
    {UI_CLASS_GUIDANCE_TEST, &BuildPage<CPanelGuidanceTest, MAKE_PANEL_ID(UI_CLASS_GUIDANCE_TEST, 0)>},
    {UI_CLASS_NAVI_UPDATE, &BuildNaviUpdate},
    {UI_CLASS_MESSAGE_BOX, &BuildPage<CPanelMessageBox, MAKE_PANEL_ID(UI_CLASS_MESSAGE_BOX, 0)>},
    {UI_CLASS_EXPLORER, &BuildPage<CPanelExplorer, MAKE_PANEL_ID(UI_CLASS_EXPLORER, 0)>},
    {UI_CLASS_KEYBOARD, &BuildPage<CPanelKeyboard, MAKE_PANEL_ID(UI_CLASS_KEYBOARD, 0)>},
    {UI_CLASS_DEV_CONNECT, &BuildPage<CPanelDevConnectMgr, MAKE_PANEL_ID(UI_CLASS_DEV_CONNECT, 0)>},
    {UI_CLASS_POWER_STATE, &BuildPage<CPanelPowerState, MAKE_PANEL_ID(UI_CLASS_POWER_STATE, 0)>},
    {UI_CLASS_UPDATE, &BuildPage<CPanelUpdate, 0x220000, WIRE_COMMANDER>},
    {UI_CLASS_TOUCH_TEST, &BuildPage<CPanelTouch, MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0)>},
    {UI_CLASS_SET_MAC, &BuildPage<CPanelSetMAC, MAKE_PANEL_ID(UI_CLASS_SET_MAC, 0)>},
};

// Test builders for classes without a row.
PanelBuilder g_extraBuilders[UI_CLASS_LAST + 1] = {};

// Returns a pointer into the table itself, not a copy, which is what lets SetPanelBuilder change
// the row.
PanelClassRow* RowOf(DWORD idClass) {
    for (PanelClassRow& r : g_panelClasses)
        if (r.idClass == idClass) return &r;
    return nullptr;
}

} // namespace

// Registers nothing, so for class 15 CreatePanel reports success while FindPanel still returns
// null. Callers must not take TRUE as proof that a panel exists.
BOOL BuildNoPanel(CGUI_Quorel*, PanelId) {
    return TRUE;
}

// Works in passes: all pointers are checked before any page is initialised, so one failed
// allocation means no page is set up at all. The && stops further InitPanel calls after the first
// failure. If the second of four pages fails, the third and fourth are not initialised, yet all
// four are deleted.
BOOL InitPanels(CGUI_Quorel* gui, std::initializer_list<PanelEntry> pages) {
    bool ok = true;
    for (const PanelEntry& p : pages)
        ok = ok && p.panel;
    for (const PanelEntry& p : pages)
        ok = ok && gui->InitPanel(p.panel, p.id);
    // Null entries need no test, as deleting a null pointer does nothing.
    if (!ok)
        for (const PanelEntry& p : pages)
            delete p.panel;
    return ok ? TRUE : FALSE;
}

// From here on the registry owns the pages: DeletePanels deletes them, so a builder must not
// delete a page once it is registered.
void RegisterPanels(CGUI_Quorel* gui, std::initializer_list<PanelEntry> pages) {
    for (const PanelEntry& p : pages)
        gui->RegisterPanel(p.panel, p.id);
}

PanelBuilder GetPanelBuilder(DWORD idClass) {
    // Class 0 is refused, and the upper limit also keeps the index inside g_extraBuilders, which
    // has UI_CLASS_LAST + 1 entries.
    if (idClass == 0 || idClass > UI_CLASS_LAST) return nullptr;
    // A row wins even when its builder has been set to null; g_extraBuilders is read only for
    // classes without a row.
    if (PanelClassRow* r = RowOf(idClass)) return r->builder;
    return g_extraBuilders[idClass];
}

// Swaps the builder in the class's row, or in g_extraBuilders when it has none, as for class 5.
// The returned builder can be passed back later to restore the old state. Null comes back both for
// a class number out of range and for a class that had no builder. Panels already registered stay
// as they are.
PanelBuilder SetPanelBuilder(DWORD idClass, PanelBuilder builder) {
    if (idClass == 0 || idClass > UI_CLASS_LAST) return nullptr;
    PanelBuilder* slot = &g_extraBuilders[idClass];
    if (PanelClassRow* r = RowOf(idClass)) slot = &r->builder;
    PanelBuilder old = *slot;
    *slot = builder;
    return old;
}

// The way in for a panel request: an existing panel is kept, otherwise the class part of the id
// picks the builder. For 0x80000 that is class 8, so BuildMHL runs. The builder gets the full id,
// because one class may hold several pages.
BOOL CGUI_Quorel::CreatePanel(DWORD idPanel) {
    if (FindPanel(idPanel)) return TRUE;
    PanelBuilder build = GetPanelBuilder(GET_PANEL_CLASS_ID(idPanel));
    if (!build) {
        DebugPrintf(u"WAR:[CGUI_Quorel::CreatePanel]: no page of class %d for 0x%x\r\n",
                    static_cast<int>(GET_PANEL_CLASS_ID(idPanel)), static_cast<unsigned>(idPanel));
        return FALSE;
    }
    return build(this, idPanel);
}

// Neither registers the panel nor deletes it on failure: the caller still owns it and must do one
// or the other. A null panel gives FALSE.
BOOL CGUI_Quorel::InitPanel(CPanelGL* panel, PanelId id) {
    if (!panel) return FALSE;
    if (!panel->Initialize(static_cast<int>(id), nullptr, m_pSkin, m_pText, m_hUIWnd, m_hInstance,
                           m_hPrevInstance, m_lpCmdLine, m_nCmdShow))
        return FALSE;
    // After Initialize, so that the sub-pages get the bar too.
    panel->SetStatusBar(m_pStatusBar);
    return TRUE;
}

// Does not look for an id already in the list; the builders call FindPanel first to avoid a
// duplicate.
void CGUI_Quorel::RegisterPanel(CPanelGL* panel, PanelId id) {
    if (panel) m_panelList.AddTail(panel, static_cast<int>(id));
}

// The cast back from the untyped list pointer is valid because RegisterPanel takes a CPanelGL*.
// Storing a pointer of a derived type straight into m_panelList could yield a wrong address here.
CPanelGL* CGUI_Quorel::FindPanel(PanelId id) const {
    return static_cast<CPanelGL*>(m_panelList.Lookup(static_cast<int>(id)));
}

// Clears the current panel first, so that m_pCurPanel does not point at a deleted object. Panels
// go in registration order: the media wrapper before its pages, the image wrapper after them. The
// nodes stay until RemoveAll, so the walk can still follow pNext after each delete.
void CGUI_Quorel::DeletePanels() {
    m_pCurPanel = nullptr;
    for (KeyedListNode* n = m_panelList.GetHead(); n; n = n->pNext)
        delete static_cast<CPanelGL*>(n->pData);
    m_panelList.RemoveAll();
}
