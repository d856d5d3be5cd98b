// The media controller's rules over the scripted engine: opening, refusing, ending, stalling,
// resuming, the open-time-out box, the reports to the core and the car, and the mended faults.
#include "MediaFixture.h"
#include "home/SmartBar.h"
#include "platform/Log.h"
#include "sim/ControlServer.h"
#include "sim/MediaControl.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace mediatest {
namespace {

class ControllerTest : public MediaTest {
  protected:
    // Files on the stick with their scripts; then the device is chosen and its walk runs.
    void Script(const std::u16string& path, const fake::FileScript& s) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[path] = s;
    }
    void SelectStick() {
        m_ctl->OnMediaPlayerCommand(2, 8);
        ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->HasMediaStream(); }, 5000));
    }
    bool Playing() {
        return AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 3000);
    }
    std::u16string Current() { return m_ctl->GetCurrentFile() ? m_ctl->GetCurrentFile() : u""; }
};

TEST_F(ControllerTest, ChosenStickPlaysItsFirstFileWithTheTagTexts) {
    fake::FileScript s;
    s.tag = {{u"title", u"Song"}, {u"artist", u"Band"}, {u"album", u"Disc"}};
    s.coverBytes = 300;
    Script(Put("b.mp3"), fake::FileScript{});
    Script(Put("a.mp3"), s);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    ASSERT_TRUE(Playing());
    Advance(200); // the load-ready step
    EXPECT_EQ(u"\\USB Disk\\a.mp3", Current());
    const MediaDisplay d = m_ctl->GetDisplay();
    EXPECT_EQ(4, d.statusText);
    EXPECT_EQ(u"Song", d.title);
    EXPECT_EQ(u"Band", d.artist);
    EXPECT_EQ(u"Disc", d.album);
    EXPECT_EQ(300, d.coverBytes);
    EXPECT_EQ(u"1/2", d.trackIndex);
    // The open's duck (2000 ms) and the ramp once playing.
    bool open = false, ramp = false;
    for (const Sent& m : Of(WM_MUTE_MSG)) {
        open |= m.w == 0x1100002B && m.l == 2000;
        ramp |= m.w == 0x1100002B && m.l == 0x10064;
    }
    EXPECT_TRUE(open && ramp);
    // The volume comes back to full on both channels once playing.
    ASSERT_FALSE(m_fake->volumes.empty());
    EXPECT_EQ(0xFFFFFFFFu, m_fake->volumes.back());
    // Every event went back to the engine.
    Advance(100);
    EXPECT_EQ(m_fake->postedEvents, m_fake->freedEvents);
}

