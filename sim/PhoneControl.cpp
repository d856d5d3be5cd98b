#include "sim/PhoneControl.h"

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Windows.h"
#include "sim/ControlServer.h"

namespace sim {

int RunPhoneCommand(const std::vector<std::string>& args, std::string* reply) {
    // The car's Bluetooth switch, as the settings page sends it: works while the stack is not loaded.
    if (args.size() == 2 && args[0] == "power" && (args[1] == "on" || args[1] == "off")) {
        HWND ui = g_hUIWnd;
        if (!ui || !IsWindow(ui) || !PostMessage(ui, WM_BLUETOOTH_CMD, 0, args[1] == "on" ? 1 : 0)) {
            *reply = "the program's UI window is not there\n";
            return CTL_FAILED;
        }
        *reply = "Bluetooth power " + args[1] + "\n";
        return CTL_OK;
    }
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
