/*
 * Takes the control calls a program makes on the update device, refuses those with an unknown
 * code, no data or a planned failure, and logs code, length and checksum of the rest; the data
 * itself is not kept. Log and failure plan sit in the driver, not in a handle, so they are common
 * to all handles and guarded by one mutex. The text command at the end reaches them only through
 * the driver's own locking methods.
 */
#include "sim/drivers/UpdDriver.h"

#include <cstdio>
#include <cstdlib>

#include "core/GlobalHelpers.h"
#include "sim/ControlServer.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

// The update driver's codes: boot logo, boot loader, system image, logo from a bitmap, resources.
bool IsUpdCode(DWORD code) {
    return code == 0x80042004u || code == 0x80042008u || code == 0x8004200Cu || code == 0x80042010u ||
           code == 0x8004201Cu;
}

} // namespace

// The driver must already be owned by a shared_ptr, as RegisterUpdDriver arranges, or
// shared_from_this throws.
std::unique_ptr<plat::IStreamDriverHandle> CUpdDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CForwardingHandle<CUpdDriver>>(shared_from_this());
}

BOOL CUpdDriver::OnIoctl(DWORD code, const void* in, DWORD inSize) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!IsUpdCode(code)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!in || inSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Asked last, so a call with an unknown code or without data cannot use up a planned failure.
    if (DWORD error = 0; m_failures.Take(code, &error)) {
        SetLastError(error);
        return FALSE;
    }
    m_calls.Add(UpdCall{code, inSize, Crc32(0, static_cast<const BYTE*>(in), inSize)});
    return TRUE;
}

std::vector<UpdCall> CUpdDriver::Calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls.Copy();
}

void CUpdDriver::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.Clear();
    m_failures.Clear();
}

void CUpdDriver::FailIoctl(DWORD code, int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(code, skip, count, error);
}

std::string CUpdDriver::Describe() const {
    std::string out;
    char line[96];
    // Calls() locks and returns a copy. Taking m_lock here as well would deadlock, since
    // std::mutex is not recursive.
    for (const UpdCall& c : Calls()) {
        std::snprintf(line, sizeof line, "0x%08X %u bytes crc32 0x%08X\n", unsigned(c.code),
                      unsigned(c.length), unsigned(c.crc));
        out += line;
    }
    return out.empty() ? "no calls\n" : out;
}

std::shared_ptr<CUpdDriver> RegisterUpdDriver() {
    auto d = std::make_shared<CUpdDriver>();
    plat::RegisterStreamDriver(u"UPD1:", d);
    return d;
}

int RunUpdCommand(CUpdDriver& driver, const std::vector<std::string>& a, std::string* reply) {
    if (a.size() == 1 && a[0] == "log") {
        *reply = driver.Describe();
        return CTL_OK;
    }
    if (a.size() == 1 && a[0] == "clear") {
        driver.Clear();
        *reply = "cleared\n";
        return CTL_OK;
    }
    if ((a.size() == 2 || a.size() == 3) && a[0] == "fail") {
        char* end = nullptr;
        const unsigned long code = std::strtoul(a[1].c_str(), &end, 0);
        const long count = a.size() == 3 ? std::strtol(a[2].c_str(), nullptr, 10) : 1;
        // An empty CODE needs its own test because strtoul leaves *end at 0 for it. A COUNT that
        // is no number parses as 0 and is refused by count < 1.
        if (a[1].empty() || *end || count < 1) {
            *reply = "usage: upd fail CODE [COUNT]\n";
            return CTL_USAGE;
        }
        driver.FailIoctl(DWORD(code), 0, int(count));
        *reply = "the next " + std::to_string(count) + " call(s) of " + a[1] + " fail\n";
        return CTL_OK;
    }
    *reply = "usage: upd log | upd clear | upd fail CODE [COUNT]\n";
    return CTL_USAGE;
}

} // namespace sim
