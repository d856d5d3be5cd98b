// The Bluetooth controller as the panel factory wires it (phone, in-call and music pages), on a
// fresh unit and the virtual clock, over the simulated stack, with a UI window that records what
// it is sent and answers the core's queries, and a status bar that records its Bluetooth states.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BtRecords.h"
#include "BtStackFixture.h"
#include "bluetooth/BtPageSettings.h"
#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/BarGL.h"
#include "platform/Log.h"
#include "platform/testing/WindowTest.h"

namespace bttest {

// One message the UI window received. A pointer in w or l may be dead by the time a test looks, so
// the strings are copied out on arrival; for page switches l is replaced by the target panel id.
struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
    std::u16string text;  // WM_BT_STATUS texts, message-box first line
    std::u16string text2; // message-box second line
};

// Only SetBTStatus leaves a trace; the other overrides do nothing or return 0, so a test can judge
// the bar solely by the Bluetooth states it was given.
class RecordingBar : public CBarGL {
  public:
    void SetTitle(const WCHAR*) override {}
    void SetBTStatus(int state, int a, int b, int c) override { calls.push_back({state, a, b, c}); }
    void Reserved(int) override {}
    void SetIndicatorState(int) override {}
    void EnableIndicator(BOOL, int) override {}
    void SetIndicatorFlag(int) override {}
    void SetIconColorMode(int) override {}
    void SetLayoutMode(int) override {}
    BOOL OnTouchDown(POINT) override { return 0; }
    BOOL OnTouchUp(POINT) override { return 0; }
    BOOL OnTouchMove(POINT) override { return 0; }
    BOOL OnGesture(const void*) override { return 0; }
    void Render() override {}
    std::vector<std::array<int, 4>> calls;
};

class BtControllerTest : public BtStackTest {
  public: // the table rows reach into the rig
    // The window procedure is a static function and the window class is registered once for the
    // process, while each test has its own fixture object. This pointer joins the two: SetUp sets
    // it before the window exists and TearDown clears it after the last drain.
    static BtControllerTest*& Self() {
        static BtControllerTest* s = nullptr;
        return s;
    }
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        BtControllerTest* t = Self();
        // Only 0x8900 to 0x89FF is recorded. Everything else, and any message while no test is
        // running, takes the default handling.
        if (!t || m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
        Msg r{m, w, l, {}};
        // Events return before the recording below, so WM_BT_EVENT does not appear in msgs. With a
        // controller the message is handed over to it; without one it is freed here, as nobody
        // else would do it.
        if (m == WM_BT_EVENT) { // the core hands each event to the controller
            if (t->ctl)
                t->ctl->OnBTEvent(0, reinterpret_cast<BtEventMsg*>(l));
            else
                FreeBtEventMsg(reinterpret_cast<BtEventMsg*>(l));
            return 0;
        }
        // Only for w 3 and 4 is l read as a string pointer; other status codes carry plain numbers
        // there, for example 1 for power on, and must not be dereferenced.
        if (m == WM_BT_STATUS && (w == 3 || w == 4) && l) r.text = reinterpret_cast<const WCHAR*>(l);
        if (m == WM_SHOW_MESSAGE_BOX && l) {
            const auto* b = reinterpret_cast<const MessageBoxRequest*>(l);
            if (b->pszText1) r.text = b->pszText1;
            if (b->pszText2) r.text2 = b->pszText2;
        }
        if (m == WM_SWITCH_PAGE) {
            // Taking the request makes this window its owner, so it is deleted here. The panel id
            // built from it goes into l, which is what Switches() returns.
            if (auto* req = TakePanelSwitchRequest(l)) {
                r.l = static_cast<LPARAM>(MAKE_PANEL_ID(req->idClass, req->idPage));
                delete req;
            }
        }
        // Recorded before the command below runs, so a command comes ahead of the messages its own
        // handling sends back to this window.
        t->msgs.push_back(r);
        if (m == WM_BLUETOOTH_CMD && t->ctl) return t->ctl->OnBluetoothCommand(static_cast<int>(w), l);
        if (m == WM_GET_SRC_PLAYING) return t->srcPlaying;
        if (m == WM_GET_AUDIO_SRC) return 1;
        return 0;
    }

    void SetUp() override {
        BtStackTest::SetUp();
        plat::SetHeadless(true);
        // A second registration of the same class name would fail, so it is done once per process.
        // If it fails the flag stays false and the next test tries again.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"BtControllerUI";
            ASSERT_NE(RegisterClass(&wc), 0);
            registered = true;
        }
        Self() = this;
        ui = CreateWindowEx(0, u"BtControllerUI", u"ui", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
        ASSERT_NE(ui, nullptr);
        g_hUIWnd = ui;
        settings = std::make_unique<CSettingsStore>();
        // Power is on by default, so Make alone arms a start of the stack. Tests that want the
        // controller without a stack write 0 here before calling Make.
        settings->SetWord(Settings::bBluetoothPowerOn, 1);
        settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
        settings->SetWord(Settings::idCurSRC, 0x20000);
        SetBtPageSettingsStore(settings.get()); // the phone and music pages read the same store
        ResetEnableA2DPForTests();
        plat::SetLogHook([this](const std::string& line) {
            // Lines may be logged from a thread other than the test's, so the list is touched only
            // under the lock.
            std::lock_guard<std::mutex> g(logLock);
            log.push_back(line);
        });
    }

