// The simulated iPod's playback side: the Extended Interface lingo (play control, play status and
// its notifications, track texts, shuffle and repeat, artwork and track information), the Display
// Remote commands the accessory uses and the Digital Audio rate exchange, over a small music
// database. The position runs on the platform clock; a ticker thread reports it and moves on at a
// track's end.
#include <cmath>

#include "sim/IpodSimulator.h"

namespace sim {
namespace {

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kBadParameter = 0x04;
// The first artwork packet adds 19 bytes of index and image header, 419 in all, which still fits
// the 500-byte payload General normally announces.
constexpr size_t kArtChunk = 400;   // image bytes per artwork packet
constexpr size_t kLyricsChunk = 96; // text bytes per lyrics section
constexpr DWORD kTickMs = 1000;

void Put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(uint8_t(x >> 8));
    v->push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8)
        v->push_back(uint8_t(x >> s));
}
// Unlike Be32 this checks the length itself. On a short vector it returns false and leaves *x
// alone, which callers rely on to keep an old value or to end a loop.
bool Get32(const std::vector<uint8_t>& v, size_t at, uint32_t* x) {
    if (v.size() < at + 4) return false;
    *x = uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
    return true;
}
// An empty text becomes a single zero byte, so an answer is never without its terminator. Bytes
// outside ASCII pass unchanged.
std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// The extended status byte of a play state (notification type 6).
uint8_t ExtendedStatus(uint8_t state) {
    // Indexed by m_play.state: 0 stopped, 1 playing, 2 paused, 3 winding forward, 4 winding back.
    // Paused thus gives 0x0B.
    static const uint8_t kMap[] = {0x02, 0x0A, 0x0B, 0x05, 0x06};
    return state < 5 ? kMap[state] : 0x00;
}

} // namespace

// The tracks differ on purpose-relevant points: lyrics or none, artwork or none, texts outside
// ASCII, an empty title, and three sample rates. Going from the first to the second changes the
// rate from 44100 to 48000, which exercises the rate message in ChangeTrack.
std::vector<IpodTrack> DefaultIpodLibrary() {
    return {
        {"Morning Drive", "The Test Pattern", "Open Road", 185000, 44100, true, "First line\nSecond line"},
        {"Night Signal", "Carrier Wave", "Open Road", 242000, 48000, true, ""},
        {"\xD8\xB4\xD8\xA8 \xD9\x85\xD9\x87\xD8\xAA\xD8\xA7\xD8\xA8", "\xD8\xA2\xD9\x88\xD8\xA7",
         "\xD8\xB1\xD8\xA7\xD9\x87", 201000, 44100, false, ""},
        {"\xE5\xA4\x9C\xE6\x9B\xB2", "\xE6\xB5\x8B\xE8\xAF\x95", "\xE4\xB8\x93\xE8\xBE\x91", 158000, 22050,
         true, ""},
        {"", "Unknown Artist", "", 60000, 44100, false, ""},
    };
}

// One shared list serves both the formats answer and the lookup in SendArtwork, so what is offered
// and what can be sent stay the same.
const std::vector<IpodArtFormat>& IpodArtFormats() {
    static const std::vector<IpodArtFormat> formats{{0x0001, 0x02, 128, 128}, {0x0002, 0x03, 75, 60}};
    return formats;
}

// Draws a test image whose colours depend on position and track. Rows are padded to a multiple of
// 16 bytes: 75 pixels take 150 bytes and become 160, while 128 pixels take exactly 256. The caller
// needs rowSize to find the rows.
std::vector<uint8_t> CIpodSimulator::ArtworkBytes(uint32_t track, const IpodArtFormat& f, uint32_t* rowSize) {
    *rowSize = (uint32_t(f.width) * 2 + 15) / 16 * 16;
    // Starts from zeros, so the padding at the end of a row has a fixed content.
    std::vector<uint8_t> v(size_t(*rowSize) * f.height, 0);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            // Five bits grow from left to right, six from top to bottom, and the low five depend
            // on the track: track 5 gives 35 & 31 = 3. Neighbouring tracks therefore get different
            // pictures.
            const uint16_t px =
                uint16_t((x * 31 / f.width) << 11 | (y * 63 / f.height) << 5 | ((track * 7) & 31));
            uint8_t* p = v.data() + y * *rowSize + 2 * x;
            // The two formats differ in byte order only: the pixel 0x1234 is stored as 12 34 for
            // format 0x03 and as 34 12 otherwise.
            if (f.pixelFormat == 0x03) {
                p[0] = uint8_t(px >> 8);
                p[1] = uint8_t(px);
            } else {
                p[0] = uint8_t(px);
                p[1] = uint8_t(px >> 8);
            }
        }
    return v;
}

