// The simulated Bluetooth stack's control commands: unitctl's "phone ..." and the tests drive
// the virtual phones through btsim_control.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sim/bluetooth/SimStackInternal.h"

using namespace btsim;

// ---- the virtual phone's remote control (unitctl phone ...) ---------------------------------------

namespace {

// Run shows this text for "help", an empty line, an unknown word, a wrong word count and
// kNotUnderstood. It is not built from kCommands, so a command added or changed there has to be
// changed here by hand.
const char kPhoneHelp[] =
    "usage: phone COMMAND\n"
    "  list | use N | status | log [clear]          the phones, which one the commands drive, state, calls "
    "received\n"
    "  discoverable on|off | range on|off           found by a search; within reach of the car\n"
    "  pair                                          the phone asks the car to pair (confirm on the unit)\n"
    "  connect | disconnect | drop                   the phone connects, disconnects cleanly, loses the "
    "link\n"
    "  ring NUMBER | dial NUMBER | answer | hangup   calls (ring during a call: a waiting second call)\n"
    "  music play|pause|next|prev | music drift PPM  the phone's player and its clock drift\n"
    "  contacts FILE | pbap abort                    load a vCard file; abort the next download midway\n"
    "  battery N | signal N | service N | operator NAME\n";

// Splits at spaces only, and a run of spaces gives no empty words. There is no quoting, so a file
// path or operator name with a space in it becomes two words and fails the word count in
// kCommands. The line must not be null; btsim_control checks that.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = line; *p; ++p) {
        if (*p == ' ') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// Takes the whole string or nothing: "5x" is refused because strtol stops at the x. *v is written
// only on success. A number too big for long comes back from strtol as the largest or smallest
// long, which the bounds used here refuse.
bool ToInt(const std::string& s, long lo, long hi, long* v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    // An empty string would parse as 0 with nothing left over, so it needs its own test.
    if (s.empty() || *end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

// Plus, star and hash may stand anywhere, so "*100#" passes, while "555-1234" is refused for its
// hyphen.
bool ValidNumber(const std::string& n) {
    if (n.empty() || n.size() > 32) return false;
    for (char c : n)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#')) return false;
    return true;
}

// What a command does not take: the help is shown and the command not understood.
constexpr int kNotUnderstood = -1;

// One control command on the phone unitctl drives (cur, ph), under the lock; 0 done, 1 could not
// be done, 2 not understood (or kNotUnderstood).
using Command = int (*)(Stack& s, const std::vector<std::string>& w, std::string* out, int cur,
                        VirtualPhone& ph);

// Both flags are needed: init sets running at once, but enabled is set later by the job that
// enable posts, so a command sent right after enable can still be refused here.
bool NeedRunning(const Stack& s, std::string* out) {
    if (!s.running || !s.enabled) {
        *out = "the car's Bluetooth is off\n";
        return false;
    }
    return true;
}

int CmdList(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    // The index printed first is the N that "use" takes. " connected" looks at the hands-free link
    // alone, so a phone that holds just the music link is listed without it.
    for (size_t i = 0; i < s.phones.size(); ++i)
        *out += std::to_string(i) + (i == s.current ? " * " : "   ") + AddrText(s.phones[i].addr) + " " +
                s.phones[i].name + (BondIndex(s, s.phones[i].addr) >= 0 ? " paired" : "") +
                (static_cast<int>(i) == s.hfPhone ? " connected" : "") + "\n";
    return 0;
}

int CmdUse(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    long n;
    // With three phones, 0 to 2 is accepted.
    if (!ToInt(w[1], 0, static_cast<long>(s.phones.size()) - 1, &n)) {
        *out = "no such phone\n";
        return 1;
    }
    // Jobs already posted carry their own phone index, so switching phones does not redirect them.
    s.current = static_cast<size_t>(n);
    *out = "using " + s.phones[s.current].name + "\n";
    return 0;
}

// The profile fields compare the phone holding each link with cur. The sco flag, the call count
// and the byte counters belong to the whole stack, and read the same whichever phone is in use.
int CmdStatus(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%s %s\nrange=%d discoverable=%d paired=%d hfp=%d a2dp=%d avrcp=%d pbap=%d spp=%d sco=%d\n"
                  "calls=%d playing=%d track=%zu drift=%.0fppm battery=%d signal=%d\n"
                  "a2dp bytes sent=%llu sco bytes down=%llu up=%llu\n",
                  ph.name.c_str(), AddrText(ph.addr).c_str(), ph.inRange, ph.discoverable,
                  BondIndex(s, ph.addr) >= 0, s.hfPhone == cur, s.a2dpPhone == cur, s.avrcpPhone == cur,
                  s.pbapPhone == cur, s.sppPhone == cur, s.sco, CallCount(s), ph.playing, ph.track,
                  ph.driftPpm, ph.battery, ph.signal, static_cast<unsigned long long>(s.a2dpBytes),
                  static_cast<unsigned long long>(s.scoDown), static_cast<unsigned long long>(s.scoUp));
    *out = buf;
    return 0;
}

int CmdLog(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    // Only exactly "log clear" empties the log; "log" with other words after it prints it.
    if (w.size() == 2 && w[1] == "clear") {
        s.log.clear();
        *out = "log cleared\n";
        return 0;
    }
    for (const std::string& l : s.log)
        *out += l + "\n";
    return 0;
}

// discoverable on|off, range on|off
int CmdReach(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    const std::string& cmd = w[0];
    if (w[1] != "on" && w[1] != "off") return kNotUnderstood;
    const bool on = w[1] == "on";
    if (cmd == "discoverable") {
        ph.discoverable = on;
    } else {
        ph.inRange = on;
        // The handler runs with the lock held, so the link is taken down by a posted job after the
        // flag has changed. "range on" sets the flag and nothing more; it does not reconnect the
        // phone.
        if (!on) Post(10, [cur] { LinkDown(cur, true); });
    }
    *out = cmd + " " + w[1] + "\n";
    return 0;
}

int CmdPair(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    if (!NeedRunning(s, out)) return 1;
    if (!ph.inRange) {
        *out = "the phone is out of range\n";
        return 1;
    }
    // Only starts the pairing: the bond is stored by the job ssp_reply posts once the unit has
    // accepted.
    StartPairing(cur, 30000);
    *out = "pairing requested: confirm the passkey on the unit\n";
    return 0;
}

int CmdConnect(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    if (!NeedRunning(s, out)) return 1;
    // Set before the checks below, so a phone taken away by "drop" or "range off" can connect
    // again without a separate "range on".
    ph.inRange = true;
    if (BondIndex(s, ph.addr) < 0) {
        *out = "the phone is not paired with the car\n";
        return 1;
    }
    if (s.hfPhone == cur) {
        *out = "already connected\n";
        return 1;
    }
    // The reply means only that the attempt is queued. A test that needs the link has to wait and
    // look at "status".
    Post(300, [cur] { HfConnected(cur); });
    *out = "connecting\n";
    return 0;
}

// disconnect (cleanly) or drop (the link is lost)
int CmdDisconnect(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    if (s.hfPhone != cur && s.a2dpPhone != cur && s.avrcpPhone != cur && s.sppPhone != cur) {
        *out = "the phone is not connected\n";
        return 1;
    }
    const bool loss = w[0] == "drop";
    if (loss) ph.inRange = false; // it went out of reach; "connect" or "range on" brings it back
    // The same flag tells LinkDown whether the link was lost; a clean disconnect leaves the phone
    // in range.
    Post(10, [cur, loss] { LinkDown(cur, loss); });
    *out = loss ? "link lost\n" : "disconnecting\n";
    return 0;
}

// ring NUMBER (a call comes in) or dial NUMBER (the phone calls out)
int CmdCall(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    if (!ValidNumber(w[1])) {
        *out = "a number is digits, +, * or #, at most 32\n";
        // 2 is returned directly so that this message reaches the caller; kNotUnderstood would
        // make Run replace it with the help.
        return 2;
    }
    if (s.hfPhone != cur) {
        *out = "the phone is not connected\n";
        return 1;
    }
    // Call ids start at 1 and 0 means no free slot, so call id lives in calls[id - 1].
    const int id = FreeCallId(s);
    if (!id) {
        *out = "no free call slot\n";
        return 1;
    }
    if (w[0] == "dial") {
        // The slot is filled now, under the lock, though the car hears of the call later from the
        // job; a command sent in between already finds the slot taken. State 2 is one that
        // CmdAnswer lets the far end pick up.
        s.calls[id - 1] = Call{2, 0, w[1], false};
        AddHistory(s, 3, w[1]);
        ph.lastDialled = w[1];
        Post(50, [id] {
            ReportCall(id);
            SetSco(true);
        });
    } else {
        // Read before the slot is filled, so that the new call is not taken for an earlier one.
        // With no call up, the new one gets state 3 and a ringtone; with one up, it gets state 4
        // and no ringtone.
        const bool waiting = CallCount(s) > 0;
        s.calls[id - 1] = Call{waiting ? 4 : 3, 1, w[1], false};
        Post(50, [id, waiting] {
            const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
            if (hf && hf->call) hf->call(BT_HF_CALL_INCOMING);
            ReportCall(id);
            if (!waiting && hf && hf->ringtone) hf->ringtone(0);
        });
    }
    *out = "call " + std::to_string(id) + " " + w[1] + "\n";
    return 0;
}

int CmdAnswer(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    int id = CurrentCall(s, true);
    // With no incoming call to take, an outgoing one is answered as if by the far end. The loop
    // does not stop at the first match, so with calls 1 and 3 both in state 2, call 3 is answered.
    if (!id)
        for (int i = 0; i < 16; ++i)
            if (s.calls[i].state == 1 || s.calls[i].state == 2) id = i + 1; // the far end picks up
    if (!id) {
        *out = "no call to answer\n";
        return 1;
    }
    // Answer also gets the id of another call already in state 6, or 0 when there is none.
    int active = 0;
    for (int i = 0; i < 16; ++i)
        if (s.calls[i].state == 6 && i + 1 != id) active = i + 1;
    Post(50, [id, active] { Answer(id, active); });
    *out = "answered call " + std::to_string(id) + "\n";
    return 0;
}

int CmdHangup(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    long id = CurrentCall(s, false);
    // Without an id the current call is ended; a given id replaces it, and is accepted from 1 to
    // 16 to match the sixteen slots.
    if (w.size() == 2 && !ToInt(w[1], 1, 16, &id)) {
        *out = "a call id is 1-16\n";
        return 2;
    }
    // The id is tested for 0 first, because calls[id - 1] would otherwise read before the array.
    if (!id || !s.calls[id - 1].state) {
        *out = "no such call\n";
        return 1;
    }
    Post(50, [id] { EndCall(static_cast<int>(id)); });
    *out = "hung up call " + std::to_string(id) + "\n";
    return 0;
}

// music play|pause|next|prev, music drift PPM
int CmdMusic(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    // "music drift" without a number falls through, matches no key below and returns 2.
    if (w[1] == "drift" && w.size() == 3) {
        long ppm;
        if (!ToInt(w[2], -100000, 100000, &ppm)) {
            *out = "drift is -100000..100000 ppm\n";
            return 2;
        }
        ph.driftPpm = static_cast<double>(ppm);
        *out = "drift " + w[2] + " ppm\n";
        return 0;
    }
    static const std::pair<const char*, int> kKeys[] = {{"play", BT_AVRCP_PLAY},
                                                        {"pause", BT_AVRCP_PAUSE},
                                                        {"next", BT_AVRCP_NEXT},
                                                        {"prev", BT_AVRCP_PREVIOUS}};
    int code = -1;
    for (const auto& k : kKeys)
        if (w[1] == k.first) code = k.second;
    // kCommands sets no upper word limit for music because of drift, so the count is checked here:
    // "music play now" is refused.
    if (w.size() != 2 || code < 0) return 2;
    ControlPlayer(cur, code, 20);
    *out = "music " + w[1] + "\n";
    return 0;
}

int CmdContacts(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    // The file is read into a separate list, so a file that fails to load leaves the phone's
    // contacts as they were.
    std::vector<Contact> list;
    std::string why;
    if (!LoadContacts(w[1], &list, &why)) {
        *out = why + "\n";
        return 1;
    }
    ph.contacts = std::move(list);
    *out = std::to_string(ph.contacts.size()) + " contacts\n";
    return 0;
}

// pbap abort
int CmdPbap(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    if (w[1] != "abort") return kNotUnderstood;
    // Only sets a flag on the phone, so nothing running is stopped by this command itself.
    ph.abortNextDownload = true;
    *out = "the next download stops midway\n";
    return 0;
}

// battery N, signal N, service N: the phone's indicators, told to the car while connected
int CmdIndicator(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    const std::string& cmd = w[0];
    long v;
    if (!ToInt(w[1], 0, cmd == "service" ? 1 : 5, &v)) {
        *out = cmd + " is 0-" + (cmd == "service" ? "1" : "5") + "\n";
        return 2;
    }
    // Whatever is not battery or signal counts as service, here and in ind below. A new indicator
    // needs its own case in both, or it would overwrite the service value.
    int& field = cmd == "battery" ? ph.battery : cmd == "signal" ? ph.signal : ph.service;
    field = static_cast<int>(v);
    const int ind = cmd == "battery" ? 3 : cmd == "signal" ? 2 : 0;
    // The value is kept even with no link; the car is told only if this phone holds the hands-free
    // link.
    if (s.hfPhone == cur)
        Post(10, [ind, v] {
            const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
            if (hf && hf->indicator) hf->indicator(ind, static_cast<int>(v));
        });
    *out = cmd + " " + w[1] + "\n";
    return 0;
}

int CmdOperator(Stack& s, const std::vector<std::string>& w, std::string* out, int cur, VirtualPhone& ph) {
    ph.operatorName = w[1];
    if (s.hfPhone == cur)
        Post(10, [name = w[1]] {
            const bt_hfp_callbacks_t* hf = Table(&Stack::hfp);
            if (hf && hf->current_operator) hf->current_operator(name.c_str());
        });
    *out = "operator " + w[1] + "\n";
    return 0;
}

// Run checks the word count before calling run, so a handler may read w[1] unchecked only while
// its minWords is at least 2.
struct CommandRow {
    const char* name;
    size_t minWords, maxWords; // the command's own word counted
    Command run;
};

// No upper limit: the handler itself judges any extra words.
constexpr size_t kAny = SIZE_MAX;
// Rows that share a handler are told apart by w[0] inside it, so renaming such a row means
// changing the handler as well.
const CommandRow kCommands[] = {
    {"list", 1, 1, CmdList},
    {"use", 2, 2, CmdUse},
    {"status", 1, 1, CmdStatus},
    {"log", 1, kAny, CmdLog},
    {"discoverable", 2, 2, CmdReach},
    {"range", 2, 2, CmdReach},
    {"pair", 1, 1, CmdPair},
    {"connect", 1, 1, CmdConnect},
    {"disconnect", 1, 1, CmdDisconnect},
    {"drop", 1, 1, CmdDisconnect},
    {"ring", 2, 2, CmdCall},
    {"dial", 2, 2, CmdCall},
    {"answer", 1, 1, CmdAnswer},
    {"hangup", 1, 2, CmdHangup},
    {"music", 2, kAny, CmdMusic},
    {"contacts", 2, 2, CmdContacts},
    {"pbap", 2, 2, CmdPbap},
    {"battery", 2, 2, CmdIndicator},
    {"signal", 2, 2, CmdIndicator},
    {"service", 2, 2, CmdIndicator},
    {"operator", 2, 2, CmdOperator},
};

// Runs one command; 0 done, 1 could not be done, 2 not understood.
int Run(const std::vector<std::string>& w, std::string* out) {
    Stack& s = S();
    // Answered before the lock and the phone check, so help works before init. An empty line shows
    // the same text but counts as not understood.
    if (w.empty() || w[0] == "help") {
        *out = kPhoneHelp;
        return w.empty() ? 2 : 0;
    }
    Lock g(&s.cs);
    // init fills the list and deinit leaves it filled, so after a deinit the commands still run.
    // The check must come before s.phones[s.current] is used.
    if (s.phones.empty()) {
        *out = "the Bluetooth stack has not been started\n";
        return 1;
    }
    for (const CommandRow& c : kCommands) {
        // A known command with a wrong word count is skipped like an unknown one, and so ends at
        // the help below.
        if (w[0] != c.name || w.size() < c.minWords || w.size() > c.maxWords) continue;
        const int status = c.run(s, w, out, static_cast<int>(s.current), s.phones[s.current]);
        if (status != kNotUnderstood) return status;
        break;
    }
    *out = kPhoneHelp;
    return 2;
}

} // namespace

// The virtual unit's "phone" command and the tests reach the phones through here.
SIM_EXPORT int btsim_control(const char* line, char* reply, int size) {
    if (!line) return 2;
    std::string out;
    const int status = Run(Words(line), &out);
    // A reply longer than the buffer is cut and still terminated. Without a buffer the command
    // runs all the same and only the status is returned.
    if (reply && size > 0) std::snprintf(reply, static_cast<size_t>(size), "%s", out.c_str());
    return status;
}
