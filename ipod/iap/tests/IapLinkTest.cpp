// The stream chain over "ZRV1:" with the simulated iPod: open, the reader thread, the receive
// loop and dispatch, sends from two threads, unplug (end of stream) and replug.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "ipod/iap/IapPacketCodec.h"
#include "platform/Driver.h"
#include "sim/IpodSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Listener : IapLinkListener {
    std::atomic<int> lost{0};
    void OnLinkLost() override { ++lost; }
};

struct Handlers {
    // -1 stands for no message yet. It cannot be 0, because the waits below test for a value of at
    // least 0.
    std::atomic<int> maxPayload{-1};
    std::atomic<int> acks{0};
    // The payload follows the lingo and command bytes, high byte first: 0x01 and 0xF4 give 256 +
    // 244 = 500.
    void OnMaxPayload(IapRefPtr<IapMessage> m) { maxPayload = m->Byte(2) << 8 | m->Byte(3); }
    void OnAck(IapRefPtr<IapMessage>) { ++acks; }
};

// Runs fn on a platform thread while the virtual clock steps (closing waits in 10 ms sleeps).
void WhileClockRuns(std::function<void()> fn) {
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        &fn, 0, nullptr);
    // The thread is polled with a timeout of 0 because a blocking wait would stop the virtual
    // clock, and the sleeps inside fn would then never end.
    for (int i = 0; i < 300 && WaitForSingleObject(h, 0) != WAIT_OBJECT_0; ++i)
        plat::AdvanceClock(5);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
}

class IapLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        zrv = sim::RegisterZrvDriver();
        ipod = std::make_unique<sim::CIpodSimulator>(zrv);
        ipod->Plug();
    }
    // The order matters. The codec is closed while the clock still steps, the receive thread is
    // joined before its objects are released, and the real clock returns last because Until moves
    // the virtual one. A test that never calls Start has no codec to close.
    void TearDown() override {
        if (codec) WhileClockRuns([this] { codec->Close(); });
        Until([] { return !IapIsReceiving(); });
        IapJoinReceiver();
        codec.Reset();
        ipod.reset();
        plat::UnregisterStreamDriver(u"ZRV1:");
        plat::UseRealClock();
    }
    // The limit is 300 steps of 5 ms, 1500 ms of virtual time. The condition is evaluated again
    // for the return value, so it must stay true once it has been met.
    bool Until(const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i)
            plat::AdvanceClock(5);
        return done();
    }
    // Device, queued transport and buffered reader under a codec whose receive thread runs.
    void Start() {
        device = IapRefPtr<IapStreamDevice>(new IapStreamDevice(u"ZRV1:"));
        device->SetLinkListener(&listener);
        queued = IapRefPtr<IapQueuedTransport>(new IapQueuedTransport(device));
        ASSERT_EQ(queued->Open(), 1);
        dispatcher = IapRefPtr<IapDispatcher>(new IapDispatcher);
        // Handlers are registered before the receive thread starts, so even the first frame finds
        // its route.
        dispatcher->Register(0, 0x12, IapHandler::Bind(&handlers, &Handlers::OnMaxPayload));
        dispatcher->RegisterGeneralAck(0x13, IapHandler::Bind(&handlers, &Handlers::OnAck));
        codec = IapRefPtr<IapPacketCodec>(new IapPacketCodec(dispatcher));
        codec->SetReader(IapRefPtr<IapReader>(new IapBufferedReader(queued)));
        IapStartReceiver(codec);
        ASSERT_TRUE(Until([] { return IapIsReceiving(); }));
    }
    std::shared_ptr<sim::CZrvDriver> zrv;
    std::unique_ptr<sim::CIpodSimulator> ipod;
    // Listener and handlers are declared ahead of the device and the dispatcher, which are given
    // their addresses. Members are destroyed in reverse order, so both outlive them.
    Listener listener;
    Handlers handlers;
    IapRefPtr<IapStreamDevice> device;
    IapRefPtr<IapQueuedTransport> queued;
    IapRefPtr<IapDispatcher> dispatcher;
    IapRefPtr<IapPacketCodec> codec;
};

