// unitctl's "carplay ..." commands for the simulated CarPlay library: plays a phone (plug, unplug,
// modes, duck, Siri, calls, time, video) through the library the program loaded.
#pragma once

#include <string>
#include <vector>

namespace sim {

int RunCarplayLibraryCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
