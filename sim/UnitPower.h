// The unit's power cycle as the ARM side sees it: the MCU cuts or resets the program's process,
// and a unit that was cut stays off (only the MCU is awake) until the ignition comes on again.
// The boot loop (scripts/unit-boot.sh) starts the program again after each of these ends.
#pragma once

#include <string>

#include "sim/McuSimulator.h"

namespace sim {

// Exit statuses of the program that ask the boot loop to start it again.
constexpr int UNIT_EXIT_POWER_CUT = 80; // the power was cut: the next start waits for the ignition
constexpr int UNIT_EXIT_RESET = 81;     // a reset: the unit boots again at once
constexpr int UNIT_EXIT_IGNITION = 82;  // the ignition came on while the unit was off: it boots now

// "<unit>/state/power": "off" after a power cut, "on" otherwise (missing: on).
std::string UnitPowerFile(const std::string& unitDir);
bool UnitIsOff(const std::string& unitDir);
// Written to a temporary file, synced and renamed. False when it could not be written.
bool SetUnitOff(const std::string& unitDir, bool off);

// What the MCU's power step does to this process: a cut marks the unit off; both end the
// process at once, as the supply going away would (nothing else runs, no exit handlers).
[[noreturn]] void EndArmSide(const std::string& unitDir, McuArmPower what);

// The unit while it is off: only the control socket, where "mcu ignition on" marks the unit on
// and ends the wait with UNIT_EXIT_IGNITION. SIGTERM or SIGINT end it with 0. Needs SIGTERM and
// SIGINT blocked in every thread (plat::BlockTerminationSignals).
int RunUnitStandby(const std::string& unitDir);

} // namespace sim
