// naviupdate-standin: stands in for the navigation-update program on the virtual unit. The
// launcher starts it without arguments in its own folder; what it does comes from the file
// "naviupdate.cfg" there, one command a line, run in order:
//   exit MS       stay MS milliseconds, then end with status 0 (the default is "exit 1000")
//   hang          stay until ended (SIGTERM)
//   copydata PATH send the program's UI window WM_COPYDATA 0x8984 with PATH as UTF-16 text over
//                 the unit's window bus (the unit from MIREVO_UNIT), as the updater naming its
//                 successor would
// It writes "naviupdate.ran" (its process id) first, so a test sees that it ran.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/Kernel.h"
#include "platform/Text.h"
#include "platform/WindowBus.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) {
    g_stop = 1;
}

int Usage(FILE* to) {
    std::fputs("usage: naviupdate-standin   (reads naviupdate.cfg in its folder: exit MS | hang |\n"
               "                             copydata PATH, one a line)\n",
               to);
    return to == stdout ? 0 : 2;
}

bool SendPath(const std::string& path) {
    const char* unit = std::getenv("MIREVO_UNIT");
    plat::BusClient bus;
    if (!unit || !bus.ConnectUnit(unit)) {
        std::fprintf(stderr, "naviupdate-standin: no window bus\n");
        return false;
    }
    const uint64_t top = bus.FindWindow(u"MIREVOUI", nullptr);
    const uint64_t ui = top ? bus.FindChildWindow(top, u"MAIN_UI_WINDOW", nullptr) : 0;
    if (!ui) {
        std::fprintf(stderr, "naviupdate-standin: no UI window\n");
        return false;
    }
    const std::u16string text = plat::FromUtf8(path);
    int64_t result = 0;
    const bool ok = bus.SendCopyData(ui, 0x8984, text.data(), text.size() * sizeof(char16_t), 2000, &result);
    std::printf("naviupdate-standin: copydata %s -> %lld\n", path.c_str(), static_cast<long long>(result));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) return Usage(std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    {
        std::ofstream ran("naviupdate.ran", std::ios::trunc);
        ran << getpid() << "\n";
    }
    std::ifstream cfg("naviupdate.cfg");
    std::string line;
    bool any = false;
    while (!g_stop && std::getline(cfg, line)) {
        any = true;
        if (line.rfind("exit ", 0) == 0) {
            const long ms = std::strtol(line.c_str() + 5, nullptr, 10);
            for (long left = ms; left > 0 && !g_stop; left -= 10)
                Sleep(10);
            return 0;
        }
        if (line == "hang") {
            while (!g_stop)
                Sleep(50);
            return 0;
        }
        if (line.rfind("copydata ", 0) == 0) {
            SendPath(line.substr(9));
            continue;
        }
        std::fprintf(stderr, "naviupdate-standin: unknown command \"%s\"\n", line.c_str());
        return 2;
    }
    if (!any)
        for (int i = 0; i < 100 && !g_stop; ++i)
            Sleep(10);
    return 0;
}
