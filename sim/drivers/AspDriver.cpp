/*
 * Plays the DSP port's driver. An open handle passes its IOCTLs to Dispatch, which looks at the
 * planned refusals first, then checks the buffers, then stores a setting or hands the transfer to
 * the chip model attached to that bus. Planned refusals and transfers that reached a chip are
 * logged; malformed calls leave no entry. One mutex guards the chips, the plan, the log and the
 * settings. It stays held while a chip model runs, so a model must not call back into the driver's
 * locking methods.
 */
#include "sim/drivers/AspDriver.h"

#include <algorithm>
#include <cstring>

#include "sim/IoctlHandle.h"

namespace sim {
namespace {

class CAspHandle : public CIoctlHandle {
  public:
    explicit CAspHandle(std::shared_ptr<CAspDriver> driver) : m_driver(std::move(driver)) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        // Stays 0 for reads too: their bytes go through the pointer inside the transfer block,
        // while out holds the block itself.
        if (returned) *returned = 0;
        return m_driver->Dispatch(code, in, inSize, out, outSize);
    }

  private:
    // Shared ownership keeps the driver alive for as long as a handle is open.
    std::shared_ptr<CAspDriver> m_driver;
};

BOOL Refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

std::unique_ptr<plat::IStreamDriverHandle> CAspDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nOpens;
    // shared_from_this needs a driver that a shared_ptr already owns, as RegisterAspDriver makes
    // it.
    return std::make_unique<CAspHandle>(shared_from_this());
}

// Replaces the chip on the SPI bus. With a null pointer the bus is empty and SPI transfers end in
// ERROR_DEVICE_NOT_CONNECTED; AttachI2cChip works the same way for I2C.
void CAspDriver::AttachSpiChip(std::shared_ptr<IAspChip> chip) {
    std::lock_guard<std::mutex> g(m_lock);
    m_spi = std::move(chip);
}

void CAspDriver::AttachI2cChip(std::shared_ptr<IAspChip> chip) {
    std::lock_guard<std::mutex> g(m_lock);
    m_i2c = std::move(chip);
}

// With skip 2 and count 1, the first two calls of code pass, the third is refused and the entry is
// then dropped from the plan.
void CAspDriver::FailIoctl(DWORD code, int skip, int count, DWORD error) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Add(code, skip, count, error);
}

void CAspDriver::ClearFailures() {
    std::lock_guard<std::mutex> g(m_lock);
    m_failures.Clear();
}

