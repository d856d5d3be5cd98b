// "unitctl media": the media controller's state, and the few commands a user drives it with from
// outside (choose a device, play, pause, next, previous). Runs on the control server's thread;
// everything is handed to the controller's window on the UI thread.
#pragma once

#include <string>
#include <vector>

int RunMediaCommand(const std::vector<std::string>& args, std::string* reply);
