/*
 * Checks sends, posts, painting, timers, geometry and teardown through one window class whose
 * procedure forwards messages to a std::function. A test passes the address of its Handler at
 * window creation, and the procedure finds it again in the window's user data. The fixture's
 * windows belong to the test thread, so a send from a worker thread waits until the test pumps
 * messages or destroys the target. Timers and timeouts follow a clock that the tests advance by
 * hand. Handlers and workers capture test locals by reference, so workers are joined before the
 * body ends, and teardown detaches handlers before it destroys leftover windows.
 */
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "platform/testing/WindowTest.h"

namespace {

using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

// The user data is filled in during WM_CREATE, before the lookup below, so a Handler already sees
// its own WM_CREATE and can refuse creation. A Handler that returns false passes the message on to
// DefWindowProc, and whatever it wrote to the result is ignored.
LRESULT TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
        SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // This points at the test's own std::function, not at a copy, so that object must outlive the
    // window or be detached first. It is null for a window created without a parameter and after
    // TearDown has cleared it.
    auto* fn = reinterpret_cast<Handler*>(GetWindowLongPtr(h, GWL_USERDATA));
    LRESULT r = 0;
    if (fn && *fn && (*fn)(h, m, w, l, &r)) return r;
    return DefWindowProc(h, m, w, l);
}

const WCHAR kClass[] = u"WindowTestClass";

// Carries a closure through the single pointer argument that a thread entry point accepts.
struct ThreadBox {
    std::function<void()> fn;
};

// Takes ownership of the box and frees it once the closure has returned.
DWORD ThreadMain(LPVOID p) {
    auto* box = static_cast<ThreadBox*>(p);
    box->fn();
    delete box;
    return 0;
}

// The caller owns the returned handle; Join waits on it and closes it.
HANDLE StartThread(std::function<void()> fn) {
    return CreateThread(nullptr, 0, ThreadMain, new ThreadBox{std::move(fn)}, 0, nullptr);
}

class Windows : public ::testing::Test {
protected:
    // A fatal failure inside the helper is passed on to SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            plattest::StartWindowTest(kClass, TestProc, reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
    }
    void TearDown() override {
        // The handlers lived in the test body and are gone.
        for (HWND h : m_windows) SetWindowLongPtr(h, GWL_USERDATA, 0);
        // Detaching is a separate pass because destroying a parent also sends messages to its
        // children, which may come later in the list. The IsWindow check covers windows the test
        // destroyed itself and children already gone with their parent.
        for (HWND h : m_windows)
            if (IsWindow(h)) DestroyWindow(h);
        plattest::DrainMessages(true);
        plat::UseRealClock();
    }
    // Passes the handler's address as the creation parameter and records the window for TearDown.
    // Giving a parent adds WS_CHILD. The fixed 100 by 50 size is what the paint test expects as
    // the full client area.
    HWND Make(Handler* fn, HWND parent = nullptr, const WCHAR* title = u"w", DWORD style = WS_VISIBLE) {
        HWND h = CreateWindowEx(0, kClass, title, style | (parent ? WS_CHILD : 0), 0, 0, 100, 50, parent, nullptr,
                                nullptr, fn);
        m_windows.push_back(h);
        return h;
    }
    // The ten-second limit turns a deadlock into a test failure instead of a hang. The assertion
    // leaves only this helper, so the calling test carries on after a timeout.
    static void Join(HANDLE h) {
        ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0) << "worker did not end";
        CloseHandle(h);
    }
    // Dispatches everything retrievable now; returns the messages seen in order.
    static std::vector<UINT> Drain(HWND filter = nullptr) {
        std::vector<UINT> seen;
        MSG m;
        // Sends from other threads run inside PeekMessage and are not returned by it, so they
        // never show up in the list. Paint must be validated by the handler or DefWindowProc, or
        // this loop would keep retrieving it.
        while (PeekMessage(&m, filter, 0, 0, PM_REMOVE)) {
            seen.push_back(m.message);
            DispatchMessage(&m);
        }
        return seen;
    }
    std::vector<HWND> m_windows;
};

