/*
 * Keeps a few bytes of the OEM sector in step with the settings store. The constructor opens the
 * sector device; without it the sector calls return 0. GetOemSector reads the sector into an image
 * and passes three values on to the settings, while SetOemSector goes the other way, comparing
 * settings with that image and writing only on a difference. After construction the image changes
 * only on a complete read or a successful write.
 */
#include "core/AppConfigProxy.h"

#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

// A whole-sector read into out; false (the last error set) unless all 254 bytes came.
bool ReadWholeSector(HANDLE h, OemSectorRecord* out) {
    // Reading into a local copy leaves out as it was when the read fails or is short.
    OemSectorRecord tmp;
    DWORD returned = 0;
    if (!DeviceIoControl(h, IOCTL_OEM_GET_SECTOR, nullptr, 0, tmp.bytes, sizeof tmp.bytes, &returned, nullptr))
        return false;
    if (returned != sizeof tmp.bytes) {
        // The driver call itself succeeded on a short read, so an error is set here for the
        // callers' err= lines.
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    *out = tmp;
    return true;
}

} // namespace

HANDLE CAppConfigProxy::OpenOemSectorDevice() {
    return CreateFile(u"OPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}

CAppConfigProxy::CAppConfigProxy() : CSettingsStore() {
    m_oemImage.Clear();
    m_hOemDevice = OpenOemSectorDevice();
    if (m_hOemDevice == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"APP:ERROR:Oemsector: [CAppConfigProxy] CreateFile[OPD1] Failed.\r\n");
        m_bOemAvailable = 0;
    } else {
        m_bOemAvailable = 1;
    }
}

CAppConfigProxy::~CAppConfigProxy() {
    m_bOemAvailable = 0;
    if (m_hOemDevice != INVALID_HANDLE_VALUE) CloseHandle(m_hOemDevice);
    m_hOemDevice = INVALID_HANDLE_VALUE;
}

BOOL CAppConfigProxy::GetOemSector() {
    if (!m_bOemAvailable) return 0;
    if (!ReadWholeSector(m_hOemDevice, &m_oemImage)) {
        DebugPrintf(u"APP:ERROR:Oemsector: [GetOemSector] Get whole oemsector failed. err=%d\r\n", GetLastError());
        return 0;
    }
    const std::string version = m_oemImage.VersionID();
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: VersionID    [%S]\r\n", version.c_str());
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: PowerStatus  [%d]\r\n", m_oemImage.PowerStatus());
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: RVChannel    [%d]\r\n", m_oemImage.RVChannel());
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: LCDGamma     [%d]\r\n", m_oemImage.LCDGamma());
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: ColorSignal  [%d]\r\n", m_oemImage.ColorSignal());
    DebugPrintf(u"APP:MSG:Oemsector: [GetOemSector]: Backlight    [%d]\r\n", m_oemImage.Backlight());
    // Gamma and power status are only logged here: for those two the settings lead and
    // SetOemSector writes them out. RVChannel is copied in but not written back.
    SetWord(Settings::dwCameraType, m_oemImage.RVChannel());
    SetWord(Settings::iRearStandard, m_oemImage.ColorSignal());
    SetWord(Settings::dwBacklight, m_oemImage.Backlight());
    return 1;
}

// The image changes only after a successful write, so a failed write is tried again at the next
// power-down instead of being forgotten.
BOOL CAppConfigProxy::SetOemSector() {
    if (!m_bOemAvailable) return 0;
    OemSectorRecord wanted = m_oemImage;
    bool changed = false;
    struct Owned {
        int word;
        int offset;
        const WCHAR* line;
    };
    static const Owned kOwned[] = {
        {Settings::iLCDGammaCurrent, OemSectorRecord::kLCDGamma,
         u"APP:MSG:Oemsector: [SetOemSector]  LCDGamma[%d] ##############\r\n"},
        {Settings::iRearStandard, OemSectorRecord::kColorSignal,
         u"APP:MSG:Oemsector: [SetOemSector]  ColorSignal[%d] ##############\r\n"},
        {Settings::dwBacklight, OemSectorRecord::kBacklight,
         u"APP:MSG:Oemsector: [SetOemSector]  Backlight[%d] ##############\r\n"},
        {Settings::iPowerStatusBeforeACCOff, OemSectorRecord::kPowerStatus,
         u"APP:MSG:Oemsector: [SetOemSector]  PowerStatus[%d] ##############\r\n"},
    };
    for (const auto& o : kOwned) {
        const DWORD word = GetWord(o.word);
        if (word == m_oemImage.Byte(o.offset)) continue; // the whole word: above 255 always differs
        // A word of 300 is stored as 44 and still differs from an image byte of 44, so the sector
        // is written on each call while the word stays 300.
        const auto b = static_cast<BYTE>(word & 0xFF);
        wanted.SetByte(o.offset, b);
        DebugPrintf(o.line, b);
        changed = true;
    }
    // A result of 0 can therefore also mean there was nothing to write.
    if (!changed) return 0;

    // The sector is read again so that bytes outside the four keep what the device holds now, not
    // what the image remembers. All four owned bytes are then set, the unchanged ones from the
    // image.
    OemSectorRecord fresh;
    if (!ReadWholeSector(m_hOemDevice, &fresh)) {
        DebugPrintf(u"APP:ERR:Oemsector: Get whole oemsector failed. err=%d\r\n", GetLastError());
        return 0;
    }
    for (const auto& o : kOwned) fresh.SetByte(o.offset, wanted.Byte(o.offset));
    DWORD returned = 0;
    if (!DeviceIoControl(m_hOemDevice, IOCTL_OEM_SET_SECTOR, fresh.bytes, sizeof fresh.bytes, nullptr, 0, &returned,
                         nullptr)) {
        DebugPrintf(u"APP:ERR:Oemsector: Set whole oemsector failed. err=%d\r\n", GetLastError());
        return 0;
    }
    m_oemImage = fresh;
    DebugPrintf(u"APP:MSG:Oemsector: [SetOemSector] Set whole oemsector successfully. \r\n");
    return 1;
}

// Gives 1 even when SetOemSector returns 0, so a failed sector write shows only in the log.
BOOL CAppConfigProxy::SaveAll() {
    Commit();
    SetOemSector();
    return 1;
}

// Directories count too, and so does a wildcard pattern with at least one match.
BOOL FileExists(LPCWSTR path) {
    if (!path) return 0;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return 1;
}
