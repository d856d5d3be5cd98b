// unitctl commands that play what the program hears from the car's other parties rather than
// from the MCU: the navigation program's speech, voice recognition, phone calls, the CarPlay and
// Android Auto sessions, traffic announcements and the vehicle speed.
#pragma once

#include <string>
#include <vector>

namespace sim {

// The command names this file answers, for the control server.
extern const char* const kSessionCommands[];
extern const int kSessionCommandCount;

// name is one of kSessionCommands; args follow it.
int RunSessionCommand(const std::string& name, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
