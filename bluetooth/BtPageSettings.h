// What the Bluetooth pages share: the settings record they read (the application's, or one a test
// gives), design-pixel scaling and texts of the string table with a fallback.
#pragma once

#include "core/SettingsStore.h"
#include "gl/SkinGL.h"

class CSkinGL;
class CTextureGL;

CSettingsStore* BtPageSettingsStore();
void SetBtPageSettingsStore(CSettingsStore* store);
DWORD BtPageSettingWord(int index);

namespace btpage {
float SX(float x);
float SY(float y);
int Language();
inline constexpr auto Tex = &SkinTexture;
} // namespace btpage
