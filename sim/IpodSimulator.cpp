#include "sim/IpodSimulator.h"

#include <cstdio>
#include <cstdlib>

#include "sim/ControlServer.h"

namespace sim {
namespace {

std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", v[i]);
        s += b;
    }
    return s;
}

} // namespace

CIpodSimulator::CIpodSimulator(std::shared_ptr<CZrvDriver> link) : m_link(std::move(link)) {
    m_link->SetSink([this](const uint8_t* p, size_t n) { OnWrite(p, n); });
}

CIpodSimulator::~CIpodSimulator() {
    m_link->SetSink(nullptr);
}

void CIpodSimulator::Plug() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_scanner.Reset();
        m_bIds = true;
    }
    m_link->Plug();
}

void CIpodSimulator::Unplug() {
    m_link->Unplug();
}

void CIpodSimulator::SetFault(const Fault& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fault = f;
}

CIpodSimulator::Fault CIpodSimulator::GetFault() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fault;
}

bool CIpodSimulator::IdsInUse() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bIds;
}

uint16_t CIpodSimulator::MaxPayload() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fault.maxPayload6 ? 6 : 500;
}

void CIpodSimulator::Record(bool fromAccessory, const std::vector<uint8_t>& packet) {
    m_log.push_back(
        Frame{fromAccessory, packet, std::string(fromAccessory ? "acc>ipod " : "ipod>acc ") + Hex(packet)});
}

void CIpodSimulator::SendFrame(uint8_t lingo, uint16_t command, const std::vector<uint8_t>& payload,
                               uint16_t tid) {
    Fault f;
    bool ids;
    {
        std::lock_guard<std::mutex> g(m_lock);
        f = m_fault;
        ids = m_bIds;
    }
    std::vector<uint8_t> body = payload;
    if (f.shortMessages && !body.empty()) body.resize(body.size() / 2); // cut short, framed correctly
    std::vector<uint8_t> frame = IapBuildFrame(lingo, command, ids, tid, body.data(), body.size());
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<uint8_t> packet(frame.begin() + (frame[2] == 0 ? 5 : 3), frame.end() - 1);
        Record(false, packet);
    }
    if (f.badChecksum) frame.back() ^= 0x5A;
    if (f.garbage) frame.insert(frame.begin(), {0x12, 0x34, 0xFF, 0x00, 0xA5});
    if (f.unplugMidFrame) {
        frame.resize(frame.size() / 2);
        m_link->DeviceSend(frame);
        m_link->Unplug();
        return;
    }
    m_link->DeviceSend(frame);
}

void CIpodSimulator::TurnIdsOff(uint8_t ackedCommand) {
    const std::vector<uint8_t> frame =
        IapBuildFrame(0, 0x02, false, 0, std::vector<uint8_t>{0x00, ackedCommand}.data(), 2);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bIds = false;
        Record(false, {0x00, 0x02, 0x00, ackedCommand});
    }
    m_link->DeviceSend(frame);
}

void CIpodSimulator::OnWrite(const uint8_t* p, size_t n) {
    std::vector<std::vector<uint8_t>> packets;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Each write must hold whole frames: starting mid-frame or ending inside one means two
        // senders' bytes met on the wire.
        if (m_scanner.InFrame() || n == 0 || p[0] != IAP_SYNC) ++m_nViolations;
        m_scanner.FeedAll(p, n, &packets, &m_nBad);
        if (m_scanner.InFrame()) ++m_nViolations;
        for (const auto& pk : packets)
            Record(true, pk);
    }
    for (const auto& pk : packets)
        Answer(pk);
}

