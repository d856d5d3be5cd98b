/*
 * Simulates the devices behind two kinds of phone connection. One driver fills request buffers
 * with values derived from a running counter and logs the codes; the other class holds a single
 * status word and serves two separately registered devices. Handles forward control calls to their
 * driver, which checks code and buffer before answering. The text command changes the status words
 * from outside and announces cable changes to the program.
 */
#include "sim/drivers/PhoneLinkDrivers.h"

#include <cstring>

#include "platform/Kernel.h"
#include "platform/Window.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

class CVsrHandle : public CIoctlHandle {
  public:
    explicit CVsrHandle(std::shared_ptr<CVsrDriver> d) : m_driver(std::move(d)) {}
    BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
        if (returned) *returned = 0;
        BOOL ok = m_driver->Transact(code, out, outSize);
        // Success reports the full 32 bytes for both codes, even though IOCTL_VSR_TRANS_1 changes
        // only bytes 8 to 11.
        if (ok && returned) *returned = 32;
        return ok;
    }

  private:
    std::shared_ptr<CVsrDriver> m_driver;
};

class CStatusHandle : public CIoctlHandle {
  public:
    explicit CStatusHandle(std::shared_ptr<CPhoneStatusDriver> d) : m_driver(std::move(d)) {}
    BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
        return m_driver->Status(code, out, outSize, returned);
    }

  private:
    std::shared_ptr<CPhoneStatusDriver> m_driver;
};

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CVsrDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CVsrHandle>(shared_from_this());
}

BOOL CVsrDriver::Transact(DWORD code, void* out, DWORD outSize) {
    if (code != IOCTL_VSR_TRANS_0 && code != IOCTL_VSR_TRANS_1) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Larger buffers are accepted, and nothing past byte 29 is written.
    if (!out || outSize < 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held across both the log entry and the counter step, so concurrent calls get different
    // counter values and the log keeps the order in which they were numbered.
    std::lock_guard<std::mutex> g(m_lock);
    m_codes.push_back(code);
    auto* b = static_cast<uint8_t*>(out);
    // Stores a 32-bit value at a word index, so word 2 covers bytes 8 to 11. memcpy avoids
    // assuming that the caller's buffer is aligned.
    auto put = [b](int word, DWORD v) { std::memcpy(b + 4 * word, &v, 4); };
    // Incremented before use: the counter starts at 0x100, so the first answer carries 0x101.
    put(2, ++m_dwCounter);
    if (code == IOCTL_VSR_TRANS_0) {
        // Words 3 to 6 fill bytes 12 to 27. With the counter at 0x101 they are 0x1013 to 0x1016;
        // the factor 16 leaves room for the word number, so successive calls don't share values.
        for (int w = 3; w <= 6; ++w)
            put(w, m_dwCounter * 16 + static_cast<DWORD>(w));
        // The counter's low 16 bits, low byte first: 0x101 gives 1 and 1, the next call 2 and 1.
        b[28] = static_cast<uint8_t>(m_dwCounter);
        b[29] = static_cast<uint8_t>(m_dwCounter >> 8);
    }
    return TRUE;
}

std::vector<DWORD> CVsrDriver::Codes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_codes;
}

std::unique_ptr<plat::IStreamDriverHandle> CPhoneStatusDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CStatusHandle>(shared_from_this());
}

BOOL CPhoneStatusDriver::Status(DWORD code, void* out, DWORD outSize, DWORD* returned) {
    // Cleared first so that each failure path reports zero bytes.
    if (returned) *returned = 0;
    if (code != IOCTL_PHONE_STATUS) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!out || outSize < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // GetStatus takes the lock itself, so this method must not hold it here.
    DWORD s = GetStatus();
    std::memcpy(out, &s, sizeof s);
    if (returned) *returned = sizeof s;
    return TRUE;
}

void CPhoneStatusDriver::SetStatus(DWORD status) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dwStatus = status;
}

DWORD CPhoneStatusDriver::GetStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dwStatus;
}

int RunEasyConnectCommand(CPhoneStatusDriver& frd, CPhoneStatusDriver& adb, const std::vector<std::string>& args,
                          std::string* reply) {
    const std::string usage = "usage: easyconnect plug | unplug | adb 0|1 | status\n";
    if (args.size() == 1 && (args[0] == "plug" || args[0] == "unplug")) {
        const bool plug = args[0] == "plug";
        // The status changes before the broadcast, so a program that reacts by querying the device
        // already reads the new value.
        frd.SetStatus(plug ? 1 : 0);
        plat::BroadcastDeviceChange(plug, u"FRD1:");
        *reply = std::string("easyconnect ") + (plug ? "plugged" : "unplugged") + "\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "adb" && (args[1] == "0" || args[1] == "1")) {
        // Only the status word changes; no device change is broadcast, so the program sees it when
        // it next asks.
        adb.SetStatus(args[1] == "1" ? 1 : 0);
        *reply = "easyconnect adb " + args[1] + "\n";
        return 0;
    }
    if (args.size() == 1 && args[0] == "status") {
        *reply = "frd " + std::to_string(frd.GetStatus()) + " adb " + std::to_string(adb.GetStatus()) + "\n";
        return 0;
    }
    *reply = usage;
    return 2;
}

std::shared_ptr<CVsrDriver> RegisterVsrDriver() {
    auto d = std::make_shared<CVsrDriver>();
    plat::RegisterStreamDriver(u"VSR1:", d);
    return d;
}

std::shared_ptr<CPhoneStatusDriver> RegisterAdbDriver() {
    auto d = std::make_shared<CPhoneStatusDriver>();
    plat::RegisterStreamDriver(u"ADB1:", d);
    return d;
}

// The same class as for "ADB1:", but a separate instance, so the two status words change
// independently.
std::shared_ptr<CPhoneStatusDriver> RegisterFrdDriver() {
    auto d = std::make_shared<CPhoneStatusDriver>();
    plat::RegisterStreamDriver(u"FRD1:", d);
    return d;
}

} // namespace sim
