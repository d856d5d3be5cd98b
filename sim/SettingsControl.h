// The "settings" command of unitctl: the settings record's values by word number and name, or one
// of them set as a settings page sets it, so that a change made on a page can be seen from outside.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs "settings [WORD [VALUE...]]"; returns the exit status.
int RunSettingsCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
