// "HUB1:" of the virtual unit, the USB hub driver: it records every I/O control it is given (the
// factory page's hub reset is 0x84600008) and answers each.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Driver.h"

namespace sim {

class CHubDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CHubDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    void OnIoctl(DWORD code);
    std::vector<DWORD> Ioctls() const;

  private:
    mutable std::mutex m_lock;
    std::vector<DWORD> m_ioctls;
};

// Creates the driver and registers it as "HUB1:".
std::shared_ptr<CHubDriver> RegisterHubDriver();

} // namespace sim
