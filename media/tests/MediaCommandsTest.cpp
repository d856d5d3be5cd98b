// The media commands, keys and calls over the scripted engine on the virtual clock: what reaches
// the player, in what order around the duck requests, what waits for timer 126 or the end of the
// duck, seeking and fast winding (also at three hours), next/previous/end with the play modes, and
// the playing page and the home media tile that follow the controller.
#include <cstdlib>

#include "MediaFixture.h"
#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/testing/GlTestContext.h"
#include "home/SmartBar.h"
#include "home/WidgetMediaCore.h"
#include "media/PanelMediaMain.h"
#include "platform/DisplayEscape.h"
#include "platform/Log.h"

namespace mediatest {
namespace {

using Journal = std::vector<std::string>;

class CommandTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        ScreenMetrics::SetForTesting(800, 480);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(800, 480)) << m_gl.Error();
        m_gl.SetupUiProjection();
        plat::SetLogHook([this](const std::string& line) {
            std::lock_guard<std::mutex> g(m_logLock);
            m_log.push_back(line);
        });
    }
    void TearDown() override {
        plat::SetLogHook(nullptr);
        DestroyController();
        delete m_main;
        m_main = nullptr;
        m_tile.reset();
        m_gl.Release();
        ScreenMetrics::ResetForTesting();
        MediaTest::TearDown();
    }
    void Script(const std::u16string& path, const fake::FileScript& s) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[path] = s;
    }
    // The controller with the library and the playing page, whose tile updates reach a real tile.
    void MakeAll() {
        ASSERT_NO_FATAL_FAILURE(MakeController());
        m_tile = std::make_unique<CWidgetMediaCore>();
        m_tile->Create(60, 399, 210, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0);
        m_main = new CPanelMediaMain;
        m_main->SetSettings(m_settings.get());
        m_main->SetTileSink([this](DWORD type, DWORD control, DWORD op, void* data) {
            if (type == 60) m_tile->OperateControl(static_cast<int>(control), static_cast<int>(op), data);
        });
        ASSERT_TRUE(
            m_main->Initialize(0x20000, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
        m_ctl->SetSmartBarMedia(&m_bar);
        m_ctl->SetPanels(m_main, nullptr, nullptr);
    }
    // Three files of the given script on the stick; the stick chosen; the first file playing.
    void PlayStick(LONG durationMs = 60000) {
        fake::FileScript s;
        s.durationMs = durationMs;
        s.tag = {{u"title", u"Song"}, {u"artist", u"Band"}, {u"album", u"Disc"}};
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            Script(Put(name), s);
        ASSERT_NO_FATAL_FAILURE(MakeAll());
        m_ctl->OnMediaPlayerCommand(2, 8);
        ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
        Advance(200);
    }
    Journal Since(size_t from) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return Journal(m_fake->journal.begin() + static_cast<long>(std::min(from, m_fake->journal.size())),
                       m_fake->journal.end());
    }
    size_t Mark() {
        std::lock_guard<std::mutex> g(m_fake->lock);
        return m_fake->journal.size();
    }
    std::u16string Current() { return m_ctl->GetCurrentFile() ? m_ctl->GetCurrentFile() : u""; }
    std::vector<std::pair<WPARAM, LPARAM>> Commands() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Sent& s : Of(WM_MEDIA_PLAYER_CMD))
            out.emplace_back(s.w, s.l);
        return out;
    }
    int CountLog(const std::string& part) {
        std::lock_guard<std::mutex> g(m_logLock);
        int n = 0;
        for (const std::string& l : m_log)
            n += l.find(part) != std::string::npos;
        return n;
    }
    static std::string U8(const WCHAR* w) { return w ? plat::ToUtf8(w) : std::string("(null)"); }

    gltest::GlTestContext m_gl;
    CPanelMediaMain* m_main = nullptr;
    std::unique_ptr<CWidgetMediaCore> m_tile;
    CSmartBarMedia m_bar;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

const std::string kDuck = "mute 1100002b 1000";
const std::string kStartDuck = "mute 1100002b 2000";
const std::string kRamp = "mute 1100002b 65636"; // ramp down, restore after 100 ms