// Lives on the sender's stack and travels as a pointer in lParam, which works only while the
// sender stays blocked.
struct StackRecord {
    int in;
    int out;
};

TEST_F(Windows, CrossThreadSendWaitsForTheHandlerAndReturnsItsResult) {
    std::atomic<int> handled{0};
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
        if (m != WM_APP + 1) return false;
        auto* rec = reinterpret_cast<StackRecord*>(l);
        rec->out = rec->in * 2; // the sender's stack is still there
        ++handled;
        *r = static_cast<LRESULT>(w) + 1000;
        return true;
    };
    HWND h = Make(&fn);
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{0};
    std::atomic<int> seenOut{0};
    HANDLE t = StartThread([&] {
        StackRecord rec{21, 0};
        // The handler turns 7 into 7 + 1000 = 1007 as the result and writes 21 * 2 = 42 into the
        // record.
        result = SendMessage(h, WM_APP + 1, 7, reinterpret_cast<LPARAM>(&rec));
        seenOut = rec.out;
        returned = true;
    });
    // Lets the worker get as far as its blocked send. Nothing has been pumped yet, so the handler
    // cannot have run.
    plat::SettleThreads();
    EXPECT_FALSE(returned.load()) << "sender did not wait for the owner thread";
    EXPECT_EQ(handled.load(), 0);
    // Pumping must come before Join, because the worker cannot finish until this thread has run
    // the handler.
    Drain();
    Join(t);
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(result.load(), 1007);
    EXPECT_EQ(seenOut.load(), 42);
}

TEST_F(Windows, SameThreadSendCallsDirectly) {
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_APP + 2) return false;
        *r = static_cast<LRESULT>(w * 3);
        return true;
    };
    HWND h = Make(&fn);
    EXPECT_EQ(SendMessage(h, WM_APP + 2, 5, 0), 15);
    // An invalid handle yields 0 and reaches no handler, which would have returned 15.
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x1234), WM_APP + 2, 5, 0), 0);
}

