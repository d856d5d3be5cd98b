// The three client pages with their real client programs on a unit of their own: each page starts
// its client through the platform's process start, the two exchange their messages over the
// window bus or the message queues, and the page acts only on the client it started. The pages'
// own times run on the virtual clock; waiting for the other process is bounded real time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/UnitFiles.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "platform/WindowBus.h"
#include "projection/PanelFerrimo.h"
#include "projection/PanelNubRel.h"
#include "projection/PanelVelsor.h"
#include "sim/drivers/PhoneLinkDrivers.h"

namespace {

// One message the pages posted to the main window, kept for the checks after it was handled.
struct Posted {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// The window procedure is a plain function and cannot see the fixture, so it reaches the running
// test's list through this pointer. Null, outside a test, means that nothing is recorded.
std::vector<Posted>* g_posted = nullptr;

// Records the messages from 0x8900 to 0x89FF and passes the rest on. The request of a page switch
// is owned by its receiver, so it is deleted here, and the panel id it named is stored in its
// place; SwitchedTo compares that id and never touches the freed request.
LRESULT UiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (!g_posted || m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    Posted p{m, w, l};
    if (m == WM_SWITCH_PAGE) {
        if (PanelSwitchRequest* r = TakePanelSwitchRequest(l)) {
            p.l = static_cast<LPARAM>(MAKE_PANEL_ID(r->idClass, r->idPage));
            delete r;
        }
    }
    g_posted->push_back(p);
    return 0;
}

// The client's arguments as the system started it.
std::vector<std::string> CommandLine(DWORD pid) {
    // The system keeps the arguments separated by NUL bytes, with the program itself as the first
    // entry: a start with -lan 2052 -h gives four. A process that is gone gives an empty list.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0'))
        args.push_back(a);
    return args;
}

// Lets a test set the active flag and reports the page as fully shown from the first frame, so
// that client starts depend on the page's own waiting times alone and not on a fade-in.
template <class Page> class Shown : public Page {
  public:
    void Activate(BOOL on) { this->m_bActive = on; }

  protected:
    BOOL IsFullyShown() override { return TRUE; }
};

class TestNubRel : public Shown<CPanelNubRel> {
  public:
    std::vector<int> swaps;

