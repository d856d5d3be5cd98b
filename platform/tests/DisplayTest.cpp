/*
 * Runs the window code against a real X server and checks both directions: window calls must show
 * in the X windows, and X events must come back as window messages or damage reports. Each test
 * gets a visible top-level window with one child, whose shared window procedure logs selected
 * messages in g_seen. X events arrive asynchronously, so a test sends input and then pumps until
 * the expected effect is there before it reads the log or the counters.
 */
#include <atomic>

#include <gtest/gtest.h>
#include <vector>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Window.h"
#include "platform/testing/DisplayTesting.h"

#include <X11/Xlib.h>

namespace {

struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<std::pair<HWND, Seen>> g_seen;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Only these messages are logged, so that a test can compare the exact order without paint or
    // size messages in between. All of them still reach DefWindowProc, which is what turns
    // WM_CLOSE into the destruction of the window.
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE || m == WM_DESTROY || m == WM_CLOSE)
        g_seen.push_back({h, {m, w, l}});
    return DefWindowProc(h, m, w, l);
}

class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        MIREVO_REQUIRE_DISPLAY();
        static bool registered = false;
        // The class outlives the single test, and registering the same name twice would fail the
        // assertion.
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"DisplayTestClass";
            ASSERT_NE(RegisterClass(&wc), 0);
            registered = true;
        }
        g_seen.clear();
        m_top = CreateWindowEx(0, u"DisplayTestClass", u"Top", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        // One pixel narrower than the 800-pixel screen, so its geometry cannot be mistaken for the
        // parent's.
        m_child = CreateWindowEx(0, u"DisplayTestClass", u"Child", WS_CHILD | WS_VISIBLE, 0, 0, 799, 480,
                                 m_top, nullptr, nullptr, nullptr);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override {
        // The close test has already destroyed the window by now. Otherwise destroying the
        // top-level window takes the child with it.
        if (IsWindow(m_top)) DestroyWindow(m_top);
        plat::SetHeadless(true);
    }
    HWND m_top = nullptr;
    HWND m_child = nullptr;
};

bool Has(HWND h, UINT msg) {
    for (auto& [w, s] : g_seen)
        if (w == h && s.msg == msg) return true;
    return false;
}

TEST_F(Display, WindowsAreXWindowsMappedWhileShown) {
    unsigned long top = plat::X11WindowOf(m_top);
    unsigned long child = plat::X11WindowOf(m_child);
    EXPECT_NE(top, 0u);
    EXPECT_NE(child, 0u);
    EXPECT_NE(top, child);
    EXPECT_NE(plat::X11Display(), nullptr);
    int x, y, w, h;
    ASSERT_TRUE(plat::testing::XGeometry(m_top, &x, &y, &w, &h));
    EXPECT_EQ(w, 800) << "a default-sized top-level window covers the screen";
    EXPECT_EQ(h, 480);
    ASSERT_TRUE(plat::testing::XGeometry(m_child, &x, &y, &w, &h));
    EXPECT_EQ(w, 799);
    EXPECT_TRUE(plat::testing::XIsViewable(m_child));
    ShowWindow(m_child, SW_HIDE);
    EXPECT_FALSE(plat::testing::XIsViewable(m_child));
    ShowWindow(m_child, SW_SHOW);
    EXPECT_TRUE(plat::testing::XIsViewable(m_child));
    MoveWindow(m_child, 10, 20, 300, 200, TRUE);
    ASSERT_TRUE(plat::testing::XGeometry(m_child, &x, &y, &w, &h));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST_F(Display, PointerInputBecomesMouseMessagesOfTheWindowUnderIt) {
    ASSERT_TRUE(plat::testing::XSendButton(m_child, 120, 45, true));
    ASSERT_TRUE(plat::testing::XSendMotion(m_child, 130, 46));
    ASSERT_TRUE(plat::testing::XSendButton(m_child, 140, 47, false));
    // The button release is sent last, so once it is logged the press and the motion must be there
    // too.
    ASSERT_TRUE(plat::testing::PumpUntil([&] { return Has(m_child, WM_LBUTTONUP); }));
    std::vector<UINT> order;
    for (auto& [w, s] : g_seen) {
        EXPECT_EQ(w, m_child);
        order.push_back(s.msg);
        if (s.msg == WM_LBUTTONDOWN) {
            // The low word carries x and the high word y, so (120, 45) is 120 + 45 * 65536 =
            // 2949240.
            EXPECT_EQ(s.l, 120 | (45 << 16));
        }
        if (s.msg == WM_LBUTTONUP) {
            EXPECT_EQ(s.l, 140 | (47 << 16));
        }
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
}

TEST_F(Display, WindowManagerCloseDestroysTheTopLevelWindowAndItsChild) {
    ASSERT_TRUE(plat::testing::XSendClose(m_top));
    ASSERT_TRUE(plat::testing::PumpUntil([&] { return !IsWindow(m_top); }));
    EXPECT_TRUE(Has(m_top, WM_CLOSE));
    EXPECT_TRUE(Has(m_child, WM_DESTROY));
    EXPECT_FALSE(IsWindow(m_child));
    EXPECT_EQ(plat::X11WindowOf(m_child), 0u);
}

// A window the X server exposes, or one resized, has lost what was presented in it: the damage
// count moves and its handler runs, so a frame loop that keeps a still picture presents again.
TEST_F(Display, AnExposeOrAResizeCountsAsDamageAndCallsTheHandler) {
    static std::atomic<int> calls{0};
    calls = 0;
    plat::SetWindowDamageHandler([](void*) { ++calls; }, nullptr);
    // The window's own map and first exposes come first; the count then rests.
    ASSERT_TRUE(plat::testing::PumpUntil([&] { return plat::WindowDamageCount() > 0; }));
    unsigned long long before = plat::WindowDamageCount();
    // A condition that is never true makes PumpUntil simply pump until its limit of 100. The loop
    // ends at the first round that leaves the count unchanged, or after 20 rounds, and before then
    // holds the latest count as the baseline.
    for (int i = 0; i < 20; ++i) {
        plat::testing::PumpUntil([] { return false; }, 100);
        const unsigned long long now = plat::WindowDamageCount();
        if (now == before) break;
        before = now;
    }
    const int callsBefore = calls;

    // An expose from outside, as when a window over ours goes away.
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // Zero width and height mean the whole window, and True asks the server for Expose events.
    // XSync then waits until the request is processed before the connection closes.
    XClearArea(other, plat::X11WindowOf(m_top), 0, 0, 0, 0, True);
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(plat::testing::PumpUntil([&] { return plat::WindowDamageCount() > before; }));
    EXPECT_GT(calls.load(), callsBefore);

    const unsigned long long exposed = plat::WindowDamageCount();
    const int callsExposed = calls;
    MoveWindow(m_top, 0, 0, 640, 400, TRUE);
    EXPECT_TRUE(plat::testing::PumpUntil([&] { return plat::WindowDamageCount() > exposed; }));
    EXPECT_GT(calls.load(), callsExposed);

    plat::SetWindowDamageHandler(nullptr, nullptr);
    const int callsAfter = calls;
    // Reports damage directly, with no X event involved, so nothing has to be pumped before the
    // count is compared.
    plat::NoteWindowDamage();
    EXPECT_EQ(calls.load(), callsAfter) << "a removed handler is not called";
}

} // namespace
