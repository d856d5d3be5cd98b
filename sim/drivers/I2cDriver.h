// "I2C1:" of the virtual unit: the I2C bus. Each transaction call goes to the chip at its write
// address (the authentication coprocessor at 0x22); a transaction to no chip is a NAK. Every call
// is counted; failure hook: refused calls.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"
#include "sim/drivers/AuthChipModel.h"
#include "sim/drivers/FailurePlan.h"

namespace sim {

constexpr DWORD AUTH_CHIP_WRITE_ADDRESS = 0x22;

class CI2cDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CI2cDriver> {
  public:
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnTransact(const void* in, DWORD inSize, void* out, DWORD outSize);

    void AttachChip(DWORD writeAddress, std::shared_ptr<CAuthChipModel> chip);
    std::shared_ptr<CAuthChipModel> AuthChip() const;
    int Calls() const;
    // Refuses count calls after skip of them passed.
    void FailCalls(int skip, int count, DWORD error = ERROR_GEN_FAILURE);

  private:
    mutable std::mutex m_lock;
    std::map<DWORD, std::shared_ptr<CAuthChipModel>> m_chips;
    CFailurePlan m_failures;
    int m_nCalls = 0;
};

// Creates the driver with the coprocessor model attached and registers it as "I2C1:".
std::shared_ptr<CI2cDriver> RegisterI2cDriver();
// unitctl i2c [chip]: the bus's call count and the chip's state.
int RunI2cCommand(CI2cDriver& driver, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
