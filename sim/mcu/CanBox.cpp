/*
 * Plays the CAN box behind the simulated MCU: it logs the frames the head unit sends, acknowledges
 * them by a set policy, answers two kinds of data request, and sends frames of its own. Incoming
 * payloads go through the scanner into a sink that gathers the reply bytes, which are then sent
 * back in pieces. Stored driving and air conditioning values feed both those answers and the text
 * commands, which check their words, build frames and hand them to Send. One mutex guards the log,
 * the values, the policy and the counters, and it is released before anything is sent.
 */
#include "sim/mcu/CanBox.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Kernel.h"
#include "sim/ControlServer.h"
#include "sim/McuControl.h"

namespace sim {

// The pointer may be null; Send then reports failure. OnHostPayload does not use it and answers
// through the simulator passed to it.
CanBox::CanBox(McuSimulator* mcu) : m_mcu(mcu) {}

// Collects what the box answers to one payload of the head unit.
class CanBox::Sink : public CCanBoxScanner::Sink {
  public:
    // The policy is fixed for the whole payload, so a change made meanwhile applies from the next
    // payload on.
    Sink(CanBox& box, CanAckPolicy policy) : m_box(box), m_policy(policy) {}
    void OnFrameStart() override {}
    void OnFrame(const CanBoxFrame& f, bool good) override {
        {
            // This scope must end before the answers below are built: GetAirCon and GetDrive take
            // the same non-recursive mutex.
            std::lock_guard<std::mutex> g(m_box.m_lock);
            m_box.m_log.push_back({plat::NowMs(), f, good});
            while (m_box.m_log.size() > LOG_MAX)
                m_box.m_log.pop_front();
            // A damaged frame goes into the log but does not replace the last good one of its
            // type.
            if (good) {
                m_box.m_last[f.type] = f;
                m_box.m_haveLast[f.type] = true;
            }
        }
        if (m_policy == CanAckPolicy::None) return;
        // Under the Ok policy a good frame gets CAN_BOX_ACK_OK and a damaged one CAN_BOX_ACK_BAD;
        // under the Bad policy even a good frame is refused.
        out.push_back(m_policy == CanAckPolicy::Ok && good ? CAN_BOX_ACK_OK : CAN_BOX_ACK_BAD);
        // Only an accepted request is answered, and it needs at least one data byte, which names
        // the type wanted. A request for a type not handled below gets the acknowledgement alone.
        if (m_policy != CanAckPolicy::Ok || !good || f.type != CAN_BOX_TYPE_REQUEST || f.length < 1) return;
        // The requests are answered with the data asked for, right after the acknowledgement.
        CanBoxFrame answer;
        if (f.data[0] == CAN_BOX_TYPE_AIRCON)
            answer = AirConFrame(m_box.GetAirCon());
        else if (f.data[0] == CAN_BOX_TYPE_VEHICLE && f.length >= 2 && f.data[1] == CAN_BOX_SUB_DRIVE)
            answer = DriveFrame(m_box.GetDrive());
        else
            return;
        BYTE b[CAN_BOX_MAX_FRAME];
        const size_t n = answer.Encode(b, sizeof(b));
        out.insert(out.end(), b, b + n);
    }
    void OnAckByte() override {
        std::lock_guard<std::mutex> g(m_box.m_lock);
        ++m_box.m_hostAcks;
    }
    void OnDropped(size_t, size_t) override {}
    std::vector<BYTE> out;

