// Fuzz target: the control server's request parser (ControlServer::Execute, SplitRequest and the
// "mcu" commands behind it) on a running MCU simulator. The input is the bytes a unitctl client
// sends: run directly as one request line, and over the real socket, where the reply must be the
// same status and text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

[[noreturn]] void Fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "fuzz_control_request: %s: \"%s\"\n", what, line.c_str());
    std::abort();
}

struct Unit {
    sim::McuSimulator mcu;
    sim::ControlServer server;
    std::string dir;
    int drain = -1; // the host's end of the pty: what the commands send is read away here

    Unit() {
        char tmpl[] = "/tmp/mirevo-fuzz-control-XXXXXX";
        if (!mkdtemp(tmpl) || !mcu.Start()) std::abort();
        dir = tmpl;
        drain = ::open(mcu.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        server.RegisterCommand("mcu", [this](const std::vector<std::string>& args, std::string* reply) {
            return sim::RunMcuCommand(mcu, args, reply);
        });
        if (drain < 0 || !server.Start(dir + "/unitctl.sock")) std::abort();
    }
    ~Unit() {
        server.Stop();
        mcu.Stop();
        ::close(drain);
        ::rmdir(dir.c_str());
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
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_NOSIGNAL);
        if (r <= 0) break;
        put += size_t(r);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[4096];
    ssize_t r;
    while ((r = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, size_t(r));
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
