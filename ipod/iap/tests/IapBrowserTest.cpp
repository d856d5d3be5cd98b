// The browsing handler against the simulated iPod's database: the extended interface mode with
// its status-4 fallback, the walk through categories and levels (commands sent, counts asked),
// records in chunks of ten with out-of-order and missing records, the video hierarchy, and
// application launch with its single fallback.
#include <functional>
#include <mutex>

#include "ipod/iap/tests/IapEventLog.h"
#include "IapSimFixture.h"
#include "ipod/iap/IapBrowser.h"
#include "platform/Text.h"

namespace {

// Turns every callback into one line of text, so a test can compare what was heard, and in which
// order, with a list of literals. The wording is part of the tests: a changed prefix here breaks
// the expected strings below.
class BrowserRecorder : public IapBrowserCallback, public IapEventLog {
  public:
    void onNotifyTopItem(uint32_t i, uint32_t c) override {
        Add("top " + std::to_string(i) + "/" + std::to_string(c));
    }
    void onNotifyRootItem(uint32_t i, uint32_t v) override {
        Add("root " + std::to_string(i) + "/" + std::to_string(v));
    }
    void onNotifyRecord(uint32_t i, const std::u16string& name) override {
        // Names arrive as UTF-16 and are logged as UTF-8, so they compare directly with the titles
        // of the library.
        Add("record " + std::to_string(i) + " " + plat::ToUtf8(name));
    }
    void onNotifyRecordCount(uint32_t n) override { Add("count " + std::to_string(n)); }
    void onNotifyExtendedMode(int m) override { Add("extended " + std::to_string(m)); }
    void onApplicationLaunched(int l) override { Add("launched " + std::to_string(l)); }
};

// A small library: two artists, three albums, music, an audiobook, a podcast and videos.
std::vector<sim::IpodTrack> Library(bool withVideo = true) {
    using K = sim::IpodMediaKind;
    std::vector<sim::IpodTrack> t;
    auto add = [&](std::string title, std::string artist, std::string album, std::string genre, K kind,
                   std::vector<std::string> playlists = {}) {
        sim::IpodTrack x;
        x.title = std::move(title);
        x.artist = std::move(artist);
        x.album = std::move(album);
        x.genre = std::move(genre);
        x.composer = "Composer";
        x.durationMs = 120000;
        x.kind = kind;
        x.playlists = std::move(playlists);
        t.push_back(std::move(x));
    };
    // The tests count on these entries and their order. The four music tracks give two artists,
    // Alpha and Beta, and two genres, and the Drive playlist holds only A1 and A3. The two videos
    // have different genres, so the video hierarchy has two genre records. Adding a track means
    // checking the expected counts and records below.
    add("A1", "Alpha", "First", "Rock", K::Music, {"Drive"});
    add("A2", "Alpha", "First", "Rock", K::Music);
    add("A3", "Alpha", "Second", "Jazz", K::Music, {"Drive"});
    add("B1", "Beta", "Third", "Jazz", K::Music);
    add("Book", "Reader", "Story", "Spoken", K::Audiobook);
    add("Ep1", "Host", "Show", "Talk", K::Podcast);
    if (withVideo) {
        add("V1", "Director", "Films", "Drama", K::Video);
        add("V2", "Director", "Films", "Comedy", K::Video);
    }
    return t;
}

// Most tests follow one pattern: clear the recorder, note how many frames the accessory has sent,
// act, wait for the expected events, then settle so that surplus ones show up. The browser keeps
// its position between actions, so each step starts where the last one ended.
class IapBrowserTest : public IapSimFixture {
  protected:
    void SetUp() override {
        IapSimFixture::SetUp();
        ipod->SetLibrary(Library());
        browser = IapRefPtr<IapBrowserHandler>(new IapBrowserHandler);
        browser->SetListener(&rec);
    }
    void Destroy() override { browser.Reset(); }
    bool WaitEvents(size_t n) {
        // Counts all events since the last Clear, not since this call. Old events left in the
        // recorder would end the wait too early.
        return Until([&] { return rec.Count() >= n; });
    }
    // Lets the exchange settle when nothing more is expected.
    void Settle() {
        // Steps the clock by 5 ms twenty times, 100 ms in all, in small steps so that exchanges of
        // several messages can run one after the other.
        for (int i = 0; i < 20; ++i)
            plat::AdvanceClock(5);
    }
    // From the root: audio, then row r of the top list.
    void OpenRow(uint8_t row) {
        // Needs the browser at the root and an empty recorder, because the two waits expect the
        // first and the second event. Both count events are dropped at the end, so the caller
        // starts with a clean log at the opened row.
        browser->Select(0);
        ASSERT_TRUE(WaitEvents(1));
        browser->Select(row);
        ASSERT_TRUE(WaitEvents(2));
        rec.Clear();
    }
    BrowserRecorder rec;
    IapRefPtr<IapBrowserHandler> browser;
};

TEST_F(IapBrowserTest, ExtendedModeThroughUiModeOrTheOlderCommand) {
    struct Row {
        const char* name;
        bool legacy;
        std::vector<Bytes> sent; // after GetiPodOptionsForLingo(4) and GetSupportedEventNotification
    };
    // The current iPod gets a preference command and then 0x37, while the older one gets only
    // 0x05. Both must end with the same event and the same flag, so a listener cannot tell which
    // way was taken.
    const Row rows[] = {
        {"current iPod", false, {{0, 0x49, 0, 0, 0, 0, 0, 0, 0x02, 0x04}, {0, 0x37, 0x01}}},
        {"older iPod", true, {{0, 0x05}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ipod->SetLegacyUiMode(r.legacy);
        rec.Clear();
        // The frame log keeps growing over the rows of the table, so only what comes after this
        // mark belongs to the current row.
        const size_t before = FromAccessory().size();
        browser->Start();
        ASSERT_TRUE(WaitEvents(1));
        Settle();
        const auto frames = FromAccessory();
        std::vector<Bytes> sent(frames.begin() + long(before), frames.end());
        // Must stop the test when it fails, since the next lines index two frames and build a
        // range that starts at the third.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], (Bytes{0, 0x4B, 4}));
        EXPECT_EQ(sent[1], (Bytes{0, 0x4F}));
        EXPECT_EQ(std::vector<Bytes>(sent.begin() + 2, sent.end()), r.sent);
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{"extended 1"}));
        EXPECT_EQ(browser->IsExtendedMode(), 1);
        EXPECT_TRUE(ipod->Browse().extendedMode);
    }
}

TEST_F(IapBrowserTest, ModeAcknowledgementsAsTheIpodSendsThem) {
    struct Row {
        uint8_t command, status;
        const char* expected; // listener event, or "" for none
        int mode;             // the flag afterwards (starting at 1)
    };
    // Status 0 sets the mode that the command asks for, and status 6 for 0x05 changes nothing. Any
    // other failure matters only for 0x05, where it clears the flag, as the rows for 0x06, 0x37
    // and 0x4F with status 2 leave it alone.
    const Row rows[] = {
        {0x05, 0, "extended 1", 1}, {0x05, 6, "", 1}, {0x05, 2, "extended 0", 0},
        {0x06, 0, "extended 0", 0}, {0x06, 2, "", 1}, {0x37, 0, "extended 1", 1},
        {0x37, 2, "", 1},           {0x4F, 2, "", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.command) + "/" + std::to_string(r.status));
        // Every row starts from extended mode on. Without this a row that expects the flag to stay
        // 1 would depend on the row before it.
        ipod->SendFrame(0, 0x02, {0x00, 0x05}, 1); // mode on first
        ASSERT_TRUE(WaitEvents(1));
        rec.Clear();
        ipod->SendFrame(0, 0x02, {r.status, r.command}, 2);
        // Waits only where an event is due. Silence is checked after Settle, which gives an
        // unwanted event time to arrive.
        if (*r.expected) WaitEvents(1);
        Settle();
        if (*r.expected)
            EXPECT_EQ(rec.Events(), (std::vector<std::string>{r.expected}));
        else
            EXPECT_TRUE(rec.Events().empty());
        EXPECT_EQ(browser->IsExtendedMode(), r.mode);
        rec.Clear();
    }
}

