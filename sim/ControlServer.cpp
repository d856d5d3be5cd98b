/*
 * Serves text commands over a Unix socket from one background thread. Start makes the socket and
 * an eventfd, then starts the thread. Serve waits on both, takes one client at a time, checks its
 * user and passes it to HandleClient, which reads a line, runs it through Execute and sends back
 * status and text. The thread and the callers that register commands share the command map under
 * m_lock; the eventfd is how Stop ends the wait.
 */
#include "sim/ControlServer.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Windows.h"

namespace sim {
namespace {

// How long a connected client may take to send its line, on the platform clock.
constexpr uint64_t kRequestMs = 2000;
constexpr int kSliceMs = 20;

// Sends the whole text, going on after short sends from where the last one ended. It gives up
// without a report on an error or after 100 waits of kSliceMs, about 2 s, so a client that does
// not read cannot hold the server thread for good.
void SendAll(int fd, const std::string& s) {
    size_t put = 0;
    int tries = 0;
    while (put < s.size() && tries < 100) {
        // Without MSG_NOSIGNAL a client that has already hung up would raise SIGPIPE, which by
        // default ends the process.
        ssize_t r = ::send(fd, s.data() + put, s.size() - put, MSG_NOSIGNAL);
        if (r > 0) {
            put += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            plat::ExternalWaitScope blocked;
            ::poll(&p, 1, kSliceMs);
            ++tries;
            continue;
        }
        return;
    }
}

} // namespace

// Runs of blanks and tabs give no empty words: "camera  system 4" becomes three. The command name
// counts towards CTL_MAX_ARGS. On false, words may already be partly filled.
bool SplitRequest(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::string cur;
    for (unsigned char c : line) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) words->push_back(std::move(cur));
            // A moved-from string has no specified content, so it is emptied before the next word.
            cur.clear();
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        cur.push_back(static_cast<char>(c));
    }
    if (!cur.empty()) words->push_back(std::move(cur));
    return words->size() <= CTL_MAX_ARGS;
}

ControlServer::ControlServer() = default;

ControlServer::~ControlServer() {
    Stop();
}

bool ControlServer::Start(const std::string& path) {
    if (m_running.load()) return true;
    sockaddr_un addr{};
    // The test is >= because sun_path must also hold the terminating zero that the copy below
    // includes.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        DebugPrintfA("ERR:[ControlServer::Start]: socket path too long: %s\n", path.c_str());
        return false;
    }
    // A socket left by an earlier run is replaced; anything else under that name is not touched.
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name counts as no socket and is
    // refused.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            DebugPrintfA("ERR:[ControlServer::Start]: %s exists and is no socket\n", path.c_str());
            return false;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The mode is set between bind and listen, so no client can connect before the access rights
    // are in place.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        DebugPrintfA("ERR:[ControlServer::Start]: cannot listen on %s, errno %d\n", path.c_str(), errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    m_listen = fd;
    m_wake = wake;
    m_path = path;
    m_running.store(true);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// The thread is woken and joined before the descriptors are closed; otherwise it could still poll
// a closed number or one already reused for something else.
void ControlServer::Stop() {
    if (!m_running.load()) return;
    uint64_t one = 1;
    ssize_t w = ::write(m_wake, &one, sizeof(one));
    (void)w;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    ::close(m_wake);
    m_listen = m_wake = -1;
    ::unlink(m_path.c_str());
    m_running.store(false);
}

void ControlServer::RegisterCommand(const std::string& name, ControlHandler handler) {
    std::lock_guard<std::mutex> g(m_lock);
    m_commands[name] = std::move(handler);
}

void ControlServer::UnregisterCommand(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    m_commands.erase(name);
}

// An empty line lists the commands like "help" but returns CTL_USAGE. Both are handled before the
// lookup, so a command registered as "help" is not reached.
int ControlServer::Execute(const std::string& line, std::string* reply) {
    reply->clear();
    std::vector<std::string> words;
    if (line.size() >= CTL_MAX_REQUEST || !SplitRequest(line, &words)) {
        *reply = "bad request\n";
        return CTL_USAGE;
    }
    if (words.empty() || words[0] == "help") {
        std::lock_guard<std::mutex> g(m_lock);
        *reply = "commands:";
        for (const auto& c : m_commands)
            *reply += " " + c.first;
        *reply += "\n";
        return words.empty() ? CTL_USAGE : CTL_OK;
    }
    // The handler is copied under the lock and called after it is released, so a handler may
    // register or remove commands without a deadlock, and a slow one does not block others.
    ControlHandler handler;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_commands.find(words[0]);
        if (it != m_commands.end()) handler = it->second;
    }
    if (!handler) {
        *reply = "unknown command: " + words[0] + "\n";
        return CTL_USAGE;
    }
    words.erase(words.begin());
    int rc = handler(words, reply);
    if (reply->size() > CTL_MAX_REPLY) reply->resize(CTL_MAX_REPLY);
    return rc;
}

void ControlServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
        int rc;
        {
            plat::ExternalWaitScope blocked;
            rc = ::poll(fds, 2, -1);
        }
        if (rc < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) return;
        if (!(fds[1].revents & POLLIN)) continue;
        int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) continue;
        ucred cred{};
        socklen_t len = sizeof(cred);
        // The kernel supplies the peer's uid. It must equal the program's effective uid, so even
        // root is refused unless the program runs as root.
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) ||
            cred.uid != ::geteuid()) {
            DebugPrintfA("WAR:[ControlServer::Serve]: refused a peer of uid %u\n",
                         static_cast<unsigned>(cred.uid));
            ::close(c);
            continue;
        }
        HandleClient(c);
        ::close(c);
    }
}

// Reads up to the first "\n" and ignores what follows it. A client that stays silent past the
// deadline, or whose connection fails, gets no answer at all; one that sends too much gets a usage
// error.
void ControlServer::HandleClient(int fd) {
    std::string line;
    char buf[256];
    const uint64_t deadline = plat::NowMs() + kRequestMs;
    bool complete = false;
    while (!complete && line.size() < CTL_MAX_REQUEST) {
        ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r > 0) {
            for (ssize_t i = 0; i < r; ++i) {
                if (buf[i] == '\n') {
                    complete = true;
                    break;
                }
                line.push_back(buf[i]);
                // Stops at 1024 bytes without "\n", which leaves complete false. The longest
                // accepted line is thus 1023 bytes plus its "\n".
                if (line.size() >= CTL_MAX_REQUEST) break;
            }
            continue;
        }
        if (r == 0) {
            complete = true; // a client that closes its side without "\n"
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
        if (plat::NowMs() >= deadline) return;
        pollfd p{fd, POLLIN, 0};
        plat::ExternalWaitScope blocked;
        ::poll(&p, 1, kSliceMs);
    }
    std::string reply;
    int status;
    if (!complete) {
        status = CTL_USAGE;
        reply = "request too long\n";
    } else {
        status = Execute(line, &reply);
    }
    SendAll(fd, std::to_string(status) + "\n" + reply);
}

} // namespace sim
