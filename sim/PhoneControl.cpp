#include "sim/PhoneControl.h"

#include "platform/Windows.h"
#include "sim/ControlServer.h"

namespace sim {

int RunPhoneCommand(const std::vector<std::string>& args, std::string* reply) {
    using Control = int (*)(const char* line, char* reply, int size);
    // Only the library the program itself loaded: the phones live inside it.
    HMODULE lib = GetModuleHandle(u"\\ResidentFlash\\BT\\aud2_sdk.dll");
    Control control = lib ? reinterpret_cast<Control>(GetProcAddress(lib, "btsim_control")) : nullptr;
    if (!control) {
        *reply = "the Bluetooth stack library is not loaded (Bluetooth off, or not the simulated stack)\n";
        return CTL_FAILED;
    }
    std::string line;
    for (const std::string& a : args)
        line += (line.empty() ? "" : " ") + a;
    std::string out(CTL_MAX_REPLY, '\0');
    const int status = control(line.c_str(), out.data(), static_cast<int>(out.size()));
    out.resize(std::char_traits<char>::length(out.c_str()));
    *reply = out;
    return status == 0 ? CTL_OK : status == 2 ? CTL_USAGE : CTL_FAILED;
}

} // namespace sim