  private:
    CanBox& m_box;
    CanAckPolicy m_policy;
};

void CanBox::OnHostPayload(McuSimulator& mcu, const BYTE* payload, size_t n) {
    if (!payload || n == 0) return;
    // A payload that is just the reject byte is counted here and does not reach the scanner.
    if (n == 1 && payload[0] == CAN_BOX_ACK_BAD) {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_hostRejects;
        return;
    }
    Sink sink(*this, GetAckPolicy());
    // Fed without holding m_lock, because the sink's callbacks take it themselves.
    m_scanner.Feed(payload, n, sink);
    // One CAN payload carries at most 255 bytes here, so longer replies are cut without regard to
    // frame borders: 600 bytes go out as 255, 255 and 90.
    for (size_t pos = 0; pos < sink.out.size(); pos += 255) {
        const size_t k = sink.out.size() - pos < 255 ? sink.out.size() - pos : 255;
        mcu.SendCanPayload(sink.out.data() + pos, k);
    }
}

// Joins all frames into a single payload, so they go out together or not at all. Unlike the
// replies above, more than 255 bytes are refused rather than split, and so is an empty list. True
// means the payload was handed to the simulator, not that the head unit accepted it.
bool CanBox::Send(const std::vector<CanBoxFrame>& frames) {
    std::vector<BYTE> payload;
    for (const auto& f : frames) {
        BYTE b[CAN_BOX_MAX_FRAME];
        const size_t n = f.Encode(b, sizeof(b));
        payload.insert(payload.end(), b, b + n);
    }
    if (payload.empty() || payload.size() > 255 || !m_mcu) return false;
    m_mcu->SendCanPayload(payload.data(), payload.size());
    return true;
}

void CanBox::SetAckPolicy(CanAckPolicy policy) {
    std::lock_guard<std::mutex> g(m_lock);
    m_policy = policy;
}
CanAckPolicy CanBox::GetAckPolicy() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_policy;
}
void CanBox::SetDrive(const CanBoxDriveData& d) {
    std::lock_guard<std::mutex> g(m_lock);
    m_drive = d;
}
CanBoxDriveData CanBox::GetDrive() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_drive;
}
void CanBox::SetAirCon(const CanBoxAirCon& a) {
    std::lock_guard<std::mutex> g(m_lock);
    m_aircon = a;
}
CanBoxAirCon CanBox::GetAirCon() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_aircon;
}

namespace {
CanBoxFrame Frame(BYTE type, std::initializer_list<BYTE> data) {
    CanBoxFrame f;
    CanBoxFrame::Make(type, data.begin(), data.size(), &f);
    return f;
}
// Hi and Lo split a value into bytes, sent high byte first: 1250 is 0x04E2 and gives 04 E2. The
// masks drop higher bits, so the third byte of a mileage has to be taken separately.
BYTE Hi(int v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
BYTE Lo(int v) {
    return static_cast<BYTE>(v & 0xFF);
}
} // namespace

CanBoxFrame CanBox::KeyFrame(BYTE code, bool pressed) {
    return Frame(CAN_BOX_TYPE_KEY, {code, static_cast<BYTE>(pressed ? 1 : 0)});
}
CanBoxFrame CanBox::AirConFrame(const CanBoxAirCon& a) {
    return Frame(CAN_BOX_TYPE_AIRCON, {a.status, a.fan, a.left, a.right, a.direction});
}
// Reads exactly four levels from l, so the caller must supply that many.
CanBoxFrame CanBox::RadarFrame(bool front, const BYTE l[4]) {
    return Frame(front ? CAN_BOX_TYPE_RADAR_FRONT : CAN_BOX_TYPE_RADAR_REAR, {l[0], l[1], l[2], l[3]});
}
// Any letter other than 'R' and 'P' gives 0x00, which is how 'D' is sent.
CanBoxFrame CanBox::GearFrame(char gear) {
    return Frame(CAN_BOX_TYPE_GEAR, {static_cast<BYTE>(gear == 'R' ? 0x01 : gear == 'P' ? 0x02 : 0x00)});
}
// Bit 0 is the radar and bit 1 the assistant, so both on gives 3.
CanBoxFrame CanBox::ParkAssistFrame(bool radarOn, bool assistOn) {
    return Frame(CAN_BOX_TYPE_PARK_ASSIST, {static_cast<BYTE>((radarOn ? 1 : 0) | (assistOn ? 2 : 0))});
}
CanBoxFrame CanBox::BodyFrame(BYTE bits) {
    return Frame(CAN_BOX_TYPE_VEHICLE, {CAN_BOX_SUB_BODY, bits});
}
CanBoxFrame CanBox::LampsFrame(BYTE bits) {
    return Frame(CAN_BOX_TYPE_VEHICLE, {CAN_BOX_SUB_LAMPS, bits});
}
// Thirteen data bytes: the sub-type, four 16-bit values, a 24-bit mileage and one byte of fuel. A
// mileage of 0x012345 goes out as 01 23 45.
CanBoxFrame CanBox::DriveFrame(const CanBoxDriveData& d) {
    // Negative temperatures travel as 16-bit two's complement: -55 is 0xFFC9 and is sent as FF C9.
    const int t = static_cast<int16_t>(d.outside);
    return Frame(CAN_BOX_TYPE_VEHICLE,
                 {CAN_BOX_SUB_DRIVE, Hi(d.rpm), Lo(d.rpm), Hi(d.speed), Lo(d.speed), Hi(d.voltage),
                  Lo(d.voltage), Hi(t), Lo(t), static_cast<BYTE>((d.mileage >> 16) & 0xFF), Hi(d.mileage),
                  Lo(d.mileage), static_cast<BYTE>(d.fuel & 0xFF)});
}

std::vector<CanHostRecord> CanBox::Received() {
    std::lock_guard<std::mutex> g(m_lock);
    return {m_log.begin(), m_log.end()};
}
// Empties the log only. The last good frame of each type and both counters stay, so "can log"
// still shows them after a clear.
void CanBox::ClearReceived() {
    std::lock_guard<std::mutex> g(m_lock);
    m_log.clear();
}
// False until a good frame of the type has come, and *out is then left alone. A null out just asks
// whether there is one.
bool CanBox::LastOfType(BYTE type, CanBoxFrame* out) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_haveLast[type]) return false;
    if (out) *out = m_last[type];
    return true;
}
int CanBox::HostAcks() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hostAcks;
}
int CanBox::HostRejects() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hostRejects;
}

