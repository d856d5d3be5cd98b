// The AK7738 on the virtual unit's DSP port: answers the identity read after the dummy command,
// keeps the control registers, stages and commits values and coefficient blocks, and records the
// RAM images and direct RAM writes by command and address.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/drivers/AspDriver.h"

namespace sim {

struct Ak7738Commit {
    BYTE command = 0; // 0xA4 or 0xA5
    WORD address = 0;
    std::vector<BYTE> data;
};

class CAk7738Model : public IAspChip {
  public:
    bool OnSpiWrite(const BYTE* header, size_t headerLength, const BYTE* data, size_t length) override;
    bool OnSpiRead(const BYTE* header, size_t headerLength, BYTE* buffer, size_t length) override;
    bool OnI2cWrite(DWORD, DWORD, const BYTE*, size_t) override { return false; }
    bool OnI2cRead(DWORD, DWORD, BYTE*, size_t) override { return false; }

    // Failure hook: the identity the chip answers (0x38 is an AK7738).
    void SetDeviceId(BYTE id);

    int DummyCount() const;
    // A control register's value, -1 when never written.
    int Register(WORD reg) const;
    // Control-register writes in order.
    std::vector<std::pair<WORD, BYTE>> RegisterWrites() const;
    // Committed values by address, in order of commit.
    std::vector<Ak7738Commit> Commits() const;
    // The last value committed at address (empty when none).
    std::vector<BYTE> Committed(WORD address) const;
    // Data written with a RAM command (0xB3..0xBA) at address, empty when none.
    std::vector<BYTE> Ram(BYTE command, WORD address) const;
    void Clear();

  private:
    mutable std::mutex m_lock;
    BYTE m_id = 0x38;
    int m_nDummies = 0;
    std::map<WORD, BYTE> m_registers;
    CRecentLog<std::pair<WORD, BYTE>> m_registerWrites;
    std::vector<BYTE> m_staged;
    int m_stagedAddress = -1;
    int m_commitAddress = -1;
    CRecentLog<Ak7738Commit> m_commits;
    std::map<WORD, std::vector<BYTE>> m_lastCommitted; // by address, however old
    std::map<std::pair<BYTE, WORD>, std::vector<BYTE>> m_ram;
};

} // namespace sim
