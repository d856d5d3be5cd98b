// The touch driver: the shared record, the event and the mouse messages of the window under the
// point; key areas give packets only; scripts and the unitctl commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/testing/DisplayTesting.h"
#include "platform/Windows.h"
#include "sim/ControlServer.h"
#include "sim/TouchDriver.h"

namespace {

// A touch handed to the driver comes out in up to three ways, and the tests check them against
// each other: a packet in a shared record, a named auto-reset event, and mouse messages for the
// window under the point. Packets enter directly through Deliver, as scripts queued by commands,
// or from pointer input. Deliver works without Start, while scripts and pointer input are tested
// on a started driver. The record holds only the latest packet, so tests read it between steps,
// and mouse messages count only once the queue is pumped.
struct Input {
    HWND hwnd;
    UINT msg;
    int x, y;
};
// Filled by the window procedure while a test pumps messages, so it needs no lock. Tests empty it
// before a sequence whose messages they count.
std::vector<Input> g_input;

// Keeps only the three messages the driver is expected to produce. The coordinates are the client
// coordinates packed in lParam, read as unsigned words, so a negative one would show as a large
// number: -1 as 65535.
LRESULT TouchTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE) {
        g_input.push_back({h, m, static_cast<int>(LOWORD(l)), static_cast<int>(HIWORD(l))});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class TouchDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetHeadless(true);
        // The class stays registered for the whole process while SetUp runs for each test, and
        // registering the same name twice fails.
        static bool reg = false;
        if (!reg) {
            WNDCLASS wc{};
            wc.lpfnWndProc = TouchTestProc;
            wc.lpszClassName = u"TouchDriverTest";
            RegisterClass(&wc);
            reg = true;
        }
        top = CreateWindowEx(0, u"TouchDriverTest", u"top", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr,
                             nullptr, nullptr);
        // Covers screen x 100 to 299 and y 50 to 149, so the tests can aim inside it (150, 70) or
        // beside it at the parent (10, 10).
        child = CreateWindowEx(0, u"TouchDriverTest", u"child", WS_CHILD | WS_VISIBLE, 100, 50, 200, 100, top,
                               nullptr, nullptr, nullptr);
        ShowWindow(top, SW_SHOW);
        ShowWindow(child, SW_SHOW);
        // Drops what creating and showing the windows may have produced.
        g_input.clear();
        // The program's side of the record and the event, opened by name as it does.
        mapping =
            CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 36, u"TOUCH_SHARE_MEM_NAME");
        // A read-only view: the tests can watch the record but not change it.
        view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 36));
        // Auto-reset, so each successful wait uses up one signal and a later wait proves a new
        // packet.
        event = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_NAME");
    }
    void TearDown() override {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(event);
        // Destroying the parent destroys the child with it.
        DestroyWindow(top);
    }
    // Dispatches until the queue is empty. Mouse messages from the driver reach g_input only
    // through this call, so it must come before any check of that list.
    void Pump() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }
    // Returns a copy, so a test can compare several fields of one packet even if the driver writes
    // again.
    TouchShareData Record() {
        TouchShareData p;
        std::memcpy(&p, view, sizeof(p));
        return p;
    }
    HWND top = nullptr, child = nullptr;
    HANDLE mapping = nullptr, event = nullptr;
    BYTE* view = nullptr;
};

