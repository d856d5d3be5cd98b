// The I2C bus driver's transaction call as the accessory uses it: one DeviceIoControl per bus
// transaction, a 16-byte input of zeros and this descriptor as the output buffer. Numbers are
// 32-bit words; the three address words hold pointers, so they are pointer-sized here.
#pragma once

#include <cstdint>

#include "platform/Types.h"

constexpr DWORD IOCTL_I2C_TRANSACT = 0x220004;
constexpr DWORD I2C_SUBADDR_READ1 = 0x63A1; // read 1: the register-address phase
constexpr DWORD I2C_SUBADDR_READ2 = 0x54A2; // read 2: the data phase

struct I2cTransaction {
    DWORD writeAddress;      // 0
    DWORD readAddress;       // 1
    const DWORD* pRead2Word; // 2: the read-2 marker word, null otherwise
    DWORD read2Count;        // 3
    const DWORD* pRead1Word; // 4: the read-1 marker word, null otherwise
    DWORD read1Count;        // 5
    DWORD reserved6;         // 6, 7: not set
    DWORD reserved7;
    DWORD word8;     // 8
    DWORD speed;     // 9: bus speed in the driver's unit
    DWORD reg;       // 10: register number
    DWORD direction; // 11: 1 for the data phase of a read
    BYTE* pData;     // 12
    DWORD dataCount; // 13
};
