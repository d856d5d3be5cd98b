// The phone-link drivers of the virtual unit: "VSR1:" (the phone-link client's USB bridge: it fills
// the client's 32-byte requests), "ADB1:" (the easy-connect phone's debug bridge: a 32-bit status
// by IOCTL 1) and "FRD1:" (the easy-connect phone's cable: plugged or not, by IOCTL 1 too).
// Every request is recorded for tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"

namespace sim {

constexpr DWORD IOCTL_VSR_TRANS_0 = 0x220008;
constexpr DWORD IOCTL_VSR_TRANS_1 = 0x220004;
constexpr DWORD IOCTL_PHONE_STATUS = 1;

class CVsrDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CVsrDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    // Type 0 fills words 2..6 and bytes 28..29 of the 32-byte buffer, type 1 word 2; both from a
    // running counter, so each answer differs from the last.
    BOOL Transact(DWORD code, void* out, DWORD outSize);
    std::vector<DWORD> Codes() const;

  private:
    mutable std::mutex m_lock;
    std::vector<DWORD> m_codes;
    DWORD m_dwCounter = 0x100;
};

// "ADB1:" and "FRD1:": one status word each.
class CPhoneStatusDriver : public plat::IStreamDriver,
                           public std::enable_shared_from_this<CPhoneStatusDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL Status(DWORD code, void* out, DWORD outSize, DWORD* returned);
    void SetStatus(DWORD status);
    DWORD GetStatus() const;

  private:
    mutable std::mutex m_lock;
    DWORD m_dwStatus = 0;
};

// unitctl easyconnect plug | unplug | adb 0|1 | status: the easy-connect phone's cable ("FRD1:",
// announced to the program as a device arrival or removal) and its debug bridge ("ADB1:").
int RunEasyConnectCommand(CPhoneStatusDriver& frd, CPhoneStatusDriver& adb, const std::vector<std::string>& args,
                          std::string* reply);

std::shared_ptr<CVsrDriver> RegisterVsrDriver();
std::shared_ptr<CPhoneStatusDriver> RegisterAdbDriver();
std::shared_ptr<CPhoneStatusDriver> RegisterFrdDriver();

} // namespace sim