TEST_F(ControllerTest, RefusedFilesShowInvalidAndTheNextFollowsAfterFiveSeconds) {
    struct Case {
        const char* name;
        std::function<void(fake::FileScript&)> make;
        bool plays;
    };
    const Case cases[] = {
        {"unparsable", [](fake::FileScript& s) { s.parses = false; }, false},
        {"player refuses", [](fake::FileScript& s) { s.opens = false; }, false},
        {"no audio, no video", [](fake::FileScript& s) { s.audio = false; }, false},
        {"codec not divx/xvid/h264", [](fake::FileScript& s) { s.video = true, s.codec = u"mpeg2video"; },
         false},
        {"upper-case H264 is not h264", [](fake::FileScript& s) { s.video = true, s.codec = u"H264"; },
         false},
        {"1920x1088", [](fake::FileScript& s) { s.video = true, s.width = 1920, s.height = 1088; }, false},
        {"1920x1080", [](fake::FileScript& s) { s.video = true, s.width = 1920, s.height = 1080; }, true},
        {"xvid in a longer text", [](fake::FileScript& s) { s.video = true, s.codec = u"mpeg4 (xvid)"; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        m_fake = &fake::Current();
        Record().clear();
        fake::FileScript bad;
        c.make(bad);
        Script(Put("1.mp4"), bad);
        Script(Put("2.mp4"), fake::FileScript{});
        m_settings->SetWord(Settings::idMediaCategory, 2);
        ASSERT_NO_FATAL_FAILURE(MakeController());
        m_ctl->OnMediaPlayerCommand(2, 8);
        ASSERT_TRUE(AdvanceUntil([&] { return !Current().empty() && !m_ctl->IsOpeningFile(); }, 6000));
        EXPECT_EQ(u"\\USB Disk\\1.mp4", Current());
        if (c.plays) {
            EXPECT_TRUE(Playing());
            EXPECT_EQ(0, m_ctl->GetFailureCount());
        } else {
            Advance(100);
            EXPECT_EQ(2, m_ctl->GetDisplay().statusText); // "Invalid Media file"
            EXPECT_EQ(1, m_ctl->GetFailureCount());
            EXPECT_EQ(-1, [&] {
                CListItemGL* r = m_lib->GetTrackList().GetItemAt(
                    m_lib->GetTrackList().FindItemByValueText(u"\\USB Disk\\1.mp4"));
                return r ? static_cast<int>(r->GetUserData()) : 0;
            }());
            // Nothing for 5 s, then the next file.
            Advance(4000);
            EXPECT_EQ(u"\\USB Disk\\1.mp4", Current());
            ASSERT_TRUE(AdvanceUntil([&] { return Current() == u"\\USB Disk\\2.mp4"; }, 4000));
            EXPECT_TRUE(Playing());
        }
        DestroyController();
        std::filesystem::remove_all(m_unit->Host("USB Disk"));
        std::filesystem::create_directories(m_unit->Host("USB Disk"));
    }
}

TEST_F(ControllerTest, EndWhenPositionIsWithin200msOfTheDuration) {
    fake::FileScript s;
    s.durationMs = 3000;
    Script(Put("a.mp3"), s);
    Script(Put("b.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    ASSERT_TRUE(Playing());
    // 2.8 s into the file the end is seen, 1 s later the next file opens.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsEndOfFile() != 0; }, 3500));
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == u"\\USB Disk\\b.mp3"; }, 4000));
    EXPECT_EQ(0, m_ctl->GetFailureCount());
}

TEST_F(ControllerTest, StallOfSixEqualPositionsEndsTheFile) {
    fake::FileScript s;
    s.durationMs = 60000;
    s.playback = fake::Playback::Frozen;
    s.frozenAtMs = 1000;
    Script(Put("a.mp3"), s);
    Script(Put("b.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    ASSERT_TRUE(Playing());
    // The position reaches 1000 ms and stays: five equal steps later it still plays.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetDisplay().elapsed == 1; }, 3000));
    Advance(2000);
    EXPECT_FALSE(m_ctl->IsEndOfFile());
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsEndOfFile() != 0; }, 1500));
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == u"\\USB Disk\\b.mp3"; }, 3000));
}

TEST_F(ControllerTest, PlayWithoutAnySignOfLifeFailsAfterSixSteps) {
    fake::FileScript s;
    s.playback = fake::Playback::NoState;
    Script(Put("a.mp3"), s);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    EXPECT_EQ(0, m_ctl->GetFailureCount());
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetFailureCount() == 1; }, 4000));
    EXPECT_EQ(2, m_ctl->GetDisplay().statusText);
}

TEST_F(ControllerTest, ProgressReportsTheTrackToTheCar) {
    Script(Put("a.mp3"), fake::FileScript{});
    Script(Put("b.mp3"), fake::FileScript{});
    Script(Put("c.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    ASSERT_TRUE(Playing());
    Advance(3000);
    const std::vector<Sent> info = Of(WM_VEHICLE_TRACK_INFO);
    ASSERT_FALSE(info.empty());
    const Sent& last = info.back();
    // File 1 of 3: count low, count high, number low, number high in bits 31..0; music 17, seconds, minutes.
    EXPECT_EQ((3u << 24) | (1u << 8), last.w);
    const int seconds = static_cast<int>((last.l >> 16) & 0xFF);
    EXPECT_EQ(17, last.l & 0xFF);
    EXPECT_GE(seconds, 2);
    EXPECT_LE(seconds, 3);
    EXPECT_EQ(0, (last.l >> 24) & 0xFF);
    // And the source: the first stick, music.
    const std::vector<Sent> source = Of(WM_VEHICLE_SOURCE_INFO);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(8u, source.back().w);
    EXPECT_EQ(17, source.back().l);
}

TEST_F(ControllerTest, ResumesAtItsPositionAfterARestart) {
    fake::FileScript s;
    s.durationMs = 60000;
    Script(Put("a.mp3"), s);
    const std::u16string b = Put("b.mp3");
    Script(b, s);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(b.c_str()));
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == b && m_ctl->IsPlaying(); }, 4000));
    Advance(7000);
    m_ctl->OnSystemPowerStatePrepare(0); // power off saves the position
    DestroyController();
    EXPECT_EQ(b, m_settings->GetString(Settings::strAudioFileUSB1).GetText());
    const DWORD saved = m_settings->GetWord(Settings::iAudioPosUSB1);
    EXPECT_GE(saved, 6u);
    EXPECT_LE(saved, 8u);

    m_fake->seeks.clear();
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    EXPECT_EQ(b, Current());
    ASSERT_TRUE(Playing());
    Advance(300);
    ASSERT_FALSE(m_fake->seeks.empty());
    EXPECT_EQ(static_cast<LONG>(saved * 1000), m_fake->seeks.back());
}

