/*
 * Brings the FM1388 up and switches its work mode through one driver object, made by AspInit and
 * freed by AspDeinit. Tables and firmware paths are stored first; Initialize then opens the port,
 * resets the chip, writes table 0 until the boot word reads ready, downloads four images over SPI,
 * writes table 3 and enters mode 5. Register tables travel over I2C, either straight to a chip
 * register or through WriteDspWord. The table and download loops carry on after a failed write,
 * and Initialize judges the start-up by the words it reads back.
 */
#include "devices/audio/AspFM1388.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/audio/AudioTables.h"
#include "devices/audio/GpioHelpers.h"
#include "platform/Text.h"

namespace {

// AspInit deletes the previous object before making a new one, and a failed start leaves this
// null, so AspChangeWorkMode then returns 0.
CAspFM1388* g_pAsp = nullptr;

// DownloadAllFirmware pairs these with the paths below by index, so both lists must keep the same
// order.
constexpr DWORD kDefaultFirmwareAddress[FM1388_FIRMWARE_COUNT] = {0x50000000, 0x5FFC0000, 0x5FFE0000,
                                                                  0x60000000};
const WCHAR* const kDefaultFirmwarePath[FM1388_FIRMWARE_COUNT] = {
    u"\\ResidentFlash\\dsp\\FM1388_50000000.dat", u"\\ResidentFlash\\dsp\\FM1388_5FFC0000.dat",
    u"\\ResidentFlash\\dsp\\FM1388_5FFE0000.dat", u"\\ResidentFlash\\dsp\\FM1388_60000000.dat"};

// First and second table of each work mode; any other mode uses mode 5's.
void ModeTables(int mode, DWORD* first, DWORD* second) {
    switch (mode) {
    case 1:
        *first = 6, *second = 12;
        break;
    case 2:
        *first = 4, *second = 8;
        break;
    case 3:
        *first = 5, *second = 9;
        break;
    case 4:
        *first = 6, *second = 10;
        break;
    default:
        *first = 7, *second = 13;
        break;
    }
}

WCHAR* CopyPath(const WCHAR* path) {
    const size_t n = wcslen16(path);
    auto* p = new WCHAR[n + 1];
    std::memcpy(p, path, (n + 1) * sizeof(WCHAR));
    return p;
}

} // namespace

CAspFM1388::~CAspFM1388() {
    for (auto& t : m_pTables)
        delete[] t;
    for (auto& p : m_pFirmwarePath)
        delete[] p;
}

// Keeps a private copy, so the caller's array may go away afterwards. The old table is dropped
// before the input is checked: a null, empty or odd-length table returns 0 and leaves the slot
// empty, and TableOf then gives the built-in one. An index out of range changes nothing.
BOOL CAspFM1388::SetData(DWORD index, const DWORD* table, DWORD lengthWords) {
    if (index >= FM1388_TABLE_COUNT) return 0;
    delete[] m_pTables[index];
    m_pTables[index] = nullptr;
    m_dwTableLengths[index] = 0;
    if (!table || lengthWords == 0 || (lengthWords & 1)) {
        DebugPrintf(u"==ASP SetData failed, invalid input data, dataType=%d, dataLen=%d\r\n", index,
                    lengthWords);
        return 0;
    }
    m_pTables[index] = new DWORD[lengthWords];
    std::memcpy(m_pTables[index], table, lengthWords * sizeof(DWORD));
    m_dwTableLengths[index] = lengthWords;
    DebugPrintf(u"==ASP SetData succeed, dataType=%d, dataLen=%d\r\n", index, lengthWords);
    return 1;
}

// A null path empties the slot and returns 0. One empty slot is enough to make DownloadAllFirmware
// use the built-in list for all four images.
BOOL CAspFM1388::SetFirmwareData(DWORD index, DWORD address, const WCHAR* path) {
    if (index >= FM1388_FIRMWARE_COUNT) return 0;
    delete[] m_pFirmwarePath[index];
    m_pFirmwarePath[index] = nullptr;
    if (!path) return 0;
    DebugPrintf(u"==ASP SetFirmwareData, firmwareType=%d, ulAddr=%d, %s\r\n", index, address, path);
    m_pFirmwarePath[index] = CopyPath(path);
    m_dwFirmwareAddress[index] = address;
    return 1;
}

