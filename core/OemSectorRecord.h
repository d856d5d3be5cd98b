// The 254-byte OEM sector behind "OPD1:", kept as the bytes themselves: the 32-bit fields lie on
// unaligned offsets and every byte this program does not own is written back as it was read.
#pragma once

#include <cstring>
#include <string>

#include "platform/Types.h"

#define IOCTL_OEM_SET_SECTOR 0x80002000u
#define IOCTL_OEM_GET_SECTOR 0x80002004u
// The OS version: no input, a wide zero-terminated text out (up to 520 bytes).
#define IOCTL_OEM_GET_OS_VERSION 0x80002008u
// The power state before ACC off: one input byte, written into the sector's power-status byte.
#define IOCTL_OEM_SET_POWER_STATUS 0x8000202Cu
// The unit's 16-byte hardware id.
#define IOCTL_OEM_GET_UUID 0x80002040u
constexpr DWORD OEM_OS_VERSION_BYTES = 520;
constexpr DWORD OEM_UUID_BYTES = 16;

struct OemSectorRecord {
    enum Offset : int {
        kVersionID = 0, // 32 bytes, 8-bit text
        kVersionIDSize = 32,
        kUpdateOEMSector = 32,
        kUpdateEboot = 33,
        kUpdateNK = 34,
        kUpdateLogo = 35,
        kEraseFlsah = 36,
        kUpdateType = 37,
        kVersionType = 38,
        kTraceType = 39,
        kTouchType = 40,
        kGPSType = 41,
        kPowerStatus = 42,
        kRVChannel = 43,
        kLCDGamma = 44,
        kColorSignal = 45,
        kEbootInfor = 46,
        kEbootSector = 50,
        kEbootLength = 54,
        kLogoInfor = 58,
        kLogoSector = 62,
        kLogoLength = 66,
        kImageInfor = 70,
        kImageSector = 74,
        kImageLength = 78,
        kUpdateUI = 82,
        kReserved83 = 83,
        kBacklight = 84,
        kReserved85 = 85, // 169 bytes
        kSize = 254,
    };

    BYTE bytes[kSize];

    void Clear() { std::memset(bytes, 0, sizeof bytes); }
    BYTE Byte(int offset) const { return bytes[offset]; }
    void SetByte(int offset, BYTE v) { bytes[offset] = v; }
    DWORD Dword(int offset) const {
        return static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8) |
               (static_cast<DWORD>(bytes[offset + 2]) << 16) | (static_cast<DWORD>(bytes[offset + 3]) << 24);
    }
    void SetDword(int offset, DWORD v) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(v >> (8 * i));
    }
    // The version text, bounded by its field even when the terminator is missing.
    std::string VersionID() const {
        size_t n = 0;
        while (n < kVersionIDSize && bytes[kVersionID + n]) ++n;
        return std::string(reinterpret_cast<const char*>(bytes + kVersionID), n);
    }
    void SetVersionID(const char* text) {
        std::memset(bytes + kVersionID, 0, kVersionIDSize);
        for (size_t i = 0; text && text[i] && i + 1 < kVersionIDSize; ++i) bytes[kVersionID + i] = static_cast<BYTE>(text[i]);
    }

    BYTE PowerStatus() const { return bytes[kPowerStatus]; }
    BYTE RVChannel() const { return bytes[kRVChannel]; }
    BYTE LCDGamma() const { return bytes[kLCDGamma]; }
    BYTE ColorSignal() const { return bytes[kColorSignal]; }
    BYTE Backlight() const { return bytes[kBacklight]; }
    BYTE UpdateUI() const { return bytes[kUpdateUI]; }
    void SetPowerStatus(BYTE v) { bytes[kPowerStatus] = v; }
    void SetRVChannel(BYTE v) { bytes[kRVChannel] = v; }
    void SetLCDGamma(BYTE v) { bytes[kLCDGamma] = v; }
    void SetColorSignal(BYTE v) { bytes[kColorSignal] = v; }
    void SetBacklight(BYTE v) { bytes[kBacklight] = v; }
};
static_assert(sizeof(OemSectorRecord) == 254);