TEST_F(IapBrowserTest, WalkSendsTheCommandsOfEachLevel) {
    // Each step from the state the previous one left: commands the accessory sent (lingo 4,
    // without ids), then hierarchy, row, level and what the listener heard.
    struct Step {
        const char* name;
        std::function<void(IapBrowser&)> op;
        std::vector<Bytes> sent;
        uint8_t hierarchy, row, level;
        std::vector<std::string> heard;
    };
    // Command 0x0018 asks for the count of a category and 0x0017 chooses a record in one, with
    // index 0xFFFFFFFF to undo the choice. Going back therefore undoes the category being returned
    // to before counting it again. Going back to the top sends the reset commands 0x0016 and
    // 0x003B and keeps the row, while going back to the root sends nothing and clears it. A
    // refused choice still moves one level down, but no count is asked and the listener hears
    // nothing. The steps depend on each other, so a new one must leave the state its successor
    // expects.
    const Step steps[] = {
        {"audio at the root",
         [](IapBrowser& b) { b.Select(0); },
         {{4, 0x00, 0x16}, {4, 0x00, 0x3B, 1}},
         1,
         0,
         0,
         {"count 8"}},
        {"artists row", [](IapBrowser& b) { b.Select(1); }, {{4, 0x00, 0x18, 2}}, 1, 1, 1, {"count 2"}},
        {"artist Beta",
         [](IapBrowser& b) { b.Select(1); },
         {{4, 0x00, 0x17, 2, 0, 0, 0, 1}, {4, 0x00, 0x18, 3}},
         1,
         1,
         2,
         {"count 1"}},
        {"album Third",
         [](IapBrowser& b) { b.Select(0); },
         {{4, 0x00, 0x17, 3, 0, 0, 0, 0}, {4, 0x00, 0x18, 5}},
         1,
         1,
         3,
         {"count 1"}},
        {"a track is a leaf", [](IapBrowser& b) { b.Select(0); }, {}, 1, 1, 3, {}},
        {"back to albums",
         [](IapBrowser& b) { b.Back(); },
         {{4, 0x00, 0x17, 3, 0xFF, 0xFF, 0xFF, 0xFF}, {4, 0x00, 0x18, 3}},
         1,
         1,
         2,
         {"count 1"}},
        {"back to artists",
         [](IapBrowser& b) { b.Back(); },
         {{4, 0x00, 0x17, 2, 0xFF, 0xFF, 0xFF, 0xFF}, {4, 0x00, 0x18, 2}},
         1,
         1,
         1,
         {"count 2"}},
        {"back to the top",
         [](IapBrowser& b) { b.Back(); },
         {{4, 0x00, 0x16}, {4, 0x00, 0x3B, 1}},
         1,
         1,
         0,
         {"count 8"}},
        {"back to the root", [](IapBrowser& b) { b.Back(); }, {}, 0, 0, 0, {"count 2"}},
        {"no third root entry", [](IapBrowser& b) { b.Select(2); }, {}, 0, 0, 0, {}},
        {"audio again",
         [](IapBrowser& b) { b.Select(0); },
         {{4, 0x00, 0x16}, {4, 0x00, 0x3B, 1}},
         1,
         0,
         0,
         {"count 8"}},
        {"no ninth row", [](IapBrowser& b) { b.Select(8); }, {}, 1, 0, 0, {}},
        {"genres row", [](IapBrowser& b) { b.Select(3); }, {{4, 0x00, 0x18, 4}}, 1, 3, 1, {"count 2"}},
        {"refused choice advances, asks nothing",
         [](IapBrowser& b) { b.Select(7); },
         {{4, 0x00, 0x17, 4, 0, 0, 0, 7}},
         1,
         3,
         2,
         {}},
        {"reset", [](IapBrowser& b) { b.ResetToRoot(); }, {}, 0, 0, 0, {"count 2"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        rec.Clear();
        const size_t before = FromAccessory().size();
        s.op(*browser);
        if (!s.heard.empty()) ASSERT_TRUE(WaitEvents(s.heard.size()));
        // Also runs for steps that expect no event, so a command or an event that should not be
        // there has time to appear before the comparison.
        Settle();
        const auto frames = FromAccessory();
        EXPECT_EQ(std::vector<Bytes>(frames.begin() + long(before), frames.end()), s.sent);
        EXPECT_EQ(browser->GetHierarchy(), s.hierarchy);
        EXPECT_EQ(browser->GetRow(), s.row);
        EXPECT_EQ(browser->GetLevel(), s.level);
        EXPECT_EQ(rec.Events(), s.heard);
    }
    // Over the whole walk the simulated iPod must not have counted a single command as a
    // violation.
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapBrowserTest, LevelQueriesFollowTheTable) {
    // The root counts as top as well, so IsAtTop alone does not tell the two apart.
    EXPECT_TRUE(browser->IsAtRoot());
    EXPECT_TRUE(browser->IsAtTop());
    OpenRow(4); // tracks: 0, 5
    EXPECT_FALSE(browser->IsAtRoot());
    EXPECT_FALSE(browser->IsAtTop());
    EXPECT_TRUE(browser->IsAtLeaf());
    EXPECT_TRUE(browser->IsAtTracks());
    browser->Back();
    ASSERT_TRUE(WaitEvents(1));
    rec.Clear();
    // Audiobooks are a leaf list of a category other than tracks, so the two queries must give
    // different answers here.
    browser->Select(6); // audiobooks: 0, 7
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 1"}));
    EXPECT_TRUE(browser->IsAtLeaf());
    EXPECT_FALSE(browser->IsAtTracks());
}

TEST_F(IapBrowserTest, FixedListsNeedNoQuestion) {
    struct Row {
        bool top;
        uint32_t first, count;
        std::vector<std::string> heard;
    };
    // Root and top lists are cut to their fixed sizes, 2 and 8 entries, and a start beyond the end
    // gives nothing. In the last row 6 + 0xFFFFFFFF wraps to 5 in 32 bits, so an end computed that
    // way would lie before the start, yet rows 6 and 7 must still be reported.
    const Row rows[] = {
        {false, 1, 5, {"root 1/1"}},
        {false, 0, 2, {"root 0/0", "root 1/1"}},
        {false, 2, 3, {}},
        {true, 1, 5, {"top 1/1", "top 2/2", "top 3/3", "top 4/4", "top 5/5"}},
        {true, 6, 0xFFFFFFFF, {"top 6/6", "top 7/7"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.count));
        // Enters the top list once, at the first row that needs it. The rows for the root must
        // therefore stay before those for the top.
        if (r.top && browser->IsAtRoot()) {
            browser->Select(0);
            ASSERT_TRUE(WaitEvents(1));
        }
        rec.Clear();
        const size_t before = FromAccessory().size();
        browser->RequestItems(r.first, r.count);
        // Compared right after the call without any wait: the entries are known locally, so the
        // callbacks run inside RequestItems.
        EXPECT_EQ(rec.Events(), r.heard);
        EXPECT_EQ(FromAccessory().size(), before);
    }
}

TEST_F(IapBrowserTest, RecordsComeInChunksOfTen) {
    std::vector<sim::IpodTrack> many;
    // Twenty-five titles numbered by position make a swapped, lost or repeated record visible, and
    // they are not a multiple of ten, so the last chunk is a short one.
    for (int i = 0; i < 25; ++i) {
        sim::IpodTrack t;
        t.title = "Song " + std::to_string(i);
        t.durationMs = 1000;
        many.push_back(t);
    }
    ipod->SetLibrary(many);
    OpenRow(4);
    browser->RequestItems(0, 25);
    ASSERT_TRUE(WaitEvents(25));
    Settle();
    const auto events = rec.Events();
    ASSERT_EQ(events.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(events[size_t(i)], "record " + std::to_string(i) + " Song " + std::to_string(i));
    // Keeps only the record requests. Each holds the category (5), the first index and the count
    // as 32-bit values, so 25 records must be asked as 0 + 10, 10 + 10 and 20 + 5.
    std::vector<Bytes> asks;
    for (const Bytes& p : FromAccessory())
        if (p.size() >= 3 && p[0] == 4 && p[2] == 0x1A) asks.push_back(p);
    EXPECT_EQ(asks, (std::vector<Bytes>{{4, 0, 0x1A, 5, 0, 0, 0, 0, 0, 0, 0, 10},
                                        {4, 0, 0x1A, 5, 0, 0, 0, 10, 0, 0, 0, 10},
                                        {4, 0, 0x1A, 5, 0, 0, 0, 20, 0, 0, 0, 5}}));

    // A window that starts inside the list, and one of nothing.
    rec.Clear();
    // The list has 25 records, so a window of 10 from 22 is cut to the three that exist.
    browser->RequestItems(22, 10);
    ASSERT_TRUE(WaitEvents(3));
    Settle();
    EXPECT_EQ(rec.Events(),
              (std::vector<std::string>{"record 22 Song 22", "record 23 Song 23", "record 24 Song 24"}));
    const int requests = ipod->Browse().recordRequests;
    rec.Clear();
    browser->RequestItems(3, 0);
    Settle();
    // A window of zero records must not reach the iPod at all, so the request counter is compared
    // as well as the events.
    EXPECT_EQ(ipod->Browse().recordRequests, requests);
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(IapBrowserTest, OutOfOrderAndMissingRecordsStallTheChunk) {
    struct Row {
        const char* name;
        sim::CIpodSimulator::Fault fault;
    };
    const Row rows[] = {
        {"out of order", {.recordsOutOfOrder = true}},
        {"missing", {.recordsMissing = true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row before left a stalled window at the track list. Resetting brings the browser
        // back to the root, where OpenRow has to start.
        browser->ResetToRoot();
        rec.Clear();
        OpenRow(4); // five music tracks: A1 A2 A3 B1 and none else
        // The fault is set only after the list is open, so it touches the record answers and not
        // the commands that lead there.
        ipod->SetFault(r.fault);
        const int requests = ipod->Browse().recordRequests;
        browser->RequestItems(0, 4);
        ASSERT_TRUE(WaitEvents(1));
        Settle();
        ipod->SetFault({});
        // Record 0 is taken; record 1 never comes in its turn, so nothing after it is and the
        // next chunk is never asked for.
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{"record 0 A1"}));
        EXPECT_EQ(ipod->Browse().recordRequests, requests + 1);
    }
}

TEST_F(IapBrowserTest, RecordsOutsideTheWindowOrAtFixedListsAreDropped) {
    OpenRow(1);
    // A window of two records, 0 and 1, that is fully answered before the stray packets are sent.
    browser->RequestItems(0, 2);
    ASSERT_TRUE(WaitEvents(2));
    Settle();
    rec.Clear();
    // The window is complete: a stray record, a repeated one, a short one.
    ipod->SendFrame(4, 0x001B, {0, 0, 0, 2, 'X', 0}, 9);
    // Index 1 lies inside the window but was already delivered, so it must not be reported twice.
    ipod->SendFrame(4, 0x001B, {0, 0, 0, 1, 'Y', 0}, 9);
    // Two bytes cannot hold the four-byte index that starts a record.
    ipod->SendFrame(4, 0x001B, {0, 0}, 9);
    Settle();
    EXPECT_TRUE(rec.Events().empty());
    browser->ResetToRoot();
    rec.Clear();
    ipod->SendFrame(4, 0x001B, {0, 0, 0, 0, 'Z', 0}, 9);
    Settle();
    EXPECT_TRUE(rec.Events().empty()) << "no records at the root";
}

TEST_F(IapBrowserTest, VideoHierarchyGoesStraightToGenres) {
    browser->Select(1);
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 2"})) << "the two video genres";
    EXPECT_EQ(browser->GetHierarchy(), IAP_HIERARCHY_VIDEO);
    // Row 3 and level 1 are the position that the genres row has under audio, so the video
    // hierarchy uses the same place without the user passing the top list.
    EXPECT_EQ(browser->GetRow(), 3);
    EXPECT_EQ(browser->GetLevel(), 1);
    EXPECT_EQ(LastFromAccessory(4, 0x0018), (Bytes{4, 0, 0x18, 4}));
    rec.Clear();
    browser->RequestItems(0, 2);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"record 0 Drama", "record 1 Comedy"}));
    // Back from genres: the hierarchy reset finds the top and returns to the root.
    rec.Clear();
    browser->Back();
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 2"}));
    EXPECT_TRUE(browser->IsAtRoot());
}

// The count of 2 heard here is that of the two root entries. It looks the same as the two video
// genres of the test before, so the position and the missing count request tell the cases apart.
TEST_F(IapBrowserTest, FailedVideoResetReturnsToTheRoot) {
    ipod->SetLibrary(Library(false)); // an iPod without videos refuses the video hierarchy
    browser->Select(1);
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 2"}));
    EXPECT_TRUE(browser->IsAtRoot());
    EXPECT_EQ(LastFromAccessory(4, 0x0018), Bytes{}) << "no count asked";
}

TEST_F(IapBrowserTest, FailedAudioResetStillShowsTheTop) {
    // The payload is a status followed by the command it answers, here 0x003B with status 4. At
    // the root there is no hierarchy to reset, so the answer must have no effect.
    ipod->SendFrame(4, 0x0001, {0x04, 0x00, 0x3B}, 3); // an answer without a request: hierarchy 0
    Settle();
    EXPECT_TRUE(rec.Events().empty());
    browser->Select(0);
    ASSERT_TRUE(WaitEvents(1));
    rec.Clear();
    // The same answer now meets the audio hierarchy. The top list is fixed and does not depend on
    // the iPod, so it is still announced with its 8 rows.
    ipod->SendFrame(4, 0x0001, {0x04, 0x00, 0x3B}, 3);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 8"}));
}

TEST_F(IapBrowserTest, PlaylistsPathNarrowsTheTracks) {
    OpenRow(0); // playlists: 0, 1, 5
    // Only one playlist exists, so the window of 10 shrinks to a single record.
    browser->RequestItems(0, 10);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"record 0 Drive"}));
    rec.Clear();
    browser->Select(0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"count 2"}));
    rec.Clear();
    // Records are numbered within the chosen playlist: A3 is the third track of the library but
    // record 1 here.
    browser->RequestItems(0, 2);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"record 0 A1", "record 1 A3"}));
}

