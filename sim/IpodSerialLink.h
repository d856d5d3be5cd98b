// The serial side of the simulated iPod: a pseudo-terminal whose slave the virtual unit binds to
// "COM1:"; the device side may change its sink while the link runs.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/PtyPort.h"

namespace sim {

class CIpodSerialLink {
  public:
    using Sink = std::function<void(const uint8_t* p, size_t n)>;
    CIpodSerialLink() = default;
    ~CIpodSerialLink();
    CIpodSerialLink(const CIpodSerialLink&) = delete;
    CIpodSerialLink& operator=(const CIpodSerialLink&) = delete;

    bool Start();
    void Stop();
    std::string SlavePath() const { return m_port.SlavePath(); }
    // Device side: bytes for the program.
    void DeviceSend(const std::vector<uint8_t>& bytes);
    // Device side: called on the reader thread with every write of the program.
    void SetSink(Sink sink);
    // The baud rate the line runs at (set by the program's port), 0 when unknown.
    unsigned LineBaud() const { return m_port.LineBaud(); }

  private:
    CPtyPort m_port;
    std::mutex m_sinkLock;
    Sink m_sink;
};

} // namespace sim
