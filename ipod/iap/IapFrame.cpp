/*
 * Builds outgoing frames and takes received bytes apart again. The scanner is a state machine that
 * keeps a partial frame between Feed calls, so a frame may arrive in pieces, and it hands out the
 * body without start bytes, length and sum. IapStripTransactionId works on such a body, so that
 * later code finds the payload at a fixed offset. Its idsInUse flag belongs to the caller and must
 * be kept from packet to packet.
 */
#include "ipod/iap/IapFrame.h"

#include <algorithm>

// Adding both length bytes serves the short and the long form alike, since the long form's 00
// marker adds nothing. Body 00 38 with length 2 sums to 0x3A and gives 0xC6.
uint8_t IapFrameChecksum(uint32_t length, const uint8_t* body, size_t n) {
    uint32_t sum = (length & 0xFF) + (length >> 8);
    for (size_t i = 0; i < n; ++i)
        sum += body[i];
    return uint8_t(0x100 - (sum & 0xFF));
}

std::vector<uint8_t> IapBuildFrame(uint8_t lingo, uint16_t command, bool withTransactionId, uint16_t tid,
                                   const uint8_t* payload, size_t n) {
    const bool extended = lingo == 4;
    // A 4-byte payload for lingo 4 with a transaction id gives 4 + 3 + 2 = 9.
    const uint32_t length = uint32_t(n + (extended ? 3 : 2) + (withTransactionId ? 2 : 0)) & 0xFFFF;
    std::vector<uint8_t> f;
    f.reserve(n + 10);
    f.push_back(IAP_SYNC);
    f.push_back(IAP_START);
    if (length > IAP_SHORT_LENGTH_MAX) {
        f.push_back(0x00);
        f.push_back(uint8_t(length >> 8));
        f.push_back(uint8_t(length));
    } else {
        f.push_back(uint8_t(length));
    }
    f.push_back(lingo);
    if (extended) f.push_back(uint8_t(command >> 8));
    f.push_back(uint8_t(command));
    if (withTransactionId) {
        f.push_back(uint8_t(tid >> 8));
        f.push_back(uint8_t(tid));
    }
    if (n) f.insert(f.end(), payload, payload + n);
    uint8_t sum = 0;
    // Starts at index 2 because FF and 55 are not part of the sum.
    for (size_t i = 2; i < f.size(); ++i)
        sum = uint8_t(sum + f[i]);
    f.push_back(uint8_t(-sum));
    return f;
}

bool IapIsIdOffAck(const std::vector<uint8_t>& packet) {
    return (packet.size() == 4 || packet.size() == 8) && packet[0] == 0x00 && packet[1] == 0x02;
}

uint16_t IapStripTransactionId(std::vector<uint8_t>& packet, bool* idsInUse) {
    // The flag is cleared here but not set again, so later packets pass unchanged until the caller
    // turns ids back on.
    if (IapIsIdOffAck(packet)) *idsInUse = false;
    if (!*idsInUse) return 0;
    // The id follows the command. 00 02 00 07 00 38 yields id 7 and leaves 00 02 00 38.
    size_t at;
    if (!packet.empty() && packet[0] == 4 && packet.size() >= 5)
        at = 3;
    else if (packet.size() >= 4)
        at = 2;
    else
        return 0;
    const uint16_t id = uint16_t(packet[at] << 8 | packet[at + 1]);
    packet.erase(packet.begin() + long(at), packet.begin() + long(at) + 2);
    return id;
}

size_t IapFrameScanner::Need() const {
    switch (m_state) {
    case State::Sync:
    case State::Length:
    case State::Sum:
        return 1;
    case State::LongLength:
        return 2 - m_lenBytes.size();
    case State::Body:
        return m_length - m_body.size();
    }
    return 1;
}

// The skipped count is kept, so it runs on across frames.
void IapFrameScanner::Reset() {
    m_state = State::Sync;
    m_length = 0;
    m_lenBytes.clear();
    m_body.clear();
}

IapFrameScanner::Result IapFrameScanner::Feed(const uint8_t* p, size_t n, size_t* used,
                                              std::vector<uint8_t>* packet) {
    size_t i = 0;
    Result result = Result::More;
    // Stops at the end of a frame, good or bad, so *used can be less than n and the caller must
    // feed the rest again, as FeedAll does.
    while (i < n && result == Result::More) {
        const uint8_t b = p[i];
        switch (m_state) {
        case State::Sync:
            ++i;
            // The FF before a frame counts as skipped too, because the scan looks for 55 alone.
            if (b == IAP_START)
                m_state = State::Length;
            else
                ++m_nSkipped;
            break;
        case State::Length:
            ++i;
            if (b == 0x00) {
                m_state = State::LongLength;
            } else {
                m_length = b;
                m_state = State::Body;
            }
            break;
        case State::LongLength:
            ++i;
            m_lenBytes.push_back(b);
            if (m_lenBytes.size() == 2) {
                m_length = uint32_t(m_lenBytes[0]) << 8 | m_lenBytes[1];
                // A long length of 0 bypasses Body, where Need would return 0 and a caller reading
                // exactly that many bytes would make no progress.
                m_state = m_length ? State::Body : State::Sum;
            }
            break;
        case State::Body: {
            const size_t take = std::min(n - i, size_t(m_length) - m_body.size());
            m_body.insert(m_body.end(), p + i, p + i + take);
            i += take;
            if (m_body.size() == m_length) m_state = State::Sum;
            break;
        }
        case State::Sum: {
            ++i;
            if (IapFrameChecksum(m_length, m_body.data(), m_body.size()) == b) {
                *packet = std::move(m_body);
                result = Result::Packet;
            } else {
                result = Result::BadChecksum;
            }
            // Needed after a good frame as well: m_body was moved from and must be empty before
            // the next one.
            Reset();
            break;
        }
        }
    }
    *used = i;
    return result;
}

void IapFrameScanner::FeedAll(const uint8_t* p, size_t n, std::vector<std::vector<uint8_t>>* packets,
                              int* bad) {
    // Feed consumes at least one byte of a non-empty buffer, so the loop ends. A frame cut off at
    // the end stays in the scanner for the next call.
    while (n > 0) {
        size_t used = 0;
        std::vector<uint8_t> packet;
        const Result r = Feed(p, n, &used, &packet);
        if (r == Result::Packet) packets->push_back(std::move(packet));
        if (r == Result::BadChecksum && bad) ++*bad;
        p += used;
        n -= used;
    }
}
