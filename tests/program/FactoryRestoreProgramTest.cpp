// The factory restore on the running program: the user opens the settings screen, scrolls the
// General tab to its last row, taps "Restore Factory Settings" and answers yes; the MCU simulator
// hears the audio values, the flash files and the device name are reset, and the unit boots again
// at once in the factory language, Turkish, in the Russian zone.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

constexpr char kConnected[] = "==>connect MCU succeed!";

} // namespace

TEST_F(ProgramTest, FactoryRestoreResetsTheUnitAndBootsItInTheFactoryLanguage) {
    ProgramRun run(UnitDir(), Root() + "/run");
    run.UseBootLoop();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("start CarPlay service")) << run.Log();
    // The car's Bluetooth on, so the stack is loaded and hears the restore.
    const ToolResult power = run.Unitctl({"phone", "power", "on"});
    ASSERT_EQ(power.status, 0) << power.output;
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:1",
                               std::chrono::milliseconds(30000)))
        << run.Log();
    const std::string radio = UnitDir() + "/ResidentFlash/Radio";
    std::filesystem::create_directories(radio + "/kept");
    std::ofstream(radio + "/stations.dat") << "x";
    std::ofstream(radio + "/kept/own.dat") << "x";

    const ToolResult page = run.Unitctl({"page", "10"});
    ASSERT_EQ(page.status, 0) << page.output;
    ASSERT_TRUE(run.WaitForLog("[0x1ffff->0xaffff]")) << run.Log();
    // The last row lies below the screen: the page is dragged up to its end, where it stops.
    bool asked = false;
    for (int i = 0; i < 12 && !asked; ++i) {
        for (int d = 0; d < 3; ++d) {
            ASSERT_EQ(run.Unitctl({"touch", "drag", "493", "430", "493", "60", "300"}).status, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_EQ(run.Unitctl({"touch", "493", "408"}).status, 0);
        asked = run.WaitForLog("IDC_SETTING_BTN_FACTORY", std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(asked) << run.Log();
    ASSERT_EQ(run.Unitctl({"mcu", "log", "clear"}).status, 0);
    // The message box's YES.
    bool confirmed = false;
    for (int i = 0; i < 10 && !confirmed; ++i) {
        ASSERT_EQ(run.Unitctl({"touch", "200", "380"}).status, 0);
        confirmed = run.WaitForLog("----confirm to reset-----", std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(confirmed) << run.Log();
    // The MCU hears the audio values before the unit resets (the restore waits 700 ms in all).
    std::string frames;
    PollUntil([&] {
        const ToolResult r = run.Unitctl({"mcu", "log"});
        if (r.status == 0 && r.output.find("command 55") != std::string::npos) frames = r.output;
        return !frames.empty() || !run.BootLog(2).empty();
    });
    EXPECT_TRUE(InOrder(frames, {"command 38", "command 44", "command 52", "command 50", "command 46",
                                 "command 51", "command 48", "command 49", "command 45", "command 55"}))
        << frames;

    // The soft reset: the unit boots again at once, in Turkish, the zone Russian.
    ASSERT_TRUE(PollUntil([&] { return run.BootLog(2).find(kConnected) != std::string::npos; })) << run.Log();
    EXPECT_TRUE(
        InOrder(run.Log(), {"----confirm to reset-----", ">>DeleteFile: \\ResidentFlash\\Radio\\stations.dat",
                            "<BT_LoadFactory>", ">>>>>Save [HKEY_LOCAL_MACHINE\\Ident] name:KORVATHEON",
                            ">>>>>Save [Time Zones] :Time Zones\\Russian Standard Time",
                            "MSG:[sim]: MCU: the ARM side is reset", kProgramLaunchLine}));
    EXPECT_FALSE(std::filesystem::exists(radio + "/stations.dat"));
    EXPECT_TRUE(std::filesystem::exists(radio + "/kept/own.dat"));
    ASSERT_TRUE(run.WaitUntilUp());
    const ToolResult language = run.Unitctl({"settings", "idLanguage"});
    EXPECT_NE(language.output.find("  0 idLanguage = 17 (0x11)"), std::string::npos) << language.output;
    const std::string registry = ReadFileText(UnitDir() + "/registry.reg");
    EXPECT_NE(registry.find("\"Name\"=\"KORVATHEON\""), std::string::npos);
    EXPECT_NE(registry.find("\"AutoDST\"=dword:00000001"), std::string::npos);
    EXPECT_NE(ReadFileText(UnitDir() + "/state/timezone").size(), 0u);
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
