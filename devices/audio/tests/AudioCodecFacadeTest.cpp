#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Messages.h"
#include "devices/audio/tests/FakeCodec.h"
#include "platform/Log.h"
#include "platform/Windows.h"

using audiotest::CFakeCodec;

namespace {

// ---- bus arbitration ---------------------------------------------------------------------------

struct BusOp {
    bool request; // else release
    int source;
};
constexpr BusOp R(int s) {
    return BusOp{true, s};
}
constexpr BusOp Rel(int s) {
    return BusOp{false, s};
}

struct BusCase {
    const char* name;
    std::vector<BusOp> before; // brings the bus into the state before the step
    BusOp step;
    int owner, pending;
    std::vector<BYTE> stack;
    std::vector<int> routed; // by the step
    int result;              // request: 0 granted, 1 invalid, 2 deferred; release: the owner after
    BYTE ownerPriority;
};

std::vector<BusOp> Zeros(int first, int n) {
    // n distinct sources of priority 0 (9, 13, 14, ...), each granted over the one before.
    std::vector<BusOp> ops{R(9)};
    for (int i = 0; i < n - 1; ++i)
        ops.push_back(R(first + i));
    return ops;
}

const std::vector<BusCase>& BusCases() {
    static const std::vector<BusCase> cases = {
        {"first request routes", {}, R(1), 1, 255, {}, {1}, 0, 249},
        {"already the owner", {R(1)}, R(1), 1, 255, {}, {}, 0, 249},
        {"same priority replaces", {R(1)}, R(0), 0, 255, {1}, {0}, 0, 249},
        {"main source empties the stack first", {R(0), R(1)}, R(2), 2, 255, {1}, {2}, 0, 249},
        {"speech over media", {R(1)}, R(3), 3, 255, {1}, {3}, 0, 252},
        {"speech released: media back", {R(1), R(3)}, Rel(3), 1, 255, {}, {1}, 1, 0},
        {"phone over speech: speech never pushed", {R(1), R(3)}, R(11), 11, 255, {1}, {11}, 0, 254},
        {"phone released: media, not speech", {R(1), R(3), R(11)}, Rel(11), 1, 255, {}, {1}, 1, 0},
        {"lower priority deferred", {R(11)}, R(2), 11, 2, {}, {}, 2, 254},
        {"later deferral replaces the pending one", {R(11), R(2)}, R(0), 11, 0, {}, {}, 2, 254},
        {"owner released: pending routed", {R(11), R(2)}, Rel(11), 2, 255, {}, {2}, 2, 0},
        {"released owner with nothing to return to", {R(1)}, Rel(1), 1, 255, {}, {}, 1, 0},
        {"after that any request is granted", {R(11), Rel(11)}, R(9), 9, 255, {11}, {9}, 0, 0},
        {"non-owner release marks its entries dead", {R(1), R(11)}, Rel(1), 11, 255, {255}, {}, 11, 254},
        {"dead entries are skipped on release", {R(0), R(9), R(11), Rel(9)}, Rel(11), 0, 255, {}, {0}, 0, 0},
        {"stack of dead entries leaves the owner", {R(1), R(11), Rel(1)}, Rel(11), 11, 255, {}, {}, 11, 0},
        {"non-owner release clears its pending", {R(11), R(2)}, Rel(2), 11, 255, {}, {}, 11, 254},
        {"voice recognition is never pushed", {R(1), R(12)}, R(11), 11, 255, {1}, {11}, 0, 254},
        {"reserved source outranks the phone", {R(11)}, R(10), 10, 255, {11}, {10}, 0, 255},
        {"invalid source", {R(1)}, R(255), 1, 255, {}, {}, 1, 249},
        {"negative source", {R(1)}, R(-1), 1, 255, {}, {}, 1, 249},
    };
    return cases;
}

TEST(AudioBus, ArbitrationTable) {
    for (const BusCase& c : BusCases()) {
        SCOPED_TRACE(c.name);
        CFakeCodec codec;
        for (const BusOp& op : c.before) {
            if (op.request)
                codec.RequestAudioBus(op.source, 0);
            else
                codec.ReleaseAudioBus(op.source);
        }
        codec.Clear();
        const int result =
            c.step.request ? codec.RequestAudioBus(c.step.source, 7) : codec.ReleaseAudioBus(c.step.source);
        const AudioCodecView v = codec.GetView();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(v.owner, c.owner);
        EXPECT_EQ(v.pending, c.pending);
        EXPECT_EQ(v.stack, c.stack);
        EXPECT_EQ(codec.routed, c.routed);
        EXPECT_EQ(v.ownerPriority, c.ownerPriority);
    }
}

// A 33rd entry is refused with a line; the 32 kept ones are intact.
TEST(AudioBus, FullStackRefusesThePush) {
    CFakeCodec codec;
    plat::LogCapture log;
    for (const BusOp& op : Zeros(13, 33))
        codec.RequestAudioBus(op.source, 0); // 32 pushes
    AudioCodecView v = codec.GetView();
    ASSERT_EQ(v.stack.size(), 32u);
    EXPECT_FALSE(log.Contains("source stack full"));
    codec.RequestAudioBus(100, 0); // the 33rd push
    v = codec.GetView();
    EXPECT_EQ(v.owner, 100);
    ASSERT_EQ(v.stack.size(), 32u);
    EXPECT_EQ(v.stack.front(), 9);
    EXPECT_EQ(v.stack.back(), 13 + 30);
    EXPECT_TRUE(log.Contains("ERR:[CAudioCodec::RequestAudioBus]: source stack full, 44 not kept"));
    // Releases still walk the kept entries back.
    EXPECT_EQ(codec.ReleaseAudioBus(100), 13 + 30);
}

TEST(AudioBus, NonOwnerReleaseIsLogged) {
    CFakeCodec codec;
    codec.RequestAudioBus(1, 0);
    plat::LogCapture log;
    EXPECT_EQ(codec.ReleaseAudioBus(3), 1);
    EXPECT_TRUE(log.Contains(
        "MSG:[CAudioCodec::ReleaseAudioBus]: ReleaseAudioBus FAILED! idSrc:3, current src is 1\r\n"));
}

// ---- initialisation and work modes -------------------------------------------------------------

TEST(AudioCodecFacade, IniCodecByTypeAndWorkModes) {
    CFakeCodec ak;
    ak.iniResult = 1;
    EXPECT_EQ(ak.IniCodec(), 1);
    EXPECT_TRUE(ak.IsInitialized());

    CFakeCodec other(nullptr, 7); // unknown type: the flag stays as it was
    EXPECT_EQ(other.IniCodec(), 0);

    // A rejected mode is not remembered, an accepted one is not sent twice.
    ak.workModeResult = 0;
    ak.ChangeWorkMode(1);
    EXPECT_EQ(ak.GetWorkMode(), 0);
    ak.workModeResult = 1;
    ak.ChangeWorkMode(1);
    ak.ChangeWorkMode(1);
    EXPECT_EQ(ak.GetWorkMode(), 1);
    EXPECT_EQ(ak.workModes, (std::vector<int>{1, 1}));
    ak.ChangeWorkMode(0); // back to the start mode
    EXPECT_EQ(ak.workModes.back(), 0);
}

// ---- volume, mute and the UI window's notices ---------------------------------------------------

class Recorder {
  public:
    Recorder() {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"AudioCodecRecorder";
            RegisterClass(&wc);
            registered = true;
        }
        hwnd = CreateWindow(u"AudioCodecRecorder", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Recorder() { DestroyWindow(hwnd); }
    // Posted WM_AUDIO_PARAM_CHANGED as (wParam, lParam), taken from the queue.
    std::vector<std::pair<int, int>> Notices() {
        std::vector<std::pair<int, int>> out;
        MSG m;
        while (PeekMessage(&m, hwnd, WM_AUDIO_PARAM_CHANGED, WM_AUDIO_PARAM_CHANGED, PM_REMOVE))
            out.emplace_back(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
        return out;
    }
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtr(h, GWLP_USERDATA));
        if (self && m == WM_TIMER && w == TIMER_CODEC_POLL && self->codec) {
            self->timerFired++;
            self->codec->OnDuckTimer();
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
    HWND hwnd = nullptr;
    CAudioCodec* codec = nullptr;
    int timerFired = 0;
};

BOOL g_bManualMute = 0;
BOOL ManualMute() {
    return g_bManualMute;
}

TEST(AudioCodecFacade, MainVolumeMuteAndNotices) {
    Recorder win;
    CFakeCodec codec(win.hwnd);
    // Stored only.
    EXPECT_EQ(codec.SetMainVolume(9, 0), 1);
    EXPECT_TRUE(codec.volumes.empty());
    // Applied: the user volume, an unmute that changes nothing (not muted), the notice.
    EXPECT_EQ(codec.SetMainVolume(12, 1), 0);
    EXPECT_EQ(codec.VolumeValues(), (std::vector<int>{12}));
    EXPECT_EQ(codec.GetMainVolume(), 12);
    EXPECT_TRUE(codec.mutes.empty());
    EXPECT_EQ(win.Notices(), (std::vector<std::pair<int, int>>{{23, 12}}));
    // Volume 0 mutes: the mute notice goes first, then the codec is muted.
    codec.SetMainVolume(0, 1);
    EXPECT_EQ(codec.mutes, (std::vector<BOOL>{1}));
    EXPECT_EQ(win.Notices(), (std::vector<std::pair<int, int>>{{0, 0}, {23, 0}}));
    EXPECT_TRUE(codec.GetMute());
    // Re-apply with nothing applied does nothing.
    codec.Clear();
    EXPECT_EQ(codec.SetMainVolume(-1, 1), 0);
    EXPECT_TRUE(codec.volumes.empty());
    // Re-apply of a stored volume unmutes, sends it and keeps the user volume.
    codec.SetMainVolume(14, 0);
    codec.SetMainVolume(-1, 1);
    EXPECT_EQ(codec.VolumeValues(), (std::vector<int>{14}));
    EXPECT_EQ(codec.mutes, (std::vector<BOOL>{0}));
    EXPECT_EQ(codec.GetMainVolume(), 0);
    EXPECT_TRUE(win.Notices().empty());
    // While speech owns the bus the main volume is not announced, the alternate one is.
    codec.RequestAudioBus(AUDIO_BUS_MEDIA, 0);
    codec.RequestAudioBus(AUDIO_BUS_SPEECH, 0);
    codec.SetMainVolume(8, 1);
    codec.SetAltVolume(5, 1);
    EXPECT_EQ(win.Notices(), (std::vector<std::pair<int, int>>{{24, 5}}));
    codec.ReleaseAudioBus(AUDIO_BUS_SPEECH);
    codec.SetAltVolume(6, 1);
    EXPECT_TRUE(win.Notices().empty());
    EXPECT_EQ(codec.altVolumes, (std::vector<int>{5, 6}));
    EXPECT_EQ(codec.SetAltVolume(-1, 1), 0);
    EXPECT_EQ(codec.altVolumes.back(), 6);
    // While the user has muted by hand, volume 0 leaves the mute to him.
    CFakeCodec byHand(win.hwnd);
    CAudioCodec::SetManualMuteQuery(ManualMute);
    g_bManualMute = 1;
    byHand.SetMainVolume(0, 1);
    EXPECT_TRUE(byHand.mutes.empty());
    EXPECT_EQ(byHand.VolumeValues(), (std::vector<int>{0}));
    g_bManualMute = 0;
    byHand.SetMainVolume(0, 1);
    EXPECT_EQ(byHand.mutes, (std::vector<BOOL>{1}));
    CAudioCodec::SetManualMuteQuery(nullptr);
    win.Notices();
    // Mute twice: the second is no change.
    EXPECT_EQ(codec.SetMute(1), 1);
    EXPECT_EQ(codec.SetMute(1), 0);
}

// ---- ducking and the ramp back on the virtual clock ---------------------------------------------

class Ducking : public ::testing::Test {
  protected:
    // A ramp thread that starts late on a loaded machine is still waited for.
    void SetUp() override {
        plat::UseVirtualClock(1000);
        plat::SetSettleGrace(10000);
    }
    void TearDown() override {
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
    // Lets the ramp run until it stopped (bounded by steps, not by time: a thread the clock's settling
    // gave up on under load still gets its steps).
    void RunRamp(CFakeCodec& c, DWORD stepMs) {
        for (int i = 0; i < 100000 && c.GetView().bRampRunning; ++i) plat::AdvanceClock(stepMs);
    }
};

TEST_F(Ducking, RampDownStepsEveryFiveMsAtLeast) {
    CFakeCodec codec;
    codec.SetDefaultMainVolume(20, 1);
    const uint64_t start = plat::NowMs();
    codec.DuckMainAudio(1, 0, 1, 1); // a 1 ms step is raised to 5
    plat::SettleThreads();
    EXPECT_TRUE(codec.GetView().bRampRunning);
    EXPECT_EQ(codec.GetView().dwRampStepMs, 5u);
    RunRamp(codec, 5);
    const auto steps = codec.Volumes();
    ASSERT_EQ(steps.size(), 20u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].volume, 19 - static_cast<int>(i));
        EXPECT_EQ(steps[i].timeMs - start, 5 * i);
    }
    const AudioCodecView v = codec.GetView();
    EXPECT_FALSE(v.bRampRunning);
    EXPECT_TRUE(v.bDucked);
    EXPECT_EQ(v.iAppliedVolume, 0);
    EXPECT_EQ(v.iUserVolume, 20); // the ramp leaves the user's volume alone
    EXPECT_EQ(v.iSavedVolume, 20);
}

TEST_F(Ducking, TimedDuckRestoresOnTimer191InFiftyMsSteps) {
    Recorder win;
    CFakeCodec codec(win.hwnd);
    win.codec = &codec;
    codec.SetDefaultMainVolume(6, 1);
    EXPECT_EQ(codec.DuckMainAudioTimed(1, 0, 1, 300, 5), 1); // at once to silence, back after 300 ms
    EXPECT_EQ(codec.VolumeValues(), (std::vector<int>{0}));
    EXPECT_TRUE(codec.GetView().bRestoreArmed);
    codec.Clear();
    // A second timed duck replaces the restore timer.
    codec.DuckMainAudioTimed(1, 0, 1, 500, 5);
    plat::AdvanceClock(300);
    MSG m;
    while (PeekMessage(&m, win.hwnd, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(win.timerFired, 0);
    plat::AdvanceClock(200);
    const uint64_t fired = plat::NowMs();
    while (PeekMessage(&m, win.hwnd, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(win.timerFired, 1);
    EXPECT_FALSE(codec.GetView().bRestoreArmed);
    RunRamp(codec, 50);
    const auto steps = codec.Volumes();
    ASSERT_EQ(steps.size(), 6u); // 0 -> 6 takes six steps
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].volume, static_cast<int>(i) + 1);
        EXPECT_EQ(steps[i].timeMs - fired, 50 * i);
    }
    EXPECT_FALSE(codec.GetView().bDucked);
    // The timer was killed: nothing more fires.
    plat::AdvanceClock(1000);
    while (PeekMessage(&m, win.hwnd, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(win.timerFired, 1);
}

TEST_F(Ducking, DurationMinusOneNeverRestoresByItself) {
    Recorder win;
    CFakeCodec codec(win.hwnd);
    win.codec = &codec;
    codec.SetDefaultMainVolume(10, 1);
    codec.DuckMainAudioTimed(1, 0, 1, -1, 50);
    EXPECT_FALSE(codec.GetView().bRestoreArmed);
    plat::AdvanceClock(10000);
    MSG m;
    while (PeekMessage(&m, win.hwnd, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(win.timerFired, 0);
    EXPECT_EQ(codec.GetView().iAppliedVolume, 0);
    // The explicit restore, without ramp: at once.
    codec.DuckMainAudioTimed(0, 0, 0, 0, 50);
    EXPECT_EQ(codec.GetView().iAppliedVolume, 10);
    EXPECT_FALSE(codec.GetView().bDucked);
}

TEST_F(Ducking, RestoreCases) {
    {
        SCOPED_TRACE("restore while not ducked does nothing");
        CFakeCodec codec;
        codec.SetDefaultMainVolume(10, 1);
        codec.DuckMainAudio(0, 0, 0, 50);
        EXPECT_TRUE(codec.volumes.empty());
    }
    {
        SCOPED_TRACE("restore while speech owns the bus: half the user volume, still ducked");
        CFakeCodec codec;
        codec.SetDefaultMainVolume(11, 1);
        codec.RequestAudioBus(AUDIO_BUS_SPEECH, 0);
        codec.DuckMainAudio(1, 0, 1, 5); // ramped: the user's volume stays
        RunRamp(codec, 5);
        codec.Clear();
        codec.DuckMainAudio(0, 0, 0, 50);
        const AudioCodecView v = codec.GetView();
        EXPECT_EQ(v.iAppliedVolume, 5);
        EXPECT_TRUE(v.bDucked);
        EXPECT_EQ(v.iDuckLevel, 5);
        EXPECT_EQ(codec.VolumeValues(), (std::vector<int>{5}));
    }
    {
        SCOPED_TRACE("duck to a level: tenths of the saved volume, rounded down");
        CFakeCodec codec;
        codec.SetDefaultMainVolume(15, 1);
        codec.DuckMainAudio(1, 3, 0, 50);
        EXPECT_EQ(codec.GetView().iAppliedVolume, 4);
        // A second duck keeps the volume saved by the first.
        codec.DuckMainAudio(1, 6, 0, 50);
        EXPECT_EQ(codec.GetView().iSavedVolume, 15);
        EXPECT_EQ(codec.GetView().iAppliedVolume, 4); // 9 is not below 4: nothing more
        codec.DuckMainAudio(0, 0, 0, 50);
        EXPECT_EQ(codec.GetView().iAppliedVolume, 15);
    }
    {
        SCOPED_TRACE("applied volume above the user's: set at once, logged");
        CFakeCodec codec;
        codec.SetDefaultMainVolume(8, 0);
        codec.SetMainVolume(20, 0); // applied 20, user 8
        plat::LogCapture log;
        codec.DuckMainAudio(1, 5, 1, 50);
        EXPECT_TRUE(log.Contains(
            "MSG:[CAudioCodec::DuckMainAudio]: current main volume is invalid: 20, direct set to :4\r\n"));
        EXPECT_EQ(codec.VolumeValues(), (std::vector<int>{4}));
        EXPECT_FALSE(codec.GetView().bRampRunning);
    }
}

// Deleting a codec in the middle of a ramp stops the ramp first.
TEST_F(Ducking, DestroyDuringRamp) {
    auto* codec = new CFakeCodec;
    codec->SetDefaultMainVolume(30, 1);
    codec->DuckMainAudio(1, 0, 1, 50);
    plat::AdvanceClock(100);
    EXPECT_TRUE(codec->GetView().bRampRunning);
    delete codec; // must neither hang nor leave the thread on freed memory
    plat::AdvanceClock(1000);
}

// The virtual unit's description of the state.
TEST(AudioCodecFacade, ViewOfTheCurrentCodec) {
    AudioCodecView v;
    {
        CFakeCodec codec;
        codec.RequestAudioBus(1, 0);
        codec.RequestAudioBus(3, 0);
        codec.SetDefaultMainVolume(12, 1);
        ASSERT_TRUE(GetAudioCodecView(&v));
        const std::string s = DescribeAudioCodecView(v);
        EXPECT_NE(s.find("owner 3 (speech), priority 252, pending none"), std::string::npos) << s;
        EXPECT_NE(s.find("stack [1]"), std::string::npos) << s;
        EXPECT_NE(s.find("main volume 12, applied 12"), std::string::npos) << s;
        EXPECT_NE(s.find("mute off"), std::string::npos) << s;
    }
    EXPECT_FALSE(GetAudioCodecView(&v));
}

} // namespace
