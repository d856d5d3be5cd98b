// The player through the call sequences of the media controller and the sound player, on the
// clock-paced sound output: the virtual clock is the time the sound has been heard.
#include <cstdlib>

#include "EngineFixture.h"
#include "platform/testing/DisplayTesting.h"

namespace enginetest {
namespace {

class Player : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_GE(Create(&m_root), 0);
        m_wnd = MakeWindow();
    }
    void TearDown() override {
        m_set.Release();
        EngineTest::TearDown();
    }
    // The controller's steps: player and interfaces, Open, volume 0, notify window, Play.
    void OpenAndPlay(const char* file, HWND owner = nullptr) {
        m_set = MakePlayer(owner);
        ASSERT_NE(nullptr, m_set.player);
        EXPECT_EQ(-1, m_set.player->GetDuration());
        EXPECT_EQ(-1, m_set.player->GetPosition());
        ASSERT_GE(m_set.player->Open(Media(file)), 0);
        EXPECT_GE(m_set.audio->SetVolume(0, 0), 0);
        ASSERT_GE(m_set.notify->SetNotifyWindow(m_wnd, kEventMsg, 77), 0);
        ASSERT_GE(m_set.player->Play(), 0);
        ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING) == 1; }, 500));
        EXPECT_GE(m_set.audio->SetVolume(0xFFFFFFFF, 1), 0);
    }
    LONG Pos() { return m_set.player->GetPosition(); }
    HWND m_wnd = nullptr;
    Set m_set;
};

// The screen is read: a server of the test's own, so that other test processes' windows cannot
// cover the owner. Started before the first window opens the display.
class PlayerOnScreen : public Player {
  protected:
    void SetUp() override {
        m_ownScreen = plat::testing::StartPrivateXServer();
        Player::SetUp();
    }
    bool m_ownScreen = false;
};

// Open, the playing state, the position moving with the clock, pause, seek while paused and
// while playing, the end with COMPLETE, and SetPosition(0) after the end playing audibly again.
TEST_F(Player, MusicFromStartToEndAndAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("tagged.mp3"));
    LONG duration = m_set.player->GetDuration();
    EXPECT_NEAR(3030, duration, 60);
    EXPECT_EQ(77, m_events.back().lParam);
    LONG p0 = Pos();
    Advance(1000);
    EXPECT_NEAR(p0 + 1000, Pos(), 60);

    ASSERT_GE(m_set.player->Pause(), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PAUSED) == 1; }, 200));
    LONG paused = Pos();
    uint64_t heard = Stats(m_set.player).audioFrames;
    Advance(2000);
    EXPECT_EQ(paused, Pos());
    EXPECT_LE(Stats(m_set.player).audioFrames, heard + 48000 / 2); // at most what was buffered ahead

    ASSERT_GE(m_set.player->SetPosition(2000), 0); // while paused
    EXPECT_EQ(2000, Pos());
    Advance(500);
    EXPECT_EQ(2000, Pos());
    ASSERT_GE(m_set.player->Play(), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING) == 2; }, 200));
    Advance(300);
    EXPECT_NEAR(2300, Pos(), 80);
    ASSERT_GE(m_set.player->SetPosition(500), 0); // while playing
    Advance(200);
    EXPECT_NEAR(700, Pos(), 80);

    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_COMPLETE) == 1; }, 3000));
    EXPECT_GE(Pos() + 200, duration); // what the controller's end detection looks for
    Advance(1000);
    EXPECT_EQ(1, Count(CM_EVENT_COMPLETE));

    uint64_t audible = Stats(m_set.player).audibleFrames;
    ASSERT_GE(m_set.player->SetPosition(0), 0);
    Advance(1000);
    EXPECT_NEAR(1000, Pos(), 80);
    EXPECT_GT(Stats(m_set.player).audibleFrames, audible + 48000 / 2);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_COMPLETE) == 2; }, 3000));
}