TEST_F(ControllerTest, OpenStillRunningAfter15sShowsTheMonitorBox) {
    fake::FileScript slow;
    slow.openDelayMs = 20000;
    const std::u16string a = Put("a.mp3");
    Script(a, slow);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(a.c_str()));
    Advance(14500);
    EXPECT_EQ(0, Count(WM_SHOW_MESSAGE_BOX));
    ASSERT_TRUE(AdvanceUntil([&] { return Count(WM_SHOW_MESSAGE_BOX) == 1; }, 1000));
    const Sent box = Of(WM_SHOW_MESSAGE_BOX)[0];
    EXPECT_EQ(a, box.title);
    const WCHAR* text = GetResourceString(343);
    EXPECT_EQ(
        std::u16string(
            text ? text
                 : u"Mediaplayer encountered an unrecoverable error, \nplease remove the file and retry."),
        box.text);
    // While the open runs, entering a media page shows it again; the open itself goes on and plays.
    m_ctl->OnPanelChanged(0x20001);
    EXPECT_EQ(2, Count(WM_SHOW_MESSAGE_BOX));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_FALSE(m_ctl->IsOpenTimeoutShown());
    m_ctl->OnPanelChanged(0x20001);
    EXPECT_EQ(2, Count(WM_SHOW_MESSAGE_BOX));
}

TEST_F(ControllerTest, FailedEngineCreationIsTriedAgainAtTheNextOpen) {
    m_fake->createFailures = 1;
    Script(Put("a.mp3"), fake::FileScript{});
    Script(Put("b.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    EXPECT_EQ(nullptr, m_ctl->GetEngineRoot());
    m_ctl->OnMediaPlayerCommand(2, 8);
    // The open retries the creation instead of failing for the life of the process.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(2, m_fake->creations);
    EXPECT_NE(nullptr, m_ctl->GetEngineRoot());
}

// The controller goes only once its engine creation ended: the program cannot end while the
// thread that loaded the engine's libraries still runs.
struct CreationGate {
    HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> returned{false};
    ~CreationGate() {
        CloseHandle(entered);
        CloseHandle(release);
    }
};
CreationGate* g_gate = nullptr;

HRESULT HeldCreate(ICMMedia** root) {
    SetEvent(g_gate->entered);
    WaitForSingleObject(g_gate->release, INFINITE);
    const HRESULT r = fake::CreateMedia(root);
    g_gate->returned = true;
    return r;
}

TEST_F(ControllerTest, GoingWaitsForTheEngineCreationToEnd) {
    CreationGate gate;
    g_gate = &gate;
    SetMediaEngineEntry(&HeldCreate);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate.entered, INFINITE));
    // The clock stands still: the destructor waits for the thread, not for a time-out.
    bool createdFirst = false;
    std::promise<void> gone;
    std::future<void> goneFuture = gone.get_future();
    std::thread destroy([&] {
        delete m_ctl;
        createdFirst = gate.returned.load();
        gone.set_value();
    });
    // A destructor that did not wait would be back long before this.
    EXPECT_EQ(std::future_status::timeout, goneFuture.wait_for(std::chrono::milliseconds(300)));
    SetEvent(gate.release);
    destroy.join();
    m_ctl = nullptr;
    EXPECT_TRUE(createdFirst) << "the controller went while its engine creation ran";
    EXPECT_EQ(1, m_fake->creations);
    EXPECT_EQ(0, m_fake->liveObjects) << "the root the creation made is released";
    g_gate = nullptr;
}

