// The package installer of the ARM update page.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "devices/update/UpdateARMInstaller.h"
#include "devices/update/UpdatePackageFormat.h"
#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Feeds the images of an update package to the update device and then marks the OEM sector for the
// next start. OpenDevices has to succeed first, because the later steps use its two handles and
// the sector image it reads. InstallPackage then walks the entries one by one, checks each known
// one against its checksum, and either copies it into the sector image in memory or hands it to
// the device. The sector is written back by DownloadCfg after the last entry, so a package that
// stops halfway leaves it unmarked. The status and error fields steer this loop: it goes on while
// the status is 1 and no error is set.
constexpr size_t kReadPiece = 1048576;
const WCHAR kInstall[] = u"CPanelUpdateARM::InstallPackage";

// Ties fclose to the lifetime of the pointer, so the many early returns and breaks in the readers
// below need no cleanup of their own.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads exactly n bytes in pieces of at most 1 MiB while the update still runs.
bool ReadPieces(FILE* f, BYTE* out, size_t n, volatile int* status, size_t* got) {
    *got = 0;
    // With n at 2.5 MiB the loop reads 1 MiB, 1 MiB and 0.5 MiB. With n at 0 it reads nothing and
    // succeeds.
    while (*got < n) {
        // The status is looked at before each piece, so a stop takes effect after at most one more
        // piece. A null status pointer makes the read run to its end.
        if (status && *status != 1) return false;
        const size_t want = n - *got < kReadPiece ? n - *got : kReadPiece;
        const size_t r = fread(out + *got, 1, want, f);
        *got += r;
        // A short read means end of file or an error. The bytes that did arrive are already
        // counted in *got, which the callers log or compare.
        if (r != want) return false;
    }
    return true;
}

// Writes the record to the log, one line per field. withBacklight set to false leaves out just the
// Backlight line; UpdateCfg uses that form and DownloadCfg the full one.
void LogOemFields(LPCWSTR prefix, const OemSectorRecord& r, bool withBacklight) {
    const std::string version = r.VersionID();
    DebugPrintf(u"%sVersionID:       %S\r\n", prefix, version.c_str());
    struct Field {
        const char16_t* name;
        int offset;
        bool dword;
    };
    // Each row gives a label, an offset in the record and the width to read there: false reads one
    // byte, true reads a dword.
    const Field fields[] = {
        {u"UpdateOEMSector", OemSectorRecord::kUpdateOEMSector, false},
        {u"UpdateEboot", OemSectorRecord::kUpdateEboot, false},
        {u"UpdateNK", OemSectorRecord::kUpdateNK, false},
        {u"UpdateLogo", OemSectorRecord::kUpdateLogo, false},
        {u"UpdateUI", OemSectorRecord::kUpdateUI, false},
        {u"EraseFlsah", OemSectorRecord::kEraseFlsah, false},
        {u"UpdateType", OemSectorRecord::kUpdateType, false},
        {u"VersionType", OemSectorRecord::kVersionType, false},
        {u"TraceType", OemSectorRecord::kTraceType, false},
        {u"TouchType", OemSectorRecord::kTouchType, false},
        {u"GPSType", OemSectorRecord::kGPSType, false},
        {u"PowerStatus", OemSectorRecord::kPowerStatus, false},
        {u"RVChannel", OemSectorRecord::kRVChannel, false},
        {u"LCDGamma", OemSectorRecord::kLCDGamma, false},
        {u"ColorSignal", OemSectorRecord::kColorSignal, false},
        {u"Backlight", OemSectorRecord::kBacklight, false},
        {u"SGEbootInfo.Infor", OemSectorRecord::kEbootInfor, true},
        {u"SGEbootInfo.dwSector", OemSectorRecord::kEbootSector, true},
        {u"SGEbootInfo.dwLength", OemSectorRecord::kEbootLength, true},
        {u"SGLogoInfo.Infor", OemSectorRecord::kLogoInfor, true},
        {u"SGLogoInfo.dwSector", OemSectorRecord::kLogoSector, true},
        {u"SGLogoInfo.dwLength", OemSectorRecord::kLogoLength, true},
        {u"SGImageInfo.Infor", OemSectorRecord::kImageInfor, true},
        {u"SGImageInfo.dwSector", OemSectorRecord::kImageSector, true},
        {u"SGImageInfo.dwLength", OemSectorRecord::kImageLength, true},
    };
    for (const Field& f : fields) {
        if (!withBacklight && f.offset == OemSectorRecord::kBacklight) continue;
        // The field name padded to the column the version line uses.
        std::u16string label = std::u16string(f.name) + u":";
        // "VersionID:" has 10 characters and 7 spaces after it, which makes the column 17 wide.
        // "UpdateNK:" has 9 and gets 8 spaces; a longer label such as "SGEbootInfo.dwSector:" gets
        // none, and its value follows directly.
        while (label.size() < 17)
            label += u' ';
        const int v = f.dword ? int(r.Dword(f.offset)) : int(r.Byte(f.offset));
        DebugPrintf(u"%s%s%d\r\n", prefix, label.c_str(), v);
    }
}

} // namespace

