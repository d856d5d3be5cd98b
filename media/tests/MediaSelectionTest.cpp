// Which device and category play: arrival and removal of volumes, the automatic play after power-on,
// the other category tried when a device has none of the current one, and the resume of each
// device's last file at its position across removals and restarts.
#include "MediaFixture.h"

namespace mediatest {
namespace {

// The tests share one pattern: files are put on a volume and scripted in the fake, MakeController
// builds the page and controller, a command or a device notification starts the choice, and
// advancing the time lets timers and walks run. Results are read from the controller, the
// settings, the recorded messages and the fake's seek list.
class SelectionTest : public MediaTest {
  protected:
    // Replaces whatever script the path had. PutOn registers a default one, so a test that wants a
    // video or a longer file must call this after PutOn, or the default would win.
    void Script(const std::u16string& path, fake::FileScript s = {}) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[path] = s;
    }
    // A file on any volume folder of the unit; returns its unit path.
    std::u16string PutOn(const std::string& volume, const std::string& relative) {
        // The same file gets two names: the host path, where the byte is really written, and the
        // unit path the controller works with. "USB Disk" with "sub/b.mp3" becomes \USB
        // Disk\sub\b.mp3, since every slash is turned into a backslash below.
        const std::filesystem::path p = m_unit->Host(volume + "/" + relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "x";
        std::string unit = "\\" + volume + "\\" + relative;
        for (char& c : unit)
            if (c == '/') c = '\\';
        const std::u16string u = U(unit);
        Script(u);
        return u;
    }
    // Creates the folder even when the volume is absent, and never deletes it, so files put there
    // survive a removal and are back with the next insertion.
    void Volume(const std::string& name, bool present) {
        std::filesystem::create_directories(m_unit->Host(name));
        plat::SetVolumePresent(U(name).c_str(), present);
        // A name that is none of the first three gets 15, so a misspelt volume would silently
        // count as the navigation card.
        const int id = name == "USB Disk" ? 8 : name == "USB Disk2" ? 14 : name == "MEDIA CARD" ? 9 : 15;
        // With no library page yet, just the platform learns of the volume. A test that calls this
        // before MakeController has to set the page's source itself afterwards.
        if (m_lib) m_lib->SetSourceAvailable(id, present ? 1 : 0);
    }
    // A null file name becomes an empty string, so comparisons need no check of their own.
    std::u16string Current() { return m_ctl->GetCurrentFile() ? m_ctl->GetCurrentFile() : u""; }
    // All three conditions must hold at the same moment: the name alone could already match while
    // the file is still being opened. Returns false when the time runs out.
    bool PlaysFile(const std::u16string& path, DWORD ms = 6000) {
        return AdvanceUntil(
            [&] { return Current() == path && m_ctl->IsPlaying() && !m_ctl->IsOpeningFile(); }, ms);
    }
    // Returns a copy taken under the lock, so the caller can compare it while the fake goes on
    // being used.
    std::vector<LONG> Seeks() {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return m_fake->seeks;
    }
    // Looks through everything recorded since the last clear, so a test that means one particular
    // step clears the record just before it.
    bool SwitchedTo(int cls, int page) {
        for (const Sent& s : Of(WM_SWITCH_PAGE))
            if (s.cls == cls && s.page == page) return true;
        return false;
    }
};

TEST_F(SelectionTest, ArrivingVolumeBecomesTheCurrentDeviceAndShowsThePlayingPage) {
    struct Case {
        const char* driver;
        const char* volume;
        int id; // 0: ignored
    };
    const Case cases[] = {
        {"DSK2:", "USB Disk", 8},   {"DSK3:", "USB Disk2", 14}, {"DSK9:", "MEDIA CARD", 9},
        {"DSK8:", "GPS CARD", 0},   // the navigation card is never chosen on arrival
        {"dsk9:", "MEDIA CARD", 0}, // the names are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        // Each case gets a fresh fake, and m_fake has to be fetched again after the reset. PutOn
        // comes later in the loop, so its script lands in the new one.
        fake::Reset();
        m_fake = &fake::Current();
        Record().clear();
        ASSERT_NO_FATAL_FAILURE(MakeController());
        Volume(c.volume, true);
        const std::u16string file = PutOn(c.volume, "song.mp3");
        m_ctl->OnDeviceArrivedReady(plat::FromUtf8(c.driver).c_str());
        if (c.id) {
            EXPECT_EQ(c.id, m_ctl->GetPendingMediaType()); // deferred through the 600 ms timer
            EXPECT_EQ(3, m_main->GetStatus());             // "Loading..."
            // The two steps bracket the timer: at 560 ms the choice must still be pending, at 660
            // ms it must have been taken.
            Advance(560);
            EXPECT_EQ(c.id, m_ctl->GetPendingMediaType());
            Advance(100); // timer 126, 600 ms
            EXPECT_EQ(0, m_ctl->GetPendingMediaType());
            EXPECT_TRUE(PlaysFile(file));
            EXPECT_TRUE(SwitchedTo(2, 0));
            EXPECT_EQ(c.id, m_ctl->GetMediaType());
            EXPECT_EQ(c.id, m_main->GetDevice());
        } else {
            // Waits well past the 600 ms of the timer, so that a choice which was merely deferred
            // would show up here as well.
            Advance(2000);
            EXPECT_EQ(0, m_ctl->GetMediaType());
            EXPECT_FALSE(SwitchedTo(2, 0));
        }
        DestroyController();
        // Other volumes are taken out again so that the next case does not find them; the first
        // stick stays present.
        if (std::string(c.volume) != "USB Disk") Volume(c.volume, false);
    }
}

TEST_F(SelectionTest, ResumeRecordPlaysItsFileAtItsPositionElseTheFirstFile) {
    struct Case {
        const char* name;
        std::u16string file;
        DWORD seconds;
        std::u16string plays;
        LONG seek; // -1: none
    };
    PutOn("USB Disk", "a.mp3");
    PutOn("USB Disk", "sub/b.mp3");
    const Case cases[] = {
        {"record", u"\\USB Disk\\sub\\b.mp3", 4, u"\\USB Disk\\sub\\b.mp3", 4000},
        {"no record", u"", 0, u"\\USB Disk\\a.mp3", -1},
        {"file gone", u"\\USB Disk\\gone.mp3", 7, u"\\USB Disk\\a.mp3", -1},
        {"other device's file", u"\\MEDIA CARD\\a.mp3", 7, u"\\USB Disk\\a.mp3", -1},
    };
    // The files were put on the stick once, before the loop, but the reset drops their scripts
    // with the old fake, so both are registered again for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        m_fake = &fake::Current();
        Script(u"\\USB Disk\\a.mp3");
        Script(u"\\USB Disk\\sub\\b.mp3");
        // The record is a pair, file and whole seconds, and must be stored before the controller
        // is made and the device chosen. Seeks are in milliseconds: 4 s stored gives one seek to
        // 4000.
        m_settings->SetString(Settings::strAudioFileUSB1, c.file.c_str());
        m_settings->SetWord(Settings::iAudioPosUSB1, c.seconds);
        ASSERT_NO_FATAL_FAILURE(MakeController());
        m_ctl->OnMediaPlayerCommand(2, 8);
        EXPECT_TRUE(PlaysFile(c.plays));
        Advance(300); // the load-ready step performs the resume
        const std::vector<LONG> seeks = Seeks();
        // Compares the whole list, so a second seek fails the test as much as a missing one. A
        // record that cannot be used must not leave its 7 s behind for the first file.
        if (c.seek < 0)
            EXPECT_TRUE(seeks.empty());
        else
            EXPECT_EQ(std::vector<LONG>{c.seek}, seeks);
        // The car learns the device and kind when the last file is looked up.
        bool told = false;
        for (const Sent& s : Of(WM_VEHICLE_SOURCE_INFO))
            told |= s.w == 8 && s.l == 17;
        EXPECT_TRUE(told);
        DestroyController();
        // Without this the source message of one case would satisfy the check of the next.
        Record().clear();
    }
}

TEST_F(SelectionTest, RemovalOfThePlayingStickStopsAndPicksAnotherDeviceAfter2500Ms) {
    PutOn("USB Disk", "a.mp3");
    Volume("MEDIA CARD", true);
    const std::u16string card = PutOn("MEDIA CARD", "c.mp3");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    // The card was inserted before the page existed, so Volume could not tell it; without this
    // line the page would not list the card as a candidate.
    m_lib->SetSourceAvailable(9, 1);
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\a.mp3"));
    // Gives the file about two seconds of play, so that the stored position checked after the
    // removal is at least 1.
    Advance(2000);

    // Another device leaving is only reported.
    Record().clear();
    m_ctl->OnDeviceRemovedReady(u"DSK3:");
    plattest::DrainMessages(true);
    EXPECT_TRUE(m_ctl->IsPlaying());
    // Stops the test here if the count is wrong, because the next line indexes the first message.
    ASSERT_EQ(1, Count(WM_SOURCE_AVAILABLE));
    EXPECT_EQ(14u, Of(WM_SOURCE_AVAILABLE)[0].w);

    // The playing stick goes.
    plat::SetVolumePresent(u"USB Disk", false);
    // The files are gone before the controller hears of it, as with a stick pulled out, so the
    // stop and the saving of the position have to work without them.
    std::filesystem::remove_all(m_unit->Host("USB Disk"));
    m_lib->SetSourceAvailable(8, 0);
    Record().clear();
    m_ctl->OnDeviceRemovedReady(u"DSK2:");
    plattest::DrainMessages(true);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    EXPECT_FALSE(m_ctl->IsPlaying());
    EXPECT_EQ(0, m_ctl->GetMediaType());
    EXPECT_EQ(0, m_lib->GetTrackList().GetItemCount());
    EXPECT_TRUE(m_ctl->IsDeviceReselectArmed());
    ASSERT_EQ(1, Count(WM_SOURCE_AVAILABLE));
    EXPECT_EQ(8u, Of(WM_SOURCE_AVAILABLE)[0].w);
    EXPECT_EQ(0, Of(WM_SOURCE_AVAILABLE)[0].l);
    // Its position is kept for its return.
    EXPECT_GE(m_settings->GetWord(Settings::iAudioPosUSB1), 1u);
    EXPECT_EQ(u"\\USB Disk\\a.mp3",
              std::u16string(m_settings->GetString(Settings::strAudioFileUSB1).GetText()));
    // Nothing may be chosen after 2400 ms, and the card must be chosen within the next 300 ms,
    // which brackets the 2500 ms wait.
    Advance(2400);
    EXPECT_EQ(0, m_ctl->GetMediaType());
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetMediaType() == 9; }, 300));
    EXPECT_FALSE(m_ctl->IsDeviceReselectArmed());
    EXPECT_TRUE(PlaysFile(card));
}