TEST_F(Windows, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    Handler mine = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != WM_APP + 3) return false;
        *r = static_cast<LRESULT>(w) + 1;
        return true;
    };
    HWND me = Make(&mine);
    std::atomic<HWND> other{nullptr};
    // Signals that the worker has stored its window handle, so the main thread does not send to a
    // null one.
    HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    Handler theirs = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        // With w = 4 this sends 40 back, receives 41 and returns 82. It completes only if the
        // first thread serves incoming sends while waiting for its own.
        if (m == WM_APP + 4) {
            // The first thread is blocked in its own SendMessage to us.
            *r = SendMessage(me, WM_APP + 3, w * 10, 0) * 2;
            return true;
        }
        if (m == WM_DESTROY) {
            PostQuitMessage(5);
            return true;
        }
        return false;
    };
    std::atomic<int> quitCode{-1};
    HANDLE t = StartThread([&] {
        other = CreateWindowEx(0, kClass, u"other", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, &theirs);
        SetEvent(ready);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
        quitCode = static_cast<int>(m.wParam);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(SendMessage(other, WM_APP + 4, 4, 0), (40 + 1) * 2);
    // The window belongs to the worker, so this thread has to ask for its destruction. WM_DESTROY
    // then posts quit code 5, which ends the worker's loop and arrives in wParam.
    plat::RequestDestroyWindow(other);
    Join(t);
    EXPECT_EQ(quitCode.load(), 5);
    EXPECT_FALSE(IsWindow(other));
    CloseHandle(ready);
}

TEST_F(Windows, RetrievalOrderIsSentPostedQuitPaintTimer) {
    std::vector<std::string> order;
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_APP + 10) order.push_back("posted" + std::to_string(w));
        if (m == WM_APP + 11) order.push_back("sent");
        if (m == WM_PAINT) order.push_back("paint");
        if (m == WM_TIMER) order.push_back("timer");
        return false; // DefWindowProc validates the paint
    };
    HWND h = Make(&fn);
    // Clears the initial paint so that the only paint counted later comes from InvalidateRect.
    Drain(); // the first paint of a new visible window
    order.clear();
    ASSERT_NE(SetTimer(h, 9, 10, nullptr), 0u);
    // Makes the timer due before anything is retrieved. All the kinds of message are pending
    // together by the first PeekMessage, and the timer and paint are set up first although they
    // must come out last.
    plat::AdvanceClock(10);
    InvalidateRect(h, nullptr, FALSE);
    for (int i = 0; i < 5; ++i) PostMessage(h, WM_APP + 10, i, 0);
    PostQuitMessage(3);
    // Issued last yet expected first, since a waiting send is handled before any posted message is
    // returned.
    HANDLE t = StartThread([&] { SendMessage(h, WM_APP + 11, 0, 0); });
    plat::SettleThreads();
    std::vector<UINT> seen;
    MSG m;
    // Eight is the expected total: five posted messages, the quit, one paint and one timer. The
    // limit also ends the loop if some message keeps coming back.
    for (int i = 0; i < 8 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        seen.push_back(m.message);
        if (m.message == WM_QUIT) {
            EXPECT_EQ(m.wParam, 3u);
        }
        DispatchMessage(&m);
    }
    Join(t);
    KillTimer(h, 9);
    // The send is missing here because it ran inside PeekMessage; only the handler's own list
    // shows it.
    std::vector<UINT> want = {WM_APP + 10, WM_APP + 10, WM_APP + 10, WM_APP + 10, WM_APP + 10,
                              WM_QUIT,     WM_PAINT,    WM_TIMER};
    EXPECT_EQ(seen, want);
    std::vector<std::string> wantOrder = {"sent",    "posted0", "posted1", "posted2",
                                          "posted3", "posted4", "paint",   "timer"};
    EXPECT_EQ(order, wantOrder);
}

TEST_F(Windows, PostedMessagesFromTwoThreadsKeepEachSendersOrder) {
    std::vector<WPARAM> got;
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_APP + 20) got.push_back(w);
        return false;
    };
    HWND h = Make(&fn);
    auto poster = [h](WPARAM base) {
        return StartThread([h, base] {
            for (WPARAM i = 0; i < 200; ++i) PostMessage(h, WM_APP + 20, base + i, 0);
        });
    };
    HANDLE a = poster(0);
    HANDLE b = poster(1000);
    // Posting does not wait for the owner, so both workers can finish before anything is drained.
    Join(a);
    Join(b);
    Drain();
    ASSERT_EQ(got.size(), 400u);
    // Values below 1000 come from the first sender and the rest from the second. The two streams
    // may interleave freely, but within each one every value must be one more than the last. The
    // flags exempt the first value of each stream, which has no predecessor.
    WPARAM lastA = 0, lastB = 1000;
    bool firstA = true, firstB = true;
    for (WPARAM v : got) {
        WPARAM& last = v >= 1000 ? lastB : lastA;
        bool& first = v >= 1000 ? firstB : firstA;
        if (!first) {
            EXPECT_EQ(v, last + 1);
        }
        first = false;
        last = v;
    }
}

TEST_F(Windows, BurstOfInvalidatesGivesOnePaint) {
    int paints = 0;
    RECT painted{};
    Handler fn = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        ++paints;
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the window, so the handler can return true without
        // DefWindowProc. The second Drain at the end confirms that no paint is left.
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        EXPECT_EQ(WindowFromDC(ps.hdc), h);
        EndPaint(h, &ps);
        return true;
    };
    HWND h = Make(&fn);
    Drain();
    paints = 0;
    HANDLE t = StartThread([h] {
        for (int i = 0; i < 100; ++i) InvalidateRect(h, nullptr, FALSE);
    });
    Join(t);
    // Lies inside the area already invalid, so the union stays 100 by 50. If the newest rectangle
    // replaced the old area, right and bottom would both be 20.
    RECT r{10, 10, 20, 20};
    InvalidateRect(h, &r, FALSE);
    Drain();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(painted.right, 100);
    EXPECT_EQ(painted.bottom, 50);
    Drain();
    EXPECT_EQ(paints, 1);
}

