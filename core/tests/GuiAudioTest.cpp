// The application object's audio: source switching against the MCU and the codec's audio bus,
// cycling, reopening the last source, storage devices, volumes and fades, mute, speed volume,
// speech and voice recognition, phone calls and the projection sessions' messages. The codec is the
// real facade over a recording implementation; the MCU link writes to a pseudo-terminal.
#include <atomic>
#include <functional>
#include <thread>

#include "GuiInputFixture.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/KeyEventManager.h"
#include "devices/audio/tests/FakeCodec.h"
#include "devices/display/LED.h"
#include "media/PanelMediaWrapper.h"
#include "media/engine/CSRMedia.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"

// Panel id of a source that was to be reopened but whose device is not there yet, or -1 when
// nothing waits. OnAvailableSourceChanged takes it up when the device arrives.
extern int g_idPendingAutoOpen;

namespace {

using namespace guitest;
using namespace Settings;
using Lines = std::vector<std::string>;
using Frames = std::vector<std::pair<int, int>>;

// Adds the mixer and hands-free calls to what the fake codec already records, so that tests can
// check their order.
class RecCodec : public audiotest::CFakeCodec {
  public:
    RecCodec() : CFakeCodec(nullptr) {}
    BOOL codec_SetMixerOn(BOOL on, int mode) override {
        mixer.push_back(std::to_string(on) + "," + std::to_string(mode));
        return 1;
    }
    BOOL codec_SetHFStatus(int s) override {
        hf.push_back(s);
        return 1;
    }
    // Entries read "on,mode", for example "1,1". The base class's Clear does not know this list or
    // hf, so both keep growing through a test unless they are cleared by name.
    Lines mixer;
    std::vector<int> hf;
};

// A page that also records the audio hooks.
class AudioPage : public RecordingPage {
  public:
    // The log lines start with the page's id in hex, so the home page's entry reads "1ffff enter".
    // That prefix shows which pages heard an event and in what order.
    void OnEnterPanel(int, int, CObjectGL*) override { Log("enter"); }
    void OnSRCChanged(DWORD s) override { Log("src " + Hex(s)); }
    void OnSpeechStart() override { Log("speech start"); }
    void OnSpeechTerminate() override { Log("speech end"); }
    void OnSRStart() override { Log("sr start"); }
    void OnSRTerminate() override { Log("sr end"); }
    void OnPhoneCallState(BOOL active, LPARAM l) override {
        Log("call " + std::to_string(active) + " " + Hex(l));
    }
    void OnDeviceRemovedReady(const WCHAR* name) override { Log("removed " + plat::ToUtf8(name)); }
};

// Replaces the power, screen and home page calls by log entries. PowerOn therefore does not change
// m_ePowerState here; a test that needs another power state sets the field itself.
class AudioGUI : public CGUI_Quorel {
  public:
    Lines ops;
    void PowerOn() override { ops.push_back("PowerOn"); }
    void RequestPowerOn() override { ops.push_back("RequestPowerOn"); }
    void PowerIdle() override { ops.push_back("PowerIdle"); }
    void ScreenOn() override { ops.push_back("ScreenOn"); }
    void ReturnToPrevPanel(int a) override { ops.push_back("ReturnToPrevPanel " + std::to_string(a)); }
    // Reads the data as a DWORD, so whatever the application object forwards must point to at
    // least four readable bytes.
    void ForwardToHome(DWORD type, DWORD, DWORD, void* data) override {
        ops.push_back("home " + std::to_string(type) + " " + std::to_string(*static_cast<DWORD*>(data)));
    }
};

class GuiAudio : public GuiWindowFixture<AudioGUI> {
  protected:
    // Asked from SetUp and not from a constructor, because only then does the call reach the
    // override in GuiAudioVirtual.
    virtual bool Virtual() const { return false; }
    void SetUp() override {
        OpenUnit(Virtual());
        m_quietMs = 50;
        // The pages log through this global pointer into a member of the fixture. TearDown clears
        // it only after CloseGui, so pages that still log while closing find a valid list.
        g_pageLog = &pageLog;
        g_bKeyBeep = 1;
        g_idPendingAutoOpen = -1;
        g_idPendingAutoSource = -1;
        CAudioCodec::SetManualMuteQuery(nullptr);
        // The page builders must be in place before OpenGui and CreatePanels make any page.
        UsePages({1, 2, 3, 4, 12, 13, 14, 23}, &BuildPage<AudioPage>);
        ASSERT_NO_FATAL_FAILURE(OpenGui(kStatusBar));
        codec = new RecCodec;
        codec->IniCodec();
        gui->m_pAudioCodec = codec;
        ASSERT_NO_FATAL_FAILURE(CreatePanels({0x1FFFF}));
        gui->m_pCurPanel = gui->FindPanel(0x1FFFF);
        // Puts the power change 10 s and the start 20 s into the past, so the waiting times after
        // them are over unless a test moves them back. The DWORD subtraction may wrap shortly
        // after boot, but elapsed times taken as differences still come out right.
        DWORD now = GetTickCount();
        gui->m_dwPowerStateTime = now - 10000;
        gui->m_dwStartupDoneTime = now - 10000;
        gui->m_dwStartTime = now - 20000;
        gui->m_bStartupDone = 1;
        gui->m_bStarted = 1;
        // These three levels, 12 for media, 8 for speech and 20 for calls, are the numbers many of
        // the tests below expect to see again.
        SetWord(dwVolMedia, 12);
        SetWord(dwVolGPS, 8);
        SetWord(dwVolBluetooth, 20);
        // Drain comes before the clearing because the timers it dispatches can write to both logs.
        Drain();
        pageLog.clear();
        codec->Clear();
    }
    void TearDown() override {
        Drain();
        CloseGui();
        g_pageLog = nullptr;
        g_bKeyBeep = 0;
        g_idPendingAutoOpen = -1;
        g_idPendingAutoSource = -1;
    }
    // Posted messages in order; sent ones were handled already. Timers are dispatched.
    Lines Drain() {
        Lines out;
        // Timer messages are dispatched instead of listed, so a Drain can itself run application
        // code and change volumes or the bus. The handler may also post further messages.
        TakePosted([&](MSG& m) {
            if (m.message == WM_TIMER)
                DispatchMessage(&m);
            else
                out.push_back(Posted{m.message, m.wParam, m.lParam}.Text());
        });
        return out;
    }
    // Empties the whole queue and returns only the page switches. Clicks and other posted messages
    // are lost by this call, so a test that needs them must use Drain instead.
    Lines Switches() {
        Lines out;
        for (auto& s : Drain())
            if (s.rfind("SwitchPage", 0) == 0) out.push_back(s);
        return out;
    }
    // Virtual time in steps of 10 ms, the window timers fired on the way.
    void Advance(DWORD ms) {
        // A timer that falls between two steps is handled up to 10 ms late, which is why the tests
        // look 10 ms before and after a deadline and not exactly at it.
        for (DWORD t = 0; t < ms; t += 10) {
            plat::AdvanceClock(10);
            Drain();
        }
    }
    AudioCodecView View() { return codec->GetView(); }

