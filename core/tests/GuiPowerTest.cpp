// The power operations and the reverse gear of the application object on the virtual clock: what
// the pages are told, the screen, the saves, the LED and backlight calls, MCU command 1 and the
// log lines; the rear-view handshake with its timers and backlight rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiWindowFixture.h"
#include "core/McuCommands.h"
#include "core/McuPacket.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/display/LED.h"
#include "devices/display/VideoWindow.h"
#include "platform/DDraw.h"
#include "gl/PanelGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

using namespace Settings;
using Lines = std::vector<std::string>;

namespace {

// The tests swap the parts with outside effects for recorders, which write into the fixture's log
// through this pointer, so one list shows how pages, LED and application calls interleave. SetUp
// points it at the log before the pages exist, and TearDown clears it after the gui is closed.
// Operations start by a direct call, a status frame or a fired timer. Posted messages and due
// timers are taken off the queue as text and not run; a timer's handler runs when Fire is called.
// MCU command values go to a list of their own, apart from this order.
Lines* g_log = nullptr; // pages, LED and application object in one order

using guitest::Hex;

// One class stands in for all pages. The id is read when the line is written, so the lines tell
// the pages apart, as in "30000 done 3". Without a log the notes are dropped, which lets a page
// outlive the test's record.
class PowerPage : public CPanelGL {
  public:
    void Render() override {}
    void OnSystemPowerStatePrepare(int s) override { Note("prepare " + std::to_string(s)); }
    void OnSystemPowerStateDone(int s) override { Note("done " + std::to_string(s)); }
    void OnReverseModeChange(BOOL r) override { Note("reverse " + std::to_string(r)); }
    void Note(const std::string& s) {
        if (g_log) g_log->push_back(Hex(static_cast<DWORD>(GetID())) + " " + s);
    }
};

// Stands for the LED strip and turns its calls into log lines. It is created in SetUp and deleted
// in TearDown, since the fixture hands the gui a plain pointer.
class RecordingLED : public CLED {
  public:
    void Control(int m, int v) override {
        Note("led control " + std::to_string(m) + " " + std::to_string(v));
    }
    void SetLedState(BYTE s) override { Note("led state " + std::to_string(s)); }
    void SetBrightness(float v) override {
        // The level comes as a fraction and is logged in percent. Adding a half before the cut
        // rounds it, so a product just under a whole number does not lose one.
        Note("led brightness " + std::to_string(static_cast<int>(v * 100 + 0.5f)));
    }
    void Refresh() override { Note("led refresh"); }
    // A fixed colour with hue 0, saturation 0 and full value, so that no result depends on a
    // colour setting.
    void GetColorHSV(float out[3]) override { out[0] = out[1] = 0, out[2] = 1; }
    static void Note(const std::string& s) {
        if (g_log) g_log->push_back(s);
    }
};

// The application object with its outward calls replaced. The page order, the flags, the settings
// and the timers still come from CGUI_Quorel, so those are what the tests check.
class PowerGUI : public CGUI_Quorel {
  public:
    void Op(const std::string& s) {
        if (g_log) g_log->push_back(s);
    }
    void SetBacklightLevel(int l, BOOL f, BOOL n) override {
        // The line reads level, then both flags without a space: "bkl 30 01" is level 30 with f 0
        // and n 1.
        Op("bkl " + std::to_string(l) + " " + std::to_string(f) + std::to_string(n));
    }
    void ApplyVolume(int v, int fade, int, int, int, int) override {
        // The level and the fade are recorded. The other four arguments are dropped, so no test
        // here sees them.
        Op("vol " + std::to_string(v) + (fade ? " fade" : ""));
    }
    // Kept out of the log: a test can check which values went out, but not where they fell between
    // the other calls.
    void SendArmPowerCmd(UINT v) override { mcu.push_back(static_cast<int>(v)); }
    std::vector<int> mcu;
    // Records the wait and returns at once. The test thread is the one that moves the virtual
    // clock, so a true wait here would have nobody to end it.
    void PowerSleep(DWORD ms) override { Op("sleep " + std::to_string(ms)); }
    void ShowResetLogo() override { Op("logo2"); }
    void OnSpeechTerminate() override { Op("speech end"); }
    LRESULT OnSwitchAudioSRC(WPARAM w, LPARAM l) override {
        Op("audio " + Hex(static_cast<DWORD>(w)) + " " + std::to_string(l));
        return 0;
    }
    void AutoOpenSRC() override { Op("AutoOpenSRC"); }
    void PowerDownCommon() override {
        // Logged before the base step runs, so lines that the step causes itself come after
        // "powerdown".
        Op("powerdown");
        CGUI_Quorel::PowerDownCommon();
    }
    void ActivateRenderLogo() override {}
};

// The table tests call TearDown and SetUp again for a row, so the two must undo each other
// completely and can run several times within one test.
class GuiPower : public guitest::GuiWindowFixture<PowerGUI> {
  protected:
    // The pages that are really created. Their order here is the order of the page lines in the
    // expected logs.
    static constexpr DWORD kPages[] = {0x1FFFF, 0x30000, 0xAFFFF};

