// Serial ports over termios. The fd is non-blocking; every wait is a poll() on the tty and on an
// eventfd that closing the handle (or a mask change) signals, so no wait outlives its handle.
#include "platform/Serial.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Text.h"
#include "platform/Driver.h"
#include "platform/detail/FileObject.h"
#include "platform/detail/Handle.h"


namespace plat {
namespace {

constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr size_t kWriteLogMax = 4096;
// A poll slice while a deadline on the (possibly virtual) clock is pending.
constexpr int kSliceMs = 5;

// Names are folded to upper case before they are used as map keys, so "com1" and "COM1" are one
// port.
std::u16string Normalise(std::u16string_view name) {
    std::u16string s(name);
    for (auto& c : s) c = towupper16(c);
    return s;
}

// State shared by all ports, keyed by normalised name and guarded by lock. A port with no open
// handle has no entry in openCount, so the presence of a key is what the sharing checks test.
struct PortRegistry {
    std::mutex lock;
    std::map<std::u16string, std::string> paths;
    std::map<std::u16string, int> openCount;      // open handles per port
    std::map<std::u16string, bool> openExclusive; // an open handle refused sharing
    std::map<std::u16string, std::deque<SerialWriteRecord>> writeLog;
};

PortRegistry& Registry() {
    static PortRegistry* r = new PortRegistry; // handles may close during exit
    return *r;
}

struct BaudEntry {
    DWORD baud;
    speed_t speed;
};
constexpr BaudEntry kBauds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Only the rates in the table are accepted; for any other, out is left unset and the caller must
// not use it.
bool SpeedOf(DWORD baud, speed_t* out) {
    for (const auto& e : kBauds)
        if (e.baud == baud) {
            *out = e.speed;
            return true;
        }
    return false;
}

// Returns 0 for a speed that the table does not list.
DWORD BaudOf(speed_t s) {
    for (const auto& e : kBauds)
        if (e.speed == s) return e.baud;
    return 0;
}

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EIO:
    case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// One open tty. Calls hold it by shared_ptr, so it can outlive its handle: OnHandleClosed marks it
// closed and wakes a waiter, and the destructor closes the descriptors once the last call has let
// go.
class SerialPort : public IFileObject {
public:
    // Takes ownership of both descriptors.
    SerialPort(std::u16string name, int fd, int wakeFd, DWORD access, bool exclusive)
        : m_name(std::move(name)), m_fd(fd), m_wakeFd(wakeFd), m_access(access), m_exclusive(exclusive) {
        std::memset(&m_dcbExtra, 0, sizeof(m_dcbExtra));
        m_dcbExtra.DCBlength = sizeof(DCB);
        m_dcbExtra.fBinary = 1;
    }
    ~SerialPort() override {
        // Closed here and not in OnHandleClosed, so that the number cannot be reused by another
        // file while a thread is still polling or reading it.
        if (m_fd >= 0) ::close(m_fd);
        if (m_wakeFd >= 0) ::close(m_wakeFd);
    }

    void OnHandleClosed() override {
        // The flag is set before the wake-up, so a thread that wakes finds it set and does not go
        // back to waiting.
        m_closed.store(true);
        Wake();
        PortRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        // The entry must vanish at zero: OpenSerialPort tests whether the key exists, not its
        // value, and would refuse an exclusive open for ever.
        if (--r.openCount[m_name] <= 0) r.openCount.erase(m_name);
        if (m_exclusive) r.openExclusive.erase(m_name);
    }

    // Starts from the DCB last set, for the fields that termios does not hold here, then
    // overwrites speed, size, parity and stop bits with what the tty reports.
    BOOL GetState(DCB* dcb) {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0) return Fail(ErrorFromErrno(errno));
        std::lock_guard<std::mutex> g(m_lock);
        *dcb = m_dcbExtra;
        dcb->DCBlength = sizeof(DCB);
        dcb->BaudRate = BaudOf(::cfgetospeed(&t));
        switch (t.c_cflag & CSIZE) {
        case CS5: dcb->ByteSize = 5; break;
        case CS6: dcb->ByteSize = 6; break;
        case CS7: dcb->ByteSize = 7; break;
        default: dcb->ByteSize = 8; break;
        }
        // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space. It must
        // be tested before plain odd and even.
        if (!(t.c_cflag & PARENB)) dcb->Parity = NOPARITY;
        else if (t.c_cflag & CMSPAR) dcb->Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
        else dcb->Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
        dcb->StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
        dcb->fParity = (t.c_cflag & PARENB) ? 1 : 0;
        return TRUE;
    }

