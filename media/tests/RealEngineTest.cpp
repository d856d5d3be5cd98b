// The controller and the ring-tone player over the real engine library, loaded from the unit as
// the program loads it: a stick of music plays and resumes, refused video, the ring tone loops.
#include <unistd.h>

#include <cstring>

#include "MediaFixture.h"
#include "media/SndPlayer.h"
#include "media/engine/EngineTesting.h"

namespace mediatest {
namespace {

// Drives playback through the controller and judges it by the engine's own frame counters as well
// as by the controller's state. The counters and the fault switch are two functions looked up by
// name in the loaded module, so SetUp installs the library, loads it and then resolves them. The
// playback tests put files, settings and any starting fault in place before MakeController, send a
// command, and poll with AdvanceUntil under a time limit. Teardown runs the other way: the
// ring-tone player, then the base fixture, then the module whose code they use.
class RealEngineTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        ASSERT_TRUE(InstallMediaEngine(MIREVO_CSRMEDIA_SO));
        HMODULE m = LoadLibrary(CSR_MEDIA_LIBRARY);
        ASSERT_NE(nullptr, m);
        m_stats = reinterpret_cast<PFN_CSRMediaGetStats>(GetProcAddress(m, "CSRMediaGetStats"));
        m_faults = reinterpret_cast<PFN_CSRMediaSetFaults>(GetProcAddress(m, "CSRMediaSetFaults"));
        ASSERT_TRUE(m_stats && m_faults);
        m_faults("");
        m_module = m;
    }
    void TearDown() override {
        // Covers a test that stopped at a failed ASSERT before its own delete; after a normal run
        // the pointer is null and this does nothing. It comes before the base TearDown because the
        // player was built on the controller's engine root.
        delete m_snd;
        m_snd = nullptr;
        MediaTest::TearDown();
        // Must run before FreeLibrary, as the pointer leads into that module. Both checks are
        // needed because TearDown also runs when SetUp stopped at a failed ASSERT.
        if (m_faults) m_faults("");
        if (m_module) FreeLibrary(m_module);
    }
    // Copies a test file onto the unit under another name and hands back Put's path, which tests
    // compare with Current(). A missing or empty source fails the test but does not stop it.
    std::u16string Media(const std::string& name, const std::string& as) {
        std::ifstream in(std::string(MIREVO_TEST_MEDIA) + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty()) << name;
        return Put(as, bytes);
    }
    // A null player gives all zeros, so a polling condition can call this before the controller
    // has a player.
    CSRMediaStats Stats(ICMPlayer* p) {
        CSRMediaStats s{};
        if (p) m_stats(p, &s);
        return s;
    }
    // A null file name becomes an empty string, since building a u16string from null is undefined.
    std::u16string Current() { return m_ctl->GetCurrentFile() ? m_ctl->GetCurrentFile() : u""; }

    HMODULE m_module = nullptr;
    PFN_CSRMediaGetStats m_stats = nullptr;
    PFN_CSRMediaSetFaults m_faults = nullptr;
    CSndPlayer* m_snd = nullptr;
};

