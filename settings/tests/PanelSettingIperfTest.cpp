// The network-performance pages over the simulated CarPlay library: the chooser's keypad and address
// rules, the server page's texts, and TCP and UDP runs of the real iperf on the loopback address with
// their rows, re-entry and leaving mid-run. iperf runs in real time; the pages' windows are on the
// virtual clock, which the tests step.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gl/testing/Wallpaper.h"
#include "gl/tests/RefImages.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"
#include "settings/PanelSettingConnectTest.h"
#include "settings/PanelSettingFactory.h"
#include "settings/PanelSettingIperf.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingPageFixtures.h"
#include "sim/drivers/CarplayDataDriver.h"

using namespace settingstest;

namespace {

// The tests steer a simulated CarPlay library with text commands and then read its call log to see
// what the settings pages asked of it. The fixture copies the library into the unit's file tree,
// loads it and starts the adapter; each test then makes a page, enters it and sends it control
// messages. Two kinds of time are in play: page timers move when the virtual clock is stepped,
// while a real iperf process needs real waiting. Both ways of waiting hand posted CarPlay notices
// to the page. The typed address lives in the adapter singleton and so is shared by the pages.
std::string Control(const std::string& line) {
    using Fn = int (*)(const char*, char*, int);
    // The export is looked up by name on each call, so the library must be loaded before the first
    // command is sent. A missing export gives the text "no library" instead of a call through a
    // null pointer.
    auto fn = reinterpret_cast<Fn>(GetProcAddress(CCarplayApi::Get().Module(), "cpsim_control"));
    if (!fn) return "no library";
    // The buffer starts as zeros and is cut at the first zero byte, so a command that writes no
    // answer gives an empty string. Even a completely filled buffer ends the length scan, because
    // the string keeps its own terminator after the last character.
    std::string out(65536, '\0');
    fn(line.c_str(), out.data(), static_cast<int>(out.size()));
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Reads the log afresh and keeps the lines that start with the prefix, counted since the last "log
// clear". A prefix may include arguments: "CarplayAPITestMode 1" matches switching on but not
// "CarplayAPITestMode 0".
std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    const std::string log = Control("log");
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        // A last line without a newline ends at the end of the log; the position then moves one
        // past the end, which stops the loop.
        if (nl == std::string::npos) nl = log.size();
        const std::string line = log.substr(at, nl - at);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a "starts with" test.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = nl + 1;
    }
    return out;
}

std::string U8(const std::u16string& s) {
    return plat::ToUtf8(s.c_str());
}

