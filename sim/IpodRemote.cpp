// The simulated iPod's Simple Remote side (the accessory's HID descriptor and reports, the
// iPod's own HID reports, VoiceOver parameters and state) and the data sessions an iPod
// application opens with the accessory over the General lingo.
#include <algorithm>

#include "ipod/iap/IapFields.h"
#include "sim/IpodSimulator.h"

namespace sim {
namespace {

constexpr uint8_t kRemote = 2;
constexpr uint8_t kIpodAck = 0x01;

} // namespace

// Answer calls this with m_lock held, the transaction id already stripped and at least two bytes
// in pk, so pk[1] exists. Replies are only queued in outs: sending from here would lock m_lock a
// second time in SendOn and deadlock.
void CIpodSimulator::SimpleRemote(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint8_t cmd = pk[1];
    const std::vector<uint8_t> p(pk.begin() + 2, pk.end());
    auto ack = [&](uint8_t status) { outs->push_back(Out{kRemote, kIpodAck, {status, cmd}, tid}); };
    switch (cmd) {
    case 0x0F: // RegisterDescriptor: index, vendor, product, country, descriptor
        // Six fixed bytes and at least one descriptor byte make the minimum of seven. Vendor and
        // product arrive high byte first, so 12 34 becomes 0x1234. A second registration simply
        // replaces the first.
        if (p.size() < 7 || m_bRefusesHid) return ack(IPOD_BAD_PARAMETER);
        m_remote.registered = true;
        m_remote.descriptorIndex = p[0];
        m_remote.vendorId = uint16_t(p[1] << 8 | p[2]);
        m_remote.productId = uint16_t(p[3] << 8 | p[4]);
        m_remote.countryCode = p[5];
        m_remote.descriptor.assign(p.begin() + 6, p.end());
        return ack(IPOD_OK);
    case 0x10: // iPodHIDReport: index, type, report
        // A report counts only for the descriptor now registered, and must hold at least one byte
        // after index and type. The type byte is not kept.
        if (p.size() < 3 || !m_remote.registered || p[0] != m_remote.descriptorIndex)
            return ack(IPOD_BAD_PARAMETER);
        m_remote.reports.emplace_back(p.begin() + 2, p.end());
        return ack(IPOD_OK);
    case 0x12: // UnregisterDescriptor: index
        if (p.size() != 1 || !m_remote.registered || p[0] != m_remote.descriptorIndex)
            return ack(IPOD_BAD_PARAMETER);
        // Reports received so far stay in m_remote; only the descriptor goes.
        m_remote.registered = false;
        m_remote.descriptor.clear();
        return ack(IPOD_OK);
    case 0x14: { // GetVoiceOverParameter: type
        if (p.size() != 1 || p[0] > 1) return ack(IPOD_BAD_PARAMETER);
        const uint8_t v = p[0] == 0 ? m_remote.voiceOverVolume : m_remote.voiceOverRate;
        // The value itself is the answer, so no separate acknowledgement follows. The type is
        // echoed to tell volume (0) from rate (1).
        outs->push_back(Out{kRemote, 0x15, {p[0], v}, tid});
        return;
    }
    case 0x16: // SetVoiceOverParameter: type, value
        if (p.size() != 2 || p[0] > 1) return ack(IPOD_BAD_PARAMETER);
        (p[0] == 0 ? m_remote.voiceOverVolume : m_remote.voiceOverRate) = p[1];
        // Every accepted change is also kept in order, since the two current values show only the
        // latest.
        m_remote.voiceOverSets.emplace_back(p[0], p[1]);
        return ack(IPOD_OK);
    case 0x81: // AccessoryAck: status, command
        // 0x11 is the command SendHidReport sends, so this counts its acknowledgements whatever
        // their status. Nothing is sent back.
        if (p.size() == 2 && p[1] == 0x11) ++m_remote.hidReportAcks;
        return;
    default:
        return ack(IPOD_OK);
    }
}

// The payload is two fixed bytes and the report, so a report of 05 goes out as 01 00 05. An empty
// report sends the two bytes alone.
void CIpodSimulator::SendHidReport(const std::vector<uint8_t>& report) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<uint8_t> p{0x01, 0x00};
        p.insert(p.end(), report.begin(), report.end());
        // Incremented under m_lock, so two threads sending at once cannot take the same id.
        outs.push_back(Out{kRemote, 0x11, p, ++m_deviceTid});
    }
    Flush(&outs);
}