TEST_F(RealEngineTest, TheUnitsEngineCopyFollowsTheBuild) {
    const std::string copy = m_unit->Host("Windows/CSRMedia.so");
    std::ifstream built(MIREVO_CSRMEDIA_SO, std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    // Reads the copy afresh at each call, so the same check serves after each install attempt.
    auto held = [&] {
        std::ifstream in(copy, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(want, held());
    // Replaced as an update would replace it (the loaded one stays mapped).
    std::filesystem::remove(copy);
    // The temporary stream closes at the end of this statement, so the old text is fully on disk
    // before the install compares or replaces it.
    std::ofstream(copy, std::ios::binary) << "an older engine";
    EXPECT_TRUE(InstallMediaEngine(MIREVO_CSRMEDIA_SO));
    EXPECT_EQ(want, held());
    EXPECT_FALSE(InstallMediaEngine("/nonexistent/CSRMedia.so"));
    EXPECT_EQ(want, held()); // a failed refresh keeps what the unit has
}

TEST_F(RealEngineTest, StickOfMusicPlaysAudiblyAndResumesAfterARestart) {
    const std::u16string tagged = Media("tagged.mp3", "music/a tagged.mp3");
    Media("plain.mp3", "music/b plain.mp3");
    Media("tall.mp4", "music/c tall.mp4"); // not music: not listed
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    const uint64_t chosen = plat::NowMs();
    m_ctl->OnMediaPlayerCommand(2, 8);
    // Waits for audible frames rather than for IsPlaying, so the time measured below ends at real
    // sound and not at a state change.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats(m_ctl->GetPlayer()).audibleFrames > 0; }, 8000));
    const uint64_t audibleMs = plat::NowMs() - chosen;
    EXPECT_EQ(tagged, Current());
    Advance(300);
    const MediaDisplay d = m_ctl->GetDisplay();
    EXPECT_EQ(u"Test Title", d.title);
    EXPECT_EQ(u"Test Artist", d.artist);
    EXPECT_EQ(u"Test Album", d.album);
    EXPECT_GT(d.coverBytes, 0);
    // Three files are on the stick but the total is 2, because the mp4 is left out of the music
    // list.
    EXPECT_EQ(u"1/2", d.trackIndex);
    RecordProperty("first_audible_ms", static_cast<int>(audibleMs));
    // Stick chosen to sound: the walk, 1 s of open delay, the parser, the engine's start.
    EXPECT_LT(audibleMs, 3000u);

    Advance(1500);
    m_ctl->OnSystemPowerStatePrepare(0);
    // Destroying the controller and making a new one stands for the restart. Only what went into
    // the settings carries the position across, so it is read from there.
    DestroyController();
    const DWORD saved = m_settings->GetWord(Settings::iAudioPosUSB1);
    EXPECT_GE(saved, 1u);
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(tagged, Current());
    // It goes on from there.
    EXPECT_TRUE(AdvanceUntil([&] { return m_ctl->GetDisplay().elapsed >= static_cast<int>(saved); }, 1500));

    // At its end the next file follows.
    ASSERT_TRUE(AdvanceUntil(
        [&] { return Current() == u"\\USB Disk\\music\\b plain.mp3" && m_ctl->IsPlaying(); }, 8000));
}

TEST_F(RealEngineTest, VideoTallerThan1080AndRefusedCodecsShowInvalid) {
    Media("tall.mp4", "a tall.mp4");
    Media("mpeg2.mpg", "b mpeg2.mpg");
    m_settings->SetWord(Settings::idMediaCategory, 2);
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    m_ctl->OnMediaPlayerCommand(2, 8);
    // The count is polled for exactly 1 so that the checks below see the first file while it is
    // still the current one.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetFailureCount() == 1; }, 8000));
    EXPECT_EQ(u"\\USB Disk\\a tall.mp4", Current());
    EXPECT_EQ(2, m_ctl->GetDisplay().statusText);
    // No second command is sent: after the first failure the controller has to move on to the next
    // file by itself.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetFailureCount() == 2; }, 9000));
    EXPECT_EQ(u"\\USB Disk\\b mpeg2.mpg", Current());
}

TEST_F(RealEngineTest, VideoIsDrawnIntoTheWindowOnlyWhileItMayBeSeenAndTheSoundGoesOn) {
    Media("video.mp4", "clip.mp4");
    m_settings->SetWord(Settings::idMediaCategory, 2);
    m_settings->SetWord(Settings::idCurPanel, 0x20000);
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    m_ctl->OnParkingBrakeChange(1);
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return Stats(m_ctl->GetPlayer()).videoFrames > 3; }, 8000));
    ASSERT_TRUE(m_ctl->IsVideoWindowShown());
    m_ctl->SetVideoFullScreen(0);
    Advance(200);
    CSRMediaStats s = Stats(m_ctl->GetPlayer());
    // The 640 x 360 picture kept in its aspect inside the normal rectangle (550 x 330 at 800 x 480).
    EXPECT_EQ(550, s.videoWidth);
    // Width is the limit: 550 x 360 / 640 = 309.4, cut to 309. Filling the height of 330 would
    // need a width of about 587, more than the rectangle has.
    EXPECT_EQ(309, s.videoHeight);
    // Driving: no more pictures, the sound plays on.
    m_ctl->OnParkingBrakeChange(0);
    // Lets the change take effect before the counters are sampled; one further picture is still
    // tolerated below.
    Advance(100);
    const CSRMediaStats hidden = Stats(m_ctl->GetPlayer());
    Advance(600);
    s = Stats(m_ctl->GetPlayer());
    EXPECT_LE(s.videoFrames, hidden.videoFrames + 1);
    // 48000 / 4 is 12000 frames, a quarter second at 48 kHz, well under the 600 ms that passed, so
    // slow delivery does not fail the test.
    EXPECT_GT(s.audioFrames, hidden.audioFrames + 48000 / 4);
    // Parked: pictures again, now full screen.
    m_ctl->OnParkingBrakeChange(1);
    m_ctl->SetVideoFullScreen(1);
    // The lambda holds s by reference, so s must keep the reading taken while hidden until this
    // wait is over; it is refreshed only afterwards.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats(m_ctl->GetPlayer()).videoFrames > s.videoFrames + 3; }, 1000));
    s = Stats(m_ctl->GetPlayer());
    EXPECT_EQ(800, s.videoWidth); // the whole screen's width, 16:9
    // 800 x 9 / 16 = 450, which leaves 30 of the screen's 480 lines unused.
    EXPECT_EQ(450, s.videoHeight);
}

