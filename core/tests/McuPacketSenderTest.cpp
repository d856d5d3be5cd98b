#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuPacketSender.h"
#include "core/tests/McuTestUtil.h"
#include "platform/Serial.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr char16_t kPort[] = u"COM3:";

// WaitDone on a platform thread: once Settle() returned, it is blocked inside WaitDone, so what the
// test does next decides the result.
class DoneWaiter {
public:
    explicit DoneWaiter(CMcuPacketSender& s) : m_sender(s) {
        m_thread = CreateThread(nullptr, 0, Proc, this, 0, nullptr);
        plat::SettleThreads();
    }
    int Join() {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        return m_result;
    }

private:
    static DWORD Proc(LPVOID p) {
        auto* self = static_cast<DoneWaiter*>(p);
        self->m_result = self->m_sender.WaitDone();
        return 0;
    }
    CMcuPacketSender& m_sender;
    HANDLE m_thread;
    int m_result = -1;
};

void Ack(const char16_t* name, DWORD data) {
    HANDLE ev = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(ev, nullptr);
    SetEventData(ev, data);
    SetEvent(ev);
    CloseHandle(ev);
}

// Senders on a link over a pseudo-terminal, on the virtual clock: the test reads each envelope at
// the MCU end, steps the clock over the write spacing and plays the receive side's acknowledgement.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseVirtualClock();
        plat::BindSerialPort(kPort, peer.SlavePath());
        plat::ClearSerialWriteLog(kPort);
        link = std::make_unique<CCommanderEx>();
        ASSERT_TRUE(link->Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
    }
    void TearDown() override {
        link.reset();
        plat::BindSerialPort(kPort, "");
        plat::UseRealClock();
    }
    // The worker writes, then sleeps 1 ms inside the write lock.
    Bytes NextFrame(size_t n) {
        Bytes b = peer.Read(n);
        plat::AdvanceClock(1);
        return b;
    }
    mcutest::PtyPeer peer;
    std::unique_ptr<CCommanderEx> link;
};

TEST_F(SenderTest, CanFrameIsWrappedAndAcknowledged) {
    CCanBusSender sender;
    sender.SetPort(link.get());
    const BYTE pkt[] = {0x24, 0x01, 0x05};
    ASSERT_TRUE(sender.Enqueue(0x24, pkt, 3, 0));
    DoneWaiter waiter(sender);
    EXPECT_EQ(NextFrame(9), (Bytes{0xF8, 0x7D, 0x05, 0x2E, 0x24, 0x01, 0x05, 0xD5, 0x32}));
    Ack(u"CAN_BUS_ACK_EVENT", 0xFF);
    EXPECT_EQ(waiter.Join(), 1);
}

TEST_F(SenderTest, CanTimeoutIsLoggedAndReportedAndTheQueueGoesOn) {
    plat::LogCapture log;
    CCanBusSender sender;
    sender.SetPort(link.get());
    const BYTE a[] = {0x24, 0x01, 0x05};
    const BYTE b[] = {0x25, 0x00};
    ASSERT_TRUE(sender.Enqueue(1, a, 3, 0));
    ASSERT_TRUE(sender.Enqueue(2, b, 2, 0));
    DoneWaiter waiter(sender);
    NextFrame(9);
    plat::AdvanceClock(CCanBusSender::ACK_TIMEOUT_MS); // no acknowledgement
    EXPECT_TRUE(log.Contains("++++canbus WaitACK timeout, id:0x24----\r\n"));
    EXPECT_EQ(NextFrame(8)[4], 0x25); // the failed packet did not stop the queue
    Ack(u"CAN_BUS_ACK_EVENT", 0xF0);  // not 0xFF: a failure
    EXPECT_EQ(waiter.Join(), 0);
}

TEST_F(SenderTest, UpdateChunkIndexesRunModulo255) {
    plat::LogCapture log;
    CMcuUpdateSender sender;
    sender.SetPort(link.get());
    for (int i = 0; i < 257; ++i) {
        const BYTE b = static_cast<BYTE>(i);
        ASSERT_TRUE(sender.Enqueue(0, &b, 1, 0));
    }
    DoneWaiter waiter(sender);
    for (int i = 0; i < 257; ++i) {
        Bytes f = NextFrame(6);
        ASSERT_EQ(f.size(), 6u) << i;
        ASSERT_EQ(f[1], 0x5F);
        ASSERT_EQ(f[2], 3);
        ASSERT_EQ(f[3], i % 255) << i; // chunk 255 (the 256th) carries 0
        ASSERT_EQ(f[5], static_cast<BYTE>(f[2] + f[3] + f[4]));
        // The last chunk gets a wrong acknowledgement.
        Ack(u"MCU_UPDATE_ACK_EVENT", i == 256 ? 7 : f[3]);
    }
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_TRUE(log.Contains("++++MCU push pack FAILED!----index: 256,size:1,ack:7\r\n"));
}

