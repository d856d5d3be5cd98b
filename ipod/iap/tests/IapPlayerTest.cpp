// The playback handler against the simulated iPod: operations become frames, notifications and
// answers become listener calls, texts arrive as UTF-16, and the play status follows both.
#include <functional>

#include "IapPlayerRecorder.h"
#include "IapSimFixture.h"

namespace {

// Joins a player to the simulated iPod, with recorders for its notifications and its audio calls.
// The player is created but not started, so a test that wants the start-up exchange calls Start
// itself.
class IapPlayerTest : public IapSimFixture {
  protected:
    void SetUp() override {
        IapSimFixture::SetUp();
        player = IapRefPtr<IapPlayer>(new IapPlayer(&audio));
        player->SetListener(&rec);
    }
    // Lets the player go while rec and audio, to which it was given pointers, still exist.
    void Destroy() override { player.Reset(); }
    // Sends one frame from the iPod and waits until the player took it (a marker frame behind
    // it is answered by nothing, so the wait is on the listener or a short settle).
    void FromIpod(uint8_t lingo, uint16_t command, const Bytes& payload, size_t events) {
        // Taken before the frame is sent, so an event that arrives at once is counted as new.
        const size_t before = rec.Count();
        ipod->SendFrame(lingo, command, payload, 0x0101);
        // Waits for at least the given number of events; surplus ones are caught by the caller's
        // exact comparison. With 0 the condition holds from the start, so callers that expect
        // silence also step the clock afterwards.
        Until([&] { return rec.Count() >= before + events; }, events ? 2000 : 20);
    }
    PlayerRecorder rec;
    AudioRecorder audio;
    // Declared after rec and audio, so it is destroyed before them.
    IapRefPtr<IapPlayer> player;
};

TEST_F(IapPlayerTest, OperationsBecomeFrames) {
    // Minor version 18 without option B makes Play and Pause send a toggle, as a later test shows;
    // 19 gives the separate codes 0x0A and 0x0B expected here.
    IapGetLinkParams().extendedMinor = 19;
    struct Row {
        const char* name;
        std::function<void(IapPlayer&)> op;
        Bytes packet; // lingo, command, payload
    };
    // Numbers go out with the high byte first, as album 0x01020304 shows. SetPosition takes
    // seconds and sends milliseconds: 95 becomes 95000, or 0x00017318. PlayItem maps kind 0 to 5,
    // 1 to 7 and anything else to 255. Capabilities and lyrics share command 0x000C and differ in
    // the first payload byte, 0 or 4.
    const Row rows[] = {
        {"play", [](IapPlayer& p) { p.Play(); }, {4, 0x00, 0x29, 0x0A}},
        {"pause", [](IapPlayer& p) { p.Pause(); }, {4, 0x00, 0x29, 0x0B}},
        {"stop", [](IapPlayer& p) { p.Stop(); }, {4, 0x00, 0x29, 0x02}},
        {"next", [](IapPlayer& p) { p.NextTrack(); }, {4, 0x00, 0x29, 0x03}},
        {"previous", [](IapPlayer& p) { p.PreviousTrack(); }, {4, 0x00, 0x29, 0x04}},
        {"fast forward", [](IapPlayer& p) { p.StartFastForward(); }, {4, 0x00, 0x29, 0x05}},
        {"rewind", [](IapPlayer& p) { p.StartRewind(); }, {4, 0x00, 0x29, 0x06}},
        {"end seek", [](IapPlayer& p) { p.EndFastForwardRewind(); }, {4, 0x00, 0x29, 0x07}},
        {"position", [](IapPlayer& p) { p.SetPosition(95); }, {3, 0x0E, 0x00, 0x00, 0x01, 0x73, 0x18}},
        {"shuffle", [](IapPlayer& p) { p.SetShuffle(1); }, {4, 0x00, 0x2E, 0x01, 0x01}},
        {"repeat", [](IapPlayer& p) { p.SetRepeat(2); }, {4, 0x00, 0x31, 0x02, 0x01}},
        {"title", [](IapPlayer& p) { p.RequestTrackTitle(3); }, {4, 0x00, 0x20, 0, 0, 0, 3}},
        {"artist", [](IapPlayer& p) { p.RequestTrackArtist(3); }, {4, 0x00, 0x22, 0, 0, 0, 3}},
        {"album", [](IapPlayer& p) { p.RequestTrackAlbum(0x01020304); }, {4, 0x00, 0x24, 1, 2, 3, 4}},
        {"index", [](IapPlayer& p) { p.RequestTrackIndex(); }, {4, 0x00, 0x1E}},
        {"status", [](IapPlayer& p) { p.RequestPlayStatus(); }, {4, 0x00, 0x1C}},
        {"count", [](IapPlayer& p) { p.RequestNumPlayingTracks(); }, {4, 0x00, 0x35}},
        {"set track", [](IapPlayer& p) { p.SetCurrentPlayingTrack(2); }, {4, 0x00, 0x37, 0, 0, 0, 2}},
        {"song", [](IapPlayer& p) { p.PlayItem(0, 4); }, {4, 0x00, 0x17, 5, 0, 0, 0, 4}},
        {"list", [](IapPlayer& p) { p.PlayItem(1, 4); }, {4, 0x00, 0x17, 7, 0, 0, 0, 4}},
        {"other", [](IapPlayer& p) { p.PlayItem(9, 4); }, {4, 0x00, 0x17, 255, 0, 0, 0, 4}},
        {"artwork",
         [](IapPlayer& p) { p.RequestArtwork(2, 1); },
         {4, 0x00, 0x10, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0}},
        {"caps", [](IapPlayer& p) { p.RequestTrackCapabilities(1); }, {4, 0x00, 0x0C, 0, 0, 0, 0, 1, 0, 0}},
        {"lyrics", [](IapPlayer& p) { p.RequestLyrics(1); }, {4, 0x00, 0x0C, 4, 0, 0, 0, 1, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const size_t before = FromAccessory().size();
        r.op(*player);
        const auto frames = FromAccessory();
        // The exact count catches both a missing frame and an extra one, and it makes sure that
        // back() below is the frame of this row.
        ASSERT_EQ(frames.size(), before + 1) << "one frame, sent at once";
        EXPECT_EQ(frames.back(), r.packet);
    }
    EXPECT_EQ(ipod->Violations(), 0);
}

TEST_F(IapPlayerTest, PlayStatusAsTheOperationsSetIt) {
    IapGetLinkParams().extendedMinor = 19;
    player->Pause();
    // Drops the lines written on the way to the paused state, leaving those of Stop alone.
    rec.Clear();
    player->Stop();
    // Stopping from paused passes through playing, so the listener sees 1 before 0.
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"status 1", "status 0"})) << "stop from paused";
    rec.Clear();
    player->StartFastForward();
    player->EndFastForwardRewind();
    player->StartRewind();
    // From stopped, the fast forward reports 1 before 3. Ending the seek goes back to 1, and the
    // rewind, starting from playing, adds just the 4.
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"status 1", "status 3", "status 1", "status 4"}));
    EXPECT_EQ(player->GetPlayStatus(), IAP_PLAY_REWIND);
    // Changes the stored status without a callback, which is why the count below is still the four
    // lines from the seeks.
    player->SetPlayStatus(IAP_PLAY_PAUSED);
    EXPECT_EQ(player->GetPlayStatus(), IAP_PLAY_PAUSED);
    EXPECT_EQ(rec.Count(), 4u) << "SetPlayStatus does not notify";
    // The operations above may already have resumed the audio, so the check is on the difference.
    const int resumes = audio.resumes;
    player->Play();
    player->PlayItem(0, 1);
    EXPECT_EQ(audio.resumes, resumes + 2) << "play and play-item resume the loop-through";
    player->Pause();
    EXPECT_EQ(audio.resumes, resumes + 2);
}

