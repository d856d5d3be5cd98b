// "LED1:" of the virtual unit: the ten LEDs' colours (group requests set the LEDs of their mask
// from their slots, the single-LED request LED 0), every
// request recorded. Failure hook: refused requests of a code.
#pragma once

#include "sim/drivers/FailurePlan.h"
#include "sim/drivers/RecentLog.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"

namespace sim {

class CLedDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CLedDriver> {
  public:
    struct Request {
        DWORD code;
        std::vector<BYTE> bytes;
    };
    using Rgb = std::array<BYTE, 3>;

    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code, const void* in, DWORD inSize);

    std::array<Rgb, 10> Colors() const;
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Refuses count requests of code (0 = any) after skip of them passed.
    void FailIoctl(DWORD code, int skip = 0, int count = 1, DWORD error = ERROR_GEN_FAILURE);
    // "0 #rrggbb" lines, one per LED.
    std::string Describe() const;

  private:
    mutable std::mutex m_lock;
    std::array<Rgb, 10> m_colors{};
    CRecentLog<Request> m_requests;
    CFailurePlan m_failures;
};

// Creates the driver and registers it as "LED1:".
std::shared_ptr<CLedDriver> RegisterLedDriver();
// unitctl leds.
int RunLedsCommand(CLedDriver& driver, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
