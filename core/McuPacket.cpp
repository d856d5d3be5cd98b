/*
 * Turns ids, values and payloads into F8 frames and finds such frames again in a received byte
 * stream. The builders check input and capacity before the first write, so a return of 0 leaves
 * out untouched. The scanners judge one position per call and keep no state: the caller moves on
 * by *step after Skip or Frame and holds its bytes after NeedMore. Payloads are not copied, so a
 * view's data pointer is good only while the scanned buffer keeps those bytes. The length and sum
 * rules of the long status ids are shared by their builder and the device scanner.
 */
#include "core/McuPacket.h"

#include <cstring>

BYTE McuSum8(const BYTE* p, size_t n) {
    BYTE s = 0;
    // The cast drops the carry at each addition, so the result is the total modulo 256: 0xF0 +
    // 0x20 gives 0x10.
    for (size_t i = 0; i < n; ++i) s = static_cast<BYTE>(s + p[i]);
    return s;
}

size_t McuBuildCommandFrame(BYTE* out, size_t cap, UINT id, UINT value) {
    if (!out || cap < MCU_COMMAND_FRAME_SIZE) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_COMMAND;
    // Only the low bytes travel: a value of 300 goes out as 44, and the sum is taken from the cut
    // bytes.
    out[2] = static_cast<BYTE>(id & 0xFF);
    out[3] = static_cast<BYTE>(value & 0xFF);
    out[4] = static_cast<BYTE>(out[2] + out[3]);
    return MCU_COMMAND_FRAME_SIZE;
}

size_t McuBuildStartFrame(BYTE* out, size_t cap) {
    if (!out || cap < MCU_START_FRAME_SIZE) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_START;
    out[2] = 0x01;
    out[3] = 0x52;
    return MCU_START_FRAME_SIZE;
}

size_t McuBuildCanEnvelope(BYTE* out, size_t cap, const BYTE* data, size_t n) {
    if (!out || !data || n == 0 || n > MCU_CAN_PACKET_MAX_DATA || cap < n + 6) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_CAN;
    // LEN counts the 0x2E, the data and the inner sum. With n = 3 it is 5 and the frame has 9
    // bytes, the LEN + 4 that McuScanHostFrame computes.
    out[2] = static_cast<BYTE>(n + 2);
    out[3] = CAN_BOX_FRAME_HEAD;
    std::memcpy(out + 4, data, n);
    // The inner sum is inverted and leaves out the 0x2E; the outer one runs from LEN through the
    // inner sum. Data 01 02 gives 0xFC inside, then 04 + 2E + 01 + 02 + FC = 0x31 outside.
    out[n + 4] = static_cast<BYTE>(~McuSum8(data, n));
    out[n + 5] = McuSum8(out + 2, n + 3);
    return n + 6;
}

size_t McuBuildCanAck(BYTE* out, size_t cap, BYTE code) {
    if (!out || cap < 5) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_CAN;
    out[2] = 0x01;
    out[3] = code;
    // LEN 1 plus the code is the sum from byte 2, which McuScanHostFrame checks; code 0xFF wraps
    // to 0x00.
    out[4] = static_cast<BYTE>(code + 1);
    return 5;
}

size_t McuBuildUpdateEnvelope(BYTE* out, size_t cap, BYTE index, const BYTE* data, size_t n) {
    if (!out || !data || n == 0 || n > MCU_PACKET_MAX_DATA || cap < n + 5) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_UPDATE_CHUNK;
    // 320 data bytes give 322, stored as 66, which is also the byte for 64 data bytes.
    // McuScanHostFrame has to try both.
    out[2] = static_cast<BYTE>((n + 2) & 0xFF);
    out[3] = index;
    std::memcpy(out + 4, data, n);
    out[n + 4] = McuSum8(out + 2, n + 2);
    return n + 5;
}

size_t McuBuildStatusFrame(BYTE* out, size_t cap, BYTE id, BYTE value) {
    // A long id is refused because the device scanner takes the length from the id and would wait
    // for more than these five bytes.
    if (!out || cap < MCU_STATUS_FRAME_SIZE || McuIsLongStatus(id)) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_STATUS;
    out[2] = id;
    out[3] = value;
    out[4] = static_cast<BYTE>(id + value);
    return MCU_STATUS_FRAME_SIZE;
}

