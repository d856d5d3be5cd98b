/*
 * Carries bytes both ways between a program's handles and a simulated device behind one shared
 * driver. Device bytes wait in a queue until a read takes them, while program writes go straight
 * to the installed sink. State changes happen under the mutex and are followed by setting the
 * event, on which a read with nothing to return sleeps. Each handle carries the plug generation it
 * was opened in, and reads and writes compare it with the current one.
 */
#include "sim/drivers/ZrvDriver.h"

#include <algorithm>

#include "ipod/iap/IapTransport.h"

namespace sim {
namespace {

class CZrvHandle : public plat::IStreamDriverHandle {
  public:
    CZrvHandle(std::shared_ptr<CZrvDriver> d, uint64_t generation)
        : m_driver(std::move(d)), m_generation(generation) {}
    BOOL IoControl(DWORD code, const void*, DWORD, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        if (code != IOCTL_IAP_CANCEL_READ) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        m_driver->CancelRead();
        return TRUE;
    }
    BOOL Read(void* buffer, DWORD size, DWORD* read) override {
        return m_driver->HandleRead(m_generation, buffer, size, read);
    }
    BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
        return m_driver->HandleWrite(m_generation, buffer, size, written);
    }

  private:
    std::shared_ptr<CZrvDriver> m_driver;
    uint64_t m_generation;
};

} // namespace

// Manual reset, so the event stays set until a read clears it under the lock, even if nobody was
// waiting when it was set.
CZrvDriver::CZrvDriver() : m_hWake(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CZrvDriver::~CZrvDriver() {
    CloseHandle(m_hWake);
}

std::unique_ptr<plat::IStreamDriverHandle> CZrvDriver::Open(DWORD, DWORD, DWORD) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_bPlugged) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return nullptr;
    }
    ++m_nOpens;
    // A read does not clear the cancel flag, so it holds until this point; without the reset the
    // new handle's first read would be aborted.
    m_bCancel = false;
    return std::make_unique<CZrvHandle>(shared_from_this(), m_generation);
}

void CZrvDriver::Plug() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_bPlugged) return;
    m_bPlugged = true;
    // A handle opened after the first plug holds 1. After unplug and replug the driver is at 2, so
    // that handle stays dead although the device is back, and the program has to open again.
    ++m_generation;
    m_toHost.clear();
}

void CZrvDriver::Unplug() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bPlugged = false;
        m_toHost.clear();
    }
    // Wakes a read that is asleep, which then finds the link gone and returns.
    SetEvent(m_hWake);
}

bool CZrvDriver::Plugged() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bPlugged;
}

void CZrvDriver::DeviceSend(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_bPlugged) return;
        m_toHost.insert(m_toHost.end(), bytes.begin(), bytes.end());
    }
    SetEvent(m_hWake);
}

void CZrvDriver::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(m_lock);
    m_sink = std::move(sink);
}

int CZrvDriver::Opens() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nOpens;
}

int CZrvDriver::CancelCalls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nCancels;
}

void CZrvDriver::CancelRead() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_nCancels;
        m_bCancel = true;
    }
    SetEvent(m_hWake);
}

BOOL CZrvDriver::HandleRead(uint64_t generation, void* buffer, DWORD size, DWORD* read) {
    *read = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Tested before the queue, so a cancelled read fails even when bytes are waiting; they
            // stay queued.
            if (m_bCancel) {
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            }
            if (!m_bPlugged || generation != m_generation) return TRUE; // zero bytes: link lost
            if (!m_toHost.empty()) {
                // A read takes what is there and does not wait to fill the buffer: with 100 bytes
                // queued and size 64 it returns 64 and leaves 36.
                const DWORD n = DWORD(std::min<size_t>(size, m_toHost.size()));
                std::copy_n(m_toHost.begin(), n, static_cast<uint8_t*>(buffer));
                m_toHost.erase(m_toHost.begin(), m_toHost.begin() + n);
                *read = n;
                return TRUE;
            }
            // Must happen under the lock, after the checks. A change made later sets the event
            // after this reset, so the wait returns at once; resetting outside the lock could wipe
            // out that signal and leave the read asleep.
            ResetEvent(m_hWake);
        }
        WaitForSingleObject(m_hWake, INFINITE);
    }
}

BOOL CZrvDriver::HandleWrite(uint64_t generation, const void* buffer, DWORD size, DWORD* written) {
    *written = 0;
    Sink sink;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_bPlugged || generation != m_generation) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        // Copied so that it runs without the lock: a sink may then answer through DeviceSend,
        // which takes the same mutex.
        sink = m_sink;
    }
    if (sink) sink(static_cast<const uint8_t*>(buffer), size);
    *written = size;
    return TRUE;
}

std::shared_ptr<CZrvDriver> RegisterZrvDriver() {
    auto d = std::make_shared<CZrvDriver>();
    plat::RegisterStreamDriver(u"ZRV1:", d);
    return d;
}

} // namespace sim
