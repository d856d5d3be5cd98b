// The home page's wallpaper in both sizes it is drawn at, decoded on a worker thread while the
// screen's GL is being set up, so that the page only uploads it. The choice of picture is settled
// before the worker starts: the file the settings name, or the default when that file is gone.
#pragma once

#include "gl/TextureGL.h"
#include "platform/Types.h"

class CSettingsStore;

namespace home {

// The wallpaper the settings name when that file exists, else the default (which the settings then
// name). Without settings, the default.
const WCHAR* ChooseWallpaper(CSettingsStore* settings);

struct WallpaperPictures {
    CTextureGL::DecodedPicture plain;   // screen width x 512
    CTextureGL::DecodedPicture blurred; // 256 x 128, box-blurred
};

// Starts decoding path at the page's two sizes (plainWidth x 512 and the blurred 256 x 128) on a
// worker; a decode started before and not taken is dropped.
void StartWallpaperDecode(const WCHAR* path, int plainWidth);
// Waits for the decode of path at plainWidth and hands over what it made: false when none was
// started for this path and width (the caller decodes itself); a picture that did not decode is empty.
bool TakeWallpaperDecode(const WCHAR* path, int plainWidth, WallpaperPictures* out);

} // namespace home
