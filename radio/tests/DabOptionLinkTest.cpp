// The DAB option link: frames byte for byte, SLIP escaping, the option block's markers, and the
// pending table filling up and freeing itself after the answer's time-out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Kernel.h"
#include "radio/DabOptionLink.h"

namespace {

using Bytes = std::vector<BYTE>;

// Empties the ring, so each call returns just the frames queued since the one before.
std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    Bytes f;
    while (DabPopFrame(&f))
        out.push_back(f);
    return out;
}

Bytes g_saved;
// Save hook: keeps a copy of the last block only, which is what the marker checks read.
void Save(const BYTE* block, DWORD n) {
    g_saved.assign(block, block + n);
}

// Markers are stored low byte first, so they are put together by hand and don't depend on the
// host's byte order.
DWORD Marker(size_t at) {
    return DWORD(g_saved[at]) | DWORD(g_saved[at + 1]) << 8 | DWORD(g_saved[at + 2]) << 16 |
           DWORD(g_saved[at + 3]) << 24;
}

class DabLink : public ::testing::Test {
  protected:
    // With the virtual clock, time-outs pass only through AdvanceClock and the tests needn't wait.
    static void SetUpTestSuite() { plat::UseVirtualClock(); }
    void SetUp() override {
        // Also restarts the sequence, which is why the expected frames begin with number 1.
        DabResetLink();
        DabSetHooks(&Save, nullptr);
        g_saved.clear();
    }
};

TEST_F(DabLink, ServiceLinkFramesAreNumberedEncodedAndMarked) {
    EXPECT_TRUE(DabSetServiceLink(TRUE));
    // Bytes 1 and 2 hold the sequence number, and the same number follows the closing 0xC0 as a
    // tag. Turning the link on takes three frames.
    const std::vector<Bytes> on = {
        {0xC0, 0x00, 0x01, 0x04, 0x01, 0x02, 0x14, 0x14, 0x00, 0x00, 0x01, 0x01, 0xEF, 0xC0, 0x00, 0x01},
        {0xC0, 0x00, 0x02, 0x06, 0x01, 0x02, 0x20, 0x01, 0x00, 0x01, 0xEF, 0xC0, 0x00, 0x02},
        {0xC0, 0x00, 0x03, 0x06, 0x01, 0x02, 0x20, 0x03, 0x00, 0x01, 0xEF, 0xC0, 0x00, 0x03},
    };
    EXPECT_EQ(on, Drain());
    ASSERT_EQ(size_t(DAB_OPTION_BLOCK_SIZE), g_saved.size());
    EXPECT_EQ(DAB_OPTION_MARKER, Marker(4896));
    EXPECT_EQ(0u, Marker(4892));
    BYTE v;
    DabGetServiceLink(&v);
    EXPECT_EQ(3, v);

    EXPECT_TRUE(DabSetServiceLink(FALSE));
    std::vector<Bytes> off = Drain();
    ASSERT_EQ(3u, off.size());
    // A frame ends with value, 0xEF, 0xC0 and two tag bytes, so the value is the fifth byte from
    // the end.
    for (const Bytes& f : off)
        EXPECT_EQ(0x00, f[f.size() - 5]) << "value byte before the end byte";
    EXPECT_EQ(0u, Marker(4896));
}

TEST_F(DabLink, TaAndLBandToggleBackAndForth) {
    DabToggleTA();
    DabToggleTA();
    std::vector<Bytes> ta = Drain();
    ASSERT_EQ(2u, ta.size());
    EXPECT_EQ((Bytes{0xC0, 0x00, 0x01, 0x04, 0x01, 0x02, 0x16, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x07, 0xFF,
                     0xEF, 0xC0, 0x00, 0x01}),
              ta[0]);
    // Bytes 11 to 14 are the four value bytes: 00 00 07 FF switches TA on, all zeros switch it
    // off.
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x00}), Bytes(ta[1].begin() + 11, ta[1].begin() + 15));
    EXPECT_EQ(0u, Marker(4900));

    DabToggleLBand();
    BYTE lband;
    DabGetLBand(&lband);
    EXPECT_EQ(1, lband);
    EXPECT_EQ(DAB_OPTION_MARKER, Marker(4892));
    std::vector<Bytes> band = Drain();
    ASSERT_EQ(1u, band.size());
    EXPECT_EQ(0x05, band[0][11]);
}

