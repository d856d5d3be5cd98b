// The navigation-update launcher on the running program: a stick holds the updater (the stand-in
// program), another program names it over the window bus, the page starts it, and when it ends
// the settings screen comes back. A path off the unit's volumes is refused.
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"

namespace e2e {

TEST_F(ProgramTest, StickUpdaterRunsThroughTheLauncherAndItsEndBringsTheSettings) {
    // The stick: the updater in its folder, told to work for a second and end.
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick + "/NaviUpdate");
    std::filesystem::copy_file(MIREVO_NAVI_STANDIN_PATH, stick + "/NaviUpdate/naviupdate-standin");
    ASSERT_TRUE(WriteFileText(stick + "/NaviUpdate/naviupdate.cfg", "exit 1000\n"));
    // Another program that names paths to the UI window (the stand-in's copydata command).
    const std::string namer = Root() + "/namer";
    std::filesystem::create_directories(namer);
    std::filesystem::copy_file(MIREVO_NAVI_STANDIN_PATH, namer + "/naviupdate-standin");

    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    const ToolResult insert = run.Unitctl({"storage", "insert", "usb", stick});
    ASSERT_EQ(insert.status, 0) << insert.output;

    auto name = [&](const std::string& path) {
        EXPECT_TRUE(WriteFileText(namer + "/naviupdate.cfg", "copydata " + path + "\n"));
        ::setenv("MIREVO_UNIT", UnitDir().c_str(), 1);
        const std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(namer);
        const ToolResult r = RunTool(namer + "/naviupdate-standin", {});
        std::filesystem::current_path(cwd);
        return r.output;
    };
    EXPECT_NE(name("/bin/sh").find("-> 0"), std::string::npos);
    EXPECT_TRUE(run.WaitForLog("WAR:[CGUI_Quorel::OnNaviUpdateText]: refused from process")) << run.Log();
    EXPECT_NE(name("\\USB Disk\\NaviUpdate\\naviupdate-standin").find("-> 1"), std::string::npos);
    ASSERT_TRUE(
        run.WaitForLog("MSG:[CGUI_Quorel::OnNaviUpdateText]: \\USB Disk\\NaviUpdate\\naviupdate-standin"))
        << run.Log();

    ASSERT_EQ(run.Unitctl({"page", "25", "0"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelNaviUpdate::LaunchApp] CreateProcess succeed:")) << run.Log();
    EXPECT_TRUE(PollUntil([&] { return FileExists(stick + "/NaviUpdate/naviupdate.ran"); }))
        << "the updater ran in its folder";
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelNaviUpdate::OnAppWindowDetect]: quit..,0")) << run.Log();
    // The program's window comes back with the settings screen on its About page.
    EXPECT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x190000->0xaffff],[0xb,")) << run.Log();
    EXPECT_TRUE(InOrder(run.Log(), {"MSG:[CPanelNaviUpdate::OnEnterPanel] ++", "LaunchThreadPro] enter...",
                                    "LaunchApp]: End while", "OnAppWindowDetect]: quit..,0"}));
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
