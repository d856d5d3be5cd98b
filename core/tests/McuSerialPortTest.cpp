/*
 * Runs CCommanderEx over a pseudo-terminal, with the test acting as the MCU at the other end.
 * Outgoing tests compare the bytes on the wire and the port's write log, covering the
 * skip-if-unchanged cache, failed writes and spacing between threads. Incoming tests send a burst
 * and follow it through the reader thread to the callback, the status table and the window
 * messages. Opening and closing are checked through the log text and by opening the port again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CommanderEx.h"
#include "core/tests/McuTestUtil.h"
#include "platform/Serial.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr char16_t kPort[] = u"COM3:";

// "COM3:" on a pseudo-terminal whose other end the test reads and writes.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The link pauses 1 ms after each write; on the real clock that passes by itself, with
        // nobody having to advance it.
        plat::UseRealClock();
        plat::BindSerialPort(kPort, peer.SlavePath());
        // The log belongs to the port name, not to this fixture, so writes of an earlier test
        // would otherwise be counted.
        plat::ClearSerialWriteLog(kPort);
    }
    // Links are locals of the test bodies, so they are already closed when the port is unbound.
    void TearDown() override { plat::BindSerialPort(kPort, ""); }
    // Counts write calls, not bytes: a five-byte frame adds 1.
    size_t Writes() { return plat::SerialWriteLog(kPort).size(); }
    mcutest::PtyPeer peer;
};

TEST_F(SerialLinkTest, SendValueFramesAndSkipRule) {
    CCommanderEx link;
    ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));

    // Every cache byte starts as 0xFF: a first skip-if-unchanged 255 is not written.
    EXPECT_TRUE(link.SendValue(2, 255, TRUE));
    // A skipped send still returns true, so only the write log tells it apart from a real one.
    EXPECT_EQ(Writes(), 0u);
    EXPECT_TRUE(link.SendValue(2, 1, TRUE));
    EXPECT_EQ(peer.Read(5), (Bytes{0xF8, 0x50, 0x02, 0x01, 0x03}));
    EXPECT_TRUE(link.SendValue(2, 1, TRUE));
    EXPECT_EQ(Writes(), 1u); // repeated: skipped
    // Without skip the same value goes out again.
    EXPECT_TRUE(link.SendValue(47, 32, FALSE));
    EXPECT_TRUE(link.SendValue(47, 32, FALSE));
    EXPECT_EQ(peer.Read(10), (Bytes{0xF8, 0x50, 0x2F, 0x20, 0x4F, 0xF8, 0x50, 0x2F, 0x20, 0x4F}));
    // A value above 255 never matches the cache.
    EXPECT_TRUE(link.SendValue(3, 300, TRUE));
    EXPECT_TRUE(link.SendValue(3, 300, TRUE));
    // The frame carries 300 modulo 256 = 0x2C, but the full 300 is compared with a cached byte,
    // which cannot exceed 255, so both sends go out.
    EXPECT_EQ(peer.Read(10), (Bytes{0xF8, 0x50, 0x03, 0x2C, 0x2F, 0xF8, 0x50, 0x03, 0x2C, 0x2F}));
    EXPECT_TRUE(link.IniMCU());
    EXPECT_EQ(peer.Read(4), (Bytes{0xF8, 0x51, 0x01, 0x52}));
}

// A command whose write failed is not remembered as sent: the next skip-if-unchanged send of the
// same value still goes out.
TEST_F(SerialLinkTest, FailedWriteDoesNotPoisonTheCache) {
    CCommanderEx link;
    EXPECT_FALSE(link.SendValue(2, 1, TRUE)); // port closed: nothing written
    ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
    // Had the failed send stored 1 in the cache, this one would be skipped and the read below
    // would find no frame.
    EXPECT_TRUE(link.SendValue(2, 1, TRUE));
    EXPECT_EQ(peer.Read(5), (Bytes{0xF8, 0x50, 0x02, 0x01, 0x03}));
}

TEST_F(SerialLinkTest, OpenFailsOnUnboundPortAndConfiguresBoundOne) {
    CCommanderEx missing;
    plat::LogCapture log;
    EXPECT_FALSE(missing.Open(nullptr, nullptr, u"COM7:", 115200, nullptr, 248));
    EXPECT_TRUE(log.Contains("Open MCU Serial Port FAILED!(COM7:), err:0x"));
    EXPECT_FALSE(missing.IsOpen());

    CCommanderEx link;
    ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
    EXPECT_TRUE(log.Contains("Open MCU Serial Port SUCCEED!(COM3:)"));
    // The port is not shared: a second opener is refused.
    CCommanderEx second;
    // The first link is still in scope and holds the port.
    EXPECT_FALSE(second.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
}

TEST_F(SerialLinkTest, WritesFromManyThreadsStayWholeAndOneMsApart) {
    CCommanderEx link;
    ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&link, t] {
            // The thread number is captured by value because the loop goes on changing it; the
            // link is shared on purpose, so that the sends compete for its write lock.
            for (int i = 0; i < 10; ++i) link.SendValue(100 + t, i, FALSE);
        });
    for (auto& s : senders) s.join();
    // 3 threads times 10 commands times 5 bytes.
    Bytes wire = peer.Read(150);
    ASSERT_EQ(wire.size(), 150u);
    for (size_t i = 0; i < wire.size(); i += 5) { // frames never interleave
        ASSERT_EQ(wire[i], 0xF8);
        ASSERT_EQ(wire[i + 1], 0x50);
        ASSERT_EQ(static_cast<BYTE>(wire[i + 2] + wire[i + 3]), wire[i + 4]);
    }
    auto log = plat::SerialWriteLog(kPort);
    ASSERT_EQ(log.size(), 30u);
    // The pause is taken while the write lock is held, so it also separates writes of different
    // threads.
    for (size_t i = 1; i < log.size(); ++i) EXPECT_GE(log[i].timeMs - log[i - 1].timeMs, 1u) << i;
}

// Records each batch the reader hands over.
class BatchLink : public CCommanderEx {
public:
    // Runs on the reader thread while the test polls, hence the lock around the list and the
    // atomic total. The base call is needed for the status table and the window messages, and is
    // made after the lock is released so that its work does not run under it.
    void OnMcuData(const BYTE* b, DWORD n) override {
        {
            std::lock_guard<std::mutex> g(lock);
            batches.push_back(n);
            total += n;
        }
        CCommanderEx::OnMcuData(b, n);
    }
    std::mutex lock;
    std::vector<DWORD> batches;
    std::atomic<size_t> total{0};
};

TEST_F(SerialLinkTest, ReaderHandsOverBatchesOfAtMost4096Bytes) {
    // Counter and window are declared outside the block so that they outlive the link whose reader
    // uses them.
    std::atomic<size_t> callbackBytes{0};
    auto cb = [](const BYTE*, DWORD n, void* user) { *static_cast<std::atomic<size_t>*>(user) += n; };
    mcutest::RecordingWindow win;
    size_t sent = 0;
    {
        BatchLink link;
        ASSERT_TRUE(link.Open(cb, &callbackBytes, kPort, 115200, win.hwnd(), 248));
        Bytes burst;
        // More than twice 4096 bytes, so the reader needs at least three batches.
        for (int i = 0; i < 2000; ++i) { // 10000 bytes of status frames
            BYTE v = static_cast<BYTE>(i);
            Bytes f = {0xF8, 0x70, 0x20, v, static_cast<BYTE>(0x20 + v)};
            burst.insert(burst.end(), f.begin(), f.end());
        }
        peer.Write(burst);
        sent = burst.size();
        EXPECT_TRUE(win.PumpUntil([&] { return link.total.load() >= sent; }, 10000));
        // The total is raised before the base class handles the batch, so reaching it does not yet
        // mean that the messages are posted; they need a wait of their own.
        EXPECT_TRUE(win.PumpUntil([&] { return win.Messages(0x891A).size() >= 2000; }, 10000));
        std::lock_guard<std::mutex> g(link.lock);
        for (DWORD n : link.batches) EXPECT_LE(n, 4096u);
        // The last frame wins: 1999 modulo 256 is 207.
        EXPECT_EQ(link.GetMcuStatus(0x20), static_cast<BYTE>(1999));
    }
    // Checked again once the link is gone, so bytes or messages delivered twice while closing
    // would show up.
    EXPECT_EQ(callbackBytes.load(), sent);
    EXPECT_EQ(win.Messages(0x891A).size(), 2000u);
}

TEST_F(SerialLinkTest, ClosingEndsTheReader) {
    plat::LogCapture log;
    {
        // The inner scope forces the destructor to run while the log is still being captured.
        CCommanderEx link;
        ASSERT_TRUE(link.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
    }
    EXPECT_TRUE(log.Contains("----ComProcessMCU enter...\n"));
    EXPECT_TRUE(log.Contains("----ComProcessMCU quit...\n"));
    EXPECT_TRUE(log.Contains("Close com.\n"));
    // The port is free again.
    CCommanderEx again;
    EXPECT_TRUE(again.Open(nullptr, nullptr, kPort, 115200, nullptr, 248));
}

} // namespace
