/*
 * Sets up and tears down the surroundings of each media test and moves its virtual time. Messages
 * sent to the test's UI window land in one process-wide record, which the tests read back through
 * Count and Of. SetUp must run before MakeController, which hands the settings and the window to
 * the panels; TearDown deletes the panels before either goes away. Time moves in 20 ms steps, with
 * the thread's messages drained after each, so posted work runs between steps.
 */
#include "MediaFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/PanelId.h"
#include "core/WinMain.h"

namespace mediatest {

std::vector<Sent>& Record() {
    static std::vector<Sent> r;
    return r;
}

LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m >= 0x8900 && m < 0x8A00) {
        // The strings are copied out of the request, so the entry stays readable after the
        // sender's request is gone.
        Sent s{m, w, l, {}, {}};
        if (m == WM_SHOW_MESSAGE_BOX && l) {
            const auto* r = reinterpret_cast<const MessageBoxRequest*>(l);
            if (r->pszText1) s.title = r->pszText1;
            if (r->pszText2) s.text = r->pszText2;
        }
        if (m == WM_SWITCH_PAGE && l) {
            const auto* r = reinterpret_cast<const PanelSwitchRequest*>(l);
            s.cls = r->idClass, s.page = r->idPage, s.ani = r->idAni;
        }
        if (m == WM_SHOW_KEYBOARD && l) {
            s.keyboard = *reinterpret_cast<const KeyboardRequest*>(l);
            // The struct copy above took the sender's text pointers too; they are cleared because
            // the entry outlives the call.
            s.keyboard.pszTitle = s.keyboard.pszText = nullptr;
        }
        Record().push_back(s);
        // Mutes also go to the fake's journal, w in hex and l in decimal: w = 0x10 and l = 5 give
        // "mute 10 5".
        if (m == WM_MUTE_MSG) {
            char entry[48];
            snprintf(entry, sizeof entry, "mute %lx %ld", static_cast<unsigned long>(w),
                     static_cast<long>(l));
            fake::Journal(entry);
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

void MediaTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"MediaTestUI", RecordingProc));
    m_unit = std::make_unique<plat::ScopedTempUnit>();
    std::filesystem::create_directories(m_unit->Host("USB Disk"));
    plat::SetVolumePresent(u"USB Disk", true);
    fake::Reset();
    m_fake = &fake::Current();
    SetMediaEngineEntry(&fake::CreateMedia);
    m_settings = std::make_unique<CSettingsStore>();
    m_settings->SetWord(Settings::idCurSRC, 0x20000);
    // The record is static and still holds the previous test's messages.
    Record().clear();
    m_ui =
        CreateWindowEx(0, u"MediaTestUI", u"ui", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, m_ui);
    g_hUIWnd = m_ui;
}

void MediaTest::TearDown() {
    DestroyController();
    g_hUIWnd = nullptr;
    if (m_ui) DestroyWindow(m_ui);
    plattest::DrainMessages(false);
    SetMediaEngineEntry(nullptr);
    plat::SetVolumePresent(u"USB Disk", false);
    m_unit.reset();
    plat::UseRealClock();
}

std::u16string MediaTest::Put(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path p = m_unit->Host("USB Disk/" + relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    // "Music/a.mp3" becomes "\USB Disk\Music\a.mp3".
    std::string unit = "\\USB Disk\\" + relative;
    for (char& c : unit)
        if (c == '/') c = '\\';
    return U(unit);
}

void MediaTest::MakeController(bool real) {
    // Replaces the fake's entry that SetUp installed, so it must come before the engine is asked
    // for.
    if (real) SetMediaEngineEntry(nullptr);
    m_lib = new CPanelMediaLibrary;
    m_lib->SetSettings(m_settings.get());
    // A failed assertion leaves only this function; the panels made so far are already in members,
    // so DestroyController still deletes them.
    ASSERT_TRUE(m_lib->Initialize(0x20001, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
    // The core forwards the availability table; here the inserted stick is announced by hand.
    m_lib->SetSourceAvailable(8, 1);
    m_main = new CPanelMediaMain;
    ASSERT_TRUE(m_main->Initialize(0x20000, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
    m_dev = new CPanelMediaDevice;
    m_dev->SetNotifyWindow(m_ui);
    ASSERT_TRUE(m_dev->Initialize(0x20002, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
    m_ctl = new CPanelMediaWrapper;
    m_ctl->SetSettings(m_settings.get());
    m_ctl->SetUIWindow(m_ui);
    ASSERT_TRUE(m_ctl->Initialize(0x2FFFF, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
    m_ctl->SetPanels(m_main, m_lib, m_dev);
    if (m_askEngine) AcquireSharedMediaRoot(0);
    Advance(200); // the engine is made
}

void MediaTest::DestroyController() {
    // Their destructors wait (bounded) on the platform clock: keep it going meanwhile.
    std::atomic<bool> done{false};
    // This thread is blocked in the destructors, so a second one moves the clock, 10 virtual ms
    // per turn.
    std::thread clock([&] {
        while (!done) {
            plat::AdvanceClock(10);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The wrapper goes first because SetPanels gave it the other three.
    delete m_ctl;
    m_ctl = nullptr;
    delete m_lib;
    m_lib = nullptr;
    delete m_main;
    m_main = nullptr;
    delete m_dev;
    m_dev = nullptr;
    done = true;
    clock.join();
    plattest::DrainMessages(false);
}

void MediaTest::Advance(DWORD ms) {
    // Rounds up to whole steps: 50 ms advances 60.
    for (DWORD t = 0; t < ms; t += 20) {
        plat::AdvanceClock(20);
        plattest::DrainMessages(true);
    }
}

bool MediaTest::AdvanceUntil(const std::function<bool()>& pred, DWORD limitMs) {
    // The condition is tested before time moves; a limit of 100 allows six steps, 120 ms, then one
    // last test.
    for (DWORD t = 0; t <= limitMs; t += 20) {
        if (pred()) return true;
        plat::AdvanceClock(20);
        plattest::DrainMessages(true);
    }
    return pred();
}

int MediaTest::Count(UINT msg) const {
    int n = 0;
    for (const Sent& s : Record())
        n += s.msg == msg;
    return n;
}

std::vector<Sent> MediaTest::Of(UINT msg) const {
    std::vector<Sent> out;
    for (const Sent& s : Record())
        if (s.msg == msg) out.push_back(s);
    return out;
}

} // namespace mediatest