size_t McuBuildPackage(BYTE* out, size_t cap, const BYTE* status) {
    if (!out || !status || cap < MCU_PACKAGE_SIZE) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_PACKAGE;
    std::memcpy(out + 2, status, MCU_PACKAGE_STATUS_COUNT);
    out[MCU_PACKAGE_SIZE - 1] = McuSum8(status, MCU_PACKAGE_STATUS_COUNT);
    return MCU_PACKAGE_SIZE;
}

// Must agree with McuIsLongStatus: the scanner takes the size from here, but asks the other
// function whether the bytes are one value or a payload. 0x97 is in neither list and stays a plain
// 5-byte frame.
size_t McuStatusFrameLength(BYTE id) {
    switch (id) {
    case 0x8F: return 12;
    case 0x90:
    case 0x91:
    case 0x92:
    case 0x93: return 68;
    case 0x94: return 6;
    case 0x95: return 20;
    case 0x96: return 14;
    case 0x98: return 6;
    case 0x99: return 16;
    default: return MCU_STATUS_FRAME_SIZE;
    }
}

bool McuIsLongStatus(BYTE id) {
    return (id >= 0x8F && id <= 0x96) || id == 0x98 || id == 0x99;
}

namespace {
// Long ids whose last byte is a sum of bytes 2..len-2; 0x8F and 0x90-0x93 end in an unchecked byte.
bool LongStatusChecked(BYTE id) {
    return id == 0x94 || id == 0x95 || id == 0x96 || id == 0x98 || id == 0x99;
}
} // namespace

size_t McuBuildLongStatus(BYTE* out, size_t cap, BYTE id, const BYTE* data, size_t n) {
    if (!out || !data || !McuIsLongStatus(id)) return 0;
    const size_t len = McuStatusFrameLength(id);
    // Head, type, id and the last byte take four places, so 0x94 with length 6 needs exactly 2
    // data bytes.
    if (n != len - 4 || cap < len) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_STATUS;
    out[2] = id;
    std::memcpy(out + 3, data, n);
    out[len - 1] = LongStatusChecked(id) ? McuSum8(out + 2, len - 3) : 0;
    return len;
}

size_t McuBuildDataFrame(BYTE* out, size_t cap, BYTE type, const BYTE* data, size_t n) {
    if (!out || !data || n > 255 || cap < n + 4) return 0;
    if (type != MCU_FRAME_BLOCK && type != MCU_FRAME_CAN && type != MCU_FRAME_TEXT) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = type;
    out[2] = static_cast<BYTE>(n);
    if (n) std::memcpy(out + 3, data, n);
    out[n + 3] = McuSum8(out + 2, n + 1);
    return n + 4;
}

size_t McuBuildUpdateAck(BYTE* out, size_t cap, BYTE ack) {
    if (!out || cap < MCU_UPDATE_ACK_SIZE) return 0;
    out[0] = MCU_FRAME_HEAD;
    out[1] = MCU_FRAME_UPDATE_ACK;
    out[2] = ack;
    // This sum starts at the type byte, not at byte 2: ack 5 gives 0x84.
    out[3] = static_cast<BYTE>(MCU_FRAME_UPDATE_ACK + ack);
    return MCU_UPDATE_ACK_SIZE;
}