  public:
    RecCodec* codec = nullptr; // the application object owns it
    Lines pageLog;
};

// For tests of durations: the clock moves only through Advance, so fades and speech times can be
// checked without waiting.
class GuiAudioVirtual : public GuiAudio {
  protected:
    bool Virtual() const override { return true; }
};

// ---- source switching ----------------------------------------------------------------------------

TEST_F(GuiAudio, SwitchingTheAudioSourceTellsTheMcuAndTakesTheBus) {
    OpenLink();
    // The rows run in order on one application object and build on each other: the source, the
    // power state and the flags left by one row are the starting point of the next.
    struct Row {
        const char* what;
        std::function<void(GuiAudio&)> setup;
        DWORD code;
        LPARAM flags;
        LRESULT result;
        Frames frames;
        int owner; // codec bus owner afterwards
        DWORD current;
    };
    // The first switch sets command 2 between 42 on and 42 off; later ones send command 2 alone,
    // and only if the code changed. The forced repeat therefore succeeds with no frame, while the
    // unforced one returns 0.
    const std::vector<Row> rows = {
        {"the first switch announces itself", nullptr, 1, 0, 1, {{42, 1}, {2, 1}, {42, 0}}, 1, 1},
        {"the same code again is refused", nullptr, 1, 0, 0, {}, 1, 1},
        {"forced to the same code: command 2 is skipped as unchanged", nullptr, 1, 0x100, 1, {}, 1, 1},
        {"another code", nullptr, 0, 0, 1, {{2, 0}}, 0, 0},
        {"255 is never a source", nullptr, 255, 1, 0, {}, 0, 0},
        {"power off", [](GuiAudio& f) { f.gui->m_ePowerState = POWER_STATE_IDLE; }, 1, 0, 0, {}, 0, 0},
        {"traffic announcement: the tuner keeps the bus",
         [](GuiAudio& f) {
             // The previous row switched the power off, and setups are not undone, so this one has
             // to switch it on again.
             f.gui->m_ePowerState = POWER_STATE_ON;
             f.gui->m_bTrafficAnnouncement = 1;
         },
         4,
         0,
         1,
         {{2, 4}},
         0,
         4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.setup) r.setup(*this);
        // SendMessage returns only after the handler has run, so the frames, the bus owner and the
        // current source can be checked straight away. For the announcement the last two differ:
        // the source becomes 4 while the bus stays with 0.
        EXPECT_EQ(SendMessage(m_hWnd, WM_SWITCH_AUDIO_SRC, r.code, r.flags), r.result);
        EXPECT_EQ(Sent(r.frames.size()), r.frames);
        EXPECT_EQ(View().owner, r.owner);
        EXPECT_EQ(gui->m_dwCurAudioSRC, r.current);
    }
    EXPECT_EQ(Switches(), (Lines{"SwitchPage 3 0 0 0"})) << "the radio page for the announcement";
    // The home page hears whether TV (4) is the audio source after every request.
    EXPECT_EQ(gui->ops.back(), "home 69 1");
    EXPECT_EQ(gui->ops[0], "home 69 0");
}

TEST_F(GuiAudio, ASwitchMutesAtOnceAndRestoresTheSourceVolumeAfterTheFade) {
    gui->m_bOnReverseMode = 1;
    plat::LogCapture log;
    // The 600 sits above the low byte, where SwitchAudioSRC puts its third parameter. The low
    // byte, its second parameter, is 0.
    EXPECT_EQ(gui->OnSwitchAudioSRC(1, 0x100 * 600), 1);
    EXPECT_EQ(codec->VolumeValues().front(), 0) << "main volume 0 at once";
    const AudioCodecView v = View();
    EXPECT_EQ(v.iUserVolume, 7) << "dwVolMedia 12 limited to 7 while reversing";
    EXPECT_TRUE(v.bDucked);
    EXPECT_TRUE(
        log.Contains("MSG:[CGUI_Quorel::OnSwitchAudioSRC]: m_bOnReverseMode=1, SetMainVolumeTarget=7 \r\n"));
    EXPECT_EQ(gui->m_iTargetVolume, 7);
    gui->m_bOnReverseMode = 0;
    // With the call flag set the volume to come back to is the call's 20 and no longer the media
    // word's 12.
    gui->m_bPhoneCallActive = 1;
    EXPECT_EQ(gui->OnSwitchAudioSRC(0, 0), 1);
    EXPECT_EQ(View().iUserVolume, 20) << "dwVolBluetooth during a call";
    gui->m_pAudioCodec = nullptr;
    EXPECT_EQ(gui->OnSwitchAudioSRC(1, 0), 0) << "no codec, no switch";
    // The codec goes back before the fixture ends because the application object owns it and is
    // the one to delete it.
    gui->m_pAudioCodec = codec;
}

TEST_F(GuiAudio, TheMediaClassSourceMovesTheSettingsWordsAndTellsEveryPage) {
    // A second page besides the home page makes it visible that each page is told, and in what
    // order.
    ASSERT_TRUE(gui->CreatePanel(0x30000));
    SetWord(idCurSRC, 0x20000);
    g_idPendingAutoOpen = 0x40002;
    plat::LogCapture log;
    EXPECT_EQ(SendMessage(m_hWnd, WM_SWITCH_MEDIA_CLASS_SRC, 0x30000, 7), 1);
    EXPECT_EQ(Word(idCurSRC), 0x30000u);
    // The old current source moves to the previous one before the new id is stored, and lParam is
    // kept as the source's parameter. The log text shows the words as they were before this move:
    // 20000 and 0.
    EXPECT_EQ(Word(idPreSRC), 0x20000u);
    EXPECT_EQ(Word(idCurSRCPara), 7u);
    EXPECT_EQ(g_idPendingAutoOpen, -1) << "the user chose a source";
    EXPECT_EQ(pageLog, (Lines{"1ffff src 30000", "30000 src 30000"})) << "registry order";
    EXPECT_TRUE(
        log.Contains("MSG:[CGUI_Quorel::OnSwitchMediaClassSRC]: wParam:30000 lParam:7, idCurSRC:20000 "
                     "idPreSRC:0\r\n"));
    pageLog.clear();
    // The home page id is refused before anything changes: the source word stays and no page is
    // told.
    EXPECT_EQ(SendMessage(m_hWnd, WM_SWITCH_MEDIA_CLASS_SRC, 0x1FFFF, 0), 0) << "home is no source";
    EXPECT_EQ(Word(idCurSRC), 0x30000u);
    EXPECT_TRUE(pageLog.empty());
    // CarPlay as the source fills the media bar's entry.
    EXPECT_EQ(SendMessage(m_hWnd, WM_SWITCH_MEDIA_CLASS_SRC, 0xEFFFF, 0), 1);
    // The bar is filled from the source id alone; no CarPlay session was set up in this test.
    EXPECT_EQ(gui->m_pBarMedia->m_iKind, 6);
    EXPECT_EQ(plat::ToUtf8(gui->m_pBarMedia->m_strArtist.GetText()), "CarPlay");
    EXPECT_TRUE(gui->m_pBarMedia->m_bPlaying);
}

// ---- cycling ---------------------------------------------------------------------------------------

TEST_F(GuiAudio, TheModeKeyCyclesThroughTheAvailableSourcesAndWraps) {
    // Each row gives the available indices and the index cycled to last, then the expected posts
    // and the index remembered afterwards.
    struct Row {
        std::vector<int> available;
        int last;
        Lines switches;
        int lastAfter;
    };
    // The search goes upwards from the last index and wraps. With 6 and 11 available, 6 leads to
    // 11 and 11 back to 6. It ends when it returns to where it began, so a single source that is
    // already the last one posts nothing and leaves the index alone.
    const std::vector<Row> rows = {
        {{6, 11}, 6, {"SwitchPage 4 2 1 0"}, 11},
        {{6, 11}, 11, {"SwitchPage 13 0 1 0"}, 6},
        {{8}, 0, {"SwitchPage 2 0 1 8"}, 8},
        {{9, 22}, 9, {"SwitchPage 18 -1 1 0"}, 22},
        {{3}, 0, {"SwitchPage 3 0 1 0"}, 3}, // an index without its own row opens the radio
        {{18}, 5, {"8988 0 0", "SwitchPage 5 -1 1 0"}, 18},
        {{}, 4, {}, 4},
        {{4}, 4, {}, 4}, // only the last one itself: nothing
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.available) + " last " + std::to_string(r.last));
        // The table is cleared for each row, otherwise sources from an earlier row would be found
        // first.
        std::fill(std::begin(gui->m_sourceAvailable), std::end(gui->m_sourceAvailable), 0u);
        for (int i : r.available)
            gui->m_sourceAvailable[i] = 1;
        gui->m_iLastCycledSource = r.last;
        gui->NextSource();
        Lines got;
        // Other posts are ignored here, but 8988 is kept because index 18 must send it before its
        // page switch.
        for (auto& s : Drain())
            if (s.rfind("SwitchPage", 0) == 0 || s.rfind("8988", 0) == 0) got.push_back(s);
        EXPECT_EQ(got, r.switches);
        EXPECT_EQ(gui->m_iLastCycledSource, r.lastAfter);
    }
    // Bluetooth audio also becomes the media-class source and tells the media player.
    gui->m_sourceAvailable[11] = 1;
    // Starting at 10 makes 11 the very next index, so entry 4 left from the last row is not
    // reached.
    gui->m_iLastCycledSource = 10;
    gui->NextSource();
    EXPECT_EQ(Word(idCurSRC), 0x40002u);
    // Not while a power operation runs or the unit was not switched on by hand.
    gui->m_bPowerOperationRunning = 1;
    // Entries 4 and 11 are still available, so without the guard the key would move on from 0. The
    // unchanged index shows that the request was dropped before the search.
    gui->m_iLastCycledSource = 0;
    gui->NextSource();
    EXPECT_EQ(gui->m_iLastCycledSource, 0);
}

