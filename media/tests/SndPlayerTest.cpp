// The ring-tone player over the scripted engine: starting, looping, stopping, beside the media
// player, and a player made before the engine existed.
#include "MediaFixture.h"
#include "media/SndPlayer.h"

namespace mediatest {
namespace {

const WCHAR kRing[] = u"\\ResidentFlash\\MirevoUI\\Ring\\Ring.wav";

class SndPlayerTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        std::filesystem::create_directories(m_unit->Host("ResidentFlash/MirevoUI/Ring"));
        std::ofstream(m_unit->Host("ResidentFlash/MirevoUI/Ring/Ring.wav")) << "RIFF";
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[kRing] = fake::FileScript{};
    }
    void TearDown() override {
        delete m_snd;
        m_snd = nullptr;
        if (m_root) m_root->Release();
        SetSharedMediaRoot(nullptr);
        MediaTest::TearDown();
    }
    void Make(ICMMedia* root) { m_snd = new CSndPlayer(nullptr, root, kRing, 1, 1, 0xFFFFFFFF); }
    // The engine's end of the sound, as it posts it.
    void Complete() {
        PostMessage(m_snd->GetWindow(), WM_MEDIA_PLAYER_EVENT, reinterpret_cast<WPARAM>(new CMEvent{1, 0}),
                    0);
    }

    ICMMedia* m_root = nullptr;
    CSndPlayer* m_snd = nullptr;
};

TEST_F(SndPlayerTest, PlaysOnceLoopsAtTheEndAndStops) {
    ASSERT_GE(fake::CreateMedia(&m_root), 0);
    Make(m_root);
    EXPECT_EQ(m_snd, GetSndPlayer());
    m_snd->Play();
    m_snd->Play(); // one thread, one sound
    Advance(100);
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->opens);
    EXPECT_EQ(1, m_fake->plays);
    EXPECT_EQ(kRing, m_fake->lastOpened);
    ASSERT_FALSE(m_fake->volumes.empty());
    EXPECT_EQ(0xFFFFFFFFu, m_fake->volumes.back());

    Complete();
    Advance(40);
    ASSERT_EQ(1u, m_fake->seeks.size()); // looped: from its start again
    EXPECT_EQ(0, m_fake->seeks[0]);
    EXPECT_TRUE(m_snd->IsPlaying());

    m_snd->Stop();
    EXPECT_FALSE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->pauses);
    // Stop then Play: the same player, from the beginning.
    m_snd->Play();
    Advance(100);
    EXPECT_EQ(1, m_fake->opens);
    EXPECT_EQ(2, m_fake->plays);
    EXPECT_EQ(0, m_fake->seeks.back());
    Advance(100);
    EXPECT_EQ(m_fake->postedEvents + 1, m_fake->freedEvents); // and the one the test posted
}

TEST_F(SndPlayerTest, WithoutLoopTheEndStopsIt) {
    ASSERT_GE(fake::CreateMedia(&m_root), 0);
    m_snd = new CSndPlayer(nullptr, m_root, kRing, 0, 1, 0x80008000);
    m_snd->Play();
    Advance(100);
    Complete();
    Advance(40);
    EXPECT_FALSE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->pauses);
    EXPECT_EQ(0x80008000u, m_fake->volumes.back());
}

TEST_F(SndPlayerTest, MadeBeforeTheEngineFetchesTheRootLater) {
    Make(nullptr);
    m_snd->Play();
    Advance(100);
    // No engine: silent, and the flag does not stay set, so a later Play tries again.
    EXPECT_FALSE(m_snd->IsPlaying());
    EXPECT_EQ(0, m_fake->plays);
    ASSERT_GE(fake::CreateMedia(&m_root), 0);
    SetSharedMediaRoot(m_root);
    m_snd->Play();
    Advance(100);
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->plays);
}

TEST_F(SndPlayerTest, AFailedOpenIsTriedAgainAtTheNextPlay) {
    ASSERT_GE(fake::CreateMedia(&m_root), 0);
    {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[kRing].opens = false;
    }
    Make(m_root);
    m_snd->Play();
    Advance(100);
    EXPECT_FALSE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->liveObjects); // the half-made player went
    {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[kRing].opens = true;
    }
    m_snd->Play();
    Advance(100);
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(1, m_fake->plays);
}

TEST_F(SndPlayerTest, RingsWhileMediaPlaysAndStopsWithoutTouchingIt) {
    fake::FileScript song;
    song.durationMs = 60000;
    const std::u16string a = Put("a.mp3");
    {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[a] = song;
    }
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
    ICMPlayer* media = fake::LastPlayer();
    Make(m_ctl->GetEngineRoot());
    m_snd->Play();
    Advance(100);
    EXPECT_TRUE(m_snd->IsPlaying());
    EXPECT_EQ(2, m_fake->plays);
    ASSERT_NE(media, fake::LastPlayer());
    const int pauses = m_fake->pauses;
    m_snd->Stop();
    EXPECT_EQ(pauses + 1, m_fake->pauses);
    const LONG before = media->GetPosition();
    Advance(1000);
    EXPECT_TRUE(m_ctl->IsPlaying());
    EXPECT_GT(media->GetPosition(), before); // the song went on
    delete m_snd;                            // before the engine root goes with the controller
    m_snd = nullptr;
}

} // namespace
} // namespace mediatest
