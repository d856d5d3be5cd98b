// The settings store the home screen reads: the context of the skin manager.
#pragma once

#include "core/SettingsStore.h"
#include "gl/ObjectGL.h"
#include "gl/SkinGL.h"

inline CSettingsStore* HomeSettings(const CObjectGL* object) {
    CSkinGL* skin = object ? object->GetSkin() : nullptr;
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}
inline DWORD HomeSettingWord(const CObjectGL* object, int index) {
    CSettingsStore* s = HomeSettings(object);
    return s ? s->GetWord(index) : 0;
}