TEST_F(IapLinkTest, RequestAndAnswerThroughTheReceiveThread) {
    Start();
    ipod->SetFault({.garbage = true});
    // The command is kept in a variable because the id its frame went out with is read back from
    // it below.
    IapCommand request(0, 0x11, "GeneralRequestTransportMaxPayloadSize");
    EXPECT_EQ(IapSendCommand(request), 1);
    ASSERT_TRUE(Until([&] { return handlers.maxPayload >= 0; }));
    EXPECT_EQ(handlers.maxPayload, 500) << "the answer arrived through garbage before its frame";
    const auto log = ipod->Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[0].fromAccessory);
    EXPECT_EQ(log[0].packet, (Bytes{0x00, 0x11, uint8_t(request.packet.transactionId >> 8),
                                    uint8_t(request.packet.transactionId)}));
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapLinkTest, FaultModesOfTheIpod) {
    Start();
    ipod->SetFault({.badChecksum = true});
    // The damaged frame carries 0x01F9, which is 505, while the good one after it carries 6. The
    // value the handler ends up with shows which of the two was accepted.
    ipod->SendFrame(0, 0x12, {0x01, 0xF9}, 1);
    ipod->SetFault({.maxPayload6 = true});
    codec->Send(IapCommand(0, 0x11, "GeneralRequestTransportMaxPayloadSize"));
    ASSERT_TRUE(Until([&] { return handlers.maxPayload >= 0; }));
    EXPECT_EQ(handlers.maxPayload, 6) << "the bad frame was dropped, the next one taken";
    ipod->SetFault({.shortMessages = true});
    ipod->SendFrame(0, 0x02, {0x00, 0x13}, 2); // cut to one payload byte: too short to route
    ipod->SetFault({});
    ipod->SendFrame(0, 0x02, {0x00, 0x13}, 3);
    ASSERT_TRUE(Until([&] { return handlers.acks == 1; }));
    // The wait above ends at the first acknowledgement. The extra 20 ms would let a second one
    // show, had the cut message been routed too.
    plat::AdvanceClock(20);
    EXPECT_EQ(handlers.acks, 1);
}

TEST_F(IapLinkTest, IdsTurnedOffByTheIpodLeaveLaterFramesWithout) {
    Start();
    ipod->TurnIdsOff(0x38);
    ASSERT_TRUE(Until([&] { return !codec->TransactionIdsInUse(); }));
    codec->Send(IapCommand(0, 0x13, "GeneralIdentifyDeviceLingoes"));
    ASSERT_TRUE(Until([&] { return handlers.acks == 1; })) << "the iPod's answer, without an id, is routed";
    const auto log = ipod->Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].packet, (Bytes{0x00, 0x13})) << "the accessory's frame carries no id";
}

TEST_F(IapLinkTest, SendsFromTwoThreadsNeverInterleave) {
    Start();
    struct Job {
        IapPacketCodec* codec;
        uint8_t command;
    };
    auto run = [](LPVOID p) -> DWORD {
        auto* j = static_cast<Job*>(p);
        for (int i = 0; i < 200; ++i) {
            // Each thread fills its frames with its own command byte, so bytes of one frame
            // landing inside another would upset the framing or the checksum that the simulator
            // checks.
            IapCommand c(4, j->command, "Test");
            c.packet.data.assign(300, j->command); // long frames, three-byte length
            j->codec->Send(c);
        }
        return 0;
    };
    Job a{codec.Get(), 0x16}, b{codec.Get(), 0x17};
    HANDLE ha = CreateThread(nullptr, 0, run, &a, 0, nullptr);
    HANDLE hb = CreateThread(nullptr, 0, run, &b, 0, nullptr);
    // The handles are polled so that the clock keeps moving while both threads send. Only after
    // both have ended is the log complete, with 2 * 200 = 400 accessory frames.
    ASSERT_TRUE(Until([&] {
        return WaitForSingleObject(ha, 0) == WAIT_OBJECT_0 && WaitForSingleObject(hb, 0) == WAIT_OBJECT_0;
    }));
    CloseHandle(ha);
    CloseHandle(hb);
    int fromAccessory = 0;
    for (const auto& f : ipod->Log())
        if (f.fromAccessory) ++fromAccessory;
    EXPECT_EQ(fromAccessory, 400);
    EXPECT_EQ(ipod->Violations(), 0);
    EXPECT_EQ(ipod->BadChecksums(), 0);
}

