// The skin manager: every image of the program as a GL texture under a numeric image id, loaded
// from the skin file (.skn, see gl/SkinFile.h) or decoded from picture files, with an optional CPU
// copy of the pixels for some ids. Textures live as long as the manager; replacing pixels keeps the
// texture object, so pointers held by controls stay valid.
#pragma once

#include <GLES/gl.h>

#include "gl/KeyedList.h"
#include "gl/WString.h"
#include "platform/Types.h"

class CGUI_Quorel;
class CTextureGL;
class CImageFile;

class CSkinGL {
public:
    CSkinGL(CGUI_Quorel* owner, void* uiContext);
    virtual ~CSkinGL();
    virtual void Reserved() {}
    CSkinGL(const CSkinGL&) = delete;
    CSkinGL& operator=(const CSkinGL&) = delete;

    BOOL LoadSkin(const WCHAR* path);
    BOOL AddTexture(int id, const void* pixels, int width, int height, int bytesPerPixel, BOOL keepCopy,
                    GLint filter, int is16Bit);
    BOOL AddTextureFromFile(int id, const WCHAR* path, int wantWidth, int wantHeight, BOOL keepCopy, GLint filter,
                            BOOL blur, int blurRadius);
    CTextureGL* GetTexture(int id);
    CImageFile* GetImage(int id);
    BOOL ReloadTextureFromImageData(int id, const void* data, DWORD size, int border, GLint filter);
    BOOL ReloadTextureFromBuff(int id, const void* pixels, int border, int width, int height, int bytesPerPixel,
                               BOOL keepCopy, GLint filter, int is16Bit);
    BOOL ReloadTextureFromSkin(int id, const WCHAR* path);

    const CWString& GetSkinName() const { return m_strSkinName; }
    const CWString& GetSkinPath() const { return m_strSkinPath; }
    int GetTextureCount() const { return m_textures.GetCount(); }
    // The context given at construction (the program's settings store).
    void* GetUIContext() const { return m_pUIContext; }

    // Settings words the widgets read (language, time format) through the program's settings;
    // 0 until the program gives a reader.
    using SettingReader = DWORD (*)(void* uiContext, int word);
    void SetSettingReader(SettingReader reader) { m_pfnSettingReader = reader; }
    DWORD GetSetting(int word) const
    {
        return m_pfnSettingReader ? m_pfnSettingReader(m_pUIContext, word) : 0;
    }

private:
    CGUI_Quorel* m_pOwner;
    void* m_pUIContext;
    SettingReader m_pfnSettingReader = nullptr;
    CWString m_strSkinName;
    CWString m_strSkinPath;
    CKeyedList m_textures; // CTextureGL*, owned
    CKeyedList m_images;   // CImageFile*, owned
};

// A skin's texture; null without a skin or for id 0, which names no picture.
inline CTextureGL* SkinTexture(CSkinGL* skin, int id)
{
    return skin && id ? skin->GetTexture(id) : nullptr;
}
