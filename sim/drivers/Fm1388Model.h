// The FM1388 voice processor on the virtual unit's DSP port: 16-bit registers over I2C with the
// window (registers 0-4) onto its 32-bit memory, the firmware frames over SPI, and the two words
// the start-up reads back: 0x180200CA answers 0x07FF07FF once the start-up table was written
// after a reset, 0x5FFDFFE8 answers 0x8888 once program firmware has arrived.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "sim/drivers/AspDriver.h"

namespace sim {

class CFm1388Model : public IAspChip {
  public:
    bool OnSpiWrite(const BYTE* header, size_t headerLength, const BYTE* data, size_t length) override;
    bool OnSpiRead(const BYTE*, size_t, BYTE*, size_t) override { return false; }
    bool OnI2cWrite(DWORD device, DWORD reg, const BYTE* data, size_t length) override;
    bool OnI2cRead(DWORD device, DWORD reg, BYTE* buffer, size_t length) override;

    // The reset line was pulsed: registers, memory and firmware are gone.
    void Reset();
    // Failure hooks: the next n reads of the boot word (or the firmware word) answer 0.
    void FailBootReads(int n);
    void FailFirmwareReads(int n);

    int ResetCount() const;
    // A 16-bit register (5..255 and the window), -1 when never written.
    int Register(DWORD reg) const;
    // A memory word, written through the window; -1 when never written.
    int64_t Word(DWORD address) const;
    // Firmware bytes in memory order as the frames carried them (reversal undone), by the
    // address of their first frame after the last gap.
    std::vector<BYTE> Firmware(DWORD address) const;
    // The data lengths of every frame received, in order.
    std::vector<size_t> FrameLengths() const;
    int BadFrames() const;
    DWORD LastI2cDevice() const;

  private:
    DWORD ReadWord(DWORD address);

    mutable std::mutex m_lock;
    std::map<DWORD, WORD> m_regs;
    std::map<DWORD, DWORD> m_memory;
    std::map<DWORD, std::vector<BYTE>> m_firmware; // by start address of a contiguous run
    CRecentLog<size_t> m_frameLengths;
    bool m_startupSeen = false;
    bool m_programLoaded = false;
    int m_nResets = 0;
    int m_nBootFails = 0;
    int m_nFirmwareFails = 0;
    int m_nBadFrames = 0;
    DWORD m_dwLastDevice = 0;
};

} // namespace sim
