/*
 * Checks that the EnumWindows callback gathers the visible windows of one process, listing a
 * window once and holding at most fifteen. The caller's list travels through LPARAM and carries
 * both the process id to match and the running count, so a new list is assigned before the second
 * half.
 */
#include <gtest/gtest.h>

#include "home/AppWindowList.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST(CollectProcessWindows, ListsVisibleWindowsOfTheProcessOnceAndAtMostFifteen) {
    plat::SetHeadless(true);
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"ListTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    std::vector<HWND> shown;
    // Seventeen is two more than the list takes, so the limit is really reached.
    for (int i = 0; i < 17; ++i)
        shown.push_back(
            CreateWindowEx(0, u"ListTest", u"w", WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    HWND hidden = CreateWindowEx(0, u"ListTest", u"h", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);

    AppWindowList list{GetCurrentProcessId() + 1, 0, {}};
    EnumWindows(CollectProcessWindows, reinterpret_cast<LPARAM>(&list));
    EXPECT_EQ(list.iCount, 0) << "windows of another process are ignored";

    list = AppWindowList{GetCurrentProcessId(), 0, {}};
    // The callback returns 1 even for a repeated or hidden window, since 0 would make EnumWindows
    // stop early.
    EXPECT_EQ(CollectProcessWindows(shown[0], reinterpret_cast<LPARAM>(&list)), 1);
    EXPECT_EQ(CollectProcessWindows(shown[0], reinterpret_cast<LPARAM>(&list)), 1);
    EXPECT_EQ(list.iCount, 1) << "a window is listed once";
    EXPECT_EQ(CollectProcessWindows(hidden, reinterpret_cast<LPARAM>(&list)), 1);
    EXPECT_EQ(list.iCount, 1) << "hidden windows are not listed";
    // shown[0] is already listed, so this pass takes the count from 1 to 15.
    EnumWindows(CollectProcessWindows, reinterpret_cast<LPARAM>(&list));
    EXPECT_EQ(list.iCount, 15);
    for (int i = 0; i < list.iCount; ++i)
        EXPECT_NE(list.hWnd[i], hidden);

    for (HWND h : shown)
        DestroyWindow(h);
    DestroyWindow(hidden);
}

} // namespace
