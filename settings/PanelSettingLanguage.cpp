/*
 * Offers two languages in a list and turns a choice into a stored setting followed by the power
 * messages. OK and a double click both go through AskToChange, which keeps the chosen key in
 * m_nPending while the message box is open. The answer comes back to HandleControlMSG as
 * IDC_SETTING_LANGUAGE_CONFIRM, and only there is the setting written. Choosing the language
 * already in use asks nothing.
 */
#include "settings/PanelSettingLanguage.h"

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"

namespace {
struct Offered {
    int key;
    const WCHAR* name;
};
// The key is the stored language number, not the row, so rows can be reordered without changing
// what is saved.
constexpr Offered kLanguages[] = {{LANGUAGE_ENGLISH, u"English"}, {LANGUAGE_TURKISH, u"Türkçe"}};
} // namespace

CPanelSettingLanguage::CPanelSettingLanguage() : CSettingListPage(SETTING_PAGE_LANGUAGE) {}

BOOL CPanelSettingLanguage::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                       HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                       LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const float sx = ScreenMetrics::ScaleX();
    ListBoxParams p{};
    p.idBackground = 65;
    p.idItemNormal = 66;
    p.idItemSelected = 242;
    p.idSliderTrack = 60;
    p.idSliderFill = 60;
    p.idSliderThumb = 276;
    p.idLetterKeyNormal = 66;
    p.idLetterKeyPressed = 241;
    p.sliderXOffset = -8.0f;
    p.itemTextAlign = 1;
    p.noDivider = 1;
    p.letterSearch = 1;
    BuildControls(skin, textObject, p, static_cast<int>(614 * sx));
    for (const Offered& l : kLanguages)
        if (CListItemGL* item = NewItem(l.name, nullptr, static_cast<float>(static_cast<int>(34 * sx))))
            m_list.AddItem(item, l.key);
    m_list.SetSelectedIndex(0);
    return TRUE;
}

void CPanelSettingLanguage::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    CSettingsStore* store = Store();
    // Without a store the key is 0; a stored language that has no row leaves the selection as it
    // was.
    const int at = m_list.IndexOfKey(store ? store->GetInt(Settings::idLanguage) : 0);
    if (at >= 0) m_list.SetSelectedIndex(at);
}

void CPanelSettingLanguage::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
}

void CPanelSettingLanguage::AskToChange(int language) {
    // Set before the box opens, since the confirm branch takes the language from here and not from
    // the answer.
    m_nPending = language;
    ShowMessageBox(m_hWnd, IDC_SETTING_LANGUAGE_CONFIRM, PanelOnNotify, this, 0,
                   GetResourceStringOr(160, u"Language"), GetResourceStringOr(215, u"Reset to take effect."),
                   0, 1, MESSAGE_BOX_NEVER_CLOSE);
}

void CPanelSettingLanguage::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    (void)wPara;
    CSettingsStore* store = Store();
    const int current = store ? store->GetInt(Settings::idLanguage) : 0;
    switch (idControl) {
    case kOkId: {
        const int key = m_list.GetSelectedItemID();
        // With no row selected, or the current language selected, there is nothing to change and
        // OK acts like Cancel.
        if (key == current || m_list.GetSelectedIndex() < 0)
            ToGeneralPage();
        else
            AskToChange(key);
        break;
    }
    case kCancelId:
        ToGeneralPage();
        break;
    case kListId:
        if (wMsg == NOTIFY_DOUBLE_CLICK) {
            // A missing key counts as the current language, so no question is asked.
            const int key = lpPara ? *static_cast<int*>(lpPara) : current;
            if (key != current) AskToChange(key);
        } else if (wMsg != NOTIFY_CLICK) {
            return;
        }
        break;
    case IDC_SETTING_LANGUAGE_CONFIRM:
        // Answer 1 alone changes the setting; every answer clears m_nPending, so a repeated one
        // finds -1 and does nothing.
        if (wMsg == 1 && m_nPending >= 0) {
            // Written before the messages are posted, so the new language is in the store when
            // they are handled.
            if (store) store->SetWord(Settings::idLanguage, static_cast<DWORD>(m_nPending));
            DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingGeneral::HandleControlMSG]: ----confirm to "
                        u"reset-----\r\n");
            if (HWND ui = g_hUIWnd) {
                PostMessage(ui, WM_PRE_POWER_STATE, 2, 0);
                PostMessage(ui, WM_POWER_OPERATION, 2, 0);
            }
        }
        m_nPending = -1;
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}
