/*
 * Keeps a fixed-size sector and a hardware id in two files of the unit directory and serves them
 * through I/O control codes. Each opened handle checks the caller's buffers where needed and
 * forwards to the one shared driver, whose mutex covers the files, the version text and the test
 * settings. Updates are written to a temporary file and renamed over the old one, so a reader
 * finds either the old content or the new. Failures come back as FALSE with the reason in
 * SetLastError.
 */
#include "sim/OemDataDriver.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/IoctlHandle.h"

namespace {

// Holds a share in the driver, so the driver lives at least as long as any open handle.
class COemDataHandle : public CIoctlHandle {
  public:
    explicit COemDataHandle(std::shared_ptr<COemDataDriver> driver) : m_driver(std::move(driver)) {}

    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        // Cleared first, so every failing path below reports zero bytes.
        if (returned) *returned = 0;
        switch (code) {
        case IOCTL_OEM_GET_SECTOR:
            if (!m_driver->ReadSector(static_cast<BYTE*>(out), outSize)) return FALSE;
            if (returned) *returned = OemSectorRecord::kSize;
            return TRUE;
        case IOCTL_OEM_SET_SECTOR:
            return m_driver->WriteSector(static_cast<const BYTE*>(in), inSize);
        case IOCTL_OEM_GET_OS_VERSION: {
            const std::u16string text = m_driver->OsVersion();
            // The size counts the terminating zero: the default text of 20 characters needs (20 +
            // 1) * 2 = 42 bytes.
            const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
            if (!out || outSize < bytes) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            std::memcpy(out, text.c_str(), bytes);
            if (returned) *returned = bytes;
            return TRUE;
        }
        case IOCTL_OEM_GET_UUID:
            if (!out || outSize < OEM_UUID_BYTES) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            if (!m_driver->ReadHardwareId(static_cast<BYTE*>(out))) return FALSE;
            if (returned) *returned = OEM_UUID_BYTES;
            return TRUE;
        case IOCTL_OEM_SET_POWER_STATUS:
            if (!in || inSize < 1) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            return m_driver->SetPowerStatus(*static_cast<const BYTE*>(in));
        default:
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    }

  private:
    std::shared_ptr<COemDataDriver> m_driver;
};

// A write may take only part of the data or be interrupted by a signal, so this loops until all n
// bytes are out. False means an unknown part may already be written, which is why callers write to
// a temporary file.
bool WriteAll(int fd, const BYTE* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

COemDataDriver::COemDataDriver(std::string unitDir)
    : m_path(unitDir + "/" + kFileName), m_idPath(unitDir + "/" + kIdFileName) {}

// The lock spans both reading and creating, so two first callers cannot each make an id and return
// different ones. The buffer must hold 16 bytes; the handle checks that before calling.
BOOL COemDataDriver::ReadHardwareId(BYTE out[16]) {
    std::lock_guard<std::mutex> g(m_lock);
    int fd = ::open(m_idPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::read(fd, out, OEM_UUID_BYTES);
        ::close(fd);
        // A file shorter than 16 bytes falls through and is replaced by a new id.
        if (n == static_cast<ssize_t>(OEM_UUID_BYTES)) return TRUE;
        DebugPrintfA("OPD1: hardware id file %s is damaged, making a new one\r\n", m_idPath.c_str());
    }
    // A fresh unit gets its id once; it stays the same from then on.
    int rnd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (rnd < 0 || ::read(rnd, out, OEM_UUID_BYTES) != static_cast<ssize_t>(OEM_UUID_BYTES)) {
        if (rnd >= 0) ::close(rnd);
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    ::close(rnd);
    const std::string tmp = m_idPath + ".tmp";
    int w = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The data is flushed before the rename, so the final name does not come to point at content
    // that never reached the disk.
    bool ok = w >= 0 && WriteAll(w, out, OEM_UUID_BYTES) && ::fsync(w) == 0;
    // The close stands first in the expression, so it runs even when the write has already failed.
    if (w >= 0) ok = (::close(w) == 0) && ok;
    // A store that fails is only logged; the caller still receives the id just generated.
    if (!ok || ::rename(tmp.c_str(), m_idPath.c_str()) != 0) {
        ::unlink(tmp.c_str());
        DebugPrintfA("OPD1: cannot keep the hardware id in %s\r\n", m_idPath.c_str());
    }
    return TRUE;
}

void COemDataDriver::SetOsVersion(const std::u16string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_osVersion = text;
}

std::u16string COemDataDriver::OsVersion() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_osVersion;
}

// Load, change and store happen under one lock, so a sector written by another thread cannot be
// lost in between. This path neither counts as a transfer nor uses up the failures set for tests.
BOOL COemDataDriver::SetPowerStatus(BYTE value) {
    std::lock_guard<std::mutex> g(m_lock);
    OemSectorRecord rec;
    if (!LoadLocked(&rec)) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    rec.SetPowerStatus(value);
    if (!StoreLocked(rec)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

OemSectorRecord COemDataDriver::DefaultSector() {
    OemSectorRecord r;
    r.Clear();
    r.SetVersionID("MIREVO-SIM-1.0");
    r.SetLCDGamma(100);
    r.SetBacklight(100);
    return r;
}

// A missing device refuses new handles only; those already open keep working. The driver must be
// owned by a shared_ptr, since shared_from_this throws otherwise.
std::unique_ptr<plat::IStreamDriverHandle> COemDataDriver::Open(DWORD, DWORD, DWORD) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_missing) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
    }
    return std::make_unique<COemDataHandle>(shared_from_this());
}

// The caller must hold m_lock, which is not recursive. An absent file yields the built-in sector
// and stores it, a file of the wrong size yields the built-in sector but stays untouched, and any
// other open error returns false.
bool COemDataDriver::LoadLocked(OemSectorRecord* rec) {
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT) {
            DebugPrintfA("OPD1: cannot read %s (errno %d)\r\n", m_path.c_str(), err);
            return false;
        }
        // A fresh unit: the built-in sector, stored at once (best effort) so that it stays the same.
        *rec = DefaultSector();
        StoreLocked(*rec);
        return true;
    }
    // The spare byte exposes a file that is too long: with a 254-byte sector, a longer file fills
    // all 255 bytes and fails the size check below.
    BYTE buf[OemSectorRecord::kSize + 1];
    size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop just as the end of the file does; the byte count then
        // decides.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (got == sizeof buf) break;
    }
    ::close(fd);
    if (got != OemSectorRecord::kSize) {
        DebugPrintfA("OPD1: sector file %s is damaged (%d bytes), using the built-in sector\r\n",
                     m_path.c_str(), static_cast<int>(got));
        *rec = DefaultSector();
        return true;
    }
    std::memcpy(rec->bytes, buf, OemSectorRecord::kSize);
    return true;
}

