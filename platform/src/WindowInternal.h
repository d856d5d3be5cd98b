// Inside the platform layer: what the window manager and the X11 display tell each other.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

namespace plat::win {

// X side (X11Display.cpp). Every call is a no-op with id 0; none of them may be called while
// the wait lock is held (the X event thread takes it to post input).
unsigned long XCreate(HWND hwnd, unsigned long parent, int x, int y, int w, int h, const std::u16string& title);
void XDestroy(unsigned long xwin);
void XShow(unsigned long xwin, bool show);
void XMoveResize(unsigned long xwin, int x, int y, int w, int h);
// Siblings front first.
void XRestack(const std::vector<unsigned long>& frontFirst);
void XSetTitle(unsigned long xwin, const std::u16string& title);
// True when a new window should get an X window.
bool XWanted();

// Window side (Window.cpp), called from the X event thread.
// Posted input; consecutive moves of one window collapse into the latest.
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace plat::win