TEST_F(SelectionTest, RemovalWithNoOtherDeviceShowsNoMediaDevice) {
    PutOn("USB Disk", "a.mp3");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\a.mp3"));
    plat::SetVolumePresent(u"USB Disk", false);
    std::filesystem::remove_all(m_unit->Host("USB Disk"));
    m_ctl->OnDeviceRemovedReady(u"DSK2:");
    // Just past the 2500 ms wait, so the new choice has been made and has found nothing.
    Advance(2600);
    EXPECT_EQ(0, m_ctl->GetMediaType());
    EXPECT_EQ(0, m_main->GetDevice());
    EXPECT_TRUE(m_lib->IsPlayUIEnabled());
}

TEST_F(SelectionTest, SameStickReinsertedResumesWhereItWasRemoved) {
    fake::FileScript longer;
    // A minute is long enough that the file cannot end, and the next one start, while the test
    // waits for the fifth second.
    longer.durationMs = 60000;
    PutOn("USB Disk", "a.mp3");
    const std::u16string b = PutOn("USB Disk", "b.mp3");
    Script(b, longer);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\a.mp3"));
    // The path travels as a raw pointer in the LPARAM, so the string must stay alive through the
    // call.
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(b.c_str()));
    ASSERT_TRUE(PlaysFile(b));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetDisplay().elapsed >= 5; }, 8000));
    // Out: the folder stays on the host, the volume goes.
    plat::SetVolumePresent(u"USB Disk", false);
    m_lib->SetSourceAvailable(8, 0);
    m_ctl->OnDeviceRemovedReady(u"DSK2:");
    // Read straight after the notification, with no time advanced: the position must be stored by
    // the removal itself, not by a later timer.
    const DWORD saved = m_settings->GetWord(Settings::iAudioPosUSB1);
    EXPECT_GE(saved, 5u);
    // Lets the 2500 ms wait for another device run out, so the return is a new arrival and not a
    // part of that wait.
    Advance(3000);
    {
        std::lock_guard<std::mutex> g(m_fake->lock);
        // Forgets earlier seeks, so that the list compared at the end holds just the one of the
        // resume. The block releases the lock before the controller runs on.
        m_fake->seeks.clear();
    }
    // In again.
    plat::SetVolumePresent(u"USB Disk", true);
    m_lib->SetSourceAvailable(8, 1);
    m_ctl->OnDeviceArrivedReady(u"DSK2:");
    ASSERT_TRUE(PlaysFile(b));
    Advance(300);
    // The resume goes to the whole second that was stored: 5 saved means exactly one seek, to
    // 5000.
    EXPECT_EQ(std::vector<LONG>{static_cast<LONG>(saved * 1000)}, Seeks());
}

