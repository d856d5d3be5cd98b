// Inside the platform layer: every handle that ReadFile / WriteFile / DeviceIoControl /
// SetFilePointer reach is a file object (files, stream drivers, serial ports, ...). A new kind of
// device implements IFileObject and registers it with NewHandle.
#pragma once

#include <memory>

#include "platform/Types.h"
#include "platform/detail/Handle.h"

namespace plat {

// Calls return TRUE/FALSE and set the last error, as the Windows call that reaches them.
// The defaults refuse (ERROR_INVALID_FUNCTION), so a device implements only what it has.
class IFileObject : public KernelObject {
public:
    virtual BOOL Read(void* buffer, DWORD size, DWORD* read);
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* written);
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned);
    // method: FILE_BEGIN / FILE_CURRENT / FILE_END. *newPos gets the position after the move.
    virtual BOOL Seek(int64_t distance, DWORD method, uint64_t* newPos);
    virtual BOOL GetSize(uint64_t* size);
    virtual BOOL Flush();
    virtual BOOL SetEnd();
    virtual BOOL GetTimes(FILETIME* creation, FILETIME* access, FILETIME* write);
};
// Files that CreateFileMapping can map also derive from MappableFile (detail/FileMapping.h).

} // namespace plat
