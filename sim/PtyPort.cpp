/*
 * Opens a pseudo-terminal and plays the device on its master side, while the program uses the
 * slave path like a serial port. Open starts a reader thread that hands incoming bytes to the
 * sink; Write sends the other way from the caller's thread. Close wakes the reader through an
 * eventfd, joins it, and only then releases the descriptors.
 */
#include "sim/PtyPort.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Log.h"

namespace sim {
namespace {

// B0 stands for a rate outside the table; Open then leaves the terminal's speed alone.
speed_t SpeedOf(unsigned baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

unsigned BaudOf(speed_t speed) {
    for (unsigned baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u})
        if (SpeedOf(baud) == speed) return baud;
    return 0;
}

} // namespace

CPtyPort::~CPtyPort() {
    Close();
}

// On a port already open this returns true and ignores the new sink and rate. Members are filled
// in only after every descriptor is ready, so a failure leaves nothing to undo but the local ones.
bool CPtyPort::Open(const char* owner, Sink sink, unsigned baud) {
    if (m_open.load()) return true;
    m_owner = owner ? owner : "pty";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        DebugPrintfA("ERR:[%s::Start]: no pseudo-terminal, errno %d\r\n", m_owner.c_str(), errno);
        if (master >= 0) ::close(master);
        return false;
    }
    char name[128];
    const int slave =
        ::ptsname_r(master, name, sizeof(name)) == 0 ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (slave < 0 || wake < 0) {
        DebugPrintfA("ERR:[%s::Start]: pseudo-terminal not usable, errno %d\r\n", m_owner.c_str(), errno);
        if (slave >= 0) ::close(slave);
        if (wake >= 0) ::close(wake);
        ::close(master);
        return false;
    }
    // Raw from the start, so nothing is echoed before the program opens its end.
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        if (SpeedOf(baud) != B0) ::cfsetspeed(&t, SpeedOf(baud));
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_sink = std::move(sink);
    m_master = master;
    // Keeping a slave descriptor open spares the master a hang-up when the program closes its end,
    // and lets LineBaud read the line settings.
    m_slaveKeep = slave;
    m_wake = wake;
    m_slavePath = name;
    // Set before the thread starts, because ReaderLoop leaves at once when it finds the flag
    // false.
    m_open.store(true);
    m_reader = std::thread([this] { ReaderLoop(); });
    return true;
}

void CPtyPort::Close() {
    // The exchange lets one caller do the closing; a repeated call returns here.
    if (!m_open.exchange(false)) return;
    const uint64_t one = 1;
    const ssize_t w = ::write(m_wake, &one, sizeof one);
    (void)w;
    // The reader uses the descriptors without a lock, so it must be gone before they are closed.
    // The sink runs on that thread and therefore must not call Close.
    if (m_reader.joinable()) m_reader.join();
    {
        // Waits for a Write in progress; a later one sees -1 and sends nothing.
        std::lock_guard<std::mutex> g(m_masterLock);
        ::close(m_master);
        m_master = -1;
    }
    ::close(m_slaveKeep);
    ::close(m_wake);
    m_slaveKeep = m_wake = -1;
    m_sink = nullptr;
}

unsigned CPtyPort::LineBaud() const {
    termios t{};
    if (m_slaveKeep < 0 || ::tcgetattr(m_slaveKeep, &t) != 0) return 0;
    return BaudOf(::cfgetospeed(&t));
}

void CPtyPort::Write(const uint8_t* p, size_t n) {
    std::lock_guard<std::mutex> g(m_masterLock);
    size_t put = 0;
    int spins = 0;
    while (m_master >= 0 && put < n) {
        const ssize_t r = ::write(m_master, p + put, n - put);
        if (r > 0) {
            put += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // A full buffer is waited on in steps of up to 10 ms, at most 199 times per call, so about
        // two seconds pass before the rest is dropped.
        if (r < 0 && errno == EAGAIN && ++spins < 200) {
            pollfd pf{m_master, POLLOUT, 0};
            plat::ExternalWaitScope blocked;
            ::poll(&pf, 1, 10);
            continue;
        }
        DebugPrintfA("WAR:[%s::Write]: %d bytes not sent\r\n", m_owner.c_str(), int(n - put));
        return;
    }
}

void CPtyPort::ReaderLoop() {
    uint8_t buf[1024];
    while (m_open.load()) {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLIN, 0}};
        int rc;
        {
            plat::ExternalWaitScope blocked;
            // There is no timeout, so a quiet line costs nothing and Close depends on the eventfd
            // to end the wait.
            rc = ::poll(fds, 2, -1);
        }
        if (rc < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        if (!(fds[1].revents & POLLIN)) continue;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0 && m_sink) m_sink(buf, size_t(n));
    }
}

} // namespace sim
