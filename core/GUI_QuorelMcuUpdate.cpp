// The MCU update's messages to the application object: the update page's state and the MCU's
// chunk acknowledgements.
#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "devices/update/PanelUpdate.h"
#include "platform/Log.h"

namespace {
constexpr DWORD kUpdatePanel = 0x220000;
constexpr int kWordMCUSoftwareUpdate = 110; // bMCUSoftwareUpdateFlag
constexpr WPARAM kPowerSoftReset = 2;
} // namespace

LRESULT CGUI_Quorel::OnMCUUpdateState(WPARAM wParam, LPARAM) {
    m_iMcuUpdateState = static_cast<int>(wParam);
    if (wParam == 0 || wParam == 1) {
        // The update has finished: start normally from now on.
        SetSettingWord(kWordMCUSoftwareUpdate, 0);
        if (m_pConfig) m_pConfig->Commit();
        PostMessage(m_hUIWnd, WM_POWER_OPERATION, kPowerSoftReset, 0);
    }
    return 0;
}

LRESULT CGUI_Quorel::OnMCUUpdateAck(WPARAM wParam, LPARAM) {
    if (auto* page = static_cast<CPanelUpdate*>(FindPanel(kUpdatePanel)))
        page->OnUpdateAck(static_cast<BYTE>(wParam));
    return 0;
}
