#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bluetooth/AudioPlayer.h"
#include "platform/Log.h"

namespace {

constexpr size_t kChunk = AudioPlayer::kChunkSize;

// The stream the "stack" delivers: byte i belongs to chunk i / 8192 and carries its number + 1.
BYTE PatternAt(size_t i) {
    return static_cast<BYTE>(i / kChunk + 1);
}

class A2dp : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(1, "memory:a2dp");
    }
    void TearDown() override {
        plat::ClearWaveFailures();
        plat::SetWaveDeviceName(1, "");
        plat::UseRealClock();
    }
    // Writes stream bytes [from, to) in blocks of the given size.
    void Feed(AudioPlayer& p, size_t from, size_t to, size_t block) {
        std::vector<BYTE> b;
        for (size_t at = from; at < to; at += block) {
            const size_t n = std::min(block, to - at);
            b.resize(n);
            for (size_t i = 0; i < n; ++i)
                b[i] = PatternAt(at + i);
            p.write(b.data(), static_cast<DWORD>(n));
        }
    }
    static std::vector<BYTE> Played() { return plat::WaveMemoryPlayed("a2dp"); }
};

TEST_F(A2dp, PreBuffersSixteenChunksPrimesWithSilenceAndPlaysSilenceOnUnderrun) {
    plat::LogCapture log;
    AudioPlayer p(3, 1);
    p.start();
    ASSERT_TRUE(p.IsInitialised());
    Feed(p, 0, 15 * kChunk + 1, 1000); // blocks that straddle chunk borders
    EXPECT_EQ(p.QueuedChunks(), 15);
    plat::AdvanceClock(2000);
    EXPECT_TRUE(Played().empty()) << "nothing reaches the device before 16 chunks are gathered";

    Feed(p, 15 * kChunk + 1, 16 * kChunk + 1, 1000);
    plat::AdvanceClock(1500); // 16 silent buffers, 15 chunks, then the reserve chunk stays
    EXPECT_TRUE(log.Contains("@@<AudioPlayer::playbackproc>, type=3, fill silence, buff_size=8192, cnt=16"));
    EXPECT_TRUE(log.Contains("@@revCnt=16, noDataCnt=0, rate=1.000000"));
    const auto played = Played();
    ASSERT_GE(played.size(), 32 * kChunk);
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + 16 * kChunk, [](BYTE b) { return b == 0; }));
    for (size_t i = 0; i < 15 * kChunk; ++i)
        ASSERT_EQ(played[16 * kChunk + i], PatternAt(i)) << "stream byte " << i;
    EXPECT_TRUE(std::all_of(played.begin() + 31 * kChunk, played.end(), [](BYTE b) { return b == 0; }))
        << "one queued chunk is an underrun: silence";
    EXPECT_EQ(p.QueuedChunks(), 1) << "the reserve chunk stays queued";
    EXPECT_GT(p.Underruns(), 0u);
    EXPECT_TRUE(log.Contains("@@noData,noDataCnt=0"));
    p.stop();
    EXPECT_FALSE(p.HasThread());
    EXPECT_EQ(p.QueuedChunks(), 0);
}

TEST_F(A2dp, OneLongBlockIsCutIntoChunks) {
    AudioPlayer p(3, 1);
    p.start();
    Feed(p, 0, 16 * kChunk + 100, 16 * kChunk + 100); // one block of sixteen chunks and a bit
    EXPECT_EQ(p.QueuedChunks(), 16);
    plat::AdvanceClock(1500);
    const auto played = Played();
    ASSERT_GE(played.size(), 31 * kChunk);
    for (size_t i = 0; i < 15 * kChunk; ++i)
        ASSERT_EQ(played[16 * kChunk + i], PatternAt(i)) << i;
    // A null block is silence and still counts.
    p.write(nullptr, 3 * kChunk);
    EXPECT_EQ(p.QueuedChunks(), 4);
    p.stop();
}

TEST_F(A2dp, RateControlStep) {
    struct Case {
        std::vector<int> queued; // successive intervals
        double rate;             // after the last
    } cases[] = {
        {{16}, 1.0},
        {{20}, 1.006},
        {{20, 20}, 1.008},
        {{216}, 1.1},
        {{12}, 0.994},
        {{0}, 0.976},
        {std::vector<int>(12, 0), 0.9},
    };
    for (const Case& c : cases) {
        int e = 0;
        double rate = 0;
        for (int q : c.queued)
            rate = AudioPlayer::NextRate(q, &e);
        EXPECT_NEAR(rate, c.rate, 1e-9) << c.queued.size() << " x " << c.queued[0];
    }
}

