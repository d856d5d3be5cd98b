// "bkl1:" of the virtual unit: IOCTL_BACKLIGHT_SET with a 4-byte level. The level is what the
// unit's screen shows (screenshots darken by it); every level set is recorded.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Driver.h"
#include "sim/drivers/RecentLog.h"

namespace sim {

class CBacklightDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CBacklightDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code, const void* in, DWORD inSize);

    // -1 before the first level.
    int Level() const;
    std::vector<int> Levels() const;
    int OpenCount() const;

  private:
    mutable std::mutex m_lock;
    CRecentLog<int> m_levels;
    int m_nOpens = 0;
};

// Creates the driver and registers it as "bkl1:".
std::shared_ptr<CBacklightDriver> RegisterBacklightDriver();

} // namespace sim
