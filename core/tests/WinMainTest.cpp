#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/GUI_Quorel.h"
#include "core/WinMain.h"
#include "platform/Display.h"
#include "platform/Windows.h"
#include "platform/testing/DisplayTesting.h"

namespace {

// The application object as WinMain makes it, with the handlers of the notification events observed.
class ObservedGUI : public CGUI_Quorel {
public:
    LRESULT OnTouchNotify(WPARAM w, LPARAM lParam) override {
        ++touches;
        std::memcpy(lastTouch, reinterpret_cast<const void*>(lParam), TOUCH_SHARE_MEM_SIZE);
        touchWasCopy = reinterpret_cast<const BYTE*>(lParam) != g_pTouchView;
        Note("touch", w, 0);
        return 0;
    }
    LRESULT OnUSBHubAttached(WPARAM, LPARAM) override {
        ++hubs;
        // Read before the test may go on: only a hub fired after the gate was set waits on it.
        HANDLE g = gate.load();
        Handled();
        // Holds the notification thread in its SendMessage while the test fires more events.
        if (g) WaitForSingleObject(g, 20000);
        return 0;
    }
    LRESULT OnSpeechNotify(WPARAM w, LPARAM l) override { return Note("speech", w, l); }
    LRESULT OnMHLNotify(WPARAM w, LPARAM l) override { return Note("mhl", w, l); }
    LRESULT OnRearViewRequest(WPARAM w, LPARAM l) override { return Note("rearview", w, l); }
    LRESULT OnColorSignalChange(WPARAM w, LPARAM l) override { return Note("colour", w, l); }
    LRESULT Note(const char* what, WPARAM w, LPARAM l) {
        {
            std::lock_guard<std::mutex> g(mutex);
            notes.push_back(std::string(what) + ":" + std::to_string(w) + "/" + std::to_string(l));
        }
        Handled();
        return 0;
    }
    // One count per handled message: several may finish before the test waits.
    static void Handled() { ReleaseSemaphore(handled, 1, nullptr); }
    ~ObservedGUI() override { destroyed = true; }