// ---- reopening the last source --------------------------------------------------------------------

TEST_F(GuiAudio, AFreshUnitOpensTheHomePageAndTheStartIsOver) {
    // Source word 0 stands for a unit that has not stored a source yet, and the start is marked as
    // still running so that its end can be observed.
    gui->m_bStartupDone = 0;
    SetWord(idCurSRC, 0);
    gui->AutoOpenSRC();
    EXPECT_EQ(Switches(), (Lines{"SwitchPage 1 -1 0 0"}));
    EXPECT_EQ(Word(idCurPanel), 0x1FFFFu);
    EXPECT_EQ(pageLog, (Lines{"1ffff enter"}));
    EXPECT_TRUE(gui->m_bStartupDone);
    EXPECT_EQ(View().iUserVolume, 12) << "the media volume comes back over the duck";
    EXPECT_TRUE(View().bDucked);
}

TEST_F(GuiAudio, ReopeningTheLastSourceByItsClass) {
    // The class is the upper word of the stored id: 0x30000 gives 3 and 0xB0000 gives 11, the
    // numbers seen in the log texts.
    struct Row {
        const char* what;
        DWORD curSrc;
        std::function<void(GuiAudio&)> setup;
        Lines switches;
        int pending;
        // Null where the row does not check a log text.
        const char* log;
    };
    // A missing device is treated in two ways. Bluetooth audio and the iPod open home and stay
    // pending until they arrive, while CarPlay without its phone opens home and leaves nothing
    // pending.
    const std::vector<Row> rows = {
        {"radio reopens its page and becomes the source again",
         0x30000,
         nullptr,
         {"SwitchPage 3 0 0 0"},
         -1,
         "MSG:[CGUI_Quorel::AutoOpenSRC]: open source, idclass[3]\r\n"},
        {"Bluetooth audio not there yet: home, and it waits",
         0x40002,
         nullptr,
         {"SwitchPage 1 -1 0 0"},
         0x40002,
         nullptr},
        {"Bluetooth audio available",
         0x40002,
         [](GuiAudio& f) { f.gui->m_sourceAvailable[11] = 1; },
         {"SwitchPage 4 2 0 0"},
         -1,
         nullptr},
        {"iPod not there yet", 0xD0000, nullptr, {"SwitchPage 1 -1 0 0"}, 0xD0000, nullptr},
        {"a mirroring client is never reopened",
         0xB0000,
         nullptr,
         {"SwitchPage 1 -1 0 0"},
         -1,
         "MSG:[CGUI_Quorel::AutoOpenSRC]: invalid open source, switch to home page!!! idclass[11]\r\n"},
        {"CarPlay without its phone", 0xEFFFF, nullptr, {"SwitchPage 1 -1 0 0"}, -1, nullptr},
        {"Android Auto connected",
         0x17FFFF,
         [](GuiAudio& f) { f.gui->m_bAndroidAutoConnected = 1; },
         {"SwitchPage 23 -1 0 0"},
         -1,
         nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The pending id, the table and the Android Auto flag are reset for each row, so only the
        // row's own setup can make a source available.
        g_idPendingAutoOpen = -1;
        std::fill(std::begin(gui->m_sourceAvailable), std::end(gui->m_sourceAvailable), 0u);
        gui->m_bAndroidAutoConnected = 0;
        SetWord(idCurSRC, r.curSrc);
        if (r.setup) r.setup(*this);
        plat::LogCapture log;
        gui->AutoOpenSRC();
        EXPECT_EQ(Switches(), r.switches);
        EXPECT_EQ(g_idPendingAutoOpen, r.pending);
        if (r.log) {
            EXPECT_TRUE(log.Contains(r.log));
        }
    }
    // The radio page became the media-class source on the way (a direct source also asks for a duck).
    SetWord(idCurSRC, 0x30000);
    gui->AutoOpenSRC();
    EXPECT_EQ(Word(idCurSRC), 0x30000u);
    EXPECT_EQ(Word(idCurPanel), 0x30000u);
}

TEST_F(GuiAudio, APendingBluetoothSourceOpensWhenItArrives) {
    SetWord(idCurSRC, 0x40002);
    gui->AutoOpenSRC();
    // Throws away the switch to the home page that AutoOpenSRC posted, so the empty checks below
    // speak only of the arrivals.
    Drain();
    ASSERT_EQ(g_idPendingAutoOpen, 0x40002);
    // Another index or a zero value leaves it waiting.
    gui->OnAvailableSourceChanged(6, 1);
    // Index 11 is the Bluetooth audio that is awaited, but the value 0 reports it as gone, so it
    // must not open anything.
    gui->OnAvailableSourceChanged(11, 0);
    EXPECT_EQ(g_idPendingAutoOpen, 0x40002);
    EXPECT_TRUE(Switches().empty());
    // Before the module loader finished, it is handed over to the loader.
    gui->OnAvailableSourceChanged(11, 1);
    EXPECT_EQ(g_idPendingAutoOpen, -1);
    EXPECT_EQ(g_idPendingAutoSource, 0x40002);
    EXPECT_TRUE(Switches().empty());

    g_idPendingAutoSource = -1;
    // Set by hand to the iPod's page, 0xd0000 in the log text below. With the modules loaded the
    // arrival of index 6 opens it directly instead of handing it to the loader.
    g_idPendingAutoOpen = static_cast<int>(PANEL_ID_IPOD_MAIN);
    gui->m_bModulesLoaded = 1;
    plat::LogCapture log;
    gui->OnAvailableSourceChanged(6, 1);
    EXPECT_EQ(Switches(), (Lines{"SwitchPage 13 0 1 0"}));
    EXPECT_TRUE(log.Contains(
        "==>[CGUI_Quorel::OnAvailableSourceChanged] Auto switch source to 0xd0000 after ACC on.\r\n"));
    EXPECT_EQ(g_idPendingAutoOpen, -1);
    // Entry 21 is the Android Auto connection.
    gui->OnAvailableSourceChanged(21, 1);
    EXPECT_TRUE(gui->m_bAndroidAutoConnected);
    gui->OnAvailableSourceChanged(23, 1); // outside the table: nothing kept
    // Entry 22 is the neighbour below the refused index and must not have taken its value.
    EXPECT_EQ(gui->m_sourceAvailable[22], 0u);
}

// ---- storage devices -------------------------------------------------------------------------------

TEST_F(GuiAudio, StorageArrivalOpensTheDeviceConnectPageOnlyOnceTheUnitSettled) {
    const DWORD now = GetTickCount();
    // Name of the device, milliseconds since the unit's start, and the page switch expected for
    // them.
    struct Row {
        const char16_t* name;
        DWORD sinceStart;
        Lines switches;
    };
    // The last number is 0x10000 for an arrival plus the device's number: DSK8: gives 65539 =
    // 0x10003, DSK2: 0x10001, DSK9: 0x10002 and FRD1: 0x10009. The first two rows differ only in
    // their age, 8 s against 12 s, and so enclose the waiting time.
    const std::vector<Row> rows = {
        {u"DSK8:", 8000, {}},
        {u"DSK8:", 12000, {"SwitchPage 32 0 0 65539"}},
        {u"DSK2:", 12000, {"SwitchPage 32 0 0 65537"}},
        {u"DSK9:", 12000, {"SwitchPage 32 0 0 65538"}},
        {u"FRD1:", 12000, {"SwitchPage 32 0 0 65545"}},
        {u"COM9:", 12000, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(plat::ToUtf8(r.name) + " " + std::to_string(r.sinceStart));
        // Moves the start into the past instead of waiting. The distances are seconds wide, so the
        // few milliseconds the loop itself takes do not matter.
        gui->m_dwStartTime = now - r.sinceStart;
        gui->OnStorageArrived(r.name);
        EXPECT_EQ(Switches(), r.switches);
    }
    EXPECT_EQ(gui->m_strArrivedDevice.GetLength(), 0) << "an unknown name clears the stored one";
    EXPECT_EQ(gui->m_iStorageSettleCode, 5);
    // 4 s after a power-state change nothing opens; during a call neither.
    gui->m_dwPowerStateTime = now - 4000;
    // The start still lies 12 s back from the last row, so only the recent power change can hold
    // the page back.
    gui->OnStorageArrived(u"DSK8:");
    EXPECT_TRUE(Switches().empty());
    // Moves the power change back out of the way, so that the second refusal is due to the call
    // alone.
    gui->m_dwPowerStateTime = now - 10000;
    gui->m_bPhoneCallActive = 1;
    gui->OnStorageArrived(u"DSK8:");
    EXPECT_TRUE(Switches().empty());
}

TEST_F(GuiAudio, ARemovedStickTellsThePagesAndTheIPodTransportFollowsItsDevice) {
    // 16 s here and 14 s further down lie on either side of the 15 s limit for the page switch.
    gui->m_dwStartTime = GetTickCount() - 16000;
    gui->OnStorageRemoved(u"DSK2:");
    EXPECT_EQ(pageLog, (Lines{"1ffff removed DSK2:"}));
    // A removal sends the bare device number 1, where the arrival of the same DSK2: sends 65537 =
    // 0x10000 + 1.
    EXPECT_EQ(Switches(), (Lines{"SwitchPage 32 0 0 1"}));
    EXPECT_EQ(gui->m_iStorageSettleCode, 1);
    gui->m_dwStartTime = GetTickCount() - 14000;
    gui->OnStorageRemoved(u"DSK2:");
    EXPECT_TRUE(Switches().empty()) << "within 15 s of the start only the pages hear of it";

    // This device is the iPod's transport and not a storage medium: it sets entry 6 of the source
    // table and tells the home page with message 70. The removal takes both back.
    gui->OnStorageArrived(u"ZRV1:");
    EXPECT_EQ(gui->m_sourceAvailable[6], 1u);
    EXPECT_TRUE(gui->m_bIPodTransport);
    EXPECT_EQ(gui->ops.back(), "home 70 1");
    gui->OnStorageRemoved(u"ZRV1:");
    EXPECT_EQ(gui->m_sourceAvailable[6], 0u);
    EXPECT_EQ(gui->ops.back(), "home 70 0");
}

// ---- volume ----------------------------------------------------------------------------------------

TEST_F(GuiAudio, VolumeKeysStepTheVolumeOfTheSituationWithinItsLimits) {
    // One key press per row, with the settings word it should move, the value before and after,
    // and the level that reaches each codec path.
    struct Row {
        const char* what;
        std::function<void(GuiAudio&)> setup;
        int delta;
        int word;
        DWORD before, after;
        int mainApplied; // last main volume given to the codec, -1 none
        int altApplied;  // last alternate volume, -1 none
    };
    // Plain speech goes to the alternate path and leaves the main volume alone, while voice
    // recognition uses the same dwVolGPS word but plays on the main path. At 0 and 32 the word
    // stays, yet the level is still sent to the codec.
    const std::vector<Row> rows = {
        {"media up", nullptr, 1, dwVolMedia, 12, 13, 13, -1},
        {"media at 32 stays", nullptr, 1, dwVolMedia, 32, 32, 32, -1},
        {"media at 0 stays", nullptr, -1, dwVolMedia, 0, 0, 0, -1},
        {"call", [](GuiAudio& f) { f.gui->m_bPhoneCallActive = 1; }, -1, dwVolBluetooth, 20, 19, 19, -1},
        {"speech: the alternate volume", [](GuiAudio& f) { f.gui->m_bSpeechOn = 1; }, 1, dwVolGPS, 8, 9, -1,
         9},
        {"voice recognition: speech volume on the main path",
         [](GuiAudio& f) { f.gui->m_bVoiceRecognition = 1; }, 1, dwVolGPS, 8, 9, 9, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gui->m_bPhoneCallActive = gui->m_bSpeechOn = gui->m_bVoiceRecognition = 0;
        if (r.setup) r.setup(*this);
        SetWord(r.word, r.before);
        // Only what this key press sends may count, as the checks below take the last recorded
        // level.
        codec->Clear();
        // The rows follow each other faster than 100 ms, so the click guard would swallow the
        // clicks after the first one. The reset lets each row's click through.
        ResetGlobalHelperState();
        gui->OnKey(r.delta > 0 ? 115 : 114, KEY_EVENT_RELEASE);
        EXPECT_EQ(Word(r.word), r.after);
        auto main = codec->VolumeValues();
        EXPECT_EQ(main.empty() ? -1 : main.back(), r.mainApplied);
        EXPECT_EQ(codec->altVolumes.empty() ? -1 : codec->altVolumes.back(), r.altApplied);
        EXPECT_EQ(gui->m_iTargetVolume, static_cast<int>(r.after));
        EXPECT_EQ(gui->m_pBarVolume->m_iLevel, static_cast<int>(r.after)) << "the bar shows the level";
        Lines posted = Drain();
        EXPECT_NE(std::find(posted.begin(), posted.end(), "click"), posted.end())
            << "the step clicks, also at a limit";
    }
    // The bar's kind: 2 in a call, 1 for speech, 0 for media.
    gui->m_bPhoneCallActive = gui->m_bSpeechOn = gui->m_bVoiceRecognition = 0;
    gui->StepVolume(1);
    EXPECT_EQ(gui->m_pBarVolume->m_iKind, 0);
    gui->m_bPhoneCallActive = 1;
    gui->StepVolume(1);
    EXPECT_EQ(gui->m_pBarVolume->m_iKind, 2);
    // Not while reversing or with the power off.
    gui->m_bPhoneCallActive = 0;
    SetWord(dwVolMedia, 12);
    // The word was set to 12 just before. It is read once after both refused steps, since either
    // one getting through would leave 13 or more.
    gui->m_bOnReverseMode = 1;
    gui->StepVolume(1);
    gui->m_bOnReverseMode = 0;
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->StepVolume(1);
    EXPECT_EQ(Word(dwVolMedia), 12u);
}

// Key 633 sets the volume of the situation to 15: the word, its copy (the speed volume's base),
// the user volume and the speed base move together.
TEST_F(GuiAudio, KeyVolumeFifteenSetsTheWordItsCopyAndTheSpeedBase) {
    // The pointer to member lets one loop check three different copy fields.
    struct Row {
        const char* what;
        std::function<void(GuiAudio&)> setup;
        int word;
        int AudioGUI::*copy;
    };
    const std::vector<Row> rows = {
        {"media", nullptr, dwVolMedia, &AudioGUI::m_iVolCopyMedia},
        {"call", [](GuiAudio& f) { f.gui->m_bPhoneCallActive = 1; }, dwVolBluetooth,
         &AudioGUI::m_iVolCopyCall},
        {"voice recognition",
         [](GuiAudio& f) {
             f.gui->m_bSpeechOn = 1;
             f.gui->m_bVoiceRecognition = 1;
         },
         dwVolGPS, &AudioGUI::m_iVolCopySpeech},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gui->m_bPhoneCallActive = gui->m_bSpeechOn = gui->m_bVoiceRecognition = 0;
        if (r.setup) r.setup(*this);
        // The word, the copy, the user volume and the speed base begin with values other than the
        // expected ones, so each of them must really have been written.
        SetWord(r.word, 3);
        gui->m_iUserVolume = 0;
        (*gui).*r.copy = 0;
        // The present speed becomes the new base, so the 15 just chosen counts as the level for 44
        // and only a higher speed raises it again.
        gui->m_iSpeed = 44;
        gui->m_iSpeedBase = 0;
        gui->OnKey(633, KEY_EVENT_RELEASE);
        EXPECT_EQ(Word(r.word), 15u);
        EXPECT_EQ((*gui).*r.copy, 15);
        EXPECT_EQ(gui->m_iUserVolume, 15);
        EXPECT_EQ(gui->m_iSpeedBase, 44);
        EXPECT_EQ(gui->m_iTargetVolume, 15);
    }
    // Speech without voice recognition or navigation speech: only the click.
    gui->m_bPhoneCallActive = gui->m_bVoiceRecognition = 0;
    gui->m_bSpeechOn = 1;
    SetWord(dwVolGPS, 3);
    gui->OnKey(633, KEY_EVENT_RELEASE);
    EXPECT_EQ(Word(dwVolGPS), 3u);
}

TEST_F(GuiAudioVirtual, FadesStepEveryFiftyMillisecondsTowardsTheTarget) {
    struct Row {
        // The start level, the target and the levels the codec should receive on the way, the
        // target included.
        int from, to;
        std::vector<int> steps;
    };
    // The steps follow the distance still to go. From 0 to 32 the first step is 3 with 32 left,
    // then 2 while 29 to 21 are left, and 1 once fewer than 20 are left. Distances of 10 therefore
    // go in single steps, upwards and downwards alike.
    const std::vector<Row> rows = {
        {10, 20, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {0, 32, {3,  5,  7,  9,  11, 13, 14, 15, 16, 17, 18, 19, 20,
                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
        {20, 10, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
        // Sets the start level at once, without a fade. The Clear after it keeps this level out of
        // the recorded steps.
        gui->ApplyVolume(r.from, 0, 0, 0, 1, 1);
        codec->Clear();
        gui->ApplyVolume(r.to, 1, 1, 0, 1, 1);
        EXPECT_TRUE(codec->Volumes().empty()) << "nothing before the first tick";
        // One tick per expected step plus 200 ms, so a fade that ran past its target would show up
        // as extra entries.
        Advance(50 * static_cast<DWORD>(r.steps.size()) + 200);
        auto steps = codec->Volumes();
        EXPECT_EQ(codec->VolumeValues(), r.steps);
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].timeMs - steps[i - 1].timeMs, 50u);
        EXPECT_TRUE(gui->m_bFadeDone);
    }
    gui->ApplyVolume(0, 0, 0, 0, 1, 1);
    EXPECT_TRUE(gui->m_bCodecMute) << "0 at once mutes";
    codec->Clear();
    gui->ApplyVolume(20, 1, 1, 1, 1, 1);
    // 60 ms cover exactly one tick, at 50 ms.
    Advance(60);
    EXPECT_FALSE(gui->m_bCodecMute) << "the unmute takes effect at the first tick";
    EXPECT_EQ(codec->mutes, (std::vector<BOOL>{0}));
    // Lets the fade finish: from 0 to 20 it takes one step of 2 and 18 of 1, which is 950 ms.
    Advance(1000);
    codec->Clear();
    // A fade towards 0 without lowerAtOnce mutes at the first tick, not at the end.
    gui->ApplyVolume(0, 1, 1, 0, 1, 1);
    Advance(50);
    EXPECT_TRUE(gui->m_bCodecMute);
    // The first tick takes a tenth of the distance: 20 - 20 / 10 = 18. The codec is already muted
    // although the level is still falling.
    EXPECT_EQ(codec->VolumeValues(), (std::vector<int>{18}));
    Advance(1000);
    EXPECT_EQ(codec->VolumeValues().back(), 0);
    // A decrease with lowerAtOnce is applied at once.
    gui->ApplyVolume(20, 0, 0, 0, 1, 1);
    codec->Clear();
    gui->ApplyVolume(5, 1, 1, 1, 1, 1);
    EXPECT_EQ(codec->VolumeValues(), (std::vector<int>{5}));
}

TEST_F(GuiAudio, SpeedVolumeRaisesEveryVolumeByTheSpeedOverItsBase) {
    OpenLink(); // the rule needs a link
    SetWord(dwVolumeAdjustRate, 30);
    // Writes the word and its copy and takes the present speed 0 as the base. The offsets below
    // are added to the copies, not to the words, so repeated speed messages do not add up.
    gui->SetUserVolumeOf(dwVolMedia, 10); // base = speed 0
    gui->m_iVolCopyCall = 20;
    gui->m_iVolCopySpeech = 8;
    // 60 x 30 x 32 / 1200 = 48: every volume is held at the limit of 32.
    SendMessage(m_hWnd, WM_SPEED_VOLUME, 60, 0);
    EXPECT_EQ(gui->m_iSpeedOffset, 48);
    EXPECT_EQ(Word(dwVolMedia), 32u);
    EXPECT_EQ(Word(dwVolGPS), 32u);
    EXPECT_EQ(Word(dwVolBluetooth), 32u);
    EXPECT_EQ(codec->altVolumes.back(), 32);
    // 20 km/h: offset 16 on the copies.
    SendMessage(m_hWnd, WM_SPEED_VOLUME, 20, 0);
    // 20 x 30 x 32 / 1200 = 16, which gives 10 + 16 = 26 for media, 8 + 16 = 24 for speech and 20
    // + 16 = 36, held at 32, for calls. The 32 reached before plays no part.
    EXPECT_EQ(Word(dwVolMedia), 26u);
    EXPECT_EQ(Word(dwVolGPS), 24u);
    EXPECT_EQ(Word(dwVolBluetooth), 32u);
    // The same speed again does nothing; a speed below the base gives offset 0.
    codec->Clear();
    SendMessage(m_hWnd, WM_SPEED_VOLUME, 20, 0);
    EXPECT_TRUE(codec->altVolumes.empty());
    gui->m_iSpeedBase = 50;
    SendMessage(m_hWnd, WM_SPEED_VOLUME, 30, 0);
    EXPECT_EQ(gui->m_iSpeedOffset, 0);
    // With offset 0 the word falls back to its copy, 10. Without the copies the level chosen by
    // the user would be lost after the first fast drive.
    EXPECT_EQ(Word(dwVolMedia), 10u);
    // Never while muted by hand.
    gui->m_bManualMute = 1;
    SendMessage(m_hWnd, WM_SPEED_VOLUME, 90, 0);
    EXPECT_EQ(Word(dwVolMedia), 10u);
}

TEST_F(GuiAudio, TouchKeySliderAndSettingsSlidersSetTheirVolume) {
    // The slider's jump is judged against this target and not against the stored word. 25 is 15
    // above it, so the word only goes from 12 to 14.
    gui->m_iTargetVolume = 10;
    gui->OnTouchKeyVolume(636, 25); // more than 4 above the target: one step of +2 only
    EXPECT_EQ(Word(dwVolMedia), 14u);
    // Lower values are taken as they are; the limit on jumps concerns only increases.
    gui->OnTouchKeyVolume(636, 9);
    EXPECT_EQ(Word(dwVolMedia), 9u);
    EXPECT_EQ(gui->m_iVolCopyMedia, 9);
    gui->OnTouchKeyVolume(635, 3); // another code
    EXPECT_EQ(Word(dwVolMedia), 9u);

    EXPECT_EQ(gui->OnVolumeSetting(0, 16), 1);
    EXPECT_EQ(Word(dwVolMedia), 16u);
    // The result 1 only says that the setting is known. Outside a call the word keeps its 20, and
    // an unknown setting such as 7 returns 0.
    EXPECT_EQ(gui->OnVolumeSetting(1, 5), 1) << "the call volume only changes in a call";
    EXPECT_EQ(Word(dwVolBluetooth), 20u);
    EXPECT_EQ(gui->OnVolumeSetting(2, 0), 1);
    EXPECT_EQ(Word(dwVolGPS), 0u);
    EXPECT_FALSE(IsNaviSpeechEnabled()) << "speech volume 0 switches navigation speech off";
    EXPECT_EQ(gui->OnVolumeSetting(7, 1), 0);
    gui->m_bSpeechOn = 1;
    EXPECT_EQ(gui->OnVolumeSetting(0, 3), 0) << "no media volume while speaking";
}

// ---- mute --------------------------------------------------------------------------------------------

TEST_F(GuiAudio, ManualMuteSilencesAndTheUnmuteBringsTheMediaVolumeBack) {
    // A known level must be playing first, so that the single 0 recorded after the Clear is the
    // work of the mute.
    gui->ApplyVolume(12, 0, 0, 0, 1, 1);
    codec->Clear();
    gui->OnMuteKey(1);
    EXPECT_TRUE(gui->m_bManualMute);
    EXPECT_EQ(codec->VolumeValues(), (std::vector<int>{0}));
    EXPECT_TRUE(gui->IsAudioMuted());
    EXPECT_TRUE(gui->m_pBarVolume->m_bMute);
    // The bar comes up with the codec's report and stays while muted (timer 203).
    gui->OnAudioParamChanged(AUDIO_PARAM_MAIN_VOLUME, 0);
    EXPECT_TRUE(gui->m_pBarVolume->m_bShown);
    // Hides the bar by hand and then calls the hide timer's handler, which must bring it back
    // because the mute is still on.
    gui->m_pBarVolume->Show(FALSE, 0);
    gui->OnTimerSmartBarHide();
    EXPECT_TRUE(gui->m_pBarVolume->m_bShown);

    // A volume key while muted only unmutes.
    gui->StepVolume(1);
    // The key press is used up by the unmute: the media word stays 12 and does not go to 13.
    EXPECT_FALSE(gui->m_bManualMute);
    EXPECT_EQ(Word(dwVolMedia), 12u);
    EXPECT_EQ(gui->m_iTargetVolume, 12);
    // No timer message has been dispatched since the unmute, so the fade has been started but
    // cannot have finished.
    EXPECT_FALSE(gui->m_bFadeDone) << "the media volume fades back in";
    EXPECT_FALSE(gui->m_pBarVolume->m_bMute);

    // Reversing: at most 7.
    gui->OnMuteKey(1);
    // Reversing begins after the mute, so the limit must be applied at the unmute: the lower of 12
    // and 7.
    gui->m_bOnReverseMode = 1;
    plat::LogCapture log;
    gui->OnMuteKey(0);
    EXPECT_EQ(gui->m_iTargetVolume, 7);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnMuteKey]: SetVolume :7\r\n"));
}

// The LED controller's states as the application object sets them.
class StateLED : public CLED {
  public:
    void SetLedState(BYTE s) override { states.push_back(s); }
    std::vector<int> states;
};

// A manual mute pauses the media-class source and the unmute plays it again only when it played
// before; the LEDs go to the mute state and back.
TEST_F(GuiAudio, TheUnmuteResumesOnlyASourceThatPlayedAndTheLedsFollowTheMute) {
    // SetPanelBuilder returns the builder it replaces. Real media and Bluetooth pages are needed
    // here because the mute asks them whether they were playing.
    const PanelBuilder media = SetPanelBuilder(UI_CLASS_MEDIA, &BuildPage<CPanelMediaWrapper, 0x2FFFF>);
    const PanelBuilder bt = SetPanelBuilder(UI_CLASS_BLUETOOTH, &BuildPage<CPanelBluetoothWrapper, 0x4FFFF>);
    const bool made = gui->CreatePanel(0x2FFFF) && gui->CreatePanel(0x4FFFF);
    // The old builders go back before the ASSERT below, which leaves the test on a failure and
    // would otherwise keep the replacements for later tests.
    SetPanelBuilder(UI_CLASS_MEDIA, media);
    SetPanelBuilder(UI_CLASS_BLUETOOTH, bt);
    ASSERT_TRUE(made);
    auto* player = dynamic_cast<CPanelMediaWrapper*>(gui->FindPanel(0x2FFFF));
    auto* phone = dynamic_cast<CPanelBluetoothWrapper*>(gui->FindPanel(0x4FFFF));
    ASSERT_TRUE(player && phone);
    // The play and pause keys are posted to this window by the key service, which must know the
    // window and the key definitions first.
    CKeyEventManager::GetInstance().Init(gui->m_hUIWnd, WM_KEY);
    CKeyEventManager::GetInstance().RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
    auto* led = new StateLED; // the application object owns it
    gui->m_pLED = led;
    // Hands the player's page the event a media engine would send, so no file has to be played.
    auto mediaState = [player](int state) {
        CMEvent e{CM_EVENT_STATE_CHANGED, state};
        player->OnPlayerEvent(&e);
    };
    // The play (207) and pause (119) codes the key service posted, press and release each.
    auto keys = [this] {
        // Empties the queue and picks the code after the message number out of each WM_KEY line.
        // Calling it without using the result serves to discard old keys.
        std::vector<int> codes;
        for (const std::string& m : Drain())
            if (m.rfind(Hex(WM_KEY) + " ", 0) == 0)
                codes.push_back(std::stoi(m.substr(Hex(WM_KEY).size() + 1)));
        return codes;
    };
    struct Row {
        const char* what;
        DWORD source;
        std::function<void()> state;
        std::vector<int> onUnmute;
    } rows[] = {
        {"media playing", 0x20000, [&] { mediaState(CM_STATE_PLAYING); }, {207, 207}},
        {"media paused by the user", 0x20000, [&] { mediaState(CM_STATE_PAUSED); }, {}},
        {"phone music playing", 0x40002, [&] { phone->m_ePlayStatus = BT_PLAY_PLAYING; }, {207, 207}},
        {"phone music paused", 0x40002, [&] { phone->m_ePlayStatus = BT_PLAY_PAUSED; }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetWord(idCurSRC, r.source);
        r.state();
        // Discards keys that belong to the change of state, so the next list holds only those of
        // the mute.
        keys();
        led->states.clear();
        gui->OnMuteKey(1);
        // Because the pause goes out even to a paused source, the mute has to note beforehand
        // whether it was playing; the state afterwards would no longer tell.
        EXPECT_EQ(keys(), (std::vector<int>{119, 119})) << "the source pauses either way";
        gui->OnMuteKey(0);
        EXPECT_EQ(keys(), r.onUnmute);
        EXPECT_EQ(led->states, (std::vector<int>{LED_DIMMED, LED_UNDIMMED}));
    }
}

TEST_F(GuiAudio, MuteRequestsThatAreRefused) {
    plat::LogCapture log;
    gui->m_bTrafficAnnouncement = 1;
    gui->OnMuteKey(1);
    EXPECT_FALSE(gui->m_bManualMute);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnMuteKey]: Current state is on TA mode. skip!!!\r\n"));
    gui->m_bTrafficAnnouncement = 0;
    // The hardware flag does not stop the mute, only the unmute, so the manual mute stays on until
    // the hardware mute has ended.
    gui->m_bOnHWMute = 1;
    gui->OnMuteKey(1); // the hardware mute reported first: the manual mute follows it
    EXPECT_TRUE(gui->m_bManualMute);
    gui->OnMuteKey(0);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnMuteKey]: Current state is HW Mute. skip!!!\r\n"));
    EXPECT_TRUE(gui->m_bManualMute);
    // Ducking requests wait while muted.
    gui->OnMuteMsg(0x0100002B, 0x10190);
    // Hardware and manual mute are both still on from the steps above, and either is named in the
    // text as a reason to skip the request.
    EXPECT_TRUE(log.Contains("WAR:[CGUI_Quorel::OnMuteMsg]: ManualMute or HWMute, skip!!!\r\n"));
    EXPECT_FALSE(View().bDucked);
    // An unmute with the power off is refused at the codec.
    gui->m_bOnHWMute = 0;
    gui->m_bManualMute = 0;
    // Mutes the codec while the power is on, then takes the power away, so that only the unmute
    // meets the refusal.
    gui->DoMute(1);
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->DoMute(0);
    EXPECT_TRUE(gui->m_bCodecMute);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::DoMute]: unmute fail, because power off \r\n"));
}

TEST_F(GuiAudio, ADuckingRequestDucksForItsDurationAndTheClickUnmutesTheMcuOnce) {
    OpenLink();
    plat::LogCapture log;
    // SendMuteMsg(1, 0, 43, 0x1001, 400): duck, request word 43, duck ramp 1, kind 16, 400 ms.
    gui->OnMuteMsg(0x0100002B, 0x10010190);
    // wParam 0x0100002B splits into 1, 0 and 43. In lParam 0x10010190 the low word 0x190 is 400
    // ms, the byte above it is the ramp 1, and the top byte 0x10 is the kind 16.
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnMuteMsg]: 1,0,43,1,16,400,0\r\n"));
    EXPECT_TRUE(View().bDucked);
    EXPECT_EQ(gui->m_dwMuteRequest, 43u);
    // The first click with no request before sends the unmute first.
    gui->m_dwMuteRequest = 0;
    // The request word was set back to 0 by hand above. The first click therefore sends command 43
    // before its own 117, and the second sends only 117.
    EXPECT_EQ(gui->OnPlaySoundEffect(0, 0), 1);
    EXPECT_EQ(Sent(2), (Frames{{43, 16}, {117, 0}}));
    EXPECT_EQ(gui->OnPlaySoundEffect(0, 0), 1);
    EXPECT_EQ(Sent(1), (Frames{{117, 0}}));
    gui->m_ePowerState = POWER_STATE_IDLE;
    EXPECT_EQ(gui->OnPlaySoundEffect(0, 0), 0);
    EXPECT_TRUE(Sent(0).empty()) << "nothing with the power off";
}

// ---- speech and voice recognition ------------------------------------------------------------------

TEST_F(GuiAudioVirtual, ANavigationPromptTakesTheSpeechBusUntilItsTimeIsOver) {
    EnableNaviSpeech(1, 1);
    ASSERT_TRUE(gui->IsNaviSpeechActive());
    // Media source 1 holds the bus before the prompt, so the test can see that the bus returns to
    // it and not just becomes free.
    gui->m_dwCurAudioSRC = 1;
    codec->RequestAudioBus(1, 0);
    gui->OnSpeechNotify(3000, 0); // kind 0, 3000 ms
    EXPECT_TRUE(gui->m_bSpeechOn);
    EXPECT_EQ(View().owner, AUDIO_BUS_SPEECH);
    EXPECT_EQ(codec->altVolumes.back(), 8) << "the speech volume on the alternate path";
    EXPECT_EQ(codec->mixer, (Lines{"1,1"}));
    EXPECT_EQ(pageLog, (Lines{"1ffff speech start"}));
    // The prompt ends at 4500 ms; 4490 and then 4510 ms are checked on either side of it.
    Advance(4490);
    EXPECT_TRUE(gui->m_bSpeechOn) << "timer 130 runs 3000 + 1000 + 500 ms";
    Advance(20);
    EXPECT_FALSE(gui->m_bSpeechOn);
    EXPECT_EQ(View().owner, 1) << "the media source has the bus again";
    EXPECT_EQ(codec->mixer.back(), "0,1");
    EXPECT_EQ(gui->m_iTargetVolume, 12);
    EXPECT_EQ(pageLog.back(), "1ffff speech end");

    // Kind 2 with 0 while speaking: the end 500 ms later.
    gui->OnSpeechNotify((3u << 30), 1);
    // The two top bits of wParam carry the kind. Kind 3 with 1 starts speech here, with no
    // duration in the lower bits, and the message of kind 2 below ends it.
    ASSERT_TRUE(gui->m_bSpeechOn);
    gui->OnSpeechNotify((2u << 30), 0);
    // The end comes 500 ms after the message, checked at 490 and 510 ms.
    Advance(490);
    EXPECT_TRUE(gui->m_bSpeechOn);
    Advance(20);
    EXPECT_FALSE(gui->m_bSpeechOn);

    // Nothing with the power not on.
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->OnSpeechNotify(3000, 0);
    EXPECT_FALSE(gui->m_bSpeechOn);
}

TEST_F(GuiAudioVirtual, ASpeechEndWhileMutedReleasesTheBusAtTheFirstTickAfterTheUnmute) {
    codec->RequestAudioBus(1, 0);
    gui->OnSpeechNotify((3u << 30), 1);
    ASSERT_EQ(View().owner, AUDIO_BUS_SPEECH);
    // The mute is set directly and without OnMuteKey, so the codec and the bus stay as the speech
    // left them.
    gui->m_bManualMute = 1;
    gui->OnSpeechTerminate();
    Advance(1500);
    EXPECT_EQ(View().owner, AUDIO_BUS_SPEECH) << "timer 199 waits while muted";
    gui->m_bManualMute = 0;
    plat::LogCapture log;
    // The release is not triggered by the unmute itself but by the next tick of the waiting timer,
    // so time has to pass.
    Advance(500);
    EXPECT_EQ(View().owner, 1);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnTimerReleaseSpeech]: Auto releasa audio bus.\r\n"));
}