TEST_F(SelectionTest, PlayAfterARestartWaitsForTheStoredStickAndResumesIt) {
    fake::FileScript longer;
    longer.durationMs = 60000;
    PutOn("USB Disk", "a.mp3");
    const std::u16string b = PutOn("USB Disk", "b.mp3");
    Script(b, longer);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8); // the stick is the chosen device
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\a.mp3"));
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(b.c_str()));
    ASSERT_TRUE(PlaysFile(b));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetDisplay().elapsed >= 3; }, 8000));
    // The power-off notice comes before the controller is destroyed; position and device are then
    // read from the settings, which outlive it.
    m_ctl->OnSystemPowerStatePrepare(0);
    DestroyController();
    const DWORD saved = m_settings->GetWord(Settings::iAudioPosUSB1);
    ASSERT_GE(saved, 3u);
    EXPECT_EQ(8u, m_settings->GetWord(Settings::iMediaType));
    {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->seeks.clear();
    }

    // The program starts again with the stick still being mounted: it shows up 3 s later.
    plat::SetVolumePresent(u"USB Disk", false);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    plat::LogCapture log;
    m_ctl->OnMediaPlayerCommand(4, 1); // the playing page asks for play: no file yet, automatic play
    Advance(3000);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    plat::SetVolumePresent(u"USB Disk", true);
    // No arrival is reported here: the automatic play has to notice the mounted stick by its own
    // repeated tries, hence the longer limit.
    ASSERT_TRUE(PlaysFile(b, 9000));
    EXPECT_TRUE(log.Contains("bStoredSrcValid=1"));
    Advance(300);
    EXPECT_EQ(std::vector<LONG>{static_cast<LONG>(saved * 1000)}, Seeks());
}