class IperfPagesTest : public SettingPageTest {
  protected:
    void SetUp() override {
        SettingPageTest::SetUp();
        // A fatal failure in the base set-up returns only from that function. Without this check
        // the lines below would go on to use a skin that may not exist.
        if (HasFatalFailure()) return;
        gltest::AddUniformWallpaper(*m_skin, 38, 52, 84);
        namespace fs = std::filesystem;
        // The order matters from here on: the library file must be in place before Load, and Load
        // must succeed before Control can find the export.
        fs::create_directories(m_unit->Host("Windows"));
        fs::copy_file(MIREVO_CARPLAY_API_SO, m_unit->Host("Windows/CarplayAPI.so"),
                      fs::copy_options::overwrite_existing);
        m_cpd = sim::RegisterCarplayDataDriver(m_unit->Host("state"));
        ASSERT_TRUE(CCarplayApi::Get().Load());
        Control("reset");
        Control("server up");
        // The port depends on the process id, which makes a clash between test processes running
        // side by side unlikely. It lies between 20000 and 39999: process 45123 gives 20000 + 5123
        // = 25123.
        Control("iperf port " + std::to_string(20000 + getpid() % 20000));
        ASSERT_TRUE(CCarplayAdapter::GetInstance()->Init(m_skin.get(), m_hWnd, nullptr, nullptr))
            << Control("status");
        // Cleared after Init, so that the calls the adapter makes while starting do not count in a
        // test's expectations.
        Control("log clear");
    }
    void TearDown() override {
        Control("reset"); // ends the iperf runs and forgets the block
        // With no page given, CarPlay notices still in the queue are dropped and other messages
        // are dispatched, so none is left waiting when the base fixture is torn down.
        Pump();
        SettingPageTest::TearDown();
    }
    void Address(const std::u16string& text) {
        CCarplayAdapter* a = CCarplayAdapter::GetInstance();
        // Characters are appended to the adapter's address, so the old text has to go first. The
        // tests enter a page after this call so that it shows the new address.
        a->EraseSessionAddress(0);
        for (WCHAR c : text)
            a->AppendSessionAddressChar(c);
    }
    // The adapter's posted notices handed to the page, as the core and the wrapper do.
    void Pump(CPanelSettingPage* page = nullptr) {
        MSG m;
        // Runs until the queue is empty, which includes messages that a handler posts while the
        // loop is running.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_CARPLAY_MSG_CODE) {
                if (page) page->OnCarPlayMsg(int(m.wParam), int(m.lParam));
            } else {
                DispatchMessage(&m);
            }
        }
    }
    // Steps the virtual clock, running the UI window's timers and the notices that came.
    void Run(CPanelSettingPage& page, DWORD ms) {
        // The time is cut into steps of 50 ms, so a notice is handled before the clock moves on,
        // and a timer it starts begins close to the right moment. A length that is no multiple of
        // 50 is rounded up: 120 ms takes three steps.
        for (DWORD t = 0; t < ms; t += 50) {
            plat::AdvanceClock(50);
            Pump(&page);
        }
    }
    // Waits in real time (iperf is a real program) for the next result notice, at most limitMs.
    bool WaitForResult(CPanelSettingPage& page, int limitMs) {
        // Counts the sleeps, not the time spent in handlers, so 30000 means up to 1500 rounds of
        // at least 20 ms. The loop does not step the virtual clock itself.
        for (int waited = 0; waited < limitMs; waited += 20) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message != WM_CARPLAY_MSG_CODE) {
                    DispatchMessage(&m);
                    continue;
                }
                page.OnCarPlayMsg(int(m.wParam), int(m.lParam));
                // Tested after the page has had the notice, so the caller can read the new row at
                // once. Messages behind this one stay queued for the next Pump or wait.
                if (m.wParam == 13) return true;
            }
            plat::ExternalWaitScope outside;
            usleep(20000); // a real process, not the clock
        }
        return false;
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A failure here does not stop the
    // calling test, which is why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    template <class Page> void Make(std::unique_ptr<Page>& page) {
        page = std::make_unique<Page>();
        ASSERT_TRUE(page->Initialize(page->GetIndex(), nullptr, m_skin.get(), &m_text, m_hWnd, nullptr,
                                     nullptr, nullptr, 0));
        page->SetPos(93, 0, 0, FALSE);
    }
    // The library's phone connects on a worker of its own: true once the link has an address.
    bool PlugPhone(bool plugged = true) {
        Control(plugged ? "plug" : "unplug");
        // At most 400 rounds, which is 4 s of virtual time and at least 2 s of real time. Both
        // have to pass, since the worker runs in real time while the adapter's messages are pumped
        // here.
        for (int i = 0; i < 400; ++i) {
            plat::AdvanceClock(10);
            Pump();
            char text[64] = {};
            // A return of 0 means the link has an address. Comparing that with the wanted state
            // lets the same loop wait for the address to appear after a plug and to disappear
            // after an unplug.
            if ((CCarplayApi::Get().CarplayAPIGetServerAddress(text, sizeof text) == 0) == plugged)
                return true;
            plat::ExternalWaitScope outside;
            usleep(5000);
        }
        return false;
    }
    // Looks at this one path; an iperf installed elsewhere counts as absent and the tests that
    // need it are skipped.
    static bool HaveIperf() { return access("/usr/bin/iperf", X_OK) == 0; }

    std::shared_ptr<sim::CCarplayDataDriver> m_cpd;
};

