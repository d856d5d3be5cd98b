// The unit's power cycle on the running program under its boot loop: the ignition off cuts the
// program after its power-down step, the unit waits off until the ignition comes on and boots
// with the settings that step saved; a soft reset boots it again at once.
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

constexpr char kConnected[] = "==>connect MCU succeed!";

int NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + key.size());
}

} // namespace

TEST_F(ProgramTest, IgnitionOffCutsTheUnitAndIgnitionOnBootsItWithItsSettings) {
    ProgramRun run(UnitDir(), Root() + "/run");
    run.UseBootLoop();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("start CarPlay service")) << run.Log();
    auto mcuVolume = [&] { return NumberAfter(run.Unitctl({"mcu", "status"}).output, "volume "); };
    // A setting the user changes: the media volume, one step up once the start-up fade is over.
    int before = -1;
    ASSERT_TRUE(PollUntil([&] {
        const int first = mcuVolume();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = mcuVolume();
        return before > 0 && before == first;
    }));
    ASSERT_EQ(run.Unitctl({"mcu", "volume", "up"}).status, 0);
    ASSERT_TRUE(PollUntil([&] { return mcuVolume() == before + 1; })) << before;
    const int chosen = before + 1;

    // Ignition off: idle, then off; the power-down step saves, then the MCU cuts the power.
    ASSERT_EQ(run.Unitctl({"mcu", "ignition", "off"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[sim]: MCU: the ARM side's power is cut")) << run.Log();
    EXPECT_TRUE(InOrder(run.Log(), {"MSG:[sim]: MCU: ignition off and the unit idle: power off",
                                    "MSG: [CGUI_Quorel::PowerOff] finish",
                                    "MSG:[sim]: MCU: the ARM side's power is cut"}));
    EXPECT_TRUE(PollUntil([&] { return ReadFileText(UnitDir() + "/state/power") == "off\n"; }));
    const std::string registry = ReadFileText(UnitDir() + "/registry.reg");
    char volumeLine[64];
    std::snprintf(volumeLine, sizeof volumeLine, "\"dwVolMedia\"=dword:%08x", chosen);
    EXPECT_NE(registry.find(volumeLine), std::string::npos) << volumeLine << "\n" << registry;
    EXPECT_NE(registry.find("\"iPowerStatusBeforeACCOff\"=dword:00000001"), std::string::npos) << registry;

    // Off: only the MCU answers, until the ignition comes on; nothing boots before.
    ASSERT_TRUE(PollUntil([&] {
        return run.Unitctl({"mcu", "ignition", "on"}).output.find("the unit starts") != std::string::npos;
    })) << run.Stderr();
    ASSERT_TRUE(PollUntil([&] { return run.BootLog(2).find(kConnected) != std::string::npos; })) << run.Log();
    EXPECT_TRUE(ReadFileText(UnitDir() + "/state/power") == "on\n");
    EXPECT_TRUE(InOrder(run.Stderr(), {"unit-boot: the MCU cut the power", "the unit is off",
                                       "unit-boot: ignition on; the unit boots"}));
    const std::string second = run.BootLog(2);
    EXPECT_NE(second.find("iPowerStatusBeforeACCOff[1]"), std::string::npos) << second;
    EXPECT_TRUE(PollUntil([&] { return mcuVolume() == chosen; })) << "the MCU hears " << mcuVolume();

    // A soft reset asked for by another program: the unit boots again at once.
    ASSERT_TRUE(run.WaitUntilUp());
    const ToolResult post = run.WindowBus({"--class", "MIREVOUI", "post", "0x8982", "2", "0"});
    ASSERT_EQ(post.status, 0) << post.output;
    ASSERT_TRUE(PollUntil([&] { return run.BootLog(3).find(kConnected) != std::string::npos; })) << run.Log();
    EXPECT_TRUE(InOrder(run.Log(), {"MSG:[sim]: MCU: the ARM side's power is cut",
                                    "MSG:[sim]: MCU: the ARM side is reset", kProgramLaunchLine}));
    EXPECT_EQ(CountOf(run.Log(), kProgramLaunchLine), 3);
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