TEST_F(IapBrowserTest, ApplicationLaunchAndItsFallback) {
    struct Row {
        const char* name;
        int flag;
        bool refusesConfirmation;
        const char* app;
        std::vector<uint8_t> options; // the launch options the iPod saw, in order
        const char* heard;
    };
    // Flag 0 sends option 1 and flag 1 sends option 2. A refused option 2 is tried once more as
    // option 1, so the iPod sees 2 and then 1, while a refused option 1 is final. The listener
    // hears one result per launch and nothing about the first refusal.
    const Row rows[] = {
        {"plain launch", 0, false, "com.example.maps", {1}, "launched 1"},
        {"with confirmation", 1, false, "com.example.maps", {2}, "launched 1"},
        {"confirmation refused, plain accepted", 1, true, "com.example.radio", {2, 1}, "launched 1"},
        {"unknown app", 0, false, "com.example.none", {1}, "launched 0"},
        {"refused twice with status 4", 1, true, "com.example.none", {2, 1}, "launched 0"},
        {"unknown app with confirmation", 1, false, "com.example.none", {2, 1}, "launched 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ipod->SetRefusesLaunchConfirmation(r.refusesConfirmation);
        rec.Clear();
        const size_t before = ipod->Browse().launches.size();
        // The 1 returned only means that the request was taken. Whether the application started
        // comes later through the event, even for an unknown one.
        EXPECT_EQ(browser->LaunchApplication(r.app, r.flag), 1);
        ASSERT_TRUE(WaitEvents(1));
        Settle();
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{r.heard}));
        std::vector<uint8_t> options;
        const auto launches = ipod->Browse().launches;
        // The iPod's launch list covers all rows so far, so reading starts at the size noted
        // before this launch.
        for (size_t i = before; i < launches.size(); ++i) {
            EXPECT_EQ(launches[i].appId, r.app);
            options.push_back(launches[i].option);
        }
        EXPECT_EQ(options, r.options);
        EXPECT_FALSE(browser->LaunchPending());
    }
    Bytes expected{0, 0x64, 0x00, 0x01, 0x00}; // the fallback of the last row
    const std::string id = "com.example.none";
    expected.insert(expected.end(), id.begin(), id.end());
    expected.push_back(0);
    EXPECT_EQ(LastFromAccessory(0, 0x64), expected);
}

