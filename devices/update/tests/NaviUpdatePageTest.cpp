// The navigation-update launcher with a real stand-in program on the unit's stick: a path that
// cannot start, a program that ends, one whose window hides, one that never shows a window, the
// page's own timing on the virtual clock. The program's window is a window of the test standing
// in for it (the platform's windows belong to their own process).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "devices/update/PanelNaviUpdate.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include <algorithm>
#include <csignal>
#include <mutex>

namespace {

const WCHAR kProgram[] = u"\\USB Disk\\NaviUpdate\\naviupdate-standin";

// The four fields are copied out of a switch request, so a test can still compare them after Pump
// has freed the request.
struct Switch {
    int idClass, idPage, idAni, iParam;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni && iParam == o.iParam;
    }
};
// The test framework prints both lists through this operator when a comparison of switches fails.
std::ostream& operator<<(std::ostream& o, const Switch& s) {
    return o << "{" << s.idClass << ", " << s.idPage << ", " << s.idAni << ", " << s.iParam << "}";
}

// The page with one window of the test declared as the program's.
class TestNaviPage : public CPanelNaviUpdate {
  public:
    using CPanelNaviUpdate::CPanelNaviUpdate;
    // Stays null in tests whose program never shows a window. It is read from the page's threads,
    // so a test sets it before it starts a launch.
    HWND programWindow = nullptr;

  protected:
    // The declared window answers with the process id of the started program, which makes the page
    // take it for the program's own. Other windows answer with their real id plus 1000000, so that
    // the test's own windows are kept apart from the program.
    DWORD WindowProcessId(HWND hWnd) override {
        return hWnd == programWindow ? GetAppProcessId() : CPanelNaviUpdate::WindowProcessId(hWnd) + 1000000;
    }
};

class NaviUpdatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(10000);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::SetVolumePresent(u"USB Disk", true);
        ScreenMetrics::SetForTesting(800, 480);
        // The launch and watcher threads log too, so the lines are added under the lock. The hook
        // is set before the page exists, which lets the page's first lines be caught as well.
        plat::SetLogHook([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_logLock);
            m_log.push_back(l);
        });
        // The window class outlives a single test, so it is registered once for the whole run.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = u"NaviUpdateTestWnd";
            RegisterClass(&wc);
            registered = true;
        }
        m_ui = CreateWindow(u"NaviUpdateTestWnd", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_hUIWnd = m_ui; // the page's switches arrive here
        // Visible from the start, because one test checks that a launch hides it.
        m_main = CreateWindow(u"NaviUpdateTestWnd", u"main", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
        g_hMainWnd = m_main;
        std::filesystem::create_directories(m_unit->Host("USB Disk/NaviUpdate"));
        std::filesystem::copy_file(MIREVO_NAVI_STANDIN_PATH,
                                   m_unit->Host("USB Disk/NaviUpdate/naviupdate-standin"));
        m_page = std::make_unique<TestNaviPage>(151, kProgram, u"NaviUpdate");
        ASSERT_TRUE(
            m_page->Initialize(0x190000, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
        // This flag lives outside the page and would otherwise carry over from an earlier test.
        SetNaviAppRunning(0);
    }
    // The page's threads stop first, since they use the page, the windows and the program; only
    // then are those taken away.
    void TearDown() override {
        m_page->StopThreads(5000);
        // A hanging program does not end by itself. The check for 0 matters: kill with process id
        // 0 would signal the test's own process group.
        if (DWORD pid = m_page->GetAppProcessId()) kill(static_cast<pid_t>(pid), SIGKILL);
        m_page.reset();
        // The hook captures this fixture, so it must be gone before the fixture is.
        plat::SetLogHook(nullptr);
        g_hUIWnd = nullptr;
        g_hMainWnd = nullptr;
        for (HWND h : {m_ui, m_main, m_program})
            if (h) DestroyWindow(h);
        ScreenMetrics::ResetForTesting();
        m_unit.reset();
        plat::UseRealClock();
    }
    // Replaces any earlier text. The temporary stream closes at the end of the statement, so the
    // file is complete before a program can read it.
    void Config(const std::string& text) {
        std::ofstream(m_unit->Host("USB Disk/NaviUpdate/naviupdate.cfg"), std::ios::trunc) << text;
    }
    // The page switches posted so far.
    std::vector<Switch> Switches() {
        // Messages still in the queue are collected first. Reading does not empty the list, so
        // comparing it with a single entry also proves that no second switch came.
        Pump();
        return m_switches;
    }
    // This thread owns the test's windows: what other threads send them is handled here.
    void Pump() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message != WM_SWITCH_PAGE) {
                DispatchMessage(&m);
                continue;
            }
            // The message carries a request that the receiver must free. Its fields are copied
            // before the free, and it is not dispatched, since the window's default procedure
            // would not release it.
            auto* r = reinterpret_cast<PanelSwitchRequest*>(m.lParam);
            m_switches.push_back({r->idClass, r->idPage, r->idAni, r->iParam});
            FreePanelSwitchRequest(m.lParam);
        }
    }
    // Searches everything logged since SetUp, so a hit may come from an earlier step of the same
    // test.
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(m_logLock);
        for (const std::string& l : m_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Real processes end in real time: the virtual clock moves in steps until done() or 10 s pass.
    bool Until(const std::function<bool()>& done, DWORD stepMs = 100) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Needed on each turn: a thread of the page may be waiting for a window of this thread
            // to handle its message.
            Pump();
            if (done()) return true;
            plat::AdvanceClock(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a poll step
        }
        return done();
    }
    // The launch step as the page's launch thread runs it.
    BOOL Launch() {
        // The launch waits on the virtual clock, so it needs a thread of its own while this one
        // advances the time. IsLaunched also turns true after a failed start, so it only marks the
        // end of the step; success is told by the result, read after the join.
        BOOL result = FALSE;
        std::thread t([&] { result = m_page->LaunchAppProc(); });
        while (!Until([&] { return m_page->IsLaunched() != FALSE; }, 250)) {
        }
        t.join();
        return result;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<TestNaviPage> m_page;
    HWND m_ui = nullptr, m_main = nullptr, m_program = nullptr;
    // Guards m_log alone; m_switches is touched only by the test's thread.
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    std::vector<Switch> m_switches;
};

// Expected after a failed start and after the program's window hides. The home gesture leads to
// the same class but with idAni 3 instead of 1.
const Switch kHome{UI_CLASS_HOME, -1, 1, 0};
const Switch kSettings{UI_CLASS_SETTING, -1, 0, 11};

// The three paths fail in different ways: an empty one, one with no file, and one whose file
// exists but is plain text. Config is called first to make that third file exist.
TEST_F(NaviUpdatePage, PathsThatCannotStartGoHome) {
    const WCHAR* paths[] = {u"", u"\\USB Disk\\NaviUpdate\\missing",
                            u"\\USB Disk\\NaviUpdate\\naviupdate.cfg"};
    Config("exit 0\n");
    for (const WCHAR* p : paths) {
        SCOPED_TRACE(plat::ToUtf8(p));
        // Emptied for each path, so each failed start has to post its own single switch.
        m_switches.clear();
        m_page->OnEnterPanel(0, 0, nullptr);
        m_page->SetProgramPath(p);
        EXPECT_FALSE(Launch());
        EXPECT_EQ(Switches(), std::vector<Switch>{kHome});
        EXPECT_TRUE(Logged("ERR:[CPanelNaviUpdate::LaunchAppProc] SwitchPage UI_CLASS_HOME 1"));
        EXPECT_TRUE(Logged("CreateProcess failed:"));
        EXPECT_FALSE(m_page->IsAppRunning());
        EXPECT_TRUE(m_page->CanQuit());
        EXPECT_FALSE(m_page->IsWatching());
    }
}

