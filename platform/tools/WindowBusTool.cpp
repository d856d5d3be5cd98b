// windowbus: reaches a running program's windows over its window bus, as another program would.
//
//   windowbus [--unit DIR | --socket PATH] COMMAND [target] ARGS
//   target:   [--class NAME] [--title TEXT] [--child-class NAME] [--child-title TEXT]
//   find                         prints "window 0x..." (0 when none)
//   post MSG WPARAM LPARAM       a scalar message (numbers in C notation)
//   send MSG WPARAM LPARAM       prints "result N"; [--timeout MS] before the command (default 2000)
//   postname NAME WPARAM LPARAM  a registered message named by its text
//   copydata DWDATA TEXT         WM_COPYDATA with TEXT's UTF-8 bytes; prints "result N"
//
// Exit status: 0 done, 1 refused or failed (the status is printed), 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/WindowBus.h"

namespace {

int Usage() {
    fputs("usage: windowbus [--unit DIR | --socket PATH] [--timeout MS] [--class NAME] [--title TEXT]\n"
          "                 [--child-class NAME] [--child-title TEXT]\n"
          "                 find | post MSG W L | send MSG W L | postname NAME W L | copydata DWDATA TEXT\n",
          stderr);
    return 2;
}

// Accepts the text only if all of it is a number that fits 64 bits. Base 0 reads the C prefixes:
// "16" and "0x10" give 16, "010" gives 8, and "12x" is refused because end stops at the x. The
// empty string needs its own test, since end would then also point at a terminator. *v may be
// written even when the result is false.
bool Number(const char* s, uint64_t* v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would look like a bad
    // number.
    errno = 0;
    *v = strtoull(s, &end, 0);
    return errno == 0 && end && *end == 0;
}

const char* StatusText(uint16_t s) {
    switch (s) {
    case plat::bus::kOk:
        return "ok";
    case plat::bus::kBadRecord:
        return "bad record";
    case plat::bus::kNoWindow:
        return "no such window";
    case plat::bus::kRefused:
        return "refused (not a scalar message)";
    case plat::bus::kTimeout:
        return "timed out";
    case plat::bus::kUnknownName:
        return "unknown message name";
    default:
        return "failed";
    }
}

// Prints to stdout, where the results go too, and returns the exit status so that callers can
// return it directly. Call it straight after the failed request, before another one can replace
// the status.
int Failed(const plat::BusClient& c) {
    fprintf(stdout, "status %u %s\n", c.LastStatus(), StatusText(c.LastStatus()));
    return 1;
}

} // namespace

// Runs in a fixed order: options, connection, window lookup, command. The command word and its
// arguments are checked last, so with no program to connect to, even a misspelt command ends with
// 1 and not with the usage status 2.
int main(int argc, char** argv) {
    std::string socket;
    std::string unit = getenv("MIREVO_UNIT") ? getenv("MIREVO_UNIT") : "./unit";
    std::u16string cls, title, childCls, childTitle;
    // The flags tell an option given as empty text from one not given: --title "" passes a pointer
    // to an empty string, no --title passes null.
    bool hasCls = false, hasTitle = false, hasChildCls = false, hasChildTitle = false;
    uint64_t timeout = 2000;
    int i = 1;
    // Options are taken in pairs until a word in option position lacks the leading "--"; that word
    // is the command. A value may itself begin with "--", as it is consumed with its option.
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return Usage();
        std::string opt = argv[i];
        const char* v = argv[i + 1];
        if (opt == "--unit")
            unit = v;
        else if (opt == "--socket")
            socket = v;
        else if (opt == "--timeout") {
            if (!Number(v, &timeout)) return Usage();
        } else if (opt == "--class")
            cls = plat::FromUtf8(v), hasCls = true;
        else if (opt == "--title")
            title = plat::FromUtf8(v), hasTitle = true;
        else if (opt == "--child-class")
            childCls = plat::FromUtf8(v), hasChildCls = true;
        else if (opt == "--child-title")
            childTitle = plat::FromUtf8(v), hasChildTitle = true;
        else
            return Usage();
    }
    if (i >= argc) return Usage();
    std::string cmd = argv[i++];
    // i is already past the command, so args.size() counts its operands only. The pointers refer
    // to argv, which lasts for the whole run.
    std::vector<const char*> args(argv + i, argv + argc);

    plat::BusClient client;
    // A socket path wins over the unit folder, whichever order they were given in.
    if (!(socket.empty() ? client.ConnectUnit(unit) : client.Connect(socket))) {
        fprintf(stderr, "windowbus: cannot connect to %s\n",
                socket.empty() ? plat::WindowBusPath(unit).c_str() : socket.c_str());
        return 1;
    }
    uint64_t window = client.FindWindow(hasCls ? cls.c_str() : nullptr, hasTitle ? title.c_str() : nullptr);
    // A child search replaces the target, so every command below then acts on the child. It is
    // skipped when the outer window was not found.
    if (window && (hasChildCls || hasChildTitle))
        window = client.FindChildWindow(window, hasChildCls ? childCls.c_str() : nullptr,
                                        hasChildTitle ? childTitle.c_str() : nullptr);
    // Finding nothing is still exit status 0; a script has to read the printed value, "window
    // 0x0".
    if (cmd == "find") {
        printf("window 0x%llx\n", static_cast<unsigned long long>(window));
        return 0;
    }
    if (!window) {
        // The status is written out here rather than taken from the client, because no request to
        // a window has been made.
        printf("status %u %s\n", plat::bus::kNoWindow, StatusText(plat::bus::kNoWindow));
        return 1;
    }
    uint64_t msg = 0, wp = 0, lp = 0;
    if (cmd == "post" || cmd == "send") {
        // The size test comes first and guards the args[] accesses after it.
        if (args.size() != 3 || !Number(args[0], &msg) || !Number(args[1], &wp) || !Number(args[2], &lp))
            return Usage();
        // A post has no answer to print, so success is silent; a send passes the timeout on and
        // prints the handler's result as a signed number.
        if (cmd == "post")
            return client.PostMessage(window, static_cast<UINT>(msg), wp, lp) ? 0 : Failed(client);
        int64_t result = 0;
        if (!client.SendMessage(window, static_cast<UINT>(msg), wp, lp, static_cast<DWORD>(timeout), &result))
            return Failed(client);
        printf("result %lld\n", static_cast<long long>(result));
        return 0;
    }
    if (cmd == "postname") {
        // args[0] is the message's name and is not parsed as a number.
        if (args.size() != 3 || !Number(args[1], &wp) || !Number(args[2], &lp)) return Usage();
        std::u16string name = plat::FromUtf8(args[0]);
        return client.PostRegisteredMessage(window, name.c_str(), wp, lp) ? 0 : Failed(client);
    }
    if (cmd == "copydata") {
        uint64_t dwData = 0;
        if (args.size() != 2 || !Number(args[0], &dwData)) return Usage();
        int64_t result = 0;
        // strlen leaves out the terminating zero: "abc" goes as 3 bytes, so the receiver must rely
        // on the length.
        if (!client.SendCopyData(window, dwData, args[1], strlen(args[1]), static_cast<DWORD>(timeout),
                                 &result))
            return Failed(client);
        printf("result %lld\n", static_cast<long long>(result));
        return 0;
    }
    return Usage();
}
