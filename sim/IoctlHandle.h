// An open driver handle that is reached through DeviceIoControl only: reads and writes are refused.
#pragma once

#include <memory>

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

// The handle of a driver whose calls take only their input: each goes to Driver::OnIoctl.
template <class Driver> class CForwardingHandle : public CIoctlHandle {
  public:
    explicit CForwardingHandle(std::shared_ptr<Driver> driver) : m_driver(std::move(driver)) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        return m_driver->OnIoctl(code, in, inSize);
    }

  protected:
    std::shared_ptr<Driver> m_driver;
};