    // The values are checked before the tty is touched, so a refused DCB changes nothing. Only one
    // or two stop bits are accepted.
    BOOL SetState(const DCB* dcb) {
        speed_t speed;
        if (!SpeedOf(dcb->BaudRate, &speed)) return Fail(ERROR_INVALID_PARAMETER);
        if (dcb->ByteSize < 5 || dcb->ByteSize > 8) return Fail(ERROR_INVALID_PARAMETER);
        if (dcb->Parity > SPACEPARITY) return Fail(ERROR_INVALID_PARAMETER);
        if (dcb->StopBits != ONESTOPBIT && dcb->StopBits != TWOSTOPBITS) return Fail(ERROR_INVALID_PARAMETER);
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0) return Fail(ErrorFromErrno(errno));
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // The old bits are cleared first because the new ones are only added with OR; a leftover
        // CS8 would swallow a CS7.
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        // Relies on the range check above: a ByteSize of 7 takes entry 2, CS7.
        t.c_cflag |= kSizes[dcb->ByteSize - 5];
        switch (dcb->Parity) {
        case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: t.c_cflag |= PARENB; break;
        case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (dcb->StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
        if (::tcsetattr(m_fd, TCSANOW, &t) != 0) return Fail(ErrorFromErrno(errno));
        std::lock_guard<std::mutex> g(m_lock);
        // Kept only once the tty has accepted the settings, so GetState does not report refused
        // ones.
        m_dcbExtra = *dcb;
        return TRUE;
    }

    BOOL GetTimeouts(COMMTIMEOUTS* t) {
        std::lock_guard<std::mutex> g(m_lock);
        *t = m_timeouts;
        return TRUE;
    }
    BOOL SetTimeouts(const COMMTIMEOUTS* t) {
        std::lock_guard<std::mutex> g(m_lock);
        m_timeouts = *t;
        return TRUE;
    }

    // Unknown flags are refused. The clear flags drop bytes queued in the kernel; the abort flags
    // alone are accepted and leave the queues as they are.
    BOOL Purge(DWORD flags) {
        if (flags & ~static_cast<DWORD>(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
            return Fail(ERROR_INVALID_PARAMETER);
        if ((flags & PURGE_RXCLEAR) && (flags & PURGE_TXCLEAR)) ::tcflush(m_fd, TCIOFLUSH);
        else if (flags & PURGE_RXCLEAR) ::tcflush(m_fd, TCIFLUSH);
        else if (flags & PURGE_TXCLEAR) ::tcflush(m_fd, TCOFLUSH);
        return TRUE;
    }

    BOOL SetMask(DWORD mask) {
        // The mask is stored before the generation goes up, so a wait that starts with the new
        // generation also reads the new mask. The wake-up comes last, when both are in place.
        m_mask.store(mask);
        m_maskGen.fetch_add(1);
        Wake();
        return TRUE;
    }
    DWORD Mask() const { return m_mask.load(); }

    BOOL WaitEvent(DWORD* events) {
        if (events) *events = 0;
        // Taken once on entry. Comparing generations and not masks means that setting the same
        // mask again also ends the wait.
        const unsigned gen = m_maskGen.load();
        for (;;) {
            if (m_closed.load()) return Fail(ERROR_INVALID_HANDLE);
            if (m_maskGen.load() != gen) return TRUE; // mask changed: the wait ends with no event
            const DWORD mask = m_mask.load();
            // With an empty mask no event could be reported, so the call fails instead of
            // blocking.
            if (mask == 0) return Fail(ERROR_INVALID_PARAMETER);
            // Tested before polling, so bytes that are already queued are reported at once. Until
            // they are read, a further call returns at once too.
            if ((mask & EV_RXCHAR) && Available() > 0) {
                if (events) *events = EV_RXCHAR;
                return TRUE;
            }
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
            // A hung-up peer (pty master gone) keeps POLLHUP set: then only the wake fd is watched
            // for a while, so a dead link does not spin.
            nfds_t n = (mask & EV_RXCHAR) && !m_hungUp ? 2 : 1;
            int timeout = (n == 1 && m_hungUp) ? 50 : -1;
            int rc;
            {
                ExternalWaitScope blocked;
                rc = ::poll(fds, n, timeout);
            }
            if (rc < 0) {
                if (errno == EINTR) continue;
                return Fail(ERROR_GEN_FAILURE);
            }
            // An eventfd stays readable until it is read, so without this the next poll would
            // return immediately.
            if (fds[0].revents & POLLIN) DrainWake();
            if (n == 2) {
                if (fds[1].revents & POLLNVAL) return Fail(ERROR_INVALID_HANDLE);
                // Bytes that arrived before the hang-up still show POLLIN and are reported first;
                // only an empty, hung-up tty is set aside.
                if ((fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) m_hungUp = true;
            } else if (rc == 0) {
                m_hungUp = false; // look at the tty again
            }
        }
    }

    // Loops over non-blocking reads until the buffer is full or a time-out rule applies. A
    // time-out is not an error: the call returns TRUE and read holds the smaller count. Only one
    // reading of the time-outs is used, so a change during the call affects the next one.
    BOOL Read(void* buffer, DWORD size, DWORD* read) override {
        if (read) *read = 0;
        if (!(m_access & kGenericRead)) return Fail(ERROR_ACCESS_DENIED);
        if (!buffer && size) return Fail(ERROR_INVALID_PARAMETER);
        if (size == 0) return TRUE;
        COMMTIMEOUTS to;
        {
            std::lock_guard<std::mutex> g(m_lock);
            to = m_timeouts;
        }
        auto* out = static_cast<BYTE*>(buffer);
        DWORD got = 0;
        // An interval of MAXDWORD with both totals at zero means: return what is queued now, even
        // if that is nothing.
        const bool immediate = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 &&
                               to.ReadTotalTimeoutConstant == 0;
        // An interval and multiplier of MAXDWORD with a real constant mean: wait up to that
        // constant for the first bytes, then return with whatever that one read gave.
        const bool firstByteWait = to.ReadIntervalTimeout == MAXDWORD &&
                                   to.ReadTotalTimeoutMultiplier == MAXDWORD &&
                                   to.ReadTotalTimeoutConstant > 0 && to.ReadTotalTimeoutConstant < MAXDWORD;
        uint64_t total = 0;
        bool hasTotal = false;
        if (firstByteWait) {
            total = to.ReadTotalTimeoutConstant;
            hasTotal = true;
        } else if (!immediate && (to.ReadTotalTimeoutMultiplier || to.ReadTotalTimeoutConstant)) {
            // The cast keeps the product from wrapping at 32 bits. A multiplier of 2, a size of
            // 100 and a constant of 50 allow 250 ms for the whole read.
            total = static_cast<uint64_t>(to.ReadTotalTimeoutMultiplier) * size + to.ReadTotalTimeoutConstant;
            hasTotal = true;
        }
        const uint64_t start = NowMs();
        uint64_t lastByte = start;
        for (;;) {
            // A handle closed during the read ends it with TRUE and the bytes received so far.
            if (m_closed.load()) break;
            ssize_t r = ::read(m_fd, out + got, size - got);
            if (r > 0) {
                got += static_cast<DWORD>(r);
                lastByte = NowMs();
                if (got == size || immediate || firstByteWait) break;
                continue;
            }
            // The port is opened with VMIN and VTIME at 0, so a result of 0 means that nothing is
            // queued yet, not end of file.
            if (r == 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
                if (immediate) break;
            } else if (r < 0 && errno == EINTR) {
                continue;
            } else if (r < 0 && errno == EIO) {
                // A pty whose peer has gone reads EIO: nothing has arrived.
                if (immediate) break;
            } else {
                if (read) *read = got;
                return Fail(ErrorFromErrno(errno));
            }
            const uint64_t now = NowMs();
            if (hasTotal && now - start >= total) break;
            // The gap between bytes counts only after the first one has come. With an interval of
            // 20 and the last byte at 100, the read ends at 120.
            if (got > 0 && to.ReadIntervalTimeout && to.ReadIntervalTimeout != MAXDWORD &&
                now - lastByte >= to.ReadIntervalTimeout)
                break;
            // With a limit pending the poll is cut into short slices and NowMs is asked again
            // after each; without one it sleeps until data or a wake-up comes.
            const bool timed = hasTotal || (got > 0 && to.ReadIntervalTimeout && to.ReadIntervalTimeout != MAXDWORD);
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
            int rc;
            {
                ExternalWaitScope blocked;
                rc = ::poll(fds, 2, timed ? kSliceMs : -1);
            }
            if (rc > 0 && (fds[0].revents & POLLIN)) DrainWake();
            if (rc > 0 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
                // Peer gone: wait out the time-out slice by slice instead of spinning.
                ExternalWaitScope blocked;
                ::poll(fds, 1, kSliceMs);
            }
        }
        if (read) *read = got;
        return TRUE;
    }

    // Repeats non-blocking writes until all bytes are taken, the time runs out or an error comes.
    // Even on failure, written tells how many bytes the tty accepted.
    BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
        if (written) *written = 0;
        if (!(m_access & kGenericWrite)) return Fail(ERROR_ACCESS_DENIED);
        if (!buffer && size) return Fail(ERROR_INVALID_PARAMETER);
        COMMTIMEOUTS to;
        {
            std::lock_guard<std::mutex> g(m_lock);
            to = m_timeouts;
        }
        const auto* in = static_cast<const BYTE*>(buffer);
        const uint64_t total =
            static_cast<uint64_t>(to.WriteTotalTimeoutMultiplier) * size + to.WriteTotalTimeoutConstant;
        // A multiplier and constant that are both zero mean no limit, and the write waits as long
        // as the tty stays full.
        const bool hasTotal = total > 0;
        const uint64_t start = NowMs();
        DWORD put = 0;
        BOOL ok = TRUE;
        DWORD err = 0;
        while (put < size) {
            // Unlike Read, a write cut off by closing the handle fails, since the caller's data
            // did not all go out.
            if (m_closed.load()) {
                ok = FALSE;
                err = ERROR_INVALID_HANDLE;
                break;
            }
            ssize_t r = ::write(m_fd, in + put, size - put);
            if (r > 0) {
                put += static_cast<DWORD>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            // EAGAIN means that the output queue is full, which is waited out below; other errors
            // end the write.
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                ok = FALSE;
                err = ErrorFromErrno(errno);
                break;
            }
            if (hasTotal && NowMs() - start >= total) break; // time-out: a short write
            pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLOUT, 0}};
            ExternalWaitScope blocked;
            int rc = ::poll(fds, 2, hasTotal ? kSliceMs : -1);
            if (rc > 0 && (fds[0].revents & POLLIN)) DrainWake();
        }
        // Bytes accepted before an error or time-out are logged too, with the time at which the
        // write began.
        if (put > 0) Record(start, in, put);
        if (written) *written = put;
        if (!ok) return Fail(err);
        return TRUE;
    }

    const std::u16string& Name() const { return m_name; }

private:
    static BOOL Fail(DWORD e) {
        SetLastError(e);
        return FALSE;
    }
    // A failed query counts as no data, so WaitEvent goes on to poll, which reports the state of
    // the descriptor.
    int Available() const {
        int n = 0;
        if (::ioctl(m_fd, FIONREAD, &n) != 0) return 0;
        return n;
    }
    // Adds one to the eventfd's counter. Wake-ups that come before a drain add up and are taken
    // together.
    void Wake() {
        uint64_t one = 1;
        ssize_t r = ::write(m_wakeFd, &one, sizeof(one));
        (void)r;
    }
    // Reading resets the counter to zero. The descriptor is non-blocking, so this returns at once
    // even if another thread has drained it first.
    void DrainWake() {
        uint64_t v;
        ssize_t r = ::read(m_wakeFd, &v, sizeof(v));
        (void)r;
    }
    // The log belongs to the port name, not to the handle, so it remains after the port is closed.
    // The oldest records go first when it is full.
    void Record(uint64_t t, const BYTE* p, DWORD n) {
        PortRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto& log = r.writeLog[m_name];
        log.push_back(SerialWriteRecord{t, std::vector<BYTE>(p, p + n)});
        while (log.size() > kWriteLogMax) log.pop_front();
    }

    const std::u16string m_name;
    const int m_fd;
    const int m_wakeFd;
    const DWORD m_access;
    const bool m_exclusive;
    std::atomic<bool> m_closed{false};
    std::atomic<DWORD> m_mask{0};
    std::atomic<unsigned> m_maskGen{0};
    bool m_hungUp = false; // only touched by the waiting thread
    // Guards m_dcbExtra and m_timeouts. It is held only to copy them, not during tty reads, writes
    // or polls, so settings can be changed while another thread waits.
    std::mutex m_lock;
    DCB m_dcbExtra;
    COMMTIMEOUTS m_timeouts{};
};

// The returned pointer keeps the port alive for the whole call, even if another thread closes the
// handle meanwhile.
std::shared_ptr<SerialPort> PortOf(HANDLE h) {
    auto p = LookupHandleAs<SerialPort>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// The port behind a handle for a call that needs a record too: null, with the error set, when either
// is missing.
std::shared_ptr<SerialPort> PortWithRecord(HANDLE h, const void* record) {
    auto p = PortOf(h);
    if (p && !record) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p;
}

} // namespace

// Binding a name again replaces its path for later opens; handles already open keep their tty. An
// empty path removes the name. The registry lock is released before the opener is registered, so
// the two are not nested.
void BindSerialPort(const std::u16string& portName, const std::string& ttyPath) {
    const std::u16string name = Normalise(portName);
    {
        PortRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        if (ttyPath.empty()) r.paths.erase(name);
        else r.paths[name] = ttyPath;
    }
    // CreateFile of the name reaches the tty through the device opener.
    if (ttyPath.empty()) {
        RegisterDeviceOpener(name, nullptr);
    } else {
        // The name is captured by value because the opener outlives this call. The path is looked
        // up at each open.
        RegisterDeviceOpener(name, [name](DWORD access, DWORD share, DWORD creation) {
            return OpenSerialPort(name.c_str(), access, share, creation);
        });
    }
}

// An unbound name gives an empty string, which is how IsSerialPortName tells the two apart.
std::string SerialPortPath(const std::u16string& portName) {
    PortRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.paths.find(Normalise(portName));
    return it == r.paths.end() ? std::string() : it->second;
}

bool IsSerialPortName(const WCHAR* name) {
    if (!name) return false;
    // At most 16 units are looked at, so a longer name is judged by its first 16.
    return !SerialPortPath(std::u16string(name, wcsnlen16(name, 16))).empty();
}

// Opens and prepares the tty between two checks of the sharing rules. The registry lock is not
// held while the device is opened, so a slow device does not hold up other ports. Each failure
// path closes what was opened before it.
HANDLE OpenSerialPort(const WCHAR* portName, DWORD access, DWORD share, DWORD creation) {
    (void)creation;
    if (!portName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string name = Normalise(std::u16string(portName, wcsnlen16(portName, 16)));
    const bool exclusive = share == 0;
    std::string path;
    {
        PortRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.paths.find(name);
        if (it == r.paths.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        path = it->second;
        // Refused if an open handle is exclusive, or if this one wants to be and any handle is
        // open. Checking early avoids touching the settings of a tty that is in use.
        if (r.openExclusive.count(name) || (exclusive && r.openCount.count(name))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    // O_NOCTTY keeps the tty from becoming the controlling terminal; O_NONBLOCK keeps the open
    // from waiting for a carrier and makes later reads and writes return at once.
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((access & kGenericRead) && (access & kGenericWrite)) flags |= O_RDWR;
    else if (access & kGenericWrite) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    termios t{};
    // A path that leads to something other than a terminal, such as a plain file, is refused here.
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    }
    // Raw bytes: no echo, no line editing, no translation; reads return what is there.
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a three-wire link works; CREAD turns the receiver
    // on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        // The error is taken before close, which may change errno.
        DWORD e = ErrorFromErrno(errno);
        ::close(fd);
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    // Makes the kernel refuse further opens from other processes as well, which the registry
    // cannot see.
    if (exclusive) ::ioctl(fd, TIOCEXCL);
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    {
        PortRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        // Another thread may have opened the port since the first check. Testing and counting
        // under one lock makes the claim a single step.
        if (r.openExclusive.count(name) || (exclusive && r.openCount.count(name))) {
            ::close(fd);
            ::close(wake);
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        ++r.openCount[name];
        if (exclusive) r.openExclusive[name] = true;
    }
    auto port = std::make_shared<SerialPort>(name, fd, wake, access, exclusive);
    HANDLE h = NewHandle(port);
    if (!h) {
        // The port was already counted, so the claim is given back by hand; the descriptors close
        // when the shared_ptr goes out of scope.
        port->OnHandleClosed();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

BOOL SerialRead(HANDLE h, void* buffer, DWORD size, DWORD* read) {
    auto p = PortOf(h);
    if (!p) {
        if (read) *read = 0;
        return FALSE;
    }
    return p->Read(buffer, size, read);
}

BOOL SerialWrite(HANDLE h, const void* buffer, DWORD size, DWORD* written) {
    auto p = PortOf(h);
    if (!p) {
        if (written) *written = 0;
        return FALSE;
    }
    return p->Write(buffer, size, written);
}

// Asks without touching the last error, unlike PortOf.
bool IsSerialHandle(HANDLE h) {
    return LookupHandleAs<SerialPort>(h) != nullptr;
}

// Returns a copy, oldest record first, so the caller can read it while writes go on. An unknown
// port gives an empty list.
std::vector<SerialWriteRecord> SerialWriteLog(const std::u16string& portName) {
    PortRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.writeLog.find(Normalise(portName));
    if (it == r.writeLog.end()) return {};
    return std::vector<SerialWriteRecord>(it->second.begin(), it->second.end());
}

void ClearSerialWriteLog(const std::u16string& portName) {
    PortRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.writeLog.erase(Normalise(portName));
}

} // namespace plat

using plat::PortOf;
using plat::PortWithRecord;

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto p = PortWithRecord(hFile, lpDCB);
    if (!p) return FALSE;
    return p->GetState(lpDCB);
}

// The DCB is only read; a null one is refused with ERROR_INVALID_PARAMETER after the handle has
// been checked.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto p = PortWithRecord(hFile, lpDCB);
    if (!p) return FALSE;
    return p->SetState(lpDCB);
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto p = PortWithRecord(hFile, lpCommTimeouts);
    if (!p) return FALSE;
    return p->GetTimeouts(lpCommTimeouts);
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto p = PortWithRecord(hFile, lpCommTimeouts);
    if (!p) return FALSE;
    return p->SetTimeouts(lpCommTimeouts);
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    auto p = PortOf(hFile);
    return p ? p->Purge(dwFlags) : FALSE;
}

// The sizes are ignored, but the handle must still be a serial port.
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    (void)dwInQueue;
    (void)dwOutQueue;
    return PortOf(hFile) ? TRUE : FALSE; // the tty's queues are the kernel's
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    auto p = PortOf(hFile);
    return p ? p->SetMask(dwEvtMask) : FALSE;
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    auto p = PortWithRecord(hFile, lpEvtMask);
    if (!p) return FALSE;
    *lpEvtMask = p->Mask();
    return TRUE;
}

// Blocks the calling thread until an event comes, the mask is set or the wait fails. Overlapped
// use is refused before the handle is looked at, so the caller's structure is not touched.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    if (lpOverlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto p = PortOf(hFile);
    if (!p) return FALSE;
    return p->WaitEvent(lpEvtMask);
}
