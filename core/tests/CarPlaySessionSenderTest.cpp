// The CarPlay session state (message code 1) is the program's own: the core makes it when the
// adapter reports a phone arriving or leaving. A window-bus peer that may send the CarPlay message
// cannot fake or end a session with it; the other codes and the program's own posts pass. The
// page also hears the announcements and the headlights through the core.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "GuiWindowFixture.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/WinMain.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "platform/WindowBus.h"
#include "projection/PanelCarPlay.h"

namespace {

class CarPlaySessionSender : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseRealClock();
        plat::SetHeadless(true);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        m_hWnd = guitest::CreateGuiTestWindow();
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        gui = std::make_unique<CGUI_Quorel>();
        gui->m_hUIWnd = m_hWnd;
        g_pGUI = gui.get();
        m_page = new CPanelCarPlay;
        gui->RegisterPanel(m_page, 0xEFFFF);
        // A bus on which the CarPlay message is allowed, as a careless list would allow it.
        static const UINT kAllowed[] = {WM_CARPLAY_MSG};
        ASSERT_TRUE(plat::StartWindowBus(kAllowed));
    }
    void TearDown() override {
        plat::StopWindowBus();
        g_pGUI = nullptr;
        gui.reset();
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        g_hUIWnd = nullptr;
        m_unit.reset();
    }
    void OverTheBus(WPARAM code, LPARAM value) {
        std::atomic<bool> done{false};
        bool sent = false;
        std::thread client([&] {
            plat::BusClient c;
            int64_t result = 0;
            if (c.ConnectUnit(plat::UnitDir())) {
                const uint64_t w = c.FindWindow(guitest::kGuiTestClass, nullptr);
                sent =
                    w && c.SendMessage(w, WM_CARPLAY_MSG, code, static_cast<uint64_t>(value), 5000, &result);
            }
            done = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < end) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a poll step
        }
        client.join();
        EXPECT_TRUE(sent) << "the bus delivered it";
    }
    void Local(WPARAM code, LPARAM value) {
        PostMessage(m_hWnd, WM_CARPLAY_MSG, code, value);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<CGUI_Quorel> gui;
    CPanelCarPlay* m_page = nullptr; // the application object's
    HWND m_hWnd = nullptr;
};

TEST_F(CarPlaySessionSender, OnlyTheProgramItselfSetsTheSessionState) {
    {
        plat::LogCapture log;
        OverTheBus(1, 1);
        EXPECT_EQ(m_page->GetSessionState(), 0) << "a session faked from outside";
        EXPECT_TRUE(log.Contains("WAR:[CGUI_Quorel::OnCarPlayMsg]: session state 1 from pid "));
    }
    Local(1, 1);
    EXPECT_EQ(m_page->GetSessionState(), 1) << "the program's own";
    {
        plat::LogCapture log;
        OverTheBus(1, 0);
        EXPECT_EQ(m_page->GetSessionState(), 1) << "a session ended from outside";
        EXPECT_TRUE(log.Contains("refused"));
        OverTheBus(4, 1); // another code passes
        EXPECT_EQ(m_page->GetStatus4(), 1);
    }
}

// The core's notices that the CarPlay page takes: announcements and the headlights.
TEST_F(CarPlaySessionSender, TheCoreHandsTheCarPlayPageAnnouncementsAndTheHeadlights) {
    Local(4, 1);
    EXPECT_EQ(m_page->GetStatus4(), 1) << "the CarPlay message reaches the page";
    PostMessage(m_hWnd, WM_RDS_TA_STATE, 1, 0);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_TRUE(m_page->IsTrafficAnnouncement());
    gui->OnHeadlightChange(1, 0);
    EXPECT_TRUE(m_page->IsNight());
    gui->OnHeadlightChange(0, 0);
    EXPECT_FALSE(m_page->IsNight());
}

} // namespace
