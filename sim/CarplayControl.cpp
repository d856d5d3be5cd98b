/*
 * Passes a command line on to a function exported by the loaded CarPlay library and turns its
 * answer into a control status. The arguments are joined with single blanks, the function writes
 * its text into a fixed buffer, and that text becomes the reply.
 */
#include "sim/CarplayControl.h"

#include "platform/Process.h"
#include "projection/CarplayApi.h"
#include "sim/ControlServer.h"

namespace sim {

int RunCarplayLibraryCommand(const std::vector<std::string>& args, std::string* reply) {
    using Control = int (*)(const char* line, char* reply, int size);
    // Only the library the program itself loaded: the phone lives inside it.
    HMODULE lib = CCarplayApi::Get().Module();
    // Looked up by name at each call, so a library without this export gives CTL_FAILED instead of
    // a crash.
    Control control = lib ? reinterpret_cast<Control>(GetProcAddress(lib, "cpsim_control")) : nullptr;
    if (!control) {
        *reply = "the CarPlay library is not loaded (the adapter starts it 3 s after start-up), or it is not "
                 "the simulated one\n";
        return CTL_FAILED;
    }
    std::string line;
    for (const std::string& a : args)
        line += (line.empty() ? "" : " ") + a;
    std::string out(CTL_MAX_REPLY, '\0');
    const int status = control(line.c_str(), out.data(), static_cast<int>(out.size()));
    // Cuts the buffer at the first zero byte, as the function reports no length.
    out.resize(std::char_traits<char>::length(out.c_str()));
    *reply = out;
    return status == 0 ? CTL_OK : status == 2 ? CTL_USAGE : CTL_FAILED;
}

} // namespace sim
