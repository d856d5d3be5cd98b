// The home screen on the running program: the first screenshot is the home page (compared with the
// home page's reference image below the status bar, whose clock shows the real time); a tap on the
// settings tile opens the settings screen, a tap on a tab switches its page, and the settings record
// is seen and changed from outside.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

using namespace e2e;

TEST_F(ProgramTest, StartsOnTheHomePageAndTheSettingsTileOpensTheSettingsScreen) {
    std::filesystem::create_directories(UnitDir());
    // The reference image was drawn at background luminance 1.
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"fBackLuminance\"=dword:000003e8\r\n"));
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    // The first screenshot taken after the first frame was presented: on a loaded machine the
    // screenshot clock can tick before the first frame, and that shot shows nothing yet.
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelHome::Render]: first frame at")) << run.Log();
    // A shot being written as the frame came may have been taken before it: take the one after.
    std::string first = NewestShot(shots);
    for (int n = 0; n < 2; ++n) {
        const std::string before = first;
        ASSERT_TRUE(PollUntil([&] {
            first = NewestShot(shots);
            return !first.empty() && first != before;
        })) << run.Log();
    }
    Shot shot, ref;
    ASSERT_TRUE(PollUntil([&] { return ReadShotRgba(first, shot); }));
    ASSERT_TRUE(ReadShotRgba(std::string(MIREVO_HOME_REF_DIR) + "/home_en.png", ref));
    ASSERT_EQ(shot.width, ref.width);
    ASSERT_EQ(shot.height, ref.height);
    EXPECT_LT(DifferentShare(shot, ref, 0, 50, shot.width, shot.height), 0.01)
        << "the first screenshot is not the home page: " << first;

    // The settings tile's centre.
    const ToolResult tap = run.Unitctl({"touch", "731", "120"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x1ffff->0xaffff]")) << run.Log();
    EXPECT_EQ(run.Log().find("settings page 1 (General) is not built yet"), std::string::npos) << run.Log();
    // The Audio tab, the second row of the column (touches wait while the screen zooms in).
    bool switched = false;
    for (int i = 0; i < 10 && !switched; ++i) {
        ASSERT_EQ(run.Unitctl({"touch", "93", "120"}).status, 0);
        switched =
            run.WaitForLog("APP:MSG:GUI:Settings: [CPanelSettingWrapper::OnNotify]: id:1001,msg:1,para:1",
                           std::chrono::milliseconds(1500));
    }
    EXPECT_TRUE(switched) << run.Log();
    // The audio page: a tap on its loudness switch reaches the codec.
    bool loud = false;
    for (int i = 0; i < 10 && !loud; ++i) {
        ASSERT_EQ(run.Unitctl({"touch", "760", "120"}).status, 0);
        loud = run.WaitForLog("MSG:[CAudioCodecAK7738::codec_SetLoudness]: bOn:1",
                              std::chrono::milliseconds(1500));
    }
    EXPECT_TRUE(loud) << run.Log();

    // The record from outside: the page shown, then a word set as a page sets it.
    const ToolResult shown = run.Unitctl({"settings", "idCurPanel"});
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("  4 idCurPanel = 720895 (0xaffff)"), std::string::npos) << shown.output;
    const ToolResult set = run.Unitctl({"settings", "2", "1"});
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_NE(set.output.find("  2 idTimeMode = 1 (0x1)"), std::string::npos) << set.output;
    const ToolResult all = run.Unitctl({"settings"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.output.find("  2 idTimeMode = 1 (0x1)\n  3 idCurSRC = "), std::string::npos) << all.output;
    EXPECT_NE(run.Unitctl({"settings", "noSuchWord"}).status, 0);
    EXPECT_NE(run.Unitctl({"settings", "idTimeMode", "twelve"}).status, 0);

    // Home again through the column's Home button.
    bool home = false;
    for (int i = 0; i < 10 && !home; ++i) {
        ASSERT_EQ(run.Unitctl({"touch", "93", "440"}).status, 0);
        home = run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0xaffff->0x1ffff]",
                              std::chrono::milliseconds(1500));
    }
    EXPECT_TRUE(home) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}
