/*
 * Opens an off-screen OpenGL ES 1 context through EGL and reads back what was drawn in it. Create
 * goes from display to config, context and pbuffer; when a later step fails it records the EGL
 * error and undoes the earlier ones through Release, which the destructor also calls. The pixel
 * readers depend on the size Create stores at its end, need this context to be current on the
 * calling thread, and turn GL's bottom-up rows into top-down window rows.
 */
#include "gl/testing/GlTestContext.h"

#include <algorithm>
#include <cstdio>

#include <dlfcn.h>

#include <EGL/eglext.h>

#include "gl/ScreenGLState.h"

namespace gltest {

void KeepGlDriverLoaded() {
    // The static initialiser runs once per process and the handle is never closed, which is what
    // keeps the driver mapped. If neither path loads, the null result is kept and not retried.
    static void* driver = [] {
        const char* const paths[] = {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"};
        for (const char* p : paths)
            if (void* h = dlopen(p, RTLD_NOW | RTLD_LOCAL)) return h;
        return static_cast<void*>(nullptr);
    }();
    (void)driver;
}

namespace {
std::string EglError(const char* what) {
    char buf[96];
    snprintf(buf, sizeof(buf), "%s failed: EGL error 0x%04x", what, static_cast<unsigned>(eglGetError()));
    return buf;
}
} // namespace

GlTestContext::~GlTestContext() {
    Release();
}

bool GlTestContext::Create(int width, int height) {
    KeepGlDriverLoaded();
    // A repeated Create first drops the old context, so a failure below leaves the object without
    // one.
    Release();
    m_error.clear();
    if (width <= 0 || height <= 0) {
        m_error = "bad size";
        return false;
    }
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
        m_error = EglError("eglGetPlatformDisplay(surfaceless)");
        return false;
    }
    if (!eglInitialize(m_display, nullptr, nullptr)) {
        m_error = EglError("eglInitialize");
        // Cleared by hand so that Release, which goes by m_display, does not act on a display that
        // failed to initialise.
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    0,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // eglChooseConfig can succeed with no match, so the count is tested as well.
    if (!eglChooseConfig(m_display, configAttribs, &config, 1, &n) || n < 1) {
        // The message is built before Release, whose own EGL calls would replace the error code.
        m_error = EglError("eglChooseConfig");
        Release();
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_context == EGL_NO_CONTEXT) {
        m_error = EglError("eglCreateContext");
        Release();
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttribs);
    if (m_surface == EGL_NO_SURFACE) {
        m_error = EglError("eglCreatePbufferSurface");
        Release();
        return false;
    }
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context)) {
        m_error = EglError("eglMakeCurrent");
        Release();
        return false;
    }
    m_width = width;
    m_height = height;
    glViewport(0, 0, width, height);
    return true;
}

void GlTestContext::SetupUiProjection() {
    InitScreenGLState(m_width, m_height);
}

void GlTestContext::MakeCurrent() {
    if (IsValid()) eglMakeCurrent(m_display, m_surface, m_surface, m_context);
}

void GlTestContext::Release() {
    if (m_display == EGL_NO_DISPLAY) return;
    // EGL puts off destroying a context or surface that is still current, so both are detached
    // first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    // The surfaceless display is one per process and shared by every fixture alive at the same
    // time: it stays initialised rather than being terminated under another fixture.
    m_context = EGL_NO_CONTEXT;
    m_surface = EGL_NO_SURFACE;
    m_display = EGL_NO_DISPLAY;
    eglReleaseThread();
    m_width = m_height = 0;
}

std::vector<uint8_t> GlTestContext::ReadPixels() {
    std::vector<uint8_t> out;
    if (!IsValid()) return out;
    glFinish();
    const size_t row = static_cast<size_t>(m_width) * 4;
    std::vector<uint8_t> gl(row * m_height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    out.resize(gl.size());
    // GL rows start at the bottom; tests think in window rows.
    for (int y = 0; y < m_height; ++y)
        std::copy_n(&gl[static_cast<size_t>(m_height - 1 - y) * row], row,
                    &out[static_cast<size_t>(y) * row]);
    return out;
}

Image GlTestContext::ReadImage() {
    Image image;
    image.rgba = ReadPixels();
    if (!image.rgba.empty()) {
        image.width = m_width;
        image.height = m_height;
    }
    return image;
}

uint32_t GlTestContext::PixelAt(int x, int y) {
    // Outside the surface or without a context the result is 0, the same value as a fully
    // transparent black pixel.
    if (!IsValid() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    glFinish();
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Window row y is GL row height - 1 - y: at height 480, the top row on screen is GL row 479.
    glReadPixels(x, m_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Opaque red comes out as 0xFF0000FF.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace gltest
