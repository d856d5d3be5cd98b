// Whole-file read for the imaging factory, through the unit's file calls.
#include <vector>

#include "platform/Files.h"
#include "platform/Kernel.h"

namespace plat::imaging {

// Pictures larger than this are not read (no picture the program shows comes near it).
constexpr DWORD kMaxPictureFileBytes = 256u * 1024 * 1024;

bool ReadWholeFile(const WCHAR* path, std::vector<uint8_t>& out)
{
    out.clear();
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(h, &high);
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size > 0 && size <= kMaxPictureFileBytes;
    if (ok) {
        out.resize(size);
        DWORD got = 0;
        ok = ReadFile(h, out.data(), size, &got, nullptr) && got == size;
    }
    CloseHandle(h);
    if (!ok) out.clear();
    return ok;
}

} // namespace plat::imaging
