// CTextureGL::CaptureScreen: the screen as the X server shows it (overlays included) into a
// created texture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gl/TextureGL.h"
#include "platform/Log.h"
#include "platform/Screen.h"
#include "platform/Window.h"

BOOL CTextureGL::CaptureScreen()
{
    if (!m_bCreated) return FALSE;
    // The unit's primary surface is the whole screen of the foreground (the program's) window.
    HWND window = GetForegroundWindow();
    if (!window) {
        DebugPrintf(u"SetCooperativeLevel FAILED!\r\n");
        return FALSE;
    }
    plat::ScreenPixels screen;
    if (!plat::CaptureScreen(window, screen) || screen.width <= 0 || screen.height <= 0 ||
        screen.rgba.size() < size_t(screen.width) * size_t(screen.height) * 4) {
        DebugPrintf(u"Create primary surface FAILED!\r\n");
        return FALSE;
    }
    // Rows as the surface holds them (top first), cut or padded to the texture's own size.
    const int w = m_nWidth, h = m_nHeight;
    if (w <= 0 || h <= 0) return FALSE;
    std::vector<BYTE> pixels(size_t(w) * size_t(h) * 4, 0);
    const int cw = std::min(w, screen.width), ch = std::min(h, screen.height);
    for (int y = 0; y < ch; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(w) * 4], &screen.rgba[size_t(y) * size_t(screen.width) * 4], size_t(cw) * 4);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return UpdatePixels(pixels.data(), 0, w, h, 4, GL_LINEAR, 1, nullptr);
}
