// A stick with a video in the running program: it is chosen on arrival, plays in the video window
// over the GL screen, the parking brake (released through the MCU status) hides the picture while
// the sound goes on, and the picture comes back; the screenshots show each state.
#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

// Share of strongly coloured pixels sampled in a rectangle: the test video is all saturated
// gradients, the pages are dark and grey.
double Vivid(const Shot& s, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    size_t hit = 0, all = 0;
    for (unsigned y = y0; y < y1 && y < s.height; y += 3)
        for (unsigned x = x0; x < x1 && x < s.width; x += 3) {
            const unsigned char* p = s.At(x, y);
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            ++all;
            hit += hi > 150 && hi - lo > 120;
        }
    return all ? static_cast<double>(hit) / all : 0.0;
}

enum class Picture { None, Normal, Full };

// The video's share of the screen in one shot: in the normal rectangle only, or beside it too.
Picture Seen(const Shot& s) {
    const bool inside = Vivid(s, 200, 80, 600, 280) > 0.3;
    const bool left = Vivid(s, 5, 100, 115, 380) > 0.3; // left of the normal rectangle
    if (!inside) return Picture::None;
    return left ? Picture::Full : Picture::Normal;
}

bool WaitForShot(const std::string& dir, std::string& after, Picture want, const std::string& keep) {
    return PollUntil(
        [&] {
            const std::string s = NewestShot(dir);
            if (s.empty() || s <= after) return false;
            Shot shot;
            if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
            after = s;
            if (Seen(shot) != want) return false;
            std::filesystem::copy_file(s, keep, std::filesystem::copy_options::overwrite_existing);
            return true;
        },
        std::chrono::milliseconds(40000));
}

} // namespace

TEST_F(ProgramTest, StickWithAVideoPlaysInTheWindowAndTheParkingBrakeHidesIt) {
    const std::string shots = Root() + "/shots";
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick + "/films");
    std::filesystem::copy_file(std::string(MIREVO_TEST_MEDIA) + "/long.mp4", stick + "/films/movie.mp4");
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    const auto started = Clock::now();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // The core takes a device's arrival as the user's choice only 10 s after its start (counted by
    // the program from its own start, a few seconds after ours under the sanitizer).
    PollUntil([&] { return Clock::now() - started > std::chrono::milliseconds(15000); },
              std::chrono::milliseconds(16000));

    const ToolResult in = run.Unitctl({"storage", "insert", "usb", stick});
    ASSERT_EQ(in.status, 0) << in.output;
    // The stick has no music: the video category is tried and its video plays.
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::string s = run.Unitctl({"media"}).output;
            return s.find("state playing") != std::string::npos && s.find("movie.mp4") != std::string::npos;
        },
        std::chrono::milliseconds(40000)))
        << run.Unitctl({"media"}).output << run.Log();
    EXPECT_NE(run.Unitctl({"media"}).output.find("category 2"), std::string::npos);
    std::string seen;
    ASSERT_TRUE(run.WaitForLog("++++TakeGstResource :1++++"));

    // The picture in the window: full screen (no command touched it for 8 s), then the normal size.
    EXPECT_TRUE(WaitForShot(shots, seen, Picture::Full, Root() + "/video-full.png")) << "last " << seen;
    ASSERT_EQ(run.Unitctl({"media", "video", "normal"}).status, 0);
    EXPECT_TRUE(WaitForShot(shots, seen, Picture::Normal, Root() + "/video-normal.png")) << "last " << seen;

    // Driving: the MCU reports the brake released; the picture goes, the sound goes on.
    const ToolResult off = run.Unitctl({"mcu", "status", "6", "0"});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_TRUE(WaitForShot(shots, seen, Picture::None, Root() + "/video-driving.png")) << "last " << seen;
    const std::string driving = run.Unitctl({"media"}).output;
    EXPECT_NE(driving.find("state playing"), std::string::npos) << driving;
    EXPECT_NE(driving.find("video hidden"), std::string::npos) << driving;

    // Parked again (the shortcut): the picture is back.
    const ToolResult on = run.Unitctl({"mcu", "brake", "on"});
    ASSERT_EQ(on.status, 0) << on.output;
    EXPECT_TRUE(
        PollUntil([&] { return run.Unitctl({"media"}).output.find("video hidden") == std::string::npos; }));
    EXPECT_TRUE(WaitForShot(shots, seen, Picture::Normal, Root() + "/video-parked.png")) << "last " << seen;

    // The stick leaves: playback stops at once and the window goes.
    ASSERT_EQ(run.Unitctl({"storage", "remove", "usb"}).status, 0);
    EXPECT_TRUE(PollUntil([&] {
        return run.Unitctl({"media"}).output.find("state stopped") != std::string::npos;
    })) << run.Unitctl({"media"}).output;
    EXPECT_TRUE(WaitForShot(shots, seen, Picture::None, Root() + "/video-removed.png")) << "last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

// The position of "unitctl media" in ms, -1 when not shown.
long Position(const std::string& state) {
    const size_t at = state.find("position ");
    return at == std::string::npos ? -1 : std::atol(state.c_str() + at + 9);
}

TEST_F(ProgramTest, VideoResumesAtItsPositionAfterAProgramRestart) {
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick + "/films");
    std::filesystem::copy_file(std::string(MIREVO_TEST_MEDIA) + "/long.mp4", stick + "/films/movie.mp4");
    long saved = 0;
    {
        ProgramRun run(UnitDir(), Root() + "/run1");
        const auto started = Clock::now();
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
        PollUntil([&] { return Clock::now() - started > std::chrono::milliseconds(15000); },
                  std::chrono::milliseconds(16000));
        ASSERT_EQ(run.Unitctl({"storage", "insert", "usb", stick}).status, 0);
        ASSERT_TRUE(PollUntil(
            [&] {
                const std::string s = run.Unitctl({"media"}).output;
                saved = Position(s);
                return s.find("state playing") != std::string::npos && saved >= 4000;
            },
            std::chrono::milliseconds(40000)))
            << run.Unitctl({"media"}).output;
        EXPECT_TRUE(StoppedCleanly(run));
    }
    // Again: the stick is there from the start; play asks for the stored device and its last file.
    ProgramRun run(UnitDir(), Root() + "/run2");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_EQ(run.Unitctl({"storage", "insert", "usb", stick}).status, 0);
    ASSERT_EQ(run.Unitctl({"media", "play"}).status, 0);
    std::string state;
    ASSERT_TRUE(PollUntil(
        [&] {
            state = run.Unitctl({"media"}).output;
            return state.find("state playing") != std::string::npos && Position(state) > 0;
        },
        std::chrono::milliseconds(40000)))
        << state << run.Log();
    EXPECT_NE(state.find("movie.mp4"), std::string::npos) << state;
    EXPECT_GE(Position(state), saved / 1000 * 1000 - 500) << state; // whole seconds are stored
    EXPECT_TRUE(run.WaitForLog("bStoredSrcValid=1"));
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
