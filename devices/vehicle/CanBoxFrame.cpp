/*
 * Builds CAN box frames and finds them again in a stream of payloads. The stateless step function
 * classifies what starts at a given byte; the scanner calls it repeatedly, carries a cut frame
 * over to the next payload and reports to its sink. Type, length and data are covered by the
 * checksum, the head byte is not.
 */
#include "devices/vehicle/CanBoxFrame.h"

#include <cstring>

#include "platform/Kernel.h"

BYTE CanBoxChecksum(const BYTE* body, size_t count) {
    // For the body 20 02 01 01 the sum is 24 hex, so the checksum is DB.
    return static_cast<BYTE>(0xFF ^ McuSum8(body, count));
}

BYTE CanBoxFrame::Checksum() const {
    BYTE s = static_cast<BYTE>(type + length);
    s = static_cast<BYTE>(s + McuSum8(data, length));
    return static_cast<BYTE>(0xFF ^ s);
}

size_t CanBoxFrame::Encode(BYTE* out, size_t cap) const {
    const size_t size = static_cast<size_t>(length) + 4;
    if (!out || cap < size) return 0;
    out[0] = CAN_BOX_FRAME_HEAD;
    out[1] = type;
    out[2] = length;
    std::memcpy(out + 3, data, length);
    out[3 + length] = Checksum();
    return size;
}

size_t CanBoxFrame::EncodeBody(BYTE* out, size_t cap) const {
    const size_t size = static_cast<size_t>(length) + 2;
    if (!out || cap < size) return 0;
    out[0] = type;
    out[1] = length;
    std::memcpy(out + 2, data, length);
    return size;
}

bool CanBoxFrame::Make(BYTE type, const BYTE* data, size_t n, CanBoxFrame* out) {
    // Null data is accepted only for an empty frame.
    if (!out || n > CAN_BOX_MAX_DATA || (n && !data)) return false;
    out->type = type;
    out->length = static_cast<BYTE>(n);
    if (n) std::memcpy(out->data, data, n);
    return true;
}

CanBoxScan CanBoxScanStep(const BYTE* p, size_t avail, CanBoxFrame* frame, size_t* step) {
    *step = 0;
    if (!p || avail == 0) return CanBoxScan::NeedMore;
    if (p[0] == CAN_BOX_ACK_OK) {
        *step = 1;
        return CanBoxScan::Ack;
    }
    if (p[0] != CAN_BOX_FRAME_HEAD) {
        *step = 1;
        return CanBoxScan::Other;
    }
    if (avail < 3) return CanBoxScan::NeedMore;
    const size_t n = p[2];
    // The length byte leaves out head, type, length and checksum, hence the 4: N = 2 makes a frame
    // of 6 bytes.
    if (avail < n + 4) return CanBoxScan::NeedMore;
    *step = n + 4;
    // The frame is filled before the checksum is tested, so a bad one is handed out too.
    if (frame) {
        frame->type = p[1];
        frame->length = static_cast<BYTE>(n);
        std::memcpy(frame->data, p + 3, n);
    }
    return CanBoxChecksum(p + 1, n + 2) == p[n + 3] ? CanBoxScan::Frame : CanBoxScan::BadChecksum;
}

size_t CCanBoxScanner::NeededForCarry() const {
    return m_carried >= 3 ? static_cast<size_t>(m_carry[2]) + 4 : 0;
}

void CCanBoxScanner::Feed(const BYTE* payload, size_t n, Sink& sink) {
    if (!payload || n == 0) return;
    size_t pos = 0;
    CanBoxFrame frame;
    if (m_carried) {
        // Unsigned subtraction keeps the age right when the tick count wraps round to 0.
        if (GetTickCount() - m_carryTime > kCarryMaxAgeMs) {
            sink.OnDropped(m_carried, NeededForCarry());
            m_carried = 0;
        } else {
            // Complete the kept frame from the front of this payload: the length byte first.
            while (pos < n && m_carried < 3)
                m_carry[m_carried++] = payload[pos++];
            const size_t need = NeededForCarry();
            if (need) {
                // Takes no more than the frame lacks: with 4 of 6 bytes held and 5 arriving, 2 are
                // taken and the other 3 are scanned below.
                const size_t take = need - m_carried < n - pos ? need - m_carried : n - pos;
                std::memcpy(m_carry + m_carried, payload + pos, take);
                m_carried += take;
                pos += take;
            }
            // The carry time is not renewed here, so the age runs from the frame's first piece.
            if (!need || m_carried < need) return; // still waiting; the payload is all in the carry
            size_t step = 0;
            const CanBoxScan r = CanBoxScanStep(m_carry, m_carried, &frame, &step);
            m_carried = 0;
            // No OnFrameStart here: it was sent when the frame was put in the carry.
            sink.OnFrame(frame, r == CanBoxScan::Frame);
        }
    }
    while (pos < n) {
        size_t step = 0;
        const CanBoxScan r = CanBoxScanStep(payload + pos, n - pos, &frame, &step);
        switch (r) {
        case CanBoxScan::NeedMore:
            sink.OnFrameStart();
            // This fits the carry, because a rest that needs more is shorter than the largest
            // frame.
            std::memcpy(m_carry, payload + pos, n - pos);
            m_carried = n - pos;
            m_carryTime = GetTickCount();
            return;
        case CanBoxScan::Frame:
        case CanBoxScan::BadChecksum:
            sink.OnFrameStart();
            sink.OnFrame(frame, r == CanBoxScan::Frame);
            break;
        case CanBoxScan::Ack:
            sink.OnAckByte();
            break;
        case CanBoxScan::Other:
            break;
        }
        pos += step;
    }
}