TEST_F(Windows, HiddenWindowGetsNoPaintUntilShown) {
    int paints = 0;
    Handler fn = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_PAINT) ++paints;
        return false;
    };
    // Style 0 leaves out WS_VISIBLE, so the window starts hidden.
    HWND h = Make(&fn, nullptr, u"w", 0);
    InvalidateRect(h, nullptr, FALSE);
    Drain();
    EXPECT_EQ(paints, 0);
    ShowWindow(h, SW_SHOW);
    Drain();
    EXPECT_EQ(paints, 1);
}

// Timer procedures are plain function pointers and cannot capture, so they count in globals that
// each test resets before use.
int g_procA = 0, g_procB = 0;
void TimerA(HWND, UINT, UINT_PTR, DWORD) { ++g_procA; }
void TimerB(HWND, UINT, UINT_PTR, DWORD) { ++g_procB; }

TEST_F(Windows, TimersFireInVirtualTimeAndReplacementTakesTheNewProcedure) {
    int windowTimers = 0;
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_TIMER && w == 131) ++windowTimers;
        return false;
    };
    HWND h = Make(&fn);
    Drain();
    g_procA = g_procB = 0;
    // Timer 131 is due at 200, 400 and 600, and timer 162 at 300. The advances stop at 199, 200
    // and 300, so 131 has fired once when TimerA runs.
    SetTimer(h, 131, 200, nullptr);
    SetTimer(h, 162, 300, TimerA);
    plat::AdvanceClock(199);
    Drain();
    EXPECT_EQ(windowTimers, 0);
    plat::AdvanceClock(1);
    Drain();
    EXPECT_EQ(windowTimers, 1);
    plat::AdvanceClock(100);
    Drain();
    EXPECT_EQ(g_procA, 1);
    EXPECT_EQ(windowTimers, 1) << "a timer procedure takes precedence over the window";
    // Set at time 300, the replacement falls due at 600, when only TimerB may run.
    SetTimer(h, 162, 300, TimerB); // same id: replaces timer and procedure
    plat::AdvanceClock(300);
    Drain();
    EXPECT_EQ(g_procA, 1);
    EXPECT_EQ(g_procB, 1);
    EXPECT_TRUE(KillTimer(h, 131));
    EXPECT_FALSE(KillTimer(h, 131));
    int before = windowTimers;
    plat::AdvanceClock(1000);
    Drain();
    EXPECT_EQ(windowTimers, before);
    KillTimer(h, 162);
}

