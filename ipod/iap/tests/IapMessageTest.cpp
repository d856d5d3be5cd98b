// The incoming-message factory, the outgoing commands' transaction ids and the Extended
// Interface version test.
#include <gtest/gtest.h>

#include <cstring>

#include "ipod/iap/IapMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs each packet through FromPacket and compares name, lingo, command and kept bytes. A packet
// too short to hold its command gives no message at all; lingo 4 has a two-byte command, so {0x04,
// 0x00} is too short while {0x00, 0x14} is complete. A whole but unlisted command such as 0x0121
// on lingo 4 gives a message named "NULL" with lingo and command 0 and no data.
TEST(IapMessage, FactoryTable) {
    struct Case {
        Bytes packet;
        const char* name; // null: no message at all
        uint8_t lingo;
        uint16_t command;
        bool keepsData;
    };
    // Two rows expect command 0x09 on lingo 3: a packet with command byte 0x00 is reported as 0x09
    // too, yet Data() still holds the 0x00 that came in. The 0x3A row has two payload bytes and
    // still expects empty data, so keeping the packet depends on the command and not on whether
    // there is a payload.
    const Case cases[] = {
        {{0x00, 0x12, 0x01, 0xF9}, "GeneralReturnTransportMaxPayloadSize-0x12", 0, 0x12, true},
        {{0x00, 0x11, 0x01}, "NULL", 0, 0, false},
        {{0x04, 0x00, 0x21, 0x00, 0x00, 0x00, 0x05, 0x41, 0x42, 0x00},
         "ExtendedReturnIndexedPlayingTrackTitle-0x0021",
         4,
         0x0021,
         true},
        {{0x03, 0x00, 0x00, 0x08}, "RemoteEventNotification-0x09", 3, 0x09, true},
        {{0x03, 0x09, 0x01}, "RemoteEventNotification-0x09", 3, 0x09, true},
        {{0x00, 0x02, 0x00, 0x38}, "GeneralACK-0x02", 0, 0x02, true},
        {{0x00, 0x14}, "GeneralGetAccessoryAuthenticationInfo-0x14", 0, 0x14, false},
        {{0x00, 0x3A, 0x01, 0x02}, "GeneralAckFIDTokenValues-0x3A", 0, 0x3A, false},
        {{0x0A, 0x02}, "DigitalAudioGetAccessorySampleRateCaps-0x02", 10, 0x02, false},
        {{0x0A, 0x04, 0, 0, 0xAC, 0x44}, "DigitalAudioTrackNewAudioAttributes-0x04", 10, 0x04, true},
        {{0x04, 0x00, 0x01, 0x00, 0x00, 0x29}, "ExtendediPodAck-0x0001", 4, 0x0001, true},
        {{0x04, 0x01, 0x21}, "NULL", 0, 0, false},
        {{0x02, 0x01, 0x00}, "SimpleIPodACK-0x01", 2, 0x01, true},
        {{0x07, 0x02}, "NULL", 0, 0, false},
        {{0x00}, nullptr, 0, 0, false},
        {{0x04, 0x00}, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.packet));
        IapRefPtr<IapMessage> m = IapMessage::FromPacket(c.packet);
        if (!c.name) {
            EXPECT_FALSE(m);
            continue;
        }
        // A null message ends the test here, before the lines below dereference it.
        ASSERT_TRUE(m);
        EXPECT_STREQ(m->Name(), c.name);
        EXPECT_EQ(m->Lingo(), c.lingo);
        EXPECT_EQ(m->Command(), c.command);
        EXPECT_EQ(m->Data(), c.keepsData ? c.packet : Bytes{});
        // The pointer returned by the factory is the sole owner; a higher count would mean the
        // message is not deleted when m leaves the scope.
        EXPECT_EQ(m->RefCount(), 1);
    }
}

TEST(IapMessage, ReleaseDeletesAtZero) {
    // Static because a local struct such as Probe cannot use an automatic variable of the
    // enclosing function.
    static int destroyed;
    destroyed = 0; // the count starts over when the test is repeated
    struct Probe : IapMessage {
        ~Probe() override { ++destroyed; }
    };
    {
        IapRefPtr<IapMessage> a(new Probe);
        // The copy shares the object, so the count goes from 1 to 2. Resetting a brings it back to
        // 1 and the probe lives on; the end of the block drops b, and that deletes it.
        IapRefPtr<IapMessage> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        a.Reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

// The counter is raised first and then used, so setting it to 0 gives the next command id 1. Lingo
// 0 and lingo 4 draw from the same counter.
TEST(IapCommand, TransactionIdsCountAcrossLingoesAndWrap) {
    IapSetTransactionCounter(0);
    IapCommand a(0, 0x38, "A");
    IapCommand b(4, 0x0012, "B");
    EXPECT_EQ(a.packet.transactionId, 1);
    EXPECT_EQ(b.packet.transactionId, 2);
    // 0xFFFE gives 0xFFFF for c, and the next step overflows 16 bits to 0 for d. Zero is therefore
    // an ordinary id and is not skipped.
    IapSetTransactionCounter(0xFFFE);
    IapCommand c(0, 0x13, "C");
    IapCommand d(0, 0x13, "D");
    EXPECT_EQ(c.packet.transactionId, 0xFFFF);
    EXPECT_EQ(d.packet.transactionId, 0);
}

TEST(IapCommand, IsSupportedTable) {
    struct Case {
        uint8_t major, minor;
        bool optA, optB;
        uint8_t lingo;
        uint16_t command;
        uint8_t needMajor, needMinor;
        int expect;
    };
    // Major and minor are compared separately: 2.0 fails a need of 1.13 because 0 is below 13,
    // although 2 is above 1. Option A admits 0x003B and option B admits 0x0029 at version 1.0, but
    // option B does not admit 0x003B.
    const Case cases[] = {
        {1, 12, false, false, 4, 0x0016, 1, 13, 0},
        {1, 12, false, false, 4, 0x0016, 1, 10, 1},
        {2, 0, false, false, 4, 0x0016, 1, 13, 0}, // each part on its own
        {1, 0, true, false, 4, 0x003B, 1, 13, 1},
        {1, 0, false, true, 4, 0x0029, 1, 13, 1},
        {1, 0, false, true, 4, 0x003B, 1, 13, 0},
        {9, 9, true, true, 0, 0x0029, 1, 0, 0}, // other lingoes never
    };
    // A copy, since IapGetLinkParams returns the shared object by reference. It is written back at
    // the end so that the last row does not leak into other tests; the loop uses EXPECT, which
    // lets a failing row still reach that line.
    IapLinkParams saved = IapGetLinkParams();
    for (const Case& c : cases) {
        IapLinkParams& p = IapGetLinkParams();
        p.extendedMajor = c.major, p.extendedMinor = c.minor, p.extendedOptionA = c.optA,
        p.extendedOptionB = c.optB;
        IapCommand cmd(c.lingo, c.command, "X", c.needMajor, c.needMinor);
        EXPECT_EQ(IapCommand::IsSupported(cmd), c.expect)
            << int(c.major) << "." << int(c.minor) << " cmd " << c.command;
    }
    IapGetLinkParams() = saved;
}

} // namespace