TEST_F(SelectionTest, NoDeviceAtAllEndsInNoSupportedFile) {
    plat::SetVolumePresent(u"USB Disk", false);
    // The stored device is the stick, which never shows up in this test, so the tries run to their
    // end.
    m_settings->SetWord(Settings::iMediaType, 8);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    plat::LogCapture log;
    m_ctl->OnMediaPlayerCommand(4, 1);
    // Eight tries a second apart, then none found.
    Advance(7000);
    // Still trying at 7 s; the failure may be logged at any time in the 4 s that follow.
    EXPECT_FALSE(log.Contains("FAILED!!!"));
    ASSERT_TRUE(AdvanceUntil([&] { return log.Contains("FAILED!!!"); }, 4000));
    Advance(100);
    EXPECT_TRUE(log.Contains("bStoredSrcValid=0, GetFirstAvailableDevice=0"));
    EXPECT_EQ(0, m_main->GetDevice());
    EXPECT_EQ(1, m_main->GetStatus());
}

TEST_F(SelectionTest, DeviceWithOnlyVideosSwitchesToVideoAndPlaysItsLastVideo) {
    fake::FileScript video;
    video.video = true;
    PutOn("USB Disk", "a.mp4");
    const std::u16string b = PutOn("USB Disk", "b.mp4");
    // Both files need the video script in place of the default that PutOn gave them.
    Script(b, video);
    Script(u"\\USB Disk\\a.mp4", video);
    m_settings->SetString(57, b.c_str()); // the stick's last video
    m_settings->SetWord(59, 2);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    EXPECT_EQ(1, m_ctl->GetCategory());
    m_ctl->OnMediaPlayerCommand(2, 8);
    // b.mp4 is not the first file, so playing it proves that the stored last video was used. The
    // limit is longer because the music category is tried first.
    ASSERT_TRUE(PlaysFile(b, 9000));
    EXPECT_EQ(2, m_ctl->GetCategory());
    EXPECT_EQ(2u, m_settings->GetWord(Settings::idMediaCategory));
    EXPECT_TRUE(m_main->GetVideoMode());
    bool asked = false;
    for (const Sent& s : Of(WM_VEHICLE_SOURCE_INFO))
        asked |= s.w == 8 && s.l == 32;
    EXPECT_TRUE(asked);
}