  protected:
    // Only notes the request, 0 for off and 1 for on, and does not call the page's own version, so
    // the test's screen keeps swapping.
    void EnableSwap(BOOL on) override { swaps.push_back(on); }
};

// Gives each test its own temporary unit with copies of the client programs, a window bus and
// simulated phone drivers. A test picks the client's behaviour with Mode, creates a page, and then
// waits with PumpUntil for what the client process does. Posted messages and log lines are
// collected so that refusals, which change nothing on the page, can be seen too.
class ClientPages : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"ClientPagesUI", UiProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        // Set before the screen opens, so that messages posted from then on are recorded.
        g_posted = &m_posted;
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"ClientPagesUI", 800, 480));
        for (const char* c : {"Velsor/HMI/VelsorClient", "ferrimo/Ferrimo", "NubRel/NubRelClientApp"}) {
            // The pages start their clients from paths on the unit, so the programs are copied to
            // those places inside the temporary one.
            const std::string to = m_unit->Host(std::string("ResidentFlash/") + c);
            std::filesystem::create_directories(std::filesystem::path(to).parent_path());
            std::filesystem::copy_file(std::string(MIREVO_CLIENTS_DIR) + "/" + c, to,
                                       std::filesystem::copy_options::overwrite_existing);
            // The owner needs the execute right, or the process start would fail.
            chmod(to.c_str(), 0700);
        }
        // The bus listens at a path inside this test's unit. It must run before a page starts a
        // client, because the client connects to it.
        ASSERT_TRUE(m_bus.Start(plat::WindowBusPath(plat::UnitDir()), kBusScalarMessages));
        m_vsr = sim::RegisterVsrDriver();
        m_adb = sim::RegisterAdbDriver();
        m_frd = sim::RegisterFrdDriver();
        plat::SetLogHook([this](const std::string& line) {
            // A line can be logged on a thread other than the test's, so the list is locked here
            // and in LogCount.
            std::lock_guard<std::mutex> g(m_logLock);
            m_log.push_back(line);
        });
    }
    void TearDown() override {
        // The pages go first, while the bus, the drivers and the window they use still exist. The
        // link comes after the web-link page, which holds a plain pointer to it; left to the
        // members' reverse destruction order, the link would go first.
        m_velsor.reset();
        m_ferrimo.reset();
        m_nubrel.reset();
        m_link.reset();
        m_bus.Stop(); // the clients end with their bus connection
        // The hook captures this fixture, so it must be gone before the fixture is.
        plat::SetLogHook(nullptr);
        plattest::DrainMessages(true);
        for (const char16_t* d : {u"VSR1:", u"ADB1:", u"FRD1:"})
            plat::UnregisterStreamDriver(d);
        // Cleared only after the drain, as the last messages are still recorded through it.
        g_posted = nullptr;
        CloseScreen();
        m_unit.reset();
        ResetGlobalHelperState();
        plat::UseRealClock();
    }
    void Mode(const char* folder, const char* mode) {
        // The client finds its mode in this file when it starts, so Mode has to be called before
        // the page's Init or StartShown.
        std::ofstream(m_unit->Host(std::string("ResidentFlash/") + folder + "/client.cfg")) << mode << "\n";
    }
    // Handles this thread's messages until cond holds; another process answers in real time, so the
    // wait is bounded in real time.
    bool PumpUntil(const std::function<bool()>& cond, int ms = 15000) {
        // Measured on the real clock: the virtual one stands still during the wait, so none of the
        // page's own times run out meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            plattest::DrainMessages(true);
            // Tested right after the drain and before the time limit, so a condition met in the
            // last round still counts as success.
            if (cond()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the other process's turn
        }
    }
    int LogCount(const std::string& part) {
        std::lock_guard<std::mutex> g(m_logLock);
        int n = 0;
        // Counts lines that contain the text, not how often it occurs within a line.
        for (const auto& l : m_log)
            n += l.find(part) != std::string::npos;
        return n;
    }
    bool SwitchedTo(PanelId id) {
        // Searches the messages since the test began, so an earlier switch to the same panel
        // satisfies it as well.
        for (const Posted& p : m_posted)
            if (p.msg == WM_SWITCH_PAGE && static_cast<PanelId>(p.l) == id) return true;
        return false;
    }
    template <class T> void Init(T& page, PanelId id) {
        // A fatal assertion only leaves the function it stands in, which is why callers wrap Init
        // and StartShown in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(
            page.Initialize(id, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        page.Activate(TRUE);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    plat::WindowBusServer m_bus;
    std::shared_ptr<sim::CVsrDriver> m_vsr;
    std::shared_ptr<sim::CPhoneStatusDriver> m_adb;
    std::shared_ptr<sim::CPhoneStatusDriver> m_frd;
    std::vector<Posted> m_posted;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    std::unique_ptr<Shown<CPanelVelsor>> m_velsor;
    std::unique_ptr<Shown<CPanelFerrimo>> m_ferrimo;
    std::unique_ptr<TestNubRel> m_nubrel;
    std::unique_ptr<CIPCApp> m_link;
};

constexpr PanelId kVelsor = MAKE_PANEL_ID(UI_CLASS_VELSOR, 0xFFFF);
constexpr PanelId kFerrimo = MAKE_PANEL_ID(UI_CLASS_FERRIMO, 0xFFFF);
constexpr PanelId kNubRel = MAKE_PANEL_ID(UI_CLASS_NUBREL, 0xFFFF);

// ---- phone-link ------------------------------------------------------------------------------------

class VelsorPage : public ClientPages {
  protected:
    // The page entered, its client started by the first frame 500 ms later and handed over.
    void StartShown() {
        m_velsor = std::make_unique<Shown<CPanelVelsor>>();
        ASSERT_NO_FATAL_FAILURE(Init(*m_velsor, kVelsor));
        m_settings->SetWord(Settings::idCurPanel, kVelsor);
        m_velsor->OnEnterPanel(0, 0, nullptr);
        m_velsor->Render();
        EXPECT_FALSE(m_velsor->IsClientStarted()) << "not within 500 ms of entering";
        // One millisecond past the wait. The start itself happens in Render, so moving the clock
        // without drawing a frame would start nothing.
        plat::AdvanceClock(501);
        m_velsor->Render();
        ASSERT_TRUE(m_velsor->IsClientStarted());
        ASSERT_NE(m_velsor->GetClientPid(), 0u);
        // The process exists at once, but its window becomes known only when the client's message
        // over the bus has been handled, and that needs pumping.
        ASSERT_TRUE(PumpUntil([&] { return m_velsor->GetClientWindow() != nullptr; }));
    }
};

TEST_F(VelsorPage, ClientIsHandedOverRunsItsRequestsOnTheDriverAndIsStartedOnce) {
    ASSERT_NO_FATAL_FAILURE(StartShown());
    DWORD pid = 0;
    GetWindowThreadProcessId(m_velsor->GetClientWindow(), &pid);
    // The window handed over belongs to the very process the page started; the page tells its
    // client from other senders by this.
    EXPECT_EQ(pid, m_velsor->GetClientPid());
    ASSERT_TRUE(PumpUntil([&] { return m_velsor->GetConnectState() == 1; }));
    // Type 0 ran as IOCTL 0x220008 with the record as the driver's output; the answer of type 2
    // carries its words 2 to 6 and bytes 28 and 29.
    ASSERT_EQ(m_vsr->Codes(), std::vector<DWORD>{sim::IOCTL_VSR_TRANS_0});
    const VelsorRecord& q = m_velsor->GetRequest();
    const VelsorRecord& a = m_velsor->GetReply();
    EXPECT_EQ(q.words[0], 0u);
    // The answer's type is the request's plus 2: type 0 is answered with 2 here, and type 1 with 3
    // after the start below.
    EXPECT_EQ(a.words[0], 2u);
    EXPECT_EQ(a.words[1], 0u);
    for (int w = 2; w <= 6; ++w)
        EXPECT_EQ(a.words[w], q.words[w]) << w;
    EXPECT_EQ(a.bytes[0], q.bytes[0]);
    EXPECT_EQ(a.bytes[1], q.bytes[1]);
    EXPECT_NE(q.words[2], 0x5A5A0000u) << "the driver filled the record";
    EXPECT_EQ(std::u16string(m_velsor->GetCaption()), GetResourceString(86));
    // START once, 200 ms after the client started.
    m_velsor->Render();
    EXPECT_FALSE(m_velsor->IsStartPosted());
    plat::AdvanceClock(200);
    m_velsor->Render();
    EXPECT_TRUE(m_velsor->IsStartPosted());
    ASSERT_TRUE(PumpUntil([&] { return m_vsr->Codes().size() == 2; }));
    EXPECT_EQ(m_vsr->Codes()[1], sim::IOCTL_VSR_TRANS_1);
    EXPECT_EQ(m_velsor->GetReply().words[0], 3u);
    m_velsor->Render();
    // Another second and another frame leave the flag set; it falls only when the page is left.
    plat::AdvanceClock(1000);
    m_velsor->Render();
    EXPECT_TRUE(m_velsor->IsStartPosted());
    m_velsor->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(m_velsor->IsStartPosted()) << "leaving stops the mirroring";
}

TEST_F(VelsorPage, RequestsOfAnotherTypeOrSizeAreNotAnswered) {
    // The record has 32 bytes, so 31 and 33 test the lengths directly on either side. Had one of
    // them been acted on, a second code would stand in the driver's list.
    Mode("Velsor/HMI", "sizes");
    ASSERT_NO_FATAL_FAILURE(StartShown());
    ASSERT_TRUE(PumpUntil([&] { return m_velsor->GetConnectState() == 1; }));
    // Type 2, then 31 and 33 bytes (ignored: the stored request stays of type 2): no driver call.
    EXPECT_EQ(m_vsr->Codes(), std::vector<DWORD>{sim::IOCTL_VSR_TRANS_0});
}

TEST_F(VelsorPage, MessagesOfAnotherProcessAreRefused) {
    // With a client that sends nothing further, a change in the page's state could come only from
    // the other connection below.
    Mode("Velsor/HMI", "hang"); // the client hands its window over, then reads nothing
    ASSERT_NO_FATAL_FAILURE(StartShown());
    const HWND client = m_velsor->GetClientWindow();
    // This connection is opened by the test program itself, so its messages carry a process id
    // that is not the client's.
    plat::BusClient other;
    ASSERT_TRUE(other.ConnectUnit(plat::UnitDir()));
    const uint64_t page = other.FindWindow(CPanelVelsor::kHiddenClass, nullptr);
    ASSERT_NE(page, 0u);
    const uint64_t mine = other.RegisterWindow(u"Intruder", u"Intruder");
    // As little-endian words this is type 1 followed by 7. Had the page taken it, the first word
    // of its stored request would be 1 and not 0 as checked below.
    const uint8_t rec[32] = {1, 0, 0, 0, 7};
    // SendCopyData waits for the page's answer, and the page's window is served by the test's own
    // thread. Sent from there it would block the very pumping it waits for, so a second thread
    // sends.
    std::thread t([&] {
        other.PostRegisteredMessage(page, VelsorMessageName(UWM_VELSOR_HAND_CLIENT), mine, 0);
        other.PostRegisteredMessage(page, VelsorMessageName(UWM_VELSOR_CONNECTED), 0, 0);
        int64_t r = 0;
        other.SendCopyData(page, 0, rec, sizeof rec, 5000, &r);
        other.PostRegisteredMessage(page, VelsorMessageName(UWM_VELSOR_CLIENT_TRANS), 0, 0);
    });
    // The four messages leave a log line each. Waiting for these first makes the checks below mean
    // something: the messages did arrive and still changed nothing.
    ASSERT_TRUE(PumpUntil([&] { return LogCount("CPanelVelsor::OnVelsorMsg]: message") >= 4; }));
    t.join();
    EXPECT_EQ(m_velsor->GetClientWindow(), client);
    EXPECT_EQ(m_velsor->GetConnectState(), 0);
    EXPECT_EQ(m_velsor->GetRequest().words[0], 0u);
    EXPECT_TRUE(m_vsr->Codes().empty());
    // A client that reads nothing costs the page nothing.
    m_velsor->OnConnectState(0);
    m_velsor->OnQuitPanel(0, 0, nullptr);
}

TEST_F(VelsorPage, ClientThatExitsSendsThePageHomeAndIsStartedAgain) {
    Mode("Velsor/HMI", "exit");
    ASSERT_NO_FATAL_FAILURE(StartShown());
    const DWORD first = m_velsor->GetClientPid();
    ASSERT_TRUE(PumpUntil([&] { return SwitchedTo(MAKE_PANEL_ID(UI_CLASS_HOME, 0)); }));
    // The restart happens in Render, so a frame is drawn on each round. A process id of 0 is
    // excluded because it means that no client runs, which is also different from the first id.
    ASSERT_TRUE(PumpUntil([&] {
        m_velsor->Render();
        return m_velsor->GetClientPid() != first && m_velsor->GetClientPid() != 0;
    }));
    EXPECT_TRUE(m_velsor->IsClientStarted());
}

// In these cases the low word is 60 times the smaller volume over the larger: 20 and 30 give 40
// (0x28) in either order, equal volumes give 60 (0x3C), and 0 against 10 gives 0. Two zeros count
// as equal, which avoids dividing by zero. Bit 16 is set throughout.
TEST(VelsorLevels, SpeechDucksTheBluetoothLevelByTheVolumes) {
    EXPECT_EQ(CPanelVelsor::DuckedLevel(20, 30), 0x10028u);
    EXPECT_EQ(CPanelVelsor::DuckedLevel(30, 20), 0x10028u);
    EXPECT_EQ(CPanelVelsor::DuckedLevel(0, 0), 0x1003Cu);
    EXPECT_EQ(CPanelVelsor::DuckedLevel(0, 10), 0x10000u);
    EXPECT_EQ(CPanelVelsor::DuckedLevel(15, 15), 0x1003Cu);
}

// ---- easy-connect ----------------------------------------------------------------------------------

TEST(FerrimoArguments, LanguageWordChoosesTheClientsLanguage) {
    // The numbers after -lan are Windows language identifiers. The words 0, 12 and 17 all get
    // 1033, US English, which serves as the fallback. The hidden form is the same text with -h
    // added.
    struct Case {
        DWORD language;
        const char16_t* shown;
        const char16_t* hidden;
    } cases[] = {{2, u"-lan 1028", u"-lan 1028 -h"},  {3, u"-lan 2052", u"-lan 2052 -h"},
                 {4, u"-lan 1042", u"-lan 1042 -h"},  {7, u"-lan 2070", u"-lan 2070 -h"},
                 {11, u"-lan 1049", u"-lan 1049 -h"}, {0, u"-lan 1033", u"-lan 1033 -h"},
                 {12, u"-lan 1033", u"-lan 1033 -h"}, {17, u"-lan 1033", u"-lan 1033 -h"}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(CPanelFerrimo::LanguageArgument(c.language, FALSE)), c.shown) << c.language;
        EXPECT_EQ(std::u16string(CPanelFerrimo::LanguageArgument(c.language, TRUE)), c.hidden) << c.language;
    }
}

