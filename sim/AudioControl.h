// "audio" of unitctl: the program's audio codec as it sees itself (owner source, source stack,
// main volume, ducking, mute).
#pragma once

#include <string>
#include <vector>

namespace sim {

int RunAudioCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