// Four chunks above the target give 1.006, and the device then takes its input 0.6 % faster
// than it plays: the consumer's pace follows the rate.
TEST_F(A2dp, FourChunksAboveTargetSpeedsTheDeviceUpByPointSixPercent) {
    plat::LogCapture log;
    AudioPlayer p(3, 1);
    p.start();
    Feed(p, 0, 20 * kChunk + 1, 20 * kChunk + 1);
    plat::AdvanceClock(100);
    EXPECT_TRUE(log.Contains("@@revCnt=20, noDataCnt=0, rate=1.006000"));
    EXPECT_NEAR(p.LastRate(), 1.006, 1e-9);

    // The silent priming buffers were queued at rate 1: measure from the first rated ones on.
    plat::AdvanceClock(800);
    const uint64_t consumed0 = plat::WaveMemoryConsumed("a2dp");
    const size_t played0 = Played().size();
    plat::AdvanceClock(3000);
    const double consumed = static_cast<double>(plat::WaveMemoryConsumed("a2dp") - consumed0);
    const double played = static_cast<double>(Played().size() - played0);
    EXPECT_NEAR(consumed / played, 1.006, 0.0005);
    EXPECT_NEAR(played / 3000.0, 176.4, 8192.0 / 3000.0) << "the speaker still plays at 44.1 kHz";
    p.stop();
}

TEST_F(A2dp, DisabledOutputPlaysZerosWithoutStoppingTheStream) {
    AudioPlayer p(3, 1);
    p.start();
    Feed(p, 0, 40 * kChunk + 1, 4096);
    plat::AdvanceClock(800);
    p.enableOutput(FALSE);
    const size_t before = Played().size();
    const uint64_t consumedBefore = plat::WaveMemoryConsumed("a2dp");
    plat::AdvanceClock(500);
    auto played = Played();
    EXPECT_GT(plat::WaveMemoryConsumed("a2dp"), consumedBefore + 8 * kChunk);
    // The buffer that was playing when output went off keeps its sound.
    ASSERT_GT(played.size(), before + kChunk);
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(before + kChunk), played.end(),
                            [](BYTE b) { return b == 0; }));
    p.enableOutput(TRUE);
    const size_t off = played.size();
    plat::AdvanceClock(300);
    played = Played();
    EXPECT_TRUE(std::any_of(played.begin() + static_cast<std::ptrdiff_t>(off + kChunk), played.end(),
                            [](BYTE b) { return b != 0; }));
    p.stop();
}

TEST_F(A2dp, StartTwiceRestartsCleanlyAndStopFreesEverything) {
    plat::LogCapture log;
    AudioPlayer p(3, 1);
    p.write("x", 1);
    EXPECT_EQ(p.QueuedChunks(), 0) << "ignored before start";
    p.start();
    Feed(p, 0, 5 * kChunk + 1, 2000);
    EXPECT_EQ(p.QueuedChunks(), 5);
    p.start();
    EXPECT_TRUE(log.Contains("@@<AudioPlayer::playbackproc>, type=3, quit...."));
    EXPECT_EQ(p.QueuedChunks(), 0) << "the first thread's queue is freed";
    EXPECT_TRUE(p.HasThread());
    EXPECT_TRUE(p.IsInitialised());
    Feed(p, 0, 2 * kChunk + 1, 2000);
    EXPECT_EQ(p.QueuedChunks(), 2);
    p.stop();
    EXPECT_FALSE(p.HasThread());
    EXPECT_FALSE(p.IsInitialised());
    p.write("x", 1);
    EXPECT_EQ(p.QueuedChunks(), 0);
    p.stop(); // twice is harmless
}

TEST_F(A2dp, DeviceThatDoesNotOpenLeavesThePlayerSilentUntilStop) {
    plat::InjectWaveFailure("waveOutOpen", 0, 1, MMSYSERR_ALLOCATED);
    plat::LogCapture log;
    AudioPlayer p(3, 1);
    p.start();
    EXPECT_TRUE(log.Contains("waveOutOpen() FAILED, 4"));
    Feed(p, 0, 20 * kChunk + 1, 4096);
    plat::AdvanceClock(1000);
    EXPECT_TRUE(Played().empty());
    EXPECT_LT(p.QueuedChunks(), 20) << "chunks without a buffer are dropped";
    p.stop();
    EXPECT_FALSE(p.HasThread());
}

// A device whose close failed still holds its buffers: the player keeps it (the sanitizer build
// would report the driver writing into freed memory otherwise) and closes it at the next start.
TEST_F(A2dp, DeviceWhoseCloseFailedIsKeptUntilItLetsGo) {
    plat::LogCapture log;
    AudioPlayer p(3, 1);
    p.start();
    Feed(p, 0, 17 * kChunk + 1, 8192);
    plat::AdvanceClock(300);
    plat::InjectWaveFailure("waveOutPause", 0, 1, MMSYSERR_ERROR);
    p.stop();
    EXPECT_TRUE(log.Contains("waveOutPause() FAILED, 1"));
    EXPECT_EQ(p.LingeringDevices(), 1u);
    const size_t played = Played().size();
    plat::AdvanceClock(1000); // the driver still plays and returns the headers it holds
    EXPECT_GT(Played().size(), played);
    p.start();
    EXPECT_EQ(p.LingeringDevices(), 0u);
    p.stop();
}

} // namespace