TEST_F(RealEngineTest, RingToneLoopsBesideTheMediaPlayerAndStops) {
    Media("plain.mp3", "a.mp3");
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/MirevoUI/Ring"));
    std::filesystem::copy_file(
        std::string(MIREVO_TEST_MEDIA) + "/sine.wav", m_unit->Host("ResidentFlash/MirevoUI/Ring/Ring.wav"),
        std::filesystem::copy_options::overwrite_existing); // a built-in one may be there
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    // The ring tone is built on the controller's engine root, so both players share one root and
    // this one has to be deleted first.
    m_snd = new CSndPlayer(nullptr, m_ctl->GetEngineRoot(), u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav", 1,
                           1, 0xFFFFFFFF);
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return Stats(m_snd->GetPlayer()).audibleFrames > 0; }, 3000));
    // The 2 s tone plays on past its end: looped.
    Advance(3000);
    const uint64_t frames = Stats(m_snd->GetPlayer()).audioFrames;
    // 44100 x 5 / 2 is 110250 frames, or 2.5 s. One pass of the 2 s tone gives at most 88200, so
    // only a loop can get past this.
    EXPECT_GT(frames, 44100u * 5 / 2);
    EXPECT_TRUE(m_snd->IsPlaying());
    // The music may reach its end during the wait, so ended and opening count as well as playing;
    // what matters is that the ring tone did not knock it out of these states.
    EXPECT_TRUE(m_ctl->IsPlaying() || m_ctl->IsEndOfFile() || m_ctl->IsOpeningFile());
    m_snd->Stop();
    Advance(500);
    const uint64_t stopped = Stats(m_snd->GetPlayer()).audioFrames;
    Advance(1000);
    // The half second above lets sound already under way run out. After that at most 4410 frames,
    // 0.1 s, may be added, where a tone still playing would add about 44100 in this second.
    EXPECT_LE(Stats(m_snd->GetPlayer()).audioFrames, stopped + 44100 / 10);
    delete m_snd; // before the controller's root goes
    m_snd = nullptr;
}

TEST_F(RealEngineTest, FailedEngineStartIsRetriedAtTheNextOpen) {
    m_faults("create");
    Media("plain.mp3", "a.mp3");
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    // A failed engine start leaves the controller usable but without a root; the open that follows
    // the command below has to create it.
    EXPECT_EQ(nullptr, m_ctl->GetEngineRoot());
    m_faults("");
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_NE(nullptr, m_ctl->GetEngineRoot());
}

