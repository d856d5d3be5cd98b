#include "core/RenderSurfaceGL.h"

#include <atomic>

#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "gl/ImageFile.h"
#include "gl/ScreenGLState.h"
#include "platform/DDraw.h"
#include "platform/Display.h"
#include "platform/Screen.h"

#include <X11/Xlib.h>

CRenderSurfaceGL::CRenderSurfaceGL() = default;

CRenderSurfaceGL::~CRenderSurfaceGL() {
    Destroy();
}

BOOL CRenderSurfaceGL::Create(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                              int nCmdShow, int nPriority) {
    StartThread(hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow, nPriority);
    // Not checked: without a surface the program runs on and its frames show nothing.
    SetupEGL(hWnd);
    InitGLState();
    OnSurfaceCreated();
    // A bar redrawn over a still scene needs a frame of its own.
    plat::SetOverlayChangeHandler([](void* self) { static_cast<CRenderSurfaceGL*>(self)->RequestRedraw(); }, this);
    // A window the X server lost or resized shows nothing we drew: the next frame must be presented.
    plat::SetWindowDamageHandler([](void* self) { static_cast<CRenderSurfaceGL*>(self)->RequestRedraw(); }, this);
    return 1;
}

namespace {

// Index of the first config whose native visual is the window's own: a surface of another depth
// than its window fails on the X server. The first config when none matches.
EGLint PickConfig(EGLDisplay display, const EGLConfig* configs, EGLint count, HWND hWnd) {
    Display* dpy = plat::X11Display();
    Window w = static_cast<Window>(plat::X11WindowOf(hWnd));
    XWindowAttributes attr;
    if (!dpy || !w || !XGetWindowAttributes(dpy, w, &attr) || !attr.visual) return 0;
    const VisualID want = XVisualIDFromVisual(attr.visual);
    for (EGLint i = 0; i < count; ++i) {
        EGLint id = 0;
        if (eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id) &&
            static_cast<VisualID>(id) == want)
            return i;
    }
    return 0;
}

} // namespace

namespace {
std::mutex g_warmUpLock;
std::thread* g_pWarmUp = nullptr; // never destroyed: an exit without a surface leaves it joined
} // namespace

void CRenderSurfaceGL::WarmUpDisplay() {
    std::lock_guard<std::mutex> g(g_warmUpLock);
    if (g_pWarmUp) return;
    g_pWarmUp = new std::thread([] {
        // Initialising a display twice is allowed and the second call returns at once.
        Display* dpy = plat::X11Display();
        EGLDisplay d = dpy ? eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dpy)) : EGL_NO_DISPLAY;
        if (d != EGL_NO_DISPLAY) eglInitialize(d, nullptr, nullptr);
        eglReleaseThread();
    });
}

void CRenderSurfaceGL::AwaitDisplayWarmUp() {
    std::lock_guard<std::mutex> g(g_warmUpLock);
    if (g_pWarmUp && g_pWarmUp->joinable()) g_pWarmUp->join();
}

