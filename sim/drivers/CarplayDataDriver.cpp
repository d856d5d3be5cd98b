/*
 * Keeps one 6-byte address in a file and serves it through three IOCTLs: set, get and delete. The
 * file has three states that matter: absent means the factory address, empty means deleted, 6
 * bytes are the address. LoadLocked and StoreLocked hold that rule and expect m_lock to be held by
 * the caller. Stored, Put and Clear reach the same file without passing the failure plan or the
 * log. SetStateDir must run before the file is used, since it sets the path.
 */
#include "sim/drivers/CarplayDataDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

constexpr DWORD kSetMac = 0x80062004;
constexpr DWORD kGetMac = 0x80062008;
constexpr DWORD kDeleteMac = 0x8006200C;

class CCarplayDataHandle : public CIoctlHandle {
  public:
    explicit CCarplayDataHandle(std::shared_ptr<CCarplayDataDriver> d) : m_driver(std::move(d)) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        return m_driver->OnIoctl(code, in, inSize, out, outSize, returned);
    }

  private:
    std::shared_ptr<CCarplayDataDriver> m_driver;
};

std::string MacText(const BYTE* m) {
    // Six pairs of hex digits and five colons make 17 characters, plus the terminator:
    // 02:4D:49:52:56:4F.
    char b[18];
    std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CCarplayDataDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CCarplayDataHandle>(shared_from_this());
}

void CCarplayDataDriver::SetStateDir(const std::string& stateDir) {
    std::lock_guard<std::mutex> g(m_lock);
    m_path = stateDir + "/" + kFileName;
    // Refusals planned and calls logged for the previous directory do not carry over to the new
    // one.
    m_failures.Clear();
    m_log.clear();
}

std::string CCarplayDataDriver::FilePath() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_path;
}

// The file: absent on a fresh unit (the factory's address), empty once deleted, else the 6 bytes.
bool CCarplayDataDriver::LoadLocked(std::vector<BYTE>* bytes) const {
    bytes->clear();
    FILE* f = std::fopen(m_path.c_str(), "rbe");
    if (!f) {
        // Just a missing file stands for a fresh unit. Another error is reported as a failed read,
        // so the factory address does not hide it.
        if (errno != ENOENT) return false;
        bytes->assign(kFactoryMac.begin(), kFactoryMac.end());
        return true;
    }
    // Larger than an address on purpose: a file of 7 or more bytes reads as 7 or 8 and is not
    // taken for a valid 6.
    BYTE buf[8];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // Another length leaves bytes empty but still returns true, which callers see as no address
    // held.
    if (n == 6) bytes->assign(buf, buf + 6);
    return true;
}

// Writes a temporary file, flushes it to disk and renames it over the real one, so an interrupted
// store leaves the old content or the new, not a mixture. With n = 0 the result is an empty file;
// removing the file instead would bring the factory address back.
bool CCarplayDataDriver::StoreLocked(const BYTE* p, size_t n) {
    const std::string dir = m_path.substr(0, m_path.rfind('/'));
    ::mkdir(dir.c_str(), 0700);
    const std::string tmp = m_path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wbe");
    if (!f) return false;
    bool ok = n == 0 || std::fwrite(p, 1, n, f) == n;
    // ok stands last in this and the next condition, so a short write does not skip the flush or,
    // above all, the close.
    ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), m_path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

BOOL CCarplayDataDriver::OnIoctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned) {
    if (returned) *returned = 0;
    std::lock_guard<std::mutex> g(m_lock);
    // Planned refusals come before the argument checks, and they are logged. Calls refused below
    // for bad arguments or file errors are not.
    if (DWORD error = 0; m_failures.Take(code, &error)) {
        m_log.push_back("refused " + std::to_string(code));
        SetLastError(error);
        return FALSE;
    }
    std::vector<BYTE> held;
    switch (code) {
    case kSetMac:
        if (!in || inSize != 6) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!StoreLocked(static_cast<const BYTE*>(in), 6)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        m_log.push_back("set " + MacText(static_cast<const BYTE*>(in)));
        return TRUE;
    case kGetMac:
        // A larger buffer is accepted and gets 6 bytes, whereas a set must pass exactly 6.
        if (!out || outSize < 6) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!LoadLocked(&held)) {
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        // Tells a deleted address (ERROR_FILE_NOT_FOUND) from a file that could not be read
        // (ERROR_READ_FAULT).
        if (held.size() != 6) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        std::memcpy(out, held.data(), 6);
        if (returned) *returned = 6;
        m_log.push_back("get " + MacText(held.data()));
        return TRUE;
    case kDeleteMac:
        if (!StoreLocked(nullptr, 0)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        m_log.push_back("delete");
        return TRUE;
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
}

bool CCarplayDataDriver::Stored(std::array<BYTE, 6>* mac) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<BYTE> held;
    // A fresh unit counts as holding an address, the factory's. On false, *mac is left untouched.
    if (!LoadLocked(&held) || held.size() != 6) return false;
    std::copy(held.begin(), held.end(), mac->begin());
    return true;
}

// mac must point to at least 6 bytes.
bool CCarplayDataDriver::Put(const BYTE* mac) {
    std::lock_guard<std::mutex> g(m_lock);
    return StoreLocked(mac, 6);
}

bool CCarplayDataDriver::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    return StoreLocked(nullptr, 0);
}

void CCarplayDataDriver::FailCalls(DWORD code, int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(code, skip, count, error);
}

std::vector<std::string> CCarplayDataDriver::Log() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_log;
}

std::shared_ptr<CCarplayDataDriver> RegisterCarplayDataDriver(const std::string& stateDir) {
    // One for the process: the program's handle, opened once, keeps reaching it.
    static std::shared_ptr<CCarplayDataDriver>* driver =
        new std::shared_ptr<CCarplayDataDriver>(std::make_shared<CCarplayDataDriver>());
    (*driver)->SetStateDir(stateDir);
    // Registered after the path is set, so a handle opened through the new registration finds a
    // usable file path.
    plat::RegisterStreamDriver(u"CPD1:", *driver);
    return *driver;
}

} // namespace sim