TEST_F(TouchDriverTest, AScreenTouchWritesTheRecordSetsTheEventAndReachesTheWindowUnderThePoint) {
    sim::TouchDriver driver;
    ASSERT_TRUE(driver.IsReady());
    driver.Deliver(TOUCH_TYPE_PRESS, 1, 150, 70);
    // Zero timeout: Deliver has set the event by the time it returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    TouchShareData p = Record();
    EXPECT_EQ(p.bType, TOUCH_TYPE_PRESS);
    EXPECT_EQ(p.bArea, 1);
    EXPECT_EQ(p.x, 150u);
    EXPECT_EQ(p.y, 70u);
    driver.Deliver(TOUCH_TYPE_CONTACT, 1, 500, 300); // outside the child: it keeps the touch
    driver.Deliver(TOUCH_TYPE_RELEASE, 1, 500, 300);
    Pump();
    ASSERT_EQ(g_input.size(), 3u);
    EXPECT_EQ(g_input[0].hwnd, child);
    EXPECT_EQ(g_input[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    // The child starts at (100, 50), so screen point (150, 70) becomes (50, 20).
    EXPECT_EQ(g_input[0].x, 50) << "client coordinates of the child";
    EXPECT_EQ(g_input[0].y, 20);
    EXPECT_EQ(g_input[1].msg, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(g_input[2].hwnd, child);
    EXPECT_EQ(g_input[2].msg, static_cast<UINT>(WM_LBUTTONUP));
    // The record was overwritten by each packet and now shows the last one.
    EXPECT_EQ(Record().bType, TOUCH_TYPE_RELEASE);

    // A new press outside the child goes to the parent, so the release above ended the child's
    // hold on the touch.
    g_input.clear();
    driver.Deliver(TOUCH_TYPE_PRESS, 1, 10, 10);
    driver.Deliver(TOUCH_TYPE_RELEASE, 1, 10, 10);
    Pump();
    ASSERT_EQ(g_input.size(), 2u);
    EXPECT_EQ(g_input[0].hwnd, top);
}

TEST_F(TouchDriverTest, TouchKeysGivePacketsOnly) {
    sim::TouchDriver driver;
    std::vector<sim::TouchStep> steps;
    ASSERT_TRUE(sim::TouchDriver::TouchKeyScript("home", &steps));
    for (auto& s : steps)
        driver.Deliver(s.type, s.area, s.x, s.y);
    Pump();
    EXPECT_TRUE(g_input.empty());
    // The packets did arrive, with the key area's number 2, although no window got a message.
    EXPECT_EQ(Record().bArea, 2);
    EXPECT_EQ(Record().x, 45u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(sim::TouchDriver::TouchKeyScript("nosuchkey", &steps));
}

TEST_F(TouchDriverTest, DragScriptMovesInSteps) {
    // 200 pixels over five moves is 40 a move: the first lands at 140 and the fifth on the end
    // point, 300. The delays add up to 20 ms more than the 100 ms asked for.
    auto s = sim::TouchDriver::DragScript(100, 200, 300, 200, 100);
    ASSERT_EQ(s.size(), 7u); // press, 5 moves, release
    EXPECT_EQ(s.front().type, TOUCH_TYPE_PRESS);
    EXPECT_EQ(s[1].x, 140);
    EXPECT_EQ(s[5].x, 300);
    EXPECT_EQ(s.back().type, TOUCH_TYPE_RELEASE);
    DWORD total = 0;
    for (auto& st : s)
        total += st.delayAfterMs;
    EXPECT_EQ(total, 120u);
}

TEST_F(TouchDriverTest, PinchScriptCarriesTwoFingersUntilTheRelease) {
    // The first finger goes from (300, 240) to (200, 200) and the second from (500, 240) to (600,
    // 280). Step 1 holds both start points and step 6 both end points, so the six moves span five
    // intervals.
    auto s = sim::TouchDriver::PinchScript(POINT{300, 240}, POINT{500, 240}, POINT{200, 200}, POINT{600, 280},
                                           100);
    ASSERT_EQ(s.size(), 8u); // the first finger, 6 two-finger moves (start to end), the release
    EXPECT_EQ(s.front().type, TOUCH_TYPE_PRESS);
    EXPECT_FALSE(s.front().second);
    EXPECT_TRUE(s[1].second);
    EXPECT_EQ(s[1].x, 300);
    EXPECT_EQ(s[1].x2, 500);
    EXPECT_EQ(s[6].x, 200);
    EXPECT_EQ(s[6].y, 200);
    EXPECT_EQ(s[6].x2, 600);
    EXPECT_EQ(s[6].y2, 280);
    EXPECT_EQ(s.back().type, TOUCH_TYPE_RELEASE);
    EXPECT_FALSE(s.back().second);

    // The record of a two-finger step, and of a one-finger step after it.
    sim::TouchDriver driver;
    driver.Deliver(s[3]);
    TouchShareData p = Record();
    EXPECT_EQ(p.bFingers, 2);
    EXPECT_EQ(p.bPoint2, 1u);
    EXPECT_EQ(p.x, DWORD(s[3].x));
    EXPECT_EQ(p.x2, DWORD(s[3].x2));
    EXPECT_EQ(p.y2, DWORD(s[3].y2));
    // The second finger's fields must be cleared, or a reader would take the old position for a
    // finger still down.
    driver.Deliver(s.back());
    p = Record();
    EXPECT_EQ(p.bFingers, 1);
    EXPECT_EQ(p.bPoint2, 0u);
    EXPECT_EQ(p.x2, 0u);
    // Key areas keep byte 0 clear (it is part of a slider's position word).
    driver.Deliver(TOUCH_TYPE_PRESS, 2, 45, 100);
    EXPECT_EQ(Record().bFingers, 0);

    auto d = sim::TouchDriver::DoubleTapScript(10, 20, 100);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[2].type, TOUCH_TYPE_PRESS);
    // These two delays are the time from the first press to the second.
    EXPECT_LT(d[0].delayAfterMs + d[1].delayAfterMs, 300u); // within the double-tap time

    std::string reply;
    // Three refusals: the duration is absent, the last y of 900 lies below the screen, and the
    // duration is zero. The driver is not started yet, so the arguments are judged without it
    // running.
    EXPECT_EQ(sim::RunTouchCommand(driver, {"pinch", "1", "2", "3", "4", "5", "6", "7", "8"}, &reply),
              sim::CTL_USAGE);
    EXPECT_EQ(
        sim::RunTouchCommand(driver, {"pinch", "1", "2", "3", "4", "5", "6", "7", "900", "100"}, &reply),
        sim::CTL_USAGE);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"pinch", "1", "2", "3", "4", "5", "6", "7", "8", "0"}, &reply),
              sim::CTL_USAGE);
    EXPECT_NE(reply.find("pinch"), std::string::npos);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"doubletap", "10"}, &reply), sim::CTL_USAGE);
    driver.Start();
    EXPECT_EQ(sim::RunTouchCommand(
                  driver, {"pinch", "300", "240", "500", "240", "250", "240", "550", "240", "40"}, &reply),
              sim::CTL_OK);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"doubletap", "400", "240"}, &reply), sim::CTL_OK);
    // The commands return once their scripts are accepted, so the record is final only after the
    // queue has been played.
    driver.WaitIdle();
    EXPECT_EQ(Record().bType, TOUCH_TYPE_RELEASE);
    driver.Stop();
}

