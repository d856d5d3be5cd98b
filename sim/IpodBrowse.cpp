// The simulated iPod's database side: the extended interface mode (supported events, UI mode,
// the older EnterExtendedInterfaceMode), the database of categories and records walked through
// selections within the audio or video hierarchy, record counts and records (with faults that
// reorder or drop records), application launch and the iPod preferences. The library can be
// loaded from a text file.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "ipod/iap/IapFields.h"
#include "sim/IpodSimulator.h"

namespace sim {
namespace {

constexpr uint8_t kAck = 0x02;
constexpr uint64_t kSupportedEvents = 0x0000000000000F7Cull; // bits 15..8 include 0x02
constexpr uint32_t kUpOneLevel = 0xFFFFFFFF;

// Reads four bytes, highest first: 00 00 01 02 gives 258. When fewer than four remain from at, it
// returns false and leaves *x alone.
bool Be32(const std::vector<uint8_t>& v, size_t at, uint32_t* x) {
    if (v.size() < at + 4) return false;
    *x = uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
    return true;
}

// A track's value in a category (playlists are matched on their own).
const std::string& ValueOf(const IpodTrack& t, uint8_t category) {
    // Podcasts are grouped by the album field. Categories without a case of their own, tracks and
    // audiobooks among them, use the title.
    switch (category) {
    case IPOD_CAT_ARTIST:
        return t.artist;
    case IPOD_CAT_ALBUM:
    case IPOD_CAT_PODCAST:
        return t.album;
    case IPOD_CAT_GENRE:
        return t.genre;
    case IPOD_CAT_COMPOSER:
        return t.composer;
    default:
        return t.title;
    }
}

// A track can be in several playlists, so membership is tested there instead of equality. The
// comparison is exact, including case.
bool Matches(const IpodTrack& t, uint8_t category, const std::string& value) {
    if (category == IPOD_CAT_PLAYLIST)
        return std::find(t.playlists.begin(), t.playlists.end(), value) != t.playlists.end();
    return ValueOf(t, category) == value;
}

// Choosing a record in these categories plays a track; in the others it narrows the selection.
bool IsLeaf(uint8_t category) {
    return category == IPOD_CAT_TRACK || category == IPOD_CAT_AUDIOBOOK;
}

// Empty parts are kept, so "a||b" gives "a", "" and "b" and later fields stay in their places. The
// result has at least one entry, even for an empty text.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

bool ToNumber(const std::string& s, uint32_t lo, uint32_t hi, uint32_t* v) {
    // Nine digits at most keep the value below 2^32, so stoul cannot throw and the cast loses
    // nothing. Signs and blanks are refused, and on failure *v keeps the caller's default.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long n = std::stoul(s);
    if (n < lo || n > hi) return false;
    *v = uint32_t(n);
    return true;
}

} // namespace

// A line reads title|artist|album|genre|composer|seconds|rate|kind|playlists, and trailing fields
// may be left out. Tracks are collected in a local list, so *tracks stays unchanged unless the
// whole text is accepted.
bool ParseIpodLibrary(const std::string& text, std::vector<IpodTrack>* tracks, std::string* error) {
    std::vector<IpodTrack> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines and "#" lines are counted too, so the number in an error matches the line in
        // the file.
        ++number;
        // getline removes just the "\n"; a file with Windows line ends would otherwise keep "\r"
        // in its last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Split(line, '|');
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (f.size() > 9) return fail("more than 9 fields");
        IpodTrack t;
        t.title = f[0];
        if (f.size() > 1) t.artist = f[1];
        if (f.size() > 2) t.album = f[2];
        if (f.size() > 3) t.genre = f[3];
        if (f.size() > 4) t.composer = f[4];
        // An absent or empty field means 180 s, stored as 180000 ms. The upper limit of 86400 s
        // gives 86400000 ms, well within 32 bits.
        uint32_t seconds = 180;
        if (f.size() > 5 && !f[5].empty() && !ToNumber(f[5], 1, 24 * 3600, &seconds))
            return fail("seconds must be 1 to 86400");
        t.durationMs = seconds * 1000;
        if (f.size() > 6 && !f[6].empty() && !ToNumber(f[6], 8000, 192000, &t.sampleRate))
            return fail("rate must be 8000 to 192000");
        if (f.size() > 7 && !f[7].empty()) {
            if (f[7] == "music")
                t.kind = IpodMediaKind::Music;
            else if (f[7] == "audiobook")
                t.kind = IpodMediaKind::Audiobook;
            else if (f[7] == "podcast")
                t.kind = IpodMediaKind::Podcast;
            else if (f[7] == "video")
                t.kind = IpodMediaKind::Video;
            else
                return fail("kind must be music, audiobook, podcast or video");
        }
        if (f.size() > 8 && !f[8].empty()) t.playlists = Split(f[8], ',');
        for (const std::string& s : {t.title, t.artist, t.album, t.genre, t.composer})
            if (s.size() > 200) return fail("a text is longer than 200 bytes");
        out.push_back(std::move(t));
    }
    if (out.empty()) {
        *error = "no tracks";
        return false;
    }
    *tracks = std::move(out);
    return true;
}