// Type 0 is volume, 1 rate and 2 on or off, where any nonzero value means on. Another type changes
// no state but is still announced.
void CIpodSimulator::ChangeVoiceOver(uint8_t type, uint8_t value) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (type == 0) m_remote.voiceOverVolume = value;
        if (type == 1) m_remote.voiceOverRate = value;
        if (type == 2) m_remote.voiceOverEnabled = value != 0;
        outs.push_back(Out{kRemote, 0x1A, {type, value}, ++m_deviceTid});
    }
    Flush(&outs);
}

void CIpodSimulator::SetRefusesHidDescriptor(bool refuses) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bRefusesHid = refuses;
}

IpodRemoteState CIpodSimulator::Remote() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_remote;
}

// Returns true when the command was dealt with here, even if it was malformed, and false to leave
// it to the caller.
bool CIpodSimulator::GeneralData(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint8_t cmd = pk[1];
    const std::vector<uint8_t> p(pk.begin() + 2, pk.end());
    switch (cmd) {
    case 0x41: // GeneralAccessoryAck: status, the iPod's command; an acknowledgement gets none
        if (p.size() == 2) m_data.acked.push_back(p[1]);
        return true;
    case 0x42: { // AccessoryDataTransfer: session, data
        uint8_t status = IPOD_OK;
        if (p.size() < 2) {
            status = IPOD_BAD_PARAMETER;
        } else {
            // The session number comes high byte first: 01 02 is session 0x0102. Two bytes alone
            // are a valid transfer without data. What is stored keeps the session bytes in front,
            // so readers can tell sessions apart.
            const uint16_t session = uint16_t(p[0] << 8 | p[1]);
            if (std::find(m_data.open.begin(), m_data.open.end(), session) == m_data.open.end())
                status = IPOD_BAD_PARAMETER;
            else
                m_data.received.push_back(p);
        }
        outs->push_back(Out{0, 0x02, {status, cmd}, tid});
        return true;
    }
    default:
        return false;
    }
}

void CIpodSimulator::OpenDataSession(uint16_t session, uint8_t protocolIndex) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Opening a session twice keeps one entry, but the command goes out each time.
        if (std::find(m_data.open.begin(), m_data.open.end(), session) == m_data.open.end())
            m_data.open.push_back(session);
        std::vector<uint8_t> p;
        IapPutU16(&p, session);
        p.push_back(protocolIndex);
        outs.push_back(DeviceCommand(0x3F, p));
    }
    Flush(&outs);
}

void CIpodSimulator::CloseDataSession(uint16_t session) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Closing a session that is not open removes nothing and still sends the command.
        m_data.open.erase(std::remove(m_data.open.begin(), m_data.open.end(), session), m_data.open.end());
        std::vector<uint8_t> p;
        IapPutU16(&p, session);
        outs.push_back(DeviceCommand(0x40, p));
    }
    Flush(&outs);
}

// The session is not looked up in m_data.open, so data can also be sent for one that is not open.
void CIpodSimulator::SendSessionData(uint16_t session, const std::vector<uint8_t>& data) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<uint8_t> p;
        IapPutU16(&p, session);
        p.insert(p.end(), data.begin(), data.end());
        outs.push_back(DeviceCommand(0x43, p));
    }
    Flush(&outs);
}

IpodDataState CIpodSimulator::Data() const {
    // The caller gets a copy, which later traffic does not change.
    std::lock_guard<std::mutex> g(m_lock);
    return m_data;
}

} // namespace sim
