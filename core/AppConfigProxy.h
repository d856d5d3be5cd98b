// The application's configuration: the settings store plus the OEM sector behind "OPD1:", of
// which this program owns four bytes (power state, gamma, colour signal, backlight).
#pragma once

#include "core/OemSectorRecord.h"
#include "core/SettingsStore.h"

class CAppConfigProxy : public CSettingsStore {
public:
    // Loads the settings, then opens "OPD1:" (one error line when it is missing).
    CAppConfigProxy();
    ~CAppConfigProxy() override;

    // Reads the sector and copies RVChannel, ColorSignal and Backlight into the settings.
    BOOL GetOemSector();
    // Writes the sector when one of the four owned bytes differs from what was last written.
    BOOL SetOemSector();
    // Commit of the settings, then SetOemSector.
    BOOL SaveAll();

    static HANDLE OpenOemSectorDevice();

    BOOL IsOemAvailable() const { return m_bOemAvailable; }
    const OemSectorRecord& GetOemImage() const { return m_oemImage; }

private:
    HANDLE m_hOemDevice;
    BOOL m_bOemAvailable = 0;
    OemSectorRecord m_oemImage; // as last read, with the owned bytes as last written successfully
};

// 1 when a file-system search finds the path, else 0.
BOOL FileExists(LPCWSTR path);
