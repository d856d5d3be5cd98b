// The authentication coprocessor on the I2C bus: register access through the bus driver and the
// chip's registers (versions, device id, certificate, challenge signing).
#pragma once

#include <string>
#include <vector>

#include "ipod/iap/IapI2cBus.h"
#include "ipod/iap/IapRefPtr.h"

class IapRegisterDevice : public IapRefCounted {
  public:
    virtual int WriteBlock(uint8_t reg, const std::vector<uint8_t>& bytes, size_t n) = 0;
    virtual int ReadBlock(uint8_t reg, std::vector<uint8_t>& v, size_t n) = 0;
    virtual int WriteByte(uint8_t reg, uint8_t value) = 0;
    virtual int ReadByte(uint8_t reg, uint8_t* value) = 0;
    virtual int WriteShort(uint8_t reg, uint16_t value) = 0;
    virtual int ReadShort(uint8_t reg, uint16_t* value) = 0;
    virtual int WriteInt(uint8_t reg, uint32_t value) = 0;
    virtual int ReadInt(uint8_t reg, uint32_t* value) = 0;
};

class IapI2cDevice : public IapRegisterDevice {
  public:
    // Null (logged) when the driver does not open.
    static IapRefPtr<IapI2cDevice> Open(const std::u16string& driver, uint16_t readAddress,
                                        uint16_t writeAddress, DWORD speed);
    ~IapI2cDevice() override;
    int Transact(I2cTransaction& t);
    int WriteBlock(uint8_t reg, const std::vector<uint8_t>& bytes, size_t n) override;
    int ReadBlock(uint8_t reg, std::vector<uint8_t>& v, size_t n) override;
    int WriteByte(uint8_t reg, uint8_t value) override;
    int ReadByte(uint8_t reg, uint8_t* value) override;
    int WriteShort(uint8_t reg, uint16_t value) override;
    int ReadShort(uint8_t reg, uint16_t* value) override;
    int WriteInt(uint8_t reg, uint32_t value) override;
    int ReadInt(uint8_t reg, uint32_t* value) override;

  private:
    IapI2cDevice(HANDLE h, uint16_t readAddress, uint16_t writeAddress, DWORD speed)
        : m_hBus(h), m_readAddress(readAddress), m_writeAddress(writeAddress), m_speed(speed) {}
    I2cTransaction Descriptor(uint8_t reg, BYTE* data, size_t n) const;

    HANDLE m_hBus;
    uint16_t m_readAddress;
    uint16_t m_writeAddress;
    DWORD m_speed;
};

constexpr uint8_t AUTH_REG_MAJOR = 0x02;
constexpr uint8_t AUTH_REG_MINOR = 0x03;
constexpr uint8_t AUTH_REG_DEVICE_ID = 0x04;
constexpr uint8_t AUTH_REG_ERROR = 0x05;
constexpr uint8_t AUTH_REG_CONTROL = 0x10; // write: 1 starts signing; read: status
constexpr uint8_t AUTH_REG_SIGNATURE_LENGTH = 0x11;
constexpr uint8_t AUTH_REG_SIGNATURE = 0x12;
constexpr uint8_t AUTH_REG_CHALLENGE = 0x21;
constexpr uint8_t AUTH_REG_CERTIFICATE_LENGTH = 0x30;
constexpr uint8_t AUTH_REG_CERTIFICATE = 0x31;

class IapAuthChip {
  public:
    static IapAuthChip& GetInstance();
    void SetDevice(IapRefPtr<IapRegisterDevice> device);
    int ReadInfo(uint8_t* major, uint8_t* minor, uint32_t* deviceId);
    int WriteChallenge(size_t length, const std::vector<uint8_t>& bytes);
    int StartSignature();
    // The status register's upper four bits; a failed read counts as 0x80.
    uint8_t ReadStatus();
    int IsSignatureReady();
    uint8_t ReadErrorCode();
    int ReadLength(uint8_t reg, uint16_t* length);
    int ReadCertificate(uint16_t* length, std::vector<uint8_t>& v);
    int ReadSignature(uint16_t* length, std::vector<uint8_t>& v);

  private:
    IapAuthChip() = default;
    IapRefPtr<IapRegisterDevice> m_device;
};

// Signs a device challenge into signature: write, start, wait up to 11 checks 100 ms apart, read.
// False (signature empty) when the chip did not finish.
bool IapSignChallenge(const std::vector<uint8_t>& challenge, std::vector<uint8_t>& signature);