TEST_F(GuiAudio, VoiceRecognitionPausesTheSourceDucksAndRestores) {
    gui->m_dwCurAudioSRC = 1;
    codec->RequestAudioBus(1, 0);
    gui->ApplyVolume(12, 0, 0, 0, 1, 1);
    plat::LogCapture log;
    // With lParam 1 the message only lowers the source: no recognition state, no change of the bus
    // owner and no page is told.
    gui->OnSRMsg(0, 1); // only a duck without restore
    EXPECT_TRUE(View().bDucked);
    EXPECT_FALSE(gui->m_bVoiceRecognition);
    EXPECT_EQ(View().owner, 1);

    // The actual start takes the bus, puts the codec into work mode 1 and sets the speech flag as
    // well, since recognition counts as speech for the volume rules.
    gui->OnSRMsg(1, 0);
    EXPECT_TRUE(gui->m_bVoiceRecognition);
    EXPECT_TRUE(gui->m_bSpeechOn);
    EXPECT_EQ(View().owner, AUDIO_BUS_VOICE_RECOGNITION);
    EXPECT_EQ(View().iWorkMode, 1);
    EXPECT_TRUE(View().bDucked) << "the source under the speech volume";
    EXPECT_EQ(pageLog, (Lines{"1ffff sr start"}));

    // Ends both flags together and gives back what the start took: the bus to source 1, work mode
    // 5 and the media volume 12.
    gui->OnSRMsg(0, 0);
    EXPECT_FALSE(gui->m_bVoiceRecognition);
    EXPECT_FALSE(gui->m_bSpeechOn);
    EXPECT_EQ(View().owner, 1);
    EXPECT_EQ(View().iWorkMode, 5);
    EXPECT_EQ(View().iUserVolume, 12);
    EXPECT_EQ(pageLog.back(), "1ffff sr end");
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnSRTerminate]: --\r\n"));
    // With the power not on the MCU is asked to power on.
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->OnSRMsg(1, 0);
    EXPECT_EQ(gui->ops.back(), "RequestPowerOn");
}

