// Whole-file replacement of a unit file: the write path of every data file the program keeps.
#include "platform/Files.h"

#include "FilesInternal.h"
#include "platform/FileIdentity.h"
#include "platform/Kernel.h"

namespace plat {

// Checks the arguments, then the resolved path, and leaves the saving itself to ReplaceUnitFile.
// Null data is accepted only with size 0, which saves an empty file.
BOOL WriteUnitFileAtomically(const WCHAR* unitPath, const void* data, size_t size) {
    if (!unitPath || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    files::ResolvedPath res;
    DWORD err = files::Resolve(unitPath, &res);
    // The first error wins, and the err == 0 tests keep res from being read unless Resolve
    // succeeded.
    if (err == 0 && res.kind != files::ResolvedPath::Kind::Inside) err = ERROR_ACCESS_DENIED;
    if (err == 0 && res.exists && S_ISDIR(res.st.st_mode)) err = ERROR_ACCESS_DENIED;
    if (err == 0 && res.readOnly) err = ERROR_WRITE_PROTECT;
    if (err != 0) {
        SetLastError(err);
        return FALSE;
    }
    // Size 0 is split off so that a null data pointer never reaches the string constructor.
    const std::string bytes = size ? std::string(static_cast<const char*>(data), size) : std::string();
    if (!files::ReplaceUnitFile(res, bytes)) {
        SetLastError(files::ErrnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

// Device and inode are reported together because an inode number is unique only within one device.
BOOL GetFileIdentity(const WCHAR* unitPath, FileIdentity* out) {
    if (!unitPath || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    files::ResolvedPath res;
    DWORD err = files::Resolve(unitPath, &res);
    // A path can resolve although its leaf is missing, hence the exists test; a volume root is
    // allowed.
    if (err == 0 && (res.kind == files::ResolvedPath::Kind::Root ||
                     res.kind == files::ResolvedPath::Kind::RootEntry || !res.exists))
        err = ERROR_FILE_NOT_FOUND;
    if (err != 0) {
        SetLastError(err);
        return FALSE;
    }
    out->device = static_cast<uint64_t>(res.st.st_dev);
    out->inode = static_cast<uint64_t>(res.st.st_ino);
    return TRUE;
}

} // namespace plat