// With a toggle code the player has to compare its own status first: toggling while already
// playing would pause. Play and Pause therefore send nothing when the status already matches.
TEST_F(IapPlayerTest, PlayAndPauseOnAnOlderIpodToggle) {
    IapGetLinkParams().extendedMajor = 1;
    IapGetLinkParams().extendedMinor = 18;
    IapGetLinkParams().extendedOptionB = false;
    player->Play();
    EXPECT_EQ(LastFromAccessory(4, 0x0029), (Bytes{4, 0x00, 0x29, 0x01})) << "toggle in place of play";
    EXPECT_EQ(player->GetPlayStatus(), IAP_PLAY_PLAYING);
    // The frame count is the proof here, since the status would read playing even if a second
    // toggle had gone out.
    size_t before = FromAccessory().size();
    player->Play();
    EXPECT_EQ(FromAccessory().size(), before) << "already playing: nothing to toggle";
    player->Pause();
    EXPECT_EQ(FromAccessory().size(), before + 1);
    EXPECT_EQ(player->GetPlayStatus(), IAP_PLAY_PAUSED);
    before = FromAccessory().size();
    player->Pause();
    EXPECT_EQ(FromAccessory().size(), before);
    // The option bit allows the play code on the same version.
    IapGetLinkParams().extendedOptionB = true;
    // Play has to send this time, as the player is paused. With option B set on the same 1.18 the
    // frame carries 0x0A in place of the toggle 0x01.
    player->Play();
    EXPECT_EQ(LastFromAccessory(4, 0x0029), (Bytes{4, 0x00, 0x29, 0x0A}));
    EXPECT_EQ(ipod->Playback().state, 1) << "the iPod plays";
}