// Draws on the same id counter as DeviceCommand, so ids stay in one sequence across the lingoes.
CIpodSimulator::Out CIpodSimulator::ExtCommand(uint16_t command, std::vector<uint8_t> payload) {
    return Out{4, command, std::move(payload), ++m_deviceTid};
}

// The stored position is valid at m_playAnchorMs; this adds the time since then and moves the
// anchor. It must run before the state or the position is changed, because the elapsed time
// belongs to the old state. While stopped or paused only the anchor moves, so that time is not
// counted. The caller holds m_lock.
void CIpodSimulator::UpdatePosition() {
    const uint64_t now = plat::NowMs();
    if (m_play.state == 1 || m_play.state == 3) m_play.positionMs += uint32_t(now - m_playAnchorMs);
    // Winding back stops at zero: at position 500 with 700 ms elapsed, 500 is subtracted. Without
    // the minimum the unsigned value would wrap.
    if (m_play.state == 4)
        m_play.positionMs -= std::min<uint32_t>(m_play.positionMs, uint32_t(now - m_playAnchorMs));
    m_playAnchorMs = now;
}

void CIpodSimulator::SetState(uint8_t state, std::vector<Out>* outs) {
    UpdatePosition();
    // Setting the state it already has sends no notification.
    if (state == m_play.state) return;
    m_play.state = state;
    if (state == 0) m_play.positionMs = 0;
    const uint32_t mask = m_play.notifyMask;
    // The one-byte form reports a stop but no other state change; the extended status belongs to
    // the mask form.
    if (m_play.oneByteNotify) {
        if (mask && state == 0) outs->push_back(ExtCommand(0x0027, {0x00}));
        return;
    }
    // The bits are independent, so a stop under mask 0x03 sends two notifications: 00, then 06 02.
    if ((mask & 0x01) && state == 0) outs->push_back(ExtCommand(0x0027, {0x00}));
    if (mask & 0x02) outs->push_back(ExtCommand(0x0027, {0x06, ExtendedStatus(state)}));
}

// Sends at most one message, from the position as last updated. In the mask form bit 3 asks for
// milliseconds and bit 4 for whole seconds, and bit 3 wins when both are set. At 65500 ms the
// seconds form reports 65.
void CIpodSimulator::NotifyPosition(std::vector<Out>* outs) {
    const uint32_t mask = m_play.notifyMask;
    std::vector<uint8_t> p;
    if (m_play.oneByteNotify ? mask != 0 : (mask & 0x08) != 0) {
        p = {0x04};
        Put32(&p, m_play.positionMs);
    } else if (!m_play.oneByteNotify && (mask & 0x10)) {
        p = {0x07};
        Put32(&p, m_play.positionMs / 1000);
    } else {
        return;
    }
    outs->push_back(ExtCommand(0x0027, p));
}

// Moves to a track without touching the play state. The index wraps, so with five tracks index 5
// is track 0; this is how stepping past the end returns to the start.
void CIpodSimulator::ChangeTrack(uint32_t index, std::vector<Out>* outs) {
    if (m_library.empty()) return;
    // Called for its anchor: the new track has to count from now, not from the previous update.
    UpdatePosition();
    m_play.track = index % uint32_t(m_library.size());
    m_play.positionMs = 0;
    const uint32_t mask = m_play.notifyMask;
    if (m_play.oneByteNotify ? mask != 0 : (mask & 0x04) != 0) {
        std::vector<uint8_t> p{0x01};
        Put32(&p, m_play.track);
        outs->push_back(ExtCommand(0x0027, p));
    }
    // A rate is announced only after the accessory has listed its rates, and only when it differs
    // from the last one announced. Two 44100 tracks in a row cause no second message.
    const uint32_t rate = m_library[m_play.track].sampleRate;
    if (!m_play.acceptedRates.empty() && rate != m_play.announcedRate) {
        m_play.announcedRate = rate;
        std::vector<uint8_t> p;
        Put32(&p, rate);
        Put32(&p, 0); // sound check
        Put32(&p, 0); // volume adjustment
        outs->push_back(Out{10, 0x04, p, ++m_deviceTid});
    }
}