    static std::atomic<int> touches;
    static std::atomic<int> hubs;
    static std::atomic<bool> destroyed;
    static std::atomic<bool> touchWasCopy;
    static BYTE lastTouch[TOUCH_SHARE_MEM_SIZE];
    static HANDLE handled;
    static std::atomic<HANDLE> gate;
    static std::mutex mutex;
    static std::vector<std::string> notes;
};
std::atomic<int> ObservedGUI::touches{0};
std::atomic<int> ObservedGUI::hubs{0};
std::atomic<bool> ObservedGUI::destroyed{false};
std::atomic<bool> ObservedGUI::touchWasCopy{false};
BYTE ObservedGUI::lastTouch[TOUCH_SHARE_MEM_SIZE];
HANDLE ObservedGUI::handled = nullptr;
std::atomic<HANDLE> ObservedGUI::gate{nullptr};
std::mutex ObservedGUI::mutex;
std::vector<std::string> ObservedGUI::notes;

std::atomic<int> g_exitCode{-1};

DWORD RunWinMain(LPVOID) {
    static WCHAR cmd[] = u"";
    g_exitCode = WinMain(nullptr, nullptr, cmd, SW_SHOW);
    return 0;
}

// The whole start and end of the program on the real clock, under the test's X server when
// there is one. One test: WinMain registers its window classes once per process.
TEST(WinMain, StartsBothWindowsForwardsEventsAndEndsCleanlyOnTermination) {
    plat::SetHeadless(false);
    ObservedGUI::handled = CreateSemaphore(nullptr, 0, 100, nullptr);
    g_pfnNewGUI = []() -> CGUI_Quorel* { return new ObservedGUI; };

    // The other side of the named objects: created before the program, as the drivers do.
    HANDLE started = CreateEvent(nullptr, FALSE, FALSE, u"END_COM_PROC_THREAD");
    HANDLE launched = CreateEvent(nullptr, FALSE, FALSE, u"EVT_UI_LAUNCHED");
    HANDLE touch = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_NAME");
    HANDLE hub = CreateEvent(nullptr, FALSE, FALSE, u"USB_HUB_ATTACHED_EVENT");
    HANDLE map = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, TOUCH_SHARE_MEM_SIZE,
                                   u"TOUCH_SHARE_MEM_NAME");
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<BYTE*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, TOUCH_SHARE_MEM_SIZE));
    ASSERT_NE(view, nullptr);
    for (DWORD i = 0; i < TOUCH_SHARE_MEM_SIZE; ++i) view[i] = static_cast<BYTE>(0xA0 + i);
    // Two touches before the program handles any: the driver's auto-reset event keeps one.
    SetEvent(touch);
    SetEvent(touch);

    HANDLE ui = CreateThread(nullptr, 0, RunWinMain, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(started, 20000), WAIT_OBJECT_0) << "END_COM_PROC_THREAD not set";
    ASSERT_EQ(WaitForSingleObject(launched, 20000), WAIT_OBJECT_0) << "EVT_UI_LAUNCHED not set";

    HWND top = FindWindow(u"MIREVOUI", u"MirevoUI");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(GetParent(g_hUIWnd), top);
    WCHAR text[100];
    GetClassName(g_hUIWnd, text, 100);
    EXPECT_EQ(std::u16string(text), u"MAIN_UI_WINDOW");
    GetWindowText(g_hUIWnd, text, 100);
    EXPECT_EQ(std::u16string(text), u"Main UI Window");
    RECT r;
    ASSERT_TRUE(GetWindowRect(g_hUIWnd, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN) - 1);
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(IsWindowVisible(top));
    EXPECT_TRUE(IsWindowVisible(g_hUIWnd));
    EXPECT_TRUE(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOANIMATION);
    EXPECT_TRUE(GetWindowLong(g_hUIWnd, GWL_EXSTYLE) & WS_EX_NOANIMATION);
    EXPECT_FALSE(GetWindowLong(top, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(GetWindowLong(g_hUIWnd, GWL_STYLE) & WS_CHILD);
    if (plat::DisplayAvailable()) {
        EXPECT_NE(plat::X11WindowOf(g_hUIWnd), 0u);
        EXPECT_TRUE(plat::testing::XIsViewable(g_hUIWnd));
        EXPECT_TRUE(plat::testing::XIsViewable(top));
    }

    ASSERT_EQ(WaitForSingleObject(ObservedGUI::handled, 20000), WAIT_OBJECT_0) << "no touch message";
    // The hub event comes later in the wait order: once it is handled a second touch would have been.
    SetEvent(hub);
    ASSERT_EQ(WaitForSingleObject(ObservedGUI::handled, 20000), WAIT_OBJECT_0) << "no hub message";
    EXPECT_EQ(ObservedGUI::hubs.load(), 1);
    EXPECT_EQ(ObservedGUI::touches.load(), 1);
    EXPECT_TRUE(ObservedGUI::touchWasCopy.load());
    EXPECT_EQ(std::memcmp(ObservedGUI::lastTouch, view, TOUCH_SHARE_MEM_SIZE), 0);

    // Events that fire together are sent in wait order, each with its data word or 0, lParam 0.
    const struct {
        const WCHAR* name;
        DWORD data;
    } fired[] = {
        // Fired in reverse of the wait order.
        {u"EVT_REARVIEW_COLORSIANAL_CHANGE", 2},
        {u"EVT_REARVIEW_NOTIFY", 0x2222},
        {u"EVT_MHL_NOTIFICATION", 7},
        {u"TOUCH_EVENT_NAME", 99},
        {u"EVT_SPEECH_NOTIFICATION", 0x40000005},
    };
    ObservedGUI::gate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SetEvent(hub);
    ASSERT_EQ(WaitForSingleObject(ObservedGUI::handled, 20000), WAIT_OBJECT_0) << "no hub message";
    {
        std::lock_guard<std::mutex> g(ObservedGUI::mutex);
        ObservedGUI::notes.clear();
    }
    std::vector<HANDLE> opened;
    for (const auto& f : fired) {
        HANDLE e = CreateEvent(nullptr, FALSE, FALSE, f.name);
        ASSERT_NE(e, nullptr);
        SetEventData(e, f.data);
        SetEvent(e);
        opened.push_back(e);
    }
    SetEvent(ObservedGUI::gate);
    for (size_t i = 0; i < std::size(fired); ++i)
        ASSERT_EQ(WaitForSingleObject(ObservedGUI::handled, 20000), WAIT_OBJECT_0) << "message " << i;
    {
        std::lock_guard<std::mutex> g(ObservedGUI::mutex);
        EXPECT_EQ(ObservedGUI::notes, (std::vector<std::string>{"speech:1073741829/0", "touch:0/0", "mhl:7/0",
                                                                "rearview:8738/0", "colour:2/0"}));
    }
    CloseHandle(ObservedGUI::gate.exchange(nullptr));

    // Ended from outside: the termination signal destroys the UI window.
    kill(getpid(), SIGTERM);
    ASSERT_EQ(WaitForSingleObject(ui, 20000), WAIT_OBJECT_0) << "the message loop did not end";
    CloseHandle(ui);
    EXPECT_EQ(g_exitCode.load(), 0);
    EXPECT_TRUE(ObservedGUI::destroyed.load());
    EXPECT_EQ(g_pGUI, nullptr);
    EXPECT_FALSE(IsWindow(g_hUIWnd));
    EXPECT_EQ(g_pTouchView, nullptr);

    UnmapViewOfFile(view);
    for (HANDLE h : opened) CloseHandle(h);
    for (HANDLE h : {map, started, launched, touch, hub, ObservedGUI::handled}) CloseHandle(h);
}

} // namespace
