/*
 * Simulates an I2C bus that routes each transaction to the chip model attached at its write
 * address. A handle lets through just the transact code, and the driver then checks sizes, counts
 * the call, consults the failure plan and looks up the chip. The chip does its work outside the
 * driver's lock, which covers only the chip map, the failure plan and the call count. A text
 * command reports the bus and coprocessor state.
 */
#include "sim/drivers/I2cDriver.h"

#include "platform/Kernel.h"
#include "sim/ControlServer.h"
#include "sim/IoctlHandle.h"

namespace sim {
namespace {

class CI2cHandle : public CIoctlHandle {
  public:
    explicit CI2cHandle(std::shared_ptr<CI2cDriver> d) : m_driver(std::move(d)) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        if (returned) *returned = 0;
        if (code != IOCTL_I2C_TRANSACT) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return m_driver->OnTransact(in, inSize, out, outSize);
    }

  private:
    std::shared_ptr<CI2cDriver> m_driver;
};

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CI2cDriver::Open(DWORD, DWORD, DWORD) {
    return std::make_unique<CI2cHandle>(shared_from_this());
}

BOOL CI2cDriver::OnTransact(const void* in, DWORD inSize, void* out, DWORD outSize) {
    // Both sizes must match exactly. The transaction itself is taken from the output buffer, which
    // supplies the write address and is handed to the chip by reference.
    if (!in || inSize != 16 || !out || outSize != sizeof(I2cTransaction)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<CAuthChipModel> chip;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Counted before the failure plan and the chip lookup, so refused calls and calls to an
        // empty address count too, while calls with bad sizes don't.
        ++m_nCalls;
        if (DWORD error = 0; m_failures.Take(IOCTL_I2C_TRANSACT, &error)) {
            SetLastError(error);
            return FALSE;
        }
        auto it = m_chips.find(static_cast<I2cTransaction*>(out)->writeAddress);
        // Copying the shared_ptr keeps the chip alive once the lock is dropped, even if AttachChip
        // replaces it in the meantime.
        if (it != m_chips.end()) chip = it->second;
    }
    if (!chip || !chip->Transact(*static_cast<I2cTransaction*>(out))) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

void CI2cDriver::AttachChip(DWORD writeAddress, std::shared_ptr<CAuthChipModel> chip) {
    std::lock_guard<std::mutex> g(m_lock);
    // Attaching at an address already in use replaces the earlier chip.
    m_chips[writeAddress] = std::move(chip);
}

std::shared_ptr<CAuthChipModel> CI2cDriver::AuthChip() const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_chips.find(AUTH_CHIP_WRITE_ADDRESS);
    return it == m_chips.end() ? nullptr : it->second;
}

int CI2cDriver::Calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nCalls;
}

void CI2cDriver::FailCalls(int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(IOCTL_I2C_TRANSACT, skip, count, error);
}

std::shared_ptr<CI2cDriver> RegisterI2cDriver() {
    auto d = std::make_shared<CI2cDriver>();
    // Attached before the driver is registered, so the first handle opened already finds the
    // coprocessor.
    d->AttachChip(AUTH_CHIP_WRITE_ADDRESS, std::make_shared<CAuthChipModel>());
    plat::RegisterStreamDriver(u"I2C1:", d);
    return d;
}

int RunI2cCommand(CI2cDriver& driver, const std::vector<std::string>& args, std::string* reply) {
    // No argument and "chip" give the same reply; arguments after the first are ignored.
    if (!args.empty() && args[0] != "chip") {
        *reply = "usage: i2c [chip]   bus calls and the coprocessor's transactions\n";
        return CTL_USAGE;
    }
    auto chip = driver.AuthChip();
    *reply = "calls " + std::to_string(driver.Calls());
    if (chip)
        *reply += ", coprocessor at 0x22: " + std::to_string(chip->Transactions()) +
                  " transactions, device id " + std::to_string(chip->DeviceId()) + ", test certificate " +
                  std::to_string(chip->Certificate().size()) + " bytes";
    *reply += "\n";
    return CTL_OK;
}

} // namespace sim