// Every code is recorded, including those the switch does not handle.
void CIpodSimulator::PlayControl(uint8_t code, std::vector<Out>* outs) {
    m_play.playControls.push_back(code);
    switch (code) {
    case 0x01:
        // A toggle: playing becomes paused, and any other state, winding included, becomes
        // playing.
        SetState(m_play.state == 1 ? 2 : 1, outs);
        break;
    case 0x02:
        SetState(0, outs);
        break;
    case 0x03:
        ChangeTrack(m_play.track + 1, outs);
        break;
    case 0x04:
        // The threshold below needs the current position, not the one from the last tick.
        UpdatePosition();
        // Back to the start of the track unless it has only just begun, as an iPod does.
        if (m_play.positionMs > 3000)
            m_play.positionMs = 0;
        else
            ChangeTrack(m_play.track == 0 ? uint32_t(m_library.size()) - 1 : m_play.track - 1, outs);
        break;
    case 0x05:
        SetState(3, outs);
        break;
    case 0x06:
        SetState(4, outs);
        break;
    case 0x07:
    // Both codes lead to plain playing, which also ends winding started by 0x05 or 0x06.
    case 0x0A:
        SetState(1, outs);
        break;
    case 0x0B:
        SetState(2, outs);
        break;
    default:
        break;
    }
}