// The caller must hold m_lock, which also keeps two writers from sharing the one temporary file.
bool COemDataDriver::StoreLocked(const OemSectorRecord& rec) {
    const std::string tmp = m_path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, rec.bytes, OemSectorRecord::kSize) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), m_path.c_str()) != 0) {
        DebugPrintfA("OPD1: cannot write %s (errno %d)\r\n", m_path.c_str(), errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // Flushing the directory makes the rename itself durable; a failure here does not change the
    // result. For a file directly under the root the slash is at 0, and one character is kept so
    // that the directory is "/" and not empty.
    size_t slash = m_path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : m_path.substr(0, slash ? slash : 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The buffer may be larger than the sector, whereas WriteSector insists on the exact size.
BOOL COemDataDriver::ReadSector(BYTE* out, DWORD size) {
    if (!out || size < OemSectorRecord::kSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // Counted before the simulated failure, so ReadCount includes failed transfers but not calls
    // refused for a bad buffer.
    ++m_reads;
    if (m_failReads > 0) {
        --m_failReads;
        SetLastError(m_readError);
        return FALSE;
    }
    OemSectorRecord rec;
    if (!LoadLocked(&rec)) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    std::memcpy(out, rec.bytes, OemSectorRecord::kSize);
    return TRUE;
}

BOOL COemDataDriver::WriteSector(const BYTE* in, DWORD size) {
    if (!in || size != OemSectorRecord::kSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(m_lock);
    ++m_writes;
    // A simulated failure returns before the file is touched, so the stored sector stays as it
    // was.
    if (m_failWrites > 0) {
        --m_failWrites;
        SetLastError(m_writeError);
        return FALSE;
    }
    OemSectorRecord rec;
    std::memcpy(rec.bytes, in, OemSectorRecord::kSize);
    if (!StoreLocked(rec)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

void COemDataDriver::SetMissing(bool missing) {
    std::lock_guard<std::mutex> g(m_lock);
    m_missing = missing;
}

// The count replaces what was left of an earlier one, so 0 cancels pending failures.
void COemDataDriver::FailNextReads(int n, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failReads = n;
    m_readError = error;
}

void COemDataDriver::FailNextWrites(int n, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failWrites = n;
    m_writeError = error;
}

int COemDataDriver::ReadCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_reads;
}

int COemDataDriver::WriteCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_writes;
}

std::shared_ptr<COemDataDriver> RegisterOemDataDriver(const std::string& unitDir) {
    // Must be made as a shared_ptr, because Open calls shared_from_this.
    auto driver = std::make_shared<COemDataDriver>(unitDir);
    plat::RegisterStreamDriver(u"OPD1:", driver);
    return driver;
}
