// A private Xvfb for a test process that reads the screen: tests running in parallel on one server
// would see each other's windows over theirs.
#include "platform/testing/DisplayTesting.h"
#include "WindowInternal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace plat::testing {

namespace {

void StopServer(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool Start(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The child gets the write end as fd 3 (dup2 clears close-on-exec there).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          // Ends when its last client goes: with the process, even when it crashes. Killing
                          // it at exit instead would make Xlib end the process a second time.
                          "-terminate", nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        StopServer(pid);
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace

bool StartPrivateXServer(int width, int height) {
    // Once the process has its connection a server started now would not be used.
    static const bool started = win::DisplayOpened() ? DisplayAvailable() : Start(width, height);
    return started;
}

std::string OpenTestDisplay() {
    SetHeadless(false);
    const char* named = std::getenv("DISPLAY");
    if ((!named || !*named) && !win::DisplayOpened() && !StartPrivateXServer())
        return "DISPLAY is not set and no private X server could be started (is Xvfb installed?)";
    if (DisplayAvailable()) return {};
    const char* name = std::getenv("DISPLAY");
    return std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)");
}

} // namespace plat::testing