TEST_F(RealEngineTest, TwoHundredUnplayableFilesKeepMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed memory resident: CTest runs this with it off.
    const char* asan = getenv("ASAN_OPTIONS");
    if (!asan || !strstr(asan, "quarantine_size_mb=0"))
        GTEST_SKIP() << "needs ASAN_OPTIONS quarantine_size_mb=0";
#endif
    std::ifstream in(std::string(MIREVO_TEST_MEDIA) + "/plain.mp3", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < 200; ++i)
        Put("bad" + std::to_string(1000 + i) + ".mp3", bytes);
    // The files are good copies of a playable track, so the failures come from this fault and not
    // from their content.
    m_faults("open");
    ASSERT_NO_FATAL_FAILURE(MakeController(true));
    m_ctl->OnMediaPlayerCommand(2, 8);
    // The second field of statm is the resident size in pages, hence the multiplication by the
    // page size to get bytes.
    auto rss = [] {
        long pages = 0, resident = 0;
        FILE* f = fopen("/proc/self/statm", "re");
        if (f) {
            if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            fclose(f);
        }
        return resident * sysconf(_SC_PAGESIZE);
    };
    // Allows 7 s for each file. The baseline is taken after 20 failures so that one-time
    // allocations and warmed caches do not count as growth.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetFailureCount() >= 20; }, 20 * 7000));
    const long before = rss();
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetFailureCount() >= 200; }, 180 * 7000));
    const long after = rss();
    RecordProperty("rss_growth_kb", static_cast<int>((after - before) / 1024));
    // 4 MiB over the remaining 180 files is about 23 KB each, so a leak of a larger buffer per
    // failed open shows up.
    EXPECT_LT(after - before, 4L << 20);
}

// A stick written on a computer in another code page: its names are not UTF-8. The library shows
// them in the unit's code page and the player opens the file by its own bytes.
TEST_F(RealEngineTest, FileNamesInTheUnitsCodePagePlayFromTheLibrary) {
    // Each case gives a code page, the raw name bytes on the stick and the name expected on
    // screen. In the second, ten bytes before the dot become five characters, and some second
    // bytes are plain ASCII values such as 0x4E, so the name cannot be converted byte by byte.
    const struct {
        const char* acp;
        std::string bytes;
        std::u16string shown;
    } cases[] = {
        {"1252", "Caf\xE9 cr\xE8me.mp3", u"Café crème.mp3"},
        {"932", "\x83\x4E\x83\x89\x83\x56\x83\x62\x83\x4E.mp3", u"クラシック.mp3"}, // Shift-JIS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acp);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                                 nullptr, 0, 0, nullptr, &key, nullptr));
        const std::u16string acp = plat::FromUtf8(c.acp);
        // The size is in bytes and includes the terminating null: "932" is 4 characters, so 8
        // bytes. The value is written before MakeController, so the new controller starts with the
        // code page already set.
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, u"ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(acp.c_str()),
                                               DWORD((acp.size() + 1) * sizeof(WCHAR))));
        RegCloseKey(key);
        // Empties the stick of the previous case's file, which would otherwise break the count of
        // one track below.
        for (const auto& e : std::filesystem::directory_iterator(m_unit->Host("USB Disk")))
            std::filesystem::remove_all(e.path());
        Media("plain.mp3", c.bytes);
        ASSERT_NO_FATAL_FAILURE(MakeController(true));
        m_ctl->OnMediaPlayerCommand(2, 8);
        EXPECT_TRUE(AdvanceUntil([&] { return Stats(m_ctl->GetPlayer()).audibleFrames > 0; }, 8000));
        EXPECT_EQ(u"\\USB Disk\\" + c.shown, Current());
        // Fatal on purpose, since the next line takes item 0 and needs the list to have one.
        ASSERT_EQ(1, m_lib->GetTrackList().GetItemCount());
        EXPECT_EQ(c.shown, std::u16string(m_lib->GetTrackList().GetItemAt(0)->GetName()));
        // Each case gets its own controller, so nothing read under the previous code page is
        // carried into the next pass.
        DestroyController();
    }
}

} // namespace
} // namespace mediatest