TEST_F(Player, VolumeTakesEffectAtOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("sine.wav"));
    Advance(500);
    uint64_t audible = Stats(m_set.player).audibleFrames;
    EXPECT_GT(audible, 48000u / 4);
    ASSERT_GE(m_set.audio->SetVolume(0, 0), 0);
    uint64_t before = Stats(m_set.player).audioFrames;
    Advance(500);
    CSRMediaStats s = Stats(m_set.player);
    EXPECT_GT(s.audioFrames, before + 48000 / 4);        // still playing ...
    EXPECT_EQ(audible, s.audibleFrames);                 // ... in silence
    ASSERT_GE(m_set.audio->SetVolume(0xFFFF0000, 0), 0); // right channel only
    Advance(300);
    EXPECT_GT(Stats(m_set.player).audibleFrames, audible);
    EXPECT_EQ(2, Stats(m_set.player).sinkKind); // no sound device on this machine
}

// The sound player's ring: COMPLETE, SetPosition(0) again, then its Stop (SetPosition(0), Pause).
TEST_F(Player, RingToneLoopsAndStops) {
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("sine.wav"));
    for (int loop = 1; loop <= 3; ++loop) {
        ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_COMPLETE) == loop; }, 2500)) << loop;
        ASSERT_GE(m_set.player->SetPosition(0), 0);
    }
    Advance(300);
    EXPECT_NEAR(300, Pos(), 80);
    ASSERT_GE(m_set.player->SetPosition(0), 0);
    ASSERT_GE(m_set.player->Pause(), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PAUSED) == 1; }, 200));
    Advance(1000);
    EXPECT_EQ(0, Pos());
    ASSERT_GE(m_set.player->Play(), 0); // Play after Stop: from the start
    Advance(500);
    EXPECT_NEAR(500, Pos(), 80);
}

// The ring tone plays while music plays, each player with its own events and clock.
TEST_F(Player, TwoPlayersOnOneRoot) {
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("tagged.mp3"));
    HWND ringWnd = MakeWindow();
    Set ring = MakePlayer(nullptr);
    ASSERT_GE(ring.notify->SetNotifyWindow(ringWnd, kEventMsg, 0), 0);
    ASSERT_GE(ring.player->Open(Media("sine.wav")), 0);
    ASSERT_GE(ring.player->Play(), 0);
    ASSERT_TRUE(
        AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING, ringWnd) == 1; }, 300));
    EXPECT_EQ(1, Count(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING, m_wnd));
    LONG music = Pos(), tone = ring.player->GetPosition();
    Advance(1000);
    EXPECT_NEAR(music + 1000, Pos(), 60);
    EXPECT_NEAR(tone + 1000, ring.player->GetPosition(), 60);
    ASSERT_GE(m_set.player->Pause(), 0);
    Advance(500);
    EXPECT_NEAR(tone + 1500, ring.player->GetPosition(), 60);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_COMPLETE, -1, ringWnd) == 1; }, 1500));
    EXPECT_EQ(0, Count(CM_EVENT_COMPLETE, -1, m_wnd));
    ring.Release();
    ASSERT_GE(m_set.player->Play(), 0);
    Advance(300);
    EXPECT_GT(Pos(), music + 1000);
}

