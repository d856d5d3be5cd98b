/*
 * Plays the iPod's end of the connection: bytes from either link enter OnWrite, are cut into
 * packets and logged, and Answer hands each packet to the code for its lingo. The replies are
 * queued and go back through SendOn, which frames them, logs them and applies the faults that are
 * switched on. m_lock guards the shared state and is not recursive, so it is held while replies
 * are worked out and released before they are sent. Plug resets what belongs to one connection
 * before the link comes up. RunIpodCommand drives all this from text commands.
 */
#include "sim/IpodSimulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim/ControlServer.h"

namespace sim {
namespace {

// Bytes are separated by single spaces with none in front: {0x00, 0x41} gives "00 41", and an
// empty vector gives an empty string.
std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    // Room for a space, two digits and the terminator.
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", v[i]);
        s += b;
    }
    return s;
}

} // namespace

// The link must not be null, as it is used at once. Its sink captures this, so the destructor has
// to take it back.
CIpodSimulator::CIpodSimulator(std::shared_ptr<CZrvDriver> link) : m_link(std::move(link)) {
    m_link->SetSink([this](const uint8_t* p, size_t n) { OnWrite(IpodPort::Usb, p, n); });
    m_lingoOptions[0] = 0x000000000000003Full;
    m_lingoOptions[4] = 0x0000000000000041ull; // both lingo-4 options the accessory reads
    m_library = DefaultIpodLibrary();
}

// The links are shared and may outlive the simulator, so their sinks must be cleared while the
// members still exist. Do not hold m_lock here: the serial link's SetSink waits for a running sink
// call, and that call may itself be waiting for m_lock in OnWrite.
CIpodSimulator::~CIpodSimulator() {
    StopTicker();
    m_link->SetSink(nullptr);
    if (m_serial) m_serial->SetSink(nullptr);
}

void CIpodSimulator::AttachSerial(std::shared_ptr<CIpodSerialLink> serial) {
    // The old link lets go of this object before it is replaced. Passing null just detaches the
    // serial side.
    if (m_serial) m_serial->SetSink(nullptr);
    m_serial = std::move(serial);
    if (m_serial) m_serial->SetSink([this](const uint8_t* p, size_t n) { OnWrite(IpodPort::Serial, p, n); });
}

void CIpodSimulator::Plug() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Half a frame left from the last connection would otherwise be joined to the first bytes
        // of the new one.
        m_scanner[0].Reset();
        m_scanner[1].Reset();
        m_bIds = true;
        m_accessory = IpodAccessory{};
        m_auth = IpodAuth::None;
        m_certificate.clear();
        // Browsing, data sessions and the remote's descriptor belong to one connection.
        m_browse = IpodBrowseState{};
        m_data = IpodDataState{};
        m_remote = IpodRemoteState{};
        // A new connection starts without notifications or digital audio; the music stays.
        UpdatePosition();
        // Everything in the playback state falls back to its default except the five fields copied
        // below. A new field that should survive replugging has to be added to that list.
        const IpodPlayback old = m_play;
        m_play = IpodPlayback{};
        m_play.state = old.state;
        m_play.track = old.track;
        m_play.positionMs = old.positionMs;
        m_play.shuffle = old.shuffle;
        m_play.repeat = old.repeat;
    }
    StartTicker();
    // Comes last, so the first bytes of the new connection meet the state that was just reset.
    m_link->Plug();
}

void CIpodSimulator::Unplug() {
    {
        // Taken off the accessory, an iPod pauses.
        std::lock_guard<std::mutex> g(m_lock);
        UpdatePosition();
        // State 1 is playing and 2 paused; the other states are left as they are.
        if (m_play.state == 1) m_play.state = 2;
    }
    m_link->Unplug();
}

void CIpodSimulator::SetFault(const Fault& f) {
    std::lock_guard<std::mutex> g(m_lock);
    // The whole set is replaced, so a caller that wants to change one fault starts from GetFault.
    m_fault = f;
}

CIpodSimulator::Fault CIpodSimulator::GetFault() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fault;
}

