// The serial chain ("COM1:" under a port reader) with the simulated iPod on the other side of a
// pseudo-terminal: open with the line and time-outs of each baud rate, a second open, a line the
// tty cannot run, a request answered through the receive thread, and close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "ipod/iap/IapPacketCodec.h"
#include "platform/Driver.h"
#include "sim/IpodSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char16_t kPort[] = u"COM1:";

// Receives the answer on the receive thread while the test thread polls, hence the atomic. The -1
// means that nothing has arrived yet.
struct Handlers {
    std::atomic<int> maxPayload{-1};
    // Bytes 0 and 1 are lingo and command; the value follows with its high byte first, so 0x01
    // 0xF4 gives 500.
    void OnMaxPayload(IapRefPtr<IapMessage> m) { maxPayload = m->Byte(2) << 8 | m->Byte(3); }
};

class IapSerialLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        zrv = sim::RegisterZrvDriver(); // the iPod's USB side stays unplugged
        ipod = std::make_unique<sim::CIpodSimulator>(zrv);
        // The link has to run before the simulator is attached and before its slave path is bound
        // to the port name.
        ASSERT_TRUE(serial->Start());
        ipod->AttachSerial(serial);
        plat::BindSerialPort(kPort, serial->SlavePath());
    }
    void TearDown() override {
        // Closing ends the receive loop, and the thread is joined before the codec is released, so
        // the loop does not lose the codec it is working with. Tests without a codec, or with one
        // already reset, skip the close.
        if (codec) codec->Close();
        Until([] { return !IapIsReceiving(); });
        IapJoinReceiver();
        codec.Reset();
        plat::BindSerialPort(kPort, "");
        ipod.reset();
        serial->Stop();
        plat::UnregisterStreamDriver(u"ZRV1:");
        plat::UseRealClock();
    }
    // Steps the virtual clock until done. The serial read polls the pseudo-terminal in real time,
    // so the bound is real time: stepping may outrun a thread that has not yet woken.
    bool Until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            plat::AdvanceClock(5);
        // Asks once more after the loop, so a condition that came true right at the deadline still
        // counts. The condition is called many times and should have no side effects.
        return done();
    }
    // Gives the last packet the accessory sent over the serial port, or an empty one if there was
    // none.
    Bytes SerialFramesFromAccessory() const {
        Bytes last;
        for (const auto& f : ipod->Log())
            if (f.fromAccessory && f.port == sim::IpodPort::Serial) last = f.packet;
        return last;
    }
    std::shared_ptr<sim::CZrvDriver> zrv;
    std::shared_ptr<sim::CIpodSerialLink> serial = std::make_shared<sim::CIpodSerialLink>();
    std::unique_ptr<sim::CIpodSimulator> ipod;
    Handlers handlers;
    IapRefPtr<IapPacketCodec> codec;
};

TEST_F(IapSerialLinkTest, OpensWithTheLineAndTimeoutsOfItsBaudRate) {
    struct Row {
        DWORD baud, interval, constant;
    };
    // The interval time-out shrinks as the rate grows, from 2000 at 1200 baud to 100 from 57600
    // on. The constant is 100 up to 4800 baud and 500 from 9600.
    for (const Row& r :
         {Row{1200, 2000, 100}, Row{2400, 1500, 100}, Row{4800, 1000, 100}, Row{9600, 500, 500},
          Row{19200, 300, 500}, Row{38400, 200, 500}, Row{57600, 100, 500}, Row{115200, 100, 500}}) {
        SCOPED_TRACE(r.baud);
        IapRefPtr<IapSerialPort> port(new IapSerialPort(kPort, r.baud, 8));
        ASSERT_EQ(port->Open(), 1);
        EXPECT_EQ(serial->LineBaud(), r.baud) << "the tty runs at the rate asked for";
        const COMMTIMEOUTS& t = port->Timeouts();
        EXPECT_EQ(t.ReadIntervalTimeout, r.interval);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, r.constant);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
        // Needed before the next row: a handle left open would make the next Open of the same port
        // fail.
        port->Close();
        EXPECT_FALSE(port->IsOpen());
    }
}

