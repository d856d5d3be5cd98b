// The media engine is made when first needed, not when the controller starts: by the first
// playback, a ring tone or entering the media page, once however many ask at the same moment,
// and what asked plays as it would have with the engine made at start-up.
#include <atomic>

#include "MediaFixture.h"
#include "media/SndPlayer.h"

namespace mediatest {
namespace {

const WCHAR kRing[] = u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav";

// Holds CSRCreateMedia until released, as a slow library load would.
struct Gate {
    HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Gate() {
        CloseHandle(entered);
        CloseHandle(release);
    }
};
std::atomic<Gate*> g_gate{nullptr};

HRESULT GatedCreate(ICMMedia** root) {
    Gate* g = g_gate.load();
    SetEvent(g->entered);
    WaitForSingleObject(g->release, INFINITE);
    return fake::CreateMedia(root);
}

class EngineOnDemandTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        m_askEngine = false; // nothing asks unless the test does
        std::filesystem::create_directories(m_unit->Host("ResidentFlash/MirevoUI/Ring"));
        std::ofstream(m_unit->Host("ResidentFlash/MirevoUI/Ring/Ring.wav")) << "RIFF";
        fake::FileScript song;
        song.durationMs = 60000;
        m_song = Put("a.mp3");
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[kRing] = fake::FileScript{};
        m_fake->files[m_song] = song;
    }
    void TearDown() override {
        delete m_snd; // before the root goes with the controller
        m_snd = nullptr;
        g_gate = nullptr;
        MediaTest::TearDown();
    }
    void MakeRing() { m_snd = new CSndPlayer(nullptr, nullptr, kRing, 1, 1, 0xFFFFFFFF); }
    int Creations() {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return m_fake->creations;
    }
    int Plays() {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return m_fake->plays;
    }
    void UseGate(Gate* gate) {
        g_gate = gate;
        SetMediaEngineEntry(&GatedCreate);
    }

    std::u16string m_song;
    CSndPlayer* m_snd = nullptr;
};

TEST_F(EngineOnDemandTest, NothingIsMadeAtStartAndTheFirstPlaybackMakesIt) {
    ASSERT_NO_FATAL_FAILURE(MakeController());
    Advance(2000);
    EXPECT_EQ(0, Creations());
    EXPECT_EQ(nullptr, m_ctl->GetEngineRoot());
    EXPECT_EQ(nullptr, GetSharedMediaRoot());

    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(1, Creations());
    EXPECT_EQ(m_song, m_fake->lastOpened);
    EXPECT_EQ(1, m_fake->opens);
    EXPECT_EQ(m_ctl->GetEngineRoot(), GetSharedMediaRoot());
    const LONG at = fake::LastPlayer()->GetPosition();
    Advance(1000);
    EXPECT_GT(fake::LastPlayer()->GetPosition(), at); // it plays on
}

TEST_F(EngineOnDemandTest, ARingToneMakesItAndTheMediaPlayerSharesIt) {
    ASSERT_NO_FATAL_FAILURE(MakeController());
    MakeRing();
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return Plays() == 1; }, 2000));
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(1, Creations());
    EXPECT_EQ(kRing, m_fake->lastOpened);
    ASSERT_FALSE(m_fake->volumes.empty());
    EXPECT_EQ(0xFFFFFFFFu, m_fake->volumes.back());
    EXPECT_NE(nullptr, GetSharedMediaRoot());
    EXPECT_EQ(GetSharedMediaRoot(), m_ctl->GetEngineRoot());

    // The first song later: the same engine, and the ring goes on beside it.
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(1, Creations());
    EXPECT_EQ(m_song, m_fake->lastOpened);
    EXPECT_TRUE(m_snd->IsPlaying());
    m_snd->Stop();
    EXPECT_FALSE(m_snd->IsPlaying());
    EXPECT_TRUE(m_ctl->IsPlaying());
}