void CAspFM1388::TableOf(DWORD index, const DWORD** table, DWORD* length) const {
    if (m_pTables[index]) {
        *table = m_pTables[index];
        *length = m_dwTableLengths[index];
    } else {
        *table = g_fm1388DefaultTables[index].words;
        *length = g_fm1388DefaultTables[index].lengthWords;
    }
}

BOOL CAspFM1388::ConfigSpi(DWORD clockHz) {
    // Zero selects 20 MHz; ConfigIIC treats zero the same way, with 100 kHz.
    const DWORD clock = clockHz ? clockHz : 20000000u;
    const DWORD words[ASP_SPI_CONFIG_WORDS] = {clock, 8, 1, 10, 0, 0, 0, 1, 1, 0};
    if (Ioctl(IOCTL_ASP_SPI_CONFIG, words, sizeof(words), nullptr, 0)) {
        DebugPrintf(u"##CAspFM1388::ConfigSpi SUCCEED! uClkFreq=%d\r\n", clock);
        return 1;
    }
    DebugPrintf(u"##Failed CAspFM1388::ConfigSpi error = 0x%x\r\n", GetLastError());
    return 0;
}

BOOL CAspFM1388::ConfigIIC(DWORD clockHz) {
    const DWORD clock = clockHz ? clockHz : 100000u;
    if (Ioctl(IOCTL_ASP_I2C_CLOCK, &clock, sizeof(clock), nullptr, 0)) {
        DebugPrintf(u"##CAspFM1388::ConfigIIC SUCCEED! iicClock=%d\r\n", clock);
        return 1;
    }
    DebugPrintf(u"##Failed CAspFM1388::ConfigIIC error = 0x%x\r\n", GetLastError());
    return 0;
}

// Both numbers are split into 16-bit halves: address 0x180200CA puts 0x00CA in the low register
// and 0x1802 in the high one.
BOOL CAspFM1388::WriteDspWord(DWORD address, DWORD value) {
    BOOL ok = WriteI2cReg16(FM1388_REG_ADDRESS_LOW, static_cast<WORD>(address & 0xFFFF));
    ok &= WriteI2cReg16(FM1388_REG_ADDRESS_HIGH, static_cast<WORD>(address >> 16));
    ok &= WriteI2cReg16(FM1388_REG_DATA_LOW, static_cast<WORD>(value & 0xFFFF));
    // The high half goes to its own register, so a whole 32-bit word is written.
    ok &= WriteI2cReg16(FM1388_REG_DATA_HIGH, static_cast<WORD>(value >> 16));
    // The command goes last because it acts on the address and data already in the registers.
    ok &= WriteI2cReg16(FM1388_REG_COMMAND, FM1388_COMMAND_WRITE);
    return ok;
}

// Clears *value before the first transfer, so a failed read gives 0 and not an old value.
// Initialize relies on this: it ignores the result and compares only the word.
BOOL CAspFM1388::ReadDspWord(DWORD address, DWORD* value) {
    if (!value) return 0;
    *value = 0;
    if (!WriteI2cReg16(FM1388_REG_ADDRESS_LOW, static_cast<WORD>(address & 0xFFFF)) ||
        !WriteI2cReg16(FM1388_REG_ADDRESS_HIGH, static_cast<WORD>(address >> 16)) ||
        !WriteI2cReg16(FM1388_REG_COMMAND, FM1388_COMMAND_READ))
        return 0;
    WORD low = 0, high = 0;
    if (!ReadI2cReg16(FM1388_REG_DATA_LOW, &low) || !ReadI2cReg16(FM1388_REG_DATA_HIGH, &high)) return 0;
    *value = low + (static_cast<DWORD>(high) << 16);
    return 1;
}