bool CIpodSimulator::IdsInUse() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bIds;
}

uint16_t CIpodSimulator::MaxPayload() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fault.maxPayload6 ? 6 : 500;
}

// The caller must hold m_lock, as both callers here do. The packet comes without its framing, and
// the text reads like "acc>ipod[COM1] 00 41" for a serial packet and has no port mark for USB.
void CIpodSimulator::Record(bool fromAccessory, IpodPort port, const std::vector<uint8_t>& packet) {
    std::string text = fromAccessory ? "acc>ipod" : "ipod>acc";
    if (port == IpodPort::Serial) text += "[COM1]";
    m_log.Add(Frame{fromAccessory, packet, text + " " + Hex(packet), port});
    // WaitForLog tests this count. Since it rises under the same lock the waiter uses, the wakeup
    // cannot fall between its test and its wait.
    ++m_dwFramesLogged;
    m_logged.notify_all();
}

// True as soon as n frames have been logged, at once if they already were, and false on timeout.
// The wait releases m_lock, so traffic goes on meanwhile.
bool CIpodSimulator::WaitForLog(size_t n, unsigned timeoutMs) const {
    std::unique_lock<std::mutex> g(m_lock);
    return m_logged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_dwFramesLogged >= n; });
}

void CIpodSimulator::SendFrame(uint8_t lingo, uint16_t command, const std::vector<uint8_t>& payload,
                               uint16_t tid) {
    IpodPort port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The port that last delivered a whole packet. It is copied out because SendOn takes
        // m_lock itself.
        port = m_current;
    }
    SendOn(port, Out{lingo, command, payload, tid});
}

// Sends an acknowledgement whose last field, idOffAck, makes SendOn switch transaction ids off.
void CIpodSimulator::TurnIdsOff(uint8_t ackedCommand, uint8_t status) {
    IpodPort port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        port = m_current;
    }
    SendOn(port, Out{0, 0x02, {status, ackedCommand}, 0, true});
}

// Call without m_lock. The lock is taken only briefly for the state and the log, so the links are
// written to without it.
void CIpodSimulator::SendOn(IpodPort port, const Out& out) {
    Fault f;
    bool ids;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Cleared before m_bIds is read below, so this acknowledgement is itself already framed
        // without an id.
        if (out.idOffAck) m_bIds = false;
        f = m_fault;
        ids = m_bIds;
    }
    std::vector<uint8_t> body = out.payload;
    // Cut before framing, so length and checksum fit what is left: five bytes become two, and one
    // byte becomes none.
    if (f.shortMessages && !body.empty()) body.resize(body.size() / 2); // cut short, framed correctly
    std::vector<uint8_t> frame =
        IapBuildFrame(out.lingo, out.command, ids, out.tid, body.data(), body.size());
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A zero in the third byte marks the long form with a five-byte header; otherwise the
        // header is three bytes. The last byte is the checksum. A short frame of ten bytes thus
        // logs bytes 3 to 8. This comes before the faults below, so the log shows the packet as it
        // was before the wire was disturbed.
        std::vector<uint8_t> packet(frame.begin() + (frame[2] == 0 ? 5 : 3), frame.end() - 1);
        Record(false, port, packet);
    }
    // XOR with a nonzero value changes the byte whatever it was, so the checksum is certain to be
    // wrong.
    if (f.badChecksum) frame.back() ^= 0x5A;
    // The stray bytes go in front and leave the frame behind them as it is. A cut below counts
    // them too: ten bytes of frame make fifteen, of which seven are sent.
    if (f.garbage) frame.insert(frame.begin(), {0x12, 0x34, 0xFF, 0x00, 0xA5});
    if (port == IpodPort::Serial) {
        // A serial line has no plug: a cut frame just stops.
        if (f.unplugMidFrame) frame.resize(frame.size() / 2);
        // Without a serial link the frame is logged but goes nowhere.
        if (m_serial) m_serial->DeviceSend(frame);
        return;
    }
    if (f.unplugMidFrame) {
        frame.resize(frame.size() / 2);
        m_link->DeviceSend(frame);
        m_link->Unplug();
        return;
    }
    m_link->DeviceSend(frame);
}

