// The DSP port: the "ASP1:" stream driver that carries SPI and I2C transfers to the audio DSPs.
// CAspPort opens and configures it and offers the raw transfers; the DSP classes build on it.
#pragma once

#include "platform/Windows.h"

// IOCTLs of "ASP1:".
constexpr DWORD IOCTL_ASP_PORT_CONFIG = 0x220024; // in: (portHigh << 16) + portLow
constexpr DWORD IOCTL_ASP_SPI_WRITE = 0x220028;   // in: SpiTransferBlock
constexpr DWORD IOCTL_ASP_SPI_READ = 0x22002C;    // out: SpiTransferBlock, the driver fills its data buffer
constexpr DWORD IOCTL_ASP_I2C_WRITE = 0x220030;   // in: I2cTransferBlock
constexpr DWORD IOCTL_ASP_I2C_READ = 0x220034;    // out: I2cTransferBlock, the driver fills its data buffer
constexpr DWORD IOCTL_ASP_SPI_CONFIG = 0x220038;  // in: ten 32-bit words
constexpr DWORD IOCTL_ASP_I2C_CLOCK = 0x22003C;   // in: clock in Hz

constexpr DWORD ASP_SPI_CONFIG_WORDS = 10;
constexpr DWORD ASP_SPI_MAX_HEADER = 4;

// One SPI transfer. The field order is the driver's; the data pointer makes the size differ
// from the unit's 68 bytes on a 64-bit machine.
struct SpiTransferBlock {
    BYTE header[ASP_SPI_MAX_HEADER]; // unused bytes 0
    DWORD headerLength;
    DWORD reserved0;
    void* data; // data to write, or the buffer that receives the read
    DWORD reserved1[4];
    DWORD dataLength;
    DWORD reserved2[2];
    DWORD flags; // 0 in every call
    DWORD reserved3[5];
};

// One I2C transfer.
struct I2cTransferBlock {
    DWORD deviceAddress;
    DWORD reg;
    void* data;
    DWORD dataLength;
};

class CAspPort {
  public:
    CAspPort() = default;
    virtual ~CAspPort();
    CAspPort(const CAspPort&) = delete;
    CAspPort& operator=(const CAspPort&) = delete;

    virtual BOOL Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                            DWORD spiClock);
    virtual BOOL ChangeWorkMode(int mode) = 0;
    virtual BOOL Reserved3() = 0;
    virtual BOOL Reserved4() = 0;
    virtual BOOL Reserved5() = 0;
    virtual BOOL ConfigSpi(DWORD clockHz) = 0;
    virtual BOOL ConfigIIC(DWORD clockHz) = 0;
    virtual void Reserved8() {}

    // Opens "ASP1:" when closed and configures it; stores the reset pin and I2C address in every
    // case. The result is whether the port is open.
    BOOL Config(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                DWORD spiClock);
    BOOL WriteSpi(const BYTE* header, DWORD headerLength, const BYTE* data, DWORD dataLength, DWORD flags);
    BOOL ReadSpi(const BYTE* header, DWORD headerLength, BYTE* buffer, DWORD length);
    BOOL WriteI2c(DWORD reg, const BYTE* data, DWORD length);
    BOOL ReadI2c(DWORD reg, BYTE* buffer, DWORD length);
    // 16-bit registers, high byte first on the bus.
    BOOL WriteI2cReg16(DWORD reg, WORD value);
    BOOL ReadI2cReg16(DWORD reg, WORD* value);

    BOOL IsPortOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }
    int GetResetPin() const { return m_iResetPin; }
    DWORD GetI2cAddress() const { return m_dwI2cAddress; }

  protected:
    // Sends an IOCTL on the open port; 0 (without touching the driver) when closed.
    BOOL Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);

    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    DWORD m_dwI2cAddress = 88;
    int m_iWorkMode = 0;
    int m_iResetPin = -1;
};
