// The volume bar in the running program: an MCU key shows it, composed over the GL picture, in the
// screenshots the program writes; a tap on the screen takes it away again.
#include <png.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

// Pixels of the rectangle that differ from the reference shot (any channel by more than 12): the
// home page draws under the bar, so the bar shows as a change against a shot taken without it.
int Changed(const Shot& s, const Shot& ref, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    for (unsigned y = y0; y < y1 && y < s.height; ++y)
        for (unsigned x = x0; x < x1 && x < s.width; ++x) {
            const unsigned char* p = s.At(x, y);
            const unsigned char* q = ref.At(x, y);
            if (std::abs(p[0] - q[0]) > 12 || std::abs(p[1] - q[1]) > 12 || std::abs(p[2] - q[2]) > 12) ++n;
        }
    return n;
}

bool ReadScreen(const std::string& path, Shot& shot) {
    return ReadShot(path, shot) && shot.width == 800 && shot.height == 480;
}

// The volume bar: 256 x 256 in the middle of the 800 x 480 screen; inside it, 30 px in.
constexpr unsigned kX0 = 272 + 30, kY0 = 112 + 30, kX1 = 528 - 30, kY1 = 368 - 30;
constexpr int kInner = (kX1 - kX0) * (kY1 - kY0);

// Waits for a shot written after the given one whose bar area differs from the reference (bar shown)
// or matches it (bar hidden).
bool WaitForShot(const std::string& dir, std::string& after, const Shot& ref, bool barShown) {
    return PollUntil([&] {
        const std::string s = NewestShot(dir);
        if (s.empty() || s <= after) return false;
        Shot shot;
        if (!ReadScreen(s, shot)) return false;
        after = s;
        const int changed = Changed(shot, ref, kX0, kY0, kX1, kY1);
        return barShown ? changed > kInner / 4 : changed < kInner / 50;
    });
}

} // namespace

TEST_F(ProgramTest, MuteKeyShowsTheVolumeBarInTheScreenshotsAndATapHidesIt) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // The mute key acts only 2000 ms after the last source switch (the start counts as one): the
    // third shot, a shot a second, is written after that. It is the picture without the bar.
    ASSERT_TRUE(PollUntil([&] { return NewestShot(shots) >= shots + "/shot-0003.png"; }));
    std::string seen = NewestShot(shots);
    Shot ref;
    ASSERT_TRUE(ReadScreen(seen, ref)) << seen;

    const ToolResult key = run.Unitctl({"mcu", "key", "mute"});
    ASSERT_EQ(key.status, 0) << key.output;
    EXPECT_TRUE(WaitForShot(shots, seen, ref, true))
        << "the bar is composed into the screen; last " << seen << "\n"
        << run.Log();
    auto codecSays = [&](const std::string& text) {
        return PollUntil([&] { return run.Unitctl({"audio"}).output.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(codecSays("mute on")) << run.Unitctl({"audio"}).output;

    // While muted a tap keeps the bar; the knob unmutes and brings the volume back.
    const ToolResult up = run.Unitctl({"mcu", "volume", "up"});
    ASSERT_EQ(up.status, 0) << up.output;
    EXPECT_TRUE(codecSays("mute off")) << run.Unitctl({"audio"}).output;

    // A tap anywhere takes the bar away (with the key click); the screen is drawn again without it.
    const ToolResult tap = run.Unitctl({"touch", "700", "50"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    EXPECT_TRUE(WaitForShot(shots, seen, ref, false)) << "last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