// Arms a single trigger: OnWrite resets it to -1 after the first match. Lingo and command share
// one number, so lingo 4 with command 0x0002 is 0x40002, and no real key is negative.
void CIpodSimulator::UnplugOn(uint8_t lingo, uint16_t command) {
    std::lock_guard<std::mutex> g(m_lock);
    m_unplugOn = lingo << 16 | command;
}

// Works like UnplugOn, but the matching packet is dropped without an answer and the connection
// stays up.
void CIpodSimulator::SilentOn(uint8_t lingo, uint16_t command) {
    std::lock_guard<std::mutex> g(m_lock);
    m_silentOn = lingo << 16 | command;
}

// Parsing, logging and the triggers run under m_lock; answering and unplugging come after it is
// released, because both lock again.
void CIpodSimulator::OnWrite(IpodPort port, const uint8_t* p, size_t n) {
    std::vector<std::vector<uint8_t>> packets;
    bool unplug = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Each port has its own scanner, so a frame split on one line is not mixed with bytes from
        // the other.
        IapFrameScanner& scanner = m_scanner[port == IpodPort::Serial ? 1 : 0];
        // Each write must hold whole frames: starting mid-frame or ending inside one means two
        // senders' bytes met on the wire. A serial line may split a write, so only USB is judged.
        if (port == IpodPort::Usb && (scanner.InFrame() || n == 0 || p[0] != IAP_SYNC)) ++m_nViolations;
        scanner.FeedAll(p, n, &packets, &m_nBad);
        // A write that both starts and ends inside a frame counts as two violations.
        if (port == IpodPort::Usb && scanner.InFrame()) ++m_nViolations;
        for (const auto& pk : packets)
            Record(true, port, pk);
        // Bytes that complete no packet leave the current port alone.
        if (!packets.empty()) m_current = port;
        for (size_t i = 0; i < packets.size() && (m_unplugOn >= 0 || m_silentOn >= 0); ++i) {
            const auto& pk = packets[i];
            const bool ext = !pk.empty() && pk[0] == 4;
            // Lingo 4 has two-byte commands and the others one, so a packet needs three or two
            // bytes before its key can be read.
            if (pk.size() < (ext ? 3u : 2u)) continue;
            // 04 00 02 gives 0x40002 and 02 10 gives 0x20010, the same form UnplugOn and SilentOn
            // store.
            const int key = pk[0] << 16 | (ext ? pk[1] << 8 | pk[2] : pk[1]);
            if (key == m_silentOn) {
                // Stepping back makes the loop look at the packet that moved into this place. At
                // index 0 the unsigned value wraps and the loop's increment brings it back to 0.
                // The erase makes pk stale, so only key may be used after it.
                packets.erase(packets.begin() + long(i--));
                m_silentOn = -1;
            } else if (key == m_unplugOn) {
                packets.resize(i); // that one and what follows go unanswered
                unplug = true;
                m_unplugOn = -1;
            }
        }
    }
    for (const auto& pk : packets)
        Answer(port, pk);
    // Runs after the answers, so packets ahead of the trigger still get theirs while the link is
    // up.
    if (unplug) Unplug();
}

// Works out the replies to one packet under m_lock, then sends them in order once the lock is
// gone.
void CIpodSimulator::Answer(IpodPort port, const std::vector<uint8_t>& packet) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<uint8_t> pk = packet;
        bool stillIds = m_bIds;
        const uint16_t tid = m_bIds ? IapStripTransactionId(pk, &stillIds) : 0;
        // Checked after the transaction id is taken out, since that shortens the packet. The
        // handlers rely on it when they read pk[1].
        if (pk.size() < 2) return;
        const uint8_t lingo = pk[0];
        if (lingo == 4) {
            // The command of this lingo takes two bytes after the lingo.
            if (pk.size() < 3) return;
            Extended(pk, tid, &outs);
        } else if (lingo == 3) {
            DisplayRemote(pk, tid, &outs);
        } else if (lingo == 10) {
            DigitalAudio(pk, &outs);
        } else if (lingo == 0) {
            General(pk, tid, &outs);
        } else if (lingo == 2) {
            SimpleRemote(pk, tid, &outs);
        } else {
            // A lingo without a handler gets a plain success: 05 03 is answered on lingo 5 with
            // command 01 and payload 00 03.
            outs.push_back(Out{lingo, 0x01, {0x00, pk[1]}, tid});
        }
    }
    // Replies go to the port the packet came from, not to m_current, which may have moved on by
    // now.
    for (const auto& o : outs)
        SendOn(port, o);
}