TEST_F(IapPlayerTest, NotificationsAndAnswersReachTheListener) {
    struct Row {
        uint8_t lingo;
        uint16_t command;
        Bytes payload;
        std::vector<std::string> events; // in a row the table runs in order
    };
    // Units differ by notification: type 0x04 carries milliseconds (0xEA60 is 60000, position 60),
    // type 0x07 carries seconds (42). Answer 0x001D holds length and position in milliseconds,
    // 0x0002BF20 for 180 s and 0xEE48 for 61 s. Its repeat reports the length again but not the
    // unchanged position and status. A track index of all ones gives no event, and neither does a
    // payload that is too short.
    const Row rows[] = {
        {4, 0x0027, {0x06, 0x0A}, {"status 1"}},
        {4, 0x0027, {0x06, 0x0B}, {"status 2"}},
        {4, 0x0027, {0x06, 0x05}, {"status 3"}},
        {4, 0x0027, {0x06, 0x06}, {"status 4"}},
        {4, 0x0027, {0x06, 0x07}, {"status 1"}},
        {4, 0x0027, {0x06, 0x0C}, {"status 255"}},
        {4, 0x0027, {0x06, 0x02}, {"status 0"}},
        {4, 0x0027, {0x06, 0x0A}, {"status 1"}},
        {4, 0x0027, {0x00}, {"status 0"}},
        {4, 0x0027, {0x00}, {}}, // unchanged
        {4, 0x0027, {0x01, 0, 0, 0, 5}, {"index 5"}},
        {4, 0x0027, {0x04, 0, 0, 0xEA, 0x60}, {"position 60"}},
        {4, 0x0027, {0x07, 0, 0, 0, 42}, {"position 42"}},
        {4, 0x0027, {0x09, 1}, {}},
        {4, 0x0027, {0x01, 0, 0}, {}}, // cut short: not read past the end
        {4, 0x001D, {0, 2, 0xBF, 0x20, 0, 0, 0xEE, 0x48, 2}, {"length 180", "position 61", "status 2"}},
        {4, 0x001D, {0, 2, 0xBF, 0x20, 0, 0, 0xEE, 0x48, 2}, {"length 180"}},
        {4, 0x001D, {0, 2, 0xBF, 0x20, 0, 0}, {}},
        {4, 0x001F, {0xFF, 0xFF, 0xFF, 0xFF}, {}},
        {4, 0x001F, {0, 0, 0, 3}, {"index 3"}},
        {4, 0x0036, {0, 0, 0, 5}, {"count 5"}},
        {4, 0x002D, {1}, {"shuffle 1"}},
        {4, 0x0030, {2}, {"repeat 2"}},
        {3, 0x09, {0x07, 2}, {"shuffle 2"}},
        {3, 0x09, {0x08, 1}, {"repeat 1"}},
        {3, 0x09, {0x05, 1}, {}},
        {3, 0x00, {0x00, 0x08}, {}}, // the acknowledgement of the event mask comes in as an event
        {4, 0x0021, {'T', 'i', 't', 'l', 'e', 0}, {"title Title"}},
        {4, 0x0023, {'B', 0}, {"artist B"}},
        {4, 0x0025, {'C', 0}, {"album C"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.lingo) << "/" << r.command << " " << r.payload.size());
        // Each row is compared with the full list, so the lines of the row before must go; the
        // player's state stays and decides whether a value counts as changed.
        rec.Clear();
        FromIpod(r.lingo, r.command, r.payload, r.events.size());
        // Gives an unwanted event time to show up, which matters for the rows that expect none.
        plat::AdvanceClock(5);
        EXPECT_EQ(rec.Events(), r.events);
    }
    // These are the last values the table left behind. Shuffle is 2 and repeat is 1 because the
    // lingo 3 events came after the answers that said 1 and 2.
    EXPECT_EQ(player->GetTrackIndex(), 3);
    EXPECT_EQ(player->GetPosition(), 61u);
    EXPECT_EQ(player->GetTrackLength(), 180u);
    uint8_t mode = 0;
    player->GetShuffle(&mode);
    EXPECT_EQ(mode, 2);
    player->GetRepeat(&mode);
    EXPECT_EQ(mode, 1);

    player->SetListener(nullptr);
    rec.Clear();
    // The code 0x0B means paused, as in the table. The status was 2 already after the 0x001D rows,
    // and it still reads paused below.
    FromIpod(4, 0x0027, {0x06, 0x0B}, 0);
    FromIpod(4, 0x0021, {'x', 0}, 0);
    plat::AdvanceClock(20);
    EXPECT_TRUE(rec.Events().empty()) << "without a listener notifications go nowhere";
    EXPECT_EQ(player->GetPlayStatus(), IAP_PLAY_PAUSED) << "but the state is kept";
}

