// Storage sticks and cards of the virtual unit: "unitctl storage insert|remove usb|usb2|card|gps".
#pragma once

#include <string>
#include <vector>

namespace sim {

// Inserts or removes a removable volume: the volume appears in (or leaves) the file system and
// every top-level window gets the WM_DEVICECHANGE the unit's storage driver would broadcast.
// "insert NAME FOLDER" binds the volume to a host folder (a stick prepared elsewhere);
// "--read-only" inserts it write-protected (every write on it fails).
int RunStorageCommand(const std::vector<std::string>& args, std::string* reply);

} // namespace sim
