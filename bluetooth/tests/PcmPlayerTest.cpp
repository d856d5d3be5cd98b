/*
 * Runs the hands-free audio routing against in-memory wave devices and a virtual clock, so that
 * the samples that come out can be compared exactly with those fed in. Two streams cross in the
 * player: car microphone to module, and module to car speaker. The fixture feeds both inputs
 * before a player is started; tests then advance the clock to let buffers complete and read back
 * what each output played. The cases cover plain routing, a muted microphone, failing wave calls,
 * and stopping and restarting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bluetooth/PcmPlayer.h"
#include "platform/Log.h"

namespace {

// Microphone and speaker are the car's ("car"), PCM in and out the link to the module ("bt").
class HandsFree : public ::testing::Test {
  protected:
    // The virtual clock comes first, so that time moves only when a test advances it. Wave device
    // 1 becomes the car side and 3 the module side, and the feed sizes are doubled because they
    // count bytes of 16-bit samples.
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(1, "memory:car");
        plat::SetWaveDeviceName(3, "memory:bt");
        // The patterns run from 1000 to 1799 and from -5000 to -4201. They neither overlap nor
        // contain a zero, so a swapped direction, a lost sample or added silence shows up. 800
        // samples are five buffers of 160.
        mic = Pattern(800, 1000);
        phone = Pattern(800, -5000);
        plat::WaveMemoryFeed("car", mic.data(), mic.size() * 2);
        plat::WaveMemoryFeed("bt", phone.data(), phone.size() * 2);
    }
    // Device names and clock are process-wide, so they are put back for the tests that follow.
    void TearDown() override {
        plat::ClearWaveFailures();
        plat::SetWaveDeviceName(1, "");
        plat::SetWaveDeviceName(3, "");
        plat::UseRealClock();
    }
    static std::vector<int16_t> Pattern(size_t n, int first) {
        std::vector<int16_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<int16_t>(first + static_cast<int>(i));
        return v;
    }
    static std::vector<int16_t> Played(const char* name) {
        const auto bytes = plat::WaveMemoryPlayed(name);
        std::vector<int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }
    // Four primed buffers of 160 samples of silence, then what was routed.
    static void ExpectRouted(const std::vector<int16_t>& played, const std::vector<int16_t>& source) {
        // More may follow the source once the input has run dry, so only a minimum length is
        // required. The assertion also keeps the iterator ranges below inside the vector.
        ASSERT_GE(played.size(), 640 + source.size());
        EXPECT_TRUE(std::all_of(played.begin(), played.begin() + 640, [](int16_t s) { return s == 0; }));
        EXPECT_EQ(std::vector<int16_t>(played.begin() + 640,
                                       played.begin() + 640 + static_cast<long>(source.size())),
                  source);
    }
    std::vector<int16_t> mic, phone;
};

TEST_F(HandsFree, RoutesMicrophoneToPcmOutAndPcmInToSpeaker) {
    plat::LogCapture log;
    PcmPlayer p;
    // The size is in bytes: 320 bytes are 160 samples of 16 bits, and four such buffers make the
    // 640 silent samples that ExpectRouted skips.
    EXPECT_EQ(p.BufferSize(), 320u);
    p.start();
    plat::AdvanceClock(400);
    EXPECT_TRUE(log.Contains("@@<PcmPlayer::playbackproc>, fill silence, buff_size=320, cnt=4"));
    ExpectRouted(Played("bt"), mic);
    ExpectRouted(Played("car"), phone);
    p.stop();
    EXPECT_FALSE(p.HasThread());
    EXPECT_TRUE(log.Contains("@@<PcmPlayer::playbackproc>, quit...."));
}

TEST_F(HandsFree, MutedMicrophoneSendsZerosWhileTheSpeakerStillPlays) {
    PcmPlayer p;
    p.start();
    // Muting after start still catches the first microphone buffer, because the virtual clock has
    // not moved yet. The length check below then proves that zeros were really sent, not that
    // nothing was.
    p.SetMicMute(TRUE);
    plat::AdvanceClock(400);
    const auto up = Played("bt");
    ASSERT_GE(up.size(), 640 + mic.size());
    EXPECT_TRUE(std::all_of(up.begin(), up.end(), [](int16_t s) { return s == 0; }));
    ExpectRouted(Played("car"), phone);
    p.stop();
}

TEST_F(HandsFree, FirstFailureEndsTheRoutingAndClosesTheDevices) {
    struct Case {
        const char* call;
        // Number of calls that succeed before the one that fails. With 8 + 3 the twelfth
        // waveOutWrite fails; with 0 the very first call does.
        int skip;
    } cases[] = {
        {"waveOutWrite", 8 + 3}, // the eight primed buffers, then three routed ones
        {"waveInAddBuffer", 4 + 4 + 2},
        {"waveInOpen", 0}, // the microphone never gives a buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The rows share one fixture, so the failure set by the previous row must be removed
        // before the next is armed.
        plat::ClearWaveFailures();
        plat::InjectWaveFailure(c.call, c.skip, 1, MMSYSERR_ERROR);
        plat::LogCapture log;
        PcmPlayer p;
        p.start();
        plat::AdvanceClock(200);
        EXPECT_TRUE(log.Contains(std::string(c.call) + "() FAILED, 1"));
        EXPECT_TRUE(log.Contains("@@<PcmPlayer::playbackproc>, quit...."));
        // The recordings are not cleared between rows, so the test looks for growth after the
        // failure instead of a fixed length.
        const size_t up = Played("bt").size();
        const size_t down = Played("car").size();
        plat::AdvanceClock(200);
        EXPECT_EQ(Played("bt").size(), up) << "nothing more is routed";
        EXPECT_EQ(Played("car").size(), down);
        // The routing has already ended by itself, yet stop is still called, and it must cope with
        // that and leave no thread behind.
        p.stop();
        EXPECT_FALSE(p.HasThread());
    }
}

TEST_F(HandsFree, StopWhileWaitingForTheMicrophoneReturnsAfterTheDevicesClosed) {
    plat::LogCapture log;
    PcmPlayer p;
    p.start();
    // The clock stands still here, so no input buffer can complete and the thread is blocked in
    // its wait when stop is called.
    plat::SettleThreads(); // primed, now waiting for the first microphone buffer
    EXPECT_TRUE(p.IsRunning());
    p.stop();
    EXPECT_FALSE(p.HasThread());
    EXPECT_TRUE(log.Contains("@@<PcmPlayer::playbackproc>, quit...."));
    p.start(); // and it starts again
    plat::AdvanceClock(100);
    EXPECT_FALSE(Played("bt").empty());
    p.stop();
}

} // namespace