// ---- phone calls ---------------------------------------------------------------------------------------

TEST_F(GuiAudio, ACallDuringMediaTakesThePhoneBusAndGivesItBack) {
    // The current source and the bus owner are set to the same code, so that the hang-up has a
    // source to return the bus to.
    gui->m_dwCurAudioSRC = 1;
    codec->RequestAudioBus(1, 0);
    gui->OnPhoneCallStateMsg(1, 1); // incoming
    EXPECT_TRUE(gui->m_bPhoneCallActive);
    EXPECT_EQ(gui->m_dwCallStatus, 1u);
    EXPECT_EQ(View().owner, AUDIO_BUS_PHONE);
    EXPECT_EQ(View().iUserVolume, 20);
    EXPECT_EQ(codec->hf, (std::vector<int>{1}));
    EXPECT_EQ(pageLog, (Lines{"1ffff call 1 1"}));
    // The second state message belongs to the same call: the codec gets the new status and the
    // work mode, but the pages are not told again because the call was already active.
    gui->OnPhoneCallStateMsg(1, 3); // talking
    EXPECT_EQ(codec->hf.back(), 3);
    EXPECT_EQ(View().iWorkMode, 2) << "a Bluetooth call";
    EXPECT_EQ(pageLog.size(), 1u) << "the pages hear of changes only";

    plat::LogCapture log;
    // Cleared so that the first recorded level is the 0 sent at the hang-up. The hands-free list
    // is not touched by this.
    codec->Clear();
    gui->OnPhoneCallStateMsg(0, 0);
    EXPECT_FALSE(gui->m_bPhoneCallActive);
    EXPECT_EQ(View().owner, 1);
    EXPECT_EQ(codec->hf.back(), 0);
    EXPECT_EQ(View().iWorkMode, 5);
    EXPECT_EQ(codec->VolumeValues().front(), 0) << "the main audio is muted after the call and ramps back";
    EXPECT_EQ(View().iUserVolume, 12);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::ProcessPhoneCallState]: # HF_STATE_IDLE #\r\n"));
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnPhoneCallState]: Hangup #2#\r\n"));
    EXPECT_EQ(pageLog.back(), "1ffff call 0 0");
}

