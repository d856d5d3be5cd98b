// An open driver handle that is reached through DeviceIoControl only: reads and writes are refused.
#pragma once

#include "platform/Driver.h"
#include "platform/Kernel.h"

class CIoctlHandle : public plat::IStreamDriverHandle {
  public:
    BOOL Read(void*, DWORD, DWORD* read) override {
        if (read) *read = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL Write(const void*, DWORD, DWORD* written) override {
        if (written) *written = 0;
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
};