BOOL CAspDriver::Dispatch(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
    std::lock_guard<std::mutex> g(m_lock);
    AspTransfer t;
    t.code = code;
    DWORD error = 0;
    // Comes before the buffer checks, so a malformed call uses up the plan as well. The logged
    // entry has just the code and ok = false, without header or data.
    if (m_failures.Take(code, &error)) {
        t.ok = false;
        m_log.Add(t);
        return Refuse(error);
    }
    switch (code) {
    case IOCTL_ASP_PORT_CONFIG:
    case IOCTL_ASP_I2C_CLOCK: {
        if (!in || inSize != sizeof(DWORD)) return Refuse(ERROR_INVALID_PARAMETER);
        DWORD v;
        std::memcpy(&v, in, sizeof(v));
        if (code == IOCTL_ASP_PORT_CONFIG)
            m_dwPortConfig = v;
        else
            m_dwI2cClock = v;
        t.data.assign(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + inSize);
        break;
    }
    case IOCTL_ASP_SPI_CONFIG: {
        // The size is checked before m_spiConfig is touched, so a refused call leaves the previous
        // words in place.
        if (!in || inSize != ASP_SPI_CONFIG_WORDS * sizeof(DWORD)) return Refuse(ERROR_INVALID_PARAMETER);
        m_spiConfig.assign(ASP_SPI_CONFIG_WORDS, 0);
        std::memcpy(m_spiConfig.data(), in, inSize);
        t.data.assign(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + inSize);
        break;
    }
    case IOCTL_ASP_SPI_WRITE:
    case IOCTL_ASP_SPI_READ: {
        const bool write = code == IOCTL_ASP_SPI_WRITE;
        // A read passes its block in the output buffer, a write in the input buffer. Either way
        // the block is copied to a local before its fields are used.
        const void* blockBytes = write ? in : out;
        const DWORD blockSize = write ? inSize : outSize;
        if (!blockBytes || blockSize != sizeof(SpiTransferBlock)) return Refuse(ERROR_INVALID_PARAMETER);
        SpiTransferBlock b;
        std::memcpy(&b, blockBytes, sizeof(b));
        // The header length bounds the copy out of b.header, and MAX_TRANSFER (1 << 20 = 1048576
        // bytes) bounds the copy made for the log. A null data pointer is accepted when dataLength
        // is 0.
        if (b.headerLength > ASP_SPI_MAX_HEADER || b.dataLength > MAX_TRANSFER || (b.dataLength && !b.data))
            return Refuse(ERROR_INVALID_PARAMETER);
        // Block header bytes 01 02 03 reach both the chip and the log as 03 02 01.
        t.header.assign(b.header, b.header + b.headerLength);
        std::reverse(t.header.begin(), t.header.end()); // last byte of the block first on the wire
        if (!m_spi) return Refuse(ERROR_DEVICE_NOT_CONNECTED);
        if (write) {
            const BYTE* d = static_cast<const BYTE*>(b.data);
            t.data.assign(d, d + b.dataLength);
            t.ok = m_spi->OnSpiWrite(t.header.data(), t.header.size(), t.data.data(), t.data.size());
        } else {
            BYTE* d = static_cast<BYTE*>(b.data);
            // The chip fills the caller's buffer directly, so the copy for the log has to follow
            // the call. It is taken even when the chip refuses.
            t.ok = m_spi->OnSpiRead(t.header.data(), t.header.size(), d, b.dataLength);
            t.data.assign(d, d + b.dataLength);
        }
        break;
    }
    case IOCTL_ASP_I2C_WRITE:
    case IOCTL_ASP_I2C_READ: {
        const bool write = code == IOCTL_ASP_I2C_WRITE;
        const void* blockBytes = write ? in : out;
        const DWORD blockSize = write ? inSize : outSize;
        if (!blockBytes || blockSize != sizeof(I2cTransferBlock)) return Refuse(ERROR_INVALID_PARAMETER);
        I2cTransferBlock b;
        std::memcpy(&b, blockBytes, sizeof(b));
        if (b.dataLength > MAX_TRANSFER || (b.dataLength && !b.data)) return Refuse(ERROR_INVALID_PARAMETER);
        // Unlike the SPI header, device address and register are passed on as they stand, with no
        // change of byte order.
        t.device = b.deviceAddress;
        t.reg = b.reg;
        if (!m_i2c) return Refuse(ERROR_DEVICE_NOT_CONNECTED);
        if (write) {
            const BYTE* d = static_cast<const BYTE*>(b.data);
            t.data.assign(d, d + b.dataLength);
            t.ok = m_i2c->OnI2cWrite(b.deviceAddress, b.reg, t.data.data(), t.data.size());
        } else {
            BYTE* d = static_cast<BYTE*>(b.data);
            t.ok = m_i2c->OnI2cRead(b.deviceAddress, b.reg, d, b.dataLength);
            t.data.assign(d, d + b.dataLength);
        }
        break;
    }
    default:
        return Refuse(ERROR_NOT_SUPPORTED);
    }
    // Read before t is moved into the log. A transfer the chip refused is thus logged and then
    // reported as ERROR_GEN_FAILURE.
    const bool ok = t.ok;
    m_log.Add(std::move(t));
    return ok ? TRUE : Refuse(ERROR_GEN_FAILURE);
}

std::vector<AspTransfer> CAspDriver::Transfers() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_log.Copy();
}

void CAspDriver::ClearTransfers() {
    std::lock_guard<std::mutex> g(m_lock);
    m_log.Clear();
}

int CAspDriver::OpenCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

DWORD CAspDriver::PortConfig() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dwPortConfig;
}

std::vector<DWORD> CAspDriver::SpiConfig() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_spiConfig;
}

DWORD CAspDriver::I2cClock() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dwI2cClock;
}

std::shared_ptr<CAspDriver> RegisterAspDriver() {
    auto d = std::make_shared<CAspDriver>();
    plat::RegisterStreamDriver(u"ASP1:", d);
    return d;
}

} // namespace sim