TEST_F(ClientPages, EasyConnectStartsItsClientHiddenThenShowsAndHidesItsWindow) {
    m_settings->SetWord(Settings::idLanguage, 3);
    m_ferrimo = std::make_unique<Shown<CPanelFerrimo>>();
    // Unlike the phone-link page, this one starts its client during Init, before it is ever
    // entered, which is why the client begins hidden.
    ASSERT_NO_FATAL_FAILURE(Init(*m_ferrimo, kFerrimo));
    const DWORD pid = m_ferrimo->GetClientPid();
    ASSERT_NE(pid, 0u);
    const std::vector<std::string> args = CommandLine(pid);
    // The program, -lan, 2052 for language word 3, and -h.
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[1], "-lan");
    EXPECT_EQ(args[2], "2052");
    EXPECT_EQ(args[3], "-h");
    ASSERT_TRUE(PumpUntil([&] { return m_ferrimo->IsProcessStarted() != FALSE; }));
    HWND client = FindWindow(u"Ferrimo", u"Ferrimo");
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(IsWindowVisible(client));
    m_settings->SetWord(Settings::idCurPanel, kFerrimo);
    m_ferrimo->OnEnterPanel(0, 0, nullptr);
    m_ferrimo->Render();
    EXPECT_FALSE(IsWindowVisible(client)) << "not within 500 ms of entering";
    plat::AdvanceClock(501);
    m_ferrimo->Render();
    EXPECT_TRUE(IsWindowVisible(client));
    EXPECT_TRUE(m_ferrimo->IsClientWindowShown());
    EXPECT_EQ(GetForegroundWindow(), client);
    // The window is shown at once by the page, whereas being interactive depends on the client's
    // own event, so it has to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return m_ferrimo->IsInteractive() != FALSE; }));
    bool available = false;
    // The message may lie anywhere among those recorded: source 22, with 1 for available.
    for (const Posted& p : m_posted)
        available = available || (p.msg == WM_SOURCE_AVAILABLE && p.w == 22 && p.l == 1);
    EXPECT_TRUE(available);
    m_ferrimo->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(IsWindowVisible(client));
    EXPECT_FALSE(m_ferrimo->IsClientWindowShown());
    ASSERT_TRUE(PumpUntil([&] { return m_ferrimo->IsInteractive() == FALSE; }));
}

