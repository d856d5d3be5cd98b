/*
 * Plays a DSP chip with two ways in. SPI frames carry firmware, which is put back in byte order
 * and collected in runs by address. I2C carries 16-bit registers, and some of these form a window
 * onto 32-bit memory: address and data registers first, then the command register, which acts at
 * once. The boot word reads as ready after the start-up register is written, the firmware word
 * after a frame in the program range. The public methods take the lock; ReadWord runs under its
 * caller's.
 */
#include "sim/drivers/Fm1388Model.h"

#include "devices/audio/AspFM1388.h"

namespace sim {
namespace {

// The last register of the start-up table: the chip boots once it is written.
constexpr DWORD kLastStartupRegister = 0x65;
// A half-open range, tested against a frame's start address.
constexpr DWORD kProgramStart = 0x50000000, kProgramEnd = 0x5FFC0000;

} // namespace

bool CFm1388Model::OnSpiWrite(const BYTE* header, size_t headerLength, const BYTE* data, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    // A frame is a mark, four address bytes, the payload and a closing mark, hence the 6 bytes of
    // overhead. The length test comes before data is indexed and before 6 is subtracted, which
    // would wrap around for a shorter frame.
    if (headerLength != 0 || length < 6 || data[0] != FM1388_FRAME_MARK ||
        data[length - 1] != FM1388_FRAME_MARK || length - 6 > FM1388_CHUNK) {
        ++m_nBadFrames;
        return false;
    }
    const DWORD addr = static_cast<DWORD>(data[1]) << 24 | static_cast<DWORD>(data[2]) << 16 |
                       static_cast<DWORD>(data[3]) << 8 | data[4];
    const size_t n = length - 6;
    std::vector<BYTE> bytes(n);
    // The payload arrives reversed within groups of 8, and a short last group is reversed over its
    // own length. With n = 10, payload bytes 7 to 0 become bytes 0 to 7, and payload bytes 9 and 8
    // become bytes 8 and 9.
    for (size_t gr = 0; gr < n; gr += 8) {
        const size_t len = n - gr < 8 ? n - gr : 8;
        for (size_t k = 0; k < len; ++k)
            bytes[gr + k] = data[5 + gr + len - 1 - k];
    }
    m_frameLengths.Add(n);
    // Appended to the run it continues, else a run of its own.
    bool joined = false;
    for (auto& run : m_firmware) {
        // A run at 0x50000000 holding 0x100 bytes is continued by a frame for 0x50000100. A gap or
        // an overlap starts a run of its own, and a frame sent again to a run's start replaces
        // that run.
        if (run.first + run.second.size() == addr) {
            run.second.insert(run.second.end(), bytes.begin(), bytes.end());
            joined = true;
            break;
        }
    }
    if (!joined) m_firmware[addr] = bytes;
    if (addr >= kProgramStart && addr < kProgramEnd) m_programLoaded = true;
    return true;
}

bool CFm1388Model::OnI2cWrite(DWORD device, DWORD reg, const BYTE* data, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dwLastDevice = device;
    if (reg > 255 || length != 2) return false;
    // High byte first on the bus: 12 34 is 0x1234.
    const WORD value = static_cast<WORD>(data[0] << 8 | data[1]);
    m_regs[reg] = value;
    if (reg == kLastStartupRegister) m_startupSeen = true;
    // Address halves 0x1234 and 0x5678 select word 0x12345678; a half not yet written counts as 0.
    // A read command leaves its result in the two data registers for later I2C reads. An unknown
    // command is refused, though the register keeps its value.
    if (reg == FM1388_REG_COMMAND) {
        const DWORD addr =
            static_cast<DWORD>(m_regs[FM1388_REG_ADDRESS_HIGH]) << 16 | m_regs[FM1388_REG_ADDRESS_LOW];
        if (value == FM1388_COMMAND_WRITE) {
            m_memory[addr] =
                static_cast<DWORD>(m_regs[FM1388_REG_DATA_HIGH]) << 16 | m_regs[FM1388_REG_DATA_LOW];
        } else if (value == FM1388_COMMAND_READ) {
            const DWORD w = ReadWord(addr);
            m_regs[FM1388_REG_DATA_LOW] = static_cast<WORD>(w & 0xFFFF);
            m_regs[FM1388_REG_DATA_HIGH] = static_cast<WORD>(w >> 16);
        } else {
            return false;
        }
    }
    return true;
}

// Planned failures come first and override even a stored word. Next comes a word written to
// memory, then the ready values that depend on the chip's state. Other addresses read as 0.
DWORD CFm1388Model::ReadWord(DWORD address) {
    if (address == FM1388_BOOT_WORD && m_nBootFails > 0) {
        --m_nBootFails;
        return 0;
    }
    if (address == FM1388_FIRMWARE_WORD && m_nFirmwareFails > 0) {
        --m_nFirmwareFails;
        return 0;
    }
    auto it = m_memory.find(address);
    if (it != m_memory.end()) return it->second;
    if (address == FM1388_BOOT_WORD) return m_startupSeen ? FM1388_BOOT_READY : 0;
    if (address == FM1388_FIRMWARE_WORD) return m_programLoaded ? FM1388_FIRMWARE_READY : 0;
    return 0;
}

bool CFm1388Model::OnI2cRead(DWORD device, DWORD reg, BYTE* buffer, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dwLastDevice = device;
    if (reg > 255 || length != 2) return false;
    auto it = m_regs.find(reg);
    // On the bus an unwritten register reads as 0; Register() gives -1 for it instead.
    const WORD v = it == m_regs.end() ? 0 : it->second;
    buffer[0] = static_cast<BYTE>(v >> 8);
    buffer[1] = static_cast<BYTE>(v & 0xFF);
    return true;
}

// Ends the ready states until start-up and program load are done again. Collected firmware, frame
// records and planned failures survive.
void CFm1388Model::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_nResets;
    m_regs.clear();
    m_memory.clear();
    m_startupSeen = false;
    m_programLoaded = false;
}

void CFm1388Model::FailBootReads(int n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_nBootFails = n;
}

void CFm1388Model::FailFirmwareReads(int n) {
    std::lock_guard<std::mutex> g(m_lock);
    m_nFirmwareFails = n;
}

int CFm1388Model::ResetCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nResets;
}

int CFm1388Model::Register(DWORD reg) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_regs.find(reg);
    return it == m_regs.end() ? -1 : it->second;
}

// The wider type keeps -1 apart from a stored 0xFFFFFFFF.
int64_t CFm1388Model::Word(DWORD address) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_memory.find(address);
    return it == m_memory.end() ? -1 : static_cast<int64_t>(it->second);
}

// Finds a run by its start address; an address inside a run gives an empty result.
std::vector<BYTE> CFm1388Model::Firmware(DWORD address) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_firmware.find(address);
    return it == m_firmware.end() ? std::vector<BYTE>{} : it->second;
}

// Payload lengths of accepted frames, without the 6 bytes of framing.
std::vector<size_t> CFm1388Model::FrameLengths() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_frameLengths.Copy();
}

int CFm1388Model::BadFrames() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nBadFrames;
}

DWORD CFm1388Model::LastI2cDevice() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dwLastDevice;
}

} // namespace sim
