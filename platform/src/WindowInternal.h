// Inside the platform layer: what the window manager and the X11 display tell each other.
#pragma once

#include <memory>
#include <string>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

struct _XDisplay;

namespace plat::win {

// A connection to the X server name (null: DISPLAY), or null. The server may close a connection it
// just accepted (Xvfb does while it resets after its last client left), before libxcb has written
// the connection setup: that write fails instead of raising SIGPIPE.
_XDisplay* OpenXConnection(const char* name);

// X side (X11Display.cpp). Every call is a no-op with id 0; none of them may be called while
// the wait lock is held (the X event thread takes it to post input).
unsigned long XCreate(HWND hwnd, unsigned long parent, int x, int y, int w, int h, const std::u16string& title);
void XDestroy(unsigned long xwin);
void XShow(unsigned long xwin, bool show);
void XMoveResize(unsigned long xwin, int x, int y, int w, int h);
// Siblings front first.
void XRestack(const std::vector<unsigned long>& frontFirst);
void XSetTitle(unsigned long xwin, const std::u16string& title);
// True once the process tried to open its display.
bool DisplayOpened();
// True when a new window should get an X window.
bool XWanted();
// Shows width x height pixels (B, G, R, 0 each, rows packed) in the X window.
void XPutPixels(unsigned long xwin, int width, int height, const std::vector<uint8_t>& bgrx);
// The window filled with one colour (BGRX) by the server; false when the visual needs an image.
bool XFillColour(unsigned long xwin, int width, int height, uint32_t bgrx);
// Copies the window DC's pixels into its X window; false when nothing was drawn yet.
bool PutPixelsIntoX(HWND hwnd, unsigned long xwin);

// Window side: the X window of a window, made on first use for a child (a child that nobody asks
// for, say for a GL surface, has none and is composed over its parent's picture); 0 without X.
unsigned long EnsureXWindow(HWND hwnd);
// The X window was exposed: its pixels shown again, or a paint asked for when it has none.
void OnExpose(HWND hwnd);
// Visible child windows without an X window that drew pixels, back to front, in screen pixels.
struct ComposedWindow {
    HWND hwnd;
    RECT rect;
};
std::vector<ComposedWindow> ComposedWindows();
// DDraw.cpp: the composed picture changed (a composed window drew or moved).
void NotifyComposedChanged();

// Window side (Window.cpp), called from the X event thread.
// Posted input; consecutive moves of one window collapse into the latest.
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window side, called by the window bus (WindowBus.cpp) for messages of another process: the
// handler sees peerPid through CurrentPeerPid(). A send gives up when the handler has not started
// within timeoutMs (delivered false, the message withdrawn); payload, what lParam points into, lives
// as long as the handler may use it.
BOOL PostFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD peerPid);
LRESULT SendFromPeer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD peerPid,
                     std::shared_ptr<void> payload, bool* delivered);
DWORD CurrentPeerPid();
// Windows of other programs (the window bus's outward direction). A client program registers a
// top-level window by class and title over its bus connection; in this process it is a window
// like any other for FindWindow, ShowWindow, SetWindowPos and the z-order, and whatever is posted
// or sent to it is handed to its connection without waiting for the other program (a sent message
// answers 1 once handed over): a client that hangs never stalls the sender. Only messages that
// carry no pointer go: WM_COPYDATA with a copy of its bytes, registered messages by name,
// WM_SHOWWINDOW, WM_CLOSE and the WM_USER and WM_APP ranges.
class RemoteSink {
  public:
    virtual ~RemoteSink() = default;
    // name: the registered message's name (empty for others); data: WM_COPYDATA's bytes.
    virtual bool Deliver(HWND target, UINT msg, const std::u16string& name, WPARAM wParam, LPARAM lParam,
                         uintptr_t dwData, const void* data, size_t size) = 0;
};
// Made on the calling thread, which destroys it (DestroyWindow) when the connection ends.
HWND CreateRemoteWindow(const std::u16string& className, const std::u16string& title, DWORD pid,
                        std::shared_ptr<RemoteSink> sink);
// The name a registered message number was registered under (lower case), empty when none.
std::u16string RegisteredMessageName(UINT msg);

// The nearest descendant of parent with this class and/or title (null matches any).
HWND FindChildWindow(HWND parent, LPCWSTR className, LPCWSTR title);
// The number of a message name already registered in this process, 0 when it is not.
UINT LookupRegisteredMessage(LPCWSTR name);

} // namespace plat::win
