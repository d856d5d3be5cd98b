/*
 * Checks the MCU frame builders byte by byte and the two scanners that find frames in a received
 * byte stream, one for each direction. Builders write into a caller's buffer and return the
 * length, or 0 when the input or the buffer size is refused. Scanners report a frame, a skip or a
 * need for more bytes, together with the step by which the caller moves on. Everything works on
 * plain arrays, so no port, thread or clock is involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/McuPacket.h"

namespace {

using Bytes = std::vector<BYTE>;

// A refused build returns 0 and so gives an empty vector, which fails the comparison instead of
// exposing uninitialised bytes.
Bytes Command(UINT id, UINT value) {
    BYTE f[8];
    size_t n = McuBuildCommandFrame(f, sizeof(f), id, value);
    return Bytes(f, f + n);
}

// The last byte is id plus value modulo 256, without the two leading bytes: 0x2F + 0x20 = 0x4F,
// and 0xFF + 0x02 = 0x101 leaves 0x01.
TEST(McuFrames, CommandFramesAreByteExact) {
    struct Case {
        UINT id, value;
        Bytes want;
    } cases[] = {
        {2, 1, {0xF8, 0x50, 0x02, 0x01, 0x03}},
        {47, 32, {0xF8, 0x50, 0x2F, 0x20, 0x4F}},
        {2, 300, {0xF8, 0x50, 0x02, 0x2C, 0x2E}},  // value modulo 256
        {0xFF, 0x02, {0xF8, 0x50, 0xFF, 0x02, 0x01}}, // checksum wraps
        {1, 1, {0xF8, 0x50, 0x01, 0x01, 0x02}},
        {256 + 47, 0, {0xF8, 0x50, 0x2F, 0x00, 0x2F}}, // id modulo 256
    };
    for (const auto& c : cases) EXPECT_EQ(Command(c.id, c.value), c.want) << "id " << c.id << " value " << c.value;
}

TEST(McuFrames, StartFrame) {
    BYTE f[4];
    ASSERT_EQ(McuBuildStartFrame(f, sizeof(f)), 4u);
    // Here the second byte is part of the sum, 0x51 + 0x01 = 0x52, whereas a command frame leaves
    // its 0x50 out.
    EXPECT_EQ(Bytes(f, f + 4), (Bytes{0xF8, 0x51, 0x01, 0x52}));
    EXPECT_EQ(McuBuildStartFrame(f, 3), 0u);
}

TEST(McuFrames, CanEnvelope) {
    const BYTE data[] = {0x24, 0x01, 0x05};
    BYTE f[80];
    size_t n = McuBuildCanEnvelope(f, sizeof(f), data, 3);
    // The length byte is the payload plus 2. 0xD5 is the complement of the payload sum 0x2A, and
    // the last byte sums everything from the length byte on: 0x05 + 0x2E + 0x2A + 0xD5 = 0x132,
    // which leaves 0x32.
    EXPECT_EQ(Bytes(f, f + n), (Bytes{0xF8, 0x7D, 0x05, 0x2E, 0x24, 0x01, 0x05, 0xD5, 0x32}));
    BYTE big[65] = {};
    // 64 bytes is the largest payload accepted; six bytes of framing make it 70.
    EXPECT_EQ(McuBuildCanEnvelope(f, sizeof(f), big, 64), 70u);
    EXPECT_EQ(McuBuildCanEnvelope(f, sizeof(f), big, 65), 0u);
    EXPECT_EQ(McuBuildCanEnvelope(f, sizeof(f), big, 0), 0u);
    EXPECT_EQ(McuBuildCanEnvelope(f, 8, data, 3), 0u); // does not fit
}

TEST(McuFrames, UpdateEnvelopeLengthByteWraps) {
    std::vector<BYTE> data(320, 0x01);
    std::vector<BYTE> f(400);
    size_t n = McuBuildUpdateEnvelope(f.data(), f.size(), 7, data.data(), data.size());
    // Five bytes of framing around the 320 of payload.
    ASSERT_EQ(n, 325u);
    EXPECT_EQ(f[0], 0xF8);
    EXPECT_EQ(f[1], 0x5F);
    EXPECT_EQ(f[2], 0x42); // (320 + 2) modulo 256
    EXPECT_EQ(f[3], 7);
    // The sum covers length byte, index and payload; 320 bytes of value 1 add 320, so 66 + 7 + 320
    // = 393 leaves 0x89.
    EXPECT_EQ(f[324], static_cast<BYTE>(0x42 + 7 + 320));
    EXPECT_EQ(McuBuildUpdateEnvelope(f.data(), f.size(), 0, data.data(), 321), 0u);
}

// The MCU side's scanner tells a 320-byte chunk from a 64-byte one with the same length byte.
TEST(McuFrames, HostScannerReadsBothChunkSizes) {
    // The sizes surround the wrap of the length byte: 253 gives 0xFF, 254 gives 0x00, and 64 and
    // 320 both give 0x42.
    for (size_t n : {1u, 64u, 253u, 254u, 255u, 256u, 320u}) {
        std::vector<BYTE> data(n);
        // The varied payload lets the checksum tell the sizes apart. For 320 bytes, the byte where
        // a 64-byte frame would end is 0xC0, while the sum up to there is 0x65.
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(i * 7);
        std::vector<BYTE> f(400);
        size_t len = McuBuildUpdateEnvelope(f.data(), f.size(), 3, data.data(), n);
        McuFrameView v;
        size_t step;
        ASSERT_EQ(McuScanHostFrame(f.data(), len, &v, &step), McuScan::Frame) << n;
        EXPECT_EQ(step, len);
        EXPECT_EQ(v.dataLen, n);
        EXPECT_EQ(v.id, 3);
        // One byte short: wait for the rest.
        EXPECT_EQ(McuScanHostFrame(f.data(), len - 1, &v, &step), McuScan::NeedMore) << n;
    }
}

TEST(McuFrames, HostScannerResynchronises) {
    // Damaged command (bad sum), then a good one.
    Bytes s = {0x00, 0xF8, 0x50, 0x02, 0x01, 0x04, 0xF8, 0x50, 0x02, 0x01, 0x03};
    size_t pos = 0;
    std::vector<std::pair<BYTE, BYTE>> got;
    // The receive loop in small: NeedMore ends it, also on empty input, and any other result must
    // carry a nonzero step or it would spin forever. The view is read only after Frame.
    for (;;) {
        McuFrameView v;
        size_t step;
        McuScan r = McuScanHostFrame(s.data() + pos, s.size() - pos, &v, &step);
        if (r == McuScan::NeedMore) break;
        if (r == McuScan::Frame) got.push_back({v.id, v.value});
        pos += step;
    }
    EXPECT_EQ(pos, s.size());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::pair<BYTE, BYTE>{2, 1}));
}

// Step results of the host's receive scan, one row per situation.
TEST(McuFrames, DeviceScannerSteps) {
    BYTE pkg[MCU_PACKAGE_SIZE];
    BYTE status[MCU_PACKAGE_STATUS_COUNT] = {};
    status[5] = 1;
    McuBuildPackage(pkg, sizeof(pkg), status);
    Bytes goodPkg(pkg, pkg + sizeof(pkg));
    Bytes badPkg = goodPkg;
    // Changing one bit of the last byte spoils the checksum and leaves the length and contents
    // intact.
    badPkg.back() ^= 1;
    BYTE l94[6];
    const BYTE d94[] = {0x12, 0x34};
    McuBuildLongStatus(l94, sizeof(l94), 0x94, d94, 2);
    Bytes bad94(l94, l94 + 6);
    bad94[5] ^= 1;

    // A step of 0 goes with NeedMore, so the bytes are kept for the next read. After a bad
    // checksum the short status and the package move on by only 2 bytes, so a real frame inside
    // the damaged stretch can still be found, while the long status is dropped whole. Rows with a
    // trailing byte show that the step covers just the frame.
    struct Case {
        const char* what;
        Bytes in;
        McuScan result;
        size_t step;
    } cases[] = {
        {"status", {0xF8, 0x70, 0x2D, 0x14, 0x41}, McuScan::Frame, 5},
        {"status bad sum skips the head", {0xF8, 0x70, 0x2D, 0x14, 0x42}, McuScan::Skip, 2},
        {"stray byte", {0x00, 0xF8, 0x70, 0x2D, 0x14}, McuScan::Skip, 1},
        {"four bytes wait", {0xF8, 0x70, 0x07, 0x01}, McuScan::NeedMore, 0},
        {"update ack needs five held", {0xF8, 0x7F, 0x03, 0x00}, McuScan::NeedMore, 0},
        {"update ack", {0xF8, 0x7F, 0x03, 0x00, 0x00}, McuScan::Frame, 4},
        {"unknown type", {0xF8, 0x33, 0x00, 0x00, 0x00}, McuScan::Skip, 1},
        {"package", goodPkg, McuScan::Frame, 183},
        {"package bad sum skips the head", badPkg, McuScan::Skip, 2},
        {"partial package", Bytes(goodPkg.begin(), goodPkg.begin() + 100), McuScan::NeedMore, 0},
        {"long 0x94", Bytes(l94, l94 + 6), McuScan::Frame, 6},
        {"long 0x94 bad sum skips whole", bad94, McuScan::Skip, 6},
        {"long 0x90 incomplete", {0xF8, 0x70, 0x90, 0x41, 0x42, 0x43}, McuScan::NeedMore, 0},
        {"CAN payload incomplete", {0xF8, 0x7D, 0x40, 0x01, 0x02, 0x03}, McuScan::NeedMore, 0},
        {"CAN payload", {0xF8, 0x7D, 0x01, 0xFF, 0x00}, McuScan::Frame, 5},
        {"empty text", {0xF8, 0x7E, 0x00, 0x00, 0x11}, McuScan::Frame, 4},
    };
    for (const auto& c : cases) {
        McuFrameView v;
        // A value no row expects, so a scanner that left the step unwritten would fail even where
        // 0 is wanted.
        size_t step = 99;
        EXPECT_EQ(McuScanDeviceFrame(c.in.data(), c.in.size(), &v, &step), c.result) << c.what;
        EXPECT_EQ(step, c.step) << c.what;
    }
}

TEST(McuFrames, LongStatusBuilderChecksLength) {
    BYTE f[80];
    BYTE d[64] = {};
    // Id 0x90 takes exactly 64 data bytes, plus four of framing; one byte fewer is refused, not
    // padded.
    EXPECT_EQ(McuBuildLongStatus(f, sizeof(f), 0x90, d, 64), 68u);
    EXPECT_EQ(McuBuildLongStatus(f, sizeof(f), 0x90, d, 63), 0u);
    EXPECT_EQ(McuBuildLongStatus(f, sizeof(f), 0x45, d, 1), 0u); // not a long id
    EXPECT_EQ(McuBuildStatusFrame(f, sizeof(f), 0x95, 1), 0u);   // long ids have no 5-byte form
    EXPECT_EQ(McuBuildStatusFrame(f, sizeof(f), 0x97, 1), 5u);   // 0x97 is a plain status
}

} // namespace
