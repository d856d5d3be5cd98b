// "OPD1:" of the virtual unit: the 254-byte OEM sector, kept in the unit directory. I/O control
// 0x80002004 reads the whole sector, 0x80002000 writes it; each succeeds or fails whole. 0x80002008
// gives the OS version text, 0x80002040 the unit's 16-byte hardware id (made once per unit and kept
// beside the sector), 0x8000202C sets the sector's power-status byte.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/OemSectorRecord.h"
#include "platform/Driver.h"

class COemDataDriver : public plat::IStreamDriver, public std::enable_shared_from_this<COemDataDriver> {
  public:
    static constexpr const char* kFileName = "oem_sector.bin";
    static constexpr const char* kIdFileName = "hardware_id.bin";
    static constexpr const char16_t* kOsVersion = u"WCE6.0-R3-MIREVO-SIM";

    // unitDir: the unit directory (UTF-8); the sector lives in unitDir/oem_sector.bin.
    explicit COemDataDriver(std::string unitDir);

    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;

    // The two transfers, serialised: a read never sees half a write, and two writers take turns.
    BOOL ReadSector(BYTE* out, DWORD size);
    BOOL WriteSector(const BYTE* in, DWORD size);

    // The unit's hardware id (made from random bytes the first time).
    BOOL ReadHardwareId(BYTE out[16]);
    // The OS version text the driver reports (tests change it).
    void SetOsVersion(const std::u16string& text);
    std::u16string OsVersion() const;
    // The power-status byte of the sector.
    BOOL SetPowerStatus(BYTE value);

    // The sector of a fresh unit.
    static OemSectorRecord DefaultSector();
    std::string SectorPath() const { return m_path; }

    // Tests: no device at all, or the next n transfers fail with the given error.
    void SetMissing(bool missing);
    void FailNextReads(int n, DWORD error = ERROR_READ_FAULT);
    void FailNextWrites(int n, DWORD error = ERROR_WRITE_FAULT);
    int ReadCount() const;
    int WriteCount() const;

  private:
    bool LoadLocked(OemSectorRecord* rec);
    bool StoreLocked(const OemSectorRecord& rec);

    const std::string m_path;
    const std::string m_idPath;
    std::u16string m_osVersion = kOsVersion;
    mutable std::mutex m_lock;
    bool m_missing = false;
    int m_failReads = 0, m_failWrites = 0;
    DWORD m_readError = ERROR_READ_FAULT, m_writeError = ERROR_WRITE_FAULT;
    int m_reads = 0, m_writes = 0;
};

// Creates the driver for a unit directory and registers it as "OPD1:".
std::shared_ptr<COemDataDriver> RegisterOemDataDriver(const std::string& unitDir);
