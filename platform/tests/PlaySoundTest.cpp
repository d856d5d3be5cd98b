// PlaySound on the memory device under the virtual clock: what reaches the device, one sound at a
// time, stop, loop; and the wave-file reader against malformed files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Sound.h"
#include "platform/Windows.h"

namespace {

// RIFF bytes: a "fmt " chunk of tag/channels/rate/bits, then the chunks given.
std::string Riff(const std::string& chunks) {
    std::string w = "RIFF";
    // The RIFF length counts "WAVE" and the chunks, but not the 8 bytes before them. For Pcm(100)
    // that is 4 + 24 + 108 = 136 in a string of 144 bytes. It is written low byte first.
    const uint32_t n = static_cast<uint32_t>(4 + chunks.size());
    for (int i = 0; i < 4; ++i)
        w.push_back(static_cast<char>(n >> (8 * i)));
    return w + "WAVE" + chunks;
}
// The length field is given apart from the body, so a case can declare more bytes than it
// supplies. No pad byte is added after an odd body; the caller appends it.
std::string Chunk(const char* id, const std::string& body, uint32_t len) {
    std::string c(id, 4);
    for (int i = 0; i < 4; ++i)
        c.push_back(static_cast<char>(len >> (8 * i)));
    return c + body;
}
std::string Chunk(const char* id, const std::string& body) {
    return Chunk(id, body, static_cast<uint32_t>(body.size()));
}
std::string Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits) {
    std::string b;
    // Appends the low n bytes of v, lowest first, as RIFF fields are stored.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(tag, 2);
    put(ch, 2);
    put(rate, 4);
    // Bytes per second, then bytes per frame. For 2 channels of 16 bits at 8000 Hz these are 32000
    // and 4.
    put(rate * ch * bits / 8, 4);
    put(ch * bits / 8, 2);
    put(bits, 2);
    return Chunk("fmt ", b);
}
// At 8000 Hz, one channel and 8 bits, one byte is one frame, so n bytes last n / 8000 seconds. The
// tests below take their times from this.
std::string Pcm(size_t n) {
    return Riff(Fmt(1, 1, 8000, 8) + Chunk("data", std::string(n, '\x40')));
}

TEST(WaveFileReader, ReadsPcmAndRefusesWhatIsNot) {
    // dataSize is compared only where ok is true. In the case with a declared length of 1000, 10
    // bytes are present and a frame is 4, so 8 are usable: the reader trims to the end of the file
    // first and then to whole frames.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        size_t dataSize;
    } cases[] = {
        {"plain", Pcm(100), true, 100},
        {"other chunk first, odd length padded",
         Riff(Chunk("LIST", std::string(3, 'x')) + std::string(1, '\0') + Fmt(1, 2, 8000, 16) +
              Chunk("data", std::string(64, '\0'))),
         true, 64},
        {"data longer than the file: what is there, whole frames",
         Riff(Fmt(1, 2, 8000, 16) + Chunk("data", std::string(10, '\0'), 1000)), true, 8},
        {"not RIFF", "RIFX" + Pcm(10).substr(4), false, 0},
        {"not PCM", Riff(Fmt(3, 1, 8000, 32) + Chunk("data", std::string(8, '\0'))), false, 0},
        {"no channels", Riff(Fmt(1, 0, 8000, 8) + Chunk("data", std::string(8, '\0'))), false, 0},
        {"12-bit", Riff(Fmt(1, 1, 8000, 12) + Chunk("data", std::string(8, '\0'))), false, 0},
        {"data before fmt", Riff(Chunk("data", std::string(8, '\0')) + Fmt(1, 1, 8000, 8)), false, 0},
        {"fmt cut short", Riff(Chunk("fmt ", std::string(8, '\0'), 16)), false, 0},
        {"no data", Riff(Fmt(1, 1, 8000, 8)), false, 0},
        {"empty data", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", "")), false, 0},
        {"a chunk length past the end", Riff(Chunk("LIST", "ab", 0xFFFFFFF0u)), false, 0},
        {"header only", "RIFF", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::WaveFile w;
        std::string why;
        EXPECT_EQ(
            plat::ParseWaveFile(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size(), &w, &why),
            c.ok)
            << why;
        if (c.ok) {
            EXPECT_EQ(w.dataSize, c.dataSize);
            // The range reported must lie inside the buffer even when the chunk claims more than
            // the file holds.
            EXPECT_LE(w.dataOffset + w.dataSize, c.bytes.size());
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

// Sounds go to a memory device that the tests read back by the name "snd". Time passes only when a
// test advances the virtual clock, so how much has played depends on the steps taken and not on
// the machine's speed.
class PlaySoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(0);
        plat::SetWaveDeviceName(1, "memory:snd");
        // Played bytes pile up in the device, so each test starts by emptying it.
        plat::WaveMemoryClear();
    }
    void TearDown() override {
        // The sound is stopped first, while its device and the virtual clock are still in place.
        PlaySound(nullptr, nullptr, 0);
        plat::SetWaveDeviceName(1, "");
        plat::UseRealClock();
    }
    // The stream is a temporary, destroyed at the end of the statement, so the file is closed
    // before PlaySound opens it.
    void Put(const char* name, const std::string& bytes) {
        std::ofstream(unit.Host(std::string("ResidentFlash/") + name), std::ios::binary) << bytes;
    }
    uint64_t Played() { return plat::WaveMemoryPlayed("snd").size(); }
    plat::ScopedTempUnit unit;
};

TEST_F(PlaySoundTest, AnAsyncSoundPlaysAtItsPaceAndANewOneReplacesIt) {
    Put("a.wav", Pcm(8000)); // 1 s
    Put("b.wav", Pcm(800));  // 0.1 s
    ASSERT_TRUE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_FILENAME));
    // Half of the one-second sound, so the device must hold fewer than its 8000 bytes.
    plat::AdvanceClock(500);
    EXPECT_TRUE(plat::IsSoundPlaying());
    EXPECT_LT(Played(), 8000u) << "not before its time";
    ASSERT_TRUE(PlaySound(u"\\ResidentFlash\\b.wav", nullptr, SND_ASYNC | SND_FILENAME));
    // Long enough for both sounds to finish, had the first gone on. A total below 8800 thus proves
    // that the first was cut, and at least 800 is consistent with the second playing to its end.
    plat::AdvanceClock(2000);
    EXPECT_FALSE(plat::IsSoundPlaying());
    EXPECT_LT(Played(), 8000u + 800u) << "the first sound was cut off";
    EXPECT_GE(Played(), 800u) << "the second played whole";
    plat::WaveMemoryClear();
    ASSERT_TRUE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_FILENAME));
    // One second of sound and 100 ms to spare; an exact 8000 rules out both a lost tail and a
    // repeat.
    plat::AdvanceClock(1100);
    EXPECT_EQ(Played(), 8000u) << "a whole sound, once";
    EXPECT_FALSE(plat::IsSoundPlaying());

    plat::WaveMemoryClear();
    ASSERT_TRUE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_FILENAME));
    plat::AdvanceClock(200);
    // A null name stops the current sound and counts as success.
    EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
    EXPECT_FALSE(plat::IsSoundPlaying());
    const uint64_t stopped = Played();
    plat::AdvanceClock(2000);
    EXPECT_EQ(Played(), stopped) << "nothing after the stop";
}