TEST_F(SenderTest, UpdateAck255CountsAsTimeout) {
    plat::LogCapture log;
    CMcuUpdateSender sender;
    sender.SetPort(link.get());
    const BYTE b = 1;
    ASSERT_TRUE(sender.Enqueue(0, &b, 1, 0));
    DoneWaiter waiter(sender);
    NextFrame(6);
    Ack(u"MCU_UPDATE_ACK_EVENT", 255);
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_TRUE(log.Contains("++++MCU push pack WaitACK timeout----index: 0,size:1\r\n"));
}

TEST_F(SenderTest, CancelledPacketsAreDroppedButNotThePacketInFlight) {
    CCanBusSender sender;
    sender.SetPort(link.get());
    const BYTE a[] = {0x30, 0x00};
    const BYTE b[] = {0x31, 0x00};
    const BYTE c[] = {0x32, 0x00};
    ASSERT_TRUE(sender.Enqueue(7, a, 2, 0));
    Bytes first = peer.Read(8); // a is in flight (inside its write)
    ASSERT_TRUE(sender.Enqueue(7, b, 2, 0));
    ASSERT_TRUE(sender.Enqueue(8, c, 2, 0));
    sender.CancelByKey(7);
    DoneWaiter waiter(sender);
    plat::AdvanceClock(1);
    Ack(u"CAN_BUS_ACK_EVENT", 0xFF);
    EXPECT_EQ(first[4], 0x30);
    EXPECT_EQ(NextFrame(8)[4], 0x32); // b was skipped
    Ack(u"CAN_BUS_ACK_EVENT", 0xFF);
    EXPECT_EQ(waiter.Join(), 1);
}

TEST_F(SenderTest, OversizedCanPacketIsRefusedBySend) {
    CCanBusSender sender;
    sender.SetPort(link.get());
    const BYTE first[] = {0x24, 0x00};
    ASSERT_TRUE(sender.Enqueue(0, first, 2, 0));
    Bytes inFlight = peer.Read(8); // held inside its write until the clock moves
    std::vector<BYTE> big(65, 0x01);
    ASSERT_TRUE(sender.Enqueue(0, big.data(), 65, 0)); // the queue takes up to 320
    DoneWaiter waiter(sender);
    plat::AdvanceClock(1);
    Ack(u"CAN_BUS_ACK_EVENT", 0xFF);
    EXPECT_EQ(waiter.Join(), 0); // the last packet decides
    EXPECT_EQ(plat::SerialWriteLog(kPort).size(), 1u);
}

TEST(PacketSender, EnqueueChecksAndEmptyQueue) {
    CCanBusSender sender;
    BYTE d[321] = {};
    EXPECT_FALSE(sender.Enqueue(0, d, 321, 0));
    EXPECT_FALSE(sender.Enqueue(0, d, 0, 0));
    EXPECT_FALSE(sender.Enqueue(0, nullptr, 3, 0));
    EXPECT_EQ(sender.GetCount(), 0u);
    EXPECT_EQ(sender.WaitDone(), 1);
}

// A sender whose link is down or that is stopped never leaves a waiter hanging.
TEST(PacketSender, WaitDoneEndsWhenLinkIsClosedOrSenderStops) {
    plat::UseVirtualClock();
    {
        CCommanderEx closedLink; // never opened
        CCanBusSender sender;
        sender.SetPort(&closedLink);
        const BYTE d[] = {0x24, 0x00};
        ASSERT_TRUE(sender.Enqueue(0, d, 2, 60000));
        EXPECT_EQ(sender.WaitDone(), 0);
    }
    {
        CCanBusSender sender; // no port
        const BYTE d[] = {0x24, 0x00};
        ASSERT_TRUE(sender.Enqueue(0, d, 2, 60000));
        DoneWaiter waiter(sender);
        sender.Stop(); // ends the delay and the wait; nothing is sent
        EXPECT_EQ(waiter.Join(), 0);
        EXPECT_FALSE(sender.Enqueue(0, d, 2, 0));
    }
    plat::UseRealClock();
}

} // namespace