TEST_F(ClientPages, EasyConnectTakesEventsOnlyFromItsClient) {
    m_ferrimo = std::make_unique<Shown<CPanelFerrimo>>();
    ASSERT_NO_FATAL_FAILURE(Init(*m_ferrimo, kFerrimo));
    ASSERT_TRUE(PumpUntil([&] { return m_ferrimo->IsProcessStarted() != FALSE; }));
    plat::BusClient other;
    ASSERT_TRUE(other.ConnectUnit(plat::UnitDir()));
    const uint64_t page = other.FindWindow(u"HiddenFerrimo", nullptr);
    ASSERT_NE(page, 0u);
    // An impostor's window of the client's name is not shown either.
    ASSERT_TRUE(other.PostMessage(page, WM_FERRIMO_NOTIFY, FE_PROCESS_EXIT, 0));
    // 9 differs from the 0 the page starts with, so an accepted event would show in GetFocusValue.
    ASSERT_TRUE(other.PostMessage(page, WM_FERRIMO_NOTIFY, FEST_FOCUS_CHANGE, 9));
    // Both events have been seen by the page once their lines are logged; only then do the
    // unchanged values below prove that they were ignored.
    ASSERT_TRUE(PumpUntil([&] { return LogCount("CPanelFerrimo::OnFerrimoMsg] >event") >= 2; }));
    EXPECT_TRUE(m_ferrimo->IsClientRunning());
    EXPECT_TRUE(m_ferrimo->IsProcessStarted());
    EXPECT_EQ(m_ferrimo->GetFocusValue(), 0);
}

