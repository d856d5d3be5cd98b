// "GPD1:" of the virtual unit: records every GPIO IOCTL per pin and keeps each pin's level
// (0x8003200C drives it low, 0x80032008 high). A listener hears a pin go from low to high (the
// FM1388's reset line). Failure hook: refused IOCTLs.
#pragma once

#include "sim/drivers/FailurePlan.h"
#include "sim/drivers/RecentLog.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Driver.h"

namespace sim {

class CGpioDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CGpioDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code, const void* in, DWORD inSize);

    // The codes each pin received, in order.
    std::vector<DWORD> Calls(DWORD pin) const;
    // 0 low, 1 high, -1 never driven.
    int Level(DWORD pin) const;
    void SetRiseListener(std::function<void(DWORD pin)> listener);
    // Refuses count calls of code (0 = any) after skip calls of it passed.
    void FailIoctl(DWORD code, int skip = 0, int count = 1, DWORD error = ERROR_GEN_FAILURE);
    int OpenCount() const;
    int CloseCount() const;
    void OnClose();

  private:
    mutable std::mutex m_lock;
    std::map<DWORD, CRecentLog<DWORD>> m_calls;
    std::map<DWORD, int> m_levels;
    std::function<void(DWORD)> m_onRise;
    CFailurePlan m_failures;
    int m_nOpens = 0;
    int m_nCloses = 0;
};

// Creates the driver and registers it as "GPD1:".
std::shared_ptr<CGpioDriver> RegisterGpioDriver();

} // namespace sim
