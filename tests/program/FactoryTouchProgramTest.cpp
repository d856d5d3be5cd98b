// The factory touch test and the phone mirroring page in the running program: the drawing window
// over the whole screen with the stroke a drag leaves, the button stage the factory controller
// opens, the five buttons pressed in turn; the mirrored phone's picture while the cable link is up.
#include <functional>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

bool IsWhite(const unsigned char* p) {
    return p[0] > 245 && p[1] > 245 && p[2] > 245;
}
bool IsBlack(const unsigned char* p) {
    return p[0] < 16 && p[1] < 16 && p[2] < 16;
}

// The next shot written after `after` that passes the check.
bool WaitForShot(const std::string& dir, std::string& after, const std::function<bool(const Shot&)>& ok) {
    return PollUntil([&] {
        const std::string s = NewestShot(dir);
        if (s.empty() || s <= after) return false;
        Shot shot;
        if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
        after = s;
        return ok(shot);
    });
}

// The drawing window: white everywhere except the strokes.
double WhiteShare(const Shot& s) {
    size_t white = 0, all = 0;
    for (unsigned y = 0; y < s.height; y += 4)
        for (unsigned x = 0; x < s.width; x += 4, ++all)
            white += IsWhite(s.At(x, y)) ? 1 : 0;
    return static_cast<double>(white) / static_cast<double>(all);
}

// The horizontal drag from (100, 200) to (700, 200) left a black line on the white window.
bool HasStroke(const Shot& s) {
    int black = 0;
    for (unsigned x = 110; x < 690; x += 10)
        for (unsigned y = 198; y <= 202; ++y)
            if (IsBlack(s.At(x, y))) {
                ++black;
                break;
            }
    return black >= 55 && IsWhite(s.At(400, 100)) && IsWhite(s.At(400, 300));
}

// The camera input's test picture (bar colours and its dark band, as RGB 5-6-5 keeps them).
double TestPictureShare(const Shot& s) {
    size_t hit = 0, all = 0;
    for (unsigned y = 0; y < s.height; y += 4)
        for (unsigned x = 0; x < s.width; x += 4, ++all) {
            const unsigned char* p = s.At(x, y);
            bool bar = true;
            for (int i = 0; i < 3; ++i) {
                const int c = p[i];
                bar = bar && ((c >= 225 && c <= 240) || c <= 20 || (c >= 72 && c <= 82));
            }
            hit += bar ? 1 : 0;
        }
    return static_cast<double>(hit) / static_cast<double>(all);
}

} // namespace

TEST_F(ProgramTest, TouchTestDrawsStrokesAndRunsItsButtonStage) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    std::string seen;
    ASSERT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return WhiteShare(s) < 0.5; })) << "home first";

    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();
    ASSERT_EQ(run.Unitctl({"page", "36", "0"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelTouch:TouchWndProc]: Paint")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return WhiteShare(s) > 0.99; }))
        << "the white drawing window covers the screen; last " << seen;

    const ToolResult drag = run.Unitctl({"touch", "drag", "100", "200", "700", "200", "400"});
    ASSERT_EQ(drag.status, 0) << drag.output;
    EXPECT_TRUE(WaitForShot(shots, seen, HasStroke)) << "the stroke shows; last " << seen;

    // The factory controller takes the drawing window away and opens the button stage.
    const ToolResult stage = run.Unitctl({"factory", "touch", "buttons"});
    ASSERT_EQ(stage.status, 0) << stage.output;
    EXPECT_TRUE(run.WaitForLog("change m_iTestState to touchteststatebutton"));
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return WhiteShare(s) < 0.05; }))
        << "the GL page under the window; last " << seen;

    // The buttons in turn: the four corners, then the centre.
    const char* const spots[5][2] = {
        {"100", "70"}, {"700", "70"}, {"100", "410"}, {"700", "410"}, {"400", "240"}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(run.Unitctl({"touch", spots[i][0], spots[i][1]}).status, 0);
        EXPECT_TRUE(run.WaitForLog("idControl:" + std::to_string(1190 + i) + " wMsg:1")) << "button " << i;
    }
    // 500 ms later the buttons go, 500 ms after that the drawing window is back over a hidden program.
    EXPECT_TRUE(run.WaitForLog("MSG:[CPanelTouch::LaunchTouchPro]: Window exist"));
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return WhiteShare(s) > 0.99; }))
        << "the drawing window again, without the old stroke; last " << seen;

    // Leaving the page hides the window: the home page shows.
    ASSERT_EQ(run.Unitctl({"page", "1"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("CPanelTouch::OnQuitPanel Hide TouchWnd"));
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return WhiteShare(s) < 0.5; })) << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

TEST_F(ProgramTest, MirroringPageShowsThePhonePictureWhileTheLinkIsUp) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // Start-up opens the home page (and its source) first; a page asked for before that is replaced.
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();
    ASSERT_EQ(run.Unitctl({"page", "8", "0"}).status, 0);
    // The link comes up only once the page is there to see it.
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x1ffff->0x80000]")) << run.Log();
    std::string seen;
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return TestPictureShare(s) < 0.9; }))
        << "the page without a picture first";

    ASSERT_EQ(run.Unitctl({"mhl", "connect"}).status, 0);
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return TestPictureShare(s) > 0.97; }))
        << "the phone's picture covers the screen; last " << seen;
    const ToolResult codes = run.Unitctl({"mhl", "codes"});
    EXPECT_NE(codes.output.find("220008"), std::string::npos) << codes.output;

    ASSERT_EQ(run.Unitctl({"mhl", "status", "4"}).status, 0);
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return TestPictureShare(s) < 0.9; }))
        << "waiting for the device: the page again; last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