// ---- unitctl can -----------------------------------------------------------------------------------

namespace {

const char* kUsage = "usage: can key NAME|ID [press|release] | can ac STATUS FAN LEFT RIGHT DIRECTION |\n"
                     "       can radar front|rear L1 L2 L3 L4 | can radar L0 .. L7 | can gear r|p|d | can "
                     "assist RADAR ASSIST |\n"
                     "       can doors none|BITS|fl,fr,rl,rr,trunk | can lamps BITS |\n"
                     "       can drive [rpm=N] [speed=KMH] [volt=V] [temp=C] [mileage=KM] [fuel=L] |\n"
                     "       can ack ok|bad|none | can log [clear]\n"
                     "  (numbers in decimal or 0x hex; levels 0-10; an ac or drive command sends at once)\n";

// The whole word must be a number within lo..hi, and *out is written only on success. Base 0 lets
// "0x1F" through as 31, while "12a" is refused because parsing stops at the letter.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 12) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (!end || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseByteArg(const std::string& s, BYTE* out) {
    long v;
    if (!ParseInt(s, 0, 255, &v)) return false;
    *out = static_cast<BYTE>(v);
    return true;
}

// A decimal number scaled by factor and rounded ("12.5" x 100 = 1250).
bool ParseScaled(const std::string& s, double factor, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 16) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan". A NaN would pass the range test below, since
    // comparisons with it are false, and reach the cast.
    if (!end || *end != 0 || !std::isfinite(v)) return false;
    // Rounding comes before the range test, so with factor 1 and limit 65535 the input 65535.4 is
    // still accepted as 65535. The cast to long follows the test, when the value is known to fit.
    const double scaled = std::round(v * factor);
    if (scaled < static_cast<double>(lo) || scaled > static_cast<double>(hi)) return false;
    *out = static_cast<long>(scaled);
    return true;
}

// Encodes the stored frame again and prints the result, high digit of each byte first, with single
// spaces between bytes.
std::string Hex(const CanBoxFrame& f) {
    static const char* d = "0123456789ABCDEF";
    BYTE b[CAN_BOX_MAX_FRAME];
    const size_t n = f.Encode(b, sizeof(b));
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// Types without a name of their own are shown as "frame", so the log can list whatever arrives.
const char* NameOf(BYTE type) {
    switch (type) {
    case CAN_BOX_TYPE_REQUEST:
        return "request";
    case CAN_BOX_TYPE_SOURCE:
        return "source";
    case CAN_BOX_TYPE_RADIO:
        return "radio";
    case CAN_BOX_TYPE_TRACK:
        return "track";
    case CAN_BOX_TYPE_HOST:
        return "host value";
    default:
        return "frame";
    }
}

// Common end of the commands that send: the reply text and the exit status both follow from what
// Send returned.
int Sent(CanBox& box, const std::vector<CanBoxFrame>& frames, const std::string& what, std::string* reply) {
    if (!box.Send(frames)) {
        *reply = "could not send (no MCU simulator)\n";
        return CTL_FAILED;
    }
    *reply = what + "\n";
    return CTL_OK;
}

} // namespace

