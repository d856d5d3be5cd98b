/*
 * Exercises the buffer ring, the wave output and input devices and the thread wrapper against a
 * simulated wave driver. The device tests run on a virtual clock, so a buffer plays or records
 * only as the test advances time. Headers go round in a loop: Wait hands one out, the test fills
 * or reads it and gives it back with Write or AddBuffer, and the driver returns it once its time
 * has passed. Failures can be injected into a named driver call, and log capture checks the
 * resulting message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "bluetooth/BufQueue.h"
#include "bluetooth/Thread.h"
#include "bluetooth/WaveIn.h"
#include "bluetooth/WaveOut.h"
#include "platform/Log.h"

namespace {

TEST(BufQueue, KeepsOrderRefusesWhenFullAndGivesNullWhenEmpty) {
    CBufQueue q;
    EXPECT_EQ(q.GetBuf(), nullptr) << "an unsized ring is empty";
    ASSERT_TRUE(q.SetSize(3));
    int items[5];
    plat::LogCapture log;
    EXPECT_EQ(q.GetBuf(true), nullptr);
    EXPECT_TRUE(log.Contains("Queue empty, GetBuf() FAILED\r\n"));
    // Null is GetBuf's answer for an empty ring, so it may not go in as an item; the depth stays
    // 0.
    q.PutBuf(nullptr);
    EXPECT_TRUE(log.Contains("Invalid data, PutBuf() FAILED\r\n"));
    EXPECT_EQ(q.Depth(), 0u);

    for (int i = 0; i < 3; ++i)
        q.PutBuf(&items[i]);
    EXPECT_EQ(q.Depth(), 3u);
    log.Clear();
    q.PutBuf(&items[3]);
    EXPECT_TRUE(log.Contains("Queue full, PutBuf() FAILED\r\n"));
    EXPECT_EQ(q.Depth(), 3u);

    // Wrapping around the end keeps first-in first-out.
    EXPECT_EQ(q.GetBuf(), &items[0]);
    // The refused item fits now that one slot is free: the ring holds items 1, 2 and 3, and two
    // gets leave a depth of 1.
    q.PutBuf(&items[3]);
    EXPECT_EQ(q.GetBuf(), &items[1]);
    EXPECT_EQ(q.GetBuf(), &items[2]);
    EXPECT_EQ(q.Depth(), 1u);
    q.PutBuf(&items[4]);
    EXPECT_EQ(q.GetBuf(), &items[3]);
    EXPECT_EQ(q.GetBuf(), &items[4]);
    EXPECT_EQ(q.GetBuf(), nullptr);
    EXPECT_EQ(q.Depth(), 0u);

    q.PutBuf(&items[0]);
    q.Clear();
    EXPECT_EQ(q.GetBuf(), nullptr);
    EXPECT_FALSE(q.SetSize(0));
}

// The whole part goes in the high word; the fraction, times 65535 and cut to an integer, goes in
// the low word. For 1.006 that is 0.006 * 65535 = 393.21, so 0x189 and 0x10189 in all; for 1.5 it
// is 32767.5, so 0x7FFF rather than the 0x8000 a factor of 65536 would give.
TEST(WaveOutRate, FractionIsScaledBy65535) {
    const std::pair<double, DWORD> cases[] = {{1.0, 0x10000},        {1.006, 0x10189}, {0.9, 58981},
                                              {1.1, 0x10000 + 6553}, {1.5, 0x17FFF},   {2.0, 0x20000}};
    for (auto [rate, fixed] : cases)
        EXPECT_EQ(CWaveOut::RateToFixed(rate), fixed) << rate;
}

// Gives each test device 1 as an in-memory device named "layer", with the clock at 0 and old audio
// cleared. These settings live outside the fixture, so TearDown has to undo them.
class WaveLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(1, "memory:layer");
    }
    void TearDown() override {
        plat::ClearWaveFailures();
        plat::SetWaveDeviceName(1, "");
        plat::UseRealClock();
    }
    // 8000 samples of 2 bytes make 16000 bytes a second, so 160 bytes last 10 ms and 320 bytes 20
    // ms; the clock steps in the tests follow from this.
    static WAVEFORMATEX Format() {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = 8000;
        f.nAvgBytesPerSec = 16000;
        f.nBlockAlign = 2;
        f.wBitsPerSample = 16;
        return f;
    }
};

// A platform thread blocked in Wait, as a player's thread is.
template <typename Device> struct Waiter {
    Device* device;
    std::atomic<WAVEHDR*> result{nullptr};
    std::atomic<bool> returned{false};
    HANDLE thread = nullptr;
    // The members are initialised before the thread starts, since it uses them at once. Settling
    // lets it run until it blocks or ends, so a test may check returned straight after
    // construction.
    explicit Waiter(Device* d) : device(d) {
        thread = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* self = static_cast<Waiter*>(p);
                // The result is stored before the flag, so whoever sees returned set also reads
                // the final result.
                self->result = self->device->Wait(static_cast<DWORD>(-1));
                self->returned = true;
                return 0;
            },
            this, 0, nullptr);
        plat::SettleThreads();
    }
    // The thread uses this object and the device, so a Waiter is declared after its device and
    // destroyed before it. The test has to unblock Wait first, as the join lasts at most 1000 ms.
    ~Waiter() {
        WaitForSingleObject(thread, 1000);
        CloseHandle(thread);
    }
};

TEST_F(WaveLayer, OutputHandsOutItsBuffersThenWaitsForTheDriver) {
    CWaveOut out(1, 160, 16, 0x43415201); // 10 ms each
    const WAVEFORMATEX f = Format();
    ASSERT_TRUE(out.Open(&f));
    std::vector<WAVEHDR*> got;
    for (int i = 0; i < 16; ++i) {
        WAVEHDR* h = out.Wait(0);
        ASSERT_NE(h, nullptr) << i;
        EXPECT_EQ(h->dwUser, 0x43415201u);
        EXPECT_EQ(h->dwBufferLength, 160u);
        // Each buffer gets its own fill byte, 1 to 16, so the played data shows which one it came
        // from.
        std::memset(h->lpData, i + 1, h->dwBufferLength);
        got.push_back(h);
    }
    plat::LogCapture log;
    EXPECT_EQ(out.Wait(0), nullptr);
    EXPECT_TRUE(log.Contains("0 buffers in waveout queue"));

    for (WAVEHDR* h : got)
        ASSERT_TRUE(out.Write(h));
    Waiter<CWaveOut> waiter(&out);
    plat::AdvanceClock(9);
    EXPECT_FALSE(waiter.returned) << "the 17th wait blocks until the driver returns a buffer";
    plat::AdvanceClock(1);
    EXPECT_TRUE(waiter.returned);
    EXPECT_EQ(waiter.result.load(), got[0]);
    EXPECT_EQ(got[0]->dwFlags & WHDR_INQUEUE, 0u);

    // Close with 15 headers still in the driver: all come back, the device lets go.
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(out.IsOpen());
    for (WAVEHDR* h : got)
        EXPECT_EQ(h->dwFlags & WHDR_INQUEUE, 0u);
    // Only 10 ms have passed, so just the first buffer was played: 160 bytes of its fill value 1.
    const auto played = plat::WaveMemoryPlayed("layer");
    ASSERT_EQ(played.size(), 160u);
    EXPECT_EQ(played[0], 1);
}

TEST_F(WaveLayer, PreStopUnblocksAWaitWithoutLimit) {
    CWaveOut out(1, 160, 2, 0);
    const WAVEFORMATEX f = Format();
    ASSERT_TRUE(out.Open(&f));
    ASSERT_TRUE(out.Write(out.Wait(0)));
    ASSERT_TRUE(out.Write(out.Wait(0)));
    Waiter<CWaveOut> waiter(&out);
    EXPECT_FALSE(waiter.returned);
    EXPECT_TRUE(out.PreStop());
    plat::SettleThreads();
    EXPECT_TRUE(waiter.returned);
    EXPECT_EQ(waiter.result.load(), nullptr);
    EXPECT_EQ(out.Wait(static_cast<DWORD>(-1)), nullptr) << "a stopped device returns at once";
    EXPECT_TRUE(out.Close());
}

// A header the driver still holds is never handed out again to be refilled.
TEST_F(WaveLayer, HeaderStillQueuedInTheDriverIsSkipped) {
    CWaveOut out(1, 160, 2, 0);
    const WAVEFORMATEX f = Format();
    ASSERT_TRUE(out.Open(&f));
    WAVEHDR* a = out.Wait(0);
    WAVEHDR* b = out.Wait(0);
    ASSERT_TRUE(out.Write(a));
    out.OnDataDone(a); // a driver that reports a header before it let go of it
    plat::LogCapture log;
    // 0x12 is WHDR_PREPARED (0x02) with WHDR_INQUEUE (0x10): the header was reported while the
    // driver still had it, so Wait logs the flags and gives null.
    EXPECT_EQ(out.Wait(0), nullptr);
    EXPECT_TRUE(log.Contains("pwh->dwFlags = 0x12"));
    ASSERT_TRUE(out.Write(b));
    // b is reported early as well, ahead of a's real completion; Wait has to pass over it to reach
    // a.
    out.OnDataDone(b);
    plat::AdvanceClock(10); // a is really done now; b still queued
    EXPECT_EQ(out.Wait(0), a);
    EXPECT_TRUE(out.Close());
}

TEST_F(WaveLayer, OutputFailuresAreLoggedAndReported) {
    const WAVEFORMATEX f = Format();
    {
        plat::InjectWaveFailure("waveOutOpen", 0, 1, MMSYSERR_ALLOCATED);
        plat::LogCapture log;
        CWaveOut out(1, 160, 4, 0);
        EXPECT_FALSE(out.Open(&f));
        EXPECT_TRUE(log.Contains("waveOutOpen() FAILED, 4\r\n"));
        EXPECT_EQ(out.Wait(static_cast<DWORD>(-1)), nullptr) << "a device that never opened does not block";
    }
    {
        // Open keeps reporting success after a prepare failed midway, and says so.
        plat::InjectWaveFailure("waveOutPrepareHeader", 2, 1, MMSYSERR_NOMEM);
        plat::LogCapture log;
        CWaveOut out(1, 160, 4, 0);
        EXPECT_TRUE(out.Open(&f));
        EXPECT_TRUE(log.Contains("waveOutPrepareHeader() FAILED, 7\r\n"));
        EXPECT_TRUE(log.Contains("CWaveOut::Open: 2 of 4 buffers prepared"));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(out.Write(out.Wait(0))) << "every buffer is still usable";
        plat::InjectWaveFailure("waveOutWrite", 0, 1, MMSYSERR_ERROR);
        plat::AdvanceClock(10);
        EXPECT_FALSE(out.Write(out.Wait(0)));
        EXPECT_TRUE(log.Contains("waveOutWrite() FAILED, 1\r\n"));
        plat::InjectWaveFailure("waveOutSetPlaybackRate", 0, 1, MMSYSERR_NOTSUPPORTED);
        EXPECT_TRUE(out.SetPlaybackRate(1.05)) << "callers still see 1";
        EXPECT_TRUE(log.Contains("waveOutSetPlaybackRate() FAILED, 8\r\n"));
        EXPECT_TRUE(out.Close());
    }
    struct Case {
        const char* call;
    } closes[] = {{"waveOutPause"}, {"waveOutReset"}, {"waveOutClose"}};
    // Each driver call of Close fails in turn. The failure is used up by the first Close, so the
    // second one, on the same device, goes through.
    for (const Case& c : closes) {
        SCOPED_TRACE(c.call);
        plat::LogCapture log;
        CWaveOut out(1, 160, 4, 0);
        ASSERT_TRUE(out.Open(&f));
        ASSERT_TRUE(out.Write(out.Wait(0)));
        plat::InjectWaveFailure(c.call, 0, 1, MMSYSERR_ERROR);
        EXPECT_FALSE(out.Close());
        EXPECT_TRUE(log.Contains(std::string(c.call) + "() FAILED, 1\r\n"));
        EXPECT_TRUE(out.IsOpen()) << "a failed close leaves the device open";
        plat::AdvanceClock(10); // the driver may still finish the header: it is still allocated
        EXPECT_TRUE(out.Close());
    }
}

TEST_F(WaveLayer, InputDeliversRecordedBuffersAndTakesThemBack) {
    std::vector<int16_t> fed(400);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = static_cast<int16_t>(i * 3);
    plat::WaveMemoryFeed("layer", fed.data(), fed.size() * 2);
    CWaveIn in(1, 320, 4); // 20 ms each
    const WAVEFORMATEX f = Format();
    ASSERT_TRUE(in.Open(&f));
    EXPECT_EQ(in.Wait(0), nullptr) << "nothing recorded yet";
    plat::AdvanceClock(20);
    WAVEHDR* h = in.Wait(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->dwBytesRecorded, 320u);
    EXPECT_EQ(std::memcmp(h->lpData, fed.data(), 320), 0);
    ASSERT_TRUE(in.AddBuffer(h));
    plat::AdvanceClock(20);
    WAVEHDR* g = in.Wait(0);
    ASSERT_NE(g, nullptr);
    // The second 20 ms start at sample 160, as 320 bytes hold 160 samples of 2 bytes.
    EXPECT_EQ(std::memcmp(g->lpData, fed.data() + 160, 320), 0);

    // Three buffers are still queued in the driver (one was not given back): close returns them.
    EXPECT_TRUE(in.Close());
    EXPECT_FALSE(in.IsOpen());
}

TEST_F(WaveLayer, InputPreStopUnblocksAWait) {
    CWaveIn in(1, 320, 4);
    const WAVEFORMATEX f = Format();
    ASSERT_TRUE(in.Open(&f));
    Waiter<CWaveIn> waiter(&in);
    EXPECT_FALSE(waiter.returned);
    EXPECT_TRUE(in.PreStop());
    plat::SettleThreads();
    EXPECT_TRUE(waiter.returned);
    EXPECT_EQ(waiter.result.load(), nullptr);
    EXPECT_TRUE(in.Close());
}

TEST_F(WaveLayer, InputOpenFailuresAreReported) {
    const WAVEFORMATEX f = Format();
    // skip is the number of calls that succeed first: waveInAddBuffer with 2 fails on the third
    // buffer, when two are already in the driver and Close has to get them back.
    struct Case {
        const char* call;
        int skip;
    } cases[] = {{"waveInOpen", 0}, {"waveInPrepareHeader", 1}, {"waveInAddBuffer", 2}, {"waveInStart", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        plat::ClearWaveFailures();
        plat::InjectWaveFailure(c.call, c.skip, 1, MMSYSERR_ERROR);
        plat::LogCapture log;
        CWaveIn in(1, 320, 4);
        EXPECT_FALSE(in.Open(&f));
        EXPECT_TRUE(log.Contains(std::string(c.call) + "() FAILED, 1\r\n"));
        EXPECT_EQ(in.Wait(static_cast<DWORD>(-1)), nullptr);
        EXPECT_TRUE(in.Close()) << "the buffers that did go in come back";
    }
}

struct Counter : CThread {
    std::atomic<int> runs{0};
    void Run() override { ++runs; }
};

TEST(Thread, StartRunsTheBodyAndJoinWaitsForIt) {
    Counter t;
    EXPECT_FALSE(t.Join()) << "never started";
    ASSERT_TRUE(t.Start());
    // The short body may have ended by now; the priority call is expected to succeed either way,
    // as the thread is not yet joined.
    EXPECT_TRUE(t.SetPriority(249));
    EXPECT_TRUE(t.Join());
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.Join());
}

} // namespace
