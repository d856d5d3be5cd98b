// unitctl's "phone" command: drives the virtual phones of the simulated Bluetooth stack library
// that the program loaded ("\ResidentFlash\BT\aud2_sdk.dll").
#pragma once

#include <string>
#include <vector>

namespace sim {
int RunPhoneCommand(const std::vector<std::string>& args, std::string* reply);
}