// A command is picked by its first word together with the number of words, so a known command with
// the wrong count falls through to the usage text at the end. "drive" is the exception and takes
// any number of settings. Each path sets *reply before it returns.
int RunCanCommand(CanBox& box, const std::vector<std::string>& a, std::string* reply) {
    if (a.empty()) {
        *reply = kUsage;
        return CTL_USAGE;
    }
    const std::string& cmd = a[0];
    if (cmd == "key" && (a.size() == 2 || (a.size() == 3 && (a[2] == "press" || a[2] == "release")))) {
        BYTE id;
        if (!McuKeyIdOf(a[1], &id)) {
            *reply = "unknown key: " + a[1] + " (mcu keys lists the names)\n";
            return CTL_USAGE;
        }
        std::vector<CanBoxFrame> frames;
        // Without a third word both frames are built, press first, and travel in one payload as a
        // complete key stroke.
        if (a.size() == 2 || a[2] == "press") frames.push_back(CanBox::KeyFrame(id, true));
        if (a.size() == 2 || a[2] == "release") frames.push_back(CanBox::KeyFrame(id, false));
        return Sent(box, frames, "steering key " + std::to_string(id), reply);
    }
    if (cmd == "ac" && a.size() == 6) {
        BYTE b[5];
        for (int i = 0; i < 5; ++i)
            if (!ParseByteArg(a[1 + i], &b[i])) {
                *reply = "ac: five bytes 0..255 (status, fan, left, right, direction)\n";
                return CTL_USAGE;
            }
        CanBoxAirCon ac{b[0], b[1], b[2], b[3], b[4]};
        // Stored before sending, so a later request from the head unit is answered with these
        // values even if this send fails.
        box.SetAirCon(ac);
        return Sent(box, {CanBox::AirConFrame(ac)}, "air conditioning sent", reply);
    }
    if (cmd == "radar" && (a.size() == 6 || a.size() == 9)) {
        const bool both = a.size() == 9;
        if (!both && a[1] != "front" && a[1] != "rear") {
            *reply = kUsage;
            return CTL_USAGE;
        }
        BYTE l[8] = {};
        // With nine words the levels start at word 1 and fill l[0..7], the first four for the
        // front and the rest for the rear. With six, word 1 names the side and the levels start at
        // word 2, filling l[0..3].
        const size_t first = both ? 1 : 2;
        for (size_t i = first; i < a.size(); ++i) {
            long v;
            if (!ParseInt(a[i], 0, 255, &v)) {
                *reply = "radar: levels are numbers 0..255 (the page shows 0-10)\n";
                return CTL_USAGE;
            }
            l[i - first] = static_cast<BYTE>(v);
        }
        if (both)
            return Sent(box, {CanBox::RadarFrame(true, l), CanBox::RadarFrame(false, l + 4)}, "radar sent",
                        reply);
        return Sent(box, {CanBox::RadarFrame(a[1] == "front", l)}, "radar " + a[1] + " sent", reply);
    }
    if (cmd == "gear" && a.size() == 2 && (a[1] == "r" || a[1] == "p" || a[1] == "d")) {
        const char g = a[1] == "r" ? 'R' : a[1] == "p" ? 'P' : 'D';
        return Sent(box, {CanBox::GearFrame(g)}, std::string("gear ") + g, reply);
    }
    if (cmd == "assist" && a.size() == 3) {
        long r, s;
        if (!ParseInt(a[1], 0, 1, &r) || !ParseInt(a[2], 0, 1, &s)) {
            *reply = "assist: RADAR and ASSIST are 0 or 1\n";
            return CTL_USAGE;
        }
        return Sent(box, {CanBox::ParkAssistFrame(r, s)}, "parking assist sent", reply);
    }
    if (cmd == "doors" && a.size() == 2) {
        BYTE bits = 0;
        // A number is tried first. If that fails, bits is still 0, because ParseByteArg writes
        // only on success, and the word is read as a list: "fl,trunk" gives 0x01 | 0x10 = 0x11.
        if (a[1] != "none" && !ParseByteArg(a[1], &bits)) {
            size_t pos = 0;
            // The <= lets the loop see the empty word after a trailing comma, so "fl," is refused
            // instead of being taken as "fl".
            while (pos <= a[1].size()) {
                const size_t comma = a[1].find(',', pos);
                const std::string w =
                    a[1].substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (w == "fl")
                    bits |= 0x01;
                else if (w == "fr")
                    bits |= 0x02;
                else if (w == "rl")
                    bits |= 0x04;
                else if (w == "rr")
                    bits |= 0x08;
                else if (w == "trunk")
                    bits |= 0x10;
                else {
                    *reply = "doors: none, a number, or a list of fl,fr,rl,rr,trunk\n";
                    return CTL_USAGE;
                }
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        }
        return Sent(box, {CanBox::BodyFrame(bits)}, "doors sent", reply);
    }
    if (cmd == "lamps" && a.size() == 2) {
        BYTE bits;
        if (!ParseByteArg(a[1], &bits)) {
            *reply = "lamps: BITS is a number 0..255 (bit 7 fuel, bit 6 voltage warning)\n";
            return CTL_USAGE;
        }
        return Sent(box, {CanBox::LampsFrame(bits)}, "lamps sent", reply);
    }
    if (cmd == "drive") {
        // Works on a copy of the stored values: settings not named keep their old value, and a bad
        // word later in the line leaves the stored data untouched. "can drive" alone sends the
        // stored values again.
        CanBoxDriveData d = box.GetDrive();
        for (size_t i = 1; i < a.size(); ++i) {
            const size_t eq = a[i].find('=');
            // A word without '=' gets an empty value, which ParseScaled refuses. The case needs
            // its own test because npos + 1 wraps to 0 and would make the whole word the value.
            const std::string k = a[i].substr(0, eq), v = eq == std::string::npos ? "" : a[i].substr(eq + 1);
            long x = 0;
            bool ok = false;
            // The factors turn the typed units into those of the frame: speed=12.5 becomes 1250
            // and temp=-5.5 becomes -55. A failed parse still puts 0 into d, which does no harm as
            // d is then dropped.
            if (k == "rpm")
                ok = ParseScaled(v, 1, 0, 65535, &x), d.rpm = static_cast<int>(x);
            else if (k == "speed")
                ok = ParseScaled(v, 100, 0, 65535, &x), d.speed = static_cast<int>(x);
            else if (k == "volt")
                ok = ParseScaled(v, 100, 0, 65535, &x), d.voltage = static_cast<int>(x);
            else if (k == "temp")
                ok = ParseScaled(v, 10, -32768, 32767, &x), d.outside = static_cast<int>(x);
            else if (k == "mileage")
                ok = ParseScaled(v, 1, 0, 0xFFFFFF, &x), d.mileage = static_cast<int>(x);
            else if (k == "fuel")
                ok = ParseScaled(v, 1, 0, 255, &x), d.fuel = static_cast<int>(x);
            // Catches an unknown name too, since ok stays false when no branch matches.
            if (!ok) {
                *reply = "drive: " + a[i] +
                         " is not one of rpm=, speed=, volt=, temp=, mileage=, fuel= in range\n";
                return CTL_USAGE;
            }
        }
        // Stored only once every setting has parsed; requests for driving data are answered from
        // here on with the new values.
        box.SetDrive(d);
        return Sent(box, {CanBox::DriveFrame(d)}, "driving data sent", reply);
    }
    if (cmd == "ack" && a.size() == 2) {
        if (a[1] == "ok")
            box.SetAckPolicy(CanAckPolicy::Ok);
        else if (a[1] == "bad")
            box.SetAckPolicy(CanAckPolicy::Bad);
        else if (a[1] == "none")
            box.SetAckPolicy(CanAckPolicy::None);
        else {
            *reply = kUsage;
            return CTL_USAGE;
        }
        *reply = "acknowledgements: " + a[1] + "\n";
        return CTL_OK;
    }
    if (cmd == "log" && (a.size() == 1 || (a.size() == 2 && a[1] == "clear"))) {
        if (a.size() == 2) {
            box.ClearReceived();
            *reply = "log cleared\n";
            return CTL_OK;
        }
        std::string s;
        const BYTE kept[] = {CAN_BOX_TYPE_SOURCE, CAN_BOX_TYPE_RADIO, CAN_BOX_TYPE_TRACK, CAN_BOX_TYPE_HOST};
        // These come from the last good frame of each type, not from the log, so they are shown
        // even after the log has dropped or cleared those frames.
        for (BYTE t : kept) {
            CanBoxFrame f;
            s += std::string("last ") + NameOf(t) + ": " + (box.LastOfType(t, &f) ? Hex(f) : "none") + "\n";
        }
        s += "acknowledgements from the head unit: " + std::to_string(box.HostAcks()) + " FF, " +
             std::to_string(box.HostRejects()) + " F0\n";
        const auto log = box.Received();
        std::vector<std::string> lines;
        size_t total = s.size();
        // Runs from the newest record back and stops at the first line that would pass the limit,
        // so a long log loses its oldest lines and what remains has no gaps. The 64 bytes held
        // back leave room below CTL_MAX_REPLY.
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            std::string l = std::to_string(it->timeMs) + " " + Hex(it->frame) + "  " +
                            NameOf(it->frame.type) + (it->good ? "" : " (bad checksum)") + "\n";
            if (total + l.size() > CTL_MAX_REPLY - 64) break;
            total += l.size();
            lines.push_back(std::move(l));
        }
        // The lines were gathered newest first; reading them backwards prints them in order of
        // arrival.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            s += *it;
        if (log.empty()) s += "no frames received\n";
        *reply = s;
        return CTL_OK;
    }
    *reply = kUsage;
    return CTL_USAGE;
}

} // namespace sim