TEST_F(ClientPages, EasyConnectStartsAClientThatEndedAgainOnTheNextFrame) {
    m_ferrimo = std::make_unique<Shown<CPanelFerrimo>>();
    // The client reports its end by itself in this mode, and the file must be in place before Init
    // starts it.
    Mode("ferrimo", "exit");
    ASSERT_NO_FATAL_FAILURE(Init(*m_ferrimo, kFerrimo));
    const DWORD first = m_ferrimo->GetClientPid();
    ASSERT_TRUE(PumpUntil([&] { return LogCount(">FE_PROCESS_EXIT") >= 1; }));
    EXPECT_FALSE(m_ferrimo->IsClientRunning());
    m_ferrimo->OnEnterPanel(0, 0, nullptr);
    m_ferrimo->Render();
    // The id of the ended client is kept until a new one starts, so an equal id means that there
    // was no restart yet.
    EXPECT_EQ(m_ferrimo->GetClientPid(), first) << "not within 500 ms";
    plat::AdvanceClock(501);
    m_ferrimo->Render();
    EXPECT_TRUE(m_ferrimo->IsClientRunning());
    EXPECT_NE(m_ferrimo->GetClientPid(), first);
    // The program, -lan and the language. The page is on screen by now, so the client is started
    // to be seen, unlike the hidden start made by Init.
    EXPECT_EQ(CommandLine(m_ferrimo->GetClientPid()).size(), 3u) << "the shown start has no -h";
}

