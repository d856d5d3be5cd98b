/*
 * Owns the handle of the DSP port and turns SPI and I2C transfers into driver calls. Config opens
 * the handle and must succeed before a transfer can; until then the transfers return 0. They fill
 * a block with the caller's buffer pointer and pass it through Ioctl, and the 16-bit register
 * helpers sit on top of the I2C pair. The destructor closes the handle.
 */
#include "devices/audio/AspPort.h"

#include <cstring>

CAspPort::~CAspPort() {
    if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
}

BOOL CAspPort::Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                          DWORD spiClock) {
    return Config(portHigh, portLow, resetPin, i2cAddress, i2cClock, spiClock);
}

BOOL CAspPort::Config(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                      DWORD spiClock) {
    // An open port is left as it is: a later call updates only the reset pin and I2C address, and
    // its port and clock values are not sent.
    if (m_hPort == INVALID_HANDLE_VALUE) {
        m_hPort = CreateFile(u"ASP1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_hPort == INVALID_HANDLE_VALUE) {
            DebugPrintf(u"##Failed to open ASP driver! err = 0x%x\r\n", GetLastError());
        } else {
            // Port numbers 2 and 3 give 0x00020003. A failure of this call or of the two clock
            // calls is only logged and does not change the result.
            const DWORD port = (portHigh << 16) + portLow;
            if (!DeviceIoControl(m_hPort, IOCTL_ASP_PORT_CONFIG, const_cast<DWORD*>(&port), sizeof(port),
                                 nullptr, 0, nullptr, nullptr))
                DebugPrintf(u"##Failed CAspFM1388::Config ASP port error = 0x%x\r\n", GetLastError());
            ConfigSpi(spiClock);
            ConfigIIC(i2cClock);
        }
    }
    m_iResetPin = resetPin;
    m_dwI2cAddress = i2cAddress;
    return m_hPort != INVALID_HANDLE_VALUE;
}

BOOL CAspPort::Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
    if (m_hPort == INVALID_HANDLE_VALUE) return 0;
    DWORD returned = 0;
    return DeviceIoControl(m_hPort, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr)
               ? 1
               : 0;
}

BOOL CAspPort::WriteSpi(const BYTE* header, DWORD headerLength, const BYTE* data, DWORD dataLength,
                        DWORD flags) {
    // Ioctl checks this too, but returning here keeps a closed port from being logged as a driver
    // error.
    if (m_hPort == INVALID_HANDLE_VALUE) return 0;
    SpiTransferBlock b{};
    // A longer header is cut to the 4 bytes the block can hold, without an error. A null header or
    // null data is sent with length 0.
    if (headerLength > ASP_SPI_MAX_HEADER) headerLength = ASP_SPI_MAX_HEADER;
    if (header && headerLength) std::memcpy(b.header, header, headerLength);
    b.headerLength = header ? headerLength : 0;
    b.data = const_cast<BYTE*>(data);
    b.dataLength = data ? dataLength : 0;
    b.flags = flags;
    if (Ioctl(IOCTL_ASP_SPI_WRITE, &b, sizeof(b), nullptr, 0)) return 1;
    DebugPrintf(u"@@Failed Asp_WriteSpi error = 0x%x\r\n", GetLastError());
    return 0;
}

BOOL CAspPort::ReadSpi(const BYTE* header, DWORD headerLength, BYTE* buffer, DWORD length) {
    if (m_hPort == INVALID_HANDLE_VALUE) return 0;
    SpiTransferBlock b{};
    if (headerLength > ASP_SPI_MAX_HEADER) headerLength = ASP_SPI_MAX_HEADER;
    if (header && headerLength) std::memcpy(b.header, header, headerLength);
    b.headerLength = header ? headerLength : 0;
    b.data = buffer;
    b.dataLength = buffer ? length : 0;
    // The block is passed as the output buffer, yet it already carries the header, the length and
    // the pointer through which the driver delivers the data.
    if (Ioctl(IOCTL_ASP_SPI_READ, nullptr, 0, &b, sizeof(b))) return 1;
    DebugPrintf(u"@@Failed Asp_ReadSpi error = 0x%x\r\n", GetLastError());
    return 0;
}

BOOL CAspPort::WriteI2c(DWORD reg, const BYTE* data, DWORD length) {
    if (m_hPort == INVALID_HANDLE_VALUE) return 0;
    I2cTransferBlock b{m_dwI2cAddress, reg, const_cast<BYTE*>(data), data ? length : 0};
    if (Ioctl(IOCTL_ASP_I2C_WRITE, &b, sizeof(b), nullptr, 0)) return 1;
    DebugPrintf(u"##Failed WriteAspI2c error = 0x%x\r\n", GetLastError());
    return 0;
}

BOOL CAspPort::ReadI2c(DWORD reg, BYTE* buffer, DWORD length) {
    if (m_hPort == INVALID_HANDLE_VALUE) return 0;
    I2cTransferBlock b{m_dwI2cAddress, reg, buffer, buffer ? length : 0};
    if (Ioctl(IOCTL_ASP_I2C_READ, nullptr, 0, &b, sizeof(b))) return 1;
    DebugPrintf(u"##Failed Asp_ReadI2c error = 0x%x\r\n", GetLastError());
    return 0;
}

// 0x07FF goes out as 0x07, then 0xFF, whatever the byte order of the processor.
BOOL CAspPort::WriteI2cReg16(DWORD reg, WORD value) {
    const BYTE b[2] = {static_cast<BYTE>(value >> 8), static_cast<BYTE>(value & 0xFF)};
    return WriteI2c(reg, b, 2);
}

// On failure *value keeps what it held, so callers have to check the result or preset it.
BOOL CAspPort::ReadI2cReg16(DWORD reg, WORD* value) {
    if (!value) return 0;
    BYTE b[2] = {};
    if (!ReadI2c(reg, b, 2)) return 0;
    *value = static_cast<WORD>(b[0] * 256 + b[1]);
    return 1;
}