TEST_F(Windows, GetMessageOnAnotherThreadWakesForItsTimerInVirtualTime) {
    std::atomic<int> ticks{0};
    std::atomic<HWND> wnd{nullptr};
    HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    Handler fn = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_TIMER) {
            // Ticks fall at 500, 1000 and 1500. The third destroys the window, whose WM_DESTROY
            // posts the quit that ends the worker's loop.
            if (++ticks == 3) DestroyWindow(h);
            return true;
        }
        if (m == WM_DESTROY) PostQuitMessage(0);
        return false;
    };
    HANDLE t = StartThread([&] {
        HWND h = CreateWindowEx(0, kClass, u"t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, &fn);
        // The timer is set before the event is signalled, so the main thread's advances count from
        // its start.
        SetTimer(h, 1, 500, nullptr);
        wnd = h;
        SetEvent(ready);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    // The counter is read right after each advance with no other synchronisation, so AdvanceClock
    // has to let the worker handle its due timers before it returns.
    plat::AdvanceClock(499);
    EXPECT_EQ(ticks.load(), 0);
    plat::AdvanceClock(1);
    EXPECT_EQ(ticks.load(), 1);
    plat::AdvanceClock(1000);
    EXPECT_EQ(ticks.load(), 3);
    Join(t);
    CloseHandle(ready);
}

int g_freed = 0;
// Frees a heap int whose pointer travelled in lParam, and counts the call so the test can tell
// that each record was released.
void FreeRecord(LPARAM l) {
    delete reinterpret_cast<int*>(l);
    ++g_freed;
}

TEST_F(Windows, DestroyDropsQueuedMessagesAndFreesTheirRecords) {
    std::vector<UINT> got;
    Handler fn = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m >= WM_APP) got.push_back(m);
        return false;
    };
    HWND h = Make(&fn);
    HWND keep = Make(&fn);
    Drain();
    g_freed = 0;
    // Ties the deleter to a message number, so a plain PostMessage of that number is covered too.
    // The PostMessageOwned call instead brings its deleter with the single message.
    plat::SetPostedMessageDeleter(WM_APP + 0x911, FreeRecord);
    ASSERT_TRUE(plat::PostMessageOwned(h, WM_APP + 30, 0, reinterpret_cast<LPARAM>(new int(1)), FreeRecord));
    ASSERT_TRUE(PostMessage(h, WM_APP + 0x911, 0, reinterpret_cast<LPARAM>(new int(2))));
    ASSERT_TRUE(PostMessage(keep, WM_APP + 31, 0, 0));
    // Both records must be freed during this call, because the count is checked before anything is
    // drained. The message to the other window has to survive.
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_EQ(g_freed, 2);
    EXPECT_FALSE(PostMessage(h, WM_APP + 30, 0, 0));
    Drain();
    EXPECT_EQ(got, std::vector<UINT>{WM_APP + 31});
    // Removes the registration so that it does not carry over into later tests.
    plat::SetPostedMessageDeleter(WM_APP + 0x911, nullptr);
}

TEST_F(Windows, DestroyFromOutsideRunsOnTheOwnerAndTakesTheChildren) {
    std::vector<std::string> events;
    Handler parentFn = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) events.push_back("parent");
        return false;
    };
    Handler childFn = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) {
            events.push_back("child");
            // The parent receives WM_DESTROY before the child, so by the time the quit is posted
            // both events are recorded.
            PostQuitMessage(0);
        }
        return false;
    };
    HWND p = Make(&parentFn);
    HWND c = Make(&childFn, p);
    HANDLE t = StartThread([p, c] {
        EXPECT_FALSE(DestroyWindow(c)) << "only the owner destroys";
        EXPECT_TRUE(plat::RequestDestroyWindow(p));
    });
    // The worker can finish before this thread pumps, so the destroy request does not wait for the
    // owner to act on it.
    Join(t);
    MSG m;
    // Caps the number of dispatched messages. The WM_QUIT check after the loop tells a proper end
    // from reaching the cap.
    int guard = 0;
    while (GetMessage(&m, nullptr, 0, 0) && ++guard < 100) DispatchMessage(&m);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(events, (std::vector<std::string>{"parent", "child"}));
    EXPECT_FALSE(IsWindow(p));
    EXPECT_FALSE(IsWindow(c));
}

TEST_F(Windows, SenderIsReleasedWhenTheTargetDiesFirst) {
    Handler fn = [&](HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; };
    HWND h = Make(&fn);
    std::atomic<bool> returned{false};
    HANDLE t = StartThread([&] {
        SendMessage(h, WM_APP + 40, 0, 0);
        returned = true;
    });
    // Makes sure the send is waiting before the window is destroyed; otherwise it might just find
    // a dead handle.
    plat::SettleThreads();
    EXPECT_FALSE(returned.load());
    // Destroying without retrieving first: the queued send must not leave the sender hanging.
    // (DestroyWindow runs on this, the owner thread.)
    EXPECT_TRUE(DestroyWindow(h));
    Join(t);
    EXPECT_TRUE(returned.load());
}

