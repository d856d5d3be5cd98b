/*
 * Keeps the unit's on/off mark in a small state file and ends or holds the process according to
 * it. A power cut writes "off" and leaves at once, while a reset leaves the mark alone. While the
 * unit is off, the standby wait serves a control socket whose handler sets a flag and raises
 * SIGUSR1. The waiting thread then stops the server, marks the unit on and returns the status that
 * asks for a boot.
 */
#include "sim/UnitPower.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/ControlServer.h"

namespace sim {
namespace {

const char* kStandbyUsage = "the unit is off: only \"mcu ignition on\" works now (it starts the unit)\n";

// A short write moves p on and loops for the rest; an interrupted one is retried. A return of 0
// counts as failure, so the loop cannot spin.
bool WriteWhole(int fd, const char* p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

std::string UnitPowerFile(const std::string& unitDir) {
    return (unitDir.empty() ? std::string(".") : unitDir) + "/state/power";
}

bool UnitIsOff(const std::string& unitDir) {
    FILE* f = std::fopen(UnitPowerFile(unitDir).c_str(), "rb");
    if (!f) return false;
    char buf[8] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // Only the first three bytes count, so "off" matches with or without its newline, while "on\n"
    // fails at the second letter.
    return n >= 3 && buf[0] == 'o' && buf[1] == 'f' && buf[2] == 'f';
}

bool SetUnitOff(const std::string& unitDir, bool off) {
    const std::string path = UnitPowerFile(unitDir);
    // mkdir makes one level only, so the unit directory must exist already; if it does not, the
    // open below fails.
    const std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.c_str(), 0700);
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* text = off ? "off\n" : "on\n";
    // The sync comes before the rename, so the final name never points at text not yet on disk.
    const bool ok = WriteWhole(fd, text, off ? 4 : 3) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void EndArmSide(const std::string& unitDir, McuArmPower what) {
    if (what == McuArmPower::Cut && !SetUnitOff(unitDir, true))
        std::fprintf(stderr, "mirevoui: cannot mark the unit off in %s\n", UnitPowerFile(unitDir).c_str());
    ::_exit(what == McuArmPower::Cut ? UNIT_EXIT_POWER_CUT : UNIT_EXIT_RESET);
}

int RunUnitStandby(const std::string& unitDir) {
    // The server's thread inherits the mask, so the wake-up reaches only the sigwait below.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);

    std::atomic<bool> ignition{false};
    ControlServer control;
    control.RegisterCommand("mcu", [&ignition](const std::vector<std::string>& args, std::string* reply) {
        if (args.size() == 2 && args[0] == "ignition" && (args[1] == "on" || args[1] == "1")) {
            // The flag is set before the signal, so the waiter finds it true on waking; a repeated
            // "on" sends no second signal.
            if (!ignition.exchange(true)) ::kill(::getpid(), SIGUSR1);
            *reply = "ignition on: the unit starts\n";
            return CTL_OK;
        }
        if (args.size() == 2 && args[0] == "ignition" && (args[1] == "off" || args[1] == "0")) {
            *reply = "ignition off (the unit is off)\n";
            return CTL_OK;
        }
        *reply = kStandbyUsage;
        return CTL_FAILED;
    });
    const std::string dir = unitDir.empty() ? std::string(".") : unitDir;
    if (!control.Start(dir + "/" + CTL_SOCKET_NAME)) {
        std::fprintf(stderr, "mirevoui: the unit is off and its control socket cannot be made\n");
        return 1;
    }
    std::fprintf(stderr, "mirevoui: the unit is off; \"unitctl mcu ignition on\" starts it\n");

    sigset_t waitFor;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGUSR1);
    sigaddset(&waitFor, SIGTERM);
    sigaddset(&waitFor, SIGINT);
    int sig = 0;
    // No time limit: the ignition or a stop ends it, as a parked car waits for its driver.
    while (sigwait(&waitFor, &sig) != 0 || (sig == SIGUSR1 && !ignition.load())) {
    }
    control.Stop(); // the ignition's answer is out before the process ends
    // SIGTERM or SIGINT leaves the mark at "off", so the unit is still off at the next start.
    if (sig != SIGUSR1) return 0;
    // Without this mark the next start would find the unit off and wait again.
    if (!SetUnitOff(unitDir, false)) {
        std::fprintf(stderr, "mirevoui: cannot mark the unit on in %s\n", UnitPowerFile(unitDir).c_str());
        return 1;
    }
    return UNIT_EXIT_IGNITION;
}

} // namespace sim