// The program ends without ever showing a window. The launch must still count as a success, and
// the watcher must then notice the end and ask for the settings screen.
TEST_F(NaviUpdatePage, ProgramEndingBringsTheSettingsScreenBack) {
    Config("exit 300\n");
    m_page->OnEnterPanel(0, 0, nullptr);
    ASSERT_TRUE(Launch());
    EXPECT_TRUE(m_page->IsAppRunning());
    EXPECT_TRUE(IsNaviAppRunning());
    EXPECT_FALSE(IsWindowVisible(m_main)) << "the program's own window is hidden";
    EXPECT_TRUE(Logged("MSG:[CPanelNaviUpdate::LaunchApp]: End while"));
    EXPECT_EQ(m_page->GetAppWindow(), nullptr) << "it never showed a window";
    // The stand-in is a real process: it writes its mark once the system has run it.
    const std::string ran = m_unit->Host("USB Disk/NaviUpdate/naviupdate.ran");
    // Up to 500 waits of 10 ms, or 5 s of real time. The virtual clock stands still meanwhile.
    for (int i = 0; i < 500 && !std::filesystem::exists(ran); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(ran)) << "started in its own folder";
    EXPECT_TRUE(Until([&] { return !Switches().empty(); }));
    EXPECT_EQ(Switches(), std::vector<Switch>{kSettings});
    EXPECT_TRUE(Logged("MSG:[CPanelNaviUpdate::OnAppWindowDetect]: quit..,0"));
    EXPECT_FALSE(m_page->IsAppRunning());
    EXPECT_FALSE(IsNaviAppRunning());
    // With the id back at 0, TearDown has no process to signal.
    EXPECT_EQ(m_page->GetAppProcessId(), 0u);
    EXPECT_TRUE(Until([&] { return Logged("WindowDetectThreadPro] --"); }));
}

