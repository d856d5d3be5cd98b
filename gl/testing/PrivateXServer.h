// Screen tests read what the X server shows; tests that run in parallel on one server would see
// each other's windows. A test process that reads the screen starts its own Xvfb instead.
#pragma once

namespace gltest {

// Starts an Xvfb of width x height x 24 for this process and points DISPLAY at it; the server
// ends when the process's last connection to it closes. Call right before the first X connection
// is opened. Once per process; false when no server could be started (the caller skips its test).
bool StartPrivateXServer(int width = 1280, int height = 800);

} // namespace gltest