TEST_F(IperfPagesTest, TheChooserTakesOnlyItsKeysAndRunsOnlyAParsedAddress) {
    std::unique_ptr<CPanelSettingIperfClient> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    const std::u16string keys = u"0123456789ABCDEF.:%";
    // Goes one id past each end to check that neighbouring controls give 0. Inside the range the
    // id is an offset into the key string: 1210 is '0', 1220 is 'A' and 1226 is the dot.
    for (int id = IDC_IPERF_KEY_FIRST - 1; id <= IDC_IPERF_KEY_LAST + 1; ++id) {
        const WCHAR expected =
            id < IDC_IPERF_KEY_FIRST || id > IDC_IPERF_KEY_LAST ? 0 : keys[id - IDC_IPERF_KEY_FIRST];
        EXPECT_EQ(CPanelSettingIperfClient::KeyChar(id), expected) << id;
    }
    Address(u"");
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_TRUE(page->IsPlaceholderShown());
    EXPECT_FALSE(page->IsBackspaceShown());
    EXPECT_FALSE(page->IsRunEnabled());
    // 127.0.0.1 typed key by key is an address only at its end.
    const struct {
        int id;
        bool valid;
    } typed[] = {{1211, false}, {1212, false}, {1217, false}, {1226, false}, {1210, false},
                 {1226, false}, {1210, false}, {1226, false}, {1211, true}};
    // Run must follow each key at once. "127.0.0." still has no last number, so only the ninth key
    // enables it.
    for (const auto& t : typed) {
        page->HandleControlMSG(t.id, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(bool(page->IsRunEnabled()), t.valid) << U8(page->ShownAddress());
    }
    EXPECT_EQ(U8(page->ShownAddress()), "127.0.0.1");
    EXPECT_TRUE(page->IsBackspaceShown());
    page->HandleControlMSG(IDC_IPERF_BACKSPACE, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(U8(page->ShownAddress()), "127.0.0.");
    EXPECT_FALSE(page->IsRunEnabled());
    // The other keys reach the address as their characters.
    for (int id : {1220, 1225, 1227, 1228})
        page->HandleControlMSG(id, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(U8(page->ShownAddress()), "127.0.0.AF:%");
    // A long text shows its last 28 characters.
    Address(u"1234567890123456789012345678901234567890");
    page->OnEnterPanel(0, 0, nullptr);
    // Of the 40 digits the first 12 are cut, so the shown text starts with the 13th, a 3.
    EXPECT_EQ(U8(page->ShownAddress()), "3456789012345678901234567890");
    EXPECT_FALSE(page->IsRunEnabled());
    Later();
    page->HandleControlMSG(IDC_IPERF_RUN, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(Switches().empty()) << "an address that does not parse runs nothing";
    // The protocol chooses the run page.
    Address(u"127.0.0.1");
    page->OnEnterPanel(0, 0, nullptr);
    // UDP is tried first and TCP second, which shows that a later choice replaces the earlier one.
    // Each round expects just its own switch, so reading the switches also has to clear them.
    for (auto [protocol, target] : {std::pair{IDC_IPERF_UDP, 22}, std::pair{IDC_IPERF_TCP, 21}}) {
        page->HandleControlMSG(protocol, NOTIFY_CLICK, 0, nullptr);
        page->HandleControlMSG(IDC_IPERF_RUN, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(target)}));
    }
}

TEST_F(IperfPagesTest, TheServerPageShowsTheLinkAddressAndThePeersCommands) {
    std::unique_ptr<CPanelSettingIperfServer> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    // The page's address comes from the link, so the phone must be connected before the page is
    // entered.
    ASSERT_TRUE(PlugPhone());
    page->OnEnterPanel(0, 0, nullptr);
    const std::string address = U8(page->Address());
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(U8(page->TcpCommand()), "iperf -c " + address + " \n-w 128k -t 10.0 -i 1.0 -p 5001 -V");
    ASSERT_TRUE(PlugPhone(false));
    // The page is entered again after the unplug, and its command must then be empty instead of
    // keeping the old address.
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_TRUE(U8(page->TcpCommand()).empty());
    EXPECT_NE(U8(page->Note()).find("No network interfaces"), std::string::npos);
}

// An address the library refuses (off the loopback) starts nothing: each window times out.
TEST_F(IperfPagesTest, RunsWithoutAResultTimeOutEachInItsOwnRowWithItsOwnCommand) {
    std::unique_ptr<CPanelSettingIperfUDPClient> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    Address(u"10.0.0.1");
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_NE(U8(page->Command()).find("-b 50m"), std::string::npos);
    Run(*page, 600);
    EXPECT_EQ(page->Result(0), u"Testing..");
    struct Step {
        DWORD at;
        const char* command;
        std::u16string rows[3];
    } steps[] = {
        {13500, "-b 100m", {u"Timed Out", u"Testing..", u""}},
        {26500, "-b 150m", {u"Timed Out", u"Timed Out", u"Testing.."}},
        {39500, "-b 150m", {u"Timed Out", u"Timed Out", u"Timed Out"}},
    };
    DWORD now = 600;
    for (const Step& s : steps) {
        // Steps to 50 ms past the end of the window so that its timer has fired. The first round
        // runs 13550 - 600 = 12950 ms, the next 26550 - 13550 = 13000 ms.
        Run(*page, s.at + 50 - now);
        now = s.at + 50;
        SCOPED_TRACE(s.at);
        EXPECT_NE(U8(page->Command()).find(s.command), std::string::npos) << U8(page->Command());
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(page->Result(r), s.rows[r]) << r;
    }
    EXPECT_FALSE(page->IsRunning());
    EXPECT_FALSE(page->HasTimer());
}

TEST_F(IperfPagesTest, ReEntryStartsOneRunAndLeavingEndsTheWindow) {
    std::unique_ptr<CPanelSettingIperfTCPClient> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    Address(u"10.0.0.1");
    page->OnEnterPanel(0, 0, nullptr);
    Run(*page, 200);
    page->OnEnterPanel(0, 0, nullptr); // the first visit's timer ends here
    Run(*page, 600);
    // Had the timer of the first visit survived, it would also have fired within these 600 ms and
    // the log would show two starts.
    EXPECT_EQ(Calls("CarplayAPIIperfStart").size(), 1u);
    page->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(page->HasTimer());
    // Longer than the 13 s window, so a timer still alive after leaving would have turned the row
    // into "Timed Out".
    Run(*page, 14000);
    EXPECT_EQ(page->Result(0), u"Testing..") << "nothing fires into a page that was left";
    EXPECT_EQ(Calls("CarplayAPIIperfStart").size(), 1u);
}

TEST_F(IperfPagesTest, TcpAndUdpRunsOnLoopbackFillTheirRows) {
    if (!HaveIperf()) GTEST_SKIP() << "iperf is not installed (scripts/packages.txt)";
    // The servers start on the link's address. The session's threads keep running beside the
    // real iperf, so each clock step settles for a short real time only.
    plat::SetSettleGrace(20);
    ASSERT_TRUE(PlugPhone());
    CCarplayAdapter::GetInstance()->StartIperfServers();
    Address(u"127.0.0.1");
    {
        std::unique_ptr<CPanelSettingIperfTCPClient> page;
        ASSERT_NO_FATAL_FAILURE(Make(page));
        page->OnEnterPanel(0, 0, nullptr);
        EXPECT_EQ(U8(page->Command()), "iperf -p 5001 -l 128k -w 128k -i 1.0 -c\n127.0.0.1 -t 10.0");
        Run(*page, 550);
        // Two of the three starts are the servers started above; the third is the page's own
        // client run.
        ASSERT_EQ(Calls("CarplayAPIIperfStart").size(), 3u);
        ASSERT_TRUE(WaitForResult(*page, 30000));
        EXPECT_NE(U8(page->Result(0)).find("bits/sec"), std::string::npos) << U8(page->Result(0));
        EXPECT_TRUE(page->IsResultEnabled(0));
        EXPECT_NE(U8(page->Console()).find("127.0.0.1"), std::string::npos);
        EXPECT_FALSE(page->HasTimer());
        // Lets the whole window pass after the result has come. A timeout that had not been
        // cancelled would overwrite the measured speed.
        Run(*page, 14000);
        EXPECT_NE(page->Result(0), u"Timed Out");
    }
    std::unique_ptr<CPanelSettingIperfUDPClient> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    page->OnEnterPanel(0, 0, nullptr);
    Run(*page, 550);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(WaitForResult(*page, 30000));
        EXPECT_NE(U8(page->Result(run)).find("bits/sec"), std::string::npos) << U8(page->Result(run));
        // The later rows are still empty when a result arrives: the next run is not started by the
        // result but during the virtual time stepped below.
        for (int other = run + 1; other < 3; ++other)
            EXPECT_TRUE(page->Result(other).empty()) << other;
        Run(*page, 13000);
    }
    EXPECT_FALSE(page->HasTimer());
    plat::SetSettleGrace(500);
}

TEST_F(IperfPagesTest, PicturesInEnglishPersianAndChinese) {
    Address(u"127.0.0.1");
    CSettingsStore* store = static_cast<CSettingsStore*>(m_skin->GetUIContext());
    for (auto [language, suffix] : {std::pair{LANGUAGE_ENGLISH, "en"}, std::pair{LANGUAGE_PERSIAN, "fa"},
                                    std::pair{LANGUAGE_CHINESE_SIMPLIFIED, "zh"}}) {
        // The stored language and the string base, language times 1000, are both set before the
        // wrapper is built, so its pages are made in that language.
        store->SetWord(Settings::idLanguage, DWORD(language));
        g_dwLanguageBase = DWORD(language) * 1000;
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        for (auto [index, name] : {std::pair{19, "server"}, std::pair{20, "client"}, std::pair{21, "tcp"},
                                   std::pair{22, "udp"}, std::pair{23, "connect"}}) {
            w.OnEnterPanel(index, 0, nullptr);
            // Ten frames 50 ms apart let movement on entering settle; the picture is the last of
            // them.
            for (int i = 0; i < 10; ++i) {
                Clear();
                w.Render();
                plat::AdvanceClock(50);
            }
            reftest::ExpectMatchesReference(m_gl.ReadImage(),
                                            std::string("settings_iperf_") + name + "_" + suffix);
            w.OnQuitPanel(0, 0, nullptr);
        }
        Switches();
        Clicks();
    }
    // The base is a global, so it is put back for the tests that follow.
    g_dwLanguageBase = 0;
}

TEST_F(IperfPagesTest, TheConnectionTestShowsEachReportAndStartsEmpty) {
    std::unique_ptr<CPanelSettingConnectTest> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_TRUE(page->Result().empty());
    page->HandleControlMSG(IDC_CONNECT_TEST_RUN, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(U8(page->Result()), "USB role host, phone not connected");
    EXPECT_EQ(Clicks(), 0) << "the test button plays no click";
    Control("plug");
    page->HandleControlMSG(IDC_CONNECT_TEST_RUN, NOTIFY_CLICK, 0, nullptr);
    // One call for each of the two presses. The log is not cleared between them, so the count is a
    // total.
    EXPECT_EQ(Calls("CarplayAPIConnectTester 2048").size(), 2u);
    page->OnEnterPanel(0, 0, nullptr);
    EXPECT_TRUE(page->Result().empty());
    page->HandleControlMSG(IDC_CONNECT_TEST_BACK, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(SETTING_PAGE_FACTORY)}));
}

