/*
 * Routes the radio's settings reads and writes to one store: the one set explicitly, else the
 * application's. With neither present, a read gives 0 and a write is dropped, so callers need no
 * null check.
 */
#include "radio/RadioSettings.h"

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"

namespace {
CSettingsStore* g_pRadioSettings = nullptr;
}

CSettingsStore* RadioSettingsStore() {
    if (g_pRadioSettings) return g_pRadioSettings;
    return g_pGUI ? g_pGUI->m_pConfig : nullptr;
}

void SetRadioSettingsStore(CSettingsStore* store) {
    g_pRadioSettings = store;
}

DWORD RadioSettingWord(int index) {
    CSettingsStore* s = RadioSettingsStore();
    return s ? s->GetWord(index) : 0;
}

void SetRadioSettingWord(int index, DWORD value) {
    if (CSettingsStore* s = RadioSettingsStore()) s->SetWord(index, value);
}
