// Test fixture: an OpenGL ES 1.1 context current on an EGL pbuffer of Mesa's surfaceless platform
// (no X server needed), with read-back of what was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "gl/testing/ImageCompare.h"

namespace gltest {

// Mesa loads its DRI driver per EGL display and unloads it at eglTerminate; one-time allocations
// of the driver then show up as leaks of an unknown module. A test that creates and terminates
// EGL displays calls this first: the driver stays loaded and its allocations are named (and
// suppressed for LeakSanitizer by this library).
void KeepGlDriverLoaded();

class GlTestContext {
  public:
    GlTestContext() = default;
    ~GlTestContext();
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;

    // Creates the display, an RGBA8888 pbuffer of width x height and a GLES 1 context, and makes it
    // current on the calling thread. False (and Error() says why) when any step fails.
    bool Create(int width, int height);
    // The same projection and state as the UI window (frustum, light 0, blending, alpha test), so a
    // plane at z = -2 * width maps one unit to one pixel.
    void SetupUiProjection();
    void MakeCurrent();
    void Release();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsValid() const { return m_context != EGL_NO_CONTEXT; }
    const std::string& Error() const { return m_error; }

    // glFinish, then the whole surface as R, G, B, A bytes, top row first (as on screen).
    std::vector<uint8_t> ReadPixels();
    // The same as an image for WritePng and CompareImages.
    Image ReadImage();
    // One pixel in window coordinates (origin top-left, y downwards): 0xRRGGBBAA.
    uint32_t PixelAt(int x, int y);

  private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    int m_width = 0;
    int m_height = 0;
    std::string m_error;
};

} // namespace gltest
