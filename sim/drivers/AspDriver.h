// "ASP1:" of the virtual unit: the DSP port. It decodes the SPI and I2C transfer blocks, hands
// them to the chip models on each bus, records every transfer and can refuse IOCTLs.
#pragma once

#include "sim/drivers/FailurePlan.h"
#include "sim/drivers/RecentLog.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/audio/AspPort.h"
#include "platform/Driver.h"

namespace sim {

// A chip on the SPI or I2C bus. The header arrives in wire order (the driver sends the block's
// header bytes last first).
class IAspChip {
  public:
    virtual ~IAspChip() = default;
    virtual bool OnSpiWrite(const BYTE* header, size_t headerLength, const BYTE* data, size_t length) = 0;
    virtual bool OnSpiRead(const BYTE* header, size_t headerLength, BYTE* buffer, size_t length) = 0;
    virtual bool OnI2cWrite(DWORD device, DWORD reg, const BYTE* data, size_t length) = 0;
    virtual bool OnI2cRead(DWORD device, DWORD reg, BYTE* buffer, size_t length) = 0;
};

struct AspTransfer {
    DWORD code = 0;           // the IOCTL
    std::vector<BYTE> header; // SPI: in wire order
    std::vector<BYTE> data;   // SPI and I2C data (a read: what was answered); configuration words
    DWORD device = 0;         // I2C
    DWORD reg = 0;            // I2C
    bool ok = true;
};

class CAspDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CAspDriver> {
  public:
    static constexpr DWORD MAX_TRANSFER = 1u << 20;

    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL Dispatch(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);

    void AttachSpiChip(std::shared_ptr<IAspChip> chip);
    void AttachI2cChip(std::shared_ptr<IAspChip> chip);

    // Refuses count calls of code (0 = any code) with error, after skip calls of it have passed.
    void FailIoctl(DWORD code, int skip = 0, int count = 1, DWORD error = ERROR_GEN_FAILURE);
    void ClearFailures();

    std::vector<AspTransfer> Transfers() const;
    void ClearTransfers();
    int OpenCount() const;
    DWORD PortConfig() const;             // the last port configuration word, 0xFFFFFFFF before any
    std::vector<DWORD> SpiConfig() const; // the last SPI configuration words
    DWORD I2cClock() const;               // the last I2C clock, 0 before any

  private:
    mutable std::mutex m_lock;
    std::shared_ptr<IAspChip> m_spi, m_i2c;
    CFailurePlan m_failures;
    CRecentLog<AspTransfer> m_log;
    int m_nOpens = 0;
    DWORD m_dwPortConfig = 0xFFFFFFFFu;
    std::vector<DWORD> m_spiConfig;
    DWORD m_dwI2cClock = 0;
};

// Creates the driver and registers it as "ASP1:".
std::shared_ptr<CAspDriver> RegisterAspDriver();

} // namespace sim
