// "UPD1:" of the virtual unit: the update driver that takes the images of an ARM update. Records
// every call (code, length, a CRC-32 of the data) so tests and `unitctl upd log` can check what the
// installer handed over; failure hook: refused calls of a code.
#pragma once

#include "sim/drivers/FailurePlan.h"
#include "sim/drivers/RecentLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"

namespace sim {

struct UpdCall {
    DWORD code;
    DWORD length;
    DWORD crc;
};

class CUpdDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CUpdDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code, const void* in, DWORD inSize);

    std::vector<UpdCall> Calls() const;
    void Clear();
    // Refuses count calls of code (0 = any) after skip calls of it passed.
    void FailIoctl(DWORD code, int skip = 0, int count = 1, DWORD error = ERROR_GEN_FAILURE);
    std::string Describe() const;

  private:
    mutable std::mutex m_lock;
    CRecentLog<UpdCall> m_calls;
    CFailurePlan m_failures;
};

// Creates the driver and registers it as "UPD1:".
std::shared_ptr<CUpdDriver> RegisterUpdDriver();

// upd log | upd clear | upd fail CODE [COUNT]
int RunUpdCommand(CUpdDriver& driver, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
