// The screen: an X11 display when one is reachable (DISPLAY set), otherwise headless. A top-level
// window is an X window of its size, a child window an X child of its parent's; both are mapped
// while shown. Pointer button 1 and motion become WM_LBUTTONDOWN / WM_MOUSEMOVE / WM_LBUTTONUP
// (lParam = x | y << 16, window pixels) of the window under the pointer; the window manager's
// close becomes WM_CLOSE of the top-level window.
#pragma once

#include "platform/Types.h"

typedef struct _XDisplay Display;

namespace plat {
// The shared X connection (opened with thread support on first use), or null when headless.
// EGL takes it for eglGetDisplay.
Display* X11Display();
// The X window id of a window (for eglCreateWindowSurface), 0 when it has none.
unsigned long X11WindowOf(HWND hWnd);
// True when windows get X windows.
bool DisplayAvailable();
// Before the first window: run without X even when a display exists (message tests).
void SetHeadless(bool headless);
// SIGTERM and SIGINT destroy this window from outside (plat::RequestDestroyWindow), so the
// program's message loop ends the way it ends when the window is closed. Null stops it. The first
// call also unblocks the two signals in the calling thread, so a stop held back by
// BlockTerminationSignals arrives now.
void DestroyWindowOnTermination(HWND hWnd);
// The first line of main: holds SIGTERM and SIGINT back (in this thread and every thread it starts
// later) until DestroyWindowOnTermination is in place, so an early stop still ends cleanly.
void BlockTerminationSignals();
// Waits until the X server has processed every request made so far (tests, screenshots).
void SyncDisplay();

// Times the X server lost, mapped or resized one of our windows (an expose, a map, a configure)
// since the process started: a picture that stood there must be presented again. A window has no
// backing store to rely on, so a frame loop that keeps a still picture compares this between frames.
unsigned long long WindowDamageCount();
// Called on the X event thread right after the count moved (null removes it).
using WindowDamageHandler = void (*)(void* context);
void SetWindowDamageHandler(WindowDamageHandler handler, void* context);
// The count moved as an X event would move it (tests, and a surface found lost).
void NoteWindowDamage();
} // namespace plat
