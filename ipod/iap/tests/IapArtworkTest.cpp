// Artwork images, track capabilities, lyrics and the digital-audio rate exchange of the playback
// handler, against the simulated iPod and with the faulty packets an iPod must not be trusted
// not to send.
#include "IapPlayerRecorder.h"
#include "IapSimFixture.h"

namespace {

using Events = std::vector<std::string>;

// The fixture wires one player to an event recorder and an audio recorder, and the tests reach it
// in two ways. Requests such as RequestArtwork are answered by the simulated iPod, while FromIpod
// injects hand-written packets. Events are compared as exact lists, so tests clear the recorder
// after set-up traffic that must not count.
class IapArtworkTest : public IapSimFixture {
  protected:
    void SetUp() override {
        IapSimFixture::SetUp();
        player = IapRefPtr<IapPlayer>(new IapPlayer(&audio));
        player->SetListener(&rec);
    }
    void Destroy() override { player.Reset(); }
    // The event count is taken before the frame goes out, so an event raised during sending is
    // counted too. With events 0 the condition holds from the start, which is why the image table
    // waits and advances the clock on its own.
    void FromIpod(uint8_t lingo, uint16_t command, const Bytes& payload, size_t events,
                  uint16_t tid = 0x0101) {
        const size_t before = rec.Count();
        ipod->SendFrame(lingo, command, payload, tid);
        Until([&] { return rec.Count() >= before + events; }, events ? 2000 : 20);
    }
    // The first artwork packet: index 0, descriptor, then n data bytes.
    static Bytes FirstPacket(uint8_t format, uint16_t w, uint16_t h, uint32_t row, size_t n) {
        // The fixed part is 19 bytes, all big-endian: index (2), format (1), width (2), height
        // (2), four zero bytes, last column and last row (2 each) and row size (4). Nothing is
        // checked here, so a table row can describe an impossible image.
        Bytes p{0, 0, format, uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), 0, 0, 0, 0};
        // For a width or height of 0 the subtraction gives -1, which is written as 0xFF 0xFF.
        p.insert(p.end(), {uint8_t((w - 1) >> 8), uint8_t(w - 1), uint8_t((h - 1) >> 8), uint8_t(h - 1)});
        for (int s = 24; s >= 0; s -= 8)
            p.push_back(uint8_t(row >> s));
        for (size_t i = 0; i < n; ++i)
            p.push_back(uint8_t(i * 7 + 1));
        return p;
    }
    // The pixels of the simulated iPod's artwork decoded the plain way.
    static std::vector<uint16_t> Expected(uint32_t track, const sim::IpodArtFormat& f) {
        // ArtworkBytes fills in the row size. The decoding needs it because rows may end in
        // padding.
        uint32_t row = 0;
        const Bytes b = sim::CIpodSimulator::ArtworkBytes(track, f, &row);
        std::vector<uint16_t> px;
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                // Each row starts at y * row and not where the previous row's pixels ended, so
                // padding never becomes a pixel.
                const uint8_t* p = b.data() + y * row + 2 * x;
                // Format 0x03 puts the high byte first, and the other branch the low byte. The
                // bytes F8 00 give 0xF800 in the first case and 0x00F8 in the second.
                px.push_back(f.pixelFormat == 0x03 ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8));
            }
        return px;
    }
    // Members are destroyed in reverse order, so the player's reference goes before the two
    // recorders it was given. Keep the player declared last.
    PlayerRecorder rec;
    AudioRecorder audio;
    IapRefPtr<IapPlayer> player;
};