TEST_F(Windows, SendMessageTimeoutGivesUpOnlyBeforeTheHandlerStarted) {
    int runs = 0;
    Handler fn = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_APP + 41) return false;
        ++runs;
        *r = 77;
        return true;
    };
    HWND h = Make(&fn);
    Drain();
    std::atomic<LRESULT> ok{-1};
    std::atomic<DWORD> err{0};
    HANDLE t = StartThread([&] {
        DWORD_PTR res = 0;
        ok = SendMessageTimeout(h, WM_APP + 41, 0, 0, SMTO_NORMAL, 100, &res);
        // The last error belongs to the calling thread, so it is read in the worker.
        err = GetLastError();
    });
    plat::SettleThreads();
    // The timeout runs on the virtual clock. Nothing has been pumped, so the handler has not
    // started and the send can still be abandoned.
    plat::AdvanceClock(100);
    Join(t);
    EXPECT_EQ(ok.load(), 0);
    EXPECT_EQ(err.load(), static_cast<DWORD>(ERROR_TIMEOUT));
    Drain();
    EXPECT_EQ(runs, 0) << "the abandoned send must not run later";
    DWORD_PTR res = 0;
    // A send on the owner's thread runs the handler directly. The return value 1 reports success,
    // while the handler's 77 comes back through the last argument.
    EXPECT_EQ(SendMessageTimeout(h, WM_APP + 41, 0, 0, SMTO_NORMAL, 100, &res), 1);
    EXPECT_EQ(res, 77u);
    EXPECT_EQ(runs, 1);
}

TEST_F(Windows, DeviceChangeReachesTopLevelWindowsWithThePortRecord) {
    std::vector<std::u16string> names;
    std::vector<WPARAM> kinds;
    Handler top = [&](HWND, UINT m, WPARAM w, LPARAM l, LRESULT*) {
        if (m != WM_DEVICECHANGE) return false;
        auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(l);
        EXPECT_EQ(hdr->dbch_devicetype, static_cast<DWORD>(DBT_DEVTYP_PORT));
        auto* port = reinterpret_cast<const DEV_BROADCAST_PORT*>(l);
        names.emplace_back(port->dbcp_name);
        // The size covers the header plus the name and its terminator in two-byte units: for "USB
        // Disk" that is (8 + 1) * 2 = 18 bytes after the header.
        EXPECT_EQ(hdr->dbch_size, sizeof(DEV_BROADCAST_HDR) + (names.back().size() + 1) * 2);
        kinds.push_back(w);
        return true;
    };
    int childSeen = 0;
    Handler child = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DEVICECHANGE) ++childSeen;
        return false;
    };
    HWND h = Make(&top);
    Make(&child, h);
    HANDLE t = StartThread([] {
        plat::BroadcastDeviceChange(true, u"USB Disk");
        plat::BroadcastDeviceChange(false, u"USB Disk");
    });
    // One round for each broadcast: if the first waits for its handler, the worker issues the
    // second only after the first Drain.
    for (int i = 0; i < 2; ++i) {
        plat::SettleThreads();
        Drain();
    }
    Join(t);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"USB Disk", u"USB Disk"}));
    EXPECT_EQ(kinds, (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
    EXPECT_EQ(childSeen, 0);
}

TEST_F(Windows, GeometryZOrderLookupAndWindowData) {
    Handler fn = [&](HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; };
    HWND a = Make(&fn, nullptr, u"Alpha");
    HWND b = Make(&fn, nullptr, u"Beta");
    // Created directly because Make fixes position and size, and so added to the cleanup list by
    // hand. Once the parent moves to 10, 20, the child's offset 5, 6 and size 30 by 40 give the
    // screen rectangle 15, 26, 45, 66.
    HWND c = CreateWindowEx(0, kClass, u"child", WS_CHILD | WS_VISIBLE, 5, 6, 30, 40, a, nullptr, nullptr, &fn);
    m_windows.push_back(c);
    MoveWindow(a, 10, 20, 100, 50, TRUE);
    RECT r;
    ASSERT_TRUE(GetWindowRect(c, &r));
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 45);
    EXPECT_EQ(r.bottom, 66);
    // Client coordinates start at zero, so right is simply the width.
    ASSERT_TRUE(GetClientRect(c, &r));
    EXPECT_EQ(r.right, 30);
    // The title was created as "Beta", so the lookup ignores case.
    EXPECT_EQ(FindWindow(kClass, u"beta"), b);
    EXPECT_EQ(FindWindow(nullptr, u"child"), nullptr) << "child windows are not found";
    EXPECT_EQ(FindWindow(u"nosuch", nullptr), nullptr);
    // The two flags make the call ignore its zero position and size and change only the stacking
    // order.
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(nullptr), a);
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(nullptr), a) << "a topmost window stays above";
    // Once a leaves the topmost group, raising b can put it in front.
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(nullptr), b);
    EXPECT_TRUE(SetForegroundWindow(c));
    EXPECT_EQ(GetForegroundWindow(), a) << "the foreground window is top-level";
    EXPECT_EQ(GetParent(c), a);
    SetWindowLongPtr(c, GWL_ID, 77);
    EXPECT_EQ(GetWindowLong(c, GWL_ID), 77);
    EXPECT_TRUE(IsWindowVisible(c));
    // The child keeps its own visible style; IsWindowVisible also takes its ancestors into
    // account.
    ShowWindow(a, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(c)) << "a child of a hidden window is hidden";
}

