// The "factory" command of unitctl: the factory test controller of the unit. It sends the program
// factory commands (WM_FACTORY_CMD, as the factory tools do) and, for the touch test, takes the
// drawing window away so the button stage on the page underneath can be pressed.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs "factory TYPE VALUE" or "factory touch buttons|draw"; returns the exit status.
int RunFactoryCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