// Pictures follow the sound's clock into the owner's area, only while the owner is shown.
TEST_F(PlayerOnScreen, VideoIsDrawnIntoItsOwner) {
    HWND owner = MakeWindow(400, 300, true, 860, 470);
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("video.mp4", owner));
    LONG w = 0, h = 0;
    ASSERT_GE(m_set.video->GetVideoSize(&w, &h), 0);
    EXPECT_EQ(640, w);
    EXPECT_EQ(360, h);
    EXPECT_EQ(1, m_set.track->GetCount(CM_TRACK_AUDIO));
    EXPECT_EQ(0, m_set.track->GetCount(CM_TRACK_SUBTITLE));
    EXPECT_GE(m_set.track->Select(CM_TRACK_AUDIO, 0), 0);
    EXPECT_LT(m_set.track->Select(CM_TRACK_AUDIO, 1), 0);
    uint64_t f0 = Stats(m_set.player).videoFrames;
    Advance(1000);
    CSRMediaStats s = Stats(m_set.player);
    EXPECT_NEAR(25.0, static_cast<double>(s.videoFrames - f0), 3.0); // 25 fps
    EXPECT_EQ(400, s.videoWidth);                                    // 16:9 kept inside 400 x 300
    EXPECT_EQ(225, s.videoHeight);
    if (m_ownScreen && plat::DisplayAvailable()) {
        // On the screen: the picture in the middle, black bars above and below it.
        uint32_t middle = 0, top = 1, bottom = 1;
        ASSERT_TRUE(ScreenPixel(owner, 200, 150, &middle));
        ASSERT_TRUE(ScreenPixel(owner, 200, 20, &top));
        ASSERT_TRUE(ScreenPixel(owner, 200, 285, &bottom));
        EXPECT_NE(0u, middle);
        EXPECT_EQ(0u, top);
        EXPECT_EQ(0u, bottom);
    }

    ShowWindow(owner, SW_HIDE);
    ASSERT_GE(m_set.video->Update(), 0);
    uint64_t hidden = Stats(m_set.player).videoFrames;
    Advance(500);
    EXPECT_EQ(hidden, Stats(m_set.player).videoFrames);
    EXPECT_NEAR(1500, Pos(), 150); // the sound goes on

    ShowWindow(owner, SW_SHOW);
    MoveWindow(owner, 0, 0, 800, 480, TRUE);
    ASSERT_GE(m_set.video->SetKeepAspect(0), 0);
    ASSERT_GE(m_set.video->Update(), 0);
    Advance(500);
    s = Stats(m_set.player);
    EXPECT_GT(s.videoFrames, hidden + 8);
    EXPECT_EQ(800, s.videoWidth);
    EXPECT_EQ(480, s.videoHeight);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_COMPLETE) == 1; }, 2000));
}

// The owner window destroyed under a playing video (its X window and the picture's with it).
TEST_F(Player, OwnerDestroyedWhileAVideoPlays) {
    HWND owner = MakeWindow(320, 180, true, 860, 470);
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("video.mp4", owner));
    Advance(300);
    uint64_t drawn = Stats(m_set.player).videoFrames;
    EXPECT_GT(drawn, 3u);
    DestroyWindow(owner);
    Advance(500);
    EXPECT_EQ(drawn, Stats(m_set.player).videoFrames);
    EXPECT_GE(m_set.video->Update(), 0);
    EXPECT_LT(m_set.video->SetOwner(owner), 0); // no longer a window
    Advance(200);
    EXPECT_NEAR(1000, Pos(), 150); // the sound goes on
}

// The controller's ReleasePlayer order while playing, events still queued, the root released
// last: nothing is posted afterwards and nothing leaks (the sanitizer build checks).
TEST_F(Player, ReleaseInTheControllersOrder) {
    HWND keep = MakeWindow(200, 200, false); // keeps its events: the root frees them at the end
    m_set = MakePlayer(keep);
    ICMParser* parser = nullptr;
    ICMMediaInfo* info = nullptr;
    ASSERT_GE(m_root->CreateParser(&parser), 0);
    ASSERT_GE(parser->QueryInterface(IID_ICMMediaInfo, reinterpret_cast<void**>(&info)), 0);
    ASSERT_GE(parser->Open(Media("video.mp4"), 1), 0);
    ASSERT_GE(parser->Wait(10000, 0), 0);
    ASSERT_GE(m_set.player->Open(Media("video.mp4")), 0);
    ASSERT_GE(m_set.notify->SetNotifyWindow(keep, kEventMsg, 0), 0);
    ASSERT_GE(m_set.player->Play(), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return Count(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING) == 1; }, 300));
    ASSERT_GE(m_set.player->Pause(), 0);
    plat::SettleThreads(); // the paused event is queued, not yet handled
    info->Release();
    parser->Release();
    m_set.Release();
    size_t seen = m_events.size();
    Advance(1000);
    EXPECT_EQ(seen + 1, m_events.size()); // the queued pause, nothing after the release
    EXPECT_EQ(CM_STATE_PAUSED, m_events.back().parameter);
    // Events handed back twice or never made by this root are refused.
    CMEvent foreign{1, 0};
    EXPECT_LT(m_root->FreeEvent(&foreign), 0);
    EXPECT_LT(m_root->FreeEvent(nullptr), 0);
}