TEST_F(NaviUpdatePage, ProgramWindowInFrontThenHiddenGoesHomeAndTheProgramStays) {
    Config("hang\n");
    // Created hidden and 100 x 100, so both the showing and the later 800 x 480 size are changes
    // made during the launch.
    m_program =
        CreateWindow(u"NaviUpdateTestWnd", u"navi", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    m_page->programWindow = m_program;
    // The program shows its window a moment after it started.
    std::thread shower([&] {
        while (!m_page->GetAppProcessId())
            std::this_thread::yield();
        ShowWindow(m_program, SW_SHOW);
    });
    m_page->OnEnterPanel(0, 0, nullptr);
    ASSERT_TRUE(Launch());
    // The queue is served until the window is visible. The helper's ShowWindow may need this
    // thread to handle a message, so joining it first could leave both waiting.
    Until([&] { return IsWindowVisible(m_program) != FALSE; });
    shower.join();
    EXPECT_EQ(m_page->GetAppWindow(), m_program);
    EXPECT_TRUE(Logged("Get wnd: 0x"));
    EXPECT_EQ(GetForegroundWindow(), m_program);
    RECT r{};
    GetWindowRect(m_program, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(GetTopWindow(nullptr), m_program) << "topmost";
    plat::AdvanceClock(3000);
    EXPECT_TRUE(Switches().empty()) << "nothing while it is in front";

    ShowWindow(m_program, SW_HIDE);
    EXPECT_TRUE(Until([&] { return !Switches().empty(); }));
    EXPECT_EQ(Switches(), std::vector<Switch>{kHome});
    EXPECT_TRUE(Logged("OnAppWindowDetect]: window hide,"));
    EXPECT_TRUE(m_page->IsAppRunning()) << "the program keeps running";
    const DWORD pid = m_page->GetAppProcessId();
    ASSERT_NE(pid, 0u);
    // Signal 0 delivers nothing; a result of 0 only tells that the process still exists.
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);

    // Back on the page: the same window comes to the front again, no second program.
    m_page->OnEnterPanel(0, 0, nullptr);
    ASSERT_TRUE(Launch());
    EXPECT_TRUE(Logged("LaunchApp] window exist,"));
    EXPECT_TRUE(IsWindowVisible(m_program));
    // The unchanged id proves that the running program was reused.
    EXPECT_EQ(m_page->GetAppProcessId(), pid);
    // Leaving the page hides it.
    m_page->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(IsWindowVisible(m_program));
}

// Power state 3 holds the launch back and state 1 lets it go on. The test passes through both
// gates: the launch waiting to show the window, and the watcher ending when the unit goes idle
// again.
TEST_F(NaviUpdatePage, LaunchWaitsWhileTheUnitIsIdleAndTheWatcherStopsOutsidePowerOn) {
    Config("hang\n");
    m_page->OnSystemPowerStatePrepare(3);
    m_page->OnEnterPanel(0, 0, nullptr);
    BOOL result = FALSE;
    // Started by hand instead of through Launch, which would not return while the unit is idle.
    std::thread t([&] { result = m_page->LaunchAppProc(); });
    // This line marks the end of the search for a window, so from here on only the power state
    // holds the launch.
    ASSERT_TRUE(Until([&] { return Logged("End while"); }, 500));
    plat::AdvanceClock(5000);
    EXPECT_FALSE(Logged("ShowWindow")) << "waits for power on";
    m_page->OnSystemPowerStatePrepare(1);
    ASSERT_TRUE(Until([&] { return m_page->IsLaunched() != FALSE; }, 500));
    t.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(Logged("MSG:[CPanelNaviUpdate::LaunchApp]: ShowWindow"));
    EXPECT_TRUE(m_page->IsWatching());
    // Idle again: the watcher ends by itself at its next look.
    m_page->OnSystemPowerStatePrepare(3);
    EXPECT_TRUE(Until([&] { return Logged("WindowDetectThreadPro] --"); }));
    // Unlike a program that ended or a window that hid, a watcher stopped by the power state posts
    // no switch.
    EXPECT_TRUE(Switches().empty());
}

TEST_F(NaviUpdatePage, RenderStartsTheLaunchHalfASecondAfterEntryAndGestureGoesHome) {
    gltest::KeepGlDriverLoaded();
    gltest::GlTestContext gl;
    ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
    gl.SetupUiProjection();
    Config("hang\n");
    m_page->OnEnterPanel(0, 0, nullptr);
    // The delay is counted on the virtual clock and has to be exceeded: a Render at exactly 500 ms
    // starts nothing, and one at 501 ms starts the launch.
    m_page->Render();
    plat::AdvanceClock(CPanelNaviUpdate::LAUNCH_DELAY_MS);
    m_page->Render();
    // Moves no time but lets a thread that was started run up to its first wait. Without it, the
    // missing log line would prove little.
    plat::AdvanceClock(0);
    EXPECT_FALSE(Logged("LaunchThreadPro] enter")) << "not before 500 ms";
    plat::AdvanceClock(1);
    m_page->Render();
    EXPECT_TRUE(Until([&] { return Logged("LaunchThreadPro] quit"); }, 250));
    EXPECT_TRUE(m_page->IsAppRunning());
    EXPECT_TRUE(m_page->CanQuit());
    m_page->Render(); // the ended thread is let go; no second launch while launched
    {
        // Held only inside this block. The calls that follow may log, and the hook takes the same
        // lock, which cannot be taken twice by one thread.
        std::lock_guard<std::mutex> g(m_logLock);
        EXPECT_EQ(std::count_if(m_log.begin(), m_log.end(),
                                [](const std::string& l) {
                                    return l.find("LaunchThreadPro] enter") != std::string::npos;
                                }),
                  1);
    }
    // A gesture with another code must leave the page where it is.
    m_page->OnGestureMsg(51);
    EXPECT_TRUE(Switches().empty());
    m_page->OnGestureMsg(CPanelNaviUpdate::GESTURE_HOME);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, -1, 3, 0}}));
    m_page->StopThreads(5000);
    gl.Release();
}

} // namespace
