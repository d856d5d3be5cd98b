/*
 * Brings up the audio DSP over SPI and calculates coefficients for its peaking filters. Initialize
 * configures the port, identifies the chip, clears and loads its registers, loads the RAM images
 * and writes the run value last. PortLock guards the port's owner, which all objects share, while
 * m_csDsp keeps one object's transfers apart. The filter methods send nothing: they fill a shared
 * buffer and return it.
 */
#include "devices/audio/AspAK7738.h"

#include <cmath>
#include <cstring>

#include "devices/audio/AudioTables.h"

namespace {

// The object whose Config opened the port; later objects do not configure it again.
CAspAK7738* g_pPortConfiguredBy = nullptr;
// Created on first use and never deleted, so destructors of static objects can still take it at
// exit.
CRITICAL_SECTION* PortLock() {
    static CRITICAL_SECTION* cs = [] {
        auto* c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return cs;
}

// One buffer for all objects: a returned block is valid until the next filter calculation,
// whichever object makes it.
BYTE g_coefficients[128];

using CDspLock = plat::CriticalSectionLock;

constexpr Ak7738RegParam kResetRegisters[] = {{1, 0}, {131, 0}, {132, 0}, {133, 0}};

} // namespace

// Encodes x as a 16-bit two's complement number in units of 1/16384, then a 23-bit fraction of
// that unit, each in three bytes, high byte first. The range is -2 to just under 2. For example,
// 1.0 becomes 16384 and gives 40 00 00 00 00 00; -0.5 becomes -8192, wraps to 57344 and gives E0
// 00 00 00 00 00.
void Ak7738EncodeCoefficient(double x, BYTE out[6]) {
    double y = x * 16384.0;
    if (y < -32768.0) y = -32768.0;
    if (y > 32767.99999) y = 32767.99999;
    if (y < 0) y += 65536.0;
    if (y < 0) y = 0;
    if (y > 65535.0) y = 65535.0;
    const double ip = std::floor(y);
    const DWORD high = static_cast<DWORD>(ip) * 256u;
    double low = (y - ip) * 8388608.0 + 0.5;
    if (low < 0) low = 0;
    // Rounding can reach 8388608, which would set bit 23; the cap keeps the fraction within 23
    // bits.
    if (low > 8388607.0) low = 8388607.0;
    const DWORD lo = static_cast<DWORD>(low);
    out[0] = static_cast<BYTE>(high >> 16);
    out[1] = static_cast<BYTE>(high >> 8);
    out[2] = static_cast<BYTE>(high);
    out[3] = static_cast<BYTE>(lo >> 16);
    out[4] = static_cast<BYTE>(lo >> 8);
    out[5] = static_cast<BYTE>(lo);
}

CAspAK7738::CAspAK7738() {
    InitializeCriticalSection(&m_csDsp);
}

CAspAK7738::~CAspAK7738() {
    EnterCriticalSection(PortLock());
    // Giving up ownership makes the next Initialize, by any object, configure the port again.
    if (g_pPortConfiguredBy == this) g_pPortConfiguredBy = nullptr;
    LeaveCriticalSection(PortLock());
    DeleteCriticalSection(&m_csDsp);
}

bool CAspAK7738::IsPortConfigured() {
    EnterCriticalSection(PortLock());
    const bool configured = g_pPortConfiguredBy != nullptr;
    LeaveCriticalSection(PortLock());
    return configured;
}

BOOL CAspAK7738::ConfigSpi(DWORD clockHz) {
    // A clock of 0 selects 1 MHz; the other nine words are fixed.
    const DWORD words[ASP_SPI_CONFIG_WORDS] = {clockHz ? clockHz : 1000000u, 8, 300, 0, 0, 0, 1, 1, 1, 0};
    if (Ioctl(IOCTL_ASP_SPI_CONFIG, words, sizeof(words), nullptr, 0)) return 1;
    DebugPrintf(u"ERR:[%s]: error = 0x%x\r\n", u"CAspAK7738::ConfigSpi", GetLastError());
    return 0;
}

BOOL CAspAK7738::SendCommand(BYTE command, WORD address, const BYTE* data, DWORD length) {
    // The address goes out low byte first, with the command after it. Null data sends the header
    // alone, whatever the length says.
    const BYTE header[3] = {static_cast<BYTE>(address & 0xFF), static_cast<BYTE>(address >> 8), command};
    CDspLock lock(&m_csDsp);
    return WriteSpi(header, 3, data, data ? length : 0, 0);
}

BOOL CAspAK7738::SendDummyCommand() {
    static const BYTE kDummy[4] = {0xDE, 0xAD, 0xDA, 0x7A};
    CDspLock lock(&m_csDsp);
    return WriteSpi(nullptr, 0, kDummy, sizeof(kDummy), 0);
}

BOOL CAspAK7738::checkDeciceID() {
    const BYTE header[3] = {static_cast<BYTE>(AK7738_DEVICE_ID_ADDRESS & 0xFF),
                            static_cast<BYTE>(AK7738_DEVICE_ID_ADDRESS >> 8), AK7738_CMD_READ};
    BYTE id = 0;
    BOOL ok;
    {
        // The lock covers the transfer and is released before anything is logged.
        CDspLock lock(&m_csDsp);
        ok = ReadSpi(header, 3, &id, 1);
    }
    if (!ok) {
        DebugPrintf(u"ERR:[%s]: FAILED!!!\r\n", u"CAspAK7738::checkDeciceID");
        return 0;
    }
    DebugPrintf(u"MSG:[%s]: deviceid[0x%X]\r\n", u"CAspAK7738::checkDeciceID", id);
    return id == AK7738_DEVICE_ID;
}

BOOL CAspAK7738::writeParamArray(const Ak7738RegParam* pairs, DWORD count) {
    if (!pairs) {
        DebugPrintf(u"ERR:[%s]: pParam is NULL !!!\r\n", u"CAspAK7738::writeParamArray");
        return 0;
    }
    // Stops at the first failed write and leaves the earlier registers changed. A count of 0
    // succeeds.
    for (DWORD i = 0; i < count; ++i) {
        const BYTE value = static_cast<BYTE>(pairs[i].value & 0xFF);
        if (!SendCommand(AK7738_CMD_WRITE_REG, pairs[i].reg, &value, 1)) {
            DebugPrintf(u"ERR:[%s]: write[0x%X] Failed!!!\r\n", u"CAspAK7738::writeParamArray", pairs[i].reg);
            return 0;
        }
    }
    return 1;
}

BOOL CAspAK7738::writeDspInitParam(const BYTE* image, DWORD length) {
    if (!image || length < 3) {
        DebugPrintf(u"ERR:[%s]: pParam is NULL !!!\r\n", u"CAspAK7738::writeDspInitParam");
        return 0;
    }
    // An image starts with the command and the address, high byte first, the reverse of the SPI
    // header: address bytes 01 02 mean 0x0102 and are sent as 02 01. An image of exactly three
    // bytes sends just the header.
    const WORD address = static_cast<WORD>(image[1] << 8 | image[2]);
    if (!SendCommand(image[0], address, image + 3, length - 3)) {
        DebugPrintf(u"ERR:[%s]: write[0x%X] Failed!!!\r\n", u"CAspAK7738::writeDspInitParam", address);
        return 0;
    }
    return 1;
}

BOOL CAspAK7738::Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                            DWORD spiClock) {
    const WCHAR* self = u"CAspAK7738::Initialize";
    EnterCriticalSection(PortLock());
    // Checking and configuring under one lock keeps two objects from both opening the port. Once
    // it has an owner, the port arguments of later calls are ignored, even if the owner's chip was
    // not identified.
    if (!g_pPortConfiguredBy) {
        if (Config(portHigh, portLow, resetPin, i2cAddress, i2cClock, spiClock)) g_pPortConfiguredBy = this;
        if (!g_pPortConfiguredBy) {
            LeaveCriticalSection(PortLock());
            DebugPrintf(u"ERR:[%s]: =>Initialize FAILED!!!\r\n", self);
            return 0;
        }
    }
    LeaveCriticalSection(PortLock());

    bool identified = false;
    // A failed dummy command uses up one of the four attempts, just like a wrong or unreadable id.
    for (int attempt = 0; attempt < 4 && !identified; ++attempt) {
        Sleep(2);
        if (!SendDummyCommand()) {
            DebugPrintf(u"ERR:[%s]: =>sendSpiDummyCmd FAILED!!!\r\n", self);
            continue;
        }
        Sleep(5);
        identified = checkDeciceID() != 0;
    }
    if (!identified) {
        DebugPrintf(u"MSG:[%s]: checkDeciceID failed!!! nRetryCount=%d\r\n", self, 4);
        return 0;
    }
    // This also zeroes register 133, which gets its run value at the very end, after all images
    // are loaded.
    if (!writeParamArray(kResetRegisters, 4)) {
        DebugPrintf(u"ERR:[%s] failed, line[%d].\r\n", self, 3);
        return 0;
    }
    Sleep(10);
    if (!writeParamArray(g_ak7738ControlRegisters, AK7738_CONTROL_REGISTER_COUNT)) {
        DebugPrintf(u"ERR:[%s] failed, line[%d].\r\n", self, 4);
        return 0;
    }
    Sleep(10);
    for (DWORD i = 0; i < AK7738_RAM_IMAGE_COUNT; ++i) {
        if (!writeDspInitParam(g_ak7738RamImages[i].image, g_ak7738RamImages[i].length)) {
            // The logged number identifies the image: 52 means index 2.
            DebugPrintf(u"ERR:[%s] failed, line[%d].\r\n", self, 50 + static_cast<int>(i));
            return 0;
        }
    }
    Sleep(10);
    const BYTE run = 0x1F;
    return SendCommand(AK7738_CMD_WRITE_REG, 133, &run, 1);
}

