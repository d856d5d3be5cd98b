// The simulated iPod's own buttons and unitctl commands, and its PCM.
#include <gtest/gtest.h>

#include "sim/ControlServer.h"
#include "sim/IpodSimulator.h"

namespace {

class IpodPlaybackTest : public testing::Test {
  protected:
    // The virtual clock is set before the simulator is made, so play positions move with
    // AdvanceClock and not with real time.
    void SetUp() override {
        plat::UseVirtualClock(1000);
        zrv = std::make_shared<sim::CZrvDriver>();
        ipod = std::make_unique<sim::CIpodSimulator>(zrv);
    }
    void TearDown() override {
        // The simulator goes first, while the virtual clock it was made under is still in force.
        ipod.reset();
        plat::UseRealClock();
    }
    std::shared_ptr<sim::CZrvDriver> zrv;
    std::unique_ptr<sim::CIpodSimulator> ipod;
};

TEST_F(IpodPlaybackTest, UnitctlCommands) {
    struct Row {
        std::vector<std::string> args;
        int rc;
        std::string reply; // the start of it
        uint8_t state;
        uint32_t track;
    };
    // The rows run in order on one simulator, so a row's state and track build on the one above:
    // "pause" leaves state 2, both "prev" rows keep it, and "track 3" brings it back to 1. Refused
    // commands must leave both as they were.
    const Row rows[] = {
        {{"play"}, sim::CTL_OK, "playing", 1, 0},
        {{"next"}, sim::CTL_OK, "track 1", 1, 1},
        {{"pause"}, sim::CTL_OK, "paused", 2, 1},
        {{"prev"}, sim::CTL_OK, "track 0", 2, 0},
        {{"prev"}, sim::CTL_OK, "track 4", 2, 4}, // wraps to the last
        {{"track", "3"}, sim::CTL_OK, "track 3 \"\xE5\xA4\x9C\xE6\x9B\xB2\" by", 1, 3},
        {{"track"}, sim::CTL_OK, "track 3 ", 1, 3},
        {{"track", "5"}, sim::CTL_USAGE, "usage", 1, 3},
        {{"track", "x"}, sim::CTL_USAGE, "usage", 1, 3},
        {{"skew", "-250"}, sim::CTL_OK, "audio clock skew -250 ppm", 1, 3},
        {{"skew", "1e3"}, sim::CTL_USAGE, "usage", 1, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0] + (r.args.size() > 1 ? " " + r.args[1] : ""));
        std::string reply;
        EXPECT_EQ(sim::RunIpodCommand(*ipod, r.args, &reply), r.rc);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(reply.rfind(r.reply, 0), 0u) << reply;
        EXPECT_EQ(ipod->Playback().state, r.state);
        EXPECT_EQ(ipod->Playback().track, r.track);
    }
    // The refused "1e3" came after "-250" and must not have replaced it.
    EXPECT_EQ(ipod->ClockSkewPpm(), -250);
    std::string reply;
    sim::RunIpodCommand(*ipod, {"track"}, &reply);
    EXPECT_NE(reply.find("22050 Hz"), std::string::npos) << reply;
}

TEST_F(IpodPlaybackTest, PositionRunsWhilePlayingAndPcmFollowsTheState) {
    // Two samples a frame for 512 frames. The 7s make sure that silence is written by FillPcm and
    // not just left over.
    std::vector<int16_t> pcm(2 * 512, 7);
    ipod->FillPcm(pcm.data(), 512, 44100);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; })) << "stopped: silence";
    ipod->PressPlay();
    plat::AdvanceClock(2500);
    EXPECT_EQ(ipod->Playback().positionMs, 2500u);
    ipod->FillPcm(pcm.data(), 512, 44100);
    EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }));
    EXPECT_EQ(pcm[0], pcm[1]) << "both channels";
    ipod->PressPause();
    plat::AdvanceClock(1000);
    EXPECT_EQ(ipod->Playback().positionMs, 2500u) << "paused: the position stands";
    ipod->FillPcm(pcm.data(), 512, 44100);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
}

} // namespace