TEST_F(GuiAudio, ACallDuringSpeechSwitchesTheMixerOffAndAnIncomingCallPowersOn) {
    // Starting speech switches the mixer on. Its entry is removed next, so that "0,1" can only
    // come from the call.
    gui->OnSpeechStart(0, 1);
    codec->mixer.clear();
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->m_bScreenOff = 1;
    // PowerOn and ScreenOn are only logged here and in this order. The power state stays idle, and
    // the call still takes the phone bus.
    gui->OnPhoneCallStateMsg(1, 1);
    EXPECT_EQ(codec->mixer, (Lines{"0,1"}));
    EXPECT_EQ(gui->ops, (Lines{"PowerOn", "ScreenOn"}));
    EXPECT_EQ(View().owner, AUDIO_BUS_PHONE);
}

TEST_F(GuiAudio, ACarPlayCallKeepsTheCallUntilBothOriginsAreIdle) {
    gui->m_dwCurAudioSRC = 1;
    // Source 1 must own the bus before the calls begin, so the last check shows where it goes
    // after both have ended.
    codec->RequestAudioBus(1, 0);
    gui->OnPhoneCallStateMsg(1, 3);       // Bluetooth talking
    gui->OnPhoneCallStateMsg(1, 0x10003); // CarPlay talking
    EXPECT_TRUE(gui->m_bCarPlayCall);
    EXPECT_EQ(View().iWorkMode, 2) << "CarPlay leaves the work mode of the Bluetooth call";
    gui->OnPhoneCallStateMsg(0, 0); // Bluetooth ends, CarPlay still holds the audio
    // The two origins keep separate states; 0x10000 in lParam marks CarPlay. Bluetooth is idle now
    // but CarPlay is still at 3, so the call goes on until 0x10000 reports it idle too.
    EXPECT_TRUE(gui->m_bPhoneCallActive);
    EXPECT_EQ(codec->hf.back(), 3) << "no idle step while CarPlay's status is not idle";
    gui->OnPhoneCallStateMsg(0, 0x10000);
    EXPECT_FALSE(gui->m_bPhoneCallActive);
    EXPECT_EQ(codec->hf.back(), 0);
    EXPECT_EQ(View().owner, 1);
}