TEST_F(IapSerialLinkTest, SecondOpenFailsAndLeavesThePortOpen) {
    IapRefPtr<IapSerialPort> port(new IapSerialPort(kPort, 57600, 8));
    ASSERT_EQ(port->Open(), 1);
    EXPECT_EQ(port->Open(), 0);
    EXPECT_TRUE(port->IsOpen());
    // Built without a transaction id, so the log shows the bare two bytes 0x00 0x11.
    const Bytes frame = IapBuildFrame(0, 0x11, false, 0, nullptr, 0);
    ASSERT_EQ(port->Write(frame.data(), DWORD(frame.size())), 1);
    // Two entries are the request and the iPod's answer.
    ASSERT_TRUE(ipod->WaitForLog(2));
    EXPECT_EQ(SerialFramesFromAccessory(), (Bytes{0x00, 0x11})) << "the first handle still carries frames";
}

TEST_F(IapSerialLinkTest, FailedOpensLeaveThePortFree) {
    IapRefPtr<IapSerialPort> odd(new IapSerialPort(kPort, 14400, 8)); // no tty runs this rate
    EXPECT_EQ(odd->Open(), 0);
    EXPECT_FALSE(odd->IsOpen());
    // Uses the same port name on purpose: had the failed open kept its handle, this one would fail
    // too.
    IapRefPtr<IapSerialPort> port(new IapSerialPort(kPort, 9600, 8));
    EXPECT_EQ(port->Open(), 1) << "the failed open closed its handle: the port is not shared";
    // The fixture binds COM1: and not COM7:, so there is no tty to open.
    IapRefPtr<IapSerialPort> unbound(new IapSerialPort(u"COM7:", 9600, 8));
    EXPECT_EQ(unbound->Open(), 0);
}

TEST_F(IapSerialLinkTest, RequestAnsweredThroughTheReceiveThreadThenClose) {
    IapRefPtr<IapSerialPort> port(new IapSerialPort(kPort, 57600, 8));
    ASSERT_EQ(port->Open(), 1);
    IapRefPtr<IapDispatcher> dispatcher(new IapDispatcher);
    // Registered before the receiver starts, so the handler is in place when the first answer
    // comes.
    dispatcher->Register(0, 0x12, IapHandler::Bind(&handlers, &Handlers::OnMaxPayload));
    codec = IapRefPtr<IapPacketCodec>(new IapPacketCodec(dispatcher));
    codec->SetReader(IapRefPtr<IapReader>(new IapPortReader(port)));
    IapStartReceiver(codec);
    // The receive thread starts on its own time; the request waits until it is running.
    ASSERT_TRUE(Until([] { return IapIsReceiving(); }));

    // Garbage first: the receive loop syncs on the frame behind it.
    ipod->SetFault({.garbage = true});
    IapCommand request(0, 0x11, "GeneralRequestTransportMaxPayloadSize");
    ASSERT_EQ(IapSendCommand(request), 1);
    ASSERT_TRUE(ipod->WaitForLog(2)) << "the iPod took the request and answered";
    // The log shows that the iPod has answered, not that the receive thread has decoded it, so the
    // handler needs its own wait.
    ASSERT_TRUE(Until([&] { return handlers.maxPayload >= 0; }));
    EXPECT_EQ(handlers.maxPayload, 500);
    // A command sent through IapSendCommand carries its transaction id behind the command, high
    // byte first, unlike the hand-built frame in the second-open test.
    EXPECT_EQ(SerialFramesFromAccessory(), (Bytes{0x00, 0x11, uint8_t(request.packet.transactionId >> 8),
                                                  uint8_t(request.packet.transactionId)}));
    for (const auto& f : ipod->Log())
        EXPECT_EQ(f.port, sim::IpodPort::Serial) << f.text << ": answered on the port it came in on";

    codec->Close();
    ASSERT_TRUE(Until([] { return !IapIsReceiving(); })) << "closing the port ends the receive loop";
    IapJoinReceiver();
    // The test did not close port itself: closing the codec reached it through the reader.
    EXPECT_FALSE(port->IsOpen());
    // Also leaves the pointer null, so TearDown does not close the codec again.
    codec.Reset();
    IapRefPtr<IapSerialPort> again(new IapSerialPort(kPort, 57600, 8));
    EXPECT_EQ(again->Open(), 1) << "close let the port go";
}

} // namespace
