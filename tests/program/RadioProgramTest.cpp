// The radio on the running program: with its page shown, the station the tuner sits on sends RDS
// and its programme name and radio text reach the main radio page within seconds.
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"

namespace e2e {

TEST_F(ProgramTest, RadioPageShowsTheTunedStationsPsAndRadioText) {
    // The unit's station table: an RDS station on the tuner's start frequency (87.50 MHz, region 0).
    std::filesystem::create_directories(UnitDir() + "/state");
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/state/tuner-stations.txt",
        "FM 87.50  level=40 pi=D3A7 ps=\"RADIO 42\" pty=10 tp=1 rt=\"Radio 42 - Morning show\"\n"
        "FM 101.30 level=38 pi=D3A5 ps=\"KLASSIK\" pty=14\n"));
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::AutoOpenSRC]")) << run.Log();

    const ToolResult page = run.Unitctl({"page", "3", "0"});
    ASSERT_EQ(0, page.status) << page.output;
    EXPECT_TRUE(PollUntil([&] {
        return run.Unitctl({"radio"}).output.find("87.50 MHz") != std::string::npos;
    })) << run.Unitctl({"radio"}).output;
    // RDS starts some seconds after the radio became the source; the deadline covers that wait once.
    EXPECT_TRUE(run.WaitForLog("####: CPanelRadioMain::SetPS: RADIO 42", std::chrono::milliseconds(20000)))
        << run.Unitctl({"radio"}).output << run.Log();
    EXPECT_TRUE(run.WaitForLog("####: CPanelRadioMain::SetRT: Radio 42 - Morning show"))
        << run.Unitctl({"radio"}).output << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
