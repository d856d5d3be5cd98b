// Fuzz target: the control server's request parser (ControlServer::Execute, SplitRequest and the
// "mcu" commands behind it) on a running MCU simulator. The input is the bytes a unitctl client
// sends: run directly as one request line, and over the real socket, where the reply must be the
// same status and text.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/Log.h"
#include "sim/ControlServer.h"
#include "sim/McuControl.h"
#include "sim/McuSimulator.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The folder of this run and its socket, as plain arrays: the signal handlers remove them.
constexpr const char* kDirPrefix = "/tmp/mirevo-fuzz-control-";
char g_dir[64] = {};
char g_socket[96] = {};

void RemoveFolder() {
    if (g_socket[0]) ::unlink(g_socket);
    if (g_dir[0]) ::rmdir(g_dir);
}

// A stop (libFuzzer's -max_total_time, ^C, a kill) still removes the folder, then goes on as the
// signal would have: to the handler installed before (libFuzzer's) or to the default action.
struct sigaction g_previous[NSIG];
void OnStopSignal(int sig, siginfo_t* info, void* ctx) {
    RemoveFolder();
    const struct sigaction& p = g_previous[sig];
    if (p.sa_flags & SA_SIGINFO) {
        if (p.sa_sigaction) p.sa_sigaction(sig, info, ctx);
        return;
    }
    if (p.sa_handler == SIG_IGN) return;
    if (p.sa_handler != SIG_DFL) {
        p.sa_handler(sig);
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void RemoveFolderOnStop() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction sa {};
        sa.sa_sigaction = OnStopSignal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, &g_previous[sig]);
    }
}

// Folders of runs that ended without their handlers (a timeout or a crash ends with _Exit or the
// sanitizer's abort): "<prefix><pid>-XXXXXX" whose process is gone.
void RemoveStaleFolders() {
    DIR* d = ::opendir("/tmp");
    if (!d) return;
    const std::string prefix = std::string(kDirPrefix).substr(5);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '-' || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string dir = "/tmp/" + name;
        ::unlink((dir + "/" + sim::CTL_SOCKET_NAME).c_str());
        ::rmdir(dir.c_str());
    }
    ::closedir(d);
}

[[noreturn]] void Fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "fuzz_control_request: %s: \"%s\"\n", what, line.c_str());
    RemoveFolder();
    std::abort();
}

struct Unit {
    sim::McuSimulator mcu;
    sim::ControlServer server;
    std::string dir;
    int drain = -1; // the host's end of the pty: what the commands send is read away here

    Unit() {
        RemoveStaleFolders();
        std::snprintf(g_dir, sizeof g_dir, "%s%d-XXXXXX", kDirPrefix, static_cast<int>(::getpid()));
        if (!mkdtemp(g_dir)) {
            g_dir[0] = 0;
            std::abort();
        }
        dir = g_dir;
        std::snprintf(g_socket, sizeof g_socket, "%s/%s", g_dir, sim::CTL_SOCKET_NAME);
        RemoveFolderOnStop();
        if (!mcu.Start()) Fail("no MCU simulator", "");
        drain = ::open(mcu.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        server.RegisterCommand("mcu", [this](const std::vector<std::string>& args, std::string* reply) {
            return sim::RunMcuCommand(mcu, args, reply);
        });
        if (drain < 0 || !server.Start(g_socket)) Fail("no control socket", g_socket);
    }
    ~Unit() {
        server.Stop();
        mcu.Stop();
        ::close(drain);
        RemoveFolder();
    }
    void Drain() {
        BYTE buf[4096];
        while (::read(drain, buf, sizeof buf) > 0) {
        }
    }
};

Unit& TheUnit() {
    static Unit* u = [] {
        plat::SetLogToStderr(false);
        auto* unit = new Unit;
        std::atexit([] { delete &TheUnit(); });
        return unit;
    }();
    return *u;
}

// One request over the socket as unitctl sends it: the bytes, then the end of the sending side.
std::string OverSocket(const std::string& path, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (fd < 0) Fail("no socket", path);
    // libFuzzer's -timeout alarm interrupts these calls every second: EINTR is no end of the reply.
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) Fail("cannot connect", path);
    size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        put += size_t(r);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        reply.append(buf, size_t(r));
    }
    ::close(fd);
    return reply;
}

Bytes Line(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

} // namespace

std::vector<Bytes> FuzzSeeds() {
    std::vector<Bytes> seeds;
    for (const char* s : {"mcu key home\n", "mcu key 44 press\n", "mcu key release\n", "mcu reverse on\n",
                          "mcu ignition off\n", "mcu status 45 20\n", "mcu status 0x8F 1\n",
                          "mcu volume up\n", "mcu log\n", "mcu log clear\n", "mcu keys\n", "help\n", "mcu\n",
                          "\n", "nothing here\n", "mcu\tkey \t knobdown\n"})
        seeds.push_back(Line(s));
    seeds.push_back(Line("mcu a b c d e f g h i j k l m n o p q\n")); // one word too many
    std::string overlong = "mcu status " + std::string(sim::CTL_MAX_REQUEST + 100, '1') + "\n";
    seeds.push_back(Bytes(overlong.begin(), overlong.end()));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Unit& unit = TheUnit();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The server reads up to the first line end, at most CTL_MAX_REQUEST bytes.
    const size_t nl = bytes.find('\n');
    const std::string line = bytes.substr(0, nl);
    const std::string sent = nl == std::string::npos ? bytes : bytes.substr(0, nl + 1);

    std::string reply;
    const int status = unit.server.Execute(line, &reply);
    if (status != sim::CTL_OK && status != sim::CTL_FAILED && status != sim::CTL_USAGE)
        Fail("status out of range", line);
    if (reply.size() > sim::CTL_MAX_REPLY) Fail("reply too long", line);
    unit.Drain();

    if (sent.size() <= 4 * sim::CTL_MAX_REQUEST) {
        const std::string got = OverSocket(unit.server.SocketPath(), sent);
        unit.Drain();
        if (line.size() < sim::CTL_MAX_REQUEST) {
            // "mcu log" lists frames the simulator received: none, nobody writes to it here.
            if (got != std::to_string(status) + "\n" + reply) Fail("socket reply differs", line);
        } else if (got.rfind("2\n", 0) != 0) {
            Fail("an overlong request was not refused", line.substr(0, 40));
        }
    }
    return 0;
}

MIREVO_FUZZ_MAIN(20000)