    void TearDown() override {
        // The stack first, so no event is posted to a controller that goes.
        StopStack();
        // Events still queued are delivered while the controller exists. It is then deleted before
        // the pages it holds pointers to.
        Drain();
        delete ctl;
        ctl = nullptr;
        delete main;
        delete talking;
        delete music;
        main = nullptr;
        talking = nullptr;
        music = nullptr;
        // The hook captures this fixture, so it has to go before the fixture does.
        plat::SetLogHook(nullptr);
        SetBtPageSettingsStore(nullptr);
        g_hUIWnd = nullptr;
        if (ui) DestroyWindow(ui);
        plattest::DrainMessages(false);
        Self() = nullptr;
        BtStackTest::TearDown();
    }

    // The pages and the controller as the factory makes them; Initialize runs at the current tick.
    void Make() {
        main = new CPanelBluetoothMain;
        talking = new CPanelBluetoothTalking;
        music = new CPanelBluetoothA2dp;
        // A failed ASSERT leaves only this function, not the test, which is why callers wrap Make
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(main->Initialize(0x40000, nullptr, nullptr, nullptr, ui, nullptr, nullptr, nullptr, 0));
        ASSERT_TRUE(
            talking->Initialize(0x40001, nullptr, nullptr, nullptr, ui, nullptr, nullptr, nullptr, 0));
        ASSERT_TRUE(music->Initialize(0x40002, nullptr, nullptr, nullptr, ui, nullptr, nullptr, nullptr, 0));
        talking->SetSettings(settings.get());
        ctl = new CPanelBluetoothWrapper;
        ctl->SetSettings(settings.get());
        // Settings, pages and status bar are handed over before Initialize, which already reads
        // the power setting and reports Bluetooth off when it is 0.
        ctl->SetPanels(main, talking, music);
        ctl->SetStatusBar(&bar);
        ASSERT_TRUE(ctl->Initialize(0x4FFFF, nullptr, nullptr, nullptr, ui, nullptr, nullptr, nullptr, 0));
        Drain();
    }
    // The controller up over the stack: the start-up delay passed, the adapter answered.
    void MakeUp() {
        ASSERT_NO_FATAL_FAILURE(Make());
        Advance(BT_START_DELAY_MS + 2000);
        ASSERT_TRUE(ctl->IsInitialized());
    }
    void Drain() { plattest::DrainMessages(true); }
    // 20 ms steps of the virtual clock, handling this thread's messages after each.
    void Advance(DWORD ms) {
        // The time is rounded up to whole steps: Advance(50) moves the clock 60 ms.
        for (DWORD t = 0; t < ms; t += 20) {
            plat::AdvanceClock(20);
            Drain();
        }
    }
    // The condition is tested before the clock moves, so one that already holds costs no time. The
    // limit is inclusive: with 40 the tests fall at 0, 20 and 40 ms, and a last one follows at 60.
    bool AdvanceUntil(const std::function<bool()>& done, DWORD limitMs) {
        for (DWORD t = 0; t <= limitMs; t += 20) {
            Drain();
            if (done()) return true;
            plat::AdvanceClock(20);
        }
        Drain();
        return done();
    }
    std::vector<Msg> Of(UINT m) const {
        std::vector<Msg> out;
        for (const Msg& x : msgs)
            if (x.msg == m) out.push_back(x);
        return out;
    }
    bool Got(UINT m, WPARAM w, LPARAM l) const {
        for (const Msg& x : msgs)
            if (x.msg == m && x.w == w && x.l == l) return true;
        return false;
    }
    std::vector<DWORD> Switches() const {
        std::vector<DWORD> out;
        for (const Msg& x : Of(WM_SWITCH_PAGE))
            out.push_back(static_cast<DWORD>(x.l));
        return out;
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(logLock);
        for (const std::string& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    int LogCount(const std::string& text) {
        std::lock_guard<std::mutex> g(logLock);
        int n = 0;
        for (const std::string& l : log)
            n += l.find(text) != std::string::npos;
        return n;
    }
    // The status bar's calls are not cleared here; a test that needs them empty clears bar.calls
    // itself.
    void ClearRecords() {
        msgs.clear();
        std::lock_guard<std::mutex> g(logLock);
        log.clear();
    }
    // An event as the host callback would post it, handled at once.
    void Event(DWORD id, LONG param, const void* data = nullptr, LONG length = 0) {
        // This skips the window queue, but messages the controller posts in response still need a
        // Drain. The unit of length depends on the event: characters for text, bytes for a single
        // record, the number of records for device lists.
        ctl->OnBTEvent(0, CreateBtEventMsg(id, param, data, length));
    }
    // A phone here has its hands-free and audio profiles together.
    static BtDeviceRecord Device(const char16_t* id, const char16_t* name, const char16_t* addr, BOOL hfp) {
        return bttest::Device(id, name, addr, hfp, hfp);
    }
    static PhonebookEntry Contact(const char16_t* name, std::vector<std::u16string> numbers) {
        PhonebookEntry e{};
        BtCopyText(e.name, name);
        for (const auto& n : numbers) {
            PhoneNumberEntry p{};
            p.type = 2;
            BtCopyText(p.number, n.c_str());
            e.numbers.push_back(p);
        }
        // The count field must match the vector, so it is derived from it: two numbers give 2.
        e.numberCount = static_cast<DWORD>(e.numbers.size());
        return e;
    }

    HWND ui = nullptr;
    std::unique_ptr<CSettingsStore> settings;
    // The controller and the pages are raw pointers owned by the fixture: Make creates them and
    // TearDown deletes them.
    CPanelBluetoothWrapper* ctl = nullptr;
    CPanelBluetoothMain* main = nullptr;
    CPanelBluetoothTalking* talking = nullptr;
    CPanelBluetoothA2dp* music = nullptr;
    RecordingBar bar;
    std::vector<Msg> msgs;
    BOOL srcPlaying = 0;
    std::mutex logLock;
    std::vector<std::string> log;
};

} // namespace bttest