TEST_F(IapArtworkTest, ImagesOfTheIpodInEveryFormat) {
    player->Start();
    // The answers to Start come in order: formats, repeat, shuffle.
    ASSERT_TRUE(Until([&] { return player->ArtworkFormatCount() == 2 && rec.Has("shuffle 0"); }));
    for (size_t n = 0; n < 2; ++n) {
        const sim::IpodArtFormat& f = sim::IpodArtFormats()[n];
        SCOPED_TRACE(f.id);
        // Clearing must empty rec.images as well as the events, since both passes of the loop
        // expect exactly one image.
        rec.Clear();
        player->RequestArtwork(1, player->GetArtworkFormatId(n));
        const std::string done = "artwork " + std::to_string(f.width) + "x" + std::to_string(f.height);
        ASSERT_TRUE(Until([&] { return rec.Has(done); }));
        EXPECT_EQ(rec.Events(), (Events{"available 1", done}));
        ASSERT_EQ(rec.images.size(), 1u);
        const ArtworkImage& image = *rec.images[0];
        // The sum rounds up to the next multiple of 16: 75 pixels are 150 bytes, 150 + 15 = 165,
        // 165 / 16 = 10, and 10 * 16 = 160.
        EXPECT_EQ(image.rowSize, (uint32_t(f.width) * 2u + 15) / 16 * 16)
            << "rows padded to 16 bytes (75 pixels: 160)";
        std::vector<uint16_t> px;
        ASSERT_TRUE(image.ToRgb565(&px));
        EXPECT_EQ(px, Expected(1, f)) << "each row read from its own offset";
    }
    rec.Clear();
    player->RequestArtwork(2, 0x0001); // a track without artwork: the iPod refuses
    ASSERT_TRUE(Until([&] { return rec.Count() > 0; }));
    EXPECT_EQ(rec.Events(), (Events{"available 0"}));
}