TEST_F(DabLink, SlipEscapesAndSequenceSkipsZero) {
    const BYTE frame[] = {0x01, 0xC0, 0xDB, 0x02};
    // 0xC0 becomes DB DC and 0xDB becomes DB DD, while the tag is appended after the closing 0xC0.
    EXPECT_EQ((Bytes{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0, 0x12, 0x34}),
              DabSlipEncode(frame, 4, 0x1234));
    // A property id holding 0xC0 grows the encoded frame by one byte.
    BYTE value = 0;
    DabRequest req{0x0000C000, 1, &value};
    ASSERT_TRUE(DabSendCommand(6, req));
    Bytes f = Drain().at(0);
    EXPECT_EQ(size_t(1 + 10 + 1 + 1 + 2), f.size()); // C0, ten frame bytes, one escape, C0, tag

    DabResetLink();
    // Uses up the numbers 1 to 0xFFFF. Acknowledging and popping each frame keeps the pending
    // table and the ring from filling up on the way.
    for (int i = 0; i < 0xFFFF; ++i) {
        DabSendCommand(0, req);
        DabAcknowledge(WORD(i + 1));
        Bytes dummy;
        DabPopFrame(&dummy);
    }
    ASSERT_TRUE(DabSendCommand(0, req));
    f = Drain().at(0);
    EXPECT_EQ(0x00, f[1]);
    EXPECT_EQ(0x01, f[2]) << "after 0xFFFF comes 1";
}

TEST_F(DabLink, FullPendingTableDropsFramesUntilTheirAnswersAreOverdue) {
    // A ring of 256 slots makes the pending table the limit that is reached first.
    DabResetLink(256, 64);
    BYTE value = 1;
    DabRequest req{DAB_PROP_LINK_A, 1, &value};
    for (int i = 0; i < DAB_PENDING_ENTRIES; ++i)
        ASSERT_TRUE(DabSendCommand(6, req)) << i;
    EXPECT_EQ(DAB_PENDING_ENTRIES, DabPendingCount());
    // The option still changes and is saved, but reports that its frame was not queued.
    EXPECT_FALSE(DabToggleTA());
    BYTE ta;
    DabGetTA(&ta);
    EXPECT_EQ(1, ta);
    EXPECT_EQ(DAB_OPTION_MARKER, Marker(4900));
    // The refused TA frame never entered the ring, so its count still equals the number of
    // accepted commands.
    EXPECT_EQ(DAB_PENDING_ENTRIES, DabRingCount());

    // An answer frees its entry at once; the rest are taken as lost after 400 ms.
    DabAcknowledge(5);
    // One acknowledged entry makes room for exactly one command; the next is refused again.
    EXPECT_TRUE(DabSendCommand(6, req));
    EXPECT_FALSE(DabSendCommand(6, req));
    plat::AdvanceClock(DAB_PENDING_TIMEOUT_MS);
    EXPECT_TRUE(DabToggleTA());
    // All overdue entries were released together, leaving only the TA frame just sent.
    EXPECT_EQ(1, DabPendingCount());
}

TEST_F(DabLink, FullRingLosesTheFrameAndFreesItsEntry) {
    DabResetLink(2, 64);
    BYTE value = 1;
    DabRequest req{DAB_PROP_LINK_A, 1, &value};
    EXPECT_TRUE(DabSendCommand(6, req));
    EXPECT_TRUE(DabSendCommand(6, req));
    EXPECT_FALSE(DabSendCommand(6, req));
    // The third command got a pending entry but no ring slot; a count of 3 here would mean that
    // the entry leaked.
    EXPECT_EQ(2, DabPendingCount());
    // Even without escapes, a one-byte value gives a frame of 1 + 10 + 1 + 2 = 14 bytes, too long
    // for a slot of 8.
    DabResetLink(4, 8); // slots shorter than a frame
    EXPECT_FALSE(DabSendCommand(6, req));
    EXPECT_EQ(0, DabPendingCount());
}

} // namespace