TEST_F(IapPlayerTest, TextsAreUtf8WithTheirEndsBounded) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::u16string text;
    };
    // 300 characters and a terminator, more than a one-byte length could count.
    Bytes longTitle(300, 'x');
    longTitle.push_back(0);
    // The text ends at the first zero or at the end of the payload, whichever comes first, and an
    // empty payload still produces a title event. Bytes 0xD8 0xB4 decode to U+0634, and the
    // four-byte row becomes two UTF-16 units. A broken sequence becomes one U+FFFD however many
    // bytes it has: 0xE2 0x82 at the end gives one, and so does the overlong 0xC0 0xAF.
    const Row rows[] = {
        {"plain", {'a', 'b', 'c', 0}, u"abc"},
        {"empty", {0}, u""},
        {"no payload", {}, u""},
        {"no terminator", {'a', 'b', 'c'}, u"abc"},
        {"stops at zero", {'a', 'b', 0, 'c', 'd', 0}, u"ab"},
        {"persian", {0xD8, 0xB4, 0xD8, 0xA8, 0}, u"\u0634\u0628"},
        {"chinese", {0xE5, 0xA4, 0x9C, 0}, u"\u591C"},
        {"four bytes", {0xF0, 0x9F, 0x8E, 0xB5, 0}, u"\U0001F3B5"},
        {"lone lead byte", {0xC3, 0}, u"\uFFFD"},
        {"cut sequence at the end", {'a', 0xE2, 0x82}, u"a\uFFFD"},
        {"stray continuation", {0x80, 'z', 0}, u"\uFFFDz"},
        {"overlong", {0xC0, 0xAF, 0}, u"\uFFFD"},
        {"long", longTitle, std::u16string(300, u'x')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec.Clear();
        FromIpod(4, 0x0021, r.bytes, 1);
        // Must stop the test on failure, because the next line reads element 0.
        ASSERT_EQ(rec.Texts().size(), 1u);
        EXPECT_EQ(rec.Texts()[0], r.text);
    }
}

