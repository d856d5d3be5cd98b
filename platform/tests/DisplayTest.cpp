#include <gtest/gtest.h>
#include <vector>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Window.h"
#include "platform/testing/DisplayTesting.h"

namespace {

struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<std::pair<HWND, Seen>> g_seen;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE || m == WM_DESTROY || m == WM_CLOSE)
        g_seen.push_back({h, {m, w, l}});
    return DefWindowProc(h, m, w, l);
}

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        MIREVO_REQUIRE_DISPLAY();
        static bool registered = false;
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
        m_child = CreateWindowEx(0, u"DisplayTestClass", u"Child", WS_CHILD | WS_VISIBLE, 0, 0, 799, 480, m_top,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override {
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
    ASSERT_TRUE(plat::testing::PumpUntil([&] { return Has(m_child, WM_LBUTTONUP); }));
    std::vector<UINT> order;
    for (auto& [w, s] : g_seen) {
        EXPECT_EQ(w, m_child);
        order.push_back(s.msg);
        if (s.msg == WM_LBUTTONDOWN) {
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

} // namespace
