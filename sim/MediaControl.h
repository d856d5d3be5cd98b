// "media" of unitctl: the media controller's state, and the few commands a user drives it with
// from outside (choose a device, play, pause, next, previous, the video's size). Runs on the
// control server's thread; the controller's own interface hands everything to the UI thread.
#pragma once

#include <string>
#include <vector>

namespace sim {

int RunMediaCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