bool LoadIpodLibraryFile(const std::string& path, std::vector<IpodTrack>* tracks, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    if (s.str().size() > (4u << 20)) {
        *error = path + " is larger than 4 MB";
        return false;
    }
    if (!ParseIpodLibrary(s.str(), tracks, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Returns library indices, in library order, of the tracks that fit the hierarchy and every choice
// made so far. It takes no lock itself: Records calls it with m_lock held, and locking again would
// deadlock.
std::vector<uint32_t> CIpodSimulator::TracksFor(uint8_t category) const {
    const auto& sel = m_browse.selection;
    auto selected = [&](uint8_t c) {
        return std::any_of(sel.begin(), sel.end(), [&](const auto& s) { return s.first == c; });
    };
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < m_library.size(); ++i) {
        const IpodTrack& t = m_library[i];
        const bool video = t.kind == IpodMediaKind::Video;
        if (m_browse.hierarchy == 1 && video) continue;
        if (m_browse.hierarchy == 2 && !video) continue;
        if (m_browse.hierarchy == 1) {
            // Audiobooks and podcasts have their own lists; the music lists leave them out.
            IpodMediaKind want = IpodMediaKind::Music;
            // The kind follows from the category asked for or from one already selected, so the
            // tracks under a chosen podcast are still podcasts. If both audiobook and podcast
            // apply, podcast wins because it is tested last.
            if (category == IPOD_CAT_AUDIOBOOK || selected(IPOD_CAT_AUDIOBOOK))
                want = IpodMediaKind::Audiobook;
            if (category == IPOD_CAT_PODCAST || selected(IPOD_CAT_PODCAST)) want = IpodMediaKind::Podcast;
            if (t.kind != want) continue;
        }
        bool ok = true;
        for (const auto& s : sel)
            ok = ok && Matches(t, s.first, s.second);
        if (ok) out.push_back(i);
    }
    return out;
}

// Builds the list that record numbers refer to: distinct values in order of first appearance.
// Tracks by artists A, B, A give the records A and B, so record 1 is B. Counting, retrieving and
// selecting all use this function; a different order in one of them would make a client's index
// point at another record.
std::vector<std::string> CIpodSimulator::RecordsFor(uint8_t category) const {
    std::vector<std::string> out;
    for (uint32_t i : TracksFor(category)) {
        const IpodTrack& t = m_library[i];
        if (IsLeaf(category)) {
            out.push_back(t.title); // every track is a record of its own
        } else if (category == IPOD_CAT_PLAYLIST) {
            for (const auto& p : t.playlists)
                if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        } else if (std::find(out.begin(), out.end(), ValueOf(t, category)) == out.end()) {
            out.push_back(ValueOf(t, category));
        }
    }
    return out;
}

// Handles one extended interface command and appends its replies to outs with the request's tid.
// True means the command was known, even if it was refused with an error status; false leaves outs
// untouched. The acknowledgement repeats the 16-bit command, so 0x0017 is sent as status, 00, 17.
bool CIpodSimulator::ExtendedBrowse(uint16_t cmd, const std::vector<uint8_t>& p, uint16_t tid,
                                    std::vector<Out>* outs) {
    auto ack = [&](uint8_t status) {
        outs->push_back(Out{4, 0x0001, {status, uint8_t(cmd >> 8), uint8_t(cmd)}, tid});
    };
    uint32_t index = 0, count = 0;
    switch (cmd) {
    case 0x0016: // ResetDBSelection
        m_browse.selection.clear();
        ack(IPOD_OK);
        return true;
    case 0x003B: { // ResetDBSelectionHierarchy: 1 audio, 2 video (only with videos on board)
        const bool hasVideo = std::any_of(m_library.begin(), m_library.end(),
                                          [](const IpodTrack& t) { return t.kind == IpodMediaKind::Video; });
        if (p.size() < 1 || p[0] < 1 || p[0] > 2 || (p[0] == 2 && !hasVideo)) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        m_browse.hierarchy = p[0];
        // The old choices may have no match among the other hierarchy's tracks, so a change of
        // hierarchy starts with an empty selection.
        m_browse.selection.clear();
        ack(IPOD_OK);
        return true;
    }
    case 0x0017: { // SelectDBRecord: category, record (0xFFFFFFFF: up from that category)
        if (p.size() < 5 || !Be32(p, 1, &index)) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        const uint8_t category = p[0];
        if (category < IPOD_CAT_PLAYLIST || category > IPOD_CAT_PODCAST) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        auto& sel = m_browse.selection;
        if (index == kUpOneLevel) {
            // The choice in that category and every later one go.
            auto it =
                std::find_if(sel.begin(), sel.end(), [&](const auto& s) { return s.first == category; });
            // With genre, artist and album chosen, going up from artist leaves just genre. If the
            // category was never chosen, the range is empty, nothing changes and the command still
            // succeeds.
            sel.erase(it, sel.end());
            ack(IPOD_OK);
            return true;
        }
        // A leaf choice starts playback and leaves the selection as it is, so the client can pick
        // another track from the same list.
        if (IsLeaf(category)) {
            const std::vector<uint32_t> tracks = TracksFor(category);
            // Before any hierarchy was chosen the index counts the whole library.
            const bool whole = m_browse.hierarchy == 0 && sel.empty();
            const uint32_t n = whole ? uint32_t(m_library.size()) : uint32_t(tracks.size());
            if (index >= n) {
                ack(IPOD_BAD_PARAMETER);
                return true;
            }
            // Queued first, so the acknowledgement precedes whatever the track and state changes
            // add to outs.
            ack(IPOD_OK);
            // The index is a position in the filtered list and must be mapped back: with tracks
            // {4, 7, 9}, index 1 plays library track 7.
            ChangeTrack(whole ? index : tracks[index], outs);
            SetState(1, outs);
            return true;
        }
        const std::vector<std::string> records = RecordsFor(category);
        if (index >= records.size()) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        auto it = std::find_if(sel.begin(), sel.end(), [&](const auto& s) { return s.first == category; });
        // A new choice in a category replaces the old one and drops those made after it, which
        // were picked from lists the old choice had narrowed.
        sel.erase(it, sel.end());
        sel.emplace_back(category, records[index]);
        ack(IPOD_OK);
        return true;
    }
    case 0x0018: { // GetNumberCategorizedDBRecords: category
        if (p.size() < 1) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        std::vector<uint8_t> a;
        IapPutU32(&a, uint32_t(RecordsFor(p[0]).size()));
        outs->push_back(Out{4, 0x0019, a, tid});
        return true;
    }
    case 0x001A: { // RetrieveCategorizedDatabaseRecords: category, first, count
        if (p.size() < 9 || !Be32(p, 1, &index) || !Be32(p, 5, &count)) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        // Counted before the index is checked, so requests beyond the end of the list count too.
        ++m_browse.recordRequests;
        const std::vector<std::string> records = RecordsFor(p[0]);
        if (index >= records.size()) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        // The sum is made in 64 bits: index 5 with count 0xFFFFFFFF would wrap to 4 in 32 bits and
        // return nothing. Here it is cut to the number of records, so a large count means "all the
        // rest".
        const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(index) + count, records.size()));
        std::vector<Out> chunk;
        for (uint32_t i = index; i < end; ++i) {
            // This fault drops the second record of a request: starting at 10, record 11 is left
            // out. A request for a single record loses nothing.
            if (m_fault.recordsMissing && i == index + 1) continue;
            std::vector<uint8_t> a;
            // Each record goes out as its own reply with its number in front, which lets the
            // client notice gaps and wrong order.
            IapPutU32(&a, i);
            a.insert(a.end(), records[i].begin(), records[i].end());
            a.push_back(0);
            chunk.push_back(Out{4, 0x001B, a, tid});
        }
        // Neighbours are swapped in pairs, so 0 1 2 3 4 is sent as 1 0 3 2 4. With both faults on,
        // the missing record is taken out before the swap.
        if (m_fault.recordsOutOfOrder)
            for (size_t i = 0; i + 1 < chunk.size(); i += 2)
                std::swap(chunk[i], chunk[i + 1]);
        outs->insert(outs->end(), chunk.begin(), chunk.end());
        return true;
    }
    default:
        return false;
    }
}

