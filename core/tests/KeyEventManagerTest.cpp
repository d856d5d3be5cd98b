/*
 * Drives CKeyEventManager with scripted presses and releases and compares the events that come
 * out, including their order and times. The manager posts events as WM_KEY messages to a test
 * window, where Drain collects them, and can also report them through a callback. AdvanceClock
 * moves time, so long-press, double-press and repeat timers run at known instants. A table of
 * cases covers the timing rules; separate tests cover replacing a definition, the callback, and a
 * release that meets the long-press deadline on another thread. A press posts nothing until the
 * manager has both a target window from Init and a definition for the key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "core/KeyEventManager.h"
#include "core/Messages.h"
#include "platform/Display.h"
#include "platform/Windows.h"
#include "platform/testing/WindowTest.h"

namespace {

// One observed event. In the expected lists event 2 is a press, 1 a release, 4 a repeat, 8 a short
// press, 16 a long press and 32 a double press; time is in milliseconds.
struct Delivery {
    DWORD code;
    DWORD event;
    DWORD time;
    bool operator==(const Delivery& o) const { return code == o.code && event == o.event && time == o.time; }
};

// GoogleTest finds this by argument-dependent lookup, so a failed vector comparison prints
// readable triples instead of raw bytes.
void PrintTo(const Delivery& d, std::ostream* os) {
    *os << "(" << d.code << ", " << d.event << " @" << d.time << ")";
}

LRESULT KeyTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

class KeyEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion inside a helper returns only from that helper; the wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"KeyEventTestClass", KeyTestProc));
        m_hWnd = CreateWindowEx(0, u"KeyEventTestClass", u"k", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(m_hWnd, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
        // A virtual clock left on would also freeze time for whatever test runs next.
        plat::UseRealClock();
    }
    // The WM_KEY messages queued for the window, in order, with the time they were posted.
    std::vector<Delivery> Drain() {
        std::vector<Delivery> out;
        MSG m;
        // The filter is by window only, not by message range, so a stray message of another kind
        // is also fetched and fails the check below. PM_REMOVE empties the queue, which keeps one
        // case's events out of the next.
        while (PeekMessage(&m, m_hWnd, 0, 0, PM_REMOVE)) {
            EXPECT_EQ(m.message, static_cast<UINT>(WM_KEY));
            out.push_back(
                {static_cast<DWORD>(m.wParam), static_cast<DWORD>(m.lParam), static_cast<DWORD>(m.time)});
        }
        return out;
    }
    HWND m_hWnd = nullptr;
};

// Cancel is a release too, but with the second argument of OnRelease set: it ends the press and
// its timers without delivering a release or short press.
enum Action { Press, Release, Cancel };
struct Step {
    // Milliseconds from the start of the case, not from the previous step. Steps must be in
    // ascending order, because the unsigned difference taken from them would wrap otherwise.
    DWORD at;
    Action action;
    DWORD key;
};
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Delivery> expected;
};

// Key ids and codes of the registered table.
const Case kCases[] = {
    {"key 34 tap: press and release only",
     {{0, Press, 34}, {100, Release, 34}},
     {{113, 2, 0}, {113, 1, 100}}},
    {"key 32 held 1000 ms: repeats from 600 ms every 150 ms",
     {{0, Press, 32}, {1000, Release, 32}},
     {{114, 2, 0}, {114, 4, 600}, {114, 4, 750}, {114, 4, 900}, {114, 1, 1000}}},
    {"key 35 tapped 300 ms: release, then short press",
     {{0, Press, 35}, {300, Release, 35}},
     {{412, 2, 0}, {412, 1, 300}, {412, 8, 300}}},
    {"key 35 released 1 ms before the long-press delay is short",
     {{0, Press, 35}, {799, Release, 35}},
     {{412, 2, 0}, {412, 1, 799}, {412, 8, 799}}},
    {"key 35 held past 800 ms: long press and repeats, no short press",
     {{0, Press, 35}, {1250, Release, 35}},
     {{412, 2, 0}, {412, 16, 800}, {412, 4, 800}, {412, 4, 1000}, {412, 4, 1200}, {412, 1, 1250}}},
    {"key 35 released exactly at the long-press deadline is long",
     {{0, Press, 35}, {800, Release, 35}},
     {{412, 2, 0}, {412, 16, 800}, {412, 4, 800}, {412, 1, 800}}},
    {"key 44 two taps within 500 ms: double press, no second short press",
     {{0, Press, 44}, {100, Release, 44}, {300, Press, 44}, {400, Release, 44}},
     {{102, 2, 0}, {102, 1, 100}, {102, 8, 100}, {102, 2, 300}, {102, 32, 300}, {102, 1, 400}}},
    {"key 44 taps 600 ms apart are two short presses",
     {{0, Press, 44}, {100, Release, 44}, {600, Press, 44}, {700, Release, 44}},
     {{102, 2, 0}, {102, 1, 100}, {102, 8, 100}, {102, 2, 600}, {102, 1, 700}, {102, 8, 700}}},
    {"key 44 held past its long-press delay gives neither short nor long press",
     {{0, Press, 44}, {1200, Release, 44}},
     {{102, 2, 0}, {102, 1, 1200}}},
    {"key 113 double press held on: long press after the second press",
     {{0, Press, 113}, {100, Release, 113}, {200, Press, 113}, {1300, Release, 113}},
     {{629, 2, 0},
      {629, 1, 100},
      {629, 8, 100},
      {629, 2, 200},
      {629, 32, 200},
      {629, 16, 1200},
      {629, 1, 1300}}},
    {"key 2 (press and repeat only) delivers no release",
     {{0, Press, 2}, {700, Release, 2}},
     {{114, 2, 0}, {114, 4, 600}}},
    {"key 70 held past 600 ms loses its short press",
     {{0, Press, 70}, {700, Release, 70}},
     {{172, 2, 0}, {172, 1, 700}}},
    {"cancelled release after a tap delivers nothing and stops the timers",
     {{0, Press, 35}, {300, Cancel, 35}},
     {{412, 2, 0}}},
    {"cancelled release while repeating stops the repeats",
     {{0, Press, 32}, {700, Cancel, 32}},
     {{114, 2, 0}, {114, 4, 600}}},
    {"second press while down is ignored",
     {{0, Press, 34}, {50, Press, 34}, {200, Release, 34}},
     {{113, 2, 0}, {113, 1, 200}}},
    {"key id without a definition", {{0, Press, 7}, {100, Release, 7}}, {}},
};

TEST_F(KeyEvents, TimingsGiveTheExactMessageSequence) {
    for (const Case& c : kCases) {
        // Restarting at 0 for each case lets the expected times be read as offsets from its first
        // step, however far the previous case moved the clock.
        plat::UseVirtualClock(0);
        // A fresh manager per case keeps pressed flags and a half-open double-press window from
        // leaking into the next one.
        CKeyEventManager mgr;
        mgr.Init(m_hWnd, WM_KEY);
        mgr.RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
        DWORD now = 0;
        for (const Step& s : c.steps) {
            // Timers due on the way run at their own times. With key 35 down, advancing 1250 ms
            // yields events at 800, 1000 and 1200 before the release is posted at 1250. A timer
            // due exactly at the step runs first, which is why a release at 800 still counts as a
            // long press.
            plat::AdvanceClock(s.at - now);
            now = s.at;
            if (s.action == Press)
                mgr.OnPress(s.key);
            else
                mgr.OnRelease(s.key, s.action == Cancel);
        }
        // Long enough to expose a timer that survived its release: key 35 cancelled at 300 would
        // otherwise still report a long press at 800.
        plat::AdvanceClock(3000); // nothing may follow the last step
        EXPECT_EQ(Drain(), c.expected) << c.name;
        KeyEventEntry e{};
        // False for a key without a definition, such as 7, which has no state to check. Looking at
        // the first step's key is enough because each case uses a single key.
        if (mgr.GetEntry(c.steps[0].key, &e)) {
            // A timer id of 0 means none is pending. This also covers timers that ran out by
            // themselves, such as the double-press window after a single tap of key 44, which must
            // clear their id on expiry.
            EXPECT_EQ(e.idRepeatTimer, 0u) << c.name;
            EXPECT_EQ(e.idLongPressTimer, 0u) << c.name;
            EXPECT_EQ(e.idDoublePressTimer, 0u) << c.name;
            EXPECT_FALSE(e.bPressed) << c.name;
        }
    }
}

TEST_F(KeyEvents, TableHasTheFiftyTwoKeysAndRegisteringAgainReplaces) {
    CKeyEventManager mgr;
    mgr.RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
    int count = 0;
    // A null output pointer asks only whether the id is defined.
    for (DWORD id = 0; id < 256; ++id)
        count += mgr.GetEntry(id, nullptr) ? 1 : 0;
    EXPECT_EQ(count, 52);

    // Registered before Init: no target, so nothing is posted.
    mgr.OnPress(34);
    mgr.OnRelease(34, 0);
    EXPECT_TRUE(Drain().empty());

    mgr.Init(m_hWnd, WM_KEY);
    mgr.OnPress(35); // pressed under the old entry, with its long-press timer running
    // The new definition wants press and release only and has zero repeat and long-press times, so
    // a repeat or long press seen after this could come only from the old entry.
    KeyEventDefinition d{35, 777, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, nullptr, 0};
    mgr.Register(d);
    plat::AdvanceClock(1000); // the old entry's timer must not act on the new one
    // There was no release in between, and a press while down is ignored, so the 777 press
    // expected here shows that a replaced entry starts out as not pressed.
    mgr.OnPress(35);
    mgr.OnRelease(35, 0);
    std::vector<Delivery> expected = {{777, 2, 1000}, {777, 1, 1000}};
    EXPECT_EQ(Drain(), expected);
}

// Travels through the callback's integer parameter as a pointer, so it must outlive the manager
// that holds it.
struct Recorded {
    std::vector<Delivery>* out;
};
void RecordCallback(DWORD code, DWORD event, DWORD_PTR param) {
    // The callback is given no time, so it reads the clock itself. This equals the message time
    // only because the virtual clock stands still between the post and the call.
    reinterpret_cast<Recorded*>(param)->out->push_back({code, event, GetTickCount()});
}

TEST_F(KeyEvents, CallbackFollowsEachPostWithTheSameEvent) {
    std::vector<Delivery> calls;
    Recorded rec{&calls};
    // Declared after the list and the recorder, hence destroyed before them.
    CKeyEventManager mgr;
    mgr.Init(m_hWnd, WM_KEY);
    // Repeat interval 100 ms, long-press delay 300 ms. Held for 450 ms, the key gives a long press
    // and the first repeat at 300 and another repeat at 400; the next, at 500, is cut off by the
    // release. The release itself is silent because KEY_EVENT_RELEASE is not in the mask.
    KeyEventDefinition d{9,
                         55,
                         0,
                         KEY_EVENT_PRESS | KEY_EVENT_LONG_PRESS | KEY_EVENT_REPEAT,
                         100,
                         300,
                         0,
                         &RecordCallback,
                         reinterpret_cast<DWORD_PTR>(&rec)};
    mgr.Register(d);
    mgr.OnPress(9);
    plat::AdvanceClock(450);
    mgr.OnRelease(9, 0);
    std::vector<Delivery> expected = {{55, 2, 0}, {55, 16, 300}, {55, 4, 300}, {55, 4, 400}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Drain(), expected);
}

// The release on this thread and the long-press expiry on the timer thread meet at the deadline
// over and over: each press must come out as exactly one short or one long press.
struct RaceWorker {
    HANDLE go;
    HANDLE done;
    std::atomic<bool> stop{false};
};
DWORD RaceThread(LPVOID p) {
    auto* w = static_cast<RaceWorker*>(p);
    for (;;) {
        WaitForSingleObject(w->go, INFINITE);
        // The flag is looked at only after a wake-up, so ending the thread takes both the flag and
        // one more signal on go.
        if (w->stop) return 0;
        // Exactly the long-press delay of key 200, so each round brings the clock to the deadline
        // once.
        plat::AdvanceClock(5);
        SetEvent(w->done);
    }
}

TEST_F(KeyEvents, ReleaseRacingTheLongPressDeadlineGivesShortOrLongNeverBoth) {
    CKeyEventManager mgr;
    mgr.Init(m_hWnd, WM_KEY);
    KeyEventDefinition d{
        200, 999, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE | KEY_EVENT_SHORT_PRESS | KEY_EVENT_LONG_PRESS,
        0,   5,   0, nullptr,
        0};
    mgr.Register(d);

    RaceWorker w;
    // Both events reset automatically, so one signal lets through one wait and each press gets
    // exactly one clock step.
    w.go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    w.done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE th = CreateThread(nullptr, 0, RaceThread, &w, 0, nullptr);
    ASSERT_NE(th, nullptr);

    int shorts = 0, longs = 0;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        mgr.OnPress(200);
        SetEvent(w.go);
        // A fixed seed repeats the same series of delays on every run. The shift keeps 18 bits, so
        // the spin lasts 0 to 262143 rounds and moves the release to either side of the expiry;
        // volatile keeps the loop from being optimised away.
        seed = seed * 1664525u + 1013904223u;
        for (volatile uint32_t spin = (seed >> 14); spin > 0;)
            spin = spin - 1;
        mgr.OnRelease(200, 0);
        // The clock step must be finished before draining, or a late long press would be counted
        // for the next press.
        ASSERT_EQ(WaitForSingleObject(w.done, INFINITE), WAIT_OBJECT_0);
        int s = 0, l = 0;
        for (const Delivery& dv : Drain()) {
            s += dv.event == KEY_EVENT_SHORT_PRESS;
            l += dv.event == KEY_EVENT_LONG_PRESS;
        }
        // Catches a press that is lost (0) as well as one reported twice (2).
        ASSERT_EQ(s + l, 1) << "press " << i << ": " << s << " short, " << l << " long";
        shorts += s;
        longs += l;
    }
    // Must be set before the signal, or the thread could wake, see false and go back to waiting,
    // and the join below would hang.
    w.stop = true;
    SetEvent(w.go);
    WaitForSingleObject(th, INFINITE);
    CloseHandle(th);
    CloseHandle(w.go);
    CloseHandle(w.done);
    // For information only: the split depends on scheduling, so neither count is asserted.
    std::printf("race: %d short, %d long presses\n", shorts, longs);
}

} // namespace
