// The installer of the ARM update page: update.bin and res.bin packages into the update driver
// "UPD1:", and the OEM-sector marking that makes the boot loader apply them at the next start. The
// page (CPanelUpdateARM) runs it on its update thread; its lines carry the page's name.
#pragma once

#include "core/OemSectorRecord.h"
#include "platform/Types.h"

#define UPDProxyDownloadLogo 0x80042004u
#define UPDProxyDownloadEboot 0x80042008u
#define UPDProxyDownloadImage 0x8004200Cu
#define IOCTL_UPD_DOWNLOAD_STARTUP_RAW 0x80042010u
#define UPDProxyDownloadRes 0x8004201Cu

// Update error codes.
enum UpdateError : int {
    UPDATE_ERR_NONE = 0,
    UPDATE_ERR_OPEN = 1,
    UPDATE_ERR_READ = 2,
    UPDATE_ERR_MEMORY = 4,
    UPDATE_ERR_HEADER = 5,
    UPDATE_ERR_LENGTH = 6,
    UPDATE_ERR_CHECKSUM = 7,
    UPDATE_ERR_FILE_GONE = 8,
};

HANDLE OpenUpdateDevice();
DWORD Crc32Update(DWORD crc, const BYTE* bytes, size_t count);

class CUpdateARMInstaller {
  public:
    CUpdateARMInstaller();
    ~CUpdateARMInstaller();
    CUpdateARMInstaller(const CUpdateARMInstaller&) = delete;
    CUpdateARMInstaller& operator=(const CUpdateARMInstaller&) = delete;

    // The installer's devices: "UPD1:", "OPD1:" and the OEM image read from it; each failure is
    // logged under the caller's name with the system error. TRUE when all three succeeded.
    BOOL OpenDevices(LPCWSTR caller = u"CUpdateARMInstaller::OpenDevices");
    void CloseDevices();

    BOOL CheckPackageHeader(LPCWSTR path);
    BOOL CheckResHeader(LPCWSTR path);
    BOOL IsKnownEntry(LPCWSTR name);
    BOOL InstallPackage(LPCWSTR path);
    BOOL UpdateCfg(const BYTE* record, DWORD length);
    BOOL DownloadCfg();
    BOOL DownloadFile(LPCWSTR path, DWORD ioControl);
    BOOL InstallRes(LPCWSTR path);

    void SetUpdateError(int error);
    int GetUpdateError() const { return m_iUpdateError; }
    void SetUpdateStatus(int status) { m_iUpdateStatus = status; }
    int GetUpdateStatus() const { return m_iUpdateStatus; }
    const OemSectorRecord& GetOemImage() const { return m_oemImage; }

  protected:
    HANDLE m_hUPD = nullptr;
    HANDLE m_hOPD = nullptr;
    OemSectorRecord m_oemImage{};
    volatile int m_iUpdateStatus = 0; // 1 while an update runs; the UI thread clears it
    int m_iUpdateError = UPDATE_ERR_NONE;
};
