#include "sim/IpodSerialLink.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Log.h"

namespace sim {

CIpodSerialLink::~CIpodSerialLink() {
    Stop();
}

bool CIpodSerialLink::Start() {
    if (m_running.load()) return true;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        DebugPrintfA("ERR:[CIpodSerialLink::Start]: no pseudo-terminal, errno %d\r\n", errno);
        if (master >= 0) ::close(master);
        return false;
    }
    char name[128];
    const int slave =
        ::ptsname_r(master, name, sizeof(name)) == 0 ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (slave < 0 || wake < 0) {
        if (slave >= 0) ::close(slave);
        if (wake >= 0) ::close(wake);
        ::close(master);
        return false;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slaveKeep = slave;
    m_wake = wake;
    m_slavePath = name;
    m_running.store(true);
    m_reader = std::thread([this] { ReaderLoop(); });
    return true;
}

void CIpodSerialLink::Stop() {
    if (!m_running.exchange(false)) return;
    const uint64_t one = 1;
    const ssize_t w = ::write(m_wake, &one, sizeof one);
    (void)w;
    if (m_reader.joinable()) m_reader.join();
    {
        std::lock_guard<std::mutex> g(m_writeLock);
        ::close(m_master);
        m_master = -1;
    }
    ::close(m_slaveKeep);
    ::close(m_wake);
    m_slaveKeep = m_wake = -1;
}

void CIpodSerialLink::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(m_sinkLock);
    m_sink = std::move(sink);
}

unsigned CIpodSerialLink::LineBaud() const {
    termios t{};
    if (m_slaveKeep < 0 || ::tcgetattr(m_slaveKeep, &t) != 0) return 0;
    switch (::cfgetospeed(&t)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

void CIpodSerialLink::DeviceSend(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_writeLock);
    size_t put = 0;
    int spins = 0;
    while (m_master >= 0 && put < bytes.size()) {
        const ssize_t r = ::write(m_master, bytes.data() + put, bytes.size() - put);
        if (r > 0) {
            put += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN && ++spins < 200) {
            pollfd pf{m_master, POLLOUT, 0};
            plat::ExternalWaitScope blocked;
            ::poll(&pf, 1, 10);
            continue;
        }
        DebugPrintfA("WAR:[CIpodSerialLink::DeviceSend]: %d bytes not sent\r\n", int(bytes.size() - put));
        return;
    }
}

void CIpodSerialLink::ReaderLoop() {
    uint8_t buf[1024];
    while (m_running.load()) {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLIN, 0}};
        int rc;
        {
            plat::ExternalWaitScope blocked;
            rc = ::poll(fds, 2, -1);
        }
        if (rc < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        if (!(fds[1].revents & POLLIN)) continue;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) continue;
        // Under the lock: SetSink(nullptr) returns only once no call is running.
        std::lock_guard<std::mutex> g(m_sinkLock);
        if (m_sink) m_sink(buf, size_t(n));
    }
}

} // namespace sim