BOOL CAspFM1388::Asp_WriteI2cDataBuff(const DWORD* table, DWORD lengthWords) {
    if (!table || lengthWords == 0) {
        DebugPrintf(u"ERROR:%s: Param check failed.\r\n", u"CAspFM1388::Asp_WriteI2cDataBuff");
        return 0;
    }
    BOOL ok = 1;
    // Rounds up: 6 words give 3 pairs, and 5 words also give 3.
    const DWORD pairs = ((lengthWords - 1) / 2) + 1;
    for (DWORD i = 0; i < pairs; ++i) {
        const DWORD reg = table[2 * i];
        // An odd length leaves the last register without a value: it is written as 0.
        const DWORD value = 2 * i + 1 < lengthWords ? table[2 * i + 1] : 0;
        // Numbers up to 255 are 16-bit chip registers and take only the low half of the value;
        // larger ones are DSP addresses and take all 32 bits.
        if (reg <= 255)
            ok &= WriteI2cReg16(reg, static_cast<WORD>(value & 0xFFFF));
        else
            ok &= WriteDspWord(reg, value);
    }
    return ok;
}

BOOL CAspFM1388::DownloadBlock(DWORD address, const BYTE* data, DWORD length) {
    if (length == 0) return 1;
    if (!data) return 0;
    BOOL ok = 1;
    BYTE frame[FM1388_CHUNK + 6];
    // Rounds up: 600 bytes give (599 >> 8) + 1 = 3 frames, carrying 256, 256 and 88 bytes. The
    // zero check above keeps length - 1 from wrapping.
    const DWORD chunks = ((length - 1) >> 8) + 1;
    for (DWORD c = 0; c < chunks; ++c) {
        const DWORD offset = c * FM1388_CHUNK;
        const DWORD n = length - offset < FM1388_CHUNK ? length - offset : FM1388_CHUNK;
        const DWORD at = address + offset;
        frame[0] = FM1388_FRAME_MARK;
        frame[1] = static_cast<BYTE>(at >> 24);
        frame[2] = static_cast<BYTE>(at >> 16);
        frame[3] = static_cast<BYTE>(at >> 8);
        frame[4] = static_cast<BYTE>(at);
        // Each group goes out last byte first, so data bytes 0 to 7 are sent as 7 to 0. A shorter
        // last group is reversed within its own length: 4 bytes go out as 3, 2, 1, 0.
        for (DWORD g = 0; g < n; g += 8) {
            const DWORD len = n - g < 8 ? n - g : 8;
            for (DWORD k = 0; k < len; ++k)
                frame[5 + g + k] = data[offset + g + len - 1 - k];
        }
        frame[5 + n] = FM1388_FRAME_MARK;
        ok &= WriteSpi(nullptr, 0, frame, n + 6, 0);
    }
    return ok;
}

BOOL CAspFM1388::ASP_DownloadFW(DWORD address, const WCHAR* path) {
    if (!path) return 0;
    DebugPrintf(u"==>>ASP_DownloadFW[0x%X],%s\n", address, path);
    const DWORD start = GetTickCount();
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"ERROR: data file not found,%s\n", path);
        return 0;
    }
    const DWORD size = GetFileSize(h, nullptr);
    if (size == 0 || size == 0xFFFFFFFFu) {
        CloseHandle(h);
        DebugPrintf(u"ERROR: invalid file,%s\n", path);
        return 0;
    }
    // Rounds up to a multiple of 8, so 13 bytes become 16 with zeros at the end. DownloadBlock
    // reverses in groups of 8, and a short last group would put its bytes in other positions of
    // the frame.
    const DWORD loadSize = (size + 7) & ~7u;
    std::vector<BYTE> buffer(loadSize, 0);
    DWORD read = 0;
    const BOOL readOk = ReadFile(h, buffer.data(), size, &read, nullptr);
    CloseHandle(h);
    if (!readOk || read != size) {
        DebugPrintf(u"ERROR: invalid file,%s\n", path);
        return 0;
    }
    const BOOL ok = DownloadBlock(address, buffer.data(), loadSize);
    DebugPrintf(u"##ASP_DownloadFW[0x%X],fileSize:%d,loadSize:%d, take:%d ms, bRet=%d\n", address, size,
                loadSize, GetTickCount() - start, ok);
    return ok;
}

