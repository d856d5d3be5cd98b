// "MHL1:" of the virtual unit: the phone cable link. Every control code the program sends is
// recorded; `unitctl mhl` plugs and unplugs the phone and sets the link status, which reaches the
// program through the named event "EVT_MHL_NOTIFICATION" (data 0x10000 + status).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"
#include "sim/drivers/RecentLog.h"

namespace sim {

constexpr DWORD IOCTL_MHL_INIT = 0x220004;
constexpr DWORD IOCTL_MHL_START = 0x220008;
constexpr DWORD IOCTL_MHL_STOP = 0x22000C;
constexpr DWORD MHL_NOTIFY_LINK = 0x10000;

class CMhlDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CMhlDriver> {
  public:
    CMhlDriver();
    ~CMhlDriver() override;
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code);

    // While unavailable every open fails (the driver is still loading).
    void SetAvailable(bool available);
    // Status 0, 4, 5 or 10: stored and signalled; any other value is refused.
    bool SetStatus(int status);
    int Status() const;
    std::vector<DWORD> Codes() const;
    int OpenCount() const;
    int FailedOpens() const;

  private:
    mutable std::mutex m_lock;
    CRecentLog<DWORD> m_codes;
    bool m_bAvailable = true;
    int m_nOpens = 0;
    int m_nFailedOpens = 0;
    int m_iStatus = 0;
    HANDLE m_hEvent = nullptr;
};

// Creates the driver and registers it as "MHL1:".
std::shared_ptr<CMhlDriver> RegisterMhlDriver();

// unitctl mhl connect | disconnect | status N | codes
int RunMhlCommand(CMhlDriver& driver, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