// Returns the raw CreateFile result, so failure is INVALID_HANDLE_VALUE and not null. The caller
// owns the handle and has to close it.
HANDLE OpenUpdateDevice() {
    return CreateFile(u"UPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}

DWORD Crc32Update(DWORD crc, const BYTE* bytes, size_t count) {
    return Crc32(crc, bytes, count);
}

CUpdateARMInstaller::CUpdateARMInstaller() = default;

CUpdateARMInstaller::~CUpdateARMInstaller() {
    CloseDevices();
}

// Closes what an earlier call opened, then tries both devices even if the first fails, so the log
// shows each failure. After FALSE, a handle that did open stays in its member until CloseDevices
// or the destructor runs.
BOOL CUpdateARMInstaller::OpenDevices(LPCWSTR caller) {
    CloseDevices();
    HANDLE upd = OpenUpdateDevice();
    // CreateFile signals failure with INVALID_HANDLE_VALUE, which is not zero. Turning it into
    // null here lets the rest of the class test the handles with a plain !m_hUPD or !m_hOPD.
    m_hUPD = upd == INVALID_HANDLE_VALUE ? nullptr : upd;
    if (!m_hUPD) DebugPrintf(u"ERR:[%s]: CreateFile [UPD1] failed. err=%d\r\n", caller, int(GetLastError()));
    HANDLE opd = CreateFile(u"OPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    m_hOPD = opd == INVALID_HANDLE_VALUE ? nullptr : opd;
    if (!m_hOPD) DebugPrintf(u"ERR:[%s]: CreateFile [OPD1] failed. err=%d\r\n", caller, int(GetLastError()));
    bool oem = false;
    if (m_hOPD) {
        DWORD returned = 0;
        // The call must succeed and also return exactly kSize bytes; a shorter answer counts as a
        // failed read.
        oem = DeviceIoControl(m_hOPD, IOCTL_OEM_GET_SECTOR, nullptr, 0, m_oemImage.bytes,
                              sizeof m_oemImage.bytes, &returned, nullptr) &&
              returned == OemSectorRecord::kSize;
        if (!oem) {
            DebugPrintf(u"ERR[%s] Get whole oemsector failed. err=%d\r\n", caller, int(GetLastError()));
            // Nothing of a failed read is taken for the unit's sector.
            m_oemImage = OemSectorRecord{};
        }
    }
    // m_hOPD needs no test of its own, since oem can become true only when that handle is open.
    if (!m_hUPD || !oem) return FALSE;
    DebugPrintf(u"MSG:[%s]: [UPD1=0x%X] [OPD1=0x%X]\r\n", caller,
                unsigned(reinterpret_cast<uintptr_t>(m_hUPD)), unsigned(reinterpret_cast<uintptr_t>(m_hOPD)));
    return TRUE;
}

// Both members go back to null, so a second call does nothing and a later use of a closed handle
// is caught by the null tests.
void CUpdateARMInstaller::CloseDevices() {
    if (m_hUPD) CloseHandle(m_hUPD);
    if (m_hOPD) CloseHandle(m_hOPD);
    m_hUPD = m_hOPD = nullptr;
}

// Any value other than UPDATE_ERR_NONE also ends the entry loop of InstallPackage. That method
// does not reset the error, so it has to be back at UPDATE_ERR_NONE before a new run.
void CUpdateARMInstaller::SetUpdateError(int error) {
    m_iUpdateError = error;
    DebugPrintf(u"MSG:[%s]: %d\r\n", u"CPanelUpdateARM::SetUpdateError", error);
}

// Compares only the first three bytes, and three bytes are enough to pass. InstallPackage and
// InstallRes do not look at the magic themselves, so this check has to come before them.
static BOOL CheckMagic(LPCWSTR path, const char* magic) {
    FilePtr f(plat_wfopen(path, u"rb"));
    if (!f) {
        DebugPrintf(u"file not found.\r\n");
        return FALSE;
    }
    BYTE head[UPDATE_PACKAGE_HEADER_SIZE] = {};
    const size_t got = fread(head, 1, sizeof head, f.get());
    return got >= 3 && std::memcmp(head, magic, 3) == 0;
}

BOOL CUpdateARMInstaller::CheckPackageHeader(LPCWSTR path) {
    return CheckMagic(path, "INS");
}

BOOL CUpdateARMInstaller::CheckResHeader(LPCWSTR path) {
    return CheckMagic(path, "RES");
}

// Compares without regard to case, so "eboot.NB0" matches. A name added here also needs its own
// branch in InstallPackage; without one it falls into the last else there and is skipped once its
// checksum has been verified.
BOOL CUpdateARMInstaller::IsKnownEntry(LPCWSTR name) {
    static const char16_t* const kKnown[] = {u"oem.cfg", u"EBOOT.nb0", u"startup.raw", u"manifest.bin",
                                             u"res.bin"};
    for (const char16_t* k : kKnown)
        if (wcsicmp16(name, k) == 0) return TRUE;
    return FALSE;
}

// Replaces the sector image in memory and leaves the device untouched. DownloadCfg later takes
// just VersionID and EraseFlsah from this image. The length must be exactly one record; otherwise
// the old image stays as it was.
BOOL CUpdateARMInstaller::UpdateCfg(const BYTE* record, DWORD length) {
    if (!record || length != OemSectorRecord::kSize) {
        DebugPrintf(u"ERR:[CPanelUpdateARM::UpdateCfg]:  param chcck failed! dwLen:%d \r\n", int(length));
        return FALSE;
    }
    std::memcpy(m_oemImage.bytes, record, OemSectorRecord::kSize);
    DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateCfg]: oemsector:\r\n");
    LogOemFields(u"MSG:[CPanelUpdateARM::UpdateCfg]: ", m_oemImage, false);
    return TRUE;
}

// Reads the sector again and changes only selected fields, so the unit's other settings survive
// the update. It has to run after the images are handed over, because the flags written here
// announce them to the boot loader.
BOOL CUpdateARMInstaller::DownloadCfg() {
    OemSectorRecord sector{};
    DWORD returned = 0;
    if (!m_hOPD || !DeviceIoControl(m_hOPD, IOCTL_OEM_GET_SECTOR, nullptr, 0, sector.bytes,
                                    sizeof sector.bytes, &returned, nullptr)) {
        DebugPrintf(u"ERR[%s] Get whole oemsector failed. err=%d\r\n", u"CPanelUpdateARM::DownloadCfg",
                    int(GetLastError()));
        return FALSE;
    }
    // Without an oem.cfg in the package, m_oemImage still holds what OpenDevices read, so this
    // copy and the EraseFlsah one below put back the unit's own values.
    std::memcpy(sector.bytes + OemSectorRecord::kVersionID, m_oemImage.bytes + OemSectorRecord::kVersionID,
                OemSectorRecord::kVersionIDSize);
    sector.SetByte(OemSectorRecord::kEraseFlsah, m_oemImage.Byte(OemSectorRecord::kEraseFlsah));
    // From here on the values are fixed and do not come from the oem.cfg record, even if that
    // record carried other flags.
    sector.SetByte(OemSectorRecord::kUpdateOEMSector, 0);
    sector.SetByte(OemSectorRecord::kUpdateEboot, 1);
    sector.SetByte(OemSectorRecord::kUpdateNK, 1);
    sector.SetByte(OemSectorRecord::kUpdateLogo, 1);
    sector.SetByte(OemSectorRecord::kUpdateType, 1);
    sector.SetByte(OemSectorRecord::kVersionType, 0);
    sector.SetByte(OemSectorRecord::kUpdateUI, 0);
    // The get call passes the record as the output buffer; the set call passes it as the input
    // buffer. Its result is what the method returns, after the sector has been logged either way.
    const BOOL ok = DeviceIoControl(m_hOPD, IOCTL_OEM_SET_SECTOR, sector.bytes, sizeof sector.bytes, nullptr,
                                    0, &returned, nullptr);
    DebugPrintf(ok ? u"MSG:[CPanelUpdateARM::DownloadCfg]: Save oemsector successfully\r\n"
                   : u"ERR:[CPanelUpdateARM::DownloadCfg]: Save oemsector failed\r\n");
    DebugPrintf(u"MSG:[CPanelUpdateARM::DownloadCfg]: oemsector:\r\n");
    LogOemFields(u"MSG:[CPanelUpdateARM::DownloadCfg]: ", sector, true);
    // Three options share this byte, in bits 0, 1 and 2. A value of 5 is binary 101 and logs
    // MouseCursor 1, TouchAdapter 0 and DynamicLogo 1.
    const BYTE options = sector.Byte(OemSectorRecord::kReserved83);
    DebugPrintf(u"MSG:[CPanelUpdateARM::DownloadCfg]: sFunctionOption_t.MouseCursor:  %d\r\n", options & 1);
    DebugPrintf(u"MSG:[CPanelUpdateARM::DownloadCfg]: sFunctionOption_t.TouchAdapter: %d\r\n",
                (options >> 1) & 1);
    DebugPrintf(u"MSG:[CPanelUpdateARM::DownloadCfg]: sFunctionOption_t.DynamicLogo:  %d\r\n",
                (options >> 2) & 1);
    return ok;
}

// Each entry is a 4-byte name length, the name in UTF-16 little-endian, a 4-byte data length, the
// data and a 4-byte checksum. The caller must have opened the devices, set the status to 1 and
// cleared the error, or the loop does not start and the result is FALSE.
BOOL CUpdateARMInstaller::InstallPackage(LPCWSTR path) {
    DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: ++\r\n");
    // Stays FALSE until an entry has been handled, so a package with a file count of 0, or with
    // nothing but skipped entries, does not reach DownloadCfg.
    BOOL result = FALSE;
    FilePtr f(plat_wfopen(path, u"rb"));
    if (!f) {
        DebugPrintf(u"ERR:[%s]: open:%s failed, err:%d \r\n", kInstall, path, int(GetLastError()));
        SetUpdateError(UPDATE_ERR_OPEN);
        DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: --  %s!\r\n", u"Failed");
        return FALSE;
    }
    // The package's size: every length read below is checked against what is left of it.
    fseek(f.get(), 0, SEEK_END);
    const long fileSize = ftell(f.get());
    fseek(f.get(), 0, SEEK_SET);
    BYTE head[UPDATE_PACKAGE_HEADER_SIZE];
    const size_t got = fread(head, 1, sizeof head, f.get());
    int count = 0;
    // On a short header count stays 0, so the loop is passed over and the error set here makes the
    // final test fail.
    if (got < sizeof head) {
        DebugPrintf(u"ERR:[%s]: Read: %s header failed, err:%d readsize:%d\r\n", kInstall, path,
                    int(GetLastError()), int(got));
        SetUpdateError(UPDATE_ERR_READ);
    } else {
        // The unsigned field is taken as an int, so 0xFFFFFFFF becomes -1 and is refused below.
        count = int(UpdateGetLE32(head + 4));
        DebugPrintf(u"MSG:[%s]: Update.bin include %d files. \r\n", kInstall, count);
        DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: iFileCount:%d\r\n", count);
        if (count < 0) {
            // A count no package can hold: the header itself is damaged.
            DebugPrintf(u"ERR:[%s]: file count %d is invalid\r\n", kInstall, count);
            SetUpdateError(UPDATE_ERR_HEADER);
        }
    }
    // Goes negative once a skip has moved the position past the end of the file, which fseek
    // allows.
    auto left = [&]() -> long { return fileSize - ftell(f.get()); };
    // count holds the entries still to do. The status can be changed by another thread between
    // entries, which is why it is read again on each pass.
    while (count > 0 && m_iUpdateStatus == 1 && m_iUpdateError == UPDATE_ERR_NONE) {
        BYTE nl[4], dl[4], sum[4];
        size_t r = fread(nl, 1, 4, f.get());
        if (r != 4) {
            DebugPrintf(u"MSG:[%s]: fread iFileNameLen sizeRead:%d ferror:%d \r\n", kInstall, int(r),
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        const uint32_t n = UpdateGetLE32(nl);
        if (n == 0) {
            DebugPrintf(u"MSG:[%s]: FileNameLen is 0, break! \r\n", kInstall);
            SetUpdateError(UPDATE_ERR_LENGTH);
            break;
        }
        if (n > UPDATE_PACKAGE_MAX_NAME_BYTES) {
            // Would not fit the name buffer with its terminator.
            DebugPrintf(u"MSG:[%s]: FileNameLen %u is invalid, break! \r\n", kInstall, unsigned(n));
            SetUpdateError(UPDATE_ERR_LENGTH);
            break;
        }
        // The checksum is built from four separate parts: name length, name, data length and data.
        // Each is taken over the raw bytes as they stand in the file.
        const uint32_t c1 = UpdateCrc32(nl, 4);
        BYTE nameBytes[512] = {};
        r = fread(nameBytes, 1, n, f.get());
        if (r != n) {
            DebugPrintf(u"MSG:[%s]: fread strFileName sizeRead:%d ferror:%d \r\n", kInstall, int(r),
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        WCHAR name[256] = {};
        // Joins two bytes into one character, low byte first: 6F 00 gives 'o', and "oem.cfg" takes
        // n = 14 bytes. An odd last byte gets a zero high byte. The limit of 255 keeps the last
        // element zero as the terminator.
        for (uint32_t i = 0; i < n && i / 2 < 255; i += 2)
            name[i / 2] = WCHAR(nameBytes[i] | (i + 1 < n ? nameBytes[i + 1] << 8 : 0));
        DebugPrintf(u"MSG:[%s]: strFileName:%s\r\n", kInstall, name);
        const uint32_t c2 = UpdateCrc32(nameBytes, n);
        r = fread(dl, 1, 4, f.get());
        if (r != 4) {
            DebugPrintf(u"MSG:[%s]: fread iFileDataLen sizeRead:%d ferror:%d \r\n", kInstall, int(r),
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        const uint32_t L = UpdateGetLE32(dl);
        if (L == 0) {
            DebugPrintf(u"MSG:[%s]: iFileDataLen:%d is invalid\r\n", kInstall, int(L));
            SetUpdateError(UPDATE_ERR_LENGTH);
            break;
        }
        const uint32_t c3 = UpdateCrc32(dl, 4);
        if (!IsKnownEntry(name)) {
            DebugPrintf(u"ERR:[%s]: %s is invalid, skip\r\n", kInstall, name);
            // Steps over the data and the 4 checksum bytes, so L = 100 moves on by 104. The entry
            // is not verified, leaves result alone and still counts as done.
            fseek(f.get(), long(L) + 4, SEEK_CUR);
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: Skip\r\n");
            --count;
            continue;
        }
        // The sign is tested first, because a negative remainder cast to uint64_t would look like
        // a huge one and let the length through.
        if (left() < 0 || uint64_t(L) > uint64_t(left())) {
            // A length past the end of the file is refused before anything is allocated.
            DebugPrintf(u"MSG:[%s]: fread FileDataBuf sizeRead:%d ferror:%d \r\n", kInstall, 0,
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        // The nothrow form gives null on failure, so lack of memory becomes an update error and
        // not an exception on the worker thread. The buffer is freed on each break or continue
        // below.
        std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[L]);
        if (!data) {
            DebugPrintf(u"ERR:[%s]: No memory for new m_pdataBuffer!\r\n", kInstall);
            SetUpdateError(UPDATE_ERR_MEMORY);
            break;
        }
        size_t have = 0;
        if (!ReadPieces(f.get(), data.get(), L, &m_iUpdateStatus, &have)) {
            // ReadPieces returns false both for a stop and for a short read, and the status tells
            // them apart. A stop sets no error, but count is still above 0, so the method returns
            // FALSE.
            if (m_iUpdateStatus != 1) break; // stopped by the page
            DebugPrintf(u"MSG:[%s]: fread FileDataBuf sizeRead:%d ferror:%d \r\n", kInstall, int(have),
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        const uint32_t c4 = UpdateCrc32(data.get(), L);
        r = fread(sum, 1, 4, f.get());
        if (r != 4) {
            DebugPrintf(u"MSG:[%s]: fread dwCRC sizeRead:%d ferror:%d \r\n", kInstall, int(r),
                        ferror(f.get()));
            SetUpdateError(UPDATE_ERR_READ);
            break;
        }
        // The four parts are added as 32-bit values and wrap: 0xFFFFFFF0 + 0x20 gives 0x10. A
        // stored value of 0 is refused even if the sum comes out as 0.
        const uint32_t stored = UpdateGetLE32(sum), computed = c1 + c2 + c3 + c4;
        if (stored == 0 || stored != computed) {
            DebugPrintf(u"ERR:[%s]: Checksum err: CRC:%d Calculate:%d\r\n", kInstall, int(stored),
                        int(computed));
            SetUpdateError(UPDATE_ERR_CHECKSUM);
            break;
        }
        BOOL action = TRUE;
        // Stays 0 for oem.cfg, which is handled in memory; any other value sends the data to the
        // device below.
        DWORD code = 0;
        if (wcsicmp16(name, u"oem.cfg") == 0) {
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: UpdateCfg:%X, %d\r\n",
                        unsigned(uintptr_t(data.get())), int(L));
            action = UpdateCfg(data.get(), L);
            if (!action) DebugPrintf(u"ERR:[CPanelUpdateARM::InstallPackage]: UpdateCfg failed\r\n");
        } else if (wcsicmp16(name, u"EBOOT.nb0") == 0) {
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: UPDProxyDownloadEboot:%X, %d\r\n",
                        unsigned(uintptr_t(data.get())), int(L));
            code = UPDProxyDownloadEboot;
        } else if (wcsicmp16(name, u"startup.raw") == 0) {
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: UPDProxyDownloadLogo:%X, %d\r\n",
                        unsigned(uintptr_t(data.get())), int(L));
            code = UPDProxyDownloadLogo;
        } else if (wcsicmp16(name, u"manifest.bin") == 0) {
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: UPDProxyDownloadImage:%X, %d\r\n",
                        unsigned(uintptr_t(data.get())), int(L));
            code = UPDProxyDownloadImage;
        } else {
            DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: Skip\r\n"); // res.bin: checked, then skipped
            --count;
            continue;
        }
        if (code != 0) {
            DWORD returned = 0;
            // The whole entry goes over in one call, which is why it was read completely and
            // verified first. A null handle counts as a failed action.
            action = m_hUPD && DeviceIoControl(m_hUPD, code, data.get(), L, nullptr, 0, &returned, nullptr);
            // Each image handed to the boot loader is logged with its size and checksum.
            DebugPrintf(u"MSG:[%s]: %s handed over, %u bytes, checksum 0x%08X, %s\r\n", kInstall, name,
                        unsigned(L), unsigned(stored), action ? u"ok" : u"failed");
            if (!action)
                DebugPrintf(code == UPDProxyDownloadImage
                                ? u"ERR:[CPanelUpdateARM::InstallPackage]: UPDProxyDownloadImage failed\r\n"
                                : u"ERR:[CPanelUpdateARM::InstallPackage]: UPDProxyDownloadLogo failed\r\n");
        }
        result = action;
        // Leaving before count is lowered keeps it above 0, so the test after the loop fails too.
        // The error code stays UPDATE_ERR_NONE here; only the return value and the log tell of the
        // failure.
        if (!action) break;
        --count;
    }
    // All three must hold: each entry passed, no error set, and at least one entry acted on with
    // success. Only then is the sector marked.
    if (count == 0 && m_iUpdateError == UPDATE_ERR_NONE && result) {
        Sleep(300);
        result = DownloadCfg();
    } else {
        DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: failed!!!!  Had downloaded %d files, "
                    u"GetUpdateError[%d], "
                    u"bResult\r\n",
                    count, m_iUpdateError);
        result = FALSE;
    }
    DebugPrintf(u"MSG:[CPanelUpdateARM::InstallPackage]: --  %s!\r\n", result ? u"Success" : u"Failed");
    return result;
}

// Hands a whole file to the device under the control code the caller chooses. It checks no header
// or checksum, sets no update error and does not look at the status, so the result is all the
// caller learns.
BOOL CUpdateARMInstaller::DownloadFile(LPCWSTR path, DWORD ioControl) {
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugPrintf(u"MSG:CPanelUpdateARM::DownloadFile CreateFile[%s] failed.\r\n", path);
        return FALSE;
    }
    DebugPrintf(u"MSG:[CPanelUpdateARM::DownloadFile]: [%s] , IoCtl[%X] \r\n", path, unsigned(ioControl));
    const DWORD size = GetFileSize(h, nullptr);
    DebugPrintf(u"MSG:CPanelUpdateARM::DownloadFile dwFileSize[%d]\r\n", int(size));
    BOOL ok = FALSE;
    // The two zeros make the mapping as large as the file. Unlike CreateFile, this call returns
    // null on failure, hence the different test.
    HANDLE map = CreateFileMapping(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!map) {
        DebugPrintf(u"ERR:CPanelUpdateARM::DownloadFile CreateFileMapping Fail! \r\n");
    } else {
        void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
        if (!view) {
            DebugPrintf(u"ERR:CPanelUpdateARM::DownloadFile MapViewOfFile Fail! \r\n");
        } else if (!m_hUPD) {
            DebugPrintf(u"ERR:CPanelUpdateARM::DownloadFile m_hUPD is NULL! \r\n");
        } else {
            DWORD returned = 0;
            ok = DeviceIoControl(m_hUPD, ioControl, view, size, nullptr, 0, &returned, nullptr);
            if (!ok)
                DebugPrintf(u"ERR:CPanelUpdateARM::DownloadFile DeviceIoControl fail m_hUPD[%X] IoCtl[%X], "
                            u"pFileBuf[%x] "
                            u"dwFileSize[%d] , err=%d! \r\n",
                            unsigned(uintptr_t(m_hUPD)), unsigned(ioControl), unsigned(uintptr_t(view)),
                            int(size), int(GetLastError()));
        }
        // Released in the reverse order of creation: view, mapping, file. The failure branches set
        // no early return, so they all come through here.
        if (view) UnmapViewOfFile(view);
        CloseHandle(map);
    }
    CloseHandle(h);
    return ok;
}

// Sends the complete file, header included, in a single call. Failures are reported only by FALSE
// and the log, as no update error is set here.
BOOL CUpdateARMInstaller::InstallRes(LPCWSTR path) {
    const WCHAR kName[] = u"CPanelUpdateARM::InstallRes";
    DebugPrintf(u"[%s]:[%s]\r\n", kName, path);
    FilePtr f(plat_wfopen(path, u"rb"));
    if (!f) {
        DebugPrintf(u"file not found. %s\r\n", path);
        return FALSE;
    }
    fseek(f.get(), 0, SEEK_END);
    const long len = ftell(f.get());
    fseek(f.get(), 0, SEEK_SET);
    DebugPrintf(u"[%s]: FileLen=%d\r\n", kName, int(len));
    // Covers an empty file and also the -1 that ftell returns on failure, which would otherwise
    // turn into a huge size in the allocation.
    if (len <= 0) return FALSE;
    std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[size_t(len) + 1]);
    if (!buf) return FALSE;
    size_t got = 0;
    // The null status means a stop request does not interrupt this read. The return value can be
    // dropped because got is compared with the file length below.
    ReadPieces(f.get(), buf.get(), size_t(len), nullptr, &got);
    DebugPrintf(u"[%s]: actual read FileLen=%d\r\n", kName, int(got));
    if (got != size_t(len)) return FALSE;
    DWORD returned = 0;
    if (!m_hUPD || !DeviceIoControl(m_hUPD, UPDProxyDownloadRes, buf.get(), DWORD(len), nullptr, 0, &returned,
                                    nullptr)) {
        DebugPrintf(u"ERR:[%s]: UPDProxyDownloadRes failed\r\n", kName);
        return FALSE;
    }
    return TRUE;
}
