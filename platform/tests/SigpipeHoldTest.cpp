// SIGPIPE held back around writes to a peer that is gone, and the X connection that an X server
// closes before the connection setup was written.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "../src/SigpipeHold.h"
#include "../src/WindowInternal.h"
#include "platform/testing/TempDir.h"

namespace {

bool Pending(int sig) {
    sigset_t s;
    sigemptyset(&s);
    sigpending(&s);
    return sigismember(&s, sig) == 1;
}

bool Blocked(int sig) {
    sigset_t s;
    sigemptyset(&s);
    pthread_sigmask(SIG_BLOCK, nullptr, &s);
    return sigismember(&s, sig) == 1;
}

// A write end whose reader is gone.
struct BrokenEnd {
    const char* what;
    bool (*make)(int* writeFd);
};

bool BrokenSocket(int* fd) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    close(sv[1]);
    *fd = sv[0];
    return true;
}

bool BrokenPipe(int* fd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    close(p[0]);
    *fd = p[1];
    return true;
}

const BrokenEnd kBroken[] = {{"socket", BrokenSocket}, {"pipe", BrokenPipe}};

TEST(SigpipeHold, AWriteToAGonePeerFailsAndLeavesNoSignalBehind) {
    ASSERT_FALSE(Blocked(SIGPIPE));
    for (const BrokenEnd& b : kBroken) {
        SCOPED_TRACE(b.what);
        int fd = -1;
        ASSERT_TRUE(b.make(&fd));
        ssize_t n;
        int err;
        {
            plat::detail::SigpipeHold hold;
            EXPECT_TRUE(Blocked(SIGPIPE));
            n = write(fd, "x", 1);
            err = errno;
            EXPECT_TRUE(Pending(SIGPIPE)); // the write did raise it: the hold is what keeps us alive
        }
        close(fd);
        EXPECT_EQ(-1, n);
        EXPECT_EQ(EPIPE, err);
        EXPECT_FALSE(Pending(SIGPIPE));
        EXPECT_FALSE(Blocked(SIGPIPE)); // the thread's mask is back as it was
    }
}

TEST(SigpipeHold, ASignalPendingBeforeStaysWithTheCaller) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    int fd = -1;
    ASSERT_TRUE(BrokenSocket(&fd));
    EXPECT_EQ(-1, write(fd, "x", 1)); // the caller's own broken write, before the hold
    ASSERT_TRUE(Pending(SIGPIPE));
    {
        plat::detail::SigpipeHold hold;
        EXPECT_EQ(-1, write(fd, "x", 1));
    }
    close(fd);
    EXPECT_TRUE(Pending(SIGPIPE));
    EXPECT_TRUE(Blocked(SIGPIPE));
    const timespec now{};
    EXPECT_EQ(SIGPIPE, sigtimedwait(&pipeSet, nullptr, &now));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// An X server that drops the connection it accepted before the client wrote its connection setup,
// as Xvfb does to a client that connects while it resets. The client reads its authority file
// between connecting and writing the setup: a FIFO there holds it until the server end is shut.
class ClosingXServer {
  public:
    explicit ClosingXServer(const std::string& fifo) : m_fifo(fifo) {
        // An abstract socket of a display number nobody uses; libxcb tries that name first.
        for (int n = 4000 + getpid() % 2000; n < 7000 && m_listen < 0; ++n) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(a.sun_path + 1, name.data(), name.size());
            const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0) {
                m_listen = fd;
                m_display = ":" + std::to_string(n);
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (m_listen >= 0) m_thread = std::thread([this] { Serve(); });
    }
    ~ClosingXServer() {
        Join();
        if (m_listen >= 0) close(m_listen);
    }
    const std::string& Display() const { return m_display; }
    // Whether the client's connection reached the server; valid once joined.
    bool Accepted() const { return m_accepted; }
    void Join() {
        m_release.store(true);
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    void Serve() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pollfd p{m_listen, POLLIN, 0};
        int c = poll(&p, 1, 10000) == 1 ? accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        // Reads nothing more: the client's next write fails as if the server had gone, while its
        // wait for the socket to become writable still sees no hang-up.
        m_accepted = c >= 0 && shutdown(c, SHUT_RD) == 0;
        // Lets the client go on to its setup write.
        while (std::chrono::steady_clock::now() < deadline) {
            int w = open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0) {
                close(w);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Held open until the client is done with it.
        while (!m_release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c >= 0) close(c);
    }

    std::string m_fifo;
    int m_listen = -1;
    std::string m_display;
    std::thread m_thread;
    bool m_accepted = false;
    std::atomic<bool> m_release{false};
};

TEST(XConnection, AServerDroppingTheConnectionBeforeTheSetupFailsTheOpenInsteadOfEndingTheProcess) {
    plattest::TempDir dir("xconn-");
    ASSERT_FALSE(dir.Path().empty());
    const std::string fifo = (dir.Path() / "auth").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const char* oldAuth = std::getenv("XAUTHORITY");
    const std::string savedAuth = oldAuth ? oldAuth : "";
    setenv("XAUTHORITY", fifo.c_str(), 1);
    ClosingXServer server(fifo);
    _XDisplay* d = server.Display().empty() ? nullptr : plat::win::OpenXConnection(server.Display().c_str());
    server.Join();
    if (oldAuth)
        setenv("XAUTHORITY", savedAuth.c_str(), 1);
    else
        unsetenv("XAUTHORITY");
    ASSERT_FALSE(server.Display().empty());
    if (d) XCloseDisplay(d);
    EXPECT_EQ(nullptr, d);
    EXPECT_TRUE(server.Accepted()); // the open failed on the dropped connection, not on the connect
    EXPECT_FALSE(Pending(SIGPIPE));
    EXPECT_FALSE(Blocked(SIGPIPE));
}

} // namespace
