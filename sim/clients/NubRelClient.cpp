// NubRelClientApp: the web-link client of the virtual unit, started by the web-link page as
// "\ResidentFlash\NubRel\NubRelClientApp.exe". It talks JSON over the unit's two message queues:
// it writes "NubrelClientMsgQ" (Init, Connect and WindowStatus, each a NUL-terminated text) and
// reads "NubrelAppMsgQ" (WindowControl, ButtonKey), printing what it reads.
// Mode from "client.cfg" in its folder: normal | bad (first a malformed, an unterminated, an
// oversized and a wrongly typed message, then the normal ones) | silent (sends nothing).
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "sim/clients/ClientCommon.h"

namespace {

constexpr DWORD kMaxMessage = 16384;

int Usage(FILE* to) {
    std::fputs("usage: NubRelClientApp   (started by the web-link page; mode from client.cfg in its folder:\n"
               "                         normal | bad | silent)\n",
               to);
    return to == stdout ? 0 : 2;
}

HANDLE Open(const char16_t* name, bool read) {
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    o.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
    o.cbMaxMessage = kMaxMessage;
    o.bReadAccess = read ? TRUE : FALSE;
    return CreateMsgQueue(name, &o);
}

bool Send(HANDLE q, const std::string& text, bool withNul = true) {
    std::vector<char> bytes(text.begin(), text.end());
    if (withNul) bytes.push_back('\0');
    if (WriteMsgQueue(q, bytes.data(), static_cast<DWORD>(bytes.size()), 1000, 0)) return true;
    std::fprintf(stderr, "NubRelClientApp: message of %zu bytes not written, error %u\n", bytes.size(),
                 static_cast<unsigned>(GetLastError()));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (client::WantsHelp(argc, argv)) return Usage(stdout);
    if (argc > 1) return Usage(stderr);
    // The queues' names belong to the unit, as the program's do.
    if (!plat::OpenUnit(client::UnitDir())) {
        std::fprintf(stderr, "NubRelClientApp: no unit\n");
        return 1;
    }
    const std::string mode = client::Mode();
    const pid_t parent = getppid();
    HANDLE out = Open(u"NubrelClientMsgQ", false);
    HANDLE in = Open(u"NubrelAppMsgQ", true);
    if (!out || !in) {
        std::fprintf(stderr, "NubRelClientApp: no queues\n");
        return 1;
    }
    if (mode == "bad") {
        Send(out, "{\"cmd\": \"Init\", \"param\": {\"init\": tr");
        Send(out, "{\"cmd\": \"Connect\", \"param\": {\"connect\": true}}", false);
        std::string big = "{\"cmd\": \"Init\", \"param\": {\"init\": true}, \"pad\": \"";
        big += std::string(kMaxMessage - big.size() - 3, 'x');
        big += "\"}";
        Send(out, big); // with its NUL: exactly the queue's message size
        Send(out, "{\"cmd\": \"Connect\", \"param\": {\"connect\": 1}}");
    }
    if (mode != "silent") {
        Send(out, "{\"cmd\": \"Init\", \"param\": {\"init\": true}}");
        Send(out, "{\"cmd\": \"Connect\", \"param\": {\"connect\": true}}");
        Send(out, "{\"cmd\": \"WindowStatus\", \"param\": {\"show\": true}}");
    }
    std::vector<char> buf(kMaxMessage);
    while (!client::ParentGone(parent)) {
        DWORD read = 0;
        DWORD flags = 0;
        if (!ReadMsgQueue(in, buf.data(), kMaxMessage, &read, 200, &flags)) continue;
        std::string text(buf.data(), strnlen(buf.data(), read));
        std::printf("NubRelClientApp: %s\n", text.c_str());
        std::fflush(stdout);
    }
    CloseMsgQueue(in);
    CloseMsgQueue(out);
    return 0;
}
