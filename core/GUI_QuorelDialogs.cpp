// The request messages of the service pages: the message box, the file explorer, the keyboard and
// the password box. Each request is a record on the sender's stack; the page copies what it keeps.
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "home/PanelExplorer.h"
#include "home/PanelKeyboard.h"
#include "home/PanelMessageBox.h"
#include "settings/PanelSettingWrapper.h"

namespace {
constexpr PanelId kPanelMessageBox = MAKE_PANEL_ID(UI_CLASS_MESSAGE_BOX, 0);
constexpr PanelId kPanelExplorer = MAKE_PANEL_ID(UI_CLASS_EXPLORER, 0);
constexpr PanelId kPanelKeyboard = MAKE_PANEL_ID(UI_CLASS_KEYBOARD, 0);
constexpr PanelId kPanelSettings = MAKE_PANEL_ID(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER);
// The settings screen's entry parameter that opens its password page.
constexpr int kSettingsEntryPassword = 17;
} // namespace

LRESULT CGUI_Quorel::OnShowMessageBox(WPARAM wParam, LPARAM lParam) {
    const auto* request = reinterpret_cast<const MessageBoxRequest*>(lParam);
    if (wParam) {
        if (!request) return 0;
        // At once, not through SwitchPage: the box shows before the sender goes on.
        OnPanelChange(kPanelMessageBox, 0, 0, nullptr, 0);
        if (auto* box = dynamic_cast<CPanelMessageBox*>(FindPanel(kPanelMessageBox)))
            box->SetNotification(request);
    } else if (auto* box = dynamic_cast<CPanelMessageBox*>(FindPanel(kPanelMessageBox))) {
        box->Close();
    }
    return 0;
}

LRESULT CGUI_Quorel::OnShowExplorer(WPARAM, LPARAM lParam) {
    const auto* request = reinterpret_cast<const ExplorerRequest*>(lParam);
    if (!request) return 0;
    CreatePanel(kPanelExplorer);
    auto* page = dynamic_cast<CPanelExplorer*>(FindPanel(kPanelExplorer));
    if (!page) return 0;
    page->SetNotification(request);
    SwitchPage(UI_CLASS_EXPLORER, 0, 1, 0, nullptr, 0);
    return 0;
}

LRESULT CGUI_Quorel::OnShowKeyboard(WPARAM, LPARAM lParam) {
    const auto* request = reinterpret_cast<const KeyboardRequest*>(lParam);
    if (!request) return 0;
    CreatePanel(kPanelKeyboard);
    auto* page = dynamic_cast<CPanelKeyboard*>(FindPanel(kPanelKeyboard));
    if (!page) return 0;
    page->SetNotification(request);
    SwitchPage(UI_CLASS_KEYBOARD, 0, 0, 0, nullptr, 0);
    return 0;
}

LRESULT CGUI_Quorel::OnShowPasswordBox(WPARAM wParam, LPARAM lParam) {
    const auto* request = reinterpret_cast<const PasswordBoxRequest*>(lParam);
    if (!wParam || !request) return 0;
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, kSettingsEntryPassword, nullptr, 0);
    if (auto* settings = dynamic_cast<CPanelSettingWrapper*>(FindPanel(kPanelSettings)))
        settings->ShowPasswordBox(request);
    else
        DebugPrintf(u"ERR:[CGUI_Quorel::OnShowPasswordBox]: Panel is null!!!\r\n");
    return 0;
}
