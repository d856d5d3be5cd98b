// The MCU link's frames: builders for both directions, the frame scanners of both directions
// and the queued packet of the packet senders. Every frame starts with 0xF8; sums are 8-bit.
#pragma once

#include "platform/Types.h"

constexpr BYTE MCU_FRAME_HEAD = 0xF8;

// Host to MCU.
constexpr BYTE MCU_FRAME_COMMAND = 0x50;      // F8 50 ID VAL CHK
constexpr BYTE MCU_FRAME_START = 0x51;        // F8 51 01 52
constexpr BYTE MCU_FRAME_UPDATE_CHUNK = 0x5F; // F8 5F LEN IDX DATA CHK
// MCU to host.
constexpr BYTE MCU_FRAME_STATUS = 0x70;     // F8 70 ID VAL CHK (long forms for 0x8F-0x99)
constexpr BYTE MCU_FRAME_PACKAGE = 0x71;    // F8 71 S0..S179 CHK
constexpr BYTE MCU_FRAME_BLOCK = 0x7C;      // F8 7C LEN D X
constexpr BYTE MCU_FRAME_CAN = 0x7D;        // F8 7D LEN D X (both directions)
constexpr BYTE MCU_FRAME_TEXT = 0x7E;       // F8 7E LEN D X
constexpr BYTE MCU_FRAME_UPDATE_ACK = 0x7F; // F8 7F ACK X

constexpr size_t MCU_COMMAND_FRAME_SIZE = 5;
constexpr size_t MCU_START_FRAME_SIZE = 4;
constexpr size_t MCU_STATUS_FRAME_SIZE = 5;
constexpr size_t MCU_PACKAGE_SIZE = 183;
constexpr size_t MCU_PACKAGE_STATUS_COUNT = 180; // the package carries ids 0..179
constexpr size_t MCU_UPDATE_ACK_SIZE = 4;
// Longest frame of either direction: F8 5F with 320 data bytes.
constexpr size_t MCU_MAX_FRAME_SIZE = 325;
// Longest MCU-to-host frame (F8 7C/7D/7E with 255 payload bytes).
constexpr size_t MCU_MAX_DEVICE_FRAME_SIZE = 259;

// Queued packets (CAN-box frames, update chunks).
constexpr DWORD MCU_PACKET_MAX_DATA = 320;
constexpr DWORD MCU_CAN_PACKET_MAX_DATA = 64;
constexpr BYTE CAN_BOX_FRAME_HEAD = 0x2E;
constexpr BYTE CAN_BOX_ACK_OK = 0xFF;
constexpr BYTE CAN_BOX_ACK_BAD = 0xF0;

// One queued packet of a CMcuPacketSender; owned by the queue until sent or skipped.
struct McuPacket {
    DWORD dwSeq;                     // the sender's counter at enqueue time
    DWORD dwLength;                  // 1..MCU_PACKET_MAX_DATA
    BYTE data[MCU_PACKET_MAX_DATA];  // the first dwLength used
    DWORD dwDelay;                   // ms to sleep before sending
    BOOL bCancelled;
    int iKey;                        // chosen by the caller, cancels groups
    McuPacket* pNext;
};

// 8-bit sum of n bytes.
BYTE McuSum8(const BYTE* p, size_t n);

// ---- builders: each writes into out (capacity cap) and returns the frame size, 0 when the
// input is out of range or the frame does not fit -----------------------------------------------
size_t McuBuildCommandFrame(BYTE* out, size_t cap, UINT id, UINT value);
size_t McuBuildStartFrame(BYTE* out, size_t cap);
// F8 7D (n+2) 2E data ~sum(data) sum(bytes 2..n+4); n = 1..64. Total n + 6.
size_t McuBuildCanEnvelope(BYTE* out, size_t cap, const BYTE* data, size_t n);
// F8 7D 01 code (code+1): the head unit's acknowledgement of a CAN-box frame.
size_t McuBuildCanAck(BYTE* out, size_t cap, BYTE code);
// F8 5F (n+2)%256 index data sum(bytes 2..n+3); n = 1..320. Total n + 5.
size_t McuBuildUpdateEnvelope(BYTE* out, size_t cap, BYTE index, const BYTE* data, size_t n);

// MCU to host (the simulator and tests).
size_t McuBuildStatusFrame(BYTE* out, size_t cap, BYTE id, BYTE value);
// status: MCU_PACKAGE_STATUS_COUNT bytes.
size_t McuBuildPackage(BYTE* out, size_t cap, const BYTE* status);
// Long status frames of ids 0x8F-0x96, 0x98, 0x99: data holds exactly the frame's data bytes
// (8 for 0x8F, 64 for 0x90-0x93, 2 for 0x94 and 0x98, 16 for 0x95, 10 for 0x96, 12 for 0x99).
size_t McuBuildLongStatus(BYTE* out, size_t cap, BYTE id, const BYTE* data, size_t n);
// F8 type LEN data X for type 0x7C, 0x7D, 0x7E; X = sum of LEN and data (not checked by the host).
size_t McuBuildDataFrame(BYTE* out, size_t cap, BYTE type, const BYTE* data, size_t n);
size_t McuBuildUpdateAck(BYTE* out, size_t cap, BYTE ack);

// Length of an F8 70 frame by its id (5 for plain status ids).
size_t McuStatusFrameLength(BYTE id);
// True for the status ids whose F8 70 frame carries more than one value byte.
bool McuIsLongStatus(BYTE id);

// ---- scanners -------------------------------------------------------------------------------------
enum class McuScan {
    NeedMore, // the frame at p is not complete yet (or fewer than the minimum bytes are held)
    Skip,     // no frame at p: step over *step bytes
    Frame,    // a checked frame of *step bytes at p
};

struct McuFrameView {
    BYTE type = 0;
    BYTE id = 0;               // status id / command id / ack byte / chunk index
    BYTE value = 0;            // status or command value
    const BYTE* data = nullptr; // payload (long status data, package status, 7C/7D/7E payload, chunk)
    size_t dataLen = 0;
};

// One step of the host's receive scan at p with avail bytes held. A step is taken only with at
// least five bytes held. Long checked status frames with a wrong sum are skipped whole; the
// 5-byte status frame and the package skip only their two head bytes, so a frame that starts
// inside them is still found.
McuScan McuScanDeviceFrame(const BYTE* p, size_t avail, McuFrameView* frame, size_t* step);
// One step of the MCU side's receive scan (host frames F8 50, 51, 5F, 7D). A damaged frame skips
// its head byte only.
McuScan McuScanHostFrame(const BYTE* p, size_t avail, McuFrameView* frame, size_t* step);
