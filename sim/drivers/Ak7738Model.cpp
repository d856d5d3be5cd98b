/*
 * Stands in for the AK7738 on the SPI bus: it decodes each write by its header, keeps the
 * resulting state and answers the device ID read. Coefficients travel in steps, staged first,
 * optionally given a target address, then committed. The accessors let other code look at the
 * registers, commits and RAM blocks that arrived. One mutex guards the shared state, so bus
 * traffic and inspection may come from different threads.
 */
#include "sim/drivers/Ak7738Model.h"

#include <algorithm>

#include "devices/audio/AspAK7738.h"

namespace sim {

// Returns false for a command or length the model does not accept, and such a write changes no
// state.
bool CAk7738Model::OnSpiWrite(const BYTE* header, size_t headerLength, const BYTE* data, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    if (headerLength == 0) {
        // The dummy command switches the chip's interface to SPI.
        static const BYTE kDummy[4] = {0xDE, 0xAD, 0xDA, 0x7A};
        if (length == 4 && std::equal(data, data + 4, kDummy)) {
            ++m_nDummies;
            return true;
        }
        return false;
    }
    if (headerLength != 3) return false;
    const BYTE cmd = header[0];
    // The address follows the command byte, high byte first: header bytes 0x01, 0x23 give 0x0123.
    const WORD addr = static_cast<WORD>(header[1] << 8 | header[2]);
    switch (cmd) {
    case AK7738_CMD_WRITE_REG:
        if (length != 1) return false;
        m_registers[addr] = data[0];
        // The map keeps just the latest value per register, while the log also shows order and
        // repeated writes.
        m_registerWrites.Add({addr, data[0]});
        return true;
    case AK7738_CMD_STAGE_VALUE:
    case AK7738_CMD_STAGE_BLOCK:
        if (length != (cmd == AK7738_CMD_STAGE_VALUE ? 3u : CAspAK7738::CoefficientBlockSize)) return false;
        m_staged.assign(data, data + length);
        m_stagedAddress = addr;
        // Staging drops an earlier target address, so the address step counts only when it comes
        // after the data.
        m_commitAddress = -1;
        return true;
    case AK7738_CMD_STAGE_ADDRESS:
        if (length != 0) return false;
        m_commitAddress = addr;
        return true;
    case AK7738_CMD_COMMIT_A4:
    case AK7738_CMD_COMMIT_A5: {
        if (length != 0 || m_stagedAddress < 0) return false;
        // Without an address step the value lands where it was staged.
        const int at = m_commitAddress >= 0 ? m_commitAddress : m_stagedAddress;
        m_commits.Add(Ak7738Commit{cmd, static_cast<WORD>(at), m_staged});
        m_lastCommitted[static_cast<WORD>(at)] = m_staged;
        // Ends the sequence, so a second commit is refused until new data is staged. Staging at
        // 0x0010, addressing 0x0200 and committing stores the bytes under 0x0200.
        m_stagedAddress = m_commitAddress = -1;
        return true;
    }
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB8:
    case 0xB9:
    case 0xBA:
        // The command is part of the key, so the same address under 0xB4 and 0xB5 holds separate
        // blocks. A repeated write replaces the whole block.
        m_ram[{cmd, addr}] = std::vector<BYTE>(data, data + length);
        return true;
    default:
        return false;
    }
}

bool CAk7738Model::OnSpiRead(const BYTE* header, size_t headerLength, BYTE* buffer, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    // The one read answered is a single byte from the device ID address.
    if (headerLength != 3 || length != 1 || header[0] != AK7738_CMD_READ) return false;
    const WORD addr = static_cast<WORD>(header[1] << 8 | header[2]);
    if (addr != AK7738_DEVICE_ID_ADDRESS) return false;
    // Before the dummy command the chip is not listening on SPI.
    buffer[0] = m_nDummies > 0 ? m_id : 0x00;
    return true;
}

void CAk7738Model::SetDeviceId(BYTE id) {
    std::lock_guard<std::mutex> g(m_lock);
    m_id = id;
}

int CAk7738Model::DummyCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nDummies;
}

int CAk7738Model::Register(WORD reg) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_registers.find(reg);
    // -1 lies outside the byte range, so an unwritten register differs from one holding 0.
    return it == m_registers.end() ? -1 : it->second;
}

std::vector<std::pair<WORD, BYTE>> CAk7738Model::RegisterWrites() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_registerWrites.Copy();
}

std::vector<Ak7738Commit> CAk7738Model::Commits() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_commits.Copy();
}

std::vector<BYTE> CAk7738Model::Committed(WORD address) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_lastCommitted.find(address);
    return it == m_lastCommitted.end() ? std::vector<BYTE>{} : it->second;
}

std::vector<BYTE> CAk7738Model::Ram(BYTE command, WORD address) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_ram.find({command, address});
    // An empty result can also mean a write that carried no data bytes.
    return it == m_ram.end() ? std::vector<BYTE>{} : it->second;
}

void CAk7738Model::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    // With the count at zero, the ID reads 0x00 until the next dummy command. The ID set by
    // SetDeviceId is kept.
    m_nDummies = 0;
    m_registers.clear();
    m_registerWrites.Clear();
    m_staged.clear();
    m_stagedAddress = m_commitAddress = -1;
    m_commits.Clear();
    m_lastCommitted.clear();
    m_ram.clear();
}

} // namespace sim