std::vector<CIpodSimulator::Frame> CIpodSimulator::Log() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_log.Copy();
}

std::string CIpodSimulator::LogText() const {
    std::string s;
    // Log locks m_lock and hands back a copy, so this method must not hold the lock itself.
    for (const auto& f : Log())
        s += f.text + "\n";
    return s;
}

int CIpodSimulator::Violations() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nViolations;
}

int CIpodSimulator::BadChecksums() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nBad;
}

// The first word and the number of arguments choose the branch, and whatever fits none of them
// ends in the usage text. In the early returns the comma sets the reply first and then yields the
// code.
int RunIpodCommand(CIpodSimulator& ipod, const std::vector<std::string>& args, std::string* reply) {
    static const char kUsage[] =
        "usage: ipod plug | unplug | log | status | ids off\n"
        "       ipod send LINGO CMD [HEX...]        one frame to the accessory (numbers in hex)\n"
        "       ipod fault garbage|badsum|short|maxpayload|midframe on|off\n"
        "       ipod identify idps|legacy             IDPS, or refuse it as an older iPod does\n"
        "       ipod auth                              ask the accessory to authenticate\n"
        "       ipod play | pause | next | prev          the iPod's own buttons\n"
        "       ipod track [N]                          the playing track, or play track N\n"
        "       ipod skew PPM                           audio clock offset in parts per million\n"
        "       ipod library FILE|default                 the database: one track a line,\n"
        "            "
        "title|artist|album|genre|composer|seconds|rate|music|audiobook|podcast|video|playlist,...\n"
        "       ipod db [CATEGORY]                       the walk so far; the records of a category (1-8)\n"
        "       ipod fault outoforder|missing on|off     database records swapped in pairs, or one left out\n"
        "       ipod uimode legacy|current              an older iPod refuses the UI mode and event list\n"
        "       ipod apps [ID...] | ipod launch confirm|noconfirm   launchable apps; refuse option 2\n"
        "       ipod session open|close ID | ipod session data ID [HEX...]   an app's data session\n"
        "       ipod hid report [HEX...] | ipod hid refuse on|off   the iPod's HID report; refuse "
        "descriptors\n"
        "       ipod voiceover on|off | ipod voiceover volume|rate N   VoiceOver changes on the iPod\n";
    // With no arguments the empty word matches no branch, so the caller gets the usage text.
    const std::string cmd = args.empty() ? "" : args[0];
    if (cmd == "plug" && args.size() == 1) {
        ipod.Plug();
        *reply = "plugged\n";
    } else if (cmd == "unplug" && args.size() == 1) {
        ipod.Unplug();
        *reply = "unplugged\n";
    } else if (cmd == "log" && args.size() == 1) {
        *reply = ipod.LogText();
    } else if (cmd == "status" && args.size() == 1) {
        *reply = std::string("transaction ids ") + (ipod.IdsInUse() ? "on" : "off") + ", frames " +
                 std::to_string(ipod.Log().size()) + ", bad checksums " +
                 std::to_string(ipod.BadChecksums()) + ", interleaving violations " +
                 std::to_string(ipod.Violations()) + "\n";
        const IpodAccessory a = ipod.Accessory();
        // Indexed by the IpodAuth value, so the entries must stay in the order of that enum.
        static const char* const kAuth[] = {"none", "certificate", "signature", "passed", "failed"};
        *reply += std::string("identification ") + (ipod.RefusesIdps() ? "legacy" : "idps") + ", accessory " +
                  (a.identified ? "\"" + a.name + "\" identified" : std::string("not identified")) +
                  ", authentication " + kAuth[int(ipod.AuthState())] + "\n";
        const IpodBrowseState b = ipod.Browse();
        const IpodRemoteState r = ipod.Remote();
        *reply += std::string("extended mode ") + (b.extendedMode ? "on" : "off") + ", hierarchy " +
                  std::to_string(b.hierarchy) + ", data sessions open " +
                  std::to_string(ipod.Data().open.size()) + ", HID descriptor " +
                  (r.registered ? "registered" : "none") + ", VoiceOver " +
                  (r.voiceOverEnabled ? "on" : "off") + "\n";
    } else if (cmd == "identify" && args.size() == 2 && (args[1] == "idps" || args[1] == "legacy")) {
        ipod.SetRefusesIdps(args[1] == "legacy");
        *reply = "identification " + args[1] + "\n";
    } else if (cmd == "auth" && args.size() == 1) {
        ipod.StartAuthentication();
        *reply = "authentication asked\n";
    } else if (cmd == "play" && args.size() == 1) {
        ipod.PressPlay();
        *reply = "playing\n";
    } else if (cmd == "pause" && args.size() == 1) {
        ipod.PressPause();
        *reply = "paused\n";
    } else if ((cmd == "next" || cmd == "prev") && args.size() == 1) {
        if (cmd == "next")
            ipod.PressNext();
        else
            ipod.PressPrevious();
        *reply = "track " + std::to_string(ipod.Playback().track) + "\n";
    } else if (cmd == "track" && args.size() <= 2) {
        if (args.size() == 2) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(args[1].c_str(), &end, 10);
            // Tracks count from 0, so a library of 20 takes 0 to 19. A character left at end
            // rejects input such as "12x"; the empty string needs its own test because there end
            // already points at the terminator.
            if (*end || args[1].empty() || n >= ipod.Library().size()) return *reply = kUsage, CTL_USAGE;
            ipod.SelectTrack(uint32_t(n));
            ipod.PressPlay();
        }
        // Indexed by the playback state; a number outside the table prints as "?".
        static const char* const kStates[] = {"stopped", "playing", "paused", "fast forward", "rewind"};
        const IpodPlayback p = ipod.Playback();
        const auto lib = ipod.Library();
        if (lib.empty()) return *reply = "no tracks\n", CTL_OK;
        // The library was read separately from the playback state, so the track number may lie
        // beyond its end: track 7 of 5 tracks shows entry 2. The empty library had to be turned
        // away first, or this would divide by zero.
        const IpodTrack& t = lib[p.track % lib.size()];
        *reply = "track " + std::to_string(p.track) + " \"" + t.title + "\" by \"" + t.artist + "\", " +
                 (p.state < 5 ? kStates[p.state] : "?") + " at " + std::to_string(p.positionMs / 1000) + "/" +
                 std::to_string(t.durationMs / 1000) + " s, " + std::to_string(t.sampleRate) + " Hz\n";
    } else if (cmd == "skew" && args.size() == 2) {
        char* end = nullptr;
        const long ppm = std::strtol(args[1].c_str(), &end, 10);
        // The limits are ten percent either way.
        if (*end || args[1].empty() || ppm < -100000 || ppm > 100000) return *reply = kUsage, CTL_USAGE;
        ipod.SetClockSkewPpm(int(ppm));
        *reply = "audio clock skew " + std::to_string(ppm) + " ppm\n";
    } else if (cmd == "library" && args.size() == 2) {
        std::vector<IpodTrack> tracks;
        std::string why;
        if (args[1] == "default") {
            tracks = DefaultIpodLibrary();
        } else if (!LoadIpodLibraryFile(args[1], &tracks, &why)) {
            *reply = why + "\n";
            // The command was well formed but the file did not load, so this is a failure rather
            // than a usage error, and the current library stays in place.
            return CTL_FAILED;
        }
        ipod.SetLibrary(tracks);
        *reply = std::to_string(tracks.size()) + " tracks\n";
    } else if (cmd == "db" && args.size() <= 2) {
        const IpodBrowseState b = ipod.Browse();
        if (args.size() == 2) {
            char* end = nullptr;
            const unsigned long c = std::strtoul(args[1].c_str(), &end, 10);
            if (*end || args[1].empty() || c < 1 || c > 8) return *reply = kUsage, CTL_USAGE;
            const auto records = ipod.Records(uint8_t(c));
            *reply = std::to_string(records.size()) + " records\n";
            for (size_t i = 0; i < records.size(); ++i)
                *reply += std::to_string(i) + " " + records[i] + "\n";
            // With a category only its records are listed; the summary of the walk below is for
            // the bare command.
            return CTL_OK;
        }
        *reply = std::string("extended mode ") + (b.extendedMode ? "on" : "off") + ", hierarchy " +
                 std::to_string(b.hierarchy) + ", record requests " + std::to_string(b.recordRequests) +
                 "\nselection";
        for (const auto& s : b.selection)
            *reply += " " + std::to_string(s.first) + ":\"" + s.second + "\"";
        *reply += "\n";
        for (const auto& l : b.launches)
            *reply += "launch \"" + l.appId + "\" option " + std::to_string(l.option) + " status " +
                      std::to_string(l.status) + "\n";
    } else if (cmd == "uimode" && args.size() == 2 && (args[1] == "legacy" || args[1] == "current")) {
        ipod.SetLegacyUiMode(args[1] == "legacy");
        *reply = "ui mode " + args[1] + "\n";
    } else if (cmd == "apps") {
        // Without ids the list is left alone, so this command cannot empty it.
        if (args.size() > 1) ipod.SetApps(std::vector<std::string>(args.begin() + 1, args.end()));
        *reply = args.size() > 1 ? std::to_string(args.size() - 1) + " apps\n" : "apps kept\n";
    } else if (cmd == "launch" && args.size() == 2 && (args[1] == "confirm" || args[1] == "noconfirm")) {
        ipod.SetRefusesLaunchConfirmation(args[1] == "noconfirm");
        *reply = "launch " + args[1] + "\n";
    } else if (cmd == "session" && args.size() >= 3) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(args[2].c_str(), &end, 16);
        // Session ids are read as hex and must fit 16 bits, so "10" means session 16.
        if (*end || args[2].empty() || id > 0xFFFF) return *reply = kUsage, CTL_USAGE;
        if (args[1] == "open" && args.size() == 3) {
            ipod.OpenDataSession(uint16_t(id), 0);
        } else if (args[1] == "close" && args.size() == 3) {
            ipod.CloseDataSession(uint16_t(id));
        } else if (args[1] == "data") {
            std::vector<uint8_t> data;
            // All bytes are parsed before anything is sent, so one bad byte means no partial
            // message. The hid report and send commands work the same way.
            for (size_t i = 3; i < args.size(); ++i) {
                const unsigned long b = std::strtoul(args[i].c_str(), &end, 16);
                if (*end || args[i].empty() || b > 0xFF) return *reply = kUsage, CTL_USAGE;
                data.push_back(uint8_t(b));
            }
            ipod.SendSessionData(uint16_t(id), data);
        } else {
            return *reply = kUsage, CTL_USAGE;
        }
        // Read straight after the command without waiting for the accessory, so its
        // acknowledgement may not be counted yet.
        const IpodDataState d = ipod.Data();
        *reply = "sessions open " + std::to_string(d.open.size()) + ", acknowledged " +
                 std::to_string(d.acked.size()) + ", data from the accessory " +
                 std::to_string(d.received.size()) + "\n";
    } else if (cmd == "hid" && args.size() >= 2) {
        if (args[1] == "refuse" && args.size() == 3 && (args[2] == "on" || args[2] == "off")) {
            ipod.SetRefusesHidDescriptor(args[2] == "on");
        } else if (args[1] == "report") {
            std::vector<uint8_t> report;
            // With no bytes given the loop is skipped and an empty report is sent.
            char* end = nullptr;
            for (size_t i = 2; i < args.size(); ++i) {
                const unsigned long b = std::strtoul(args[i].c_str(), &end, 16);
                if (*end || args[i].empty() || b > 0xFF) return *reply = kUsage, CTL_USAGE;
                report.push_back(uint8_t(b));
            }
            ipod.SendHidReport(report);
        } else {
            return *reply = kUsage, CTL_USAGE;
        }
        const IpodRemoteState r = ipod.Remote();
        *reply = std::string("descriptor ") + (r.registered ? "registered" : "none") + ", reports " +
                 std::to_string(r.reports.size()) + ", report acks " + std::to_string(r.hidReportAcks) + "\n";
    } else if (cmd == "voiceover" && (args.size() == 2 || args.size() == 3)) {
        if (args.size() == 2 && (args[1] == "on" || args[1] == "off")) {
            // Type 2 is the on or off switch in ChangeVoiceOver; volume and rate below use types 0
            // and 1.
            ipod.ChangeVoiceOver(2, args[1] == "on" ? 1 : 0);
        } else if (args.size() == 3 && (args[1] == "volume" || args[1] == "rate")) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(args[2].c_str(), &end, 10);
            // The value travels as one byte, so larger numbers are refused rather than cut.
            if (*end || args[2].empty() || v > 255) return *reply = kUsage, CTL_USAGE;
            ipod.ChangeVoiceOver(args[1] == "volume" ? 0 : 1, uint8_t(v));
        } else {
            return *reply = kUsage, CTL_USAGE;
        }
        *reply = "voiceover " + args[1] + "\n";
    } else if (cmd == "ids" && args.size() == 2 && args[1] == "off") {
        ipod.TurnIdsOff(0x00);
        *reply = "transaction ids off\n";
    } else if (cmd == "send" && args.size() >= 3) {
        std::vector<uint8_t> payload;
        char* end = nullptr;
        const unsigned long lingo = std::strtoul(args[1].c_str(), &end, 16);
        if (*end || lingo > 0xFF) return *reply = kUsage, CTL_USAGE;
        const unsigned long command = std::strtoul(args[2].c_str(), &end, 16);
        if (*end || command > 0xFFFF) return *reply = kUsage, CTL_USAGE;
        for (size_t i = 3; i < args.size(); ++i) {
            const unsigned long b = std::strtoul(args[i].c_str(), &end, 16);
            if (*end || b > 0xFF) return *reply = kUsage, CTL_USAGE;
            payload.push_back(uint8_t(b));
        }
        // The numbers go out as given, without a look at the simulated state, so frames can be
        // sent that the iPod would not produce by itself.
        ipod.SendFrame(uint8_t(lingo), uint16_t(command), payload);
        *reply = "sent\n";
    } else if (cmd == "fault" && args.size() == 3 && (args[2] == "on" || args[2] == "off")) {
        // Starts from the faults now set, so switching one leaves the others as they were and
        // several can be on together.
        CIpodSimulator::Fault f = ipod.GetFault();
        const bool on = args[2] == "on";
        if (args[1] == "garbage")
            f.garbage = on;
        else if (args[1] == "badsum")
            f.badChecksum = on;
        else if (args[1] == "short")
            f.shortMessages = on;
        else if (args[1] == "maxpayload")
            f.maxPayload6 = on;
        else if (args[1] == "midframe")
            f.unplugMidFrame = on;
        else if (args[1] == "outoforder")
            f.recordsOutOfOrder = on;
        else if (args[1] == "missing")
            f.recordsMissing = on;
        else
            return *reply = kUsage, CTL_USAGE;
        // Reached only for a known fault name; an unknown one has already returned without
        // changing anything.
        ipod.SetFault(f);
        *reply = "fault " + args[1] + " " + args[2] + "\n";
    } else {
        *reply = kUsage;
        return CTL_USAGE;
    }
    return CTL_OK;
}

} // namespace sim