// The factory rows that drive the projection library, each with the call it makes.
TEST_F(IperfPagesTest, TheFactoryRowsReachTheProjectionLibrary) {
    std::unique_ptr<CPanelSettingFactory> page;
    ASSERT_NO_FATAL_FAILURE(Make(page));
    const struct {
        int id;
        const char* call;
    } rows[] = {
        {IDC_FACTORY_RESTART_CARPLAY, "CarplayAPIRestart"},
        {IDC_FACTORY_USB_HOST, "CarplayAPISwitchHost"},
        {IDC_FACTORY_USB_DEVICE, "CarplayAPISwitchDevice"},
        {IDC_FACTORY_USB_TEST, "CarplayAPITestMode 1"},
        {IDC_FACTORY_TEST_MODE_FIRST + 3, "CarplayAPISetTestMode"},
        {IDC_FACTORY_IPERF_CLIENT, "CarplayAPIGetSessionAddress"},
        {IDC_FACTORY_USB_TEST, "CarplayAPITestMode 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        // Cleared for each row, so the count of one belongs to this press alone.
        Control("log clear");
        page->HandleControlMSG(r.id, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Calls(r.call).size(), 1u) << Control("log");
        // The USB test row appears twice in the table and works as a toggle. The last character of
        // the expected call, 1 or 0, also says whether the block should be showing afterwards.
        if (r.id == IDC_FACTORY_USB_TEST)
            EXPECT_EQ(bool(page->IsUsbBlockShown()), std::string(r.call).back() == '1');
    }
    // Read once after all rows, so this also proves that none of the other rows leaves the page.
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(SETTING_PAGE_IPERF_CLIENT)}));
}

