// Ferrimo: the easy-connect client of the virtual unit, started by the easy-connect page as
// "\ResidentFlash\ferrimo\Ferrimo.exe -lan N [-h]" (N the Windows language id; -h: start hidden).
// It makes its top-level window (class and title "Ferrimo") known over the unit's window bus and
// tells the page's window "HiddenFerrimo" its events as message 0x7001: FE_PROCESS_START at once,
// FE_INTERACTIVE_START when its window is shown (the phone is mirrored there), FE_INTERACTIVE_EXIT
// when it is hidden, FE_PROCESS_EXIT when it ends (WM_CLOSE or the end of the bus).
// Mode from "client.cfg" in its folder: normal | exit (ends 300 ms after starting) | hang (reads
// nothing after starting).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Kernel.h"
#include "platform/WindowBus.h"
#include "sim/clients/ClientCommon.h"

namespace {

constexpr unsigned kNotify = 0x7001;
enum { kProcessStart = 3, kProcessExit = 4, kInteractiveStart = 5, kInteractiveExit = 6 };

int Usage(FILE* to) {
    std::fputs("usage: Ferrimo -lan N [-h]   N: the Windows language id (1033, 1028, 2052, ...);\n"
               "                             -h: start with the window hidden\n"
               "       mode from client.cfg in its folder: normal | exit | hang\n",
               to);
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (client::WantsHelp(argc, argv)) return Usage(stdout);
    long language = -1;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-lan" && i + 1 < argc) {
            char* end = nullptr;
            language = std::strtol(argv[++i], &end, 10);
            if (!end || *end || language <= 0 || language > 0xFFFF) return Usage(stderr);
        } else if (a == "-h") {
            hidden = true;
        } else {
            return Usage(stderr);
        }
    }
    if (language < 0) return Usage(stderr);
    std::printf("Ferrimo: language %ld%s\n", language, hidden ? ", hidden" : "");
    std::fflush(stdout);
    const std::string mode = client::Mode();
    const pid_t parent = getppid();
    plat::BusClient bus;
    if (!bus.ConnectUnit(client::UnitDir())) {
        std::fprintf(stderr, "Ferrimo: no window bus\n");
        return 1;
    }
    if (!bus.RegisterWindow(u"Ferrimo", u"Ferrimo")) return 1;
    uint64_t page = 0;
    for (int i = 0; i < 100 && !page; ++i) {
        page = bus.FindWindow(u"HiddenFerrimo", nullptr);
        if (!page) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!page) {
        std::fprintf(stderr, "Ferrimo: no page window\n");
        return 1;
    }
    auto tell = [&](unsigned event) { bus.PostMessage(page, kNotify, event, 0); };
    tell(kProcessStart);
    if (mode == "exit") {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tell(kProcessExit);
        return 0;
    }
    if (mode == "hang") {
        while (!client::ParentGone(parent))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }
    while (!client::ParentGone(parent)) {
        plat::bus::Record r;
        if (!bus.WaitDelivery(&r, 200)) {
            if (!bus.IsConnected()) return 0;
            continue;
        }
        if (r.message == 0x0018 /* WM_SHOWWINDOW */) {
            std::printf("Ferrimo: window %s\n", r.wParam ? "shown" : "hidden");
            tell(r.wParam ? kInteractiveStart : kInteractiveExit);
        } else if (r.message == 0x0010 /* WM_CLOSE */) {
            break;
        }
        std::fflush(stdout);
    }
    tell(kProcessExit);
    return 0;
}