BOOL CRenderSurfaceGL::SetupEGL(HWND hWnd) {
    AwaitDisplayWarmUp();
    // The display behind the window's device context is the X connection the window lives on;
    // without one (headless) there is nothing to draw on.
    HDC hdc = GetDC(hWnd);
    Display* dpy = plat::X11Display();
    m_eglDisplay = dpy ? eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dpy)) : EGL_NO_DISPLAY;
    if (hdc) ReleaseDC(hWnd, hdc);
    if (m_eglDisplay == EGL_NO_DISPLAY || eglGetError() != EGL_SUCCESS) {
        DebugPrintf(u"ERROR: failed on eglGetDisplay\n");
        m_eglDisplay = EGL_NO_DISPLAY;
        return FALSE;
    }
    if (!eglInitialize(m_eglDisplay, nullptr, nullptr)) {
        DebugPrintf(u"ERROR: failed on eglInitialize\n");
        return FALSE;
    }
    eglBindAPI(EGL_OPENGL_ES_API);

    // ES 1 must be asked for: without it the first config may be one that only serves desktop GL.
    const EGLint attribs[] = {EGL_BUFFER_SIZE,
                              32,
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
                              EGL_STENCIL_SIZE,
                              0,
                              EGL_SAMPLES,
                              0,
                              EGL_SAMPLE_BUFFERS,
                              0,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES_BIT,
                              EGL_NONE};
    EGLint numConfigs = 0;
    eglChooseConfig(m_eglDisplay, attribs, nullptr, 0, &numConfigs);
    if (eglGetError() != EGL_SUCCESS) {
        DebugPrintf(u"ERROR: failed on eglGetConfigs\n");
        return FALSE;
    }
    std::unique_ptr<EGLConfig[]> configs(numConfigs > 0 ? new (std::nothrow) EGLConfig[numConfigs] : nullptr);
    EGLint got = 0;
    eglChooseConfig(m_eglDisplay, attribs, configs.get(), configs ? numConfigs : 0, &got);
    // No config at all is a failure too: there is no first config to take.
    if (eglGetError() != EGL_SUCCESS || !configs || got <= 0) {
        DebugPrintf(u"ERROR: failed on eglChooseConfig\n");
        return FALSE;
    }
    DebugPrintf(u"eglChooseConfig numConfigs:%d\n", got);
    const EGLConfig config = configs[PickConfig(m_eglDisplay, configs.get(), got, hWnd)];

    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    m_eglContext = eglCreateContext(m_eglDisplay, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_eglContext == EGL_NO_CONTEXT || eglGetError() != EGL_SUCCESS) {
        DebugPrintf(u"ERROR: failed in eglCreateContext\n");
        m_eglContext = EGL_NO_CONTEXT;
        return FALSE;
    }
    m_eglSurface = eglCreateWindowSurface(m_eglDisplay, config,
                                          static_cast<EGLNativeWindowType>(plat::X11WindowOf(hWnd)), nullptr);
    if (m_eglSurface == EGL_NO_SURFACE || eglGetError() != EGL_SUCCESS) {
        eglDestroyContext(m_eglDisplay, m_eglContext);
        m_eglContext = EGL_NO_CONTEXT;
        m_eglSurface = EGL_NO_SURFACE;
        DebugPrintf(u"ERROR: failed in eglCreateSurface\n");
        return FALSE;
    }
    if (!eglMakeCurrent(m_eglDisplay, m_eglSurface, m_eglSurface, m_eglContext)) {
        DebugPrintf(u"ERROR: failed in eglMakeCurrent,%x\n", eglGetError());
        return FALSE;
    }
    return TRUE;
}

namespace {
std::atomic<CRenderSurfaceGL::PresentObserver> g_presentObserver{nullptr};
std::atomic<void*> g_presentContext{nullptr};
} // namespace

void CRenderSurfaceGL::InitScreenGLState(int width, int height) {
    ::InitScreenGLState(width, height);
}

BOOL CRenderSurfaceGL::Present() {
    ++m_nPresents;
    if (m_eglSurface == EGL_NO_SURFACE) return TRUE;
    // The overlays (smart bars, later video) over the finished GL picture, so the window and every
    // screenshot show them.
    plat::ComposeOverlays(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    glFinish();
    const BOOL swapped = eglSwapBuffers(m_eglDisplay, m_eglSurface) ? TRUE : FALSE;
    PresentObserver observer = g_presentObserver.load();
    if (observer) observer(g_presentContext.load());
    return swapped;
}

void CRenderSurfaceGL::SetPresentObserver(PresentObserver observer, void* context) {
    g_presentContext = context;
    g_presentObserver = observer;
}

void CRenderSurfaceGL::Destroy() {
    plat::SetOverlayChangeHandler(nullptr, nullptr);
    plat::SetWindowDamageHandler(nullptr, nullptr);
    if (m_eglDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_eglContext != EGL_NO_CONTEXT) eglDestroyContext(m_eglDisplay, m_eglContext);
        if (m_eglSurface != EGL_NO_SURFACE) eglDestroySurface(m_eglDisplay, m_eglSurface);
        eglTerminate(m_eglDisplay);
        eglReleaseThread();
        m_eglContext = EGL_NO_CONTEXT;
        m_eglSurface = EGL_NO_SURFACE;
        m_eglDisplay = EGL_NO_DISPLAY;
    }
    StopThread();
}

BOOL CRenderSurfaceGL::SaveScreenshot(LPCWSTR lpszPath) {
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    if (!lpszPath || w <= 0 || h <= 0) return FALSE;
    CImageFile image;
    // Marks the buffer as w x h, 2 bytes a pixel, RGB 5-6-5.
    image.InitSize(w, h, 2);
    if (!image.GetPixels()) return FALSE;
    // The screen as a bottom-up 16-bit 5-6-5 bit-field DIB, copied whole into the buffer.
    plat::CopyScreen565(m_hWnd, image.GetPixels(), w, h);
    return image.SaveBmp(lpszPath);
}
