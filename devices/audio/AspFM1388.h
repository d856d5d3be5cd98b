// The FM1388 voice processor library: reset through a GPIO line, start-up table over I2C, the
// chip's answer check, four firmware images over SPI, and the per-mode register tables. The codec
// reaches it only through AspInit, AspChangeWorkMode and AspDeinit.
#pragma once

#include "devices/audio/AspPort.h"

constexpr DWORD FM1388_TABLE_COUNT = 14;
constexpr DWORD FM1388_FIRMWARE_COUNT = 4;
// The I2C window onto the DSP's memory.
constexpr DWORD FM1388_REG_COMMAND = 0;
constexpr DWORD FM1388_REG_ADDRESS_LOW = 1;
constexpr DWORD FM1388_REG_ADDRESS_HIGH = 2;
constexpr DWORD FM1388_REG_DATA_LOW = 3;
constexpr DWORD FM1388_REG_DATA_HIGH = 4;
constexpr WORD FM1388_COMMAND_WRITE = 1;
constexpr WORD FM1388_COMMAND_READ = 2;
// Words the start-up reads back.
constexpr DWORD FM1388_BOOT_WORD = 0x180200CA;
constexpr DWORD FM1388_BOOT_READY = 0x07FF07FF;
constexpr DWORD FM1388_FIRMWARE_WORD = 0x5FFDFFE8;
constexpr DWORD FM1388_FIRMWARE_READY = 0x8888;
// Download frames: 0x05, the address, 256 data bytes in reversed groups of 8, 0x05.
constexpr BYTE FM1388_FRAME_MARK = 0x05;
constexpr DWORD FM1388_CHUNK = 256;

// The block given to AspInit. The unit's form is 43 32-bit words; the tables and paths are
// pointers here, in the same order.
struct AspInitParams {
    DWORD dwVersion; // 1, not read
    DWORD dwPortHigh;
    DWORD dwPortLow;
    int iResetPin;
    DWORD dwI2cAddress;
    DWORD dwI2cClock;
    DWORD dwSpiClock;
    const DWORD* pTables[FM1388_TABLE_COUNT];
    DWORD dwTableLengths[FM1388_TABLE_COUNT]; // in 32-bit words
    DWORD dwFirmwareAddress[FM1388_FIRMWARE_COUNT];
    const WCHAR* pFirmwarePath[FM1388_FIRMWARE_COUNT];
};

class CAspFM1388 : public CAspPort {
  public:
    CAspFM1388() = default;
    ~CAspFM1388() override;

    BOOL Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                    DWORD spiClock) override;
    BOOL ChangeWorkMode(int mode) override;
    BOOL Reserved3() override { return 0; }
    BOOL Reserved4() override { return 0; }
    BOOL Reserved5() override { return 0; }
    BOOL ConfigSpi(DWORD clockHz) override;
    BOOL ConfigIIC(DWORD clockHz) override;

    BOOL SetData(DWORD index, const DWORD* table, DWORD lengthWords);
    BOOL SetFirmwareData(DWORD index, DWORD address, const WCHAR* path);

    BOOL WriteDspWord(DWORD address, DWORD value);
    BOOL ReadDspWord(DWORD address, DWORD* value);
    BOOL Asp_WriteI2cDataBuff(const DWORD* table, DWORD lengthWords);
    BOOL ASP_DownloadFW(DWORD address, const WCHAR* path);
    BOOL DownloadBlock(DWORD address, const BYTE* data, DWORD length);
    BOOL ASP_Reset();
    BOOL DownloadAllFirmware();

    int GetWorkMode() const { return m_iWorkMode; }

  private:
    // The caller's table at index, else the built-in one.
    void TableOf(DWORD index, const DWORD** table, DWORD* length) const;

    DWORD* m_pTables[FM1388_TABLE_COUNT] = {};
    DWORD m_dwTableLengths[FM1388_TABLE_COUNT] = {};
    DWORD m_dwFirmwareAddress[FM1388_FIRMWARE_COUNT] = {};
    WCHAR* m_pFirmwarePath[FM1388_FIRMWARE_COUNT] = {};
};

// The library's entry points and its one driver object.
CAspFM1388* AspInit(const AspInitParams* params);
BOOL AspChangeWorkMode(int mode);
void AspDeinit();
