// The home screen on the running program: the first screenshot is the home page (compared with the
// home page's reference image below the status bar, whose clock shows the real time), and a tap
// on the settings tile through unitctl asks for the settings class.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

using namespace e2e;

TEST_F(ProgramTest, StartsOnTheHomePageAndATapOnTheSettingsTileAsksForSettings) {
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

    const std::string first = shots + "/shot-0001.png";
    ASSERT_TRUE(PollUntil([&] { return FileExists(first); })) << run.Log();
    Shot shot, ref;
    ASSERT_TRUE(PollUntil([&] { return ReadShotRgba(first, shot); }));
    ASSERT_TRUE(ReadShotRgba(std::string(MIREVO_HOME_REF_DIR) + "/home_en.png", ref));
    ASSERT_EQ(shot.width, ref.width);
    ASSERT_EQ(shot.height, ref.height);
    EXPECT_LT(DifferentShare(shot, ref, 0, 50, shot.width, shot.height), 0.01) << "the first screenshot is not the home page: " << first;

    // The settings tile's centre.
    const ToolResult tap = run.Unitctl({"touch", "731", "120"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    EXPECT_TRUE(run.WaitForLog("WAR:[CGUI_Quorel::OnPanelChange]: no page 0xaffff")) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}