BOOL CAspFM1388::DownloadAllFirmware() {
    // One missing path switches all four images to the built-in addresses and files, so the two
    // sets are never mixed.
    bool own = true;
    for (auto* p : m_pFirmwarePath)
        own = own && p;
    BOOL ok = 1;
    for (DWORD i = 0; i < FM1388_FIRMWARE_COUNT; ++i) {
        if (own)
            ok &= ASP_DownloadFW(m_dwFirmwareAddress[i], m_pFirmwarePath[i]);
        else
            ok &= ASP_DownloadFW(kDefaultFirmwareAddress[i], kDefaultFirmwarePath[i]);
    }
    return ok;
}

// Holds the line low for 80 ms, then drives it high with the pull-up on. A pin of -1 means none is
// set and gives 0. The first GPIO step that fails ends the sequence, including the wait.
BOOL CAspFM1388::ASP_Reset() {
    HANDLE h = OpenGpioDevice();
    if (m_iResetPin == -1 || h == INVALID_HANDLE_VALUE) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return 0;
    }
    const DWORD pin = static_cast<DWORD>(m_iResetPin);
    const bool ok = GpioSelect(h, pin) && GpioPullOff(h, pin) && GpioSetOutput(h, pin) &&
                    GpioSetLow(h, pin) && (Sleep(80), true) && GpioSelect(h, pin) && GpioPullUp(h, pin) &&
                    GpioSetOutput(h, pin) && GpioSetHigh(h, pin);
    CloseHandle(h);
    return ok ? 1 : 0;
}

BOOL CAspFM1388::Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                            DWORD spiClock) {
    DebugPrintf(u"[CAspFM1388::Initialize] start, CODEC_MCLK=%s\r\n", u"MCLK16000K_SLAVE_Varn");
    const DWORD start = GetTickCount();
    if (!Config(portHigh, portLow, resetPin, i2cAddress, i2cClock, spiClock)) {
        DebugPrintf(u"[CAspFM1388::Initialize] FAILED!!!\r\n");
        return 0;
    }
    const DWORD* table0;
    DWORD length0;
    TableOf(0, &table0, &length0);
    // Grows by 100 ms after each failed round, so the three resets are followed by waits of 200,
    // 300 and 400 ms.
    DWORD delay = 200;
    int failedAttempts = 0;
    bool up = false;
    while (!up && failedAttempts < 3) {
        DebugPrintf(u"[CAspFM1388::Initialize] ASP_Reset...\r\n");
        ASP_Reset();
        Sleep(delay);
        for (int tryNo = 1; tryNo <= 5 && !up; ++tryNo) {
            DebugPrintf(u"[CAspFM1388::Initialize] ASP_Init...\r\n");
            Asp_WriteI2cDataBuff(table0, length0);
            Sleep(20);
            DWORD value = 0;
            ReadDspWord(FM1388_BOOT_WORD, &value);
            DebugPrintf(u"[CAspFM1388::Initialize] read 0x180200ca = 0x%x, read_cnt=%d, ini_delay=%d\r\n",
                        value, tryNo, delay);
            up = value == FM1388_BOOT_READY;
        }
        if (!up) {
            ++failedAttempts;
            delay = delay + 100 > 1000 ? 1000 : delay + 100;
            Sleep(1000);
        }
    }
    // Stays 0 when the chip never reports boot ready, which makes the final comparison fail.
    DWORD last = 0;
    if (up) {
        DebugPrintf(u"[CAspFM1388::Initialize] ASP_Init succeed, retry_cnt=%d\r\n", failedAttempts);
        const DWORD* table3;
        DWORD length3;
        TableOf(3, &table3, &length3);
        for (int attempt = 0; attempt < 3; ++attempt) {
            DownloadAllFirmware();
            Asp_WriteI2cDataBuff(table3, length3);
            // ChangeWorkMode returns at once for the current mode. Clearing it here makes a second
            // attempt write the mode 5 tables again, since the first attempt left 5 behind.
            m_iWorkMode = 0;
            ChangeWorkMode(5);
            m_iWorkMode = 5;
            bool running = false;
            for (int poll = 1; poll <= 5 && !running; ++poll) {
                Sleep(20);
                ReadDspWord(FM1388_FIRMWARE_WORD, &last);
                DebugPrintf(u"[CAspFM1388::Initialize] read 0x5FFDFFE8 = 0x%x, read_cnt=%d\r\n", last, poll);
                running = last == FM1388_FIRMWARE_READY;
            }
            if (running) {
                DebugPrintf(u"[CAspFM1388::Initialize] ASP_DownloadFW succeed, retry_cnt=%d\r\n", attempt);
                break;
            }
            Sleep(1000);
        }
    }
    const BOOL ok = last == FM1388_FIRMWARE_READY;
    DebugPrintf(u"[CAspFM1388::Initialize] finish, bRet=%d, take %d ms\r\n", ok, GetTickCount() - start);
    return ok;
}

