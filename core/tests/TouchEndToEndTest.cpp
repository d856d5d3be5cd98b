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

#include "RunningProgramFixture.h"
#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "gl/ButtonGL.h"
#include "gl/PanelGL.h"
#include "gl/TextureGL.h"
#include "platform/Windows.h"

namespace {

constexpr int kButtonId = 77;
constexpr int kButtonW = 160;
constexpr int kButtonH = 80;
constexpr PanelId kPageId = MAKE_PANEL_ID(UI_CLASS_TOUCH_TEST, 0);
using programtest::kRealLimitMs;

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

class TouchEndToEnd : public programtest::RunningProgramFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireDisplay());
        g_log = &m_log;
        m_savedNewGUI = g_pfnNewGUI;
        g_pfnNewGUI = []() -> CGUI_Quorel* { return new CGUI_Quorel; };
        ASSERT_NO_FATAL_FAILURE(StartProgram(UI_CLASS_TOUCH_TEST, &BuildPage<TouchTestPage>));
    }

    void TearDown() override {
        StopProgram();
        if (m_savedNewGUI) g_pfnNewGUI = m_savedNewGUI;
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
        ASSERT_NO_FATAL_FAILURE(Touch(x, y));
        ASSERT_TRUE(m_log.WaitUntil([&] { return m_log.downs > downs; }, kRealLimitMs)) << "no press on the page";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealLimitMs);
        while (!m_log.WaitUntil([&] { return m_log.ups > ups; }, 5)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no release on the page";
            plat::AdvanceClock(10); // the driver holds the tap on the clock
        }
        plat::SettleThreads();
    }

    PageLog m_log;
    CGUI_Quorel* (*m_savedNewGUI)() = nullptr;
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
