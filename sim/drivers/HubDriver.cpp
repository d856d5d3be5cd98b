/*
 * Simulates a USB hub device that accepts every control code, appending each to a mutex-guarded
 * list that Ioctls returns as a copy, while the handle answers reads and writes itself without
 * involving the driver.
 */
#include "sim/drivers/HubDriver.h"

namespace sim {

namespace {
class HubHandle : public plat::IStreamDriverHandle {
  public:
    explicit HubHandle(std::shared_ptr<CHubDriver> d) : m_d(std::move(d)) {}
    BOOL IoControl(DWORD code, const void*, DWORD, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        m_d->OnIoctl(code);
        return TRUE;
    }
    // Succeeds with zero bytes, leaving the caller's buffer untouched.
    BOOL Read(void*, DWORD, DWORD* read) override {
        if (read) *read = 0;
        return TRUE;
    }
    BOOL Write(const void*, DWORD size, DWORD* written) override {
        // Reports the full size as written although the data is dropped, so a caller that checks
        // for short writes carries on.
        if (written) *written = size;
        return TRUE;
    }

  private:
    std::shared_ptr<CHubDriver> m_d;
};
} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CHubDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<HubHandle>(shared_from_this());
}

void CHubDriver::OnIoctl(DWORD code) {
    std::lock_guard<std::mutex> g(m_lock);
    m_ioctls.push_back(code);
}

std::vector<DWORD> CHubDriver::Ioctls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ioctls;
}

std::shared_ptr<CHubDriver> RegisterHubDriver() {
    auto d = std::make_shared<CHubDriver>();
    plat::RegisterStreamDriver(u"HUB1:", d);
    return d;
}

} // namespace sim
