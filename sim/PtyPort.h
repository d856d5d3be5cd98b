// The device end of a pseudo-terminal that the virtual unit binds to one of the program's serial
// ports. A reader thread hands every byte the program writes to the sink; the device writes its
// bytes to the master. The slave stays open here too, so the master never reads a hang-up while
// the program has the port closed, and the line the program set (its baud rate) can be read back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class CPtyPort {
  public:
    using Sink = std::function<void(const uint8_t* p, size_t n)>;
    CPtyPort() = default;
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    // Opens a raw pair (at baud when not 0) and starts the reader, which calls sink with each read.
    // owner names the device in log lines.
    bool Open(const char* owner, Sink sink, unsigned baud = 0);
    // Ends the reader (waiting for a sink call in progress) and closes the pair; writes after it
    // are dropped without a word.
    void Close();
    bool IsOpen() const { return m_open.load(); }
    const std::string& SlavePath() const { return m_slavePath; }
    // Writes all n bytes, waiting up to 2 s for room while the program does not read; logs what
    // could not be sent. Writers that must not interleave serialise themselves.
    void Write(const uint8_t* p, size_t n);
    // The baud rate the line runs at (set by the program's port), 0 when unknown.
    unsigned LineBaud() const;

  private:
    void ReaderLoop();

    std::string m_owner;
    Sink m_sink;
    int m_master = -1;
    int m_slaveKeep = -1;
    int m_wake = -1;
    std::string m_slavePath;
    std::atomic<bool> m_open{false};
    std::thread m_reader;
    std::mutex m_masterLock; // a write never meets a closing master
};

} // namespace sim