TEST_F(CommandTest, UserOperationsRunBehindTheDuckAfter600ms) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    struct Row {
        const char* what;
        std::function<void()> before; // brings the player to the row's state
        int command;
        LPARAM param;
        Journal atOnce, later;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"pause",
         nullptr,
         4,
         2,
         {kDuck},
         {"pause"},
         [&] {
             EXPECT_FALSE(m_ctl->IsPlaying());
             EXPECT_FALSE(m_ctl->IsWantsPlay());
             EXPECT_TRUE(m_main->IsPlayShown());
             EXPECT_FALSE(m_main->IsPauseShown());
             EXPECT_TRUE(m_tile->IsPlayShown());
             EXPECT_FALSE(m_tile->IsPauseShown());
         }},
        {"play after the pause",
         nullptr,
         4,
         1,
         {kDuck},
         {kStartDuck, "play", kRamp},
         [&] {
             EXPECT_TRUE(m_ctl->IsPlaying());
             EXPECT_TRUE(m_main->IsPauseShown());
             EXPECT_FALSE(m_main->IsPlayShown());
             EXPECT_TRUE(m_tile->IsPauseShown());
         }},
        {"toggle while playing",
         nullptr,
         10,
         0,
         {kDuck},
         {"pause"},
         [&] { EXPECT_FALSE(m_ctl->IsPlaying()); }},
        {"toggle while paused",
         [&] { Advance(1000); },
         10,
         0,
         {kDuck},
         {kStartDuck, "play", kRamp},
         [&] { EXPECT_TRUE(m_ctl->IsPlaying()); }},
        {"seek to the middle",
         nullptr,
         6,
         256,
         {kDuck},
         {"seek 30000"},
         [&] { EXPECT_FALSE(m_ctl->IsSeekPending()); }},
        {"seek while paused goes at once",
         [&] { m_ctl->OnMediaPlayerCommand(4, 2), Advance(700); },
         6,
         128,
         {"seek 15000"},
         {},
         nullptr},
        {"stop",
         [&] { m_ctl->OnMediaPlayerCommand(4, 1), Advance(700); },
         4,
         0,
         {"pause"},
         {},
         [&] {
             EXPECT_FALSE(m_ctl->HasMediaStream());
             EXPECT_EQ("Tracks", U8(m_main->TitleCaption()));
             EXPECT_EQ("--/--", U8(m_main->TrackIndexCaption()));
             EXPECT_EQ("00:00", U8(m_main->ElapsedCaption()));
             EXPECT_EQ(0, m_main->GetSliderValue());
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.before) r.before();
        Advance(250); // past the seek command's 200 ms gap
        const size_t at = Mark();
        EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(r.command, r.param));
        plattest::DrainMessages(true);
        EXPECT_EQ(r.atOnce, Since(at));
        Advance(560);
        EXPECT_EQ(r.atOnce, Since(at)) << "nothing more before timer 126";
        Advance(300);
        Journal want = r.atOnce;
        want.insert(want.end(), r.later.begin(), r.later.end());
        EXPECT_EQ(want, Since(at));
        if (r.check) r.check();
    }
}

TEST_F(CommandTest, RepeatedCommandsWithinTheirGapsAreDroppedAndASecondSeekReplacesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    const size_t at = Mark();
    EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(6, 100));
    Advance(100);
    EXPECT_EQ(0, m_ctl->OnMediaPlayerCommand(6, 200)); // within 200 ms: dropped
    Advance(120);
    EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(6, 300)); // replaces the pending seek
    EXPECT_EQ(300 * 60000 / 512, m_ctl->GetPendingSeek());
    Advance(700);
    EXPECT_EQ((Journal{kDuck, kDuck, "seek " + std::to_string(300 * 60000 / 512)}), Since(at));

    // Toggle twice within 1000 ms: one pause.
    Advance(1000);
    const size_t t = Mark();
    EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(10, 0));
    Advance(500);
    EXPECT_EQ(0, m_ctl->OnMediaPlayerCommand(10, 0));
    Advance(800);
    EXPECT_EQ((Journal{kDuck, "pause"}), Since(t));
    EXPECT_FALSE(m_ctl->IsPlaying());
}

TEST_F(CommandTest, TheEndOfTheDuckRunsTheChangeAtOnce) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    size_t at = Mark();
    m_ctl->OnMediaPlayerCommand(4, 2);
    m_ctl->OnMuteDone(0); // unmuted: nothing
    plattest::DrainMessages(true);
    EXPECT_EQ((Journal{kDuck}), Since(at));
    m_ctl->OnMuteDone(1);
    plattest::DrainMessages(true);
    EXPECT_EQ((Journal{kDuck, "pause"}), Since(at));
    Advance(700); // timer 126 finds nothing left to do
    EXPECT_EQ((Journal{kDuck, "pause"}), Since(at));

    // A manual play is left to the timer, even when the duck ends first.
    at = Mark();
    m_ctl->OnMediaPlayerCommand(4, 1);
    m_ctl->OnMuteDone(1);
    plattest::DrainMessages(true);
    EXPECT_EQ((Journal{kDuck}), Since(at));
    EXPECT_TRUE(m_ctl->IsManualPlayPending());
    Advance(700);
    EXPECT_TRUE(m_ctl->IsPlaying());

    // A seek waits while another source class is current, and is then dropped by the timer.
    Advance(300);
    m_settings->SetWord(Settings::idCurSRC, 0x30000);
    at = Mark();
    m_ctl->OnMediaPlayerCommand(6, 400);
    m_ctl->OnMuteDone(1);
    EXPECT_TRUE(m_ctl->IsSeekPending());
    Advance(700);
    EXPECT_FALSE(m_ctl->IsSeekPending());
    for (const std::string& e : Since(at))
        EXPECT_NE(0u, e.rfind("seek", 0) == 0 ? 0u : 1u) << e;
}

