// Tests that need an X server (scripts/test.sh runs every test under a private Xvfb).
#pragma once

#include <functional>
#include <string>

#include "platform/Display.h"
#include "platform/Types.h"

// Skips the current GoogleTest test when no display can be opened.
#define MIREVO_REQUIRE_DISPLAY()                                                                             \
    do {                                                                                                       \
        plat::SetHeadless(false);                                                                              \
        if (!plat::DisplayAvailable()) GTEST_SKIP() << "no X display";                                         \
    } while (0)

namespace plat::testing {
// Starts an Xvfb of width x height x 24 for this process and points DISPLAY at it, so that tests
// running in parallel do not see each other's windows; the server ends when the process's last
// connection to it closes. Call before the process opens its display (later it keeps the one it
// has). Once per process; false when there is no display to use (the caller skips its test).
bool StartPrivateXServer(int width = 1280, int height = 800);
// The display of a test that cannot run without one: the X server DISPLAY names, else a private
// one (StartPrivateXServer). The process keeps its connection open, so a private server lives as
// long as the process and serves the programs it starts too. Empty when the display is open,
// else why there is none (the test fails with it).
std::string OpenTestDisplay();
// Input as the X server would deliver it, sent over a second connection to the window's X window
// (coordinates in that window's pixels).
bool XSendButton(HWND hWnd, int x, int y, bool press);
bool XSendMotion(HWND hWnd, int x, int y);
// The window manager's close button on a top-level window.
bool XSendClose(HWND hWnd);
// True when the X server shows the window (map state viewable).
bool XIsViewable(HWND hWnd);
// The X window's geometry relative to its X parent.
bool XGeometry(HWND hWnd, int* x, int* y, int* w, int* h);
// Retrieves and dispatches this thread's messages until done() holds or realMs of real time
// passed (the X server answers in real time; use the real clock). True when done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD realMs = 5000);
} // namespace plat::testing