// Opening on one thread while another asks for the position, sets the volume and seeks.
TEST_F(Player, CallsFromTwoThreadsAtOnce) {
    m_set = MakePlayer(nullptr);
    ASSERT_GE(m_set.notify->SetNotifyWindow(m_wnd, kEventMsg, 0), 0);
    Background opener([&] {
        for (int i = 0; i < 5; ++i) {
            EXPECT_GE(m_set.player->Open(Media(i % 2 ? "sine.wav" : "tagged.mp3")), 0);
            EXPECT_GE(m_set.player->Play(), 0);
            Sleep(100);
        }
    });
    while (!opener.Done()) {
        m_set.player->GetPosition();
        m_set.player->GetDuration();
        m_set.audio->SetVolume(0x80008000, 0);
        m_set.player->SetPosition(100);
        plat::AdvanceClock(10);
        Pump();
    }
    opener.Join();
    EXPECT_NEAR(3030, m_set.player->GetDuration(), 60); // the last file opened
}

// ---- fault switches ----

TEST_F(Player, FaultCreationFails) {
    Faults("create");
    ICMMedia* root = reinterpret_cast<ICMMedia*>(1);
    EXPECT_LT(Create(&root), 0);
    EXPECT_EQ(nullptr, root);
}

TEST_F(Player, FaultOpenFails) {
    Faults("open");
    m_set = MakePlayer(nullptr);
    EXPECT_LT(m_set.player->Open(Media("sine.wav")), 0);
    EXPECT_EQ(-1, m_set.player->GetDuration());
    EXPECT_LT(m_set.player->Play(), 0);
    Faults("");
    EXPECT_GE(m_set.player->Open(Media("sine.wav")), 0);
    EXPECT_LT(m_set.player->Open(Media("missing.wav")), 0);
}

// Play is accepted, but no state comes and the position stays 0: the controller's "no sign of life".
TEST_F(Player, FaultNoStateAfterPlay) {
    Faults("nostate");
    m_set = MakePlayer(nullptr);
    ASSERT_GE(m_set.player->Open(Media("sine.wav")), 0);
    ASSERT_GE(m_set.notify->SetNotifyWindow(m_wnd, kEventMsg, 0), 0);
    EXPECT_GE(m_set.player->Play(), 0);
    Advance(3500);
    EXPECT_EQ(0, Count(CM_EVENT_STATE_CHANGED));
    EXPECT_EQ(0, Pos());
    EXPECT_EQ(0u, Stats(m_set.player).audibleFrames);
}

// The position stops (non-zero) while the player stays in the playing state, with no COMPLETE.
TEST_F(Player, FaultPositionFrozen) {
    Faults("frozen");
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("tagged.mp3"));
    Advance(1500);
    LONG stuck = Pos();
    EXPECT_GE(stuck, 1000);
    for (int step = 0; step < 6; ++step) {
        Advance(500);
        EXPECT_EQ(stuck, Pos());
    }
    EXPECT_EQ(0, Count(CM_EVENT_COMPLETE));
    EXPECT_EQ(0, Count(CM_EVENT_STATE_CHANGED, CM_STATE_PAUSED));
}

// The first open of the process takes 20 s more; later ones do not.
TEST_F(Player, FaultSlowFirstOpen) {
    Faults("slowopen=20000");
    m_set = MakePlayer(nullptr);
    HRESULT r = -1;
    Background open([&] { r = m_set.player->Open(Media("sine.wav")); });
    plat::AdvanceClock(19999);
    EXPECT_FALSE(open.Done());
    plat::AdvanceClock(1);
    EXPECT_TRUE(open.Done());
    open.Join();
    EXPECT_GE(r, 0);
    Background again([&] { r = m_set.player->Open(Media("tagged.mp3")); });
    again.Join();
    EXPECT_GE(r, 0);
}

} // namespace
} // namespace enginetest