void CIpodSimulator::SendArtwork(uint32_t index, uint16_t formatId, uint16_t tid, std::vector<Out>* outs) {
    const IpodArtFormat* f = nullptr;
    for (const auto& x : IpodArtFormats())
        if (x.id == formatId) f = &x;
    // An unknown format, a track out of range and a track without artwork all get the same
    // refusal, which names command 0x0010.
    if (!f || index >= m_library.size() || !m_library[index].artwork) {
        outs->push_back(Out{4, 0x0001, {kBadParameter, 0x00, 0x10}, tid});
        return;
    }
    uint32_t row = 0;
    const std::vector<uint8_t> bytes = ArtworkBytes(index, *f, &row);
    size_t at = 0;
    // The packets count up from 0 and only the first carries the image header. The 128 by 128
    // image has 32768 bytes and takes 82 packets, the last with 368; the 75 by 60 one has 9600 and
    // takes exactly 24.
    for (uint16_t packet = 0; at < bytes.size() || packet == 0; ++packet) {
        std::vector<uint8_t> p;
        Put16(&p, packet);
        if (packet == 0) {
            p.push_back(f->pixelFormat);
            Put16(&p, f->width);
            Put16(&p, f->height);
            Put16(&p, 0);
            Put16(&p, 0);
            // The corners are inclusive, so the rectangle from 0, 0 to width - 1, height - 1
            // covers the whole image.
            Put16(&p, uint16_t(f->width - 1));
            Put16(&p, uint16_t(f->height - 1));
            Put32(&p, row);
        }
        const size_t n = std::min(kArtChunk, bytes.size() - at);
        p.insert(p.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        outs->push_back(Out{4, 0x0011, p, tid});
    }
}

// Commands here are two bytes wide, so the payload starts at pk[3] and the packet must have at
// least three bytes. Direct answers reuse tid, while notifications get ids of their own.
void CIpodSimulator::Extended(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint16_t cmd = uint16_t(pk[1] << 8 | pk[2]);
    const std::vector<uint8_t> p(pk.begin() + 3, pk.end());
    auto ack = [&](uint8_t status) {
        outs->push_back(Out{4, 0x0001, {status, uint8_t(cmd >> 8), uint8_t(cmd)}, tid});
    };
    auto answer = [&](uint16_t command, std::vector<uint8_t> payload) {
        outs->push_back(Out{4, command, std::move(payload), tid});
    };
    // The database commands are tried first; whatever ExtendedBrowse takes never reaches the
    // switch.
    if (ExtendedBrowse(cmd, p, tid, outs)) return; // the database commands
    uint32_t index = 0;
    const uint32_t count = uint32_t(m_library.size());
    switch (cmd) {
    case 0x000C: { // GetIndexedPlayingTrackInfo: type, track, chapter
        // One type byte, four of track and two of chapter make the 7. The index is filled in
        // before it is compared, so the order of the tests matters.
        if (p.size() < 7 || !Get32(p, 1, &index) || index >= count) return ack(kBadParameter);
        const IpodTrack& t = m_library[index];
        if (p[0] == 0x00) {
            std::vector<uint8_t> a{0x00};
            Put32(&a, t.artwork ? 0x04u : 0x00u);
            Put32(&a, t.durationMs);
            Put16(&a, 0);
            return answer(0x000D, a);
        }
        if (p[0] != 0x04) return ack(kBadParameter);
        uint16_t section = 0;
        size_t at = 0;
        // Runs at least once, so a track without lyrics still gets one empty section. The second
        // byte is 1 while more follows: 200 bytes go out as 96, 96 and 8 with flags 1, 1, 0.
        do {
            const size_t n = std::min(kLyricsChunk, t.lyrics.size() - at);
            std::vector<uint8_t> a{0x04, uint8_t(at + n < t.lyrics.size() ? 1 : 0)};
            Put16(&a, section++);
            a.insert(a.end(), t.lyrics.begin() + long(at), t.lyrics.begin() + long(at + n));
            at += n;
            answer(0x000D, a);
        } while (at < t.lyrics.size());
        return;
    }
    case 0x000E: { // GetTrackArtworkFormats
        std::vector<uint8_t> a;
        // Seven bytes per format, so two formats make 14.
        for (const auto& f : IpodArtFormats()) {
            Put16(&a, f.id);
            a.push_back(f.pixelFormat);
            Put16(&a, f.width);
            Put16(&a, f.height);
        }
        return answer(0x000F, a);
    }
    case 0x0010: { // GetTrackArtworkData: track, format, time offset
        uint32_t offset = 0;
        if (p.size() < 10 || !Get32(p, 0, &index) || !Get32(p, 6, &offset)) return ack(kBadParameter);
        return SendArtwork(index, uint16_t(p[4] << 8 | p[5]), tid, outs);
    }
    case 0x001C: { // GetPlayStatus
        // Brings the position up to date, so the answer is exact between two ticks as well.
        UpdatePosition();
        std::vector<uint8_t> a;
        Put32(&a, count ? m_library[m_play.track].durationMs : 0);
        Put32(&a, m_play.positionMs);
        a.push_back(m_play.state);
        return answer(0x001D, a);
    }
    case 0x001E: { // GetCurrentPlayingTrackIndex
        std::vector<uint8_t> a;
        // All ones says that there is no current track, since 0 would be a valid index.
        Put32(&a, count ? m_play.track : 0xFFFFFFFF);
        return answer(0x001F, a);
    }
    case 0x0020:
    case 0x0022:
    case 0x0024: { // track title, artist, album
        if (!Get32(p, 0, &index) || index >= count) return ack(kBadParameter);
        const IpodTrack& t = m_library[index];
        const std::string& s = cmd == 0x0020 ? t.title : cmd == 0x0022 ? t.artist : t.album;
        // The answer's number is the request's plus one, such as 0x0021 for 0x0020.
        return answer(uint16_t(cmd + 1), Text(s));
    }
    case 0x0026: // SetPlayStatusChangeNotification: 4-byte mask or the one-byte form
        // The payload length alone selects the form. A refusal leaves the mask and form in force
        // as they were.
        if (p.size() == 4) {
            if (m_bRefusesLongMask) return ack(kBadParameter);
            Get32(p, 0, &m_play.notifyMask);
            m_play.oneByteNotify = false;
        } else if (p.size() == 1) {
            m_play.notifyMask = p[0];
            m_play.oneByteNotify = true;
        } else {
            return ack(kBadParameter);
        }
        return ack(kOk);
    case 0x0029: // PlayControl
        if (p.size() < 1) return ack(kBadParameter);
        // The acknowledgement is queued first, so it precedes any notification the control causes.
        ack(kOk);
        return PlayControl(p[0], outs);
    case 0x002C:
        return answer(0x002D, {m_play.shuffle});
    case 0x002E: // SetShuffle: mode, restore
        if (p.size() < 1 || p[0] > 2) return ack(kBadParameter);
        m_play.shuffle = p[0];
        ack(kOk);
        // Bit 7 of the Display Remote mask subscribes to shuffle changes, and the event carries
        // the same number. It is sent even when the mode was already set. Repeat works alike with
        // bit 8.
        if (m_play.remoteEventMask & (1u << 7))
            outs->push_back(Out{3, 0x09, {0x07, m_play.shuffle}, ++m_deviceTid});
        return;
    case 0x002F:
        return answer(0x0030, {m_play.repeat});
    case 0x0031: // SetRepeat: mode, restore
        if (p.size() < 1 || p[0] > 2) return ack(kBadParameter);
        m_play.repeat = p[0];
        ack(kOk);
        if (m_play.remoteEventMask & (1u << 8))
            outs->push_back(Out{3, 0x09, {0x08, m_play.repeat}, ++m_deviceTid});
        return;
    case 0x0035: {
        std::vector<uint8_t> a;
        Put32(&a, count);
        return answer(0x0036, a);
    }
    case 0x0037: // SetCurrentPlayingTrack
        // An index out of range is refused here, so the wrap-around in ChangeTrack does not apply
        // to a direct selection.
        if (!Get32(p, 0, &index) || index >= count) return ack(kBadParameter);
        ack(kOk);
        return ChangeTrack(index, outs);
    default:
        return ack(kOk);
    }
}

// Its commands are one byte wide, and the event mask set here is read by the shuffle and repeat
// commands of Extended.
void CIpodSimulator::DisplayRemote(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint8_t cmd = pk[1];
    const std::vector<uint8_t> p(pk.begin() + 2, pk.end());
    auto ack = [&](uint8_t status) { outs->push_back(Out{3, 0x00, {status, cmd}, tid}); };
    switch (cmd) {
    case 0x08: // SetRemoteEventNotification
        if (!Get32(p, 0, &m_play.remoteEventMask)) return ack(kBadParameter);
        return ack(kOk);
    case 0x0E: { // SetiPodStateInfo: type 0 is the position in ms
        uint32_t ms = 0;
        if (p.size() < 5 || p[0] != 0x00 || !Get32(p, 1, &ms)) return ack(kBadParameter);
        // Moves the anchor to now; otherwise the time since the last update would be added on top
        // of the new position.
        UpdatePosition();
        // Limited to the track's length: 300000 in a track of 185000 becomes 185000. If it is
        // playing, the next tick then changes the track.
        if (!m_library.empty()) m_play.positionMs = std::min(ms, m_library[m_play.track].durationMs);
        return ack(kOk);
    }
    default:
        return ack(kOk);
    }
}

void CIpodSimulator::DigitalAudio(const std::vector<uint8_t>& pk, std::vector<Out>* outs) {
    switch (pk[1]) {
    case 0x00: // AccessoryAck
        ++m_play.audioAcks;
        return;
    case 0x03: { // RetAccessorySampleRateCaps: then the rate of the playing track
        m_play.acceptedRates.clear();
        uint32_t r = 0;
        // Reads whole 32-bit rates after the command byte until fewer than four bytes remain. A
        // packet of 10 bytes gives two rates, at 2 and 6.
        for (size_t at = 2; Get32(pk, at, &r); at += 4)
            m_play.acceptedRates.push_back(r);
        if (m_library.empty()) return;
        // Remembered so that ChangeTrack stays silent until a track with another rate comes up.
        m_play.announcedRate = m_library[m_play.track].sampleRate;
        std::vector<uint8_t> p;
        Put32(&p, m_play.announcedRate);
        Put32(&p, 0);
        Put32(&p, 0);
        outs->push_back(Out{10, 0x04, p, ++m_deviceTid});
        return;
    }
    default:
        return;
    }
}

// Takes m_lock to copy the port, so the caller must have released it: a std::mutex cannot be
// locked twice by one thread. Emptying outs afterwards keeps a message from being sent again.
void CIpodSimulator::Flush(std::vector<Out>* outs) {
    IpodPort port;
    {
        std::lock_guard<std::mutex> g(m_lock);
        port = m_current;
    }
    for (const auto& o : *outs)
        SendOn(port, o);
    outs->clear();
}

// The accessory's answer arrives in DigitalAudio, which stores the rates and announces the current
// one.
void CIpodSimulator::AskSampleRates() {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        outs.push_back(Out{10, 0x02, {}, ++m_deviceTid});
    }
    Flush(&outs);
}