TEST_F(CommandTest, SeekAndFastWindAtThreeHoursComputeIn64Bits) {
    const LONG threeHours = 3 * 3600 * 1000;
    ASSERT_NO_FATAL_FAILURE(PlayStick(threeHours));
    Advance(300);
    m_ctl->OnMediaPlayerCommand(6, 511);
    const LONG want = static_cast<LONG>(int64_t{511} * threeHours / 512); // 10,778,906 ms
    EXPECT_EQ(10778906, want);
    EXPECT_EQ(want, m_ctl->GetPendingSeek());
    Advance(700);
    ASSERT_FALSE(m_fake->seeks.empty());
    EXPECT_EQ(want, m_fake->seeks.back());
    // The winding slider: 2.5 h into 3 h is 426 of 512.
    const LONG from = fake::LastPlayer()->GetPosition();
    m_ctl->SetFB(from - 9000000, 1);
    EXPECT_EQ(9000000, m_ctl->GetFBTarget());
    EXPECT_EQ(static_cast<int>(int64_t{9000000} * 512 / threeHours), m_main->GetSliderValue());
    EXPECT_EQ(426, m_main->GetSliderValue());
    m_ctl->SetFB(0, 0);
    Advance(700);
    EXPECT_EQ(9000000, m_fake->seeks.back());
}

TEST_F(CommandTest, FastWindStepsGrowWhileHeldStopAtTheEndsAndSeekOnceOnRelease) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    ICMPlayer* player = fake::LastPlayer();
    ASSERT_NE(nullptr, player);
    // The page's next button held: steps of 0, 5, 10, 15 ms, one per frame.
    const LONG p0 = player->GetPosition();
    const LONG page[] = {p0, p0 + 5, p0 + 15, p0 + 30};
    size_t at = Mark();
    for (LONG target : page) {
        m_ctl->OnMediaPlayerCommand(4, (NOTIFY_HOLD_REPEAT << 24) | 3);
        EXPECT_EQ(target, m_ctl->GetFFTarget());
    }
    EXPECT_TRUE(Since(at).empty()) << "nothing is sought while held";
    m_ctl->OnMediaPlayerCommand(4, (NOTIFY_RELEASE << 24) | 3);
    EXPECT_EQ(0, m_ctl->GetFFTarget());
    Advance(700);
    EXPECT_EQ((Journal{kDuck, "seek " + std::to_string(p0 + 30)}), Since(at));

    // The steering key held: 0, 500, 1000 ms; a new hold starts again at 0.
    const LONG k0 = player->GetPosition();
    for (LONG target : {k0, k0 + 500, k0 + 1500}) {
        m_ctl->OnKey(407, 4);
        EXPECT_EQ(target, m_ctl->GetFFTarget());
    }
    m_ctl->OnKey(407, 1);
    Advance(700);
    EXPECT_EQ(k0 + 1500, m_fake->seeks.back());
    const LONG b0 = player->GetPosition();
    for (LONG target : {b0, b0 - 500}) {
        m_ctl->OnKey(412, 4);
        EXPECT_EQ(target, m_ctl->GetFBTarget());
    }
    m_ctl->OnKey(412, 1);
    Advance(700);
    EXPECT_EQ(b0 - 500, m_fake->seeks.back());

    // The ends: forward stops at the duration, backward at 1 ms; while paused the seek goes at once.
    m_ctl->OnMediaPlayerCommand(4, 2);
    Advance(700);
    ASSERT_FALSE(m_ctl->IsPlaying());
    m_ctl->SetFF(40000, 1);
    m_ctl->SetFF(40000, 1);
    EXPECT_EQ(60000, m_ctl->GetFFTarget());
    EXPECT_EQ(512, m_main->GetSliderValue());
    m_ctl->SetFF(0, 0);
    EXPECT_EQ(60000, m_fake->seeks.back());
    EXPECT_EQ(1, CountLog("MSG:[CPanelMediaWrapper::SetFF]: m_pPlayer->SetPosition SUCCEED!"));
    m_ctl->SetFB(70000, 1);
    EXPECT_EQ(1, m_ctl->GetFBTarget());
    m_ctl->SetFB(0, 0);
    EXPECT_EQ(1, m_fake->seeks.back());
    // An end call without a step seeks nothing.
    const size_t seeks = m_fake->seeks.size();
    m_ctl->SetFF(0, 0);
    m_ctl->OnKey(412, 1);
    EXPECT_EQ(seeks, m_fake->seeks.size());
}