McuScan McuScanDeviceFrame(const BYTE* p, size_t avail, McuFrameView* f, size_t* step) {
    *step = 0;
    *f = McuFrameView{};
    // Five bytes cover a whole plain status frame, so p[1] to p[4] can be read below without
    // another check.
    if (avail < 5) return McuScan::NeedMore;
    if (p[0] != MCU_FRAME_HEAD) {
        *step = 1;
        return McuScan::Skip;
    }
    const BYTE type = p[1];
    f->type = type;
    switch (type) {
    case MCU_FRAME_PACKAGE:
        if (avail < MCU_PACKAGE_SIZE) return McuScan::NeedMore;
        if (McuSum8(p + 2, MCU_PACKAGE_STATUS_COUNT) != p[MCU_PACKAGE_SIZE - 1]) {
            *step = 2;
            return McuScan::Skip;
        }
        f->data = p + 2;
        f->dataLen = MCU_PACKAGE_STATUS_COUNT;
        *step = MCU_PACKAGE_SIZE;
        return McuScan::Frame;
    case MCU_FRAME_STATUS: {
        const BYTE id = p[2];
        const size_t len = McuStatusFrameLength(id);
        if (avail < len) return McuScan::NeedMore;
        f->id = id;
        if (!McuIsLongStatus(id)) {
            if (static_cast<BYTE>(p[2] + p[3]) != p[4]) {
                *step = 2;
                return McuScan::Skip;
            }
            f->value = p[3];
            *step = MCU_STATUS_FRAME_SIZE;
            return McuScan::Frame;
        }
        *step = len;
        // For 0x94 the sum covers p[2] to p[4] and is compared with p[5]. Ids without a sum are
        // accepted by length alone.
        if (LongStatusChecked(id) && McuSum8(p + 2, len - 3) != p[len - 1]) return McuScan::Skip;
        f->data = p + 3;
        f->dataLen = len - 4;
        return McuScan::Frame;
    }
    case MCU_FRAME_BLOCK:
    case MCU_FRAME_CAN:
    case MCU_FRAME_TEXT: {
        // LEN counts the payload alone; head, type, LEN and the last byte add 4. A LEN of 255
        // gives 259, the longest device frame.
        const size_t len = static_cast<size_t>(p[2]) + 4;
        if (avail < len) return McuScan::NeedMore;
        f->data = p + 3;
        f->dataLen = p[2];
        *step = len;
        return McuScan::Frame;
    }
    case MCU_FRAME_UPDATE_ACK:
        f->id = p[2];
        *step = MCU_UPDATE_ACK_SIZE;
        return McuScan::Frame;
    default:
        *step = 1;
        return McuScan::Skip;
    }
}

McuScan McuScanHostFrame(const BYTE* p, size_t avail, McuFrameView* f, size_t* step) {
    *step = 0;
    *f = McuFrameView{};
    if (avail < 1) return McuScan::NeedMore;
    // Unlike the device scan, this one can reject a wrong first byte with a single byte held.
    if (p[0] != MCU_FRAME_HEAD) {
        *step = 1;
        return McuScan::Skip;
    }
    if (avail < 2) return McuScan::NeedMore;
    const BYTE type = p[1];
    f->type = type;
    switch (type) {
    case MCU_FRAME_COMMAND:
        if (avail < MCU_COMMAND_FRAME_SIZE) return McuScan::NeedMore;
        // A break leads to the shared exit, which steps over the head byte alone, so a frame that
        // starts inside the damaged one is still found.
        if (static_cast<BYTE>(p[2] + p[3]) != p[4]) break;
        f->id = p[2];
        f->value = p[3];
        *step = MCU_COMMAND_FRAME_SIZE;
        return McuScan::Frame;
    case MCU_FRAME_START:
        if (avail < MCU_START_FRAME_SIZE) return McuScan::NeedMore;
        if (p[2] != 0x01 || p[3] != 0x52) break;
        f->id = p[2];
        *step = MCU_START_FRAME_SIZE;
        return McuScan::Frame;
    case MCU_FRAME_CAN: {
        if (avail < 3) return McuScan::NeedMore;
        const size_t len = static_cast<size_t>(p[2]) + 4;
        if (p[2] == 0) break;
        if (avail < len) return McuScan::NeedMore;
        if (McuSum8(p + 2, len - 3) != p[len - 1]) break;
        f->data = p + 3;
        f->dataLen = p[2];
        *step = len;
        return McuScan::Frame;
    }
    case MCU_FRAME_UPDATE_CHUNK: {
        if (avail < 3) return McuScan::NeedMore;
        // The length byte holds (n + 2) modulo 256, so a long chunk and a short one can share it;
        // the sum tells them apart.
        const size_t lenByte = p[2];
        size_t candidates[2];
        int count = 0;
        // LEN 66 yields 64 and 320, LEN 2 only 256, and LEN 100 only 98, because 354 is over the
        // limit.
        if (lenByte >= 3) candidates[count++] = lenByte - 2;
        if (lenByte + 254 <= MCU_PACKET_MAX_DATA) candidates[count++] = lenByte + 254;
        for (int i = 0; i < count; ++i) {
            const size_t n = candidates[i];
            // The short length is tried first. If its sum fails, the long one cannot be judged
            // until its own bytes are held, up to 325.
            if (avail < n + 5) return McuScan::NeedMore;
            if (McuSum8(p + 2, n + 2) == p[n + 4]) {
                f->id = p[3];
                f->data = p + 4;
                f->dataLen = n;
                *step = n + 5;
                return McuScan::Frame;
            }
        }
        break;
    }
    default:
        break;
    }
    *step = 1;
    return McuScan::Skip;
}