void CIpodSimulator::SetLibrary(std::vector<IpodTrack> tracks) {
    std::lock_guard<std::mutex> g(m_lock);
    m_library = std::move(tracks);
    m_browse.selection.clear(); // the chosen records may be gone
    // Other methods index m_library with the current track unchecked, so it must be valid again
    // before the lock is released. The play state stays and nothing is notified.
    m_play.track = 0;
    m_play.positionMs = 0;
}

std::vector<IpodTrack> CIpodSimulator::Library() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_library;
}

IpodPlayback CIpodSimulator::Playback() const {
    std::lock_guard<std::mutex> g(m_lock);
    // The cast lets a const query move the position to now, so the copy is not up to a tick old.
    const_cast<CIpodSimulator*>(this)->UpdatePosition();
    return m_play;
}

// Acts like a key on the iPod itself: the accessory hears of it through the notifications it asked
// for, and playControls gets no entry.
void CIpodSimulator::PressPlay() {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        SetState(1, &outs);
    }
    Flush(&outs);
}

void CIpodSimulator::PressPause() {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        SetState(2, &outs);
    }
    Flush(&outs);
}

void CIpodSimulator::PressNext() {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ChangeTrack(m_play.track + 1, &outs);
    }
    Flush(&outs);
}

void CIpodSimulator::PressPrevious() {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Goes back a track at any position, unlike the accessory's code 0x04. With an empty
        // library the subtraction wraps, but ChangeTrack then returns at once.
        ChangeTrack(m_play.track == 0 ? uint32_t(m_library.size()) - 1 : m_play.track - 1, &outs);
    }
    Flush(&outs);
}

