/*
 * Takes brightness levels sent by IOCTL, records them and passes them to the platform's screen.
 * Handles forward to OnIoctl, and the mutex guards the level log and the open count.
 */
#include "sim/drivers/BacklightDriver.h"

#include <cstring>

#include "devices/display/Backlight.h"
#include "platform/Screenshots.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CBacklightDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nOpens;
    return std::make_unique<CForwardingHandle<CBacklightDriver>>(shared_from_this());
}

BOOL CBacklightDriver::OnIoctl(DWORD code, const void* in, DWORD inSize) {
    if (code != IOCTL_BACKLIGHT_SET) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!in || inSize != sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD v;
    std::memcpy(&v, in, sizeof(v));
    // Compared while still unsigned, so a huge value becomes 255 rather than a negative int; 300
    // becomes 255 as well.
    const int level = v > 255 ? 255 : static_cast<int>(v);
    {
        // The lock covers just the log entry and is released before the platform call below.
        std::lock_guard<std::mutex> g(m_lock);
        m_levels.Add(level);
    }
    plat::SetScreenBacklight(level);
    return TRUE;
}

int CBacklightDriver::Level() const {
    std::lock_guard<std::mutex> g(m_lock);
    // -1 lies outside the 0 to 255 range of recorded levels.
    return m_levels.Empty() ? -1 : m_levels.Back();
}

std::vector<int> CBacklightDriver::Levels() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_levels.Copy();
}

int CBacklightDriver::OpenCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

std::shared_ptr<CBacklightDriver> RegisterBacklightDriver() {
    auto d = std::make_shared<CBacklightDriver>();
    plat::RegisterStreamDriver(u"bkl1:", d);
    return d;
}

} // namespace sim
