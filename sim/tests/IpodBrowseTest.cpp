// The simulated iPod's database, extended-mode, launch, data-session and remote-control sides,
// driven by frames the shared codec builds as the accessory sends them over "ZRV1:", the library
// file format, and the unitctl commands that reach them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "ipod/iap/IapFrame.h"
#include "platform/Driver.h"
#include "platform/Windows.h"
#include "sim/ControlServer.h"
#include "sim/IpodSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fields that are left out or empty take defaults, and the CRLF, blank and comment lines must not
// count as tracks. Of the tracks here the first four are music: A1, A2, A3 and B1, at library
// indexes 0 to 3.
const char kLibrary[] = "# title|artist|album|genre|composer|seconds|rate|kind|playlists\n"
                        "A1|Alpha|First|Rock|Cee|200|44100|music|Drive,Night\n"
                        "A2|Alpha|First|Rock\r\n"
                        "\n"
                        "A3|Alpha|Second|Jazz|||48000||Drive\n"
                        "B1|Beta|Third|Jazz\n"
                        "Book|Reader|Story|Spoken|||| audiobook\n"; // a space: not a kind

class IpodBrowseTest : public testing::Test {
  protected:
    // The driver must exist before the simulator is built on it, and "ZRV1:" is opened once the
    // iPod is plugged in. The library comes last, so the tests see these tracks and not the
    // simulator's own.
    void SetUp() override {
        zrv = sim::RegisterZrvDriver();
        ipod = std::make_unique<sim::CIpodSimulator>(zrv);
        ipod->Plug();
        h = CreateFile(u"ZRV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<sim::IpodTrack> tracks;
        std::string why;
        std::string text = kLibrary;
        // Drops the space before the kind of the Book line. The 11 characters are the bar, the
        // space and the nine letters of "audiobook"; the search finds the last of the four bars,
        // as only that one is followed by a space.
        text.replace(text.find("| audiobook"), 11, "|audiobook");
        // The finished library has eight tracks: the music at 0 to 3, Book at 4, Ep1 and Ep2 at 5
        // and 6, and V1 at 7.
        text += "Ep1|Host|Show|Talk||||podcast\nEp2|Host|Show|Talk||||podcast\nV1|Dir|Films|Drama||||video\n";
        ASSERT_TRUE(sim::ParseIpodLibrary(text, &tracks, &why)) << why;
        ipod->SetLibrary(tracks);
    }
    void TearDown() override {
        // The port is closed while the simulator and the driver behind it still exist; the
        // driver's name is unregistered last.
        CloseHandle(h);
        ipod.reset();
        plat::UnregisterStreamDriver(u"ZRV1:");
    }
    // Writes one accessory frame (ids in use); returns the iPod's answers without their ids.
    std::vector<Bytes> Send(uint8_t lingo, uint16_t command, const Bytes& payload) {
        // The log only grows while a frame is handled, so entries from this index on belong to
        // this call. They are read right after WriteFile without waiting, which relies on the iPod
        // answering within the write.
        const size_t before = ipod->Log().size();
        // The id is raised before use, so a test's first frame carries 1. Both directions are
        // built with ids on, which is what lets the code below cut two bytes out of the answers.
        const Bytes frame = IapBuildFrame(lingo, command, true, ++tid, payload.data(), payload.size());
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, frame.data(), DWORD(frame.size()), &written, nullptr));
        std::vector<Bytes> answers;
        const auto log = ipod->Log();
        for (size_t i = before; i < log.size(); ++i) {
            if (log[i].fromAccessory) continue;
            Bytes p = log[i].packet;
            // Lingo 4 has a two-byte command, so its id starts at offset 3; the others used here
            // have one byte and an id at 2. For example 4, 0, 0x19, id, id, 0, 0, 0, 2 becomes 4,
            // 0, 0x19, 0, 0, 0, 2, which equals Count(2).
            const size_t at = p[0] == 4 ? 3 : 2;
            p.erase(p.begin() + long(at), p.begin() + long(at) + 2);
            answers.push_back(p);
        }
        return answers;
    }
    std::vector<Bytes> Ext(uint16_t command, const Bytes& payload = {}) { return Send(4, command, payload); }
    // The answer to command 0x18: 0x19 with the number of records as four bytes, high byte first.
    static Bytes Count(uint32_t n) {
        return {4, 0, 0x19, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    }
    // One answer to command 0x1A: 0x1B, the record's index in the current list as four bytes, then
    // the name with a closing zero. A request for several records brings one such packet per
    // record.
    static Bytes Record(uint32_t i, const std::string& name) {
        Bytes p{4, 0, 0x1B, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        p.insert(p.end(), name.begin(), name.end());
        p.push_back(0);
        return p;
    }
    // The lingo 4 acknowledgement: status first, then the command it answers. ExtAck(4, 0x17) is
    // 4, 0, 1, 4, 0, 0x17; in these tests status 0 means accepted and 4 refused.
    static Bytes ExtAck(uint8_t status, uint16_t command) {
        return {4, 0, 1, status, uint8_t(command >> 8), uint8_t(command)};
    }

    std::shared_ptr<sim::CZrvDriver> zrv;
    std::unique_ptr<sim::CIpodSimulator> ipod;
    HANDLE h = INVALID_HANDLE_VALUE;
    // The last id sent. It starts again at 0 for a new test, as gtest builds a new fixture object
    // for each one.
    uint16_t tid = 0;
};

TEST(IpodLibraryFile, Lines) {
    struct Row {
        const char* name;
        std::string text;
        bool ok;
        std::string error; // or the first track's title|album|seconds|rate|kind|playlists
    };
    const Row rows[] = {
        {"defaults", "Only\n", true, "Only||180|44100|0|"},
        {"every field", "T|A|B|G|C|61|22050|podcast|x,y\n", true, "T|B|61|22050|2|x,y"},
        {"comments, blank and CRLF lines", "# c\r\n\r\nT|A\r\n", true, "T||180|44100|0|"},
        {"video", "V||||||||\n", true, "V||180|44100|0|"},
        {"ten fields", "a|b|c|d|e|1|8000|music|p|extra\n", false, "line 1: more than 9 fields"},
        {"bad seconds", "x\ny|a|b|c|d|0\n", false, "line 2: seconds must be 1 to 86400"},
        {"seconds not a number", "y|a|b|c|d|1e3\n", false, "line 1: seconds must be 1 to 86400"},
        {"bad rate", "y|a|b|c|d|10|7999\n", false, "line 1: rate must be 8000 to 192000"},
        {"bad kind", "y|a|b|c|d|10|8000|song\n", false,
         "line 1: kind must be music, audiobook, podcast or video"},
        {"long text", std::string(201, 'x') + "\n", false, "line 1: a text is longer than 200 bytes"},
        {"empty", "# nothing\n\n", false, "no tracks"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts with one default track for two reasons: a failed parse must leave it there, and a
        // successful one must replace it, since the checks below read tracks[0].
        std::vector<sim::IpodTrack> tracks{sim::IpodTrack{}};
        std::string why;
        // In the "bad seconds" row the first line is valid and the second is not, so the parser
        // must hold back the good track as well and report the line number counted from 1.
        ASSERT_EQ(sim::ParseIpodLibrary(r.text, &tracks, &why), r.ok) << why;
        if (!r.ok) {
            EXPECT_EQ(why, r.error);
            EXPECT_EQ(tracks.size(), 1u) << "a failed parse changes nothing";
            continue;
        }
        const sim::IpodTrack& t = tracks[0];
        std::string lists;
        for (const auto& p : t.playlists)
            lists += (lists.empty() ? "" : ",") + p;
        // Joins the fields into one string, so a row needs a single expected value. "61" in the
        // file becomes 61000 ms and is divided back to 61; the kind is shown as its number, 0 when
        // the field is empty and 2 for podcast.
        EXPECT_EQ(t.title + "|" + t.album + "|" + std::to_string(t.durationMs / 1000) + "|" +
                      std::to_string(t.sampleRate) + "|" + std::to_string(int(t.kind)) + "|" + lists,
                  r.error);
    }
    std::vector<sim::IpodTrack> tracks;
    std::string why;
    // The table's "video" row has an empty kind field and so expects 0. Here seven bars put the
    // word in the eighth field, where the kind is read.
    ASSERT_TRUE(sim::ParseIpodLibrary("V|||||||video\n", &tracks, &why));
    EXPECT_EQ(tracks[0].kind, sim::IpodMediaKind::Video);
}

// The steps form one walk on one connection, so moving or removing a row changes what the later
// ones should answer. A choice narrows the lists that follow: with Alpha chosen the music tracks
// drop from four to three, and with Second chosen as well only A3 is left.
TEST_F(IpodBrowseTest, CategoriesNarrowWithEachChoice) {
    // Each step from the state the previous one left: the accessory's command and the answers.
    struct Step {
        const char* name;
        uint16_t command;
        // A category byte comes first, except for the hierarchy command and the reset. Command
        // 0x17 adds a four-byte index and 0x1A a four-byte start and a four-byte count. All ones
        // as an index takes the choice in that category back; as a count it asks for all the
        // records.
        Bytes payload;
        // A window is cut to the list but must start inside it: with four tracks, start 3 and
        // count 9 bring record 3 alone, while start 4 is refused. Records keep their index in the
        // list, so that one is numbered 3 and not 0.
        std::vector<Bytes> answers;
    };
    const Step steps[] = {
        {"audio hierarchy", 0x003B, {1}, {ExtAck(0, 0x3B)}},
        {"artists", 0x0018, {2}, {Count(2)}},
        {"artist records", 0x001A, {2, 0, 0, 0, 0, 0, 0, 0, 10}, {Record(0, "Alpha"), Record(1, "Beta")}},
        {"playlists", 0x0018, {1}, {Count(2)}},
        {"audiobooks", 0x0018, {7}, {Count(1)}},
        {"podcasts", 0x0018, {8}, {Count(1)}},
        {"music tracks", 0x0018, {5}, {Count(4)}},
        {"choose Alpha", 0x0017, {2, 0, 0, 0, 0}, {ExtAck(0, 0x17)}},
        {"Alpha's albums",
         0x001A,
         {3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         {Record(0, "First"), Record(1, "Second")}},
        {"choose Second", 0x0017, {3, 0, 0, 0, 1}, {ExtAck(0, 0x17)}},
        {"its tracks", 0x001A, {5, 0, 0, 0, 0, 0, 0, 0, 5}, {Record(0, "A3")}},
        {"no such album", 0x0017, {3, 0, 0, 0, 2}, {ExtAck(4, 0x17)}},
        {"up from albums", 0x0017, {3, 0xFF, 0xFF, 0xFF, 0xFF}, {ExtAck(0, 0x17)}},
        {"Alpha's tracks again", 0x0018, {5}, {Count(3)}},
        {"up from artists", 0x0017, {2, 0xFF, 0xFF, 0xFF, 0xFF}, {ExtAck(0, 0x17)}},
        {"every music track", 0x0018, {5}, {Count(4)}},
        {"window past the end", 0x001A, {5, 0, 0, 0, 4, 0, 0, 0, 1}, {ExtAck(4, 0x1A)}},
        {"window cut at the end", 0x001A, {5, 0, 0, 0, 3, 0, 0, 0, 9}, {Record(3, "B1")}},
        {"the podcast", 0x0017, {8, 0, 0, 0, 0}, {ExtAck(0, 0x17)}},
        {"its episodes", 0x001A, {5, 0, 0, 0, 0, 0, 0, 0, 9}, {Record(0, "Ep1"), Record(1, "Ep2")}},
        {"reset", 0x0016, {}, {ExtAck(0, 0x16)}},
        {"no category 9", 0x0017, {9, 0, 0, 0, 0}, {ExtAck(4, 0x17)}},
        {"short count", 0x0018, {}, {ExtAck(4, 0x18)}},
        {"video hierarchy", 0x003B, {2}, {ExtAck(0, 0x3B)}},
        {"video genres", 0x001A, {4, 0, 0, 0, 0, 0, 0, 0, 9}, {Record(0, "Drama")}},
        {"no hierarchy 3", 0x003B, {3}, {ExtAck(4, 0x3B)}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Compares the full list of answers, so an extra packet fails a step just as a wrong one
        // does.
        EXPECT_EQ(Ext(s.command, s.payload), s.answers);
    }
    // The last step asked for hierarchy 3 and was refused, which must leave the video hierarchy
    // chosen before it in place.
    EXPECT_EQ(ipod->Browse().hierarchy, 2);
}

TEST_F(IpodBrowseTest, ChoosingATrackPlaysItsLibraryEntry) {
    Ext(0x003B, {1});
    // Genres are listed in the order the library first names them, so Rock is 0 and Jazz is 1. In
    // alphabetical order index 1 would be Rock, and the track chosen next would be A2.
    Ext(0x0017, {4, 0, 0, 0, 1}); // genre Jazz: A3, B1
    const auto a = Ext(0x0017, {5, 0, 0, 0, 1});
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0], ExtAck(0, 0x17));
    // The index sent was 1, a position in the narrowed list of A3 and B1, but playback reports the
    // position in the whole library, counted from 0.
    EXPECT_EQ(ipod->Playback().track, 3u) << "B1 is the library's fourth track";
    EXPECT_EQ(ipod->Playback().state, 1);
    // Playing a track doesn't undo the genre choice: the list still has two entries, so index 2 is
    // past its end.
    EXPECT_EQ(Ext(0x0017, {5, 0, 0, 0, 2}), (std::vector<Bytes>{ExtAck(4, 0x17)}));
}

TEST_F(IpodBrowseTest, RecordFaultsReorderOrDrop) {
    struct Row {
        const char* name;
        sim::CIpodSimulator::Fault fault;
        // Out of order swaps neighbours, turning 0 1 2 3 into 1 0 3 2, and missing drops record 1.
        // With both, the drop comes first: 0 2 3 is left, then 0 and 2 change places and 3 has no
        // partner, giving 2 0 3.
        std::vector<uint32_t> order;
    };
    const Row rows[] = {
        {"none", {}, {0, 1, 2, 3}},
        {"out of order", {.recordsOutOfOrder = true}, {1, 0, 3, 2}},
        {"missing", {.recordsMissing = true}, {0, 2, 3}},
        {"both", {.recordsOutOfOrder = true, .recordsMissing = true}, {2, 0, 3}},
    };
    Ext(0x003B, {1});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Sets the whole fault state, so nothing carries over from the row before: the "missing"
        // row expects its records in order although the previous row swapped them.
        ipod->SetFault(r.fault);
        std::vector<uint32_t> order;
        for (const Bytes& p : Ext(0x001A, {5, 0, 0, 0, 0, 0, 0, 0, 4}))
            order.push_back(uint32_t(p[3] << 24 | p[4] << 16 | p[5] << 8 | p[6]));
        EXPECT_EQ(order, r.order);
    }
}

TEST_F(IpodBrowseTest, ExtendedModeAndLaunches) {
    struct Step {
        const char* name;
        // Runs just before the step's frame. What it changes stays in force for the steps after
        // it, so the refusals of the older iPod and the changed app list add up down the table.
        std::function<void()> setup;
        uint8_t command;
        Bytes payload;
        std::vector<Bytes> answers;
    };
    const std::string app = "com.example.maps";
    // The payload of command 0x64: a zero, the byte that asks for confirmation (2) or a plain
    // launch (1), another zero, then the app's id with a closing zero. The malformed step leaves
    // out that closing zero.
    Bytes launch2{0x00, 0x02, 0x00};
    launch2.insert(launch2.end(), app.begin(), app.end());
    launch2.push_back(0);
    Bytes launch1 = launch2;
    launch1[1] = 0x01;
    const Step steps[] = {
        {"event list", [] {}, 0x4F, {}, {{0, 0x51, 0, 0, 0, 0, 0, 0, 0x0F, 0x7C}}},
        {"events", [] {}, 0x49, {0, 0, 0, 0, 0, 0, 2, 4}, {{0, 0x02, 0, 0x49}}},
        {"short events", [] {}, 0x49, {2, 4}, {{0, 0x02, 4, 0x49}}},
        {"UI mode", [] {}, 0x37, {1}, {{0, 0x02, 0, 0x37}}},
        {"older iPod: no event list", [&] { ipod->SetLegacyUiMode(true); }, 0x4F, {}, {{0, 0x02, 4, 0x4F}}},
        {"older iPod: no UI mode", [] {}, 0x37, {1}, {{0, 0x02, 4, 0x37}}},
        {"enter extended mode", [] {}, 0x05, {}, {{0, 0x02, 0, 0x05}}},
        {"launch with confirmation", [] {}, 0x64, launch2, {{0, 0x02, 0, 0x64}}},
        {"older iPod refuses confirmation",
         [&] { ipod->SetRefusesLaunchConfirmation(true); },
         0x64,
         launch2,
         {{0, 0x02, 4, 0x64}}},
        {"plain launch", [] {}, 0x64, launch1, {{0, 0x02, 0, 0x64}}},
        {"unknown app", [&] { ipod->SetApps({"other"}); }, 0x64, launch1, {{0, 0x02, 4, 0x64}}},
        {"malformed launch", [] {}, 0x64, {0x00, 0x01, 0x00, 'x'}, {{0, 0x02, 4, 0x64}}},
        {"preference", [] {}, 0x2B, {22, 1, 0}, {{0, 0x02, 0, 0x2B}}},
        {"exit extended mode", [] {}, 0x06, {}, {{0, 0x02, 0, 0x06}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.setup();
        EXPECT_EQ(Send(0, s.command, s.payload), s.answers);
    }
    const sim::IpodBrowseState b = ipod->Browse();
    EXPECT_FALSE(b.extendedMode);
    // From the last two bytes, 2 and 4, of the full-length events step. The short one that
    // followed was refused and must not have touched the mask.
    EXPECT_EQ(b.eventMask, 0x0204u);
    // Five launch commands were sent, but the malformed one isn't recorded. The entries are
    // accepted, refused confirmation, plain and unknown app, so index 2 is the plain launch.
    // Refused launches are kept too, with their status.
    ASSERT_EQ(b.launches.size(), 4u);
    EXPECT_EQ(b.launches[2].status, 0);
    EXPECT_EQ(b.launches[2].appId, app);
    ASSERT_EQ(b.preferences.size(), 1u);
    EXPECT_EQ(b.preferences[0].cls, 22);
}

TEST_F(IpodBrowseTest, DataSessionsAndRemoteControl) {
    ipod->OpenDataSession(0x0102, 1);
    const auto log = ipod->Log();
    ASSERT_FALSE(log.empty());
    // The log holds raw packets, so byte 0 is the lingo and byte 1 the command. Opening a session
    // makes the iPod send 0x3F of its own accord, with no frame from the accessory.
    EXPECT_EQ(log.back().packet[1], 0x3F);
    struct Step {
        const char* name;
        uint8_t lingo, command;
        Bytes payload;
        // Empty where the accessory itself acknowledges something: the iPod notes it and sends
        // nothing back.
        std::vector<Bytes> answers;
    };
    // Order matters here as well. The session opened above must exist for the data step, a report
    // is accepted only after a descriptor, and the short descriptor must be refused without
    // removing the good one, or the report after it would fail.
    const Step steps[] = {
        {"session acknowledged", 0, 0x41, {0, 0x3F}, {}},
        {"data to the session", 0, 0x42, {1, 2, 9}, {{0, 0x02, 0, 0x42}}},
        {"data to no session", 0, 0x42, {1, 3, 9}, {{0, 0x02, 4, 0x42}}},
        {"report before a descriptor", 2, 0x10, {1, 0, 5}, {{2, 0x01, 4, 0x10}}},
        {"descriptor", 2, 0x0F, {1, 0x12, 0x34, 0, 1, 0, 5, 1, 9}, {{2, 0x01, 0, 0x0F}}},
        {"short descriptor", 2, 0x0F, {1, 0x12}, {{2, 0x01, 4, 0x0F}}},
        {"report", 2, 0x10, {1, 0, 5, 6}, {{2, 0x01, 0, 0x10}}},
        {"VoiceOver volume", 2, 0x16, {0, 33}, {{2, 0x01, 0, 0x16}}},
        {"VoiceOver volume asked", 2, 0x14, {0}, {{2, 0x15, 0, 33}}},
        {"unregister another", 2, 0x12, {2}, {{2, 0x01, 4, 0x12}}},
        {"unregister", 2, 0x12, {1}, {{2, 0x01, 0, 0x12}}},
        {"report acknowledged", 2, 0x81, {0, 0x11}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Send(s.lingo, s.command, s.payload), s.answers);
    }
    const sim::IpodDataState d = ipod->Data();
    EXPECT_EQ(d.open, (std::vector<uint16_t>{0x0102}));
    EXPECT_EQ(d.acked, (std::vector<uint8_t>{0x3F}));
    // The entry keeps the session id 0x0102 in its first two bytes, followed by the data byte 9.
    // The bytes sent to 0x0103, which isn't open, are not stored.
    EXPECT_EQ(d.received, (std::vector<Bytes>{{1, 2, 9}}));
    const sim::IpodRemoteState r = ipod->Remote();
    EXPECT_FALSE(r.registered);
    // The descriptor's payload gives its index 1, then 0x1234 and 0x0001. The values can still be
    // read after the descriptor is unregistered, though the registered flag is off.
    EXPECT_EQ(r.vendorId, 0x1234);
    EXPECT_EQ(r.productId, 1);
    // Only the accepted report is kept, without its first two bytes: 1, 0, 5, 6 is stored as 5, 6.
    EXPECT_EQ(r.reports, (std::vector<Bytes>{{5, 6}}));
    EXPECT_EQ(r.voiceOverVolume, 33);
    EXPECT_EQ(r.hidReportAcks, 1);
    // A new connection starts without sessions, descriptor or walk.
    ipod->Unplug();
    ipod->Plug();
    EXPECT_TRUE(ipod->Data().open.empty());
    EXPECT_EQ(ipod->Remote().reports.size(), 0u);
    EXPECT_EQ(ipod->Browse().hierarchy, 0);
}

TEST_F(IpodBrowseTest, UnitctlCommands) {
    // The process id keeps test runs that go on at the same time from sharing one file.
    const std::string path = testing::TempDir() + "ipod-library-" + std::to_string(::getpid()) + ".txt";
    {
        // The stream lives in its own block, so it is flushed and closed before the library
        // command reads the file.
        std::ofstream f(path);
        f << "One|X\nTwo|Y\nThree|X\n";
    }
    struct Row {
        std::vector<std::string> args;
        int rc;
        std::string reply; // the start of it
    };
    // The rows share one simulator and build on each other. The file that can't be read must leave
    // the three tracks loaded, since "db 2" then lists X and Y from them, with X once although two
    // tracks name it. Session ids and data bytes are hexadecimal: "10000" is past 16 bits and
    // "1ff" past one byte, so both are refused.
    const Row rows[] = {
        {{"library", path}, sim::CTL_OK, "3 tracks"},
        {{"library", path + ".missing"}, sim::CTL_FAILED, "cannot read"},
        {{"db", "2"}, sim::CTL_OK, "2 records\n0 X\n1 Y\n"},
        {{"db", "9"}, sim::CTL_USAGE, "usage"},
        {{"db"}, sim::CTL_OK, "extended mode off, hierarchy 0"},
        {{"fault", "outoforder", "on"}, sim::CTL_OK, "fault outoforder on"},
        {{"fault", "missing", "off"}, sim::CTL_OK, "fault missing off"},
        {{"uimode", "legacy"}, sim::CTL_OK, "ui mode legacy"},
        {{"uimode", "old"}, sim::CTL_USAGE, "usage"},
        {{"apps", "a.b", "c.d"}, sim::CTL_OK, "2 apps"},
        {{"launch", "noconfirm"}, sim::CTL_OK, "launch noconfirm"},
        {{"session", "open", "0102"}, sim::CTL_OK, "sessions open 1"},
        {{"session", "data", "0102", "01", "ff"}, sim::CTL_OK, "sessions open 1"},
        {{"session", "data", "0102", "1ff"}, sim::CTL_USAGE, "usage"},
        {{"session", "close", "0102"}, sim::CTL_OK, "sessions open 0"},
        {{"session", "open", "10000"}, sim::CTL_USAGE, "usage"},
        {{"hid", "report", "01", "02"}, sim::CTL_OK, "descriptor none"},
        {{"hid", "refuse", "on"}, sim::CTL_OK, "descriptor none"},
        {{"voiceover", "on"}, sim::CTL_OK, "voiceover on"},
        {{"voiceover", "volume", "40"}, sim::CTL_OK, "voiceover volume"},
        {{"voiceover", "rate", "256"}, sim::CTL_USAGE, "usage"},
        {{"library", "default"}, sim::CTL_OK, "5 tracks"},
        {{"status"}, sim::CTL_OK, "transaction ids on"},
    };
    for (const Row& r : rows) {
        std::string name;
        for (const auto& a : r.args)
            name += a + " ";
        SCOPED_TRACE(name);
        std::string reply;
        EXPECT_EQ(sim::RunIpodCommand(*ipod, r.args, &reply), r.rc);
        // rfind with position 0 can match only at the start of the reply, so this is a prefix test
        // that doesn't search the rest of the text.
        EXPECT_EQ(reply.rfind(r.reply, 0), 0u) << reply;
    }
    std::string status;
    // Asked again because the loop compares only the start of a reply, while the state left by the
    // rows is reported further on in this one.
    sim::RunIpodCommand(*ipod, {"status"}, &status);
    EXPECT_NE(status.find(
                  "extended mode off, hierarchy 0, data sessions open 0, HID descriptor none, VoiceOver on"),
              std::string::npos)
        << status;
    // Set by the volume row; the refused rate of 256 after it must not disturb it.
    EXPECT_EQ(ipod->Remote().voiceOverVolume, 40);
    EXPECT_TRUE(ipod->Remote().voiceOverEnabled);
    // Turned on by one row, while the next row turned off only the other fault: the two switches
    // are independent.
    EXPECT_TRUE(ipod->GetFault().recordsOutOfOrder);
    std::remove(path.c_str());
}

} // namespace