TEST_F(TouchDriverTest, CommandsCheckTheirArguments) {
    sim::TouchDriver driver;
    std::string reply;
    EXPECT_EQ(sim::RunTouchCommand(driver, {"10"}, &reply), sim::CTL_USAGE);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"-1", "5"}, &reply), sim::CTL_USAGE);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"5", "99999"}, &reply), sim::CTL_USAGE);
    EXPECT_EQ(sim::RunTouchCommand(driver, {"drag", "1", "2", "3", "4", "0"}, &reply), sim::CTL_USAGE);
    EXPECT_EQ(sim::RunTouchKeyCommand(driver, {"bogus"}, &reply), sim::CTL_USAGE);
    EXPECT_NE(reply.find("home"), std::string::npos) << "the names are listed";

    driver.Start();
    EXPECT_EQ(sim::RunTouchCommand(driver, {"150", "70"}, &reply), sim::CTL_OK);
    // Wait first, then pump: the driver posts from its own side, and pumping earlier could miss
    // the release.
    driver.WaitIdle();
    Pump();
    // A tap is a press and a release with no move between them.
    ASSERT_EQ(g_input.size(), 2u);
    EXPECT_EQ(g_input[0].hwnd, child);
    EXPECT_EQ(g_input[1].msg, static_cast<UINT>(WM_LBUTTONUP));
    driver.Stop();
}