    // The log pointer is set before the pages and the LED exist. The link opens last, and then the
    // queue and the log are emptied, so a test starts without the traces of its own set-up.
    void SetUp() override {
        OpenUnit(true);
        g_log = &log;
        UsePages({1, 3, 10, 16, 33}, &BuildPage<PowerPage>);
        ASSERT_NO_FATAL_FAILURE(OpenGui(guitest::kNoMoreBars));
        gui->m_pLED = new RecordingLED;
        ASSERT_NO_FATAL_FAILURE(CreatePanels(kPages));
        gui->m_bStarted = 1;
        gui->m_bOpenSRC = 1;
        gui->m_dwPowerStateTime = GetTickCount() - 10000;
        // Many expected numbers come from these words. Backlight 40 gives "bkl 40 11" after
        // reverse, the day level 45 gives "bkl 45 11" at power-on, and volume 15 halves to the 7
        // heard while reversing.
        SetWord(dwBacklight, 40);
        SetWord(dwVolMedia, 15);
        SetWord(iLCDDayModeBrightness, 45);
        SetWord(iLCDNightModeBrightness, 30);
        ASSERT_NO_FATAL_FAILURE(OpenLink());
        Drain();
        log.clear();
    }
    // Taken apart from the outside in: first the queue and the global pointer, then what the gui
    // points at, then the gui itself. The log pointer goes last because closing the gui may still
    // write lines.
    void TearDown() override {
        Drain();
        g_pGUI = nullptr;
        if (gui) {
            // The link belongs to the fixture, so it is detached here and not deleted, unlike the
            // LED and the two bars.
            gui->m_pCommander = nullptr;
            delete gui->m_pLED;
            gui->m_pLED = nullptr;
            delete gui->m_pBarVolume;
            delete gui->m_pBarMedia;
            gui->m_pBarVolume = nullptr;
            gui->m_pBarMedia = nullptr;
            // Both flags tell the gui that it has already stopped, so closing it does not go
            // through the power-down step and save settings again.
            gui->m_bStarted = 0;
            gui->m_bRenderStopped = 1; // the destructor's power-down step has run here already
        }
        CloseGui();
        g_log = nullptr;
    }

    // Queued messages as text (page switches and timers), without running them.
    Lines Drain() {
        // Taking the messages empties the queue. A test that needs the same messages for two
        // checks has to keep the returned list.
        Lines out;
        TakePosted([&](const MSG& m) {
            if (m.message == WM_SWITCH_PAGE)
                out.push_back(guitest::Posted{m.message, m.wParam, m.lParam}.Text());
            else if (m.message == WM_TIMER)
                out.push_back("timer " + std::to_string(m.wParam));
            else
                out.push_back(Hex(m.message));
        });
        return out;
    }
    // Timers due within ms of virtual time, one line each.
    Lines TimersWithin(DWORD ms) {
        // The clock moves first so that due timers post their messages, then the whole queue is
        // taken. Other messages are lost in this, so page switches must be drained before the
        // call. Calling it with 1499 and then 1 pins a timer to 1500 ms.
        plat::AdvanceClock(ms);
        Lines all = Drain(), out;
        for (auto& l : all)
            if (l.rfind("timer ", 0) == 0) out.push_back(l);
        return out;
    }
    // Runs the handler of one UI-window timer, as its WM_TIMER would.
    void Fire(UINT_PTR id) { UIWndProc(m_hWnd, WM_TIMER, id, 0); }

