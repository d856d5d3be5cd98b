// The whole touch path in the running program: "touch X Y" of the unit's control server, the
// touch driver's packet and mouse messages, WinMain's UI window, the application object, the shown
// page and its button, up to the page's HandleControlMSG after the button's click bounce.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "gl/ButtonGL.h"
#include "gl/PanelGL.h"
#include "gl/TextureGL.h"
#include "platform/Unit.h"
#include "platform/Windows.h"
#include "platform/testing/DisplayTesting.h"
#include "sim/ControlServer.h"
#include "sim/TouchDriver.h"

namespace {

constexpr int kButtonId = 77;
constexpr int kButtonW = 160;
constexpr int kButtonH = 80;
constexpr PanelId kPageId = MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0);
// Real-time limit of one wait: the driver's worker and the X connection are not on the clock.
constexpr int kRealLimitMs = 10000;

// What the page saw, written on the UI thread and read by the test thread.
struct PageLog {
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    int downs = 0;
    int ups = 0;
    std::vector<std::pair<int, int>> messages; // (control id, notify code)
    RECT button{};
    const CTextGL* text = nullptr; // the text object the page was given

    template <class F> void Update(F f) {
        {
            std::lock_guard<std::mutex> g(lock);
            f();
        }
        changed.notify_all();
    }
    bool WaitUntil(const std::function<bool()>& done, int realMs) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(realMs), done);
    }
    int Clicks() {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& m : messages)
            if (m.first == kButtonId && m.second == NOTIFY_CLICK) ++n;
        return n;
    }
};
PageLog* g_log = nullptr;

// A page with one plain button in the middle of the screen.
class TouchTestPage : public CPanelGL {
public:
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override {
        if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                                  nCmdShow))
            return FALSE;
        std::vector<unsigned char> pixels(static_cast<size_t>(kButtonW) * kButtonH * 4, 0xC0);
        if (!m_texture.CreateFromPixels(pixels.data(), kButtonW, kButtonH, 4, GL_NEAREST, 0)) return FALSE;
        if (!m_button.Initialize(kButtonId, this, &m_texture, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr))
            return FALSE;
        m_button.SetNotify(PanelOnNotify, this);
        m_button.SetClickAnimation(1);
        m_button.SetPos(0, 0, 0, FALSE);
        const RECT rc = m_button.GetScreenRect();
        g_log->Update([&] {
            g_log->button = rc;
            g_log->text = textObject;
        });
        return TRUE;
    }
    void Render() override {
        BeginRender();
        m_button.Render();
        EndRender();
    }
    void OnEnterPanel(int param, int type, CObjectGL* reference) override {
        CPanelGL::OnEnterPanel(param, type, reference);
        g_log->Update([] { ++g_log->entered; });
    }
    BOOL OnTouchDown(POINT pt) override {
        const BOOL r = CPanelGL::OnTouchDown(pt);
        g_log->Update([] { ++g_log->downs; });
        return r;
    }
    BOOL OnTouchUp(POINT pt) override {
        const BOOL r = CPanelGL::OnTouchUp(pt);
        g_log->Update([] { ++g_log->ups; });
        return r;
    }
    void HandleControlMSG(int idControl, int wMsg, int, void*) override {
        g_log->Update([&] { g_log->messages.emplace_back(idControl, wMsg); });
    }

private:
    CTextureGL m_texture; // declared first: the button's images use it to the end
    CButtonGL m_button;
};

DWORD RunWinMain(LPVOID) {
    static WCHAR cmd[] = u"";
    return static_cast<DWORD>(WinMain(nullptr, nullptr, cmd, SW_SHOW));
}

class TouchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        MIREVO_REQUIRE_DISPLAY();
        if (FindWindow(u"MIREVOUI", nullptr)) GTEST_SKIP() << "WinMain ran in this process already";
        g_log = &m_log;
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::UseVirtualClock(50000);
        // A frame of the sanitizer build on the software renderer can take longer than the default
        // grace on a loaded machine: the UI thread is waited for until it is idle again.
        plat::SetSettleGrace(10000);
        m_savedBuilder = SetPanelBuilder(UI_CLASS_TOUCH_TEST, &BuildPage<TouchTestPage>);
        m_builderSet = true;
        m_savedNewGUI = g_pfnNewGUI;
        g_pfnNewGUI = []() -> CGUI_Quorel* { return new CGUI_Quorel; };

        // The unit's side first, as at power-on: the touch driver and its unitctl command.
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
        ASSERT_EQ(WaitForMultipleObjects(2, started, FALSE, INFINITE), WAIT_OBJECT_0) << "WinMain ended early";
        plat::SettleThreads();
        ASSERT_NE(g_pGUI, nullptr);
    }

    void TearDown() override {
        if (m_ui) {
            PostMessage(g_hUIWnd, WM_CLOSE, 0, 0);
            // The teardown waits for its threads on the clock: let it run until WinMain returns.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealLimitMs);
            while (WaitForSingleObject(m_ui, 0) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < limit)
                plat::AdvanceClock(50);
            EXPECT_EQ(WaitForSingleObject(m_ui, 0), WAIT_OBJECT_0) << "WinMain did not return";
            CloseHandle(m_ui);
        }
        m_control.UnregisterCommand("touch");
        m_driver.reset();
        if (m_launched) CloseHandle(m_launched);
        if (m_savedNewGUI) g_pfnNewGUI = m_savedNewGUI;
        if (m_builderSet) SetPanelBuilder(UI_CLASS_TOUCH_TEST, m_savedBuilder);
        plat::SetSettleGrace(500);
        plat::UseRealClock();
        m_unit.reset();
        g_log = nullptr;
    }

    // One frame: the UI window repaints as on the pacing thread's request.
    void Frame() {
        InvalidateRect(g_hUIWnd, nullptr, FALSE);
        plat::SettleThreads();
    }

    // "unitctl touch X Y": the tap's press reaches the page, its hold passes on the clock, the
    // release reaches the page.
    void Tap(int x, int y) {
        int downs, ups;
        {
            std::lock_guard<std::mutex> g(m_log.lock);
            downs = m_log.downs;
            ups = m_log.ups;
        }
        std::string reply;
        ASSERT_EQ(m_control.Execute("touch " + std::to_string(x) + " " + std::to_string(y), &reply), sim::CTL_OK)
            << reply;
        ASSERT_TRUE(m_log.WaitUntil([&] { return m_log.downs > downs; }, kRealLimitMs)) << "no press on the page";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealLimitMs);
        while (!m_log.WaitUntil([&] { return m_log.ups > ups; }, 5)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no release on the page";
            plat::AdvanceClock(10); // the driver holds the tap on the clock
        }
        plat::SettleThreads();
    }

    PageLog m_log;
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    PanelBuilder m_savedBuilder = nullptr;
    bool m_builderSet = false;
    CGUI_Quorel* (*m_savedNewGUI)() = nullptr;
    std::unique_ptr<sim::TouchDriver> m_driver;
    sim::ControlServer m_control;
    HANDLE m_launched = nullptr;
    HANDLE m_ui = nullptr;
};

TEST_F(TouchEndToEnd, TapOnTheButtonClicksAfterTheBounceAndATapBesideItDoesNot) {
    ASSERT_EQ(SwitchPage(UI_CLASS_TOUCH_TEST, 0, 0, 0, nullptr, 0), TRUE);
    ASSERT_TRUE(m_log.WaitUntil([&] { return m_log.entered == 1; }, kRealLimitMs)) << "the test page was not shown";
    RECT b;
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        b = m_log.button;
    }
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        EXPECT_NE(m_log.text, nullptr) << "the page draws with the application's text object";
        EXPECT_EQ(m_log.text, g_pGUI->m_pText);
    }
    ASSERT_EQ(b.right - b.left, kButtonW);
    ASSERT_EQ(b.bottom - b.top, kButtonH);
    for (int i = 0; i < 5; ++i) Frame(); // the page's entry settles

    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    ASSERT_NO_FATAL_FAILURE(Tap(cx, cy));
    EXPECT_EQ(m_log.Clicks(), 0) << "the click waits for the bounce";
    int frames = 0;
    while (m_log.Clicks() == 0 && frames < 2000) {
        Frame();
        ++frames;
    }
    ASSERT_EQ(m_log.Clicks(), 1) << "no click after " << frames << " frames";
    EXPECT_GT(frames, 1) << "the bounce takes frames";
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ASSERT_EQ(m_log.messages.size(), 1u);
        EXPECT_EQ(m_log.messages[0], std::make_pair(kButtonId, static_cast<int>(NOTIFY_CLICK)));
    }

    // Beside the button (the page still takes the touch): as many frames again bring nothing.
    ASSERT_NO_FATAL_FAILURE(Tap(b.left - 60, cy));
    for (int i = 0; i < 2 * frames + 10; ++i) Frame();
    EXPECT_EQ(m_log.Clicks(), 1);
    std::lock_guard<std::mutex> g(m_log.lock);
    EXPECT_EQ(m_log.messages.size(), 1u) << "no other control message";
}

} // namespace