TEST_F(IapArtworkTest, FaultyImagesAreRefusedOrDropped) {
    // The events are the whole list expected for a row, in order. With pixels 0 that list names no
    // image, so the decoding step is skipped.
    struct Row {
        const char* name;
        std::vector<Bytes> packets;
        Events events;
        size_t pixels; // of a delivered image
    };
    // Packet index 1 followed by four data bytes. It serves as surplus data after a first packet
    // and as data with no first packet at all.
    Bytes tail4{0, 1, 9, 9, 9, 9};
    Bytes big = FirstPacket(2, 600, 1, 1200, 1200); // wider than 512: the stride is the row size
    // A bad descriptor gives "available 0", while a good one gives "available 1" even if its data
    // later proves wrong. A 2x2 image with rows of 4 bytes needs exactly 8: 7 deliver nothing, 2 +
    // 3 + 3 deliver it, and 6 + 4 overrun it. In the cap row 0x20000 bytes do hold 65535 pixels,
    // so the row check passes and the total size must refuse it. That product is 0x1FFFE0000,
    // which does not fit in 32 bits. Five grey pixels take 10 bits, hence a row of 2 bytes.
    const Row rows[] = {
        {"exact", {FirstPacket(2, 2, 2, 4, 8)}, {"available 1", "artwork 2x2"}, 4},
        {"one byte short", {FirstPacket(2, 2, 2, 4, 7)}, {"available 1"}, 0},
        {"in three packets",
         {FirstPacket(2, 2, 2, 4, 2), {0, 1, 1, 2, 3}, {0, 2, 4, 5, 6}},
         {"available 1", "artwork 2x2"},
         4},
        {"width 0", {FirstPacket(2, 0, 2, 4, 8)}, {"available 0"}, 0},
        {"height 0", {FirstPacket(2, 2, 0, 4, 0)}, {"available 0"}, 0},
        {"rows shorter than the pixels", {FirstPacket(2, 4, 2, 4, 8)}, {"available 0"}, 0},
        {"unknown format", {FirstPacket(9, 2, 2, 4, 8)}, {"available 0"}, 0},
        {"larger than the cap", {FirstPacket(2, 0xFFFF, 0xFFFF, 0x20000, 8)}, {"available 0"}, 0},
        {"more data than the image", {FirstPacket(2, 2, 2, 4, 12), tail4}, {"available 1"}, 0},
        {"overflow in a later packet", {FirstPacket(2, 2, 2, 4, 6), tail4}, {"available 1"}, 0},
        {"descriptor cut short", {Bytes{0, 0, 2, 0, 2, 0}}, {}, 0},
        {"data before the first packet", {tail4}, {}, 0},
        {"wide image", {big}, {"available 1", "artwork 600x1"}, 600},
        {"two-bit grey", {FirstPacket(1, 5, 1, 2, 2)}, {"available 1", "artwork 5x1"}, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh image and the data handler; the iPod refuses this track, so its own data never
        // comes and the handler stays for the test's packets.
        rec.Clear();
        player->RequestArtwork(2, 0x0001);
        ASSERT_TRUE(Until([&] { return rec.Count() >= 1; }));
        // The refusal itself is an event. It is dropped here so that only the hand-written packets
        // are judged.
        rec.Clear();
        for (const Bytes& p : r.packets)
            FromIpod(4, 0x0011, p, 0);
        Until([&] { return rec.Count() >= r.events.size(); });
        // The wait above ends as soon as enough events are in. The extra time lets a surplus event
        // arrive and fail the exact comparison.
        plat::AdvanceClock(10);
        EXPECT_EQ(rec.Events(), r.events);
        if (r.pixels) {
            ASSERT_EQ(rec.images.size(), 1u);
            std::vector<uint16_t> px;
            ASSERT_TRUE(rec.images[0]->ToRgb565(&px));
            EXPECT_EQ(px.size(), r.pixels);
        }
    }
    // A delivered image removes the data handler: later packets go nowhere.
    rec.Clear();
    // The check relies on the last table row delivering its image. A row added at the end that
    // delivers nothing would leave the handler registered, and this packet would then be heard.
    FromIpod(4, 0x0011, FirstPacket(2, 2, 2, 4, 8), 0);
    plat::AdvanceClock(10);
    EXPECT_TRUE(rec.Events().empty());
}

// The images are built by hand and decoded directly, without the player or the iPod, so row size,
// byte order and bit order can each be checked against literal values.
TEST_F(IapArtworkTest, PixelDecodingOfEachFormat) {
    ArtworkImage i;
    i.pixelFormat = IAP_PIXEL_RGB565_BE;
    i.width = 2;
    i.height = 2;
    i.rowSize = 6; // two padding bytes per row
    // Two rows of 6 bytes, of which the last two are padding. An 0xEE in the result would mean the
    // padding was read as a pixel.
    i.data = {0xF8, 0x00, 0x07, 0xE0, 0xEE, 0xEE, 0x00, 0x1F, 0xFF, 0xFF, 0xEE, 0xEE};
    std::vector<uint16_t> px;
    ASSERT_TRUE(i.ToRgb565(&px));
    EXPECT_EQ(px, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
    i.pixelFormat = IAP_PIXEL_RGB565_LE;
    ASSERT_TRUE(i.ToRgb565(&px));
    EXPECT_EQ(px, (std::vector<uint16_t>{0x00F8, 0xE007, 0x1F00, 0xFFFF}));
    i.pixelFormat = IAP_PIXEL_MONO2;
    i.width = 4;
    i.height = 1;
    i.rowSize = 1;
    // The first pixel sits in the top two bits: 0x1B is 00 01 10 11 in binary, so the levels run
    // from 0 to 3.
    i.data = {0x1B}; // 0, 1, 2, 3
    ASSERT_TRUE(i.ToRgb565(&px));
    // The values match level * 31 / 3 for red and blue and level * 63 / 3 for green, rounded down.
    // Level 1 is 10, 21, 10, or 0x52AA, and level 2 is 20, 42, 20, or 0xA554.
    EXPECT_EQ(px, (std::vector<uint16_t>{0x0000, 0x52AA, 0xA554, 0xFFFF}));
    // Width, height and row size still describe one row of one byte, so the empty data is one byte
    // short.
    i.data.clear();
    EXPECT_FALSE(i.ToRgb565(&px)) << "an incomplete image gives no pixels";
}

TEST_F(IapArtworkTest, FormatsArriveInOrderAndPartialRecordsAreNotRead) {
    EXPECT_EQ(player->GetArtworkFormatId(0), 0xFFFF) << "until the formats have arrived";
    // Puts lingo 4 and command 0x000F in front of the records, so the handler can be called
    // directly and its effect checked without waiting.
    auto answer = [](Bytes payload) {
        Bytes p{4, 0x00, 0x0F};
        p.insert(p.end(), payload.begin(), payload.end());
        return IapMessage::FromPacket(p);
    };
    // A record is 7 bytes: id (2), pixel format (1), width (2) and height (2). The 24 bytes hold
    // three records and 3 left over, which must not become a fourth. The third record has width
    // bytes 1, 0, which is 256 and shows that the high byte counts.
    player->OnArtworkFormats(
        answer({0, 1, 2, 0, 128, 0, 128, 0, 2, 3, 0, 75, 0, 60, 0, 3, 2, 1, 0, 0, 1, 9, 9, 9}));
    EXPECT_EQ(player->ArtworkFormatCount(), 3u);
    EXPECT_EQ(player->GetArtworkFormatId(0), 1);
    EXPECT_EQ(player->GetArtworkFormatId(2), 3);
    uint16_t w = 0, h = 0;
    ASSERT_TRUE(player->GetArtworkFormatSize(2, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    player->OnArtworkFormats(answer({0, 7, 2, 0, 1, 0, 1}));
    EXPECT_EQ(player->GetArtworkFormatId(3), 7) << "a second answer appends";
    // Four formats are held after the second answer, so index 4 is the first one out of range.
    EXPECT_FALSE(player->GetArtworkFormatSize(4, &w, &h));
}

TEST_F(IapArtworkTest, CapabilitiesAndLyrics) {
    player->RequestTrackCapabilities(0);
    ASSERT_TRUE(Until([&] { return rec.Count() == 1; }));
    player->RequestTrackCapabilities(2);
    ASSERT_TRUE(Until([&] { return rec.Count() == 2; }));
    EXPECT_EQ(rec.Events(), (Events{"available 1", "available 0"}));
    rec.Clear();
    // Bit 2 of the last byte decides. 0x03 sets both lower bits and still means no artwork, while
    // 0x04 alone means there is some. These answers were not requested, so the earlier capability
    // answers must have left the handler registered.
    FromIpod(4, 0x000D, {0x00, 0, 0, 0, 0x03}, 1);
    FromIpod(4, 0x000D, {0x00, 0, 0, 0, 0x04}, 1);
    FromIpod(4, 0x000D, {0x00, 0, 0}, 0); // cut short
    EXPECT_EQ(rec.Events(), (Events{"available 0", "available 1"}));

    rec.Clear();
    const std::string lyrics = ipod->Library()[0].lyrics;
    player->RequestLyrics(0);
    ASSERT_TRUE(Until([&] { return rec.lyrics.size() == 1; }));
    EXPECT_EQ(std::string(rec.lyrics[0]->text.begin(), rec.lyrics[0]->text.end()), lyrics);
    EXPECT_EQ(rec.lyrics[0]->totalLength, lyrics.size());

    // Complete lyrics remove the handler: a later answer goes nowhere.
    rec.Clear();
    FromIpod(4, 0x000D, {0x04, 0x00, 0, 0, 'a', 'b'}, 0);
    // A capability answer shares the command with lyrics, so the removed handler misses it too.
    FromIpod(4, 0x000D, {0x00, 0, 0, 0, 0x04}, 0);
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(IapArtworkTest, LyricsInSectionsAndTheirCap) {
    // Registered by a request whose answer the test sends itself.
    ipod->SetLibrary({});
    player->RequestLyrics(0);
    plat::AdvanceClock(20);
    rec.Clear();
    // The second byte holds the flags, and bit 0 says that more sections follow. The next two
    // bytes are the section number, and the text starts after them. In the following packet 0x02
    // has bit 0 clear, which ends the text and delivers it.
    FromIpod(4, 0x000D, {0x04, 0x01, 0, 0, 'a', 'b', 'c'}, 0);
    EXPECT_TRUE(rec.Events().empty()) << "more sections follow";
    FromIpod(4, 0x000D, {0x04, 0x02, 0, 1, 'd', 'e', 'f'}, 1);
    ASSERT_EQ(rec.lyrics.size(), 1u);
    EXPECT_EQ(rec.lyrics[0]->text, (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(rec.lyrics[0]->totalLength, 6u);

    player->RequestLyrics(0);
    plat::AdvanceClock(20);
    rec.Clear();
    Bytes section{0x04, 0x01, 0, 0};
    // Resizing keeps the four header bytes and fills the rest with text. Five such sections plus
    // the final 'y' make 300001 bytes, more than the cap allows.
    section.resize(4 + 60000, 'x');
    for (int i = 0; i < 5; ++i)
        FromIpod(4, 0x000D, section, 0);
    FromIpod(4, 0x000D, {0x04, 0x00, 0, 5, 'y'}, 1);
    ASSERT_EQ(rec.lyrics.size(), 1u);
    EXPECT_EQ(rec.lyrics[0]->text.size(), IAP_MAX_LYRICS_BYTES);
    // The reported total counts the bytes kept and not those sent. Only the truncated flag tells a
    // listener that text was lost.
    EXPECT_EQ(rec.lyrics[0]->totalLength, IAP_MAX_LYRICS_BYTES);
    EXPECT_TRUE(rec.lyrics[0]->truncated);
}

TEST_F(IapArtworkTest, SampleRatesFollowTheTracks) {
    ipod->AskSampleRates();
    ASSERT_TRUE(Until([&] { return ipod->Playback().audioAcks == 1; }));
    sim::IpodPlayback p = ipod->Playback();
    EXPECT_EQ(p.acceptedRates, (std::vector<uint32_t>{32000, 44100, 48000}));
    EXPECT_EQ(p.announcedRate, 44100u);
    EXPECT_TRUE(audio.Rates().empty()) << "44100 is the rate the bridge opened at";
    // Track 0 comes last so that 44100 is a change again and shows up in the list, which it did
    // not at the start.
    for (uint32_t track : {1u, 3u, 0u}) {
        const int acks = ipod->Playback().audioAcks;
        ipod->SelectTrack(track);
        ASSERT_TRUE(Until([&] { return ipod->Playback().audioAcks == acks + 1; }));
    }
    EXPECT_EQ(audio.Rates(), (std::vector<uint32_t>{48000, 22050, 44100}))
        << "22050 was not offered: applied all the same";
    EXPECT_EQ(player->GetSampleRate(), 44100u);
}

TEST_F(IapArtworkTest, DigitalAudioAnswersCarryTheRequestsId) {
    // The two probe commands each draw an id from the shared counter. Their ids can differ by one
    // only if none of the answers in between drew one.
    IapCommand before(0, 0x11, "probe");
    FromIpod(10, 0x02, {}, 0, 0x0102);
    ASSERT_TRUE(Until([&] { return !WithTid(0x0102).empty(); }));
    // The three rates as 32-bit big-endian values: 0x7D00 is 32000, 0xAC44 is 44100 and 0xBB80 is
    // 48000.
    EXPECT_EQ(WithTid(0x0102), (Bytes{10, 0x03, 0, 0, 0x7D, 0x00, 0, 0, 0xAC, 0x44, 0, 0, 0xBB, 0x80}));
    const Bytes rate48k{0, 0, 0xBB, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    FromIpod(10, 0x04, rate48k, 0, 0x0201);
    FromIpod(10, 0x04, rate48k, 0, 0x0202);
    ASSERT_TRUE(Until([&] { return !WithTid(0x0202).empty(); }));
    EXPECT_EQ(WithTid(0x0201), (Bytes{10, 0x00, 0x00, 0x04}));
    EXPECT_EQ(WithTid(0x0202), (Bytes{10, 0x00, 0x00, 0x04})) << "both acknowledged";
    EXPECT_EQ(audio.Rates(), (std::vector<uint32_t>{48000})) << "the bridge changed once";
    IapCommand after(0, 0x11, "probe");
    // The sum is computed as int, so the cast is needed for the case where the counter wraps from
    // 0xFFFF to 0.
    EXPECT_EQ(after.packet.transactionId, uint16_t(before.packet.transactionId + 1))
        << "the answers took no id of the counter";
    FromIpod(10, 0x04, {0, 0}, 0, 0x0203); // too short for a rate: acknowledged, nothing applied
    ASSERT_TRUE(Until([&] { return !WithTid(0x0203).empty(); }));
    EXPECT_EQ(audio.Rates().size(), 1u);
}

} // namespace

namespace {

// Every handler with every cut of a full message: nothing is read past a message's end (the
// sanitizers watch) and a cut message changes no state it cannot read.
TEST_F(IapArtworkTest, CutMessagesAreNeverReadPastTheirEnd) {
    using Handler = void (IapPlayer::*)(IapRefPtr<IapMessage>);
    struct Row {
        Bytes full;
        Handler handler;
    };
    // Both requests are made before the loop, so the artwork and lyrics handlers meet the cut
    // messages after a request and not only in a new player.
    player->RequestArtwork(9, 1);
    player->RequestLyrics(9);
    Bytes art{4, 0x00, 0x11};
    // A 2x2 image with rows of 4 bytes needs 8 data bytes, and even the full packet brings only 3,
    // so no cut of it can complete an image.
    const Bytes first{0, 0, 2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 4, 1, 2, 3};
    art.insert(art.end(), first.begin(), first.end());
    const Row rows[] = {
        {{4, 0x00, 0x27, 0x01, 0, 0, 0, 7}, &IapPlayer::OnPlayStatusNotification},
        {{4, 0x00, 0x27, 0x04, 0, 0, 0x10, 0}, &IapPlayer::OnPlayStatusNotification},
        {{4, 0x00, 0x27, 0x06, 0x0A}, &IapPlayer::OnPlayStatusNotification},
        {{4, 0x00, 0x1D, 0, 0, 0x10, 0, 0, 0, 0x08, 0, 1}, &IapPlayer::OnReturnPlayStatus},
        {{4, 0x00, 0x1F, 0, 0, 0, 9}, &IapPlayer::OnReturnTrackIndex},
        {{4, 0x00, 0x36, 0, 0, 0, 9}, &IapPlayer::OnReturnNumPlayingTracks},
        {{4, 0x00, 0x21, 'a', 'b'}, &IapPlayer::OnReturnTitle},
        {{4, 0x00, 0x2D, 1}, &IapPlayer::OnReturnShuffle},
        {{3, 0x09, 0x07, 1}, &IapPlayer::OnRemoteEvent},
        {{4, 0x00, 0x01, 0x04, 0x00, 0x26}, &IapPlayer::OnNotificationAck},
        {{10, 0x04, 0, 0, 0x56, 0x22}, &IapPlayer::OnNewAudioAttributes},
        {{4, 0x00, 0x0F, 0, 1, 2, 0, 9, 0, 9}, &IapPlayer::OnArtworkFormats},
        {art, &IapPlayer::OnArtworkData},
        {{4, 0x00, 0x01, 0x04, 0x00, 0x10}, &IapPlayer::OnArtworkAck},
        {{4, 0x00, 0x0D, 0x00, 0, 0, 0, 4}, &IapPlayer::OnTrackInfo},
        {{4, 0x00, 0x0D, 0x04, 0x00, 0, 0, 'z'}, &IapPlayer::OnTrackInfo},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.full[1]) << "/" << int(r.full[2]));
        // The shortest cut keeps three bytes, enough for the lingo and a two-byte command, and the
        // full message itself is never passed. The 7-byte track index message, for example, is
        // tried with 3, 4, 5 and 6 bytes. Lingo 10 has a one-byte command here, so its shortest
        // cut already holds one payload byte.
        for (size_t n = 3; n < r.full.size(); ++n) {
            IapRefPtr<IapMessage> m = IapMessage::FromPacket(Bytes(r.full.begin(), r.full.begin() + long(n)));
            ASSERT_TRUE(m);
            // A cut copy of the message: its data is the prefix exactly, on the heap.
            (player.Get()->*r.handler)(m);
        }
    }
    EXPECT_EQ(player->GetTrackIndex(), -1) << "no cut index was taken";
    EXPECT_EQ(player->GetPosition(), 0u);
    EXPECT_EQ(player->GetSampleRate(), 44100u);
    EXPECT_EQ(player->ArtworkFormatCount(), 0u);
}

} // namespace