TEST_F(CommandTest, NextPreviousAndTheEndOfAFileWithEachPlayMode) {
    struct Row {
        const char* what;
        int mode;
        const char* start;
        std::function<void(CPanelMediaWrapper*)> act; // null: the file plays to its end
        const char* want;                             // null: the library's random choice
    };
    auto next = [](CPanelMediaWrapper* c) { c->OnMediaPlayerCommand(4, 0x1000003); };
    auto prev = [](CPanelMediaWrapper* c) { c->OnMediaPlayerCommand(4, 0x1000004); };
    auto keyNext = [](CPanelMediaWrapper* c) {
        c->OnKey(407, 1);
        c->OnKey(407, 8);
    };
    const Row rows[] = {
        {"normal, next", 0, "a.mp3", next, "b.mp3"},
        {"normal, next after the last wraps", 0, "c.mp3", next, "a.mp3"},
        {"normal, previous before the first wraps", 0, "a.mp3", prev, "c.mp3"},
        {"normal, the end plays on", 0, "b.mp3", nullptr, "c.mp3"},
        {"normal, the last file's end wraps", 0, "c.mp3", nullptr, "a.mp3"},
        {"repeat one, the end plays the file again", 1, "b.mp3", nullptr, "b.mp3"},
        {"repeat one, next still steps", 1, "b.mp3", keyNext, "c.mp3"},
        {"repeat one, previous at the first", 1, "a.mp3", prev, "c.mp3"},
        {"shuffle, next", 2, "a.mp3", next, nullptr},
        {"shuffle, the end", 2, "c.mp3", nullptr, nullptr},
    };
    const char* names[] = {"a.mp3", "b.mp3", "c.mp3"};
    fake::FileScript s;
    s.durationMs = 4000;
    for (const char* n : names)
        Script(Put(n), s);
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_ctl->OnMediaPlayerCommand(4, r.mode == 0 ? 7 : r.mode == 1 ? 9 : 8);
        EXPECT_EQ(r.mode, m_ctl->GetPlayMode());
        EXPECT_EQ(static_cast<DWORD>(r.mode), m_settings->GetWord(Settings::idMediaPlayMode));
        EXPECT_EQ(CButtonGL::STATE_SELECTED, m_main->GetModeButtonState(r.mode));
        EXPECT_EQ(CButtonGL::STATE_NORMAL, m_main->GetModeButtonState((r.mode + 1) % 3));
        const std::u16string start = U(std::string("\\USB Disk\\") + r.start);
        m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(start.c_str()));
        ASSERT_TRUE(AdvanceUntil([&] { return Current() == start && m_ctl->IsPlaying(); }, 4000));
        const size_t at = Mark();
        int expected = -1;
        if (r.act) {
            Advance(500);
            if (!r.want) {
                // The library draws with the tick of the request as its seed.
                srand(GetTickCount());
                expected = rand() % 3;
            }
            r.act(m_ctl);
        } else {
            // The end is seen 200 ms before the duration, the next file is asked for 1 s later.
            ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsEndOfFile() != 0; }, 5000));
            for (int i = 0; i < 100 && !m_ctl->IsOpenPending(); ++i) {
                if (!r.want && m_ctl->IsEndOfFile()) {
                    srand(GetTickCount() + 20);
                    expected = rand() % 3;
                }
                Advance(20);
            }
            ASSERT_TRUE(m_ctl->IsOpenPending());
        }
        const std::u16string want = U(std::string("\\USB Disk\\") + (r.want ? r.want : names[expected]));
        const std::string opened = "open " + plat::ToUtf8(want);
        ASSERT_TRUE(AdvanceUntil(
            [&] {
                const Journal j = Since(at);
                return std::count(j.begin(), j.end(), opened) == 1 && Current() == want && m_ctl->IsPlaying();
            },
            4000));
        // Every change came behind a duck, and the file was opened once.
        const Journal j = Since(at);
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(kDuck, j[0]);
        EXPECT_EQ(1, std::count(j.begin(), j.end(), opened));
    }
    // Sub-command 10 cycles 0, 1, 2, 0 from the mode last set.
    m_ctl->OnMediaPlayerCommand(4, 7);
    for (int want : {1, 2, 0, 1}) {
        m_ctl->OnMediaPlayerCommand(4, 10);
        EXPECT_EQ(want, m_ctl->GetPlayMode());
    }
}

