/*
 * Gives the Bluetooth pages their settings and screen scaling. A store set by
 * SetBtPageSettingsStore wins; otherwise the GUI's is looked up on each call, and with neither
 * present settings, the language included, read as 0.
 */
#include "bluetooth/BtPageSettings.h"

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"

namespace {
CSettingsStore* g_pBtPageSettings = nullptr;
}

CSettingsStore* BtPageSettingsStore() {
    if (g_pBtPageSettings) return g_pBtPageSettings;
    return g_pGUI ? g_pGUI->m_pConfig : nullptr;
}

void SetBtPageSettingsStore(CSettingsStore* store) {
    // Only the pointer is kept, so the store must outlive its use; null returns to the
    // application's.
    g_pBtPageSettings = store;
}

DWORD BtPageSettingWord(int index) {
    CSettingsStore* s = BtPageSettingsStore();
    return s ? s->GetWord(index) : 0;
}

namespace btpage {

float SX(float x) {
    return x * ScreenMetrics::ScaleX();
}
float SY(float y) {
    return y * ScreenMetrics::ScaleY();
}
int Language() {
    return static_cast<int>(BtPageSettingWord(Settings::idLanguage));
}

} // namespace btpage
