// The CarPlay library on the running program: started by the core's timer three seconds after
// start-up, waiting for its server, and driven from unitctl as a phone would drive it.
#include <chrono>
#include <string>

#include "tests/program/ProgramRun.h"

namespace e2e {

TEST_F(ProgramTest, TheCarplayLibraryStartsAfterThreeSecondsAndUnitctlPlaysAPhone) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // Before the timer: the library is not loaded yet.
    const ToolResult early = run.Unitctl({"carplay", "status"});
    if (early.status != 0) EXPECT_NE(early.output.find("not loaded"), std::string::npos) << early.output;
    ASSERT_TRUE(run.WaitForLog(".....start CarPlay service....")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("CarPlay API Version : CarPlayAPI 0.2.16")) << run.Log();
    EXPECT_EQ(run.Log().find("Version is incorrect"), std::string::npos);
    // A fresh unit holds the factory's address in CPD1:, so the adapter needs no MAC entry.
    EXPECT_TRUE(PollUntil([&] {
        return run.Unitctl({"carplay", "status"}).output.find("server up, USB role host") !=
               std::string::npos;
    })) << run.Unitctl({"carplay", "status"}).output;

    const ToolResult plug = run.Unitctl({"carplay", "plug"});
    EXPECT_EQ(plug.status, 0) << plug.output;
    EXPECT_TRUE(PollUntil([&] {
        const std::string s = run.Unitctl({"carplay", "status"}).output;
        return s.find("phone plugged") != std::string::npos &&
               s.find("device id 00000200") != std::string::npos;
    })) << run.Unitctl({"carplay", "status"}).output;
    const ToolResult ids = run.Unitctl({"carplay", "mac", "00:1A:2B:3C:4D:5E"});
    EXPECT_EQ(ids.status, 0) << ids.output;
    EXPECT_TRUE(run.WaitForLog("[CCarplayAdapter::DeviceSetMac] mac = 001A2B3C4D5E")) << run.Log();
    const ToolResult bad = run.Unitctl({"carplay", "wobble"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("usage: carplay"), std::string::npos) << bad.output;
    // The session commands of the core keep working.
    EXPECT_EQ(run.Unitctl({"carplay", "arrive"}).output, "CarPlay phone arrived\n");
    EXPECT_TRUE(run.Stop().exited);
}

} // namespace e2e
