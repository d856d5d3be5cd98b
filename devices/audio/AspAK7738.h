// The AK7738 audio DSP on the SPI bus of "ASP1:": command framing, identity check, the start-up
// download of control registers and RAM images, and the peaking-filter coefficient blocks.
#pragma once

#include "devices/audio/AspPort.h"

// AK7738 SPI commands.
constexpr BYTE AK7738_CMD_WRITE_REG = 0xC0;
constexpr BYTE AK7738_CMD_READ = 0x40;
constexpr BYTE AK7738_CMD_STAGE_VALUE = 0x80;
constexpr BYTE AK7738_CMD_STAGE_BLOCK = 0x89;
constexpr BYTE AK7738_CMD_STAGE_ADDRESS = 0x24;
constexpr BYTE AK7738_CMD_COMMIT_A4 = 0xA4;
constexpr BYTE AK7738_CMD_COMMIT_A5 = 0xA5;
constexpr BYTE AK7738_CMD_RAM_WORD = 0xB4;
constexpr WORD AK7738_DEVICE_ID_ADDRESS = 0x0100;
constexpr BYTE AK7738_DEVICE_ID = 0x38;

// One control-register write of a parameter table.
struct Ak7738RegParam {
    WORD reg;
    WORD value;
};

class CAspAK7738 : public CAspPort {
  public:
    static constexpr DWORD CoefficientBlockSize = 30;

    CAspAK7738();
    ~CAspAK7738() override;

    BOOL Initialize(DWORD portHigh, DWORD portLow, int resetPin, DWORD i2cAddress, DWORD i2cClock,
                    DWORD spiClock) override;
    BOOL ChangeWorkMode(int) override { return 1; }
    BOOL Reserved3() override { return 1; }
    BOOL Reserved4() override { return 1; }
    BOOL Reserved5() override { return 1; }
    BOOL ConfigSpi(DWORD clockHz) override;
    BOOL ConfigIIC(DWORD) override { return 1; }

    void SetSampleRate(DWORD hz) { m_dwSampleRate = hz; }
    DWORD GetSampleRate() const { return m_dwSampleRate; }
    // Header (command, address) then data, one transfer under the DSP lock.
    BOOL SendCommand(BYTE command, WORD address, const BYTE* data, DWORD length);
    BOOL SendDummyCommand();
    BOOL checkDeciceID();
    BOOL writeParamArray(const Ak7738RegParam* pairs, DWORD count);
    // image: command byte, big-endian 16-bit address, data.
    BOOL writeDspInitParam(const BYTE* image, DWORD length);

    // 30-byte blocks in one shared buffer (valid until the next call); UI thread only.
    const BYTE* PeakingFilterCoefficients(float frequency, float gainDb, float q);
    const BYTE* PeakingFilterCoefficients(float frequency, float gainDb);

    // True while some object of the process has configured the port (cleared with that object).
    static bool IsPortConfigured();

  private:
    const BYTE* BuildBlock(double w0, double alpha, float gainDb);

    CRITICAL_SECTION m_csDsp;
    DWORD m_dwSampleRate = 48000;
};

// The 24-bit coefficient words of one value: high word, low word (each 3 bytes big-endian).
void Ak7738EncodeCoefficient(double x, BYTE out[6]);
