// Wave devices whose close failed. The driver may still hold their buffers, so they are neither
// freed nor forgotten: each later Retry closes them again and frees the ones that let go.
#pragma once

#include <vector>

#include "bluetooth/Thread.h"
#include "platform/Log.h"

template <typename Device> class CWaveLinger {
  public:
    CWaveLinger() = default;
    ~CWaveLinger() {
        Retry();
        // Still held by the driver: the memory stays with it rather than being freed under it.
        if (!m_devices.empty())
            DebugPrintf(u"wave: %u devices could not be closed\r\n", static_cast<UINT>(m_devices.size()));
    }
    CWaveLinger(const CWaveLinger&) = delete;
    CWaveLinger& operator=(const CWaveLinger&) = delete;

    // Closes and deletes the device, or keeps it when the close fails.
    void CloseAndDelete(Device* device) {
        if (!device) return;
        if (device->Close()) {
            delete device;
            return;
        }
        CCritLockGuard g(m_lock);
        m_devices.push_back(device);
    }

    void Retry() {
        CCritLockGuard g(m_lock);
        std::vector<Device*> still;
        for (Device* d : m_devices) {
            if (d->Close()) {
                delete d;
            } else {
                still.push_back(d);
            }
        }
        m_devices.swap(still);
    }

    size_t Count() {
        CCritLockGuard g(m_lock);
        return m_devices.size();
    }

  private:
    CCritLock m_lock;
    std::vector<Device*> m_devices;
};
