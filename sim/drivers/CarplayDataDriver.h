// "CPD1:" of the virtual unit: the protected-data device holding the CarPlay MAC address, kept in
// the unit's state directory. I/O control 0x80062004 stores 6 bytes, 0x80062008 reads them (fails
// while none is stored), 0x8006200C deletes them. A fresh unit holds the address the factory put
// there; a deleted one holds none until a new one is stored. Failure hook: refused calls.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Driver.h"
#include "sim/drivers/FailurePlan.h"

namespace sim {

class CCarplayDataDriver : public plat::IStreamDriver,
                           public std::enable_shared_from_this<CCarplayDataDriver> {
  public:
    static constexpr const char* kFileName = "carplay_mac.bin";
    // The factory's address of a fresh virtual unit (locally administered).
    static constexpr std::array<BYTE, 6> kFactoryMac{0x02, 0x4D, 0x49, 0x52, 0x56, 0x4F};

    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;
    BOOL OnIoctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);

    // stateDir: the unit's state directory (UTF-8).
    void SetStateDir(const std::string& stateDir);
    std::string FilePath() const;
    // The stored address, or false while none is stored.
    bool Stored(std::array<BYTE, 6>* mac) const;
    // Tests and unitctl: store or clear the slot directly.
    bool Put(const BYTE* mac);
    bool Clear();
    // Refuses count calls of code (0: any) after skip of them passed, with error.
    void FailCalls(DWORD code, int skip, int count, DWORD error);
    std::vector<std::string> Log() const;

  private:
    bool LoadLocked(std::vector<BYTE>* bytes) const;
    bool StoreLocked(const BYTE* p, size_t n);

    mutable std::mutex m_lock;
    std::string m_path;
    CFailurePlan m_failures;
    std::vector<std::string> m_log;
};

// The one driver of the process, registered as "CPD1:" and pointed at stateDir.
std::shared_ptr<CCarplayDataDriver> RegisterCarplayDataDriver(const std::string& stateDir);

} // namespace sim