// A card inserted while a video of the stick is paused: the page never stays on "Loading...".
TEST_F(SelectionTest, ACardInsertedDuringAPausedVideoDoesNotLeaveThePageLoading) {
    fake::FileScript video;
    video.video = true;
    video.durationMs = 60000;
    const std::u16string a = PutOn("USB Disk", "a.mp4");
    Script(a, video);
    Volume("MEDIA CARD", true);
    const std::u16string c = PutOn("MEDIA CARD", "c.mp4");
    Script(c, video);
    // The card was present just for the setup. Its file stays on the host, and the test starts
    // with the stick alone.
    Volume("MEDIA CARD", false);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(a, 9000));
    ASSERT_EQ(2, m_ctl->GetCategory());
    m_ctl->OnMediaPlayerCommand(4, 2); // pause
    ASSERT_TRUE(AdvanceUntil([&] { return !m_ctl->IsPlaying(); }, 3000));
    Volume("MEDIA CARD", true);
    m_ctl->OnDeviceArrivedReady(u"DSK9:");
    // Leaves ample time for the deferred choice, the walk and the opening of a file. Which state
    // follows is left open; it just must not be 3, the status set on arrival.
    Advance(15000);
    EXPECT_NE(3, m_main->GetStatus())
        << "still Loading... on " << plat::ToUtf8(Current().c_str()) << " playing " << m_ctl->IsPlaying()
        << " type " << m_ctl->GetMediaType();
}

TEST_F(SelectionTest, EmptyDeviceTriesEachCategoryOnceAndStops) {
    Put("readme.txt");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    Advance(15000);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    EXPECT_EQ(1, m_ctl->GetLastFailure()); // "No Supported File Found"
    // Which category it ends on does not matter, so the value is remembered and compared 6 s
    // later; endless switching would show as a change or as a running walk.
    const int category = m_ctl->GetCategory();
    Advance(6000); // no more switching
    EXPECT_EQ(category, m_ctl->GetCategory());
    EXPECT_FALSE(m_ctl->IsBrowsing());
}

TEST_F(SelectionTest, VideoNotAllowedSwitchesAVideoCategoryToMusic) {
    Put("a.mp3");
    fake::FileScript video;
    video.video = true;
    Script(Put("v.mp4"), video);
    Script(u"\\USB Disk\\a.mp3");
    // Stored before the controller is made, so it starts in the video category and picks v.mp4
    // although a music file is there too.
    m_settings->SetWord(Settings::idMediaCategory, 2);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\v.mp4"));
    m_ctl->OnMediaPlayerCommand(11, 0);
    // Checked without advancing the time: the switch to music happens within the command.
    EXPECT_EQ(1, m_ctl->GetCategory());
    EXPECT_FALSE(m_lib->GetVideoAllowed());
    // Video is now refused as a choice.
    m_ctl->OnMediaPlayerCommand(1, 2);
    // A choice can be deferred, so the refusal is checked again after some time and not just at
    // once.
    Advance(1500);
    EXPECT_EQ(1, m_ctl->GetCategory());
}

TEST_F(SelectionTest, ChoosingTheCurrentDeviceAgainResumesInsteadOfWalking) {
    Put("a.mp3");
    Script(u"\\USB Disk\\a.mp3");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(PlaysFile(u"\\USB Disk\\a.mp3"));
    // The first choice walked the stick and left its messages; cleared, the zero count below
    // speaks for the second choice alone.
    Record().clear();
    m_ctl->OnMediaPlayerCommand(2, 8);
    EXPECT_EQ(0, m_ctl->GetPendingMediaType());
    EXPECT_EQ(0, Count(WM_MEDIA_BROWSING_STATE));
    Advance(1000);
    EXPECT_FALSE(m_lib->IsBrowsing());
    EXPECT_TRUE(m_ctl->IsPlaying());
}

TEST_F(SelectionTest, SelectionAwayFromMediaIsAbortedAndTheDuckEnds) {
    Put("a.mp3");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    // Set after the controller is made, so the command meets a source that is no longer media. The
    // second that follows covers the 600 ms timer of a deferred choice.
    m_settings->SetWord(Settings::idCurSRC, 0x30000); // the radio took the source meanwhile
    m_ctl->OnMediaPlayerCommand(2, 8);
    Advance(1000);
    EXPECT_EQ(0, m_ctl->GetMediaType());
    EXPECT_TRUE(m_lib->IsPlayUIEnabled());
    bool ended = false;
    for (const Sent& s : Of(WM_MUTE_MSG))
        ended |= s.w == 0x1001002B && s.l == 1000;
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace mediatest
