// The X11 side of the window manager: one shared connection, one X window per window, an event
// thread that turns pointer input and the window manager's close into window messages, and the
// termination signals.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "SigpipeHold.h"
#include "WindowInternal.h"
#include "platform/Display.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace plat {
namespace {

// One connection for the process and the bookkeeping of its X windows. The mutex is not recursive
// and X11Display takes it, so code in this file gets its Display before locking. Open fills in the
// connection and the atoms before it starts the event thread, which then reads the atoms without
// the lock.
struct XState {
    std::mutex lock; // guards headless, opened and the window map
    bool headless = false;
    bool opened = false;
    Display* dpy = nullptr;
    Atom wmProtocols = 0;
    Atom wmDelete = 0;
    // Being in this map also means the X window still exists: XCreate adds the id, XDestroy
    // removes it, and the drawing functions skip an id they don't find here.
    std::unordered_map<unsigned long, HWND> byX;
    std::unordered_map<unsigned long, unsigned long> parentOf; // X parent of each child X window
};

XState& X() {
    static XState* s = new XState; // never destroyed: the event thread runs until the process ends
    return *s;
}

// The lock is released on return, so the event thread calls into the window manager without
// holding it. An id that is unknown or already forgotten gives null, and the event is then
// dropped.
HWND WindowOfX(unsigned long xwin) {
    std::lock_guard<std::mutex> g(X().lock);
    auto it = X().byX.find(xwin);
    return it == X().byX.end() ? nullptr : it->second;
}

// Packs x into the low word and y into the high word, keeping 16 bits of each. For (-1, 5) that is
// 0xFFFF | 0x50000 = 0x5FFFF. Negative values occur when a drag leaves the window, so the reader
// has to sign-extend each word, as PostInput does with int16_t.
LPARAM PointParam(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(x)) |
                               (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}

std::atomic<unsigned long long> g_damage{0};
std::atomic<WindowDamageHandler> g_damageHandler{nullptr};
std::atomic<void*> g_damageContext{nullptr};

// Runs detached for the life of the process and is the one reader of the shared connection's
// events. What it calls runs on this thread, the damage handler included, so a slow callee delays
// later input and exposes.
void EventThread(Display* dpy) {
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        switch (ev.type) {
        case ButtonPress:
        case ButtonRelease:
            if (ev.xbutton.button == Button1) {
                if (HWND h = WindowOfX(ev.xbutton.window))
                    win::PostInput(h, ev.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                                   ev.type == ButtonPress ? MK_LBUTTON : 0, PointParam(ev.xbutton.x, ev.xbutton.y));
            }
            break;
        case MotionNotify:
            if (HWND h = WindowOfX(ev.xmotion.window))
                win::PostInput(h, WM_MOUSEMOVE, (ev.xmotion.state & Button1Mask) ? MK_LBUTTON : 0,
                               PointParam(ev.xmotion.x, ev.xmotion.y));
            break;
        case Expose:
            // The server splits an expose into rectangles and counts down those still to come.
            // OnExpose puts the whole window, so counts of 2, 1, 0 lead to one put, at the last.
            if (ev.xexpose.count == 0)
                if (HWND h = WindowOfX(ev.xexpose.window)) {
                    win::OnExpose(h);
                    NoteWindowDamage();
                }
            break;
        case MapNotify:
        case ConfigureNotify:
            // A window that appeared, moved or changed size looks different on screen without new
            // pixels of its own, so this counts as damage but repaints nothing.
            if (WindowOfX(ev.type == MapNotify ? ev.xmap.window : ev.xconfigure.window)) NoteWindowDamage();
            break;
        case ClientMessage:
            // WM_PROTOCOLS is shared by several requests and the first data word says which one,
            // so both must match. The close is posted as WM_CLOSE, which leaves the decision to
            // the window's own thread.
            if (ev.xclient.message_type == X().wmProtocols &&
                static_cast<Atom>(ev.xclient.data.l[0]) == X().wmDelete) {
                if (HWND h = WindowOfX(ev.xclient.window)) PostMessage(h, WM_CLOSE, 0, 0);
            }
            break;
        default: break;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa's software driver keeps heap blocks that only its own data points to; when eglTerminate
// unloads it, LeakSanitizer sees them as leaks. A sanitizer build keeps the driver loaded.
void PinSoftwareDriver() {
    static const char* const kPaths[] = {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                         "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so",
                                         "/usr/lib64/dri/swrast_dri.so"};
    // The first path that loads ends the search. RTLD_NODELETE keeps the library mapped even after
    // a later dlclose by the driver's user. If none loads, nothing changes.
    for (const char* p : kPaths)
        if (dlopen(p, RTLD_NOW | RTLD_NODELETE)) return;
}
#else
void PinSoftwareDriver() {}
#endif

// Makes a single attempt per process. The flag is set before trying, so a missing DISPLAY or a
// failed connection is remembered and later calls return null at once. The lock is held
// throughout, so a concurrent caller waits for the finished result.
Display* Open() {
    XState& s = X();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.opened) {
        s.opened = true;
        const char* name = std::getenv("DISPLAY");
        if (name && *name) {
            // Has to come before the connection is opened: the event thread blocks in XNextEvent
            // while other threads issue requests on the same Display, which Xlib supports only
            // after this call.
            XInitThreads();
            PinSoftwareDriver();
            s.dpy = win::OpenXConnection(nullptr);
            if (s.dpy) {
                s.wmProtocols = XInternAtom(s.dpy, "WM_PROTOCOLS", False);
                s.wmDelete = XInternAtom(s.dpy, "WM_DELETE_WINDOW", False);
                std::thread(EventThread, s.dpy).detach();
            } else {
                DebugPrintfA("WAR:[X11Display]: cannot open display %s, running without one\r\n", name);
            }
        }
    }
    return s.dpy;
}

// ---- termination signals ------------------------------------------------------------------------------
std::atomic<uintptr_t> g_termTarget{0};
int g_termPipe[2] = {-1, -1};

// Runs in signal context, where little may be called. It therefore just writes a byte to the pipe,
// and TermThread does the logging and the destroy request as ordinary code.
void OnTermSignal(int) {
    char c = 1;
    ssize_t r = write(g_termPipe[1], &c, 1);
    (void)r;
}

void TermThread() {
    for (;;) {
        char c;
        ssize_t r = read(g_termPipe[0], &c, 1);
        // A failed read is retried. End of file, which needs the write end closed, ends the
        // thread.
        if (r < 0) continue;
        if (r == 0) return;
        HWND h = reinterpret_cast<HWND>(g_termTarget.load());
        DebugPrintfA("MSG:[X11Display]: termination signal, closing the window\r\n");
        if (h) RequestDestroyWindow(h);
    }
}

} // namespace

// Headless mode is checked on each call, ahead of Open, so it prevents a connection from being
// made and hides one that exists. The inner block drops the lock before Open takes it again.
Display* X11Display() {
    {
        std::lock_guard<std::mutex> g(X().lock);
        if (X().headless) return nullptr;
    }
    return Open();
}

// Searches the map by value, since it is keyed by X window. The lock must be gone before
// EnsureXWindow, which can reach XCreate and lock it again. The result is 0 when headless, for a
// null handle, or when no X window can be made.
unsigned long X11WindowOf(HWND hWnd) {
    {
        std::lock_guard<std::mutex> g(X().lock);
        if (X().headless || !hWnd) return 0;
        for (const auto& [x, h] : X().byX)
            if (h == hWnd) return x;
    }
    // A child gets its X window when someone needs one.
    return win::EnsureXWindow(hWnd);
}

bool DisplayAvailable() { return X11Display() != nullptr; }

// Reversible: an open connection and its event thread stay as they are, and X11Display hands the
// connection out again once the flag is cleared.
void SetHeadless(bool headless) {
    std::lock_guard<std::mutex> g(X().lock);
    X().headless = headless;
}

void DestroyWindowOnTermination(HWND hWnd) {
    static std::once_flag once;
    // Stored before the handlers are installed and the signals unblocked, so a stop that was
    // already pending finds its window. A null handle just clears the target; handlers installed
    // earlier remain, and TermThread then requests no destroy.
    g_termTarget.store(reinterpret_cast<uintptr_t>(hWnd));
    if (!hWnd) return;
    std::call_once(once, [] {
        // The pipe has to exist before sigaction, because the handler writes to it as soon as a
        // signal arrives.
        if (pipe2(g_termPipe, O_CLOEXEC) != 0) return;
        std::thread(TermThread).detach();
        struct sigaction sa{};
        sa.sa_handler = OnTermSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    });
    // A stop held back until now is delivered here and closes the window through the loop.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// Blocked signals stay pending instead of being lost. The mask belongs to the calling thread and
// is inherited by threads it starts afterwards, so this works for the process only when called
// before other threads exist.
void BlockTerminationSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

// Waits until the server has handled everything sent so far. False keeps the queued events, which
// the event thread still has to read.
void SyncDisplay() {
    if (Display* d = X11Display()) XSync(d, False);
}

unsigned long long WindowDamageCount() {
    return g_damage.load(std::memory_order_acquire);
}

void SetWindowDamageHandler(WindowDamageHandler handler, void* context) {
    // The context goes first, so a thread that already sees the new handler also finds the context
    // belonging to it.
    g_damageContext = context;
    g_damageHandler = handler;
}

void NoteWindowDamage() {
    // Counted before the handler runs, so a handler that reads WindowDamageCount already sees this
    // change.
    g_damage.fetch_add(1, std::memory_order_acq_rel);
    if (WindowDamageHandler h = g_damageHandler.load()) h(g_damageContext.load());
}

namespace win {

Display* OpenXConnection(const char* name) {
    detail::SigpipeHold hold;
    return XOpenDisplay(name);
}

bool XWanted() { return X11Display() != nullptr; }

// Tells whether an attempt to connect was made, not whether it succeeded: it is also true after a
// failure or with DISPLAY unset. Unlike XWanted, it doesn't trigger the attempt.
bool DisplayOpened() {
    std::lock_guard<std::mutex> g(X().lock);
    return X().opened;
}

// With parent 0 this makes a top-level window, with the hints, close protocol and title a window
// manager reads; otherwise a bare child. The window starts unmapped, so exposes and pointer input
// come only after XShow, when the map already knows it.
unsigned long XCreate(HWND hwnd, unsigned long parent, int x, int y, int w, int h, const std::u16string& title) {
    Display* d = X11Display();
    if (!d) return 0;
    // X rejects a zero width or height with an error, so an empty window gets one pixel.
    // XMoveResize does the same.
    unsigned int cw = static_cast<unsigned int>(w > 0 ? w : 1);
    unsigned int ch = static_cast<unsigned int>(h > 0 ? h : 1);
    XSetWindowAttributes a{};
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
    unsigned long mask = CWEventMask;
    Window xw;
    if (parent) {
        // No background: the GL surface covers the window, an erase would only flicker.
        a.background_pixmap = None;
        mask |= CWBackPixmap;
        xw = XCreateWindow(d, parent, x, y, cw, ch, 0, CopyFromParent, InputOutput, CopyFromParent, mask, &a);
    } else {
        a.background_pixel = BlackPixel(d, DefaultScreen(d));
        mask |= CWBackPixel;
        xw = XCreateWindow(d, DefaultRootWindow(d), x, y, cw, ch, 0, CopyFromParent, InputOutput, CopyFromParent,
                           mask, &a);
        XSizeHints hints{};
        hints.flags = PPosition | PSize | PMinSize | PMaxSize;
        hints.x = x;
        hints.y = y;
        // Equal minimum and maximum sizes tell the window manager that the user may not resize the
        // window.
        hints.width = hints.min_width = hints.max_width = static_cast<int>(cw);
        hints.height = hints.min_height = hints.max_height = static_cast<int>(ch);
        XSetWMNormalHints(d, xw, &hints);
        Atom del = X().wmDelete;
        // Asks for a message on close, which EventThread turns into WM_CLOSE. Without it a window
        // manager would typically cut the client's whole connection.
        XSetWMProtocols(d, xw, &del, 1);
        std::string t = ToUtf8(title);
        XStoreName(d, xw, t.c_str());
        XChangeProperty(d, xw, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    }
    {
        std::lock_guard<std::mutex> g(X().lock);
        X().byX[xw] = hwnd;
        if (parent) X().parentOf[xw] = parent;
    }
    // Requests wait in Xlib's buffer until flushed, and the event thread, blocked in its read,
    // doesn't send what other threads add later.
    XFlush(d);
    return xw;
}

void XDestroy(unsigned long xwin) {
    if (!xwin) return;
    Display* d = X11Display();
    // Under the lock with the forgetting: a put (XPutPixels) goes out before the destroy or not at
    // all, never onto a window gone at the server (an X error ends the process). The X children go
    // with it, so they are forgotten too.
    std::lock_guard<std::mutex> g(X().lock);
    if (!X().byX.count(xwin)) return; // gone already, with its X parent
    auto& parents = X().parentOf;
    std::vector<unsigned long> gone{xwin};
    // Collects the whole subtree while the list grows, by index because push_back may move the
    // elements. With 11 a child of 10 and 12 a child of 11, destroying 10 gives {10}, {10, 11},
    // {10, 11, 12}. Erasing waits for the second loop, since this one iterates over the parent
    // map.
    for (size_t i = 0; i < gone.size(); ++i)
        for (const auto& [child, parent] : parents)
            if (parent == gone[i]) gone.push_back(child);
    for (unsigned long x : gone) {
        X().byX.erase(x);
        parents.erase(x);
    }
    // Without a display, as in headless mode, the ids are still forgotten but no request goes out.
    if (!d) return;
    XDestroyWindow(d, xwin);
    XFlush(d);
}

void XShow(unsigned long xwin, bool show) {
    Display* d = X11Display();
    if (!d || !xwin) return;
    if (show) XMapWindow(d, xwin);
    else XUnmapWindow(d, xwin);
    XFlush(d);
}

void XMoveResize(unsigned long xwin, int x, int y, int w, int h) {
    Display* d = X11Display();
    if (!d || !xwin) return;
    XMoveResizeWindow(d, xwin, x, y, static_cast<unsigned int>(w > 0 ? w : 1), static_cast<unsigned int>(h > 0 ? h : 1));
    XFlush(d);
}

// XRestackWindows leaves the first window where it is and puts each following one below its
// predecessor, so the list must be front first and hold siblings.
void XRestack(const std::vector<unsigned long>& frontFirst) {
    Display* d = X11Display();
    if (!d || frontFirst.empty()) return;
    std::vector<Window> ws(frontFirst.begin(), frontFirst.end());
    XRestackWindows(d, ws.data(), static_cast<int>(ws.size()));
    XFlush(d);
}

// False means the fill can't be used and makes PutPixelsIntoX send an image instead. A window
// destroyed meanwhile gives true, as there is nothing left to draw.
bool XFillColour(unsigned long xwin, int width, int height, uint32_t bgrx) {
    Display* d = X11Display();
    if (!d || !xwin || width <= 0 || height <= 0) return false;
    const int scr = DefaultScreen(d);
    Visual* vis = DefaultVisual(d, scr);
    // The colour is the pixel value only on the usual 24-bit visual.
    if (DefaultDepth(d, scr) != 24 || vis->red_mask != 0xFF0000 || vis->green_mask != 0xFF00 ||
        vis->blue_mask != 0xFF)
        return false;
    // Held from the lookup through the flush, so XDestroy can't remove the window between the
    // check and the drawing.
    std::lock_guard<std::mutex> g(X().lock);
    if (X().byX.count(xwin)) {
        GC gc = XCreateGC(d, xwin, 0, nullptr);
        XSetForeground(d, gc, bgrx & 0xFFFFFF);
        XFillRectangle(d, xwin, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFreeGC(d, gc);
        XFlush(d);
    }
    return true;
}

// Takes rows from the top, four bytes per pixel in the order blue, green, red, unused. A buffer
// shorter than width * height * 4 is ignored; 800 x 600 needs 1,920,000 bytes. Extra bytes are not
// used.
void XPutPixels(unsigned long xwin, int width, int height, const std::vector<uint8_t>& bgrx) {
    Display* d = X11Display();
    if (!d || !xwin || width <= 0 || height <= 0 || bgrx.size() < static_cast<size_t>(width) * height * 4) return;
    const int scr = DefaultScreen(d);
    Visual* vis = DefaultVisual(d, scr);
    const int depth = DefaultDepth(d, scr);
    std::vector<char> data(bgrx.begin(), bgrx.begin() + static_cast<ptrdiff_t>(width) * height * 4);
    XImage* img = XCreateImage(d, vis, static_cast<unsigned>(depth), ZPixmap, 0, data.data(),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!img) return;
    // Blue, green, red, unused read as a little-endian 32-bit number is 0x00RRGGBB, exactly what
    // these masks describe, so the bytes can go out unchanged.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && vis->red_mask == 0xFF0000 &&
                        vis->green_mask == 0xFF00 && vis->blue_mask == 0xFF;
    std::vector<char> converted;
    if (!direct) {
        // Another visual: let Xlib pack each pixel.
        converted.assign(static_cast<size_t>(img->bytes_per_line) * height, 0);
        img->data = converted.data();
        // Scales an 8-bit channel to the mask's width, rounding to nearest, and moves it into
        // place. For v = 200 and mask 0xF800 the shift is 11 and max is 31: (6200 + 127) / 255 =
        // 24, giving 0xC000. A zero mask must return early, or the search for its lowest bit would
        // never end.
        auto scale = [](unsigned v, unsigned long mask) -> unsigned long {
            if (!mask) return 0;
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            const unsigned long max = mask >> shift;
            return ((static_cast<unsigned long>(v) * max + 127) / 255) << shift;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
                XPutPixel(img, x, y,
                          scale(p[2], vis->red_mask) | scale(p[1], vis->green_mask) | scale(p[0], vis->blue_mask));
            }
    }
    {
        // Only into a window not destroyed meanwhile (an expose may race the window's end).
        std::lock_guard<std::mutex> g(X().lock);
        if (X().byX.count(xwin)) {
            GC gc = XCreateGC(d, xwin, 0, nullptr);
            XPutImage(d, xwin, gc, img, 0, 0, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
            XFreeGC(d, gc);
            XFlush(d);
        }
    }
    img->data = nullptr; // the vectors own the bytes
    XDestroyImage(img);
}

void XSetTitle(unsigned long xwin, const std::u16string& title) {
    Display* d = X11Display();
    if (!d || !xwin) return;
    std::string t = ToUtf8(title);
    XStoreName(d, xwin, t.c_str());
    XFlush(d);
}

} // namespace win
} // namespace plat

// ---- test helpers ----------------------------------------------------------------------------------------
#include <chrono>

#include "platform/testing/DisplayTesting.h"

namespace plat::testing {
namespace {

// A second connection, as another client (the window manager, the X server's input) would be.
Display* Peer() {
    // The server of the process's own connection, even when DISPLAY changed since.
    static Display* d = X11Display() ? win::OpenXConnection(DisplayString(X11Display())) : nullptr;
    return d;
}

// Sends from the second connection, so the event reaches EventThread through the server like a
// real one. True means the request could be encoded, not that it has been handled; callers still
// have to wait for the effect.
bool SendTo(HWND hWnd, XEvent& ev, long mask) {
    Display* d = Peer();
    unsigned long xw = X11WindowOf(hWnd);
    if (!d || !xw) return false;
    Status s = XSendEvent(d, xw, False, mask, &ev);
    XFlush(d);
    return s != 0;
}

} // namespace

bool XSendButton(HWND hWnd, int x, int y, bool press) {
    XEvent ev{};
    ev.xbutton.type = press ? ButtonPress : ButtonRelease;
    ev.xbutton.window = X11WindowOf(hWnd);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    return SendTo(hWnd, ev, press ? ButtonPressMask : ButtonReleaseMask);
}

bool XSendMotion(HWND hWnd, int x, int y) {
    XEvent ev{};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.window = X11WindowOf(hWnd);
    ev.xmotion.x = x;
    ev.xmotion.y = y;
    // The button is reported as held, so the move arrives as a drag, with MK_LBUTTON set.
    ev.xmotion.state = Button1Mask;
    ev.xmotion.same_screen = True;
    return SendTo(hWnd, ev, PointerMotionMask);
}

bool XSendClose(HWND hWnd) {
    Display* d = Peer();
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = X11WindowOf(hWnd);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // Atoms belong to the server, so these equal the ones Open interned on the other connection.
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events it selected.
    return SendTo(hWnd, ev, NoEventMask);
}

bool XPointerAt(int* x, int* y) {
    Display* d = Peer();
    if (!d) return false;
    Window root, child;
    int wx, wy;
    unsigned int mask;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask) != 0;
}

bool XFakeButton(bool press) {
    // XTest, loaded when first asked for: the server routes the press as a user's, to the window
    // under its pointer, with no motion before it.
    using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
    // Looked up once; a missing library or symbol leaves null, and each call then returns false.
    static FakeButton fake = [] {
        void* lib = dlopen("libXtst.so.6", RTLD_NOW);
        return lib ? reinterpret_cast<FakeButton>(dlsym(lib, "XTestFakeButtonEvent")) : nullptr;
    }();
    Display* d = Peer();
    if (!d || !fake) return false;
    const bool sent = fake(d, Button1, press ? True : False, CurrentTime) != 0;
    XFlush(d);
    return sent;
}

// The X server's current view of a window's X window (after everything sent has been handled).
static bool CurrentAttributes(HWND hWnd, XWindowAttributes* a) {
    Display* d = X11Display();
    unsigned long xw = X11WindowOf(hWnd);
    if (!d || !xw) return false;
    XSync(d, False);
    return XGetWindowAttributes(d, xw, a) != 0;
}

bool XIsViewable(HWND hWnd) {
    XWindowAttributes a{};
    if (!CurrentAttributes(hWnd, &a)) return false;
    // Viewable needs the ancestors mapped too: a shown child of a hidden parent gives false.
    return a.map_state == IsViewable;
}

// The position is relative to the X parent, which for a top-level window may be a frame added by
// the window manager. On failure the outputs are left untouched.
bool XGeometry(HWND hWnd, int* x, int* y, int* w, int* h) {
    XWindowAttributes a{};
    if (!CurrentAttributes(hWnd, &a)) return false;
    *x = a.x;
    *y = a.y;
    *w = a.width;
    *h = a.height;
    return true;
}

// Must run on the thread that owns the windows, whose queue it drains before each check. The
// condition is tested before the deadline, so it is tried at least once even with realMs 0.
bool PumpUntil(const std::function<bool()>& done, DWORD realMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        // Wakes after 20 ms even without a message, so a condition changed by another thread is
        // noticed. The deadline can therefore be overrun by about one wait: 50 ms with an idle
        // queue ends near 60.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

} // namespace plat::testing