TEST_F(CommandTest, APhoneCallPausesAndItsEndResumesWhatTheUserWanted) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    size_t at = Mark();
    m_ctl->OnPhoneCallState(1, 0);
    plattest::DrainMessages(true);
    EXPECT_EQ((Journal{"pause"}), Since(at)); // at once, no duck during a call
    EXPECT_EQ(1, CountLog("MSG:[CPanelMediaMain::StopPlayNextFFStatus]"));
    // Commands during the call duck nothing.
    Record().clear();
    m_ctl->OnMediaPlayerCommand(9, 0);
    EXPECT_EQ(0, Count(WM_SWITCH_AUDIO_SRC));
    m_ctl->OnPhoneCallState(0, 0);
    const std::vector<Sent> src = Of(WM_SWITCH_AUDIO_SRC);
    ASSERT_EQ(1u, src.size());
    EXPECT_EQ(1u, src[0].w);
    EXPECT_EQ(0 + 400 * 256 + 0x1000000, src[0].l); // flag 0, 400 ms, mode 1
    Advance(700);
    EXPECT_TRUE(m_ctl->IsPlaying());
    EXPECT_EQ("Song", U8(m_main->TitleCaption()));
    EXPECT_EQ("1/3", U8(m_main->TrackIndexCaption()));

    // A call that ends during voice recognition changes nothing.
    m_ctl->OnPhoneCallState(1, 0);
    m_ctl->OnSRStart();
    Record().clear();
    m_ctl->OnPhoneCallState(0, 0);
    EXPECT_EQ(0, Count(WM_SWITCH_AUDIO_SRC));
    Advance(700);
    EXPECT_FALSE(m_ctl->IsPlaying());
    m_ctl->OnSRTerminate();
    Advance(700);

    // After the user's pause the call's end gives the source back without playing.
    m_ctl->OnMediaPlayerCommand(4, 2);
    Advance(700);
    m_ctl->OnPhoneCallState(1, 0);
    Record().clear();
    m_ctl->OnPhoneCallState(0, 0);
    EXPECT_EQ(1, Count(WM_SWITCH_AUDIO_SRC));
    Advance(700);
    EXPECT_FALSE(m_ctl->IsPlaying());

    // While another source is current, a call changes nothing of the player.
    m_ctl->OnMediaPlayerCommand(4, 1);
    Advance(700);
    ASSERT_TRUE(m_ctl->IsPlaying());
    m_settings->SetWord(Settings::idCurSRC, 0x30000);
    at = Mark();
    m_ctl->OnPhoneCallState(1, 0);
    EXPECT_TRUE(Since(at).empty());
}

TEST_F(CommandTest, KeysOfTheCurrentSource) {
    ASSERT_NO_FATAL_FAILURE(PlayStick(12000));
    ICMPlayer* player = fake::LastPlayer();
    ASSERT_NE(nullptr, player);
    // 119: pause behind the duck; 207: play; 128: pause at once; 255: play again as wanted.
    size_t at = Mark();
    EXPECT_EQ(1, m_ctl->OnKey(119, 1));
    Advance(700);
    EXPECT_EQ((Journal{kDuck, "pause"}), Since(at));
    EXPECT_FALSE(m_ctl->IsWantsPlay());
    Record().clear();
    m_ctl->OnKey(207, 1);
    EXPECT_EQ(1, Count(WM_SWITCH_AUDIO_SRC));
    Advance(700);
    EXPECT_TRUE(m_ctl->IsPlaying());
    at = Mark();
    m_ctl->OnKey(128, 1);
    EXPECT_EQ((Journal{"pause"}), Since(at));
    Advance(100); // the engine confirms the pause
    EXPECT_FALSE(m_ctl->IsPlaying());
    m_ctl->OnKey(255, 1);
    Advance(700);
    EXPECT_TRUE(m_ctl->IsPlaying());
    // 634 at about 5 s into a 12 s file: the next file; 635 at 1 s: the previous.
    player->SetPosition(5000);
    m_ctl->OnKey(634, 1);
    EXPECT_TRUE(m_ctl->IsOpenPending());
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == u"\\USB Disk\\b.mp3" && m_ctl->IsPlaying(); }, 4000));
    player = fake::LastPlayer();
    player->SetPosition(1000);
    m_ctl->OnKey(635, 1);
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == u"\\USB Disk\\a.mp3" && m_ctl->IsPlaying(); }, 4000));
}

TEST_F(CommandTest, JumpKeysMoveTenSecondsInALongFile) {
    ASSERT_NO_FATAL_FAILURE(PlayStick(60000));
    ICMPlayer* player = fake::LastPlayer();
    player->SetPosition(1000);
    m_ctl->OnKey(634, 1);
    EXPECT_EQ(11000, m_fake->seeks.back());
    m_ctl->OnKey(635, 1);
    EXPECT_EQ(1000, m_fake->seeks.back()); // 11 s back to 1 s
    player->SetPosition(55000);
    m_ctl->OnKey(634, 1); // within 10 s of the end: the next file
    EXPECT_TRUE(m_ctl->IsOpenPending());
    EXPECT_EQ(55000, m_fake->seeks.back());
}

