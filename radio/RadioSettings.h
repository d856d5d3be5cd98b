// The settings record the radio pages and controller read and write: the application's, or one a
// test gives.
#pragma once

#include "core/SettingsStore.h"

CSettingsStore* RadioSettingsStore();
void SetRadioSettingsStore(CSettingsStore* store);
DWORD RadioSettingWord(int index);
void SetRadioSettingWord(int index, DWORD value);
