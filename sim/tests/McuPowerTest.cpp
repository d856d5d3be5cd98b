// The MCU's side of the power cycle on the virtual clock: what it reports and when it cuts or
// resets the ARM side after the host's power command, and the ignition's power-off countdown.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "platform/Kernel.h"
#include "sim/McuSimulator.h"
#include "sim/UnitPower.h"

namespace {

using Events = std::vector<std::string>;

// The simulator with no pseudo-terminal: host frames are fed in, frames out and power steps are
// recorded in one order.
class McuPower : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(1000);
        mcu = std::make_unique<sim::McuSimulator>();
        // Only power-state frames are noted: byte 2 holds the status id and byte 3 its value.
        // Other frames the simulator sends are passed over.
        mcu->SetOutputHook([this](const BYTE* p, size_t n) {
            if (n == MCU_STATUS_FRAME_SIZE && p[2] == MCU_POWER_STATE)
                Note("status 5 = " + std::to_string(p[3]));
        });
        mcu->SetArmPowerHook(
            [this](sim::McuArmPower w) { Note(w == sim::McuArmPower::Cut ? "cut" : "reset"); });
    }
    void TearDown() override {
        // The hooks point back into this fixture. As a member declared before the lock and the
        // events, the simulator would otherwise be destroyed after them.
        mcu.reset();
        plat::UseRealClock();
    }
    void Note(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(s);
    }
    // Swapping empties the record, so a call returns just what happened since the call before.
    Events Take() {
        std::lock_guard<std::mutex> g(lock);
        Events e;
        e.swap(events);
        return e;
    }
    void Host(UINT id, UINT value) {
        BYTE f[8];
        const size_t n = McuBuildCommandFrame(f, sizeof f, id, value);
        mcu->FeedHostBytes(f, n);
    }

    std::unique_ptr<sim::McuSimulator> mcu;
    std::mutex lock;
    Events events;
};

TEST_F(McuPower, PowerCommandsCutOrResetTheArmSideAfterTheDelay) {
    struct Row {
        UINT value;
        int statusAfter;
        const char* step; // nullptr: none
    };
    const Row rows[] = {
        {MCU_POWER_CMD_OFF, 0, "cut"},          {MCU_POWER_CMD_SOFT_RESET, 1, "reset"},
        {MCU_POWER_CMD_HARD_RESET, 1, "reset"}, {MCU_POWER_CMD_SOFT_RESTART, 1, "reset"},
        {MCU_POWER_CMD_IDLE, 3, nullptr},       {MCU_POWER_CMD_ON, 1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        // Each row needs a fresh simulator and a clock back at 1000, or a status or pending step
        // from the row before could leak in. The framework's own SetUp and TearDown still pair up
        // around the loop.
        TearDown();
        SetUp();
        Host(_ARM_POWER_CMD, r.value);
        // The status changes as soon as the command is taken, while the cut or reset waits. The
        // empty record below also shows that no status 5 frame is sent for it.
        EXPECT_EQ(mcu->GetStatus(MCU_POWER_STATE), r.statusAfter);
        plat::AdvanceClock(sim::McuSimulator::ARM_POWER_DELAY_MS - 1);
        EXPECT_EQ(Take(), Events{}) << "the host has a moment to finish";
        plat::AdvanceClock(1);
        EXPECT_EQ(Take(), r.step ? Events{r.step} : Events{});
        plat::AdvanceClock(10000);
        EXPECT_EQ(Take(), Events{}) << "one step per command";
    }
}

TEST_F(McuPower, IgnitionOffGoesIdleThenOffOnceTheHostIsIdle) {
    mcu->SetIgnition(false);
    EXPECT_EQ(Take(), Events{"status 5 = 3"});
    plat::AdvanceClock(60000);
    EXPECT_EQ(Take(), Events{}) << "nothing until the host answers idle";
    Host(_ARM_POWER_CMD, MCU_POWER_CMD_IDLE);
    plat::AdvanceClock(sim::McuSimulator::ARM_POWER_DELAY_MS);
    EXPECT_EQ(Take(), Events{"status 5 = 0"}) << "no power-off delay: off at once";
    Host(_ARM_POWER_CMD, MCU_POWER_CMD_OFF); // the host's power-down step is done
    plat::AdvanceClock(sim::McuSimulator::ARM_POWER_DELAY_MS);
    EXPECT_EQ(Take(), Events{"cut"});
}

TEST_F(McuPower, PowerOffDelayKeepsTheUnitIdleAndTheIgnitionCancelsIt) {
    Host(_ARM_SET_POWEROFF_DELAY, 2); // minutes
    mcu->SetIgnition(false);
    Host(_ARM_POWER_CMD, MCU_POWER_CMD_IDLE);
    // Drops the "status 5 = 3" that the ignition sent, so the next checks see the countdown alone.
    Take();
    // Two minutes are 120000 ms: at 119999 nothing may have happened yet, and the next millisecond
    // turns the unit off.
    plat::AdvanceClock(2 * 60000 - 1);
    EXPECT_EQ(Take(), Events{});
    plat::AdvanceClock(1);
    EXPECT_EQ(Take(), Events{"status 5 = 0"});

    // Back on within the delay: the unit stays on.
    mcu->SetIgnition(true);
    Host(_ARM_POWER_CMD, MCU_POWER_CMD_ON);
    mcu->SetIgnition(false);
    Host(_ARM_POWER_CMD, MCU_POWER_CMD_IDLE);
    Take();
    // Halfway through the delay, which still holds from the first round. The five minutes that
    // follow would outlast the countdown if it were still running.
    plat::AdvanceClock(60000);
    mcu->SetIgnition(true);
    EXPECT_EQ(Take(), Events{"status 5 = 1"});
    plat::AdvanceClock(5 * 60000);
    EXPECT_EQ(Take(), Events{}) << "the countdown is gone";
    EXPECT_TRUE(mcu->IgnitionOn());
}

TEST(UnitPower, OffMarkIsWrittenWholeAndReadBack) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/unitpowerXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string unit = tmpl;
    EXPECT_FALSE(sim::UnitIsOff(unit)) << "a new unit is on";
    ASSERT_TRUE(sim::SetUnitOff(unit, true));
    EXPECT_TRUE(sim::UnitIsOff(unit));
    ASSERT_TRUE(sim::SetUnitOff(unit, false));
    EXPECT_FALSE(sim::UnitIsOff(unit));
    EXPECT_FALSE(sim::SetUnitOff("/proc/no-such-unit", true)) << "a failed write is reported";
    // rmdir removes empty directories only, so the file goes first, then its directory, then the
    // unit's.
    std::remove((unit + "/state/power").c_str());
    rmdir((unit + "/state").c_str());
    rmdir(unit.c_str());
}

} // namespace
