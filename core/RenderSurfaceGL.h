// The UI window's drawing surface: EGL display, OpenGL ES 1.1 context and window surface over the
// pacing thread. The application object derives from it and supplies the frame and the GL state.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "core/RenderThreadGL.h"
#include "platform/Windows.h"

class CRenderSurfaceGL : public CRenderThreadGL {
  public:
    CRenderSurfaceGL();
    ~CRenderSurfaceGL() override;

    // StartThread, SetupEGL on the window, then the GL-state hook and the second hook. Returns 1
    // even when EGL failed (frames then draw nothing visible).
    BOOL Create(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow,
                int nPriority);
    BOOL SetupEGL(HWND hWnd);
    // Sets up the X display's EGL (driver loading and the renderer's start, most of a window
    // surface's cost) on a worker, so that SetupEGL, which waits for it, finds it done. Once.
    static void WarmUpDisplay();
    static void AwaitDisplayWarmUp();
    // glFinish, then eglSwapBuffers. FALSE when the swap failed (the surface or context was lost):
    // what the window shows is then unknown.
    BOOL Present();
    // Presents since the surface was made (every caller's, with or without a surface).
    unsigned PresentCount() const { return m_nPresents; }
    // Measurements: called on the presenting thread after each swap (null removes it).
    using PresentObserver = void (*)(void* context);
    static void SetPresentObserver(PresentObserver observer, void* context);
    // Releases the EGL objects, then ends the pacing thread.
    void Destroy();
    // Copies what the screen shows into a 16-bit (5-6-5) bottom-up BMP file. FALSE when no file
    // was written (no buffer, or the path refused or not writable).
    BOOL SaveScreenshot(LPCWSTR lpszPath);

    // GL state once the context is current (CGUI_Quorel::InitGLState).
    virtual void InitGLState() = 0;
    // Called after InitGLState.
    virtual void OnSurfaceCreated() = 0;

    // The screen's projection and fixed GL state for a width x height surface: frustum, modelview
    // identity, viewport, blending, alpha test and light 0 (lighting itself off). Needs a current
    // context.
    static void InitScreenGLState(int width, int height);

    EGLDisplay GetEGLDisplay() const { return m_eglDisplay; }
    EGLSurface GetEGLSurface() const { return m_eglSurface; }
    EGLContext GetEGLContext() const { return m_eglContext; }

  protected:
    EGLSurface m_eglSurface = EGL_NO_SURFACE;
    EGLContext m_eglContext = EGL_NO_CONTEXT;
    EGLDisplay m_eglDisplay = EGL_NO_DISPLAY;
    unsigned m_nPresents = 0;
};