TEST_F(ControllerTest, TwoHundredBadFilesLeaveNoEngineObjectBehind) {
    fake::FileScript bad;
    bad.opens = false;
    for (int i = 0; i < 200; ++i) {
        char name[32];
        snprintf(name, sizeof name, "bad%03d.mp3", i);
        Script(Put(name), bad);
    }
    ASSERT_NO_FATAL_FAILURE(MakeController());
    const int base = m_fake->liveObjects; // the root
    m_ctl->OnMediaPlayerCommand(2, 8);
    int maxLive = 0;
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            maxLive = std::max(maxLive, m_fake->liveObjects);
            return m_ctl->GetFailureCount() >= 200 && !m_ctl->IsOpeningFile();
        },
        200 * 7500)); // 5 s after each failure, 600 ms of duck before the next open, its 1 s delay
    EXPECT_EQ(base, m_fake->liveObjects);
    // At most one file's player and parser (with its information) exist at a time.
    EXPECT_LE(maxLive - base, 4);
}

TEST_F(ControllerTest, SecondOpenCancelsTheFirst) {
    const std::u16string a = Put("a.mp3"), b = Put("b.mp3");
    Script(a, fake::FileScript{});
    Script(b, fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(a.c_str()));
    Advance(200);
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(b.c_str()));
    ASSERT_TRUE(Playing());
    EXPECT_EQ(b, Current());
    EXPECT_EQ(1, m_fake->opens); // the first never reached the player
    EXPECT_EQ(u"\\USB Disk\\b.mp3", m_fake->lastOpened);
}

TEST_F(ControllerTest, OpenedWhilePoweredDownDoesNotPlay) {
    const std::u16string a = Put("a.mp3");
    Script(a, fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(a.c_str()));
    Advance(500);
    m_ctl->OnSystemPowerStatePrepare(2); // not on: the file opens and waits
    ASSERT_TRUE(AdvanceUntil([&] { return !m_ctl->IsOpeningFile(); }, 4000));
    Advance(1000);
    EXPECT_EQ(0, m_fake->plays);
    EXPECT_FALSE(m_ctl->IsPlaying());
}

TEST_F(ControllerTest, NoFileOnTheStickShowsNothingToPlay) {
    Put("notes.txt");
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    // Music, then video, then music again are walked (each empty walk waits 1.5 s) before giving up.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetLastFailure() == 1; }, 9000));
    EXPECT_EQ(1, m_ctl->GetDisplay().statusText); // "No Supported File Found"
    EXPECT_EQ(0, m_fake->opens);
}

// A request made while an open is stuck in the engine past the 5 s wait is not lost: the latest
// one runs once that open ends, and the UI thread waits no longer than before.
TEST_F(ControllerTest, ARequestDuringAStuckOpenRunsWhenThatOpenEnds) {
    fake::FileScript slow;
    slow.openDelayMs = 20000;
    const std::u16string a = Put("a.mp3"), b = Put("b.mp3"), c = Put("c.mp3");
    Script(a, slow);
    Script(b, fake::FileScript{});
    Script(c, fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OpenFile(a.c_str(), 0);
    Advance(2000); // inside the player's open
    ASSERT_TRUE(m_ctl->IsOpeningFile());
    plat::LogCapture log;
    {
        // The UI thread's bounded wait runs on the platform clock: keep it going meanwhile.
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                plat::AdvanceClock(10);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        m_ctl->OpenFile(b.c_str(), 0);
        m_ctl->OpenFile(c.c_str(), 0); // the latest request replaces the one before
        done = true;
        clock.join();
    }
    EXPECT_TRUE(log.Contains("WAR:[CPanelMediaWrapper::OpenFile]: previous open still running"));
    EXPECT_TRUE(m_ctl->IsOpeningFile()) << "the stuck open goes on";
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == c && m_ctl->IsPlaying(); }, 25000));
    EXPECT_EQ(c, m_fake->lastOpened);
    std::lock_guard<std::mutex> g(m_fake->lock);
    for (const std::string& j : m_fake->journal)
        EXPECT_EQ(j.find("b.mp3"), std::string::npos) << "the replaced request never opened: " << j;
}

