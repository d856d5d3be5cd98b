/*
 * Builds the Bluetooth controller and its three pages on the first request and answers later ones
 * from the GUI's own list. The pages are handed to the controller before InitPanel, and it is
 * registered only if that succeeds. After a failed InitPanel it is deleted, so the next request
 * starts again.
 */
#include "bluetooth/BluetoothPanels.h"

#include <new>

#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"

BOOL BuildBluetoothPanels(CGUI_Quorel* gui, PanelId id) {
    if (!gui->FindPanel(PANEL_ID_BLUETOOTH_WRAPPER)) {
        auto* ctl = new (std::nothrow) CPanelBluetoothWrapper;
        if (!ctl) return FALSE;
        // The bars before Initialize: a start-up that runs at once may already use them.
        ctl->SetSmartBarPhone(gui->m_pBarPhone);
        ctl->SetSmartBarMedia(gui->m_pBarMedia);
        auto* main = FindOrMakePanel<CPanelBluetoothMain>(gui, MAKE_PANEL_ID(UI_CLASS_BLUETOOTH, 0));
        auto* talking = FindOrMakePanel<CPanelBluetoothTalking>(gui, PANEL_ID_BLUETOOTH_TALKING);
        auto* music = FindOrMakePanel<CPanelBluetoothA2dp>(gui, MAKE_PANEL_ID(UI_CLASS_BLUETOOTH, 2));
        // Only this page is used here, hence its check; SetPanels takes the pointers as they come.
        if (talking) talking->SetSmartBar(gui->m_pBarPhone);
        ctl->SetPanels(main, talking, music);
        if (!gui->InitPanel(ctl, PANEL_ID_BLUETOOTH_WRAPPER)) {
            delete ctl;
            return FALSE;
        }
        ctl->SetCommander(gui->m_pCommander);
        gui->RegisterPanel(ctl, PANEL_ID_BLUETOOTH_WRAPPER);
    }
    return gui->FindPanel(id) != nullptr;
}
