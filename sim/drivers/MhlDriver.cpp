/*
 * Simulates a phone cable link with traffic in two directions. Control codes from the program are
 * checked and logged, while a status set from the text command is stored and announced through a
 * named event that carries the status as data. Opens can be made to fail to imitate an absent
 * driver, and both outcomes are counted. The mutex guards the stored state, but the event is
 * signalled after it is released.
 */
#include "sim/drivers/MhlDriver.h"

#include <cstdio>

#include "platform/Kernel.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

class CMhlHandle : public CIoctlHandle {
  public:
    explicit CMhlHandle(std::shared_ptr<CMhlDriver> driver) : m_driver(std::move(driver)) {}
    BOOL IoControl(DWORD code, const void*, DWORD, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        return m_driver->OnIoctl(code);
    }

  private:
    std::shared_ptr<CMhlDriver> m_driver;
};

// The only link statuses SetStatus accepts; the usage text in RunMhlCommand repeats them and has
// to be kept in step.
constexpr int kStatuses[] = {0, 4, 5, 10};

} // namespace

// The second argument, FALSE, asks for an auto-reset event: one signal releases one waiter and
// then clears itself. It starts unsignalled.
CMhlDriver::CMhlDriver() : m_hEvent(CreateEvent(nullptr, FALSE, FALSE, u"EVT_MHL_NOTIFICATION")) {}

CMhlDriver::~CMhlDriver() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

std::unique_ptr<plat::IStreamDriverHandle> CMhlDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    // Affects new opens only; handles already given out keep working.
    if (!m_bAvailable) {
        ++m_nFailedOpens;
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    ++m_nOpens;
    return std::make_unique<CMhlHandle>(shared_from_this());
}

BOOL CMhlDriver::OnIoctl(DWORD code) {
    if (code != IOCTL_MHL_INIT && code != IOCTL_MHL_START && code != IOCTL_MHL_STOP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_codes.Add(code);
    return TRUE;
}

void CMhlDriver::SetAvailable(bool available) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bAvailable = available;
}

bool CMhlDriver::SetStatus(int status) {
    bool known = false;
    for (int s : kStatuses)
        known = known || s == status;
    if (!known) return false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_iStatus = status;
    }
    // The status is stored before the event fires, so a woken waiter that asks for it gets the new
    // value. Setting the same status again signals again.
    if (m_hEvent) {
        // The data must be in place before SetEvent wakes the reader. Status 5 is sent as 0x10005.
        SetEventData(m_hEvent, MHL_NOTIFY_LINK + static_cast<DWORD>(status));
        SetEvent(m_hEvent);
    }
    return true;
}

int CMhlDriver::Status() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_iStatus;
}

std::vector<DWORD> CMhlDriver::Codes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_codes.Copy();
}

int CMhlDriver::OpenCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

int CMhlDriver::FailedOpens() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nFailedOpens;
}

std::shared_ptr<CMhlDriver> RegisterMhlDriver() {
    auto d = std::make_shared<CMhlDriver>();
    plat::RegisterStreamDriver(u"MHL1:", d);
    return d;
}

int RunMhlCommand(CMhlDriver& driver, const std::vector<std::string>& args, std::string* reply) {
    const std::string usage = "usage: mhl connect | disconnect | status 0|4|5|10 | codes\n";
    if (args.empty()) {
        *reply = usage;
        return 2;
    }
    const std::string& verb = args[0];
    // A stray argument after "codes" fails this test and ends at the usage reply.
    if (verb == "codes" && args.size() == 1) {
        for (DWORD c : driver.Codes()) {
            char b[16];
            std::snprintf(b, sizeof b, "0x%06X\n", static_cast<unsigned>(c));
            *reply += b;
        }
        return 0;
    }
    // Stays -1 unless a verb with the right argument count yields a value, which leads to the
    // usage reply below.
    int status = -1;
    if (verb == "connect" && args.size() == 1)
        status = 10;
    else if (verb == "disconnect" && args.size() == 1)
        status = 0;
    else if (verb == "status" && args.size() == 2) {
        char* end = nullptr;
        const long v = std::strtol(args[1].c_str(), &end, 10);
        // The whole argument must be a number: "5x" stops at the x and is rejected. The empty
        // check matters because strtol turns "" into 0, which would act as a disconnect. A value
        // such as 7 passes here and is refused by SetStatus.
        if (end && *end == '\0' && !args[1].empty() && v >= 0 && v <= 10) status = static_cast<int>(v);
    }
    if (status < 0 || !driver.SetStatus(status)) {
        *reply = usage;
        return 2;
    }
    *reply = "mhl status " + std::to_string(status) + "\n";
    return 0;
}

} // namespace sim