TEST_F(CommandTest, OtherCommands) {
    const std::u16string a = Put("a.mp3"), b = Put("b.mp3");
    Script(a, fake::FileScript{});
    Script(b, fake::FileScript{});
    m_fake->createFailures = 1;
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    // Commands 4 to 7 wait for the engine.
    for (int c : {4, 5, 6, 7})
        EXPECT_EQ(0, m_ctl->OnMediaPlayerCommand(c, 1)) << c;
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 8000));
    EXPECT_EQ(a, Current());
    // 7: a row of the library's view.
    m_ctl->OnMediaPlayerCommand(7, 1);
    ASSERT_TRUE(AdvanceUntil([&] { return Current() == b && m_ctl->IsPlaying(); }, 4000))
        << U8(Current().c_str());
    // 9: the media audio becomes the source; a duck only when not playing.
    Record().clear();
    m_ctl->OnMediaPlayerCommand(9, 0);
    EXPECT_EQ(1, Count(WM_SWITCH_AUDIO_SRC));
    EXPECT_EQ(0, Count(WM_MUTE_MSG));
    // 5: full screen is for a picture: an audio file leaves the page's layout as it is (the video
    // window's own tests cover the rest).
    m_main->SetVideoMode(1);
    EXPECT_EQ(1, m_ctl->OnMediaPlayerCommand(5, 3));
    EXPECT_FALSE(m_main->IsFullScreen());
    EXPECT_EQ(0, m_ctl->OnMediaPlayerCommand(5, 9)) << "no such window command";
    // 12: kept, never played.
    m_ctl->OnMediaPlayerCommand(12, reinterpret_cast<LPARAM>(u"\\ResidentFlash\\x.wav"));
    EXPECT_EQ("\\ResidentFlash\\x.wav", U8(m_ctl->GetRingFile()));
    // 4/11: stop and release.
    m_ctl->OnMediaPlayerCommand(4, 11);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    EXPECT_EQ(nullptr, fake::LastPlayer());
    // Play without a stream while browsing is refused with its line.
    m_ctl->OnMediaBrowsingState(0, 0);
    m_ctl->OnMediaPlayerCommand(4, 1);
    EXPECT_EQ(
        1, CountLog("ERR:OnMediaPlayerCommand: m_bManualMute[0] m_bOpeningFile[0] m_bHasMediaStream[0]!!!!"));
    EXPECT_FALSE(m_ctl->IsOpeningFile());
}

// ---- the playing page -------------------------------------------------------------------------------

TEST_F(CommandTest, PageShowsTheTagTextsProgressAndMirrorsThemToTheTileAndBar) {
    fake::FileScript tagged;
    tagged.durationMs = 100000;
    tagged.tag = {{u"title", u"A title much too long to fit into the page's three hundred pixel line"},
                  {u"artist", u"\u0641\u064a\u0631\u0648\u0632"}}; // right-to-left artist, no album
    tagged.coverBytes = 64;
    Script(Put("a.mp3"), tagged);
    Script(Put("untagged.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    m_settings->SetWord(Settings::idCurPanel, 0x20000);
    EXPECT_EQ("No Media Device", U8(m_main->StatusCaption()));
    EXPECT_TRUE(m_main->IsStatusDrawn());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
    Advance(3100);
    EXPECT_EQ(4, m_main->GetStatus());
    EXPECT_EQ("A title much too long to fit into the page's three hundred pixel line",
              U8(m_main->TitleText()));
    EXPECT_EQ("\u0641\u064a\u0631\u0648\u0632", U8(m_main->ArtistCaption()));
    EXPECT_EQ("Unknown Albums", U8(m_main->AlbumCaption()));
    EXPECT_EQ("1/2", U8(m_main->TrackIndexCaption()));
    EXPECT_TRUE(m_main->HasCoverBytes() || m_main->IsCoverChanged());
    // Progress: 3 s of 100 s.
    EXPECT_EQ("00:03", U8(m_main->ElapsedCaption()));
    const std::string remaining = U8(m_main->RemainingCaption()); // (100 s - 3.x s) in whole seconds
    EXPECT_TRUE(remaining == "01:36" || remaining == "01:37") << remaining;
    EXPECT_EQ(3 * 512 / 100, m_main->GetSliderValue());
    // The tile: device, title, artist, play/pause; the bar: index and title of a USB stick.
    EXPECT_EQ("USB", U8(m_tile->DeviceLabel()));
    EXPECT_EQ(U8(m_main->TitleText()), U8(m_tile->FirstText()));
    EXPECT_EQ("\u0641\u064a\u0631\u0648\u0632", U8(m_tile->SecondText()));
    EXPECT_TRUE(m_tile->IsPauseShown());
    EXPECT_FALSE(m_tile->IsPlayShown());
    EXPECT_EQ(1, m_bar.m_iKind);
    EXPECT_EQ("1/2", U8(m_bar.m_strTitle.GetText()));
    EXPECT_EQ(U8(m_main->TitleText()), U8(m_bar.m_strArtist.GetText()));
    EXPECT_TRUE(m_bar.m_bPlaying);
    // The next file without a tag: its file name, the fallbacks, and the cover goes.
    m_ctl->OnMediaPlayerCommand(4, 0x1000003);
    EXPECT_TRUE(m_main->IsSlideRunning());
    ASSERT_TRUE(
        AdvanceUntil([&] { return Current() == u"\\USB Disk\\untagged.mp3" && m_ctl->IsPlaying(); }, 4000));
    EXPECT_FALSE(m_main->IsSlideRunning());
    Advance(200);
    EXPECT_EQ("untagged", U8(m_main->TitleCaption()));
    EXPECT_EQ("Unknown Artists", U8(m_main->ArtistCaption()));
    EXPECT_EQ("2/2", U8(m_main->TrackIndexCaption()));
    EXPECT_FALSE(m_main->HasCoverBytes());
    EXPECT_EQ("untagged", U8(m_tile->FirstText()));
}

// Next on the playing page: the old texts slide out and come back only with the next file's
// texts and cover, never with the headings the controller keeps while the file opens.
TEST_F(CommandTest, ANextSlidesTheNewTextsInNotTheHeadings) {
    fake::FileScript first, second;
    first.durationMs = second.durationMs = 60000;
    first.tag = {{u"title", u"First"}, {u"artist", u"One"}, {u"album", u"Disc"}};
    second.tag = {{u"title", u"Second"}, {u"artist", u"Two"}, {u"album", u"Disc"}};
    first.coverBytes = second.coverBytes = 64;
    Script(Put("a.mp3"), first);
    Script(Put("b.mp3"), second);
    fake::FileScript broken;
    broken.opens = false;
    Script(Put("c.mp3"), broken);
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    m_settings->SetWord(Settings::idCurPanel, 0x20000);
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 5000));
    Advance(500);
    ASSERT_EQ("First", U8(m_main->TitleCaption()));
    m_ctl->OnMediaPlayerCommand(4, 0x1000003);
    ASSERT_TRUE(m_main->IsSlideRunning());
    std::string cameBackWith;
    bool coverWithTexts = false;
    for (int t = 0; t < 5000 && cameBackWith.empty(); t += 20) {
        Advance(20);
        if (!m_main->IsSlideRunning()) {
            cameBackWith = U8(m_main->TitleCaption());
            coverWithTexts = m_main->HasCoverBytes() || m_main->IsCoverChanged() || m_main->IsCoverLoaded();
        }
    }
    EXPECT_EQ("Second", cameBackWith);
    EXPECT_EQ("Two", U8(m_main->ArtistCaption()));
    EXPECT_TRUE(coverWithTexts);
    // A file that cannot be opened ends the slide too: the page does not stay empty.
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 3000));
    m_ctl->OnMediaPlayerCommand(4, 0x1000003);
    ASSERT_TRUE(m_main->IsSlideRunning());
    EXPECT_TRUE(AdvanceUntil([&] { return !m_main->IsSlideRunning(); }, 8000));
}