TEST_F(Windows, RegisteredMessagesAndMessageBoxDefaults) {
    UINT a = RegisterWindowMessage(u"VELSOR_MSG_A");
    // Registered messages are numbered from 0xC000 up, clear of the WM_APP range the tests use.
    EXPECT_GE(a, 0xC000u);
    // Names differing only in case share one number.
    EXPECT_EQ(RegisterWindowMessage(u"velsor_msg_a"), a);
    EXPECT_NE(RegisterWindowMessage(u"VELSOR_MSG_B"), a);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
    // Has to exist before the boxes are shown, since it captures the line each one writes to the
    // log.
    plat::LogCapture log;
    // The answer is the default button of each type, so MB_YESNO with the second button gives
    // IDNO. The last case asks for a third button where only two exist and falls back to the
    // first, IDRETRY.
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 {MB_YESNO, IDYES},
                 {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}};
    for (const Case& c : cases) EXPECT_EQ(MessageBox(nullptr, u"Text", u"Caption", c.type), c.answer) << c.type;
    EXPECT_TRUE(log.Contains("Caption: Text"));
}

TEST_F(Windows, CreateFailsForUnknownClassAndOrphanChild) {
    EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowEx(0, kClass, u"x", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Returning -1 from WM_CREATE vetoes the window, so creation yields null and the window count
    // must return to its earlier value.
    Handler refuse = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    size_t before = plat::WindowCount();
    EXPECT_EQ(CreateWindowEx(0, kClass, u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &refuse), nullptr);
    EXPECT_EQ(plat::WindowCount(), before);
}

TEST_F(Windows, ForgedTimerProcedureIsNeverCalled) {
    Handler fn = [&](HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; };
    HWND h = Make(&fn);
    g_procA = 0;
    // No SetTimer call registered this procedure, so its address in lParam alone must not make
    // DispatchMessage call it.
    MSG m{h, WM_TIMER, 5, reinterpret_cast<LPARAM>(&TimerA), 0, {}};
    DispatchMessage(&m);
    EXPECT_EQ(g_procA, 0);
}

} // namespace