// Taps arrive far faster than each one plays (60 ms held): the waiting scripts stay bounded and the
// surplus is refused with a reply that says so, and the queue empties once played.
TEST_F(TouchDriverTest, ATouchQueueFullRefusesTapsInsteadOfGrowing) {
    sim::TouchDriver driver;
    driver.Start();
    std::string reply;
    int refused = 0;
    size_t mostQueued = 0;
    for (int i = 0; i < 1000; ++i) {
        // Either outcome is allowed for a single tap, as the driver plays scripts while the loop
        // adds them. What must hold is that some are refused and the limit is never passed.
        const int rc = sim::RunTouchCommand(driver, {"5", "5"}, &reply);
        if (rc == sim::CTL_FAILED) {
            ++refused;
            EXPECT_NE(reply.find("touch queue full"), std::string::npos) << reply;
        } else {
            EXPECT_EQ(rc, sim::CTL_OK) << reply;
        }
        mostQueued = std::max(mostQueued, driver.QueuedScripts());
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(mostQueued, sim::TouchDriver::kMaxQueuedScripts);
    // Scripts may have been played since the loop, so the queue is filled again up to the first
    // refusal. The touch key follows at once and meets a full queue.
    while (sim::RunTouchCommand(driver, {"5", "5"}, &reply) == sim::CTL_OK) {
    }
    EXPECT_EQ(sim::RunTouchKeyCommand(driver, {"home"}, &reply), sim::CTL_FAILED) << "touch keys share it";
    // Asking for the length is answered even while the queue refuses touches.
    EXPECT_EQ(sim::RunTouchCommand(driver, {"queue"}, &reply), sim::CTL_OK);
    EXPECT_EQ(reply, "queued " + std::to_string(driver.QueuedScripts()) + "\n");
    driver.Stop();
    // No WaitIdle comes before Stop, so Stop itself has to leave the queue empty.
    EXPECT_EQ(driver.QueuedScripts(), 0u);
}

TEST_F(TouchDriverTest, PointerInputIsSpacedSoThatAClicksPressIsNotOverwrittenByItsRelease) {
    // Chosen before the driver starts, so the gaps between packets are measured on the clock the
    // test moves.
    plat::UseVirtualClock(1000);
    sim::TouchDriver driver;
    driver.Start();
    // As X gives a click: press and release back to back, with moves between them.
    ASSERT_TRUE(driver.OnPointer(WM_LBUTTONDOWN, MK_LBUTTON, POINT{150, 70}));
    ASSERT_TRUE(driver.OnPointer(WM_MOUSEMOVE, MK_LBUTTON, POINT{160, 72}));
    ASSERT_TRUE(driver.OnPointer(WM_MOUSEMOVE, MK_LBUTTON, POINT{170, 74}));
    ASSERT_TRUE(driver.OnPointer(WM_LBUTTONUP, 0, POINT{170, 74}));
    EXPECT_FALSE(driver.OnPointer(WM_MOUSEMOVE, 0, POINT{10, 10})) << "hover is no touch";

    struct Want {
        DWORD atMs; // after the press
        BYTE type;
        DWORD x;
    };
    // The moves to 160 and 170 waited for the same slot, so one contact packet carries the later
    // position.
    const Want steps[] = {{0, TOUCH_TYPE_PRESS, 150},
                          {sim::TouchDriver::kMinPacketGapMs, TOUCH_TYPE_CONTACT, 170}, // the moves merged
                          {2 * sim::TouchDriver::kMinPacketGapMs, TOUCH_TYPE_RELEASE, 170}};
    DWORD now = 0;
    for (const Want& w : steps) {
        if (w.atMs > now) {
            // Stops one millisecond early to show that the record still holds the previous packet,
            // then takes the last step. "now" keeps the time already advanced, so each row moves
            // only by its difference.
            plat::AdvanceClock(w.atMs - now - 1);
            EXPECT_NE(Record().bType, w.type) << "not before " << w.atMs << " ms";
            plat::AdvanceClock(1);
            now = w.atMs;
        } else {
            // The press is due at once, so time does not move for it.
            plat::AdvanceClock(0);
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << w.atMs;
        const TouchShareData p = Record();
        EXPECT_EQ(p.bType, w.type) << w.atMs;
        EXPECT_EQ(p.x, w.x) << w.atMs;
    }
    plat::AdvanceClock(100);
    // Each wait in the loop used up its signal, so a signal here would mean a fourth packet.
    EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "three packets, no more";
    Pump();
    ASSERT_EQ(g_input.size(), 3u);
    EXPECT_EQ(g_input[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(g_input[0].hwnd, child);
    EXPECT_EQ(g_input[2].msg, static_cast<UINT>(WM_LBUTTONUP));
    driver.Stop();
    EXPECT_FALSE(driver.OnPointer(WM_LBUTTONDOWN, MK_LBUTTON, POINT{150, 70})) << "stopped: not taken";
    // The fixture's TearDown leaves the clock alone, so the test puts it back itself.
    plat::UseRealClock();
}

// A click of the X server's pointer where it rests, with no motion before it, as a user gives it:
// every press and release reaches the record, read as the program's notification thread reads it.
TEST(TouchDriverX, AClickWithoutMotionReachesTheRecordAsAPressAndARelease) {
    ASSERT_TRUE(plat::testing::StartPrivateXServer()) << "no Xvfb";
    MIREVO_REQUIRE_DISPLAY();
    HANDLE mapping =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 36, u"TOUCH_SHARE_MEM_NAME");
    const BYTE* view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 36));
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, u"TOUCH_EVENT_NAME");
    // Manual-reset and unnamed: once set it stays set, and no one else can open it.
    HANDLE quit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(view && event && quit);

    int px = 0, py = 0;
    // The position the pointer already has is what every packet must report, since the test never
    // moves it.
    ASSERT_TRUE(plat::testing::XPointerAt(&px, &py));
    // The window appears under the resting pointer.
    WNDCLASS wc{};
    wc.lpfnWndProc = TouchTestProc;
    wc.lpszClassName = u"TouchDriverX";
    RegisterClass(&wc);
    HWND top = CreateWindowEx(0, u"TouchDriverX", u"top", WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr,
                              nullptr, nullptr);
    ShowWindow(top, SW_SHOW);
    // The X server shows the window in its own time, and a click sent earlier would not reach it.
    ASSERT_TRUE(plat::testing::PumpUntil([&] { return plat::testing::XIsViewable(top); }));
    g_input.clear();

    // Guards the list of packets, which the reader thread extends while the main thread polls its
    // size.
    std::mutex lock;
    std::vector<TouchShareData> seen;
    // Waits as a separate thread so that packets are read while the main thread pumps. When both
    // events are set the lower index is reported, so a pending packet is still read before the
    // quit event ends the loop. Two signals set before the thread wakes merge into one, so a
    // release written too soon after its press would show up as a lost packet.
    std::thread reader([&] {
        HANDLE both[2] = {event, quit};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
            TouchShareData p;
            std::memcpy(&p, view, sizeof(p));
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(p);
        }
    });
    sim::TouchDriver driver;
    driver.Start();
    auto count = [&] {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    };
    constexpr size_t kClicks = 10;
    for (size_t i = 0; i < kClicks; ++i) {
        ASSERT_TRUE(plat::testing::XFakeButton(true)) << "no XTest";
        ASSERT_TRUE(plat::testing::XFakeButton(false));
        // Each click must be read in full before the next is sent: 2 packets after the first
        // click, 20 after the tenth.
        EXPECT_TRUE(plat::testing::PumpUntil([&] { return count() >= 2 * (i + 1); })) << "click " << i;
    }
    // Mouse messages travel through the window queue, apart from the packets, so they need a wait
    // of their own.
    EXPECT_TRUE(plat::testing::PumpUntil([&] { return g_input.size() >= 2 * kClicks; }));
    // The reader is ended and joined before the list is read without the lock below, and before
    // the view and events it uses are closed.
    SetEvent(quit);
    reader.join();
    driver.Stop();

    ASSERT_EQ(seen.size(), 2 * kClicks);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Even places are presses and odd ones releases, so a lost or swapped packet shows at its
        // own index.
        EXPECT_EQ(seen[i].bType, i % 2 ? TOUCH_TYPE_RELEASE : TOUCH_TYPE_PRESS) << "packet " << i;
        EXPECT_EQ(seen[i].x, DWORD(px)) << "packet " << i;
        EXPECT_EQ(seen[i].y, DWORD(py)) << "packet " << i;
    }
    ASSERT_EQ(g_input.size(), 2 * kClicks);
    for (size_t i = 0; i < g_input.size(); ++i)
        EXPECT_EQ(g_input[i].msg, static_cast<UINT>(i % 2 ? WM_LBUTTONUP : WM_LBUTTONDOWN)) << i;
    DestroyWindow(top);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(event);
    CloseHandle(quit);
}

} // namespace
