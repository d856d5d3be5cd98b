// VelsorClient: the phone-link client of the virtual unit, started by the phone-link page as
// "\ResidentFlash\Velsor\HMI\VelsorClient.exe". It makes its window "VelsorClient" known over the
// unit's window bus, hands it to the page's window "VelsorMain" (UWM_VELSOR_HAND_CLIENT) and, once
// the page answers UWM_VELSOR_HAND_MAIN, reports installing, installed and connecting, runs one
// 32-byte request of type 0 (WM_COPYDATA, then UWM_VELSOR_CLIENT_TRANS) and reports itself
// connected when the answer of type 2 arrives. UWM_VELSOR_START runs a request of type 1;
// UWM_VELSOR_STOP stops; WM_CLOSE or the end of the bus ends it.
// Its mode comes from "client.cfg" in its folder: normal | exit (reports UWM_VELSOR_EXIT and
// ends once connected) | hang (hands its window over, then reads nothing) | reset (asks for a
// reset once connected) | sizes (first a request of type 2 and records of 31 and 33 bytes).
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Kernel.h"
#include "platform/WindowBus.h"
#include "sim/clients/ClientCommon.h"

namespace {

const char16_t* kSuffix = u"-{7049499B-0480-44f9-BF71-4AE91FA0443C}";

std::u16string Name(const char16_t* base) {
    return std::u16string(base) + kSuffix;
}

bool Is(const plat::bus::Record& r, const char16_t* base) {
    if (!(r.flags & plat::bus::kByName)) return false;
    std::u16string want = Name(base);
    if (want.size() != r.name.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        char16_t a = want[i] >= u'A' && want[i] <= u'Z' ? want[i] + 32 : want[i];
        char16_t b = r.name[i] >= u'A' && r.name[i] <= u'Z' ? r.name[i] + 32 : r.name[i];
        if (a != b) return false;
    }
    return true;
}

int Usage(FILE* to) {
    std::fputs("usage: VelsorClient   (started by the phone-link page; mode from client.cfg in its folder:\n"
               "                      normal | exit | hang | reset | sizes)\n",
               to);
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (client::WantsHelp(argc, argv)) return Usage(stdout);
    if (argc > 1) return Usage(stderr);
    const std::string mode = client::Mode();
    const pid_t parent = getppid();
    plat::BusClient bus;
    if (!bus.ConnectUnit(client::UnitDir())) {
        std::fprintf(stderr, "VelsorClient: no window bus\n");
        return 1;
    }
    const uint64_t self = bus.RegisterWindow(u"VelsorClient", u"VelsorClient");
    uint64_t page = 0;
    for (int i = 0; i < 100 && !page; ++i) {
        page = bus.FindWindow(u"VelsorMain", nullptr);
        if (!page) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!self || !page) {
        std::fprintf(stderr, "VelsorClient: no page window\n");
        return 1;
    }
    auto post = [&](const char16_t* base, uint64_t w = 0) {
        return bus.PostRegisteredMessage(page, Name(base).c_str(), w, 0);
    };
    // Sent, not posted: the record the page runs is the one sent just before, whatever comes next.
    auto trans = [&] {
        int64_t result = 0;
        return bus.SendRegisteredMessage(page, Name(u"UWM_VELSOR_CLIENT_TRANS").c_str(), 0, 0, 2000, &result);
    };
    auto request = [&](uint32_t type) {
        uint8_t rec[32] = {};
        std::memcpy(rec, &type, 4);
        uint32_t tag = 0x5A5A0000u + type;
        std::memcpy(rec + 8, &tag, 4);
        int64_t result = 0;
        bus.SendCopyData(page, 0, rec, sizeof rec, 2000, &result);
        trans();
    };
    post(u"UWM_VELSOR_HAND_CLIENT", self);
    if (mode == "hang") {
        while (!client::ParentGone(parent))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }
    bool connected = false;
    while (!client::ParentGone(parent)) {
        plat::bus::Record r;
        if (!bus.WaitDelivery(&r, 200)) {
            if (!bus.IsConnected()) return 0;
            continue;
        }
        if (Is(r, u"UWM_VELSOR_HAND_MAIN")) {
            if (r.wParam) page = r.wParam;
            post(u"UWM_VELSOR_INSTALL");
            post(u"UWM_VELSOR_INSTALL_OK");
            post(u"UWM_VELSOR_CONNECTING");
            if (mode == "sizes") {
                // A type the page does not run, then records of the wrong size: none is answered.
                uint8_t rec[33] = {2};
                int64_t result = 0;
                bus.SendCopyData(page, 0, rec, 32, 2000, &result);
                trans();
                rec[0] = 1;
                bus.SendCopyData(page, 0, rec, 31, 2000, &result);
                trans();
                bus.SendCopyData(page, 0, rec, 33, 2000, &result);
                trans();
            }
            request(0);
        } else if (r.message == 0x004A /* WM_COPYDATA */ && r.data.size() == 32) {
            uint32_t type = 0;
            std::memcpy(&type, r.data.data(), 4);
            std::printf("VelsorClient: answer of type %u\n", type);
            if (type == 2 && !connected) {
                connected = true;
                post(u"UWM_VELSOR_CONNECTED");
                if (mode == "exit") {
                    post(u"UWM_VELSOR_EXIT");
                    return 0;
                }
                if (mode == "reset") post(u"UWM_VELSOR_RESET");
            }
        } else if (Is(r, u"UWM_VELSOR_START")) {
            std::printf("VelsorClient: mirroring\n");
            request(1);
        } else if (Is(r, u"UWM_VELSOR_STOP")) {
            std::printf("VelsorClient: stopped\n");
        } else if (Is(r, u"UWM_VELSOR_RESET_OK")) {
            std::printf("VelsorClient: reset acknowledged\n");
        } else if (r.message == 0x0010 /* WM_CLOSE */) {
            return 0;
        }
        std::fflush(stdout);
    }
    return 0;
}
