// The smallest program that shows what the unit's screen needs: an X window of the screen's size,
// an EGL window surface with a 32-bit RGBA config and a GLES 1.1 context, one cleared frame
// presented. It prints "first frame" when that frame is swapped and stays up for a second, so that
// its start time and resident memory can be set against the program's (scripts/home-start-bench.sh).
// With --click SECONDS it stays up that long and presents a frame of another colour at every button
// press, the reference of the touch-to-frame measurement (scripts/touch-frame-bench.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <X11/Xlib.h>

int main(int argc, char** argv) {
    int w = 800, h = 480;
    int clickSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::printf("usage: home_minimal_window [--screen WxH] [--click SECONDS]\n"
                        "  opens an X window with an EGL/GLES 1.1 surface, presents one cleared frame,\n"
                        "  prints \"first frame\" and exits a second later; with --click it stays up\n"
                        "  SECONDS and presents a frame of another colour at each button press\n");
            return 0;
        }
        if (!std::strcmp(argv[i], "--screen") && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) {
            std::fprintf(stderr, "bad --screen\n");
            return 2;
        }
        if (!std::strcmp(argv[i], "--click") && i + 1 < argc) clickSeconds = std::atoi(argv[++i]);
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window win = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0, 0);
    if (clickSeconds > 0) XSelectInput(x, win, ButtonPressMask);
    XMapWindow(x, win);
    XFlush(x);
    EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
    if (!eglInitialize(d, nullptr, nullptr)) return 1;
    const EGLint attrs[] = {EGL_RED_SIZE,     8, EGL_GREEN_SIZE,      8,
                            EGL_BLUE_SIZE,    8, EGL_ALPHA_SIZE,      8,
                            EGL_DEPTH_SIZE,   0, EGL_STENCIL_SIZE,    0,
                            EGL_SURFACE_TYPE, EGL_WINDOW_BIT,         EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLConfig cfg{};
    EGLint n = 0;
    if (!eglChooseConfig(d, attrs, &cfg, 1, &n) || n < 1) return 1;
    const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext ctx = eglCreateContext(d, cfg, EGL_NO_CONTEXT, ctxAttrs);
    EGLSurface s = eglCreateWindowSurface(d, cfg, static_cast<EGLNativeWindowType>(win), nullptr);
    if (ctx == EGL_NO_CONTEXT || s == EGL_NO_SURFACE || !eglMakeCurrent(d, s, s, ctx)) return 1;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    eglSwapBuffers(d, s);
    std::printf("first frame\n");
    std::fflush(stdout);
    if (clickSeconds <= 0) sleep(1);
    // Each press flips the colour and presents at once: nothing between the event and the swap.
    const time_t end = time(nullptr) + clickSeconds;
    int presses = 0;
    while (clickSeconds > 0 && time(nullptr) < end) {
        if (!XPending(x)) {
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type != ButtonPress) continue;
        ++presses;
        const float c = (presses & 1) ? 1.0f : 0.0f;
        glClearColor(c, c, c, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(d, s);
    }
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(d, s);
    eglDestroyContext(d, ctx);
    eglTerminate(d);
    XDestroyWindow(x, win);
    XCloseDisplay(x);
    return 0;
}