// Once nothing plays the page shows its column headings; the home tile shows no words instead.
TEST_F(CommandTest, TheTileShowsNoHeadingsOnceNothingPlays) {
    ASSERT_NO_FATAL_FAILURE(PlayStick());
    ASSERT_EQ("Song", U8(m_tile->FirstText()));
    m_ctl->Stop();
    ASSERT_TRUE(AdvanceUntil([&] { return U8(m_main->TitleCaption()) == "Tracks"; }, 2000));
    EXPECT_EQ("Artists", U8(m_main->ArtistCaption()));
    EXPECT_EQ("", U8(m_tile->FirstText()));
    EXPECT_EQ("", U8(m_tile->SecondText()));
}

TEST_F(CommandTest, PageButtonsAndGesturesSendTheCommands) {
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    struct Row {
        int id, notification, value;
        WPARAM cmd;
        LPARAM param;
    };
    const Row rows[] = {
        {121, NOTIFY_CLICK, 0, 4, 1},
        {165, NOTIFY_CLICK, 0, 4, 2},
        {122, NOTIFY_CLICK, 0, 4, 0x1000004},
        {122, NOTIFY_HOLD_REPEAT, 0, 4, 0x3000004},
        {123, NOTIFY_RELEASE, 0, 4, 0x8000003},
        {123, NOTIFY_CLICK, 0, 4, 0x1000003},
        {128, NOTIFY_VALUE_CHANGED, 300, 6, 300},
        {139, NOTIFY_CLICK, 0, 4, 7},
        {140, NOTIFY_CLICK, 0, 4, 9},
        {141, NOTIFY_CLICK, 0, 4, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        Record().clear();
        m_main->HandleControlMSG(r.id, r.notification, r.value, nullptr);
        EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{r.cmd, r.param}}), Commands());
    }
    // Home and list switch pages; the slider's other notices send nothing.
    Record().clear();
    m_main->HandleControlMSG(128, NOTIFY_PRESS, 5, nullptr);
    m_main->HandleControlMSG(120, NOTIFY_CLICK, 0, nullptr);
    m_main->HandleControlMSG(124, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(Commands().empty());
    int switches = 0;
    MSG m;
    while (PeekMessage(&m, m_ui, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) {
        PanelSwitchRequest* req = TakePanelSwitchRequest(m.lParam);
        ASSERT_NE(nullptr, req);
        EXPECT_EQ(switches == 0 ? 1 : 2, req->idClass);
        delete req;
        ++switches;
    }
    EXPECT_EQ(2, switches);
    // Scroll gestures above row 400 faster than 1000: next (2) and previous (4).
    auto gesture = [&](int y, int velocity, int direction) {
        GESTUREINFO g{};
        g.dwID = 8;
        g.ptsLocation.y = static_cast<short>(y);
        g.ullArguments = static_cast<uint64_t>(static_cast<uint16_t>(velocity) | (direction << 16)) << 32;
        Record().clear();
        m_main->OnGesture(&g);
        return Commands();
    };
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{4, 0x1000003}}), gesture(200, 1500, 2));
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{4, 0x1000004}}), gesture(200, 1500, 4));
    EXPECT_TRUE(gesture(200, 900, 2).empty());
    EXPECT_TRUE(gesture(420, 1500, 2).empty());
    EXPECT_TRUE(gesture(200, 1500, 1).empty());
    // Browsing silences the play controls, the home button still works.
    m_main->SetBrowsing(1);
    EXPECT_FALSE(m_main->Button(121).IsNotifyEnabled());
    EXPECT_FALSE(m_main->Slider().IsNotifyEnabled());
    EXPECT_TRUE(m_main->Button(120).IsNotifyEnabled());
    m_main->SetBrowsing(0);
    EXPECT_TRUE(m_main->Button(121).IsNotifyEnabled());
}