TEST_F(PlaySoundTest, LoopNoStopAndFailures) {
    Put("a.wav", Pcm(800));
    ASSERT_TRUE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_LOOP | SND_FILENAME));
    // The sound lasts 0.1 s, so a second has room for ten passes; five are asked for, which leaves
    // slack for the device's buffering.
    plat::AdvanceClock(1000);
    EXPECT_GE(Played(), 5u * 800) << "looped";
    EXPECT_TRUE(plat::IsSoundPlaying());
    EXPECT_FALSE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_NOSTOP | SND_FILENAME));
    EXPECT_TRUE(plat::IsSoundPlaying()) << "SND_NOSTOP leaves the playing sound";
    // Ends the loop, which would otherwise go on adding bytes to the counts below.
    PlaySound(nullptr, nullptr, 0);

    EXPECT_FALSE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_LOOP | SND_FILENAME))
        << "loop needs async";
    EXPECT_FALSE(PlaySound(u"\\ResidentFlash\\none.wav", nullptr, SND_ASYNC | SND_FILENAME));
    // The header is well formed up to "WAVE", but the four bytes after it are too few for a chunk
    // header.
    Put("bad.wav", "RIFF1234WAVEjunk");
    EXPECT_FALSE(PlaySound(u"\\ResidentFlash\\bad.wav", nullptr, SND_ASYNC | SND_FILENAME));
    // With the device refusing to open, PlaySound still returns TRUE. The return value of an
    // asynchronous call therefore does not prove that a sound is heard; the empty device shows it.
    plat::InjectWaveFailure("waveOutOpen", 0, 1);
    plat::WaveMemoryClear();
    EXPECT_TRUE(PlaySound(u"\\ResidentFlash\\a.wav", nullptr, SND_ASYNC | SND_FILENAME));
    plat::AdvanceClock(500);
    EXPECT_EQ(Played(), 0u) << "no device: nothing plays and nothing hangs";
    plat::ClearWaveFailures();

    // With SND_MEMORY the pointer is the wave image itself and not a name, hence the cast. The
    // string stays alive until the sound is over: 400 bytes take 50 ms. The device was emptied
    // above and nothing has played since, so the count is this sound's alone.
    const std::string mem = Pcm(400);
    ASSERT_TRUE(PlaySound(reinterpret_cast<const WCHAR*>(mem.data()), nullptr, SND_ASYNC | SND_MEMORY));
    plat::AdvanceClock(500);
    EXPECT_EQ(Played(), 400u);
}

} // namespace
