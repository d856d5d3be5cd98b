/*
 * Turns the words of one mcu command into calls on a running MCU simulator and writes a text reply
 * for the person who typed it. The word count and the first words select a branch. That branch
 * parses its arguments, acts on the simulator or reads its state, fills the reply and returns a
 * usage, failure or success status. The helpers parse and format text without touching the
 * simulator, and nothing here keeps state between commands. A key pressed by one command and
 * released by a later one is therefore remembered by the simulator, not here.
 */
#include "sim/McuControl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GlobalHelpers.h"
#include "core/KeyCodes.h"
#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "sim/ControlServer.h"
#include "sim/McuSimulator.h"

namespace sim {
namespace {

// Names of the MCU's panel and steering-wheel keys (key ids of MCU status 182).
struct KeyName {
    const char* name;
    BYTE id;
};
// Searched from the top with an exact, case-sensitive match, and printed in this order by "mcu
// keys". A new entry works in both places without further changes.
constexpr KeyName kKeys[] = {
    {"voldown", KEY_ID_VOLDOWN},   {"volup", KEY_ID_VOLUP},
    {"mute", KEY_ID_MUTE},         {"prev", KEY_ID_PREV},
    {"next", KEY_ID_NEXT},         {"band", KEY_ID_BAND},
    {"call", KEY_ID_CALL},         {"hangup", KEY_ID_HANGUP},
    {"voice", KEY_ID_VOICE},       {"nav", KEY_ID_NAV},
    {"mode", KEY_ID_MODE},         {"power", KEY_ID_POWER},
    {"home", KEY_ID_HOME},         {"eject", KEY_ID_EJECT},
    {"setup", KEY_ID_SETUP},       {"phone", KEY_ID_PHONE},
    {"radio", KEY_ID_RADIO},       {"display", KEY_ID_DISPLAY},
    {"play", KEY_ID_PLAY},         {"pause", KEY_ID_PAUSE},
    {"stop", KEY_ID_STOP},         {"homepower", KEY_ID_HOMEPOWER},
    {"screen", KEY_ID_SCREEN},     {"back", KEY_ID_BACK},
    {"mutelong", KEY_ID_MUTELONG}, {"vol15", KEY_ID_VOL15},
    {"snapshot", KEY_ID_SNAPSHOT}, {"knobup", KEY_ID_KNOBUP},
    {"knobdown", KEY_ID_KNOBDOWN},
};

// Accepts decimal, hex with 0x and octal with a leading zero, because strtol runs with base 0:
// "32" and "0x20" both give 32, while "010" gives 8. On failure the output is left untouched.
bool ParseByte(const std::string& s, int* out) {
    // Four characters are enough for "0xFF" and keep the number far below the range of long, so
    // strtol cannot overflow.
    if (s.empty() || s.size() > 4) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    // A remaining character means the text was not a number as a whole, so "12a" is refused rather
    // than read as 12.
    if (!end || *end != 0 || v < 0 || v > 255) return false;
    *out = static_cast<int>(v);
    return true;
}

// Leaves the flag unset when the word is not recognised, so callers may read it only after a true
// result.
bool OnOff(const std::string& s, bool* on) {
    if (s == "on" || s == "1")
        *on = true;
    else if (s == "off" || s == "0")
        *on = false;
    else
        return false;
    return true;
}

// Sent for an empty command and for one that no branch takes, including a known command with the
// wrong number of words.
const char* kUsage =
    "usage: mcu key NAME|ID [press] | mcu key release | mcu reverse on|off | mcu ignition on|off |\n"
    "       mcu brake on|off (the parking brake, status 6) |\n"
    "       mcu status [ID VALUE] | mcu volume up|down | mcu log [clear] | mcu keys\n"
    "       mcu update-log | mcu update-ack normal|fail|wrong|silent [COUNT]\n"
    "       mcu stw (the steering-wheel keys the MCU learned) | mcu stw learn KEY VALUE RESISTANCE |\n"
    "       mcu stw new on|off (status 12: the MCU asks for the unit's record)\n"
    "       (mcu status alone lists the audio values the MCU holds)\n";

// A negative number stands for a value that is not there and prints as "-", which keeps it
// distinct from a real 0.
std::string Value(int v) {
    return v < 0 ? std::string("-") : std::to_string(v);
}

std::string DescribeAudio(const McuAudioState& a) {
    std::string s;
    s += "volume " + Value(a.mainVolume) + ", alternate volume " + Value(a.altVolume) + "\n";
    s += "balance " + Value(a.balance) + ", fader " + Value(a.fader) + "\n";
    s += "loudness " + Value(a.loudness) + ", subwoofer " + Value(a.subwoofer) + "\n";
    s += "tone values 45 " + Value(a.tone45) + ", 46 " + Value(a.tone46) + ", 50 " + Value(a.tone50) +
         ", 51 " + Value(a.tone51) + "\n";
    s += "mixer " + Value(a.mixer) + ", amplifier mute " + Value(a.ampMute) + " (17 muted, 16 not)\n";
    s += "source " + Value(a.source) + "\n";
    s += "codec acknowledgements " + std::to_string(a.codecAcks) + "\n";
    return s;
}

} // namespace

// Names are tried before numbers, and the id is written only on success.
bool McuKeyIdOf(const std::string& name, BYTE* id) {
    for (const auto& k : kKeys)
        if (name == k.name) {
            *id = k.id;
            return true;
        }
    int v;
    // The release id is refused because a release has its own command, which goes through
    // ReleaseKey instead of PressKey.
    if (!ParseByte(name, &v) || v == MCU_KEY_RELEASE) return false;
    *id = static_cast<BYTE>(v);
    return true;
}

// Each path sets the reply before returning. Branches test the word count along with the words, so
// indexing the arguments inside a branch stays within bounds.
int RunMcuCommand(McuSimulator& mcu, const std::vector<std::string>& a, std::string* reply) {
    if (a.empty()) {
        *reply = kUsage;
        return CTL_USAGE;
    }
    // Comes before all the branches, so even "mcu keys", which needs only the table, fails while
    // the simulator is stopped.
    if (!mcu.IsRunning()) {
        *reply = "the MCU simulator is not running (the unit uses --com3)\n";
        return CTL_FAILED;
    }
    const std::string& cmd = a[0];
    // Must precede the general key branch, which would look up "release" as a key name and report
    // it as unknown.
    if (cmd == "key" && a.size() == 2 && a[1] == "release") {
        mcu.ReleaseKey();
        *reply = "key released\n";
        return CTL_OK;
    }
    if (cmd == "key" && (a.size() == 2 || (a.size() == 3 && a[2] == "press"))) {
        BYTE id;
        if (!McuKeyIdOf(a[1], &id)) {
            *reply = "unknown key: " + a[1] + " (mcu keys lists the names)\n";
            return CTL_USAGE;
        }
        mcu.PressKey(id);
        // Without the word "press" the key goes down and up in one command. With it the key stays
        // down until "mcu key release", which allows a long press to be simulated.
        if (a.size() == 2) mcu.ReleaseKey();
        *reply = "key " + std::to_string(id) + (a.size() == 2 ? " pressed and released\n" : " pressed\n");
        return CTL_OK;
    }
    if (cmd == "keys" && a.size() == 1) {
        std::string s;
        for (const auto& k : kKeys)
            s += std::string(k.name) + " " + std::to_string(k.id) + "\n";
        *reply = s;
        return CTL_OK;
    }
    // Shared by the on/off branches. Each calls OnOff last in its condition, so the body runs only
    // once this holds a value.
    bool on;
    if (cmd == "reverse" && a.size() == 2 && OnOff(a[1], &on)) {
        mcu.SetReverse(on);
        *reply = on ? "reverse gear engaged\n" : "reverse gear released\n";
        return CTL_OK;
    }
    if (cmd == "brake" && a.size() == 2 && OnOff(a[1], &on)) {
        mcu.SetStatus(MCU_PARKING_BRAKE, on ? 1 : 0);
        *reply = on ? "parking brake engaged\n" : "parking brake released\n";
        return CTL_OK;
    }
    if (cmd == "ignition" && a.size() == 2 && OnOff(a[1], &on)) {
        mcu.SetIgnition(on);
        *reply = on ? "ignition on\n" : "ignition off\n";
        return CTL_OK;
    }
    if (cmd == "status" && a.size() == 1) {
        *reply = DescribeAudio(mcu.AudioState());
        return CTL_OK;
    }
    if (cmd == "status" && a.size() == 3) {
        int id, value;
        if (!ParseByte(a[1], &id) || !ParseByte(a[2], &value)) {
            *reply = "status: ID and VALUE are numbers 0..255\n";
            return CTL_USAGE;
        }
        // Checked before SetStatus because this command carries one byte of value, which does not
        // suit a long status.
        if (McuIsLongStatus(static_cast<BYTE>(id))) {
            *reply = "status: id " + a[1] + " is a long status, not a single value\n";
            return CTL_USAGE;
        }
        mcu.SetStatus(static_cast<BYTE>(id), static_cast<BYTE>(value));
        *reply = "status " + std::to_string(id) + " = " + std::to_string(value) + "\n";
        return CTL_OK;
    }
    if (cmd == "volume" && a.size() == 2 && (a[1] == "up" || a[1] == "down")) {
        mcu.StepVolume(a[1] == "up" ? 1 : -1);
        *reply = "volume " + a[1] + "\n";
        return CTL_OK;
    }
    if (cmd == "stw" && a.size() == 1) {
        const std::vector<BYTE> values = mcu.SteeringKeyValues();
        std::string out = "status " + std::to_string(mcu.SteeringStatus()) + ", resistance " +
                          std::to_string(mcu.SteeringResistance()) + "\n";
        // The position in the list gives the key id: entry 0 is STW_FIRST_KEY, entry 1 the next
        // id, and so on.
        for (size_t i = 0; i < values.size(); ++i)
            out += "key " + std::to_string(McuSimulator::STW_FIRST_KEY + i) + " = " +
                   std::to_string(values[i]) + "\n";
        *reply = out;
        return CTL_OK;
    }
    if (cmd == "stw" && a.size() == 5 && a[1] == "learn") {
        int key, value, resistance;
        // The range test on the key runs only after all three numbers parsed, since || stops at
        // the first failure. The upper bound is exclusive: with first key 32 and 13 keys, 44
        // passes and 45 is refused.
        if (!ParseByte(a[2], &key) || !ParseByte(a[3], &value) || !ParseByte(a[4], &resistance) ||
            key < McuSimulator::STW_FIRST_KEY ||
            key >= McuSimulator::STW_FIRST_KEY + McuSimulator::STW_KEYS) {
            *reply = "stw learn: KEY is 32..44, VALUE and RESISTANCE 0..255\n";
            return CTL_USAGE;
        }
        mcu.StudySteeringKey(BYTE(key), BYTE(value), BYTE(resistance));
        *reply = "key " + a[2] + " learned as " + a[3] + ", resistance " + a[4] + " reported\n";
        return CTL_OK;
    }
    if (cmd == "stw" && a.size() == 3 && a[1] == "new" && OnOff(a[2], &on)) {
        mcu.SetSteeringStudyNew(on);
        *reply = on ? "status 12 = 1 sent with a package\n" : "status 12 = 0 sent with a package\n";
        return CTL_OK;
    }
    if (cmd == "update-log" && a.size() == 1) {
        const std::vector<BYTE> image = mcu.UpdateImage();
        char line[128];
        std::snprintf(line, sizeof line, "chunks %d, image %zu bytes, CRC32: %08X\n", mcu.UpdateChunkCount(),
                      image.size(), unsigned(Crc32(0, image.data(), image.size())));
        *reply = line;
        return CTL_OK;
    }
    if (cmd == "update-ack" && (a.size() == 2 || a.size() == 3)) {
        // The count defaults to one chunk. Text that is not a number becomes 0 in atoi and is
        // turned away by the check for counts below 1.
        const int count = a.size() == 3 ? std::atoi(a[2].c_str()) : 1;
        McuUpdateAck policy;
        if (a[1] == "normal")
            policy = McuUpdateAck::Normal;
        else if (a[1] == "fail")
            policy = McuUpdateAck::Fail;
        else if (a[1] == "wrong")
            policy = McuUpdateAck::WrongIndex;
        else if (a[1] == "silent")
            policy = McuUpdateAck::Silent;
        else {
            *reply = kUsage;
            return CTL_USAGE;
        }
        if (count < 1) {
            *reply = kUsage;
            return CTL_USAGE;
        }
        mcu.SetUpdateAckPolicy(policy, count);
        *reply = "the next " + std::to_string(count) + " update chunk(s): " + a[1] + "\n";
        return CTL_OK;
    }
    if (cmd == "log" && (a.size() == 1 || (a.size() == 2 && a[1] == "clear"))) {
        if (a.size() == 2) {
            mcu.ClearReceived();
            *reply = "log cleared\n";
            return CTL_OK;
        }
        // The newest frames that fit in one reply.
        const auto frames = mcu.ReceivedFrames();
        std::vector<std::string> lines;
        size_t total = 0;
        // Walks from the newest frame back and stops at the first line that does not fit, so the
        // reply has no gaps. With room for 100 bytes and lines of 40, two lines are kept, as a
        // third would make 120.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            std::string l = std::to_string(it->timeMs) + " " +
                            DescribeHostFrame(it->bytes.data(), it->bytes.size()) + "\n";
            if (total + l.size() > CTL_MAX_REPLY - 64) break;
            total += l.size();
            lines.push_back(std::move(l));
        }
        std::string s;
        // The lines were gathered newest first, so a second reversal puts the oldest kept frame at
        // the top.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            s += *it;
        if (s.empty()) s = "no frames received\n";
        *reply = s;
        return CTL_OK;
    }
    *reply = kUsage;
    return CTL_USAGE;
}

} // namespace sim