void CIpodSimulator::Answer(const std::vector<uint8_t>& packet) {
    bool ids;
    uint16_t maxPayload;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ids = m_bIds;
        maxPayload = m_fault.maxPayload6 ? 6 : 500;
    }
    std::vector<uint8_t> pk = packet;
    bool stillIds = ids;
    const uint16_t tid = ids ? IapStripTransactionId(pk, &stillIds) : 0;
    if (pk.size() < 2) return;
    const uint8_t lingo = pk[0];
    if (lingo == 4) {
        if (pk.size() < 3) return;
        SendFrame(4, 0x0001, {0x00, pk[1], pk[2]}, tid);
        return;
    }
    const uint8_t cmd = pk[1];
    if (lingo == 0) {
        switch (cmd) {
        case 0x11: // RequestTransportMaxPayloadSize
            SendFrame(0, 0x12, {uint8_t(maxPayload >> 8), uint8_t(maxPayload)}, tid);
            return;
        case 0x0F: // RequestLingoProtocolVersion
            SendFrame(0, 0x10, {pk.size() > 2 ? pk[2] : uint8_t(0), 1, 13}, tid);
            return;
        default:
            break;
        }
    }
    SendFrame(lingo, lingo == 0 ? 0x02 : 0x01, {0x00, cmd}, tid);
}

std::vector<CIpodSimulator::Frame> CIpodSimulator::Log() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_log;
}

std::string CIpodSimulator::LogText() const {
    std::string s;
    for (const auto& f : Log())
        s += f.text + "\n";
    return s;
}

int CIpodSimulator::Violations() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nViolations;
}

int CIpodSimulator::BadChecksums() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nBad;
}

int RunIpodCommand(CIpodSimulator& ipod, const std::vector<std::string>& args, std::string* reply) {
    static const char kUsage[] =
        "usage: ipod plug | unplug | log | status | ids off\n"
        "       ipod send LINGO CMD [HEX...]        one frame to the accessory (numbers in hex)\n"
        "       ipod fault garbage|badsum|short|maxpayload|midframe on|off\n";
    const std::string cmd = args.empty() ? "" : args[0];
    if (cmd == "plug" && args.size() == 1) {
        ipod.Plug();
        *reply = "plugged\n";
    } else if (cmd == "unplug" && args.size() == 1) {
        ipod.Unplug();
        *reply = "unplugged\n";
    } else if (cmd == "log" && args.size() == 1) {
        *reply = ipod.LogText();
    } else if (cmd == "status" && args.size() == 1) {
        *reply = std::string("transaction ids ") + (ipod.IdsInUse() ? "on" : "off") + ", frames " +
                 std::to_string(ipod.Log().size()) + ", bad checksums " +
                 std::to_string(ipod.BadChecksums()) + ", interleaving violations " +
                 std::to_string(ipod.Violations()) + "\n";
    } else if (cmd == "ids" && args.size() == 2 && args[1] == "off") {
        ipod.TurnIdsOff(0x00);
        *reply = "transaction ids off\n";
    } else if (cmd == "send" && args.size() >= 3) {
        std::vector<uint8_t> payload;
        char* end = nullptr;
        const unsigned long lingo = std::strtoul(args[1].c_str(), &end, 16);
        if (*end || lingo > 0xFF) return *reply = kUsage, CTL_USAGE;
        const unsigned long command = std::strtoul(args[2].c_str(), &end, 16);
        if (*end || command > 0xFFFF) return *reply = kUsage, CTL_USAGE;
        for (size_t i = 3; i < args.size(); ++i) {
            const unsigned long b = std::strtoul(args[i].c_str(), &end, 16);
            if (*end || b > 0xFF) return *reply = kUsage, CTL_USAGE;
            payload.push_back(uint8_t(b));
        }
        ipod.SendFrame(uint8_t(lingo), uint16_t(command), payload);
        *reply = "sent\n";
    } else if (cmd == "fault" && args.size() == 3 && (args[2] == "on" || args[2] == "off")) {
        CIpodSimulator::Fault f = ipod.GetFault();
        const bool on = args[2] == "on";
        if (args[1] == "garbage")
            f.garbage = on;
        else if (args[1] == "badsum")
            f.badChecksum = on;
        else if (args[1] == "short")
            f.shortMessages = on;
        else if (args[1] == "maxpayload")
            f.maxPayload6 = on;
        else if (args[1] == "midframe")
            f.unplugMidFrame = on;
        else
            return *reply = kUsage, CTL_USAGE;
        ipod.SetFault(f);
        *reply = "fault " + args[1] + " " + args[2] + "\n";
    } else {
        *reply = kUsage;
        return CTL_USAGE;
    }
    return CTL_OK;
}

} // namespace sim
