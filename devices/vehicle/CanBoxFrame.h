// The CAN box's frames, both directions, and the scanner of a run of CAN-box bytes. They travel
// inside MCU frames F8 7D (core/McuPacket.h builds the envelope; the queue stores type, length
// and data only). Shared by the vehicle wrapper, the simulated box, the fuzz target and the tests.
//
//   frame:  2E TYPE N D0 .. D(N-1) CHK      CHK = 0xFF XOR (TYPE + N + D0 + .. + D(N-1)) mod 256
//   single bytes: FF acknowledges a frame (good checksum), F0 rejects it (bad checksum).
#pragma once

#include <cstddef>

#include "core/McuPacket.h"
#include "platform/Types.h"

constexpr size_t CAN_BOX_MAX_DATA = 255;
constexpr size_t CAN_BOX_MAX_FRAME = CAN_BOX_MAX_DATA + 4;

// Box to head unit.
constexpr BYTE CAN_BOX_TYPE_KEY = 0x20;         // d0 key code, d1 state (1 pressed, 0 released)
constexpr BYTE CAN_BOX_TYPE_AIRCON = 0x21;      // 5: status, fan, left temp, right temp, direction
constexpr BYTE CAN_BOX_TYPE_RADAR_REAR = 0x22;  // 4: sensors 4-7
constexpr BYTE CAN_BOX_TYPE_RADAR_FRONT = 0x23; // 4: sensors 0-3
constexpr BYTE CAN_BOX_TYPE_GEAR = 0x24;        // d0 bit 0 reverse, bit 1 park
constexpr BYTE CAN_BOX_TYPE_PARK_ASSIST = 0x25; // d0 bit 0 radar on, bit 1 assist on
constexpr BYTE CAN_BOX_TYPE_VEHICLE = 0x41;     // d0 sub: 1 body (2), 2 driving data (13), 3 lamps (2)
constexpr BYTE CAN_BOX_SUB_BODY = 1;
constexpr BYTE CAN_BOX_SUB_DRIVE = 2;
constexpr BYTE CAN_BOX_SUB_LAMPS = 3;
constexpr BYTE CAN_BOX_LEN_BODY = 2;
constexpr BYTE CAN_BOX_LEN_DRIVE = 13;
constexpr BYTE CAN_BOX_LEN_LAMPS = 2;
constexpr BYTE CAN_BOX_LEN_AIRCON = 5;
constexpr BYTE CAN_BOX_LEN_RADAR = 4;

// Head unit to box.
constexpr BYTE CAN_BOX_TYPE_REQUEST = 0x90; // 90 02 41 sub (driving data), 90 01 21 (air conditioning)
constexpr BYTE CAN_BOX_TYPE_SOURCE = 0xC0;  // C0 02 code state
constexpr BYTE CAN_BOX_TYPE_RADIO = 0xC2;   // C2 04 band freq-low freq-high preset
constexpr BYTE CAN_BOX_TYPE_TRACK = 0xC3;   // C3 06 six bytes of two words, most significant first
constexpr BYTE CAN_BOX_TYPE_HOST = 0xC4;    // C4 01 value

// One frame, decoded or to be sent.
struct CanBoxFrame {
    BYTE type = 0;
    BYTE length = 0;
    BYTE data[CAN_BOX_MAX_DATA] = {};

    // 0xFF XOR the 8-bit sum of type, length and the data.
    BYTE Checksum() const;
    // 2E type length data checksum; the frame's size, 0 when it does not fit.
    size_t Encode(BYTE* out, size_t cap) const;
    // type length data: what the head unit queues (the sender adds head and checksum).
    size_t EncodeBody(BYTE* out, size_t cap) const;
    // A frame of n data bytes; false when n is above CAN_BOX_MAX_DATA.
    static bool Make(BYTE type, const BYTE* data, size_t n, CanBoxFrame* out);
};

// The checksum of the bytes type, length, data (count bytes).
BYTE CanBoxChecksum(const BYTE* body, size_t count);

enum class CanBoxScan {
    NeedMore,    // a frame starts at p but its bytes are not all held yet
    Frame,       // a frame with a good checksum of *step bytes
    BadChecksum, // a whole frame of *step bytes whose checksum is wrong
    Ack,         // the byte FF
    Other,       // any other byte (F0 included): skipped
};

// One step of a scan at p with avail bytes held. For Frame and BadChecksum, frame (when given)
// receives the type, length and data. Never reads past avail.
CanBoxScan CanBoxScanStep(const BYTE* p, size_t avail, CanBoxFrame* frame, size_t* step);

// The receive side of a run of payloads: scans each payload, keeps a frame that is cut at the end
// of a payload until the next one completes it, and reports what it finds in order.
class CCanBoxScanner {
  public:
    // A kept frame older than this when the next payload arrives is dropped (the box never sends
    // a frame in pieces that far apart).
    static constexpr DWORD kCarryMaxAgeMs = 1000;

    class Sink {
      public:
        virtual ~Sink() = default;
        // The head byte 2E of a frame was seen (also of a frame that is still incomplete).
        virtual void OnFrameStart() = 0;
        // A whole frame: good says whether its checksum holds.
        virtual void OnFrame(const CanBoxFrame& frame, bool good) = 0;
        virtual void OnAckByte() = 0;
        // A kept incomplete frame was dropped: held bytes of needed.
        virtual void OnDropped(size_t held, size_t needed) = 0;
    };

    // Scans one payload. The sink is told of every step, in payload order.
    void Feed(const BYTE* payload, size_t n, Sink& sink);
    // Bytes of an incomplete frame kept for the next payload.
    size_t CarriedBytes() const { return m_carried; }
    void Reset() { m_carried = 0; }

  private:
    // The frame's whole size once its length byte is known, else 0.
    size_t NeededForCarry() const;

    BYTE m_carry[CAN_BOX_MAX_FRAME] = {};
    size_t m_carried = 0;
    DWORD m_carryTime = 0;
};
