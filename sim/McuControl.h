// The "mcu" commands of unitctl: keys, reverse gear, ignition, status values, volume knob, and the
// log of frames the MCU received.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

namespace sim {

class McuSimulator;

// Runs "mcu ARGS..." against the simulator; returns the exit status.
int RunMcuCommand(McuSimulator& mcu, const std::vector<std::string>& args, std::string* reply);
// MCU key id of a key name ("home", "volup", ...) or of a number 0..255 other than the release
// id 50; false when unknown.
bool McuKeyIdOf(const std::string& name, BYTE* id);

} // namespace sim
