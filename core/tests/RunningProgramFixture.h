// The running program for a test: WinMain on its own thread over a fresh unit on the virtual clock,
// one page class built by the test, and the unit's touch driver behind its "touch X Y" command of
// the control server, as a user's taps reach the program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/WinMain.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "platform/Windows.h"
#include "platform/testing/DisplayTesting.h"
#include "sim/ControlServer.h"
#include "sim/TouchDriver.h"

namespace programtest {

// Real-time limit of one wait: the X connection answers in real time, not on the clock.
constexpr int kRealLimitMs = 10000;

inline DWORD RunWinMain(LPVOID) {
    static WCHAR cmd[] = u"";
    return static_cast<DWORD>(WinMain(nullptr, nullptr, cmd, SW_SHOW));
}

class RunningProgramFixture : public ::testing::Test {
  protected:
    // What the program needs here: a display (the one DISPLAY names, else a private X server),
    // and no WinMain of this process before. Fails the test with the reason otherwise (callers
    // wrap it in ASSERT_NO_FATAL_FAILURE).
    void RequireDisplay() {
        const std::string noDisplay = plat::testing::OpenTestDisplay();
        ASSERT_TRUE(noDisplay.empty()) << noDisplay;
        ASSERT_EQ(FindWindow(u"MIREVOUI", nullptr), nullptr)
            << "WinMain ran in this process already: run one test of the running program per process";
    }
    // The unit's side first, as at power-on (the touch driver and its command), then WinMain until
    // it runs its message loop.
    void StartProgram(int pageClass, PanelBuilder builder) {
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::UseVirtualClock(50000);
        // A frame of the sanitizer build on the software renderer can take longer than the default
        // grace on a loaded machine: the UI thread is waited for until it is idle again.
        plat::SetSettleGrace(10000);
        m_pageClass = pageClass;
        m_savedBuilder = SetPanelBuilder(pageClass, builder);
        m_builderSet = true;
        m_driver = std::make_unique<sim::TouchDriver>();
        ASSERT_TRUE(m_driver->IsReady());
        m_driver->Start();
        m_control.RegisterCommand("touch", [this](const std::vector<std::string>& args, std::string* reply) {
            return sim::RunTouchCommand(*m_driver, args, reply);
        });
        m_launched = CreateEvent(nullptr, FALSE, FALSE, u"EVT_UI_LAUNCHED");
        m_ui = CreateThread(nullptr, 0, RunWinMain, nullptr, 0, nullptr);
        ASSERT_NE(m_ui, nullptr);
        // The program announces itself once it runs its message loop; an early end is a failure.
        HANDLE started[2] = {m_launched, m_ui};
        ASSERT_EQ(WaitForMultipleObjects(2, started, FALSE, INFINITE), WAIT_OBJECT_0)
            << "WinMain ended early";
        plat::SettleThreads();
        ASSERT_NE(g_pGUI, nullptr);
    }
    // Closes the program and undoes what StartProgram set up.
    void StopProgram() {
        if (m_ui) {
            PostMessage(g_hUIWnd, WM_CLOSE, 0, 0);
            // The teardown waits for its threads on the clock: let it run until WinMain returns.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealLimitMs);
            while (WaitForSingleObject(m_ui, 0) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < limit)
                plat::AdvanceClock(50);
            EXPECT_EQ(WaitForSingleObject(m_ui, 0), WAIT_OBJECT_0) << "WinMain did not return";
            CloseHandle(m_ui);
            m_ui = nullptr;
        }
        m_control.UnregisterCommand("touch");
        m_driver.reset();
        if (m_launched) CloseHandle(m_launched);
        m_launched = nullptr;
        if (m_builderSet) SetPanelBuilder(m_pageClass, m_savedBuilder);
        m_builderSet = false;
        plat::SetSettleGrace(500);
        plat::UseRealClock();
        m_unit.reset();
    }
    // "unitctl touch X Y" on the unit's control server.
    void Touch(int x, int y) {
        std::string reply;
        ASSERT_EQ(m_control.Execute("touch " + std::to_string(x) + " " + std::to_string(y), &reply),
                  sim::CTL_OK)
            << reply;
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    int m_pageClass = 0;
    PanelBuilder m_savedBuilder = nullptr;
    bool m_builderSet = false;
    std::unique_ptr<sim::TouchDriver> m_driver;
    sim::ControlServer m_control;
    HANDLE m_launched = nullptr;
    HANDLE m_ui = nullptr;
};

} // namespace programtest