TEST_F(IapPlayerTest, StartedPlayerFollowsTheIpod) {
    player->Start();
    // The start-up answers arrive one after another, so the test waits for repeat, shuffle and
    // both artwork formats before it looks at the result.
    ASSERT_TRUE(Until(
        [&] { return rec.Has("repeat 0") && rec.Has("shuffle 0") && player->ArtworkFormatCount() == 2; }));
    // A snapshot by value; later changes in the simulator do not show in p, so the test asks for
    // Playback() again further down.
    const sim::IpodPlayback p = ipod->Playback();
    EXPECT_EQ(p.notifyMask, 0x17u);
    EXPECT_FALSE(p.oneByteNotify);
    // 0x180 is bits 7 and 8, matching the event numbers 0x07 for shuffle and 0x08 for repeat in
    // the notification table.
    EXPECT_EQ(p.remoteEventMask, 0x180u);
    EXPECT_EQ(player->GetArtworkFormatId(0), 0x0001);
    EXPECT_EQ(player->GetArtworkFormatId(1), 0x0002);
    // Two formats were reported, so index 2 is past the end and yields 0xFFFF.
    EXPECT_EQ(player->GetArtworkFormatId(2), 0xFFFF);
    uint16_t w = 0, h = 0;
    ASSERT_TRUE(player->GetArtworkFormatSize(1, &w, &h));
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 60);

    // Start already produced lines; without this, an old one could satisfy a wait below.
    rec.Clear();
    ipod->PressPlay();
    ASSERT_TRUE(Until([&] { return rec.Has("status 1"); }));
    plat::AdvanceClock(3000);
    ASSERT_TRUE(Until([&] { return rec.Has("position 3"); })) << "the iPod reports the position each second";
    ipod->PressNext();
    ASSERT_TRUE(Until([&] { return rec.Has("index 1"); }));
    // The title and artist are asked for with the index that has just been notified, so the
    // request must follow the wait for "index 1".
    player->RequestTrackTitle(uint32_t(player->GetTrackIndex()));
    player->RequestTrackArtist(uint32_t(player->GetTrackIndex()));
    ASSERT_TRUE(Until([&] { return rec.Has("title Night Signal") && rec.Has("artist Carrier Wave"); }));
    player->SetShuffle(1);
    ASSERT_TRUE(Until([&] { return rec.Has("shuffle 1"); })) << "the remote event of the change";
    player->Pause();
    EXPECT_EQ(ipod->Playback().state, 2);
    // The length comes with the answer to this request, not with the notifications before it.
    player->RequestPlayStatus();
    ASSERT_TRUE(Until([&] { return rec.Has("length 242"); }));
    // A track that ends moves the iPod on.
    player->Play();
    // 243000 ms is one second more than the track's 242 s, so it ends wherever playback stood.
    plat::AdvanceClock(243000);
    ASSERT_TRUE(Until([&] { return rec.Has("index 2"); }));
}

TEST_F(IapPlayerTest, RefusedLongMaskSwitchesToOneByteNotificationsOnce) {
    // Set before Start, so that the mask sent during start-up is the one refused.
    ipod->SetRefusesLongNotifyMask(true);
    player->Start();
    ASSERT_TRUE(Until([&] { return ipod->Playback().oneByteNotify; }));
    EXPECT_TRUE(player->OneByteNotifications());
    EXPECT_EQ(ipod->Playback().notifyMask, 1u);
    // In one-byte mode PlayItem sends two frames, the play command and then a status request; in
    // the operations table it sent one.
    player->PlayItem(0, 2);
    auto frames = FromAccessory();
    // Guards the index size() - 2 below.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], (Bytes{4, 0x00, 0x17, 5, 0, 0, 0, 2}));
    EXPECT_EQ(frames.back(), (Bytes{4, 0x00, 0x1C})) << "the status is asked for explicitly";
    // A second refusal does not bring a third form.
    const size_t before = FromAccessory().size();
    // An acknowledgement with status 0x04 for command 0x0026, sent by hand. Expecting 0 events
    // returns quickly, so the clock is stepped before the frames are counted again.
    FromIpod(4, 0x0001, {0x04, 0x00, 0x26}, 0);
    plat::AdvanceClock(20);
    EXPECT_EQ(FromAccessory().size(), before);
}

} // namespace
