/*
 * Simulates an LED device that keeps the current colours and a log of the accepted requests. Each
 * request must have the exact size its code calls for, then passes the failure plan, is logged,
 * and finally updates the colours. One mutex guards colours, log and failure plan, and readers get
 * copies. The text command prints the colours from such a copy.
 */
#include "sim/drivers/LedDriver.h"

#include <cstdio>
#include <cstring>

#include "devices/display/LED.h"
#include "sim/ControlServer.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

// Gives the exact input size for a code; 0 doubles as the mark of an unknown code, which OnIoctl
// turns into ERROR_NOT_SUPPORTED.
DWORD SizeOfCode(DWORD code) {
    switch (code) {
    case IOCTL_LED_INIT:
        return 2;
    case IOCTL_LED_SET_GROUP:
        return sizeof(LedGroupRequest);
    case IOCTL_LED_SET_SINGLE:
        return 6;
    default:
        return 0;
    }
}

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CLedDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CForwardingHandle<CLedDriver>>(shared_from_this());
}

BOOL CLedDriver::OnIoctl(DWORD code, const void* in, DWORD inSize) {
    const DWORD want = SizeOfCode(code);
    if (want == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!in || inSize != want) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // A planned failure returns before the log and the colours are touched, so a refused request
    // leaves no trace in either.
    if (DWORD error = 0; m_failures.Take(code, &error)) {
        SetLastError(error);
        return FALSE;
    }
    const auto* b = static_cast<const BYTE*>(in);
    // The bytes are copied, so the log doesn't depend on the caller's buffer. An init request is
    // logged here and changes no colour.
    m_requests.Add(Request{code, std::vector<BYTE>(b, b + inSize)});
    if (code == IOCTL_LED_SET_GROUP) {
        LedGroupRequest r;
        std::memcpy(&r, in, sizeof(r));
        // Bit n of the mask selects LED n and its own slot n: mask 0x5 sets LEDs 0 and 2 from
        // slots 0 and 2, and the others keep their colours.
        for (int n = 0; n < LED_COUNT; ++n)
            if (r.mask & (1u << n)) m_colors[n] = Rgb{r.colors[n][0], r.colors[n][1], r.colors[n][2]};
    } else if (code == IOCTL_LED_SET_SINGLE) {
        // The first three of the six bytes are the colour; the rest survive only in the logged
        // request.
        m_colors[0] = Rgb{b[0], b[1], b[2]};
    }
    return TRUE;
}

std::array<CLedDriver::Rgb, 10> CLedDriver::Colors() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_colors;
}

std::vector<CLedDriver::Request> CLedDriver::Requests() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests.Copy();
}

void CLedDriver::ClearRequests() {
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.Clear();
}

void CLedDriver::FailIoctl(DWORD code, int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(code, skip, count, error);
}

std::string CLedDriver::Describe() const {
    std::string out;
    // One copy taken under the lock makes all lines show the same moment. Holding the lock here as
    // well would deadlock, since Colors takes it.
    const auto colors = Colors();
    for (int n = 0; n < LED_COUNT; ++n) {
        char line[32];
        // For LED 3 with bytes 255, 128, 0 the line is "3 #ff8000".
        std::snprintf(line, sizeof line, "%d #%02x%02x%02x\n", n, colors[n][0], colors[n][1], colors[n][2]);
        out += line;
    }
    return out;
}

std::shared_ptr<CLedDriver> RegisterLedDriver() {
    auto d = std::make_shared<CLedDriver>();
    plat::RegisterStreamDriver(u"LED1:", d);
    return d;
}

int RunLedsCommand(CLedDriver& driver, const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty() && args[0] != "show") {
        *reply = "usage: leds [show]   the ten LEDs' colours, one \"N #rrggbb\" line each\n";
        return CTL_USAGE;
    }
    *reply = driver.Describe();
    return CTL_OK;
}

} // namespace sim
