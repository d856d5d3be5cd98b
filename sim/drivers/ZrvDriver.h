// "ZRV1:" of the virtual unit: the USB link to the Apple device. The device side (the simulated
// iPod) queues bytes for the program and receives every write; a read blocks until bytes come.
// Unplugged, opens fail and pending and later reads of open handles return zero bytes (the sign
// of a lost link); the cancel control makes a pending read return.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Driver.h"
#include "platform/Kernel.h"

namespace sim {

class CZrvDriver : public plat::IStreamDriver, public std::enable_shared_from_this<CZrvDriver> {
  public:
    using Sink = std::function<void(const uint8_t* p, size_t n)>;
    CZrvDriver();
    ~CZrvDriver() override;
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override;

    void Plug();
    void Unplug();
    bool Plugged() const;
    // Device side: bytes for the program; dropped while unplugged.
    void DeviceSend(const std::vector<uint8_t>& bytes);
    // Device side: called with every write of the program (under no driver lock).
    void SetSink(Sink sink);
    int Opens() const;
    int CancelCalls() const;

    // Handle calls.
    BOOL HandleRead(uint64_t generation, void* buffer, DWORD size, DWORD* read);
    BOOL HandleWrite(uint64_t generation, const void* buffer, DWORD size, DWORD* written);
    void CancelRead();

  private:
    mutable std::mutex m_lock;
    HANDLE m_hWake;
    std::deque<uint8_t> m_toHost;
    bool m_bPlugged = false;
    uint64_t m_generation = 0; // one per plug: handles of an earlier plug see the link lost
    int m_nCancels = 0;
    int m_nOpens = 0;
    bool m_bCancel = false;
    Sink m_sink;
};

std::shared_ptr<CZrvDriver> RegisterZrvDriver();

} // namespace sim