// When the core reports the duck done early, every deferred choice runs then, not only the open.
TEST_F(ControllerTest, AnEarlyMuteDoneRunsThePendingDeviceAndCategoryChoices) {
    Script(Put("a.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->PrepareSelectMediaType(8);
    ASSERT_EQ(8, m_ctl->GetPendingMediaType());
    ASSERT_EQ(0, m_ctl->GetMediaType());
    m_ctl->OnMuteDone(0);
    EXPECT_EQ(0, m_ctl->GetMediaType()) << "an unmute runs nothing";
    m_ctl->OnMuteDone(1);
    EXPECT_EQ(8, m_ctl->GetMediaType()) << "before the 600 ms of the deferral";
    EXPECT_EQ(0, m_ctl->GetPendingMediaType());
    // The stick's walk and its first file (a change of category waits for both).
    ASSERT_TRUE(AdvanceUntil([&] { return !m_ctl->IsBrowsing() && m_ctl->IsPlaying(); }, 5000));

    m_ctl->PrepareSelectCategory(2);
    ASSERT_EQ(1, m_ctl->GetCategory());
    m_ctl->OnMuteDone(1);
    EXPECT_EQ(2, m_ctl->GetCategory());
    Advance(700); // the deferral's timer finds nothing left to do
    EXPECT_EQ(8, m_ctl->GetMediaType());
    EXPECT_EQ(2, m_ctl->GetCategory());
}

// The resume slot is the one of the current category, the one the resume reads: a file of the
// video view that turns out to have no picture still resumes there.
TEST_F(ControllerTest, TheResumeSlotFollowsTheCategoryNotTheFilesKind) {
    m_settings->SetWord(Settings::idMediaCategory, 2);
    fake::FileScript soundOnly; // a video file with no picture
    soundOnly.durationMs = 60000;
    const std::u16string clip = Put("clip.mp4");
    Script(clip, soundOnly);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick());
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(m_ctl->IsAudioOnly());
    Advance(3000);
    m_ctl->OnSystemPowerStatePrepare(0);
    EXPECT_EQ(clip, std::u16string(m_settings->GetString(57).GetText() ? m_settings->GetString(57).GetText()
                                                                       : u""));
    EXPECT_GE(m_settings->GetWord(59), 2u);
    const WCHAR* music = m_settings->GetString(Settings::strAudioFileUSB1).GetText();
    EXPECT_TRUE(!music || !*music) << "the music slot stays as it was";
}

// Opening a file leaves the progress slider alone while the user holds it.
TEST_F(ControllerTest, OpeningAFileKeepsTheSliderTheUserHolds) {
    fake::FileScript s;
    s.durationMs = 60000;
    const std::u16string a = Put("a.mp3"), b = Put("b.mp3");
    Script(a, s);
    Script(b, s);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(SelectStick()); // a, the first file
    ASSERT_TRUE(Playing());
    Advance(10000);
    const int before = m_ctl->GetDisplay().slider;
    ASSERT_GT(before, 0);
    const RECT& r = m_main->Slider().GetScreenRect();
    m_main->Slider().OnTouchDown(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    ASSERT_TRUE(m_main->IsSliderHeld());
    const int held = m_ctl->GetDisplay().slider;
    m_ctl->OpenFile(b.c_str(), 0);
    EXPECT_EQ(held, m_ctl->GetDisplay().slider);
    EXPECT_EQ(0, m_ctl->GetDisplay().elapsed);
    m_main->Slider().OnTouchUp(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    m_ctl->OpenFile(a.c_str(), 0);
    EXPECT_EQ(0, m_ctl->GetDisplay().slider) << "let go, the next open resets it";
}

// The bars follow the play state: an open hides and holds off the volume bar (and the media bar
// for a video) until the file plays; the factory test page keeps them as they are.
class PlayBarsTest : public ControllerTest {
  protected:
    // Fresh bars, shown, handed to the controller as the core hands them.
    void MakeBars() {
        m_volumeBar = std::make_unique<CSmartBarVolume>();
        m_mediaBar = std::make_unique<CSmartBarMedia>();
        m_volumeBar->Init(nullptr, SMARTBAR_VOLUME, m_ui, nullptr);
        m_mediaBar->Init(nullptr, SMARTBAR_MEDIA, m_ui, nullptr);
        m_ctl->SetSmartBarVolume(m_volumeBar.get());
        m_ctl->SetSmartBarMedia(m_mediaBar.get());
        ASSERT_EQ(1, m_volumeBar->Show(TRUE, 60000));
        ASSERT_EQ(1, m_mediaBar->Show(TRUE, 60000));
    }
    void TearDown() override {
        if (m_ctl) {
            m_ctl->SetSmartBarVolume(nullptr);
            m_ctl->SetSmartBarMedia(nullptr);
        }
        ControllerTest::TearDown();
    }
    std::unique_ptr<CSmartBarVolume> m_volumeBar;
    std::unique_ptr<CSmartBarMedia> m_mediaBar;
};

TEST_F(PlayBarsTest, AnOpenHoldsTheBarsOffUntilTheFilePlays) {
    struct Case {
        const char* file;
        int category;
        bool video;
        bool mediaBarOff;
    } cases[] = {{"song.mp3", 1, false, false}, {"clip.mp4", 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_settings->SetWord(Settings::idMediaCategory, static_cast<DWORD>(c.category));
        fake::FileScript s;
        s.video = c.video;
        s.durationMs = 60000;
        const std::u16string path = Put(c.file);
        Script(path, s);
        ASSERT_NO_FATAL_FAILURE(MakeController());
        ASSERT_NO_FATAL_FAILURE(MakeBars());
        m_ctl->OpenFile(path.c_str(), 0);
        ASSERT_TRUE(AdvanceUntil([&] { return !m_volumeBar->m_bEnabled; }, 3000));
        EXPECT_FALSE(m_volumeBar->m_bShown);
        EXPECT_EQ(!c.mediaBarOff, m_mediaBar->m_bShown != 0);
        EXPECT_EQ(!c.mediaBarOff, m_mediaBar->m_bEnabled != 0);
        EXPECT_FALSE(m_volumeBar->Show(TRUE, 4000)) << "held off while the file opens";
        ASSERT_TRUE(Playing());
        ASSERT_TRUE(AdvanceUntil([&] { return m_volumeBar->m_bEnabled != 0; }, 1000)) << "back once it plays";
        EXPECT_TRUE(m_mediaBar->m_bEnabled);
        m_ctl->SetSmartBarVolume(nullptr);
        m_ctl->SetSmartBarMedia(nullptr);
        m_volumeBar->Show(FALSE, 5000);
        m_mediaBar->Show(FALSE, 5000);
        DestroyController();
    }
}

TEST_F(PlayBarsTest, TheFactoryTestPageKeepsTheBarsAsTheyAre) {
    const std::u16string a = Put("a.mp3");
    Script(a, fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    ASSERT_NO_FATAL_FAILURE(MakeBars());
    m_ctl->PreparePlayFile(a.c_str(), 0); // the play UI off first
    EXPECT_FALSE(m_volumeBar->m_bEnabled);
    EXPECT_FALSE(m_mediaBar->m_bEnabled);
    Advance(3000);
    m_settings->SetWord(Settings::idCurPanel, 0x140000);
    m_ctl->PreparePlayFile(a.c_str(), 0);
    EXPECT_TRUE(m_volumeBar->m_bEnabled);
    EXPECT_TRUE(m_mediaBar->m_bEnabled);
}

// unitctl's media command reaches the controller through the controller's own interface.
TEST_F(ControllerTest, TheUnitControlsMediaCommandDrivesTheController) {
    std::string reply;
    EXPECT_EQ(sim::CTL_FAILED, sim::RunMediaCommand({}, &reply)) << "no controller yet";
    EXPECT_EQ(sim::CTL_OK, sim::RunMediaCommand({"--help"}, &reply));
    EXPECT_NE(reply.find("media select usb|usb2|card"), std::string::npos);
    Script(Put("a.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    struct Row {
        std::vector<std::string> args;
        int status;
    } rows[] = {{{"select", "floppy"}, sim::CTL_USAGE},
                {{"rewind"}, sim::CTL_USAGE},
                {{"play", "now"}, sim::CTL_USAGE},
                {{"video", "huge"}, sim::CTL_USAGE},
                {{"select", "usb"}, sim::CTL_OK}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        EXPECT_EQ(r.status, sim::RunMediaCommand(r.args, &reply)) << reply;
    }
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
    EXPECT_EQ(sim::CTL_OK, sim::RunMediaCommand({"state"}, &reply));
    EXPECT_NE(reply.find("device 8\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("state playing\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("file \\USB Disk\\a.mp3\n"), std::string::npos) << reply;
    EXPECT_EQ(sim::CTL_OK, sim::RunMediaCommand({"pause"}, &reply));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() == 0; }, 3000));
}

} // namespace
} // namespace mediatest
