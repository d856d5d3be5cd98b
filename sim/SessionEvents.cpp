/*
 * Turns words from the control server into the messages and events that the program would get from
 * other parties in the car. RunSessionCommand picks a branch by command name, checks the words
 * with Number and OnOff, and hands the result to Post, which queues a window message for the
 * program's UI window, or to SignalSpeech, which sets a named event. CarPlay words that are not
 * plain messages go on to the simulated library. The exit status separates a badly formed command
 * (CTL_USAGE) from one that found no receiver (CTL_FAILED).
 */
#include "sim/SessionEvents.h"

#include <cstdlib>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Kernel.h"
#include "platform/Window.h"
#include "sim/CarplayControl.h"
#include "sim/ControlServer.h"

namespace sim {

// A name added here also needs a branch in RunSessionCommand, or it ends in the usage text.
const char* const kSessionCommands[] = {"navi", "voice", "call", "carplay", "aa", "ta", "speed", "source"};
const int kSessionCommandCount = static_cast<int>(sizeof(kSessionCommands) / sizeof(kSessionCommands[0]));

namespace {

const char* kUsage =
    "usage: navi prompt MS | navi on [MODE] | navi off | navi enable on|off\n"
    "       voice on|off | voice duck\n"
    "       call STATE [carplay] [idle]   (STATE 0 idle, 1 incoming, 2 outgoing, 3 talking, "
    "4 ending, 5-7 held)\n"
    "       carplay arrive|remove | carplay TYPE VALUE | aa TYPE VALUE\n"
    "       carplay plug|unplug|modes ...|duck|siri|call|time|video|status|log|help   (CarPlay library)\n"
    "       ta on|off | speed KMH\n"
    "       source audio CODE [force] | source available INDEX VALUE   (what a source page asks)\n";

// Base 0 lets strtol take decimal, 0x hex and, after a leading 0, octal: 010 is 8. Ten characters
// are just enough for 0x7FFFFFFF, the largest bound used below. *out is written only on success,
// so a caller keeps its default otherwise.
bool Number(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (!end || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Leaves *on alone for any other word, and the callers then fall through to the usage text.
bool OnOff(const std::string& s, bool* on) {
    if (s == "on" || s == "1")
        *on = true;
    else if (s == "off" || s == "0")
        *on = false;
    else
        return false;
    return true;
}

// Does not wait for the program: CTL_OK means that the message was queued, not that it has been
// acted on.
int Post(UINT msg, WPARAM w, LPARAM l, const std::string& what, std::string* reply) {
    // The program runs in this process: its UI window (a child window, which FindWindow does not list).
    HWND ui = g_hUIWnd;
    if (!ui || !IsWindow(ui) || !PostMessage(ui, msg, w, l)) {
        *reply = "the program's UI window is not there\n";
        return CTL_FAILED;
    }
    *reply = what + "\n";
    return CTL_OK;
}

// The navigation program's prompt: the named event with its data word, as on the unit.
int SignalSpeech(DWORD data, std::string* reply) {
    // Opened rather than created, so a missing event is noticed and reported instead of signalling
    // to nobody.
    HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"EVT_SPEECH_NOTIFICATION");
    if (!e) {
        *reply = "the program does not listen for speech (no EVT_SPEECH_NOTIFICATION)\n";
        return CTL_FAILED;
    }
    // The data word must be in place before the signal wakes the listener.
    SetEventData(e, data);
    SetEvent(e);
    CloseHandle(e);
    *reply = "speech event " + std::to_string(data) + "\n";
    return CTL_OK;
}

} // namespace

// A branch returns once its words fit; what does not fit drops out of the chain to the usage text
// at the end. The count n is tested before a word is read, which keeps short commands inside the
// vector.
int RunSessionCommand(const std::string& name, const std::vector<std::string>& a, std::string* reply) {
    long v = 0, t = 0;
    bool on = false;
    const size_t n = a.size();
    if (name == "navi") {
        if (n == 2 && a[0] == "prompt" && Number(a[1], 1, 0x3FFFFFFF, &v))
            return SignalSpeech(static_cast<DWORD>(v), reply);
        // MODE goes into the high word above a 1 in the low word: "navi on 2" posts an lParam of
        // 0x20001. Without MODE, v is still 0 and the lParam is 1.
        if ((n == 1 || n == 2) && a[0] == "on" && (n == 1 || Number(a[1], 0, 0xFFFF, &v)))
            return Post(WM_SPEECH_NOTIFY, 3u << 30, static_cast<LPARAM>(1 | (v << 16)), "speech on", reply);
        if (n == 1 && a[0] == "off") return Post(WM_SPEECH_NOTIFY, 3u << 30, 0, "speech off", reply);
        if (n == 2 && a[0] == "enable" && OnOff(a[1], &on))
            return Post(WM_SPEECH_ENABLE, on ? 1 : 0, 0, on ? "speech enabled" : "speech disabled", reply);
    } else if (name == "voice") {
        if (n == 1 && OnOff(a[0], &on))
            return Post(WM_SR_NOTIFY, on ? 1 : 0, 0, on ? "voice recognition on" : "voice recognition off",
                        reply);
        if (n == 1 && a[0] == "duck") return Post(WM_SR_NOTIFY, 0, 1, "voice recognition ducks", reply);
    } else if (name == "call") {
        if (n >= 1 && n <= 3 && Number(a[0], 0, 7, &v)) {
            // State 0 counts as idle without the extra word. "call 3 carplay" posts wParam 1 and
            // lParam 0x10003, "call 3 idle" posts wParam 0 and lParam 3. An unknown word clears ok
            // and leads to the usage text.
            bool carplay = false, idle = v == 0;
            bool ok = true;
            for (size_t i = 1; i < n; ++i) {
                if (a[i] == "carplay")
                    carplay = true;
                else if (a[i] == "idle")
                    idle = true;
                else
                    ok = false;
            }
            if (ok)
                return Post(
                    WM_PHONE_CALL_STATE, idle ? 0 : 1, static_cast<LPARAM>(v | (carplay ? 0x10000 : 0)),
                    "call state " + std::to_string(v) + (carplay ? " (CarPlay)" : " (Bluetooth)"), reply);
        }
    } else if (name == "carplay") {
        if (n == 1 && a[0] == "arrive") return Post(WM_CARPLAY_ARRIVED, 0, 0, "CarPlay phone arrived", reply);
        if (n == 1 && a[0] == "remove") return Post(WM_CARPLAY_REMOVED, 0, 0, "CarPlay phone removed", reply);
        // Two numbers are a raw message and are tried before the library: "carplay 5 -1" is
        // posted, while "carplay 300 1" has a type above 255 and goes on to
        // RunCarplayLibraryCommand.
        if (n == 2 && Number(a[0], 0, 255, &t) && Number(a[1], -1, 0x7FFFFFFF, &v))
            return Post(WM_CARPLAY_MSG, static_cast<WPARAM>(t), static_cast<LPARAM>(v), "CarPlay message",
                        reply);
        // Everything else plays the phone of the simulated CarPlay library.
        if (n >= 1) return RunCarplayLibraryCommand(a, reply);
    } else if (name == "aa") {
        if (n == 2 && Number(a[0], 0, 255, &t) && Number(a[1], -1, 0x7FFFFFFF, &v))
            return Post(WM_ANDROID_AUTO_MSG, static_cast<WPARAM>(t), static_cast<LPARAM>(v),
                        "Android Auto message", reply);
    } else if (name == "ta") {
        if (n == 1 && OnOff(a[0], &on))
            return Post(WM_RDS_TA_STATE, on ? 1 : 0, 0, on ? "traffic announcement" : "announcement over",
                        reply);
    } else if (name == "speed") {
        // The vehicle-information wrapper's report of the CAN box's speed.
        if (n == 1 && Number(a[0], 0, 400, &v))
            return Post(WM_SPEED_VOLUME, static_cast<WPARAM>(v), 0, "speed " + a[0], reply);
    } else if (name == "source") {
        // A source page's requests: its audio source (MCU code), and a source that came or went.
        if ((n == 2 || (n == 3 && a[2] == "force")) && a[0] == "audio" && Number(a[1], 0, 254, &v))
            return Post(WM_SWITCH_AUDIO_SRC, static_cast<WPARAM>(v), n == 3 ? 1 : 0, "audio source " + a[1],
                        reply);
        // The index travels in wParam and the value in lParam: "source available 3 1" posts 3 and
        // 1, and an index of 23 is refused.
        if (n == 3 && a[0] == "available" && Number(a[1], 0, 22, &t) && Number(a[2], 0, 0x7FFFFFFF, &v))
            return Post(WM_SOURCE_AVAILABLE, static_cast<WPARAM>(t), static_cast<LPARAM>(v), "source " + a[1],
                        reply);
    }
    *reply = kUsage;
    return CTL_USAGE;
}

} // namespace sim