  protected:
    // For tests that care about one recorder. The prefix must match from the start of the line,
    // and the order of the log is kept.
    Lines Only(const std::string& prefix) const {
        Lines out;
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    Lines log;
};

// ---- power operations ----------------------------------------------------------------------------

struct PowerRow {
    const char* what;
    // Runs after a fresh SetUp and just before the operation, so it can override the defaults set
    // there.
    std::function<void(GuiPower&, PowerGUI&)> setup;
    // The state asked for: 0 off, 1 on, 2 soft reset, 3 idle, 4 hard reset, 5 soft restart, -1
    // none.
    int state;
    Lines ops;    // application, LED and page calls in order
    int mcuValue; // MCU command 1 value, -1 none
    Lines posted; // page switches and the timers due within 1500 ms
    // Null where the row checks no log text.
    const char* logLine;
    // The state reached, which can differ from the one asked for: a soft restart (5) ends in 2,
    // and idle with a rear view pending stays at 1.
    int powerAfter;
    int screenOffAfter;
};

// A row gives the complete list of calls, so an extra call fails it as much as a lost one. The
// page lines come before the LED and backlight in the idle and reset rows, but after them when the
// unit goes on.
TEST_F(GuiPower, EachOperationAsATable) {
    const auto none = [](GuiPower&, PowerGUI&) {};
    const Lines doneOn = {"1ffff done 1", "30000 done 1", "affff done 1"};
    const std::vector<PowerRow> rows = {
        {"off",
         none,
         0,
         {"1ffff done 0", "30000 done 0", "affff done 0", "powerdown", "bkl 0 11", "sleep 3000"},
         0,
         {},
         "MSG: [CGUI_Quorel::PowerOff] finish\r\n",
         0,
         1},
        {"off while speaking ends the speech",
         [](GuiPower&, PowerGUI& g) { g.m_bSpeechOn = 1; },
         0,
         {"1ffff done 0", "30000 done 0", "affff done 0", "powerdown", "speech end", "bkl 0 11",
          "sleep 3000"},
         0,
         {},
         "MSG: [CGUI_Quorel::PowerOff] finish\r\n",
         0,
         1},
        {"idle with the idle clock: backlight at most 28",
         [](GuiPower& f, PowerGUI&) { f.SetWord(dwIdleScreen, 2); },
         3,
         {"1ffff done 3", "30000 done 3", "affff done 3", "led control 0 0", "led state 2", "bkl 28 11"},
         3,
         {"SwitchPage 16 0 0 2", "timer 197"},
         "MSG: Power operating Done.\r\n",
         3,
         0},
        {"idle with the idle clock keeps a dimmer backlight",
         [](GuiPower& f, PowerGUI&) {
             // The idle clock limits the backlight to 28 and does not raise it: 40 became 28 in
             // the row before, 24 stays 24 here. The value of dwIdleScreen is also handed to page
             // 16 as the last number of the switch.
             f.SetWord(dwIdleScreen, 1);
             f.SetWord(dwBacklight, 24);
         },
         3,
         {"1ffff done 3", "30000 done 3", "affff done 3", "led control 0 0", "led state 2", "bkl 24 11"},
         3,
         {"SwitchPage 16 0 0 1", "timer 197"},
         nullptr,
         3,
         0},
        {"idle without the idle clock: dark",
         none,
         3,
         {"1ffff done 3", "30000 done 3", "affff done 3", "led control 0 0", "led state 2", "bkl 0 11",
          "sleep 50"},
         3,
         {"timer 197"},
         nullptr,
         3,
         1},
        {"idle while reversing keeps the camera lit",
         [](GuiPower&, PowerGUI& g) { g.m_bOnReverseMode = 1, g.m_iReverseSignal = 1; },
         3,
         {"1ffff done 3", "30000 done 3", "affff done 3", "led control 0 0", "led state 2", "bkl 40 11"},
         3,
         {"timer 197"},
         nullptr,
         3,
         0},
        {"idle with a rear view pending tells the pages only",
         [](GuiPower&, PowerGUI& g) { g.m_iReverseSignal = 1; },
         3,
         {"1ffff done 3", "30000 done 3", "affff done 3"},
         -1,
         {"timer 197"},
         "MSG: Power operating Done.\r\n",
         1,
         0},
        {"soft reset",
         none,
         2,
         {"1ffff done 2", "30000 done 2", "affff done 2", "powerdown", "logo2", "led control 0 0",
          "bkl 0 11"},
         2,
         {},
         "MSG:[CGUI_Quorel::PowerSoftReset] SetLedParam(0) 5\r\n",
         2,
         1},
        {"hard reset leaves the backlight",
         none,
         4,
         {"1ffff done 4", "30000 done 4", "affff done 4", "powerdown", "logo2", "led control 0 0"},
         4,
         {},
         "MSG:[CGUI_Quorel::PowerHardReset] SetLedParam(0) 4\r\n",
         4,
         0},
        {"soft restart",
         none,
         5,
         {"1ffff done 5", "30000 done 5", "affff done 5", "powerdown", "logo2", "led control 0 0",
          "bkl 0 11"},
         5,
         {},
         "MSG: [CGUI_Quorel::DoPowerSoftRestart]\r\n",
         2,
         1},
        {"the current state only ends the operation",
         none,
         1,
         {},
         -1,
         {"timer 197"},
         "MSG: Power operating Done.\r\n",
         1,
         0},
        {"no state", none, -1, {}, -1, {}, "MSG: Power operating Done.\r\n", 1, 0},
        {"on from idle restores the radio page and lights the screen",
         [](GuiPower& f, PowerGUI& g) {
             // The source 0x30000 leads to page 3, its upper 16 bits. m_bScreenOff is what brings
             // the backlight line; the two rows below leave the screen lit and get none.
             g.m_ePowerState = POWER_STATE_IDLE;
             g.m_bScreenOff = 1;
             f.SetWord(idCurSRC, 0x30000);
         },
         1,
         {"led state 1", "bkl 45 11", "audio ff 1", "1ffff done 1", "30000 done 1", "affff done 1"},
         -1,
         {"SwitchPage 3 0 0 0", "timer 200", "timer 197"},
         "MSG:[CGUI_Quorel::PowerOn]: idCurSRC=0x30000 \r\n",
         1,
         0},
        {"on with a source outside the pages goes home",
         [](GuiPower& f, PowerGUI& g) {
             // The upper half is 0x1C, or 28, and the pages set up are 1, 3, 10, 16 and 33. With
             // no page for it, the switch goes to page 1.
             g.m_ePowerState = POWER_STATE_IDLE;
             f.SetWord(idCurSRC, 0x1C0000);
         },
         1,
         {"led state 1", "audio ff 1", "1ffff done 1", "30000 done 1", "affff done 1"},
         -1,
         {"SwitchPage 1 -1 1 0", "timer 200", "timer 197"},
         nullptr,
         1,
         0},
        {"on in standby restores no page",
         [](GuiPower&, PowerGUI& g) {
             // The flag at 0 means standby: the power comes on and the pages are told, but no page
             // is opened for the user.
             g.m_ePowerState = POWER_STATE_IDLE;
             g.m_bManualPowerOn = 0;
         },
         1,
         {"led state 1", "audio ff 1", "1ffff done 1", "30000 done 1", "affff done 1"},
         -1,
         {"timer 200", "timer 197"},
         nullptr,
         1,
         0},
    };
    for (const PowerRow& r : rows) {
        SCOPED_TRACE(r.what);
        // A new gui for the row. Operations leave the power state, the stopped flag and the
        // settings changed, and the next row would start from them.
        TearDown();
        SetUp();
        r.setup(*this, *gui);
        plat::LogCapture capture;
        gui->OnPowerOperation(static_cast<WPARAM>(r.state), 0);
        EXPECT_EQ(log, r.ops);
        EXPECT_EQ(gui->mcu, r.mcuValue >= 0 ? std::vector<int>{r.mcuValue} : std::vector<int>{});
        // The page switches are taken before the clock moves, because TimersWithin would throw
        // them away. The timers are then added behind them, which is the order used in the table.
        Lines posted = Drain();
        for (auto& t : TimersWithin(1500))
            posted.push_back(t);
        EXPECT_EQ(posted, r.posted);
        if (r.logLine) {
            EXPECT_TRUE(capture.Contains(r.logLine)) << r.logLine;
        }
        EXPECT_EQ(gui->m_ePowerState, r.powerAfter);
        EXPECT_EQ(gui->m_bScreenOff, r.screenOffAfter);
        EXPECT_FALSE(gui->m_bPowerOperationRunning);
        // The adapter is compared with the state asked for, not the one reached. It holds 5 after
        // a soft restart and 3 when a pending rear view kept the unit on. The rows for on and for
        // no state are left out.
        if (r.state >= 0 && r.state != 1) {
            EXPECT_EQ(CCarplayAdapter::GetInstance()->GetPowerState(), r.state)
                << "the CarPlay adapter is told";
        }
    }
}

// Timer 197 delivers the call states that waited for the operation, once: the handler stops it.
TEST_F(GuiPower, OperationReadyTimerDeliversWaitingCallStatesOnceAndStops) {
    // The flag is set by hand so that the call state is put aside instead of being handled at
    // once.
    gui->m_bPowerOperationRunning = 1;
    gui->OnPhoneCallStateMsg(1, 1);
    ASSERT_EQ(gui->m_deferredCalls.size(), 1u);
    gui->OnPowerOperation(POWER_STATE_ON, 0); // the current state: flags, done text, timer 197
    EXPECT_FALSE(gui->m_bPowerOperationRunning);
    EXPECT_EQ(gui->m_deferredCalls.size(), 1u) << "nothing delivered before the timer";
    plat::LogCapture capture;
    // The wait is split to show the exact delay: nothing after 1499 ms, the timer one millisecond
    // later.
    EXPECT_EQ(TimersWithin(1499), Lines{});
    EXPECT_EQ(TimersWithin(1), (Lines{"timer 197"}));
    Fire(TIMER_POWER_OP_READY);
    EXPECT_TRUE(gui->m_deferredCalls.empty());
    EXPECT_TRUE(gui->m_bPhoneCallActive) << "the waiting call state was delivered";
    // A timer repeats until it is killed, so a live one would have come up four times in 6000 ms.
    EXPECT_EQ(TimersWithin(6000), Lines{}) << "timer 197 killed itself";
    const Lines lines = capture.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MSG: OnSystemPowerOperationReady\r\n"), 1);
}

// The words start outside their saved limits, so a skipped step shows: volume 30 is cut to 20 and
// backlight 10 is raised to 22. The panel 0x70000 sets bAutoStartNavi, and going off from idle
// stores 1 as the state before ignition-off.
TEST_F(GuiPower, PowerDownStepSavesTheSettingsAndStopsDrawing) {
    SetWord(dwVolMedia, 30);
    SetWord(dwBacklight, 10);
    SetWord(idCurPanel, 0x70000);
    gui->m_ePowerState = POWER_STATE_IDLE; // off from idle: the state before ignition-off was idle
    gui->m_pCurPanel = gui->FindPanel(0x30000);
    // The camera video runs (the MHL page started it): the step stops it.
    gui->m_pVideoWindow = new CVideoWindow;
    ASSERT_TRUE(gui->m_pVideoWindow->Initialize(nullptr, gui->m_pConfig, m_hWnd));
    struct Start {
        static DWORD Proc(LPVOID p) {
            static_cast<CVideoWindow*>(p)->StartVideo();
            return 0;
        }
    };
    // StartVideo waits on the virtual clock, so it needs a thread of its own while this one moves
    // the clock forward.
    HANDLE t = CreateThread(nullptr, 0, &Start::Proc, gui->m_pVideoWindow, 0, nullptr);
    plat::AdvanceClock(CVideoWindow::SHOW_DELAY_MS); // it waits before showing the overlay
    ASSERT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    CloseHandle(t);
    ASSERT_TRUE(gui->m_pVideoWindow->IsStarted());
    ASSERT_EQ(plat::RunningVideoPorts(), 1);
    gui->OnPowerOperation(POWER_STATE_OFF, 0);
    EXPECT_FALSE(gui->m_pVideoWindow->IsStarted());
    EXPECT_EQ(plat::RunningVideoPorts(), 0);
    EXPECT_FALSE(gui->m_pVideoWindow->OverlayShown());
    EXPECT_EQ(Word(dwVolMedia), 20u);
    EXPECT_EQ(Word(bAutoStartNavi), 1u);
    EXPECT_EQ(Word(iPowerStatusBeforeACCOff), 1u);
    EXPECT_EQ(Word(dwBacklight), 22u);
    EXPECT_TRUE(gui->m_bRenderStopped);
    EXPECT_FALSE(gui->m_bStarted);
    EXPECT_EQ(gui->m_pCurPanel, nullptr);
    // What was saved is what the next start reads.
    CAppConfigProxy next;
    // A second settings object shows that the words were stored and do not just sit in the gui's
    // own copy.
    EXPECT_EQ(next.GetWord(iPowerStatusBeforeACCOff), 1u);
    EXPECT_EQ(next.GetWord(dwVolMedia), 20u);
    // The step runs once: a second power-down leaves the settings alone.
    SetWord(dwVolMedia, 2);
    log.clear();
    // Volume 2 stays as it is and is not saved over, which is how the test sees that the step did
    // not run again.
    gui->PowerDownCommon();
    EXPECT_EQ(Word(dwVolMedia), 2u);
}

// This is the step ahead of the operation itself. When going off, the settings are already saved
// here, before the volume fades. Asking for the current state or for none tells no page.
TEST_F(GuiPower, PrePowerStateTellsThePagesAndFadesOut) {
    struct Row {
        const char* what;
        int state;
        Lines ops;
    };
    const std::vector<Row> rows = {
        {"off: LED off, the power-down step, then the fade",
         0,
         {"1ffff prepare 0", "30000 prepare 0", "affff prepare 0", "led state 0", "powerdown", "vol 0 fade"}},
        {"idle fades", 3, {"1ffff prepare 3", "30000 prepare 3", "affff prepare 3", "vol 0 fade"}},
        {"hard reset fades", 4, {"1ffff prepare 4", "30000 prepare 4", "affff prepare 4", "vol 0 fade"}},
        {"soft restart only tells", 5, {"1ffff prepare 5", "30000 prepare 5", "affff prepare 5"}},
        {"the current state: nothing", 1, {}},
        {"no state: nothing", -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        gui->OnSystemPrePowerState(static_cast<WPARAM>(r.state), 0);
        EXPECT_EQ(log, r.ops);
    }
    // Going on needs another state to start from, so it stands outside the table. The dark screen
    // is lit here already, ahead of the operation, and no fade is asked for.
    TearDown();
    SetUp();
    gui->m_ePowerState = POWER_STATE_IDLE;
    gui->m_bScreenOff = 1;
    gui->OnSystemPrePowerState(POWER_STATE_ON, 0);
    EXPECT_EQ(log, (Lines{"1ffff prepare 1", "30000 prepare 1", "affff prepare 1", "bkl 45 11"}));
}

// Zero counts as not set and takes a default: 52 and 37 for the LCD by day and night, 90 and 35
// for the LEDs. Other values are moved to an allowed one, so night 10 becomes 22 and 40 becomes
// 37. The LCD's day level 60 goes up to 100.
TEST_F(GuiPower, PowerOnBringsTheBrightnessWordsIntoRange) {
    struct Row {
        int word;
        DWORD in, out;
    };
    const std::vector<Row> rows = {
        {iLCDDayModeBrightness, 0, 52},    {iLCDDayModeBrightness, 30, 37},
        {iLCDDayModeBrightness, 52, 52},   {iLCDDayModeBrightness, 60, 100},
        {iLCDNightModeBrightness, 0, 37},  {iLCDNightModeBrightness, 10, 22},
        {iLCDNightModeBrightness, 40, 37}, {iLEDDayModeBrightness, 0, 90},
        {iLEDDayModeBrightness, 30, 40},   {iLEDDayModeBrightness, 120, 100},
        {iLEDNightModeBrightness, 0, 35},  {iLEDNightModeBrightness, 5, 10},
        {iLEDNightModeBrightness, 50, 40}, {iLEDNightModeBrightness, 20, 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("word " + std::to_string(r.word) + " = " + std::to_string(r.in));
        SetWord(r.word, r.in);
        gui->PowerOn();
        EXPECT_EQ(Word(r.word), r.out);
        // PowerOn leaves page switches and timers behind, which must not pile up from row to row.
        Drain();
    }
}

// By day the level is at least 22, by night at most 37. The level actually used is stored in
// dwBacklight too, so the word and the screen agree. The first flag of the call is 1 by day and 0
// by night.
TEST_F(GuiPower, ScreenOnTakesTheDayOrNightBrightness) {
    struct Row {
        const char* what;
        int scrn;
        DWORD day, night;
        const char* call;
        DWORD backlight;
    };
    const std::vector<Row> rows = {
        {"day", 2, 45, 30, "bkl 45 11", 45},
        {"day below 22 is raised", 2, 10, 30, "bkl 22 11", 22},
        {"night", 1, 45, 30, "bkl 30 01", 30},
        {"night above 37 is limited", 1, 45, 50, "bkl 37 01", 37},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        gui->m_iScrnBrightness = r.scrn;
        SetWord(iLCDDayModeBrightness, r.day);
        SetWord(iLCDNightModeBrightness, r.night);
        // ScreenOn acts on a dark screen, so the row has to darken it first; the row before left
        // it lit.
        gui->m_bScreenOff = 1;
        gui->ScreenOn();
        EXPECT_EQ(log, (Lines{r.call}));
        EXPECT_EQ(Word(dwBacklight), r.backlight);
        EXPECT_FALSE(gui->m_bScreenOff);
    }
    log.clear();
    gui->ScreenOn(); // already lit: no call
    EXPECT_TRUE(log.empty());
    gui->ScreenOff();
    EXPECT_EQ(log, (Lines{"bkl 0 11"}));
    EXPECT_TRUE(gui->m_bScreenOff);
}

// SetUp left m_bOpenSRC at 1, which selects this path. A request sets the flags and asks for page
// 33, with the target state as the last number. No operation runs yet, so the log stays empty for
// idle.
TEST_F(GuiPower, RequestsGoThroughThePowerStatePageOnceASourceIsOpen) {
    SetWord(idCurPanel, 0x30000);
    gui->m_bManualMute = 1;
    plat::LogCapture capture;
    gui->RequestPowerIdle();
    EXPECT_TRUE(gui->m_bPowerOperationRunning);
    EXPECT_FALSE(gui->m_bManualPowerOn);
    EXPECT_FALSE(gui->m_bManualMute);
    EXPECT_TRUE(gui->m_bMuteAfterPowerOn) << "muted again at the next power-on";
    EXPECT_EQ(gui->m_idPanelBeforePower, 0x30000u);
    EXPECT_EQ(Drain(), (Lines{"SwitchPage 33 0 0 3"}));
    EXPECT_TRUE(capture.Contains("MSG: Power IDLE operating Start.\r\n"));
    EXPECT_TRUE(log.empty()) << "the page posts the operation later";

    // No page 33 runs here to finish the idle operation, so the flag is taken back by hand before
    // the next request.
    gui->m_bPowerOperationRunning = 0;
    gui->RequestPowerOn();
    EXPECT_EQ(log, (Lines{"led state 1"}));
    EXPECT_EQ(Drain(), (Lines{"SwitchPage 33 0 0 1"}));
    EXPECT_TRUE(gui->m_bManualPowerOn);
}

// With no source open there is no page 33 in between, and the request runs the operation itself.
// The idle path then tells no page, while the power-on path goes through prepare and done with
// waits around them.
TEST_F(GuiPower, RequestsWithoutASourceRunAtOnce) {
    gui->m_bOpenSRC = 0;
    gui->RequestPowerIdle();
    EXPECT_EQ(log, (Lines{"led control 0 0", "led state 2", "bkl 0 11", "sleep 50"}));
    EXPECT_EQ(gui->mcu, (std::vector<int>{3}));
    EXPECT_EQ(gui->m_ePowerState, POWER_STATE_IDLE);

    log.clear();
    gui->RequestPowerOn();
    // "led state 1" stands twice: the request lights the LEDs at once, and the power-on operation
    // does so again after the prepare step.
    EXPECT_EQ(log, (Lines{"led state 1", "sleep 500", "1ffff prepare 1", "30000 prepare 1", "affff prepare 1",
                          "bkl 45 11", "led state 1", "audio ff 1", "1ffff done 1", "30000 done 1",
                          "affff done 1", "sleep 100"}));
    EXPECT_EQ(gui->m_ePowerState, POWER_STATE_ON);
}

// The request is dropped 3999 ms after the arrival and obeyed at 4001 ms. m_bManualPowerOn shows
// the difference, since an accepted idle request clears it.
TEST_F(GuiPower, PowerRequestSoonAfterCarPlayArrivedIsIgnored) {
    gui->m_bCarPlayArrived = 1;
    gui->m_dwCarPlayArrivalTime = GetTickCount();
    plat::AdvanceClock(3999);
    gui->RequestPowerIdle();
    EXPECT_TRUE(gui->m_bManualPowerOn);
    EXPECT_TRUE(Drain().empty());
    plat::AdvanceClock(2);
    gui->RequestPowerIdle();
    EXPECT_FALSE(gui->m_bManualPowerOn);
    EXPECT_EQ(Drain(), (Lines{"SwitchPage 33 0 0 3"}));
}

// The two operations meet in the worst order: reverse arrives between the idle request and its
// end. Darkening the screen is all that happens at once; timer 136 keeps trying until the power
// operation is over.
TEST_F(GuiPower, RearViewDuringAnIdleOperationWaitsForItsEnd) {
    gui->RequestPowerIdle(); // the power-state page runs the operation
    Drain();
    gui->OnRearViewPrepare(1); // reverse while the operation runs
    EXPECT_EQ(log, (Lines{"bkl 0 11"})) << "reverse mode waits for the operation";
    EXPECT_FALSE(gui->m_bOnReverseMode);
    EXPECT_EQ(TimersWithin(1), (Lines{"timer 136"}));
    Fire(TIMER_REVERSE_SIGNAL); // still running: again a millisecond later
    EXPECT_FALSE(gui->m_bOnReverseMode);

    log.clear();
    gui->OnPowerOperation(POWER_STATE_IDLE, 0);
    EXPECT_EQ(log, (Lines{"1ffff done 3", "30000 done 3", "affff done 3"}))
        << "no idle under a pending rear view";
    EXPECT_TRUE(gui->mcu.empty());
    log.clear();
    // Timer messages still queued are dropped, so the handler runs just once, by the call below.
    Drain();
    Fire(TIMER_REVERSE_SIGNAL);
    EXPECT_TRUE(gui->m_bOnReverseMode);
    EXPECT_EQ(Only("1ffff"), (Lines{"1ffff reverse 1"}));
    EXPECT_TRUE(TimersWithin(5).empty()) << "timer 136 is gone";

    // Reverse ends in standby: the idle operation follows.
    log.clear();
    gui->OnReverseModeChange(0);
    EXPECT_EQ(gui->m_ePowerState, POWER_STATE_IDLE);
    // The list was empty after the idle operation under the pending rear view, so this 3 comes
    // from the operation that follows reverse.
    EXPECT_EQ(gui->mcu, (std::vector<int>{3}));
}

// The retry runs on a thread of its own here: each start frame's write waits 1 ms of the clock.
struct WatchdogRun {
    CMcuConnectWatchdog dog;
    CCommanderEx* link;
    // The same moment starts the watchdog and is the zero point for the retry times.
    DWORD start;
    std::vector<DWORD> retries; // ms after start
    static DWORD Proc(LPVOID p) {
        auto* r = static_cast<WatchdogRun*>(p);
        BOOL open = 1;
        for (int tick = 0; tick < 50; ++tick) { // 10 s of timer 131
            Sleep(200);
            // Taken before the tick, so a recorded time does not contain the write of the frame it
            // belongs to.
            const DWORD now = GetTickCount();
            if (r->dog.OnTick(r->link, FALSE, nullptr, nullptr, nullptr, now, &open))
                r->retries.push_back(now - r->start);
        }
        return 0;
    }
};

TEST_F(GuiPower, WatchdogRepeatsTheStartFrameEvery3000MsUntilAPackage) {
    WatchdogRun run{{}, link.get(), GetTickCount(), {}};
    run.dog.Start(run.start);
    plat::LogCapture capture;
    HANDLE t = CreateThread(nullptr, 0, &WatchdogRun::Proc, &run, 0, nullptr);
    // Fifty sleeps of 200 ms make 10000 ms, and the three frame writes add 1 ms each. The rest is
    // room for the thread to finish before the wait below, which does not wait at all.
    plat::AdvanceClock(10100);
    ASSERT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    CloseHandle(t);
    ASSERT_EQ(run.retries.size(), 3u) << "10 s of silence: three start frames";
    // The watchdog is asked at steps of 200 ms, so a retry comes at the first step past 3000 ms
    // and at most 3200 ms after the start. Later gaps may be 1 ms longer, because the write of the
    // frame before delays the steps.
    EXPECT_GT(run.retries[0], 3000u);
    EXPECT_LE(run.retries[0], 3200u);
    for (size_t i = 1; i < run.retries.size(); ++i) {
        EXPECT_GT(run.retries[i] - run.retries[i - 1], 3000u);
        EXPECT_LE(run.retries[i] - run.retries[i - 1], 3201u);
    }
    std::vector<BYTE> frames = peer.Read(3 * MCU_START_FRAME_SIZE, 1500);
    EXPECT_EQ(frames.size(), 3u * MCU_START_FRAME_SIZE) << "each retry wrote the start frame";
    EXPECT_TRUE(capture.Contains("#### Connect to MCU Failed! re-connect... ###\r\n"));
}

TEST_F(GuiPower, NoSourceOpensWhileTheMcuIsSilent) {
    // A port that does not open: the watchdog only tries it again.
    link.reset();
    // The port name leads to a path that does not exist, so opening it fails and the link stays
    // closed.
    plat::BindSerialPort(u"COM3:", m_unit->Host("no-such-tty"));
    gui->m_pCommander = new CCommanderEx; // closed
    gui->m_bOpenSRC = 0;
    gui->m_bMCUConnected = 0;
    gui->m_dwStartTime = GetTickCount();
    gui->m_mcuWatchdog.Start(gui->m_dwStartTime);
    plat::LogCapture capture;
    // Twenty steps of 200 ms make 4000 ms, past the 3000 ms of silence after which the watchdog
    // tries the port again.
    for (int tick = 0; tick < 20; ++tick) {
        plat::AdvanceClock(200);
        gui->OnAutoOpenSrc();
    }
    EXPECT_TRUE(capture.Contains("APP:MSG:OnAutoOpenSrc: Initialize COM3 CBR_115200.\r\n"));
    EXPECT_TRUE(log.empty()) << "no source opened while the MCU is silent";
    EXPECT_FALSE(gui->m_bOpenSRC);

    gui->m_bMCUConnected = 1; // the package came
    gui->OnAutoOpenSrc();
    EXPECT_EQ(log, (Lines{"AutoOpenSRC"}));
    EXPECT_TRUE(gui->m_bOpenSRC);
    log.clear();
    gui->OnAutoOpenSrc();
    EXPECT_TRUE(log.empty()) << "opened once";
    // This link was made in the test, and TearDown merely detaches the pointer, so it has to be
    // deleted here.
    delete gui->m_pCommander; // the watchdog's own link
    gui->m_pCommander = nullptr;
}

// The opening is split in two. m_bOpenSRC is set and the home page asked for right away, while
// AutoOpenSRC waits with m_bReverseAtStart as its reminder until timer 136 has ended reverse.
TEST_F(GuiPower, ReverseAtStartOpensTheSourceWhenReverseEnds) {
    gui->m_bOpenSRC = 0;
    gui->m_bMCUConnected = 1;
    gui->m_bOnReverseMode = 1;
    gui->m_iReverseSignal = 1;
    gui->m_bScreenOff = 1;
    gui->OnAutoOpenSrc();
    EXPECT_EQ(log, (Lines{"bkl 45 11"})) << "the screen comes on, no source opens under the rear view";
    EXPECT_TRUE(gui->m_bReverseAtStart);
    EXPECT_TRUE(gui->m_bOpenSRC);
    EXPECT_EQ(Drain(), (Lines{"SwitchPage 1 -1 0 0"}));
    log.clear();
    gui->OnRearViewPrepare(0);
    EXPECT_TRUE(Only("AutoOpenSRC").empty()) << "the release applies a millisecond later";
    EXPECT_EQ(TimersWithin(1), (Lines{"timer 136"}));
    Fire(TIMER_REVERSE_SIGNAL);
    EXPECT_EQ(Only("AutoOpenSRC"), (Lines{"AutoOpenSRC"})) << "the last source opens once reverse ends";
    EXPECT_FALSE(gui->m_bReverseAtStart);
}

// ---- reverse gear ----------------------------------------------------------------------------------

TEST_F(GuiPower, McuLedReverseLowersTheVolumeThenRestoresIt) {
    // Reverse states are skipped until a package has been handled, so the flag stands for one.
    gui->m_bMcuPackageDone = 1;
    plat::LogCapture capture;
    BYTE f[MCU_STATUS_FRAME_SIZE];
    McuBuildStatusFrame(f, sizeof(f), MCU_REVERSE_STATE, 1);
    // The bytes go straight to the link's receive function, so the parser takes part but the
    // serial port does not.
    link->OnMcuData(f, sizeof(f));
    EXPECT_TRUE(gui->m_bOnReverseMode);
    // The screen goes dark before the pages change over, and the volume drops to half: 15 / 2 = 7.
    // The full 15 is remembered for the way back.
    EXPECT_EQ(log,
              (Lines{"bkl 0 11", "1ffff reverse 1", "30000 reverse 1", "affff reverse 1", "vol 7 fade"}));
    EXPECT_EQ(gui->m_iVolumeBeforeReverse, 15);
    EXPECT_TRUE(CCarplayAdapter::GetInstance()->GetReverseMode());
    EXPECT_EQ(TimersWithin(799), Lines{});
    EXPECT_EQ(TimersWithin(1), (Lines{"timer 165"})) << "the done step 800 ms later";
    log.clear();
    Fire(TIMER_REARVIEW_DONE);
    EXPECT_EQ(log, (Lines{"bkl 40 11"}));
    EXPECT_TRUE(capture.Contains("######OnRearViewDoneTimerProc######\r\n"));

    log.clear();
    McuBuildStatusFrame(f, sizeof(f), MCU_REVERSE_STATE, 0);
    link->OnMcuData(f, sizeof(f));
    EXPECT_TRUE(gui->m_bOnReverseMode) << "the release goes through timer 136";
    Fire(TIMER_REVERSE_SIGNAL);
    EXPECT_FALSE(gui->m_bOnReverseMode);
    EXPECT_EQ(log,
              (Lines{"bkl 0 11", "1ffff reverse 0", "30000 reverse 0", "affff reverse 0", "vol 15 fade"}));
    EXPECT_FALSE(CCarplayAdapter::GetInstance()->GetReverseMode());
    // Moves past the 800 ms of the done step and empties the queue, so the handler runs from the
    // call below alone.
    plat::AdvanceClock(800);
    Drain();
    log.clear();
    Fire(TIMER_REARVIEW_DONE);
    EXPECT_EQ(log, (Lines{"bkl 40 11"})) << "the screen was lit before: lit again";
}

// The camera side speaks in codes: 0x1111 starts reverse and takes the lead, 0x2222 reports it
// done, 0x4444 ends it. 0x5555 is logged and changes nothing. Taking the lead clears
// m_bReverseMCUCmd, and the end of reverse sets it again.
TEST_F(GuiPower, CameraLedHandshake) {
    // The event is known by its name and resets itself when waited for. A wait of 0 ms therefore
    // shows whether the answer has already been given.
    HANDLE feedback = CreateEvent(nullptr, FALSE, FALSE, u"EVT_REARVIEW_FEEDBACK_NOTIFY");
    plat::LogCapture capture;
    gui->OnRearViewRequest(0x1111, 0);
    EXPECT_FALSE(gui->m_bReverseMCUCmd) << "the camera side leads";
    EXPECT_TRUE(gui->m_bOnReverseMode);
    EXPECT_EQ(WaitForSingleObject(feedback, 0), WAIT_OBJECT_0) << "the camera side gets its answer";
    EXPECT_TRUE(capture.Contains("..send feedback...\r\n"));

    log.clear();
    gui->OnRearViewRequest(0x2222, 0);
    EXPECT_TRUE(capture.Contains("######OnRearViewPrepare bOn[1] Skip!!!  Do nothing...\r\n"));
    EXPECT_EQ(log, (Lines{"bkl 40 11"})) << "only the done step again";

    // The MCU's reverse status is not the leader now.
    gui->m_bMcuPackageDone = 1;
    log.clear();
    BYTE f[MCU_STATUS_FRAME_SIZE];
    // The frame says that reverse has ended. It is ignored because the camera side leads, so
    // neither the mode nor the log changes.
    McuBuildStatusFrame(f, sizeof(f), MCU_REVERSE_STATE, 0);
    link->OnMcuData(f, sizeof(f));
    EXPECT_TRUE(gui->m_bOnReverseMode);
    EXPECT_TRUE(log.empty());

    gui->OnRearViewRequest(0x4444, 0);
    Fire(TIMER_REVERSE_SIGNAL);
    EXPECT_FALSE(gui->m_bOnReverseMode);
    EXPECT_TRUE(gui->m_bReverseMCUCmd) << "control back to the MCU";
    log.clear();
    gui->OnRearViewRequest(0x5555, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(capture.Contains("WM_MSG_REARVIEW: wParam:5555\r\n"));
    CloseHandle(feedback);
}

// The done step runs once with the rear view on and once with it off. The first call remembers how
// the screen was; the second puts that back, unless a call keeps it lit or the unit is not on. The
// word dwBacklight is not overwritten: 20 shows the camera at 30 and comes back as 20.
TEST_F(GuiPower, RearViewBacklightRules) {
    struct Row {
        const char* what;
        DWORD backlight;
        int scrn;
        // Whether the screen was dark when the rear view came on.
        BOOL darkBefore;
        BOOL call;
        // Set between the two calls, so a row can leave the on state while the rear view shows.
        int powerAfter;
        const char* on;  // the backlight call of the done step with the rear view on
        const char* off; // and after it, null: none
        BOOL darkAfter;
    };
    const std::vector<Row> rows = {
        {"lit screen comes back", 40, 2, 0, 0, 1, "bkl 40 11", "bkl 40 11", 0},
        {"backlight 20 lights the rear view at 30", 20, 2, 0, 0, 1, "bkl 30 11", "bkl 20 11", 0},
        {"dark before: dark again", 40, 2, 1, 0, 1, "bkl 40 11", "bkl 0 11", 1},
        {"dark before but a call: lit", 40, 2, 1, 1, 1, "bkl 40 11", "bkl 40 11", 0},
        {"lit but not powered on: left alone", 40, 2, 0, 0, 3, "bkl 40 11", nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetWord(dwBacklight, r.backlight);
        gui->m_iScrnBrightness = r.scrn;
        gui->m_bScreenOff = r.darkBefore;
        gui->m_bPhoneCallActive = r.call;
        gui->m_ePowerState = POWER_STATE_ON;
        log.clear();
        gui->OnRearViewDone(1, 0);
        EXPECT_EQ(log, (Lines{r.on}));
        EXPECT_FALSE(gui->m_bScreenOff);
        // Changed just now and not before the first call, which needs the unit on in all rows.
        gui->m_ePowerState = static_cast<SystemPowerState>(r.powerAfter);
        log.clear();
        gui->OnRearViewDone(0, 0);
        EXPECT_EQ(log, r.off ? Lines{r.off} : Lines{});
        EXPECT_EQ(gui->m_bScreenOff, r.darkAfter);
    }
    // At night the remembered level is at most 30.
    SetWord(dwBacklight, 37);
    gui->m_iScrnBrightness = 1;
    gui->m_bScreenOff = 0;
    gui->m_bPhoneCallActive = 0;
    gui->OnRearViewDone(1, 0);
    EXPECT_EQ(gui->m_iRearViewSavedBacklight, 30);
}

TEST_F(GuiPower, PreDoneTimerRepeatsThePrepareThenArmsTheDone) {
    gui->m_iReverseSignal = 1;
    gui->m_bOnReverseMode = 1;
    gui->m_bPowerOperationRunning = 1;
    Fire(TIMER_REARVIEW_PRE_DONE);
    EXPECT_TRUE(log.empty()) << "waits while a power operation runs";
    gui->m_bPowerOperationRunning = 0;
    // Armed again with a short period as a trap: if the handler did not kill it, timer 164 would
    // come up many times within the 500 ms below.
    SetTimer(m_hWnd, TIMER_REARVIEW_PRE_DONE, 10, nullptr);
    Fire(TIMER_REARVIEW_PRE_DONE);
    EXPECT_EQ(TimersWithin(500), (Lines{"timer 165"})) << "164 is gone, 165 comes 500 ms later";
    // With the camera side leading, the timer's done step is not the gui's to run, and the handler
    // just logs that.
    gui->m_bReverseMCUCmd = 0;
    plat::LogCapture capture;
    Fire(TIMER_REARVIEW_DONE);
    EXPECT_TRUE(capture.Contains("m_bReverseMCUCmd=FALSE ### do nothing"));
}

// The volume rules in turn: a manual mute leaves it alone on the way in and fades to 0 on the way
// out, where an unmuted unit gets its old level back. A phone call is not touched in either
// direction.
TEST_F(GuiPower, ReverseWithManualMuteRampsToSilenceAfterwards) {
    gui->m_bManualMute = 1;
    gui->OnReverseModeChange(1);
    EXPECT_TRUE(Only("vol").empty()) << "a manual mute keeps the volume";
    log.clear();
    gui->OnReverseModeChange(0);
    EXPECT_EQ(Only("vol"), (Lines{"vol 0 fade"}));
    // A call keeps its volume.
    gui->m_bManualMute = 0;
    gui->m_bPhoneCallActive = 1;
    log.clear();
    gui->OnReverseModeChange(1);
    gui->OnReverseModeChange(0);
    EXPECT_TRUE(Only("vol").empty());
    // Reverse engaged in idle lights the LEDs.
    gui->m_bPhoneCallActive = 0;
    gui->m_ePowerState = POWER_STATE_IDLE;
    log.clear();
    gui->OnReverseModeChange(1);
    EXPECT_EQ(Only("led"), (Lines{"led state 1"}));
}

// While reversing, OnPanelChange returns 0 as long as m_bOpenSRC is 0 and 1 afterwards. The window
// message at the end reports the mode itself, so it answers 1 whatever the source state.
TEST_F(GuiPower, PageChangesAreRefusedDuringReverseUntilASourceOpened) {
    gui->m_bOnReverseMode = 1;
    gui->m_bOpenSRC = 0;
    EXPECT_EQ(gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 0);
    gui->m_bOpenSRC = 1;
    EXPECT_EQ(gui->OnPanelChange(0x30000, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(UIWndProc(m_hWnd, WM_GET_REVERSE_MODE, 0, 0), 1);
}

} // namespace
