/*
 * Turns command-line text into ProgramOptions and answers the screen size. ParseProgramOptions
 * fills a struct for its caller, and SetProgramOptions keeps a process-wide copy that
 * GetProgramOptions returns; neither passes the screen size on to GetSystemMetrics. That function
 * settles the size on first use, from --screen in the process's arguments, then MIREVO_SCREEN,
 * then 800x480, and keeps it until SetScreenSize replaces it or ResetScreenSize has it worked out
 * again.
 */
#include "platform/Options.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/Metrics.h"

namespace plat {
namespace {

// Allocated once and not deleted, so references from GetProgramOptions stay valid even while
// static objects are destroyed at exit.
ProgramOptions& Stored() {
    static ProgramOptions* o = new ProgramOptions;
    return *o;
}

// lock guards the other three fields. While known is false, width and height are not used as an
// answer.
struct Screen {
    std::mutex lock;
    bool known = false;
    int width = 800;
    int height = 480;
};
Screen& ScreenState() {
    static Screen* s = new Screen;
    return *s;
}

// "--screen" from the process's own arguments, which exist before main runs.
bool ScreenFromCmdline(int* w, int* h) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string all;
    char buf[4096];
    ssize_t n;
    // The size test stops reading once about 1 MiB is held; a read error just ends the loop with
    // what has arrived.
    while ((n = read(fd, buf, sizeof buf)) > 0 && all.size() < (1u << 20))
        all.append(buf, static_cast<size_t>(n));
    close(fd);
    std::vector<std::string> args;
    size_t start = 0;
    // Arguments are separated by NUL bytes. An empty argument is kept as an empty string, so
    // positions match argv, and the NUL after the last one adds no extra entry.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    bool found = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") break;
        // The last valid size wins. A malformed one leaves w and h alone, and "|| found" keeps an
        // earlier success.
        if (args[i] == "--screen" && i + 1 < args.size())
            found = ParseScreenSize(args[++i], w, h) || found;
        else if (args[i].rfind("--screen=", 0) == 0)
            found = ParseScreenSize(args[i].substr(9), w, h) || found;
    }
    return found;
}

} // namespace

// "1024x600" gives 1024 and 600. The outputs are written after both halves have passed, so callers
// can preload defaults and keep them on failure.
bool ParseScreenSize(const std::string& text, int* width, int* height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto num = [](const std::string& s, int* v) {
        // Five digits at most keep n at or below 99999, so the multiplication cannot overflow
        // before the range check.
        if (s.empty() || s.size() > 5) return false;
        int n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 16384) return false;
        *v = n;
        return true;
    };
    int w, h;
    if (!num(text.substr(0, x), &w) || !num(text.substr(x + 1), &h)) return false;
    *width = w;
    *height = h;
    return true;
}

// The last comma splits the text, so "a,b,5" means directory "a,b" every 5 seconds, while "a,b"
// fails because "b" is not a number. Without a comma *seconds keeps the caller's value.
bool ParseScreenshotOption(const std::string& text, std::string* dir, int* seconds) {
    const size_t comma = text.rfind(',');
    const std::string d = comma == std::string::npos ? text : text.substr(0, comma);
    if (d.empty()) return false;
    if (comma != std::string::npos) {
        const std::string p = text.substr(comma + 1);
        if (p.empty() || p.size() > 4) return false;
        int n = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 3600) return false;
        *seconds = n;
    }
    *dir = d;
    return true;
}

const char* ProgramUsage() {
    return "usage: mirevoui [--unit DIR] [--screen WxH] [--com3 PATH] [--screenshots DIR[,SECONDS]]\n"
           "  --unit DIR     the virtual unit's directory (default ./unit, created when missing)\n"
           "  --screen WxH   screen size in pixels (default 800x480)\n"
           "  --com3 PATH    serial device for \"COM3:\" (default: the MCU simulator)\n"
           "  --screenshots DIR[,SECONDS]\n"
           "                 write DIR/shot-0001.png, shot-0002.png ... of the window every SECONDS\n"
           "                 (default 5)\n";
}

// Works on a local copy, so *out is unchanged when parsing fails. error may be null.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions* out, std::string* error) {
    ProgramOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=', so "--unit=a=b" gives the value "a=b".
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            name = a.substr(0, a.find('='));
            value = a.substr(a.find('=') + 1);
            inlineValue = true;
        }
        if (name == "--help" || name == "-h") {
            o.help = true;
            // Parsing goes on after help, so a bad option later in the line still fails the call.
            continue;
        }
        if (name != "--unit" && name != "--screen" && name != "--com3" && name != "--screenshots") {
            if (error) *error = "unknown option " + a;
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= argc || !argv[i + 1]) {
                if (error) *error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: "--unit --com3" sets the
            // directory to "--com3".
            value = argv[++i];
        }
        // Catches "--unit=" as well as an empty separate argument.
        if (value.empty()) {
            if (error) *error = name + " needs a value";
            return false;
        }
        if (name == "--unit") {
            o.unitDir = value;
        } else if (name == "--com3") {
            o.com3 = value;
        } else if (name == "--screenshots") {
            if (!ParseScreenshotOption(value, &o.screenshotDir, &o.screenshotSeconds)) {
                if (error) *error = "bad screenshot option " + value + " (expected DIR or DIR,SECONDS)";
                return false;
            }
        } else if (!ParseScreenSize(value, &o.screenWidth, &o.screenHeight)) {
            if (error) *error = "bad screen size " + value + " (expected WxH, e.g. 800x480)";
            return false;
        }
    }
    *out = o;
    return true;
}

void SetProgramOptions(const ProgramOptions& options) {
    Stored() = options;
}
const ProgramOptions& GetProgramOptions() {
    return Stored();
}

void SetScreenSize(int width, int height) {
    Screen& s = ScreenState();
    std::lock_guard<std::mutex> g(s.lock);
    // A size with a zero or negative side is ignored and the current one stays.
    if (width > 0 && height > 0) {
        s.width = width;
        s.height = height;
        s.known = true;
    }
}

void ResetScreenSize() {
    Screen& s = ScreenState();
    std::lock_guard<std::mutex> g(s.lock);
    // Clearing the flag is enough: the next GetSystemMetrics call overwrites both numbers.
    s.known = false;
}

} // namespace plat

int GetSystemMetrics(int nIndex) {
    plat::Screen& s = plat::ScreenState();
    std::lock_guard<std::mutex> g(s.lock);
    // Resolved under the lock, so threads asking at the same time get one and the same answer.
    if (!s.known) {
        int w = 800, h = 480;
        if (!plat::ScreenFromCmdline(&w, &h)) {
            const char* env = getenv("MIREVO_SCREEN");
            if (!env || !plat::ParseScreenSize(env, &w, &h)) {
                w = 800;
                h = 480;
            }
        }
        s.width = w;
        s.height = h;
        s.known = true;
    }
    if (nIndex == SM_CXSCREEN) return s.width;
    if (nIndex == SM_CYSCREEN) return s.height;
    return 0;
}
