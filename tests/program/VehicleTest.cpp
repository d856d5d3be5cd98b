// The vehicle pages on the running program: the page of class 9 makes first contact with the
// simulated CAN box, which answers; driving data given with "unitctl can drive" appears on the
// driving-data page (its value texts compared with the page's reference image), and the box
// keeps what the head unit sent.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

using namespace e2e;

TEST_F(ProgramTest, DrivingDataFromUnitctlAppearsOnTheDrivingDataPage) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    const ToolResult page = run.Unitctl({"page", "9"});
    ASSERT_EQ(page.status, 0) << page.output;
    ASSERT_TRUE(run.WaitForLog("----CPanelVehicleInfoWrapper:: begin to Connect:1")) << run.Log();
    // The box acknowledges the first contact and answers it: the link is up.
    ASSERT_TRUE(run.WaitForLog("### CPanelVehicleInfoWrapper:: Connect: SUCCEED!!!  ###")) << run.Log();

    // The reference image's values; no speed, so no acceleration curve is drawn.
    const ToolResult drive = run.Unitctl(
        {"can", "drive", "rpm=3000", "speed=0", "volt=12.34", "temp=21.5", "mileage=12345", "fuel=42"});
    ASSERT_EQ(drive.status, 0) << drive.output;

    Shot ref;
    ASSERT_TRUE(ReadShotRgba(std::string(MIREVO_VEHICLE_REF_DIR) + "/vehicle_drive_en.png", ref));
    // The value texts along the bottom, right of the list.
    double share = 1.0;
    std::string seen;
    const bool matched = PollUntil([&] {
        const std::string shot = NewestShot(shots);
        if (shot.empty() || shot == seen) return false;
        Shot img;
        if (!ReadShotRgba(shot, img) || img.width != ref.width || img.height != ref.height) return false;
        seen = shot;
        share = DifferentShare(img, ref, 240, 400, 800, 480);
        return share < 0.003;
    });
    EXPECT_TRUE(matched) << "the value texts differ from the reference in " << share * 100
                         << " % of the pixels, " << seen << "\n"
                         << run.Log();

    // The box saw the first contact and the timer's driving-data requests, all acknowledged.
    const ToolResult log = run.Unitctl({"can", "log"});
    ASSERT_EQ(log.status, 0) << log.output;
    EXPECT_NE(log.output.find("2E 90 02 41 02 2A  request"), std::string::npos) << log.output;
    EXPECT_EQ(log.output.find("bad checksum"), std::string::npos) << log.output;
    EXPECT_TRUE(StoppedCleanly(run));
}

// A user's way in: a CAN box that speaks on a unit where the vehicle screen was never opened is
// heard (the screen's controller is built for it), its tile shows on the home page, and a tap on
// the tile opens the vehicle screen.
TEST_F(ProgramTest, ACanBoxThatSpeaksShowsTheVehicleTileThatOpensTheVehicleScreen) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();
    // Before the box speaks the tile's cell is empty: a tap there opens nothing.
    ASSERT_EQ(run.Unitctl({"touch", "598", "401"}).status, 0);
    ASSERT_EQ(run.Unitctl({"can", "drive", "rpm=1500", "speed=0", "volt=12.5"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("### CPanelVehicleInfoWrapper:: Connect: SUCCEED!!!  ###")) << run.Log();
    EXPECT_EQ(run.Log().find("[0x1ffff->0x9ffff]"), std::string::npos) << "the empty cell opened the screen";
    ASSERT_TRUE(PollUntil([&] {
        run.Unitctl({"touch", "598", "401"});
        return run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x1ffff->0x9ffff]",
                              std::chrono::seconds(2));
    })) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}