TEST_F(IapBrowserTest, PendingLaunchRefusesAnotherAndOnlyStatusFourIsRetried) {
    struct Row {
        const char* name;
        uint8_t status; // the hand-written answer to the first request
        std::vector<uint8_t> options;
        const char* heard;
    };
    const Row rows[] = {
        {"status 4: once more without confirmation", 4, {2, 1}, "launched 1"},
        {"status 2: no retry", 2, {2}, "launched 0"},
        {"status 0", 0, {2}, "launched 1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.Clear();
        const size_t before = ipod->Browse().launches.size();
        const size_t sent = FromAccessory().size();
        // Keeps the iPod from answering the first request, so the launch stays pending and the
        // test can choose the status itself. The retry after status 4 has to be answered by the
        // iPod again, or "launched 1" would never be heard.
        ipod->SilentOn(0, 0x64);
        EXPECT_EQ(browser->LaunchApplication("com.example.maps", 1), 1);
        ASSERT_TRUE(Until([&] { return FromAccessory().size() > sent; }));
        EXPECT_TRUE(browser->LaunchPending());
        // The refused call must not reach the iPod either: a launch of it would add an option 1 to
        // the list compared below.
        EXPECT_EQ(browser->LaunchApplication("com.example.radio", 0), 0) << "one launch at a time";
        ipod->SendFrame(0, 0x02, {r.status, 0x64}, 1);
        ASSERT_TRUE(WaitEvents(1));
        Settle();
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{r.heard}));
        std::vector<uint8_t> options{2}; // the silent one is not in the iPod's list
        const auto launches = ipod->Browse().launches;
        for (size_t i = before; i < launches.size(); ++i)
            options.push_back(launches[i].option);
        EXPECT_EQ(options, r.options);
        EXPECT_FALSE(browser->LaunchPending());
    }
}