// ---- web-link --------------------------------------------------------------------------------------

class NubRelPage : public ClientPages {
  protected:
    // The link is created and handed to the page before Init, because Init starts the client,
    // whose messages arrive over that link.
    void Make() {
        m_link = std::make_unique<CIPCApp>();
        m_nubrel = std::make_unique<TestNubRel>();
        m_nubrel->SetLink(m_link.get());
        ASSERT_NO_FATAL_FAILURE(Init(*m_nubrel, kNubRel));
        ASSERT_TRUE(m_nubrel->IsClientStarted());
    }
};

TEST_F(NubRelPage, ClientConnectsAndItsWindowIsShownOverTheJsonLink) {
    Mode("NubRel", "bad");
    ASSERT_NO_FATAL_FAILURE(Make());
    // Both sides are needed: the page has taken the connection, and the link has heard that the
    // client's window is shown.
    ASSERT_TRUE(PumpUntil([&] { return m_nubrel->IsConnected() != FALSE && m_link->IsClientWindowShown(); }));
    EXPECT_TRUE(SwitchedTo(kNubRel)) << "a connection brings the page up";
    // The bad messages before the good ones were refused, each with its line.
    EXPECT_EQ(LogCount("[CIPCApp] Unable to Parse pData!"), 1);
    EXPECT_EQ(LogCount("refused: no terminating NUL"), 1);
    EXPECT_EQ(LogCount("[CIPCApp] Unable to Parse connect's type!"), 1);
    m_settings->SetWord(Settings::idCurPanel, kNubRel);
    m_nubrel->OnEnterPanel(0, 0, nullptr);
    m_nubrel->Render();
    EXPECT_FALSE(m_nubrel->IsClientWindowShown()) << "not within 200 ms";
    plat::AdvanceClock(201);
    m_nubrel->Render();
    EXPECT_TRUE(m_nubrel->IsClientWindowShown());
    // Two frames were drawn, but the list holds a single 0: swapping is turned off once, when the
    // window is shown, and turned on again on leaving.
    EXPECT_EQ(m_nubrel->swaps, std::vector<int>{0}) << "the client owns the screen: no swaps";
    m_nubrel->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(m_nubrel->IsClientWindowShown());
    EXPECT_EQ(m_nubrel->swaps, (std::vector<int>{0, 1}));
}

TEST_F(NubRelPage, MessagesAfterItsClientEndedAreDropped) {
    Mode("NubRel", "silent");
    ASSERT_NO_FATAL_FAILURE(Make());
    ::kill(static_cast<pid_t>(m_nubrel->GetClientPid()), SIGTERM);
    // The page has to notice the end of the process first; until then a message would still count
    // as its client's.
    ASSERT_TRUE(PumpUntil([&] { return !m_nubrel->IsClientRunning(); }));
    // FALSE in the last field asks for the writing end of the queue, and 0 messages means no limit
    // on how many may wait.
    MSGQUEUEOPTIONS o{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN, 0,
                      CIPCApp::kMaxMessage, FALSE};
    HANDLE q = CreateMsgQueue(u"NubrelClientMsgQ", &o);
    ASSERT_NE(q, nullptr);
    char text[] = R"({"cmd": "Connect", "param": {"connect": true}})";
    // sizeof counts the terminating NUL, which the reader insists on. The message is therefore
    // well formed, and only the end of the client can be the reason for dropping it.
    ASSERT_TRUE(WriteMsgQueue(q, text, sizeof text, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return LogCount("Message dropped: not from the client") == 1; }));
    EXPECT_FALSE(m_nubrel->IsConnected());
    CloseMsgQueue(q);
}

} // namespace