TEST_F(CommandTest, TheSliderClickIsSilentOnceAfterAnInterruptedHold) {
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    g_bKeyBeep = 1;
    auto clicks = [&] {
        Advance(200); // the click guard
        return Count(WM_PLAY_SOUND_EFFECT);
    };
    Record().clear();
    m_main->HandleControlMSG(128, NOTIFY_VALUE_CHANGED, 10, nullptr);
    EXPECT_EQ(1, clicks());
    m_main->StopPlayNextFFStatus();
    Record().clear();
    m_main->HandleControlMSG(128, NOTIFY_VALUE_CHANGED, 20, nullptr);
    EXPECT_EQ(0, clicks());
    EXPECT_EQ(1, static_cast<int>(Commands().size())); // the seek still goes
    m_main->HandleControlMSG(128, NOTIFY_VALUE_CHANGED, 30, nullptr);
    EXPECT_EQ(1, clicks());
    g_bKeyBeep = 0;
}

TEST_F(CommandTest, EntryPlaysOrSelects500msAfterTheEntry) {
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    auto frames = [&](DWORD ms) {
        for (DWORD t = 0; t < ms; t += 20) {
            plat::AdvanceClock(20);
            plattest::DrainMessages(true);
            m_main->Render();
        }
    };
    auto playOrSelect = [&] {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& c : Commands())
            if (c.first != 9) out.push_back(c); // the audio source request of the entry
        return out;
    };
    // -1: play after 500 ms, once.
    Record().clear();
    m_main->OnEnterPanel(-1, 0, nullptr);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{9, 0}}), Commands());
    frames(400);
    EXPECT_TRUE(playOrSelect().empty());
    frames(300);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{4, 1}}), playOrSelect());
    frames(600);
    EXPECT_EQ(1u, playOrSelect().size());
    // Video on the memory card: category 2, then media type 9.
    Record().clear();
    m_main->OnEnterPanel((2 << 16) | 9, 0, nullptr);
    frames(700);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{1, 2}, {2, 9}}), playOrSelect());
    // Left while playing: entered again with 0, it plays; left paused, it does not.
    m_main->SetHasMedia(1);
    m_main->SetPlayingState(1);
    m_main->OnQuitPanel(0, 0, nullptr);
    m_main->SetPlayingState(0);
    Record().clear();
    m_main->OnEnterPanel(0, 0, nullptr);
    frames(700);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{4, 1}}), playOrSelect());
    m_main->OnQuitPanel(0, 0, nullptr);
    Record().clear();
    m_main->OnEnterPanel(0, 0, nullptr);
    frames(700);
    EXPECT_TRUE(playOrSelect().empty());
}

TEST_F(CommandTest, VideoLayoutFullScreenAndTheDrivingWarning) {
    ASSERT_NO_FATAL_FAILURE(MakeAll());
    m_main->SetDevice(9);
    m_main->SetVideoMode(1);
    EXPECT_FALSE(m_tile->IsMusicPictureShown());
    EXPECT_EQ("--/--", U8(m_main->TrackIndexCaption()));
    m_main->SetFullScreen(1);
    EXPECT_FALSE(m_main->IsBottomBarDrawn());
    m_main->SetDrivingWarning(1);
    EXPECT_TRUE(m_main->IsBottomBarDrawn());
    m_main->SetDrivingWarning(0);
    m_main->SetVideoMode(0);
    EXPECT_TRUE(m_tile->IsMusicPictureShown());
    m_main->SetFullScreen(1); // kept in the video layout only
    m_main->SetFullScreen(0);
    EXPECT_TRUE(m_main->IsBottomBarDrawn());
    // The status line: drawn while nothing plays, hidden once the file is ready.
    m_main->SetStatusText(2);
    EXPECT_EQ("Invalid Media file", U8(m_main->StatusCaption()));
    EXPECT_TRUE(m_main->IsStatusDrawn());
    m_main->SetStatusText(4);
    EXPECT_FALSE(m_main->IsStatusDrawn());
    m_main->SetDevice(0);
    EXPECT_EQ("No Media Device", U8(m_main->StatusCaption()));
    EXPECT_TRUE(m_main->IsStatusDrawn());
    EXPECT_EQ("Media", U8(m_tile->DeviceLabel()));
}

} // namespace
} // namespace mediatest
