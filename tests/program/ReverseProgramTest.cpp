// Reverse gear in the running program: the MCU reports it, the camera side speaks the rear-view
// handshake and its rear picture covers the screen in the screenshots; after reverse the page that
// was shown is back.
#include <png.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

// Share of the pixels that are one of the test picture's bar colours (or its dark band), as
// RGB 5-6-5 keeps them: the rear picture covers the screen when nearly all are.
double RearPictureShare(const Shot& s) {
    size_t hit = 0, all = 0;
    for (unsigned y = 0; y < s.height; y += 4)
        for (unsigned x = 0; x < s.width; x += 4) {
            const unsigned char* p = s.At(x, y);
            ++all;
            bool bar = true;
            for (int i = 0; i < 3; ++i) {
                const int c = p[i];
                const bool high = c >= 225 && c <= 240, low = c <= 20, band = (c >= 72 && c <= 82) || c <= 8;
                bar = bar && (high || low || band);
            }
            hit += bar ? 1 : 0;
        }
    return all ? static_cast<double>(hit) / all : 0.0;
}

bool WaitForShot(const std::string& dir, std::string& after, bool rear) {
    return PollUntil([&] {
        const std::string s = NewestShot(dir);
        if (s.empty() || s <= after) return false;
        Shot shot;
        if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
        after = s;
        const double share = RearPictureShare(shot);
        return rear ? share > 0.97 : share < 0.6;
    });
}

} // namespace

TEST_F(ProgramTest, ReverseGearShowsTheRearPictureAndThePageAfterwards) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    std::string seen;
    ASSERT_TRUE(WaitForShot(shots, seen, false)) << "the home page first";

    const ToolResult on = run.Unitctl({"mcu", "reverse", "on"});
    ASSERT_EQ(on.status, 0) << on.output;
    EXPECT_TRUE(run.WaitForLog("..send feedback...")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, true)) << "the rear picture covers the screen; last " << seen;
    EXPECT_TRUE(run.WaitForLog("######OnRearViewDone: bOn:1"));

    const ToolResult off = run.Unitctl({"mcu", "reverse", "off"});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_TRUE(run.WaitForLog("######OnRearViewDone: bOn:0")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, false)) << "the page is back; last " << seen;
    const ToolResult status = run.Unitctl({"camera", "status"});
    EXPECT_NE(status.output.find("picture hidden"), std::string::npos) << status.output;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