TEST_F(IapBrowserTest, SelectedApplicationAndPreferencesAnswered) {
    browser->LaunchSelectedApplication();
    ASSERT_TRUE(Until([&] { return !LastFromAccessory(0, 0x65).empty(); }));
    EXPECT_EQ(LastFromAccessory(0, 0x65), (Bytes{0, 0x65}));
    struct Row {
        uint8_t cls;
        Bytes answer; // empty: none
    };
    // Known classes are answered with command 0x2B, the class, a value and a zero. The value is 0
    // for class 12 and 1 for the others. The 0x05 sent with the question does not come back in the
    // answer, and classes 3 and 22 get no frame at all.
    const Row rows[] = {{0, {0, 0x2B, 0, 1, 0}},
                        {1, {0, 0x2B, 1, 1, 0}},
                        {8, {0, 0x2B, 8, 1, 0}},
                        {10, {0, 0x2B, 10, 1, 0}},
                        {12, {0, 0x2B, 12, 0, 0}},
                        {3, {}},
                        {22, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.cls));
        const size_t before = FromAccessory().size();
        ipod->SendFrame(0, 0x2A, {r.cls, 0x05}, 4);
        // Without an expected answer there is nothing to wait for, and Settle alone gives an
        // unwanted frame its time to appear.
        if (!r.answer.empty()) Until([&] { return FromAccessory().size() > before; });
        Settle();
        const auto frames = FromAccessory();
        if (r.answer.empty()) {
            EXPECT_EQ(frames.size(), before);
        } else {
            ASSERT_EQ(frames.size(), before + 1);
            EXPECT_EQ(frames.back(), r.answer);
        }
    }
}

} // namespace