// pk must hold at least two bytes, as the command is read from pk[1] and the parameters start
// after it. The acknowledgement repeats a one-byte command here, unlike the two bytes of
// ExtendedBrowse. False means the command is not one of these.
bool CIpodSimulator::GeneralBrowse(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs) {
    const uint8_t cmd = pk[1];
    const std::vector<uint8_t> p(pk.begin() + 2, pk.end());
    auto ack = [&](uint8_t status) { outs->push_back(Out{0, kAck, {status, cmd}, tid}); };
    switch (cmd) {
    case 0x4F: { // GetSupportedEventNotification
        // Legacy mode refuses this command and SetUIMode, while 0x05 and 0x06 below still work, so
        // a client has to fall back to those.
        if (m_bLegacyUiMode) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        std::vector<uint8_t> a;
        IapPutU32(&a, uint32_t(kSupportedEvents >> 32));
        IapPutU32(&a, uint32_t(kSupportedEvents));
        outs->push_back(Out{0, 0x51, a, tid});
        return true;
    }
    case 0x49: // SetEventNotification: 8-byte mask
        if (p.size() != 8) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        // The first byte ends up highest: 00 00 00 00 00 00 0F 7C gives 0x0F7C. Clearing first
        // keeps bits of an earlier mask out.
        m_browse.eventMask = 0;
        for (uint8_t b : p)
            m_browse.eventMask = m_browse.eventMask << 8 | b;
        ack(IPOD_OK);
        return true;
    case 0x37: // SetUIMode: 1 is the extended interface
        if (m_bLegacyUiMode || p.size() != 1 || p[0] > 2) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        m_browse.uiMode = p[0];
        // Modes 0 and 2 are accepted as well, but both switch the extended mode off.
        m_browse.extendedMode = p[0] == 1;
        ack(IPOD_OK);
        return true;
    case 0x05: // EnterExtendedInterfaceMode
        // Sets just the mode flag; uiMode keeps the value of the last SetUIMode.
        m_browse.extendedMode = true;
        ack(IPOD_OK);
        return true;
    case 0x06: // ExitExtendedInterfaceMode
        m_browse.extendedMode = false;
        ack(IPOD_OK);
        return true;
    case 0x2B: // SetiPodPreferences: class, setting, restore on exit
        if (p.size() != 3) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        // The values are recorded in order of arrival without a check of class or setting, so
        // repeated settings appear more than once.
        m_browse.preferences.push_back({p[0], p[1], p[2]});
        ack(IPOD_OK);
        return true;
    case 0x64: { // RequestApplicationLaunch: 0, option, 0, the id and its zero
        // The length is tested first because the later tests read p[0] to p[2] and the last byte.
        // The bytes 0, 1, 0, 'a', 'b', 0 ask for "ab" with option 1.
        if (p.size() < 4 || p[0] != 0 || p[2] != 0 || p.back() != 0 || p[1] < 1 || p[1] > 2) {
            ack(IPOD_BAD_PARAMETER);
            return true;
        }
        const std::string id(p.begin() + 3, p.end() - 1);
        uint8_t status = IPOD_OK;
        // The refusal switch concerns option 2 alone; option 1 still succeeds for an installed id.
        if (p[1] == 2 && m_bRefusesLaunchConfirm)
            status = IPOD_BAD_PARAMETER;
        else if (std::find(m_apps.begin(), m_apps.end(), id) == m_apps.end())
            status = IPOD_BAD_PARAMETER;
        // Well-formed requests are recorded with their status even when refused; malformed ones
        // returned earlier and leave no entry.
        m_browse.launches.push_back({p[1], id, status});
        ack(status);
        return true;
    }
    default:
        return false;
    }
}

// Returns a copy made under the lock, so the caller sees one consistent state that later commands
// do not change.
IpodBrowseState CIpodSimulator::Browse() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_browse;
}

// The locked way in to RecordsFor. Code that already holds m_lock must call RecordsFor directly,
// as a std::mutex cannot be taken twice by one thread.
std::vector<std::string> CIpodSimulator::Records(uint8_t category) const {
    std::lock_guard<std::mutex> g(m_lock);
    return RecordsFor(category);
}

void CIpodSimulator::SetLegacyUiMode(bool legacy) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bLegacyUiMode = legacy;
}

// Replaces the whole list. Ids are compared exactly at launch, and with an empty list every launch
// is refused.
void CIpodSimulator::SetApps(std::vector<std::string> appIds) {
    std::lock_guard<std::mutex> g(m_lock);
    m_apps = std::move(appIds);
}

void CIpodSimulator::SetRefusesLaunchConfirmation(bool refuses) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bRefusesLaunchConfirm = refuses;
}

} // namespace sim
