// The "page" command of unitctl: shows a page of the program as a page change of its own would
// (a class that has no page yet is built first) in the UI window at the top-left corner of the
// screen, for looking at pages that no tile leads to. A class alone opens its main page as its home
// tile does; a refused page is an error with the reason.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs "page CLASS [PAGE [PARAM]]"; returns the exit status.
int RunPageCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
