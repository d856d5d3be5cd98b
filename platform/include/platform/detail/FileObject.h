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
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    // method: FILE_BEGIN / FILE_CURRENT / FILE_END. *newPos gets the position after the move.
    virtual BOOL Seek(int64_t distance, DWORD method, uint64_t* newPos);
    virtual BOOL GetSize(uint64_t* size);
    virtual BOOL Flush();
    virtual BOOL SetEnd();
    virtual BOOL GetTimes(FILETIME* creation, FILETIME* access, FILETIME* write);
    // A host descriptor that mmap can map (regular files), or -1. Owned by the object.
    virtual int HostFd() const { return -1; }
};

// For CreateFileMapping of a file handle: a duplicate of the file's host descriptor (close it
// when done; O_CLOEXEC) and the file's size, or -1 with the last error set (not a file handle:
// ERROR_INVALID_HANDLE). *writable tells whether the handle was opened with GENERIC_WRITE.
int DupFileHandleFd(HANDLE hFile, uint64_t* size, bool* writable);

} // namespace plat