TEST_F(IapLinkTest, UnplugEndsTheLoopAndReplugWorks) {
    Start();
    ipod->SetFault({.unplugMidFrame = true});
    ipod->SendFrame(0, 0x12, {0x01, 0xF9}, 1);
    ASSERT_TRUE(Until([] { return !IapIsReceiving(); }));
    EXPECT_EQ(listener.lost, 1);
    EXPECT_EQ(handlers.maxPayload, -1) << "half a frame is never delivered";
    // The transport's own reader ends separately from the receive loop, so it gets a wait of its
    // own.
    ASSERT_TRUE(Until([&] { return !queued->IsRunning(); }));
    uint8_t buffer[8];
    DWORD got = 0;
    EXPECT_EQ(device->Read(buffer, sizeof buffer, &got), 0) << "closed: no read reaches the driver";
    // A read on the closed device fails without reporting the lost link a second time.
    EXPECT_EQ(listener.lost, 1);
    // The old session is closed and its thread joined before Start replaces the codec, the
    // transport and the device.
    WhileClockRuns([this] { codec->Close(); });
    IapJoinReceiver();

    // The fault has to be cleared before the replug, or the iPod's next answer would be cut off as
    // well. As maxPayload is still -1, the wait below can only be met by the new session.
    ipod->SetFault({});
    ipod->Plug();
    Start();
    codec->Send(IapCommand(0, 0x11, "GeneralRequestTransportMaxPayloadSize"));
    ASSERT_TRUE(Until([&] { return handlers.maxPayload >= 0; }));
    EXPECT_EQ(zrv->Opens(), 2);
}

TEST_F(IapLinkTest, CloseWhileWaitingEndsTheReceiveThread) {
    Start();
    // Nothing has been sent, so the receive thread is waiting for data when the close comes. The
    // cancel count shows that the driver was told to give up the pending read. TearDown closes
    // this codec once more, so a second Close has to be harmless.
    WhileClockRuns([this] { codec->Close(); });
    ASSERT_TRUE(Until([] { return !IapIsReceiving(); }));
    EXPECT_GE(zrv->CancelCalls(), 1);
    EXPECT_EQ(listener.lost, 0) << "our own close is not a lost link";
}

TEST_F(IapLinkTest, QueuedTransportKeepsTheRestOfAChunk) {
    auto dev = IapRefPtr<IapStreamDevice>(new IapStreamDevice(u"ZRV1:"));
    // The transport runs here without a codec, so no receive thread takes bytes away from the
    // test. TearDown knows nothing of it, which is why the test closes it itself.
    IapRefPtr<IapQueuedTransport> q(new IapQueuedTransport(dev));
    ASSERT_EQ(q->Open(), 1);
    zrv->DeviceSend({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    plat::AdvanceClock(5);
    uint8_t buffer[16] = {};
    DWORD got = 0;
    // Only 2 of the 10 bytes are taken. The next read asks for 16 and gets the remaining 8,
    // starting with 3, and does not wait for more.
    ASSERT_EQ(q->Read(buffer, 2, &got), 1);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 2);
    ASSERT_EQ(q->Read(buffer, 16, &got), 1);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[7], 10);
    WhileClockRuns([&] { q->Close(); });
}

} // namespace
