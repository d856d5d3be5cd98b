// What the application object passes to the home page and its tiles.
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "home/PanelHome.h"

namespace {
// The cast is unchecked, so PANEL_ID_HOME must be registered with a CPanelHome. A missing page
// comes back as null, which each caller tests.
CPanelHome* HomePage(const CGUI_Quorel* gui) {
    return static_cast<CPanelHome*>(gui->FindPanel(PANEL_ID_HOME));
}
} // namespace

void CGUI_Quorel::ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) {
    if (CPanelHome* home = HomePage(this))
        home->OperateWidget(static_cast<int>(type), static_cast<int>(id), static_cast<int>(op), data);
}

LRESULT CGUI_Quorel::OnHomeNotify(WPARAM, LPARAM) {
    if (CPanelHome* home = HomePage(this)) home->RefreshWidgets();
    return 0;
}

LRESULT CGUI_Quorel::OnHomeVehicleNotify(WPARAM wParam, LPARAM) {
    // Stored before the lookup, so the setting is kept even when no home page exists yet.
    SetSettingWord(Settings::bHasCanBus, static_cast<DWORD>(wParam));
    if (CPanelHome* home = HomePage(this)) home->SetCanBusPresent(static_cast<BOOL>(wParam));
    return 0;
}
