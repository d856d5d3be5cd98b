// Stream drivers of the virtual unit, reached by device name ("OPD1:", "LED1:", ...) through
// CreateFile / DeviceIoControl / ReadFile / WriteFile / CloseHandle.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"

namespace plat {

// One open instance of a driver (one CreateFile). Calls return TRUE/FALSE and set the last error.
class IStreamDriverHandle {
public:
    virtual ~IStreamDriverHandle() = default;
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned) = 0;
    virtual BOOL Read(void* buffer, DWORD size, DWORD* read) = 0;
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* written) = 0;
    // Called once by CloseHandle before the object is destroyed.
    virtual void Close() {}
};

// A driver: opens handles. Registered under its device name (case-insensitive, with the colon).
class IStreamDriver {
public:
    virtual ~IStreamDriver() = default;
    // access/share/creation as given to CreateFile. Return null and set the last error to refuse.
    virtual std::unique_ptr<IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) = 0;
};

// Registers (or replaces) a driver; the registry keeps a shared reference.
void RegisterStreamDriver(const std::u16string& deviceName, std::shared_ptr<IStreamDriver> driver);
void UnregisterStreamDriver(const std::u16string& deviceName);
std::shared_ptr<IStreamDriver> FindStreamDriver(const std::u16string& deviceName);
// A device whose handles are not stream-driver handles (serial ports): CreateFile of the name
// calls the opener, which returns a handle of its own (an IFileObject registered with NewHandle,
// platform/detail/FileObject.h) or INVALID_HANDLE_VALUE with the last error set. An opener wins
// over a driver of the same name.
using DeviceOpener = std::function<HANDLE(DWORD access, DWORD share, DWORD creation)>;
void RegisterDeviceOpener(const std::u16string& deviceName, DeviceOpener opener);
// True for names of the form XXXn: (a letter, two or three letters/digits, a digit, a colon).
bool IsDeviceName(const WCHAR* path);

// Tests: make a registered driver refuse opening, or fail its next n calls of any kind.
void SetDriverRefuseOpen(const std::u16string& deviceName, bool refuse,
                         DWORD error = ERROR_DEVICE_NOT_CONNECTED);
void SetDriverFailCalls(const std::u16string& deviceName, int n, DWORD error = ERROR_GEN_FAILURE);

} // namespace plat

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);