// The status bar's equaliser indicator follows every call state, from either origin.
TEST_F(GuiAudio, TheStatusBarHearsWhetherACallHoldsTheAudio) {
    // The rows form one sequence. After "Bluetooth ends" the indicator stays dimmed because
    // CarPlay is still talking, and it changes only when CarPlay ends as well.
    struct Row {
        const char* what;
        WPARAM active;
        LPARAM state;
        BOOL eqDimmed;
    } rows[] = {
        {"Bluetooth incoming", 1, 1, 1},  {"Bluetooth talking", 1, 3, 1},  {"CarPlay talking", 1, 0x10003, 1},
        {"Bluetooth ends", 0, 0, 1},      {"CarPlay ends", 0, 0x10000, 0}, {"idle again", 0, 0, 0},
        {"a new outgoing call", 1, 2, 1},
    };
    ASSERT_FALSE(gui->m_pStatusBar->IsPhoneCallActive());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A capture of its own for each row, so the status bar must log its state again even where
        // it did not change.
        plat::LogCapture log;
        gui->OnPhoneCallStateMsg(r.active, r.state);
        EXPECT_EQ(gui->m_pStatusBar->IsPhoneCallActive(), r.eqDimmed);
        EXPECT_TRUE(log.Contains("MSG:[CStatusBarEx::SetEQStatus]: m_bPhoneCallActive " +
                                 std::to_string(r.eqDimmed) + " \r\n"));
    }
}