// The servers listen on the link's address only while the USB test mode lasts: closing the block,
// or leaving the settings screen from the factory or a network page, stops them.
TEST_F(IperfPagesTest, TheServersLiveOnlyWhileTheUsbTestModeDoes) {
    if (!HaveIperf()) GTEST_SKIP() << "iperf is not installed (scripts/packages.txt)";
    std::unique_ptr<CPanelSettingFactory> factory;
    std::unique_ptr<CPanelSettingIperfServer> server;
    ASSERT_NO_FATAL_FAILURE(Make(factory));
    ASSERT_NO_FATAL_FAILURE(Make(server));
    ASSERT_TRUE(PlugPhone());
    Control("log clear");
    struct Step {
        const char* what;
        std::function<void()> act;
        // Running totals, since the log is cleared once before the steps. Opening adds two starts
        // and closing adds two stops: the third opening therefore expects 6 starts while the stops
        // are still at 4.
        size_t starts, stops;
        bool open;
    } steps[] = {
        {"opened", [&] { factory->HandleControlMSG(IDC_FACTORY_USB_TEST, NOTIFY_CLICK, 0, nullptr); }, 2, 0,
         true},
        {"closed", [&] { factory->HandleControlMSG(IDC_FACTORY_USB_TEST, NOTIFY_CLICK, 0, nullptr); }, 2, 2,
         false},
        {"opened again", [&] { factory->HandleControlMSG(IDC_FACTORY_USB_TEST, NOTIFY_CLICK, 0, nullptr); },
         4, 2, true},
        {"screen left from the factory", [&] { factory->OnQuitPanel(0, 0, nullptr); }, 4, 4, false},
        {"opened a third time",
         [&] { factory->HandleControlMSG(IDC_FACTORY_USB_TEST, NOTIFY_CLICK, 0, nullptr); }, 6, 4, true},
        {"screen left from the server page",
         [&] {
             server->OnQuitPanel(0, 0, nullptr);
             // The server page was the one left, so the factory page is entered again before its
             // block is checked; it must then show the block as closed.
             factory->OnEnterPanel(0, 0, nullptr);
         },
         6, 6, false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        const std::vector<std::string> starts = Calls("CarplayAPIIperfStart");
        EXPECT_EQ(starts.size(), st.starts);
        // In iperf's options -s makes a server and -B binds it to an address, so each start must
        // be a server bound to the link's address.
        for (const std::string& line : starts)
            EXPECT_NE(line.find(" -B 127.0.0.1 -s"), std::string::npos) << line;
        EXPECT_EQ(Calls("CarplayAPIIperfStop").size(), st.stops);
        EXPECT_EQ(bool(factory->IsUsbBlockShown()), st.open);
    }
}

} // namespace