BOOL CAspFM1388::ChangeWorkMode(int mode) {
    if (mode == m_iWorkMode) return 1;
    DebugPrintf(u"##Asp::ChangeWorkMode = %d, current mode=%d\r\n", mode, m_iWorkMode);
    const DWORD start = GetTickCount();
    m_iWorkMode = mode;
    DWORD first, second;
    ModeTables(mode, &first, &second);
    // The two mode tables are taken as a pair: with only one of them stored, both come from the
    // built-in list. Tables 1 and 2, written before and after the pair, fall back separately.
    const bool useDefault = !(m_pTables[first] && m_pTables[second]);
    const DWORD* t;
    DWORD n;
    BOOL ok = 1;
    TableOf(1, &t, &n);
    ok &= Asp_WriteI2cDataBuff(t, n);
    if (useDefault) {
        ok &= Asp_WriteI2cDataBuff(g_fm1388DefaultTables[first].words,
                                   g_fm1388DefaultTables[first].lengthWords);
        ok &= Asp_WriteI2cDataBuff(g_fm1388DefaultTables[second].words,
                                   g_fm1388DefaultTables[second].lengthWords);
    } else {
        ok &= Asp_WriteI2cDataBuff(m_pTables[first], m_dwTableLengths[first]);
        ok &= Asp_WriteI2cDataBuff(m_pTables[second], m_dwTableLengths[second]);
    }
    TableOf(2, &t, &n);
    ok &= Asp_WriteI2cDataBuff(t, n);
    DebugPrintf(u"##Asp::ChangeWorkMode = %d, take %dms, default=%d\r\n", mode, GetTickCount() - start,
                useDefault ? 1 : 0);
    return ok;
}

CAspFM1388* AspInit(const AspInitParams* params) {
    if (!params) return nullptr;
    DebugPrintf(u"## Asplib Version: v1.1.3 ##\r\n");
    // Deleting the old object also closes its port handle, so the new one opens and configures the
    // port afresh. Pointers returned by an earlier AspInit are invalid from here on.
    delete g_pAsp;
    g_pAsp = new CAspFM1388;
    for (DWORD i = 0; i < FM1388_TABLE_COUNT; ++i)
        if (params->pTables[i] && params->dwTableLengths[i])
            g_pAsp->SetData(i, params->pTables[i], params->dwTableLengths[i]);
    // An image needs both a nonzero address and a path; otherwise its slot stays empty.
    for (DWORD i = 0; i < FM1388_FIRMWARE_COUNT; ++i)
        if (params->dwFirmwareAddress[i] && params->pFirmwarePath[i])
            g_pAsp->SetFirmwareData(i, params->dwFirmwareAddress[i], params->pFirmwarePath[i]);
    if (g_pAsp->Initialize(params->dwPortHigh, params->dwPortLow, params->iResetPin, params->dwI2cAddress,
                           params->dwI2cClock, params->dwSpiClock)) {
        DebugPrintf(u"## AspInit succeed,<0x%x>, call threadID=0x%x\r\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_pAsp)), GetCurrentThreadId());
        return g_pAsp;
    }
    delete g_pAsp;
    g_pAsp = nullptr;
    DebugPrintf(u"## AspInit FAILED!! ###\r\n");
    return nullptr;
}

BOOL AspChangeWorkMode(int mode) {
    return g_pAsp ? g_pAsp->ChangeWorkMode(mode) : 0;
}

// May be called twice or without a running object, since deleting null does nothing.
void AspDeinit() {
    delete g_pAsp;
    g_pAsp = nullptr;
}