void CIpodSimulator::SelectTrack(uint32_t index) {
    std::vector<Out> outs;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ChangeTrack(index, &outs);
    }
    Flush(&outs);
}

void CIpodSimulator::SetRefusesLongNotifyMask(bool refuses) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bRefusesLongMask = refuses;
}

uint32_t CIpodSimulator::PcmRate() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_library.empty() ? 44100 : m_library[m_play.track].sampleRate;
}

// Writes 2 * frames samples, left and right alike, so out must have room for them. Any state but
// playing gives silence.
void CIpodSimulator::FillPcm(int16_t* out, size_t frames, uint32_t rate) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_play.state != 1 || m_library.empty()) {
        std::fill(out, out + 2 * frames, int16_t(0));
        return;
    }
    // The tone tells tracks apart: 220, 440, 660 or 880 Hz by track index modulo 4. A rate of 0
    // counts as 1 to avoid a division by zero.
    const double step = 2.0 * M_PI * 220.0 * double(1 + m_play.track % 4) / std::max<uint32_t>(rate, 1);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = int16_t(6000.0 * std::sin(m_phase));
        out[2 * i] = out[2 * i + 1] = v;
        // The phase is kept between calls, so successive buffers join without a jump, and the fmod
        // keeps it within one turn.
        m_phase = std::fmod(m_phase + step, 2.0 * M_PI);
    }
}

void CIpodSimulator::SetClockSkewPpm(int ppm) {
    std::lock_guard<std::mutex> g(m_lock);
    m_nSkewPpm = ppm;
}

int CIpodSimulator::ClockSkewPpm() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nSkewPpm;
}

void CIpodSimulator::StartTicker() {
    if (m_hTicker) return;
    // An auto-reset event, initially unset: it serves as both the ticker's stop signal and its
    // timer.
    m_hTickerStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hTicker = CreateThread(nullptr, 0, TickerThread, this, 0, nullptr);
}

// The handles may be closed only after the thread has ended, as it waits on the event. Do not call
// this with m_lock held: the thread may need that lock to finish its tick, and the wait has no
// limit.
void CIpodSimulator::StopTicker() {
    if (!m_hTicker) return;
    SetEvent(m_hTickerStop);
    WaitForSingleObject(m_hTicker, INFINITE);
    CloseHandle(m_hTicker);
    CloseHandle(m_hTickerStop);
    m_hTicker = m_hTickerStop = nullptr;
}

DWORD CIpodSimulator::TickerThread(LPVOID self) {
    auto* ipod = static_cast<CIpodSimulator*>(self);
    // The timeout is the tick. Setting the event ends the wait at once, so stopping does not have
    // to sit out the second.
    while (WaitForSingleObject(ipod->m_hTickerStop, kTickMs) == WAIT_TIMEOUT) {
        std::vector<Out> outs;
        {
            std::lock_guard<std::mutex> g(ipod->m_lock);
            // Leaving the block by continue also releases the lock.
            if (ipod->m_play.state != 1 || ipod->m_library.empty()) continue;
            ipod->UpdatePosition();
            // At the end of a track the change replaces the position report for this tick. After
            // the last track the index wraps to the first, so playback goes round.
            if (ipod->m_play.positionMs >= ipod->m_library[ipod->m_play.track].durationMs)
                ipod->ChangeTrack(ipod->m_play.track + 1, &outs);
            else
                ipod->NotifyPosition(&outs);
        }
        // Stands outside the locked block because Flush takes the same lock.
        ipod->Flush(&outs);
    }
    return 0;
}

} // namespace sim