TEST_F(EngineOnDemandTest, EnteringTheMediaPageMakesIt) {
    ASSERT_NO_FATAL_FAILURE(MakeController());
    Advance(500);
    ASSERT_EQ(0, Creations());
    m_main->OnEnterPanel(0, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return GetSharedMediaRoot() != nullptr; }, 1000));
    EXPECT_EQ(1, Creations());
    // Entering again, or the commands that wait for it, make no second one.
    m_main->OnEnterPanel(0, 0, nullptr);
    m_ctl->OnMediaPlayerCommand(4, 1);
    Advance(500);
    EXPECT_EQ(1, Creations());
}

// A command that waits for the engine is refused while there is none, and asks for it: the same
// command works once it is there.
TEST_F(EngineOnDemandTest, ACommandBeforeTheEngineAsksForIt) {
    ASSERT_NO_FATAL_FAILURE(MakeController());
    EXPECT_EQ(0, m_ctl->OnMediaPlayerCommand(4, 1));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->GetEngineRoot() != nullptr; }, 1000));
    EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(4, 1));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(m_song, m_fake->lastOpened);
    EXPECT_EQ(1, Creations());
}

// A ring and the first song asked for while the engine is still being made: one engine, and both
// play once it is there, each on its own player.
TEST_F(EngineOnDemandTest, RingAndSongWhileTheEngineIsMadeShareOneCreation) {
    Gate gate;
    UseGate(&gate);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    MakeRing();
    m_snd->Play();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate.entered, INFINITE));
    m_ctl->OnMediaPlayerCommand(2, 8);
    Advance(1000);
    EXPECT_EQ(0, Plays()); // nothing plays without the engine
    EXPECT_TRUE(m_snd->IsPlaying()) << "the ring still waits for the engine";
    SetEvent(gate.release);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0 && Plays() == 2; }, 8000));
    EXPECT_EQ(1, Creations());
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_NE(m_snd->GetPlayer(), fake::LastPlayer());
    EXPECT_EQ(m_song, m_fake->lastOpened);
}

// A ring stopped while the engine is still being made stays silent when the engine comes; the next
// ring plays on it.
TEST_F(EngineOnDemandTest, ARingStoppedBeforeTheEngineCameStaysSilent) {
    Gate gate;
    UseGate(&gate);
    ASSERT_NO_FATAL_FAILURE(MakeController());
    MakeRing();
    m_snd->Play();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate.entered, INFINITE));
    Advance(300);
    m_snd->Stop();
    Advance(300); // the play thread gives up its wait
    SetEvent(gate.release);
    ASSERT_TRUE(AdvanceUntil([&] { return GetSharedMediaRoot() != nullptr; }, 2000));
    Advance(500);
    EXPECT_EQ(0, Plays());
    EXPECT_FALSE(m_snd->IsPlaying());
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return Plays() == 1; }, 2000));
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(1, Creations());
}

// A creation that fails leaves the ring silent at once (no creation after creation while it
// waits); the next ring tries again.
TEST_F(EngineOnDemandTest, AFailedCreationLeavesTheRingSilentAndTheNextRingTriesAgain) {
    m_fake->createFailures = 1;
    ASSERT_NO_FATAL_FAILURE(MakeController());
    MakeRing();
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return !m_snd->IsPlaying(); }, 2000));
    Advance(1000);
    EXPECT_EQ(1, Creations());
    EXPECT_EQ(0, Plays());
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return Plays() == 1; }, 2000));
    EXPECT_EQ(2, Creations());
    EXPECT_TRUE(m_snd->IsPlaying());
}

// Without a media controller there is nothing to make the engine: the ring is silent at once and
// plays once a root is shared.
TEST_F(EngineOnDemandTest, WithoutAControllerTheRingWaitsForNothing) {
    MakeRing();
    m_snd->Play();
    ASSERT_TRUE(AdvanceUntil([&] { return !m_snd->IsPlaying(); }, 200));
    EXPECT_EQ(0, Creations());
    EXPECT_EQ(0, Plays());
}

} // namespace
} // namespace mediatest