const BYTE* CAspAK7738::BuildBlock(double w0, double alpha, float gainDb) {
    const double c = std::cos(w0);
    // A is 10^(gain / 40), so +12 dB gives about 1.995. The five values are b2, b1, -a2, -a1 and
    // b0 of the biquad, each divided by a0; the feedback terms are stored negated. At 0 dB A is 1,
    // b0 / a0 is 1 and the other terms cancel in pairs, so the filter passes the signal unchanged.
    const double A = std::pow(10.0, static_cast<double>(gainDb) * 0.025);
    const double a0 = 1.0 + alpha / A;
    const double k[5] = {(1.0 - alpha * A) / a0, -2.0 * c / a0, -(1.0 - alpha / A) / a0, 2.0 * c / a0,
                         (1.0 + alpha * A) / a0};
    // The five coefficients fill 30 bytes; clearing first leaves the other 98 at zero.
    std::memset(g_coefficients, 0, sizeof(g_coefficients));
    for (int i = 0; i < 5; ++i)
        Ak7738EncodeCoefficient(k[i], g_coefficients + 6 * i);
    return g_coefficients;
}

const BYTE* CAspAK7738::PeakingFilterCoefficients(float frequency, float gainDb, float q) {
    // The centre frequency in radians per sample: 1000 Hz at a rate of 48000 gives about 0.131.
    // Neither the rate nor q may be zero, as both are divisors.
    const double w0 = 6.2831852 * static_cast<double>(frequency) / static_cast<double>(m_dwSampleRate);
    const float twoQ = 2.0f * q;
    return BuildBlock(w0, std::sin(w0) / static_cast<double>(twoQ), gainDb);
}

const BYTE* CAspAK7738::PeakingFilterCoefficients(float frequency, float gainDb) {
    const double w0 = 6.2831852 * static_cast<double>(frequency) / static_cast<double>(m_dwSampleRate);
    // The factor is 1 / (2q) for a fixed q of about 1.4142.
    return BuildBlock(w0, std::sin(w0) * 0.3535567812190638, gainDb);
}
