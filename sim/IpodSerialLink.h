// The serial side of the simulated iPod: the master of a pseudo-terminal whose slave the virtual
// unit binds to "COM1:". A reader thread hands every byte the program writes to the sink; the
// device side writes its frames to the master. The slave stays open here too, so the master never
// reads a hang-up while the program has the port closed, and the line the program set (its baud
// rate) can be read back.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    std::string SlavePath() const { return m_slavePath; }
    // Device side: bytes for the program.
    void DeviceSend(const std::vector<uint8_t>& bytes);
    // Device side: called on the reader thread with every write of the program.
    void SetSink(Sink sink);
    // The baud rate the line runs at (set by the program's port), 0 when unknown.
    unsigned LineBaud() const;

  private:
    void ReaderLoop();

    int m_master = -1;
    int m_slaveKeep = -1;
    int m_wake = -1;
    std::string m_slavePath;
    std::atomic<bool> m_running{false};
    std::thread m_reader;
    std::mutex m_writeLock;
    std::mutex m_sinkLock;
    Sink m_sink;
};

} // namespace sim