TEST_F(GuiAudio, AManualMuteIsLiftedForACallAndComesBackWhenItEnds) {
    gui->OnMuteKey(1);
    // The call must be heard, so the mute is taken off and only remembered in m_bMuteAfterCall.
    gui->OnPhoneCallStateMsg(1, 1);
    EXPECT_FALSE(gui->m_bManualMute);
    EXPECT_TRUE(gui->m_bMuteAfterCall);
    EXPECT_FALSE(gui->m_pBarVolume->m_bMute);
    // The remembered mute is put back and the note cleared, so the next call does not mute again
    // by mistake. The bar shows level 0 although the media word is kept.
    gui->OnPhoneCallStateMsg(0, 0);
    EXPECT_TRUE(gui->m_bManualMute);
    EXPECT_FALSE(gui->m_bMuteAfterCall);
    EXPECT_TRUE(gui->m_pBarVolume->m_bMute);
    EXPECT_TRUE(gui->m_pBarVolume->m_bShown);
    EXPECT_EQ(gui->m_pBarVolume->m_iLevel, 0);
}

TEST_F(GuiAudio, CallStatesDuringAPowerOperationArePlayedLaterInArrivalOrder) {
    // While this flag is set, call states are only queued; neither the codec nor the call flag
    // changes.
    gui->m_bPowerOperationRunning = 1;
    gui->OnPhoneCallStateMsg(1, 1);
    gui->OnPhoneCallStateMsg(1, 3);
    EXPECT_FALSE(gui->m_bPhoneCallActive);
    EXPECT_EQ(gui->m_deferredCalls.size(), 2u);
    gui->m_bPowerOperationRunning = 0;
    plat::LogCapture log;
    gui->OnSystemPowerOperationReady();
    EXPECT_TRUE(gui->m_deferredCalls.empty());
    // Replaying in arrival order matters: in the other order the call would be left at incoming
    // although it is already being talked on.
    EXPECT_EQ(codec->hf, (std::vector<int>{1, 3}));
    EXPECT_EQ(gui->m_dwCallStatus, 3u);
    EXPECT_TRUE(log.Contains("MSG: OnSystemPowerOperationReady\r\n"));
    // The next state message replays what waited before itself.
    gui->m_bPowerOperationRunning = 1;
    // Leaves one state waiting without OnSystemPowerOperationReady being called, so 4 must be
    // played by the arrival of 5 and before it.
    gui->OnPhoneCallStateMsg(1, 4);
    gui->m_bPowerOperationRunning = 0;
    gui->OnPhoneCallStateMsg(1, 5);
    EXPECT_EQ(codec->hf, (std::vector<int>{1, 3, 4, 5}));
}

// ---- projection and traffic announcements ------------------------------------------------------------

TEST_F(GuiAudio, ProjectionAndTrafficAnnouncementMessagesSetTheirFlags) {
    // Connecting sets entry 16 of the source table, which makes CarPlay available as a source, and
    // tells the home page with message 71.
    gui->OnCarPlayMsg(2, 1);
    EXPECT_TRUE(gui->m_bCarPlayConnected);
    EXPECT_EQ(gui->m_sourceAvailable[16], 1u);
    EXPECT_EQ(gui->ops.back(), "home 71 1");
    gui->OnCarPlayMsg(11, 64); // CarPlay phone audio: a CarPlay call, talking
    EXPECT_TRUE(gui->m_bPhoneCallActive);
    EXPECT_TRUE(gui->m_bCarPlayCall);
    // A CarPlay call without a Bluetooth call uses work mode 4, where a Bluetooth call uses 2.
    EXPECT_EQ(View().iWorkMode, 4);
    gui->OnCarPlayMsg(4, 1);
    EXPECT_EQ(gui->m_iCarPlayEvent4, 1);
    EXPECT_EQ(gui->m_dwCarPlayEvent4On, GetTickCount());

    gui->m_bPowerOperationRunning = 1;
    gui->OnCarPlayArrived(0, 0);
    EXPECT_EQ(gui->m_dwCarPlayArrivalTime, GetTickCount());
    gui->OnCarPlayRemove(0, 0);
    EXPECT_EQ(gui->m_sourceAvailable[16], 0u);

    gui->OnAndroidAutoMsg(1, 0x10001);
    EXPECT_TRUE(gui->m_bAndroidAutoConnected);
    gui->OnAndroidAutoMsg(2, 1);
    EXPECT_TRUE(gui->m_bAAVoice);
    gui->OnAndroidAutoMsg(1, 0);
    EXPECT_FALSE(gui->m_bAndroidAutoConnected);
    EXPECT_FALSE(gui->m_bAAVoice) << "a disconnection clears the voice flag";

    // An announcement starting while muted unmutes; otherwise it only sets the flag.
    gui->OnRdsTAState(1, 0);
    EXPECT_TRUE(gui->m_bTrafficAnnouncement);
    gui->OnRdsTAState(0, 0);
    // The mute has to come after the first announcement has ended, because a mute request during
    // an announcement is refused. Only then does the new announcement find a mute to lift.
    gui->OnMuteKey(1);
    gui->OnRdsTAState(1, 0);
    EXPECT_FALSE(gui->m_bManualMute);
}

} // namespace
