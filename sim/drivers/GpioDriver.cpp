/*
 * Simulates a GPIO stream device: each valid control call is logged under the pin it names, and
 * the set-low and set-high codes also update that pin's level. Calls pass through validation, then
 * the failure plan, then the log and level update, and last the rise listener. One mutex guards
 * all of this state, and only the listener runs outside it. The driver must be owned by a
 * shared_ptr, since each open hands a share of it to the handle.
 */
#include "sim/drivers/GpioDriver.h"

#include <cstring>

#include "devices/audio/GpioHelpers.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

class CGpioHandle : public CForwardingHandle<CGpioDriver> {
  public:
    using CForwardingHandle::CForwardingHandle;
    void Close() override { m_driver->OnClose(); }
};

// Only these six codes get as far as the log; of them, just set-high and set-low change a level.
bool IsGpioCode(DWORD code) {
    switch (code) {
    case IOCTL_GPIO_SET_OUTPUT:
    case IOCTL_GPIO_SET_HIGH:
    case IOCTL_GPIO_SET_LOW:
    case IOCTL_GPIO_SELECT:
    case IOCTL_GPIO_PULL_UP:
    case IOCTL_GPIO_PULL_OFF:
        return true;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CGpioDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nOpens;
    return std::make_unique<CGpioHandle>(shared_from_this());
}

void CGpioDriver::OnClose() {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nCloses;
}

BOOL CGpioDriver::OnIoctl(DWORD code, const void* in, DWORD inSize) {
    std::function<void(DWORD)> rise;
    DWORD pin = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!IsGpioCode(code)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        if (!in || inSize != sizeof(DWORD)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::memcpy(&pin, in, sizeof(pin));
        // The failure plan is asked only after the code and size checks, so malformed calls don't
        // use up planned failures. A call refused here leaves no log entry and no level change.
        if (DWORD error = 0; m_failures.Take(code, &error)) {
            SetLastError(error);
            return FALSE;
        }
        m_calls[pin].Add(code);
        if (code == IOCTL_GPIO_SET_LOW) m_levels[pin] = 0;
        if (code == IOCTL_GPIO_SET_HIGH) {
            // A rise needs a recorded low. A pin's first set-high finds no entry and stays silent,
            // and the sequence low, high, high reports one rise.
            auto it = m_levels.find(pin);
            if (it != m_levels.end() && it->second == 0) rise = m_onRise;
            m_levels[pin] = 1;
        }
    }
    // The listener runs after the lock is released, because std::mutex is not recursive and a
    // listener calling Level or Calls would otherwise deadlock. It already sees the pin at 1.
    if (rise) rise(pin);
    return TRUE;
}

std::vector<DWORD> CGpioDriver::Calls(DWORD pin) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_calls.find(pin);
    return it == m_calls.end() ? std::vector<DWORD>{} : it->second.Copy();
}

int CGpioDriver::Level(DWORD pin) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_levels.find(pin);
    return it == m_levels.end() ? -1 : it->second;
}

void CGpioDriver::SetRiseListener(std::function<void(DWORD)> listener) {
    std::lock_guard<std::mutex> g(m_lock);
    m_onRise = std::move(listener);
}

void CGpioDriver::FailIoctl(DWORD code, int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(code, skip, count, error);
}

int CGpioDriver::OpenCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

int CGpioDriver::CloseCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nCloses;
}

std::shared_ptr<CGpioDriver> RegisterGpioDriver() {
    auto d = std::make_shared<CGpioDriver>();
    plat::RegisterStreamDriver(u"GPD1:", d);
    return d;
}

} // namespace sim
