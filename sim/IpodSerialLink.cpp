#include "sim/IpodSerialLink.h"

namespace sim {

CIpodSerialLink::~CIpodSerialLink() {
    Stop();
}

bool CIpodSerialLink::Start() {
    return m_port.Open("CIpodSerialLink", [this](const uint8_t* p, size_t n) {
        // Under the lock: SetSink(nullptr) returns only once no call is running.
        std::lock_guard<std::mutex> g(m_sinkLock);
        if (m_sink) m_sink(p, n);
    });
}

void CIpodSerialLink::Stop() {
    m_port.Close();
}

void CIpodSerialLink::SetSink(Sink sink) {
    std::lock_guard<std::mutex> g(m_sinkLock);
    m_sink = std::move(sink);
}

void CIpodSerialLink::DeviceSend(const std::vector<uint8_t>& bytes) {
    m_port.Write(bytes.data(), bytes.size());
}

} // namespace sim
