// The Android Auto page against the simulated Android Auto library, on the virtual clock: the
// start-up calls, each phone callback and what the page does with it, focus sequences with their
// timers, voice and guidance, a call during Android Auto media, pairing, reverse gear, keys, the
// vehicle id, the version check, and the page's pictures in English, Persian and Chinese.
//
// The phone is driven through the library's own control entry (as unitctl aa does); its callbacks
// come on the library's thread, the test settles the threads and then runs the UI thread's queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "core/KeyEventManager.h"
#include "core/RegistryKey.h"
#include "core/UnitFiles.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "projection/PanelAndroidAuto.h"
#include "projection/tests/UiMessages.h"

namespace {

using namespace projtest;

// What the UI window answers and records.
struct UiState {
    // The messages in order of arrival, queries included, until Messages() takes them.
    std::vector<Msg> msgs;
    // Answers WM_GET_AUDIO_SRC; a test sets it to pretend that another source has the sound.
    DWORD audioSrc = 0;
    // Answers WM_GET_SRC_PLAYING. It decides what the page believes was playing when it takes the
    // source, so it must be set before the phone asks for focus.
    BOOL playing = 0;
};
// The window procedure gets no fixture pointer, so it finds its state here. Null outside a running
// test, when messages take the default path.
UiState* g_ui = nullptr;

LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Messages 0x8900 to 0x89FF are the ones handled here; window and timer messages outside that
    // range stay with the system's default handling.
    if (!g_ui || m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    const Msg r = Recorded(m, w, l);
    // Answered but kept out of the record, so the expected lists need not mention them.
    if (m == WM_PLAY_SOUND_EFFECT || m == WM_SPEECH_ENABLE) return 0;
    g_ui->msgs.push_back(r);
    if (m == WM_GET_AUDIO_SRC) return g_ui->audioSrc;
    if (m == WM_GET_SRC_PLAYING) return g_ui->playing;
    if (m == WM_SWITCH_MEDIA_CLASS_SRC) return 1;
    return 0;
}

using Calls = std::vector<std::string>;

// Holds a page, its window, a temporary unit and the clock. A test acts through Phone or the
// page's own methods, then compares what went to the library (Taken) and what went to the UI
// window (Messages). Both looks empty their record, so a second look gives what happened in
// between.
class AndroidAutoTest : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"AndroidAutoTestUI", RecordingProc));
        // Set before the page exists, so that its timers and time stamps run on the clock Advance
        // moves.
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        // In place before the window opens, so the page's messages find a recorder from the
        // beginning.
        g_ui = &m_uiState;
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"AndroidAutoTestUI", 800, 480));
        // The starting point the expected lists are built on: auto launch on, source 0x2FFFF, home
        // page current. A test that needs another start-up value changes it before Make.
        m_settings->SetWord(Settings::bAAPAutoLaunch, 1);
        m_settings->SetWord(Settings::idCurSRC, 0x2FFFF);
        m_settings->SetWord(Settings::idCurPanel, PANEL_ID_HOME);
        SetAAPAutoLaunch(1);
        // The key manager is a singleton, so it is pointed at this test's window; the media resume
        // key later shows up there as WM_KEY.
        CKeyEventManager::GetInstance().Init(m_hWnd, WM_KEY);
        CKeyEventManager::GetInstance().RegisterArray(g_keyEventDefinitions, g_nKeyEventDefinitions);
        plat::SetLogHook([this](const std::string& line) {
            // Lines can come from the library's and the start threads, hence the lock here and
            // wherever the list is read.
            std::lock_guard<std::mutex> g(m_logLock);
            m_log.push_back(line);
        });
    }
    void TearDown() override {
        // The page goes before the Bluetooth wrapper, as it was given a plain pointer to it.
        m_page.reset();
        m_bt.reset();
        // The hook captures this fixture, so it is taken out before the fixture's members go.
        plat::SetLogHook(nullptr);
        Drain();
        g_ui = nullptr;
        CloseScreen();
        m_unit.reset();
        ResetGlobalHelperState();
        plat::UseRealClock();
    }

    // The page as the factory makes it, its start thread done and the start-up calls taken.
    void Make(bool withBluetooth = false) {
        if (withBluetooth) {
            // Marked initialised by hand: pairing is answered differently when the controller is
            // up and when there is none.
            m_bt = std::make_unique<CPanelBluetoothWrapper>();
            m_bt->m_bInited = 1;
        }
        m_page = std::make_unique<CPanelAndroidAuto>();
        ASSERT_TRUE(m_page->Initialize(PANEL_ID_ANDROID_AUTO, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr,
                                       nullptr, nullptr, 0));
        m_page->SetBluetoothWrapper(m_bt.get());
        // Initialize leaves the library work to a start thread. Without the join the library check
        // below could run before the library is loaded.
        m_page->JoinStartThread();
        ASSERT_TRUE(m_page->HasLibrary());
        Settle();
        // Takes the start-up calls out of the library's log, so the first Taken() in a test begins
        // after them.
        m_startCalls = Taken();
    }
    // The phone does something; its callbacks reach the page.
    void Phone(const std::string& line) {
        // The streamed text is evaluated on failure alone, so a command that succeeds is sent
        // once. The second call merely fetches the reply for the failure message.
        ASSERT_EQ(Control(line).first, 0) << line << ": " << Control(line).second;
        Settle();
    }
    // Finds the library without loading it, so it works once a page has. Status -1 means no
    // library or no such entry; otherwise status and text are the library's own, 0 for done and 2
    // for a command it rejects.
    std::pair<int, std::string> Control(const std::string& line) {
        using Fn = int (*)(const char*, char*, int);
        HMODULE lib = GetModuleHandle(u"AndroidAutoAPI.dll");
        auto fn = lib ? reinterpret_cast<Fn>(GetProcAddress(lib, "aasim_control")) : nullptr;
        if (!fn) return {-1, "no library"};
        std::string out(8192, '\0');
        const int status = fn(line.c_str(), out.data(), static_cast<int>(out.size()));
        // The buffer is filled in place as a C string, so it is cut at the first NUL; otherwise
        // the rest of the 8192 bytes would remain in the text and break comparisons.
        out.resize(std::char_traits<char>::length(out.c_str()));
        return {status, out};
    }
    // The library's calls since the last look.
    Calls Taken() {
        const auto [status, text] = Control("log");
        if (status != 0) return {};
        std::istringstream in(text);
        // Reading the log does not empty it, so it is cleared here. The text was copied into the
        // stream before that.
        Control("log clear");
        Calls out;
        for (std::string line; std::getline(in, line);)
            if (line != "no calls") out.push_back(line);
        return out;
    }
    std::vector<Msg> Messages() {
        // Posted messages reach the recorder when the queue is run, so it is run before the list
        // is taken.
        Drain();
        std::vector<Msg> out;
        out.swap(m_uiState.msgs);
        return out;
    }
    void Settle() {
        // The order matters: the library's thread first delivers its callbacks, which post to the
        // UI thread, and then that queue is run. Draining first would leave those posts unseen.
        plat::SettleThreads();
        Drain();
    }
    void Drain() { plattest::DrainMessages(true); }
    void Advance(DWORD ms) {
        // The clock moves in one step and the timers that came due run in the drain, on the test's
        // thread. This lets a test stop 1 ms short of a timer and then step onto it.
        plat::AdvanceClock(ms);
        Drain();
    }
    // Looks for a part of a line, in everything logged since the test began or since the list was
    // last cleared.
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(m_logLock);
        for (const std::string& l : m_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Connected as a phone plugged in with the page not shown; what that did is forgotten.
    void Connected() {
        Phone("connect");
        // The first-connection timer fires 1500 ms after the connection; 1600 puts it behind us,
        // so its page switch cannot turn up in a later list.
        Advance(1600);
        Taken();
        Messages();
    }
    // The core's view: the page is shown / the page is left.
    void Enter() {
        // The page is entered while the setting still names the previous panel, and the word
        // changes afterwards.
        m_page->OnEnterPanel(0, 0, nullptr);
        m_settings->SetWord(Settings::idCurPanel, PANEL_ID_ANDROID_AUTO);
    }

    UiState m_uiState;
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    // Declared before the page, so that the page is destroyed first even when TearDown did not run
    // to its end.
    std::unique_ptr<CPanelBluetoothWrapper> m_bt;
    std::unique_ptr<CPanelAndroidAuto> m_page;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    Calls m_startCalls; // what the last Make's start-up called
};

// A notice from the page to the UI. Types seen in these tests: 1 connection, 2 voice mode, 3
// navigation focus, 4 voice session.
Msg AA(int type, LPARAM value) {
    return {WM_ANDROID_AUTO_MSG, static_cast<WPARAM>(type), value};
}
Msg MediaClass(DWORD id) {
    return {WM_SWITCH_MEDIA_CLASS_SRC, id, 0};
}
Msg AudioSrc(DWORD code, DWORD flag, DWORD fade, DWORD mode) {
    // Packs three values into one: flag in the low byte, fade from bit 8, mode from bit 24.
    // AudioSrc(1, 1, 20, 0) gives 1 + 20 * 256 = 5121; flag 1, fade 1000, mode 1 gives 0x0103E801.
    // The fade must stay below 65536 or it runs into the mode.
    return {WM_SWITCH_AUDIO_SRC, code, static_cast<LPARAM>(flag + fade * 256 + (mode << 24))};
}
// The low word is 1 when speech begins, with the ducking kind in the high word; a plain 0 ends it.
Msg Speech(LPARAM l) {
    return {WM_SPEECH_NOTIFY, 0xC0000000u, l};
}
const Msg kGetAudio{WM_GET_AUDIO_SRC, 0, 0};
const Msg kGetPlaying{WM_GET_SRC_PLAYING, 0, 0};

// ---- start-up ---------------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, StartUpIdentifiesTheCarAndHeadUnitInOrder) {
    // Expected back as setDriverPosition(1); the connection row of the callback table, which
    // leaves the word alone, gets 0.
    m_settings->SetWord(Settings::dwDriveType, 1);
    {
        CRegistryKey key;
        // The address is written before Make, since start-up reads it for setBluetoothAddress. The
        // inner scope closes the key first.
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\"));
        ASSERT_TRUE(key.SetString(u"mac", u"00:11:22:AA:BB:CC"));
    }
    ASSERT_NO_FATAL_FAILURE(Make());
    Calls calls = m_startCalls;
    // One identity call plus the 13 in the table. Fatal because the lines below index into the
    // list.
    ASSERT_EQ(calls.size(), 14u) << ::testing::PrintToString(calls);
    // The id is made on first start: checked below, then the rest of the table.
    const std::string first = calls[0];
    ASSERT_EQ(first.rfind("setIdentityInfo(RUDO,After Market,2018,", 0), 0u) << first;
    // The prefix is 39 characters and the closing bracket one more: with an id of 36 the line is
    // 76 long, and 76 - 40 = 36 characters are taken.
    const std::string id = first.substr(39, first.size() - 40);
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t i = 0; i < id.size(); ++i)
        EXPECT_EQ(id[i] == '-', i == 8 || i == 13 || i == 18 || i == 23) << id;
    const Calls want = {"setHeadUnitInfo(RUDO,Hask,multi,K47_V1.9.5.8)",
                        "setDriverPosition(1)",
                        "setVideoParameters(800,480,160,142,10743,2)",
                        "setGPSPort(0)",
                        "setAutoStart(1)",
                        "addKeycode(84,126,127,87,88,5,6,65540)",
                        "addAudioIDs(1,0)",
                        "addAudioIDs(2,0)",
                        "addAudioIDs(3,1)",
                        "addAudioIDs(4,1)",
                        "setAudioSourceID(1)",
                        "setBluetoothAddress(00:11:22:AA:BB:CC)",
                        "init(\\Windows)"};
    // Compares the order as well as the content; init comes last, after everything it relies on
    // has been set.
    EXPECT_EQ(Calls(calls.begin() + 1, calls.end()), want);
    EXPECT_TRUE(Logged("==GenerateId: succeed: " + id));
    {
        WCHAR stored[64] = {};
        CRegistryKey key;
        // The id has to be in the registry as well as in the call, because the second start below
        // reads it from there.
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"Ident\\", KEY_READ));
        ASSERT_TRUE(key.QueryString(u"VehicleID", stored, 64));
        EXPECT_EQ(plat::ToUtf8(stored), id);
    }

    // The next start reuses the stored id; auto start follows the setting word.
    m_page.reset();
    m_settings->SetWord(Settings::bAAPAutoLaunch, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    calls = m_startCalls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "setIdentityInfo(RUDO,After Market,2018," + id + ")");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setAutoStart(0)"), calls.end());
    EXPECT_TRUE(Logged("==getId: succeed: " + id));
}

TEST_F(AndroidAutoTest, IdsUseTheWholeAlphabetAndDiffer) {
    std::set<char> seen;
    std::set<std::string> ids;
    // An id has 32 characters besides its hyphens, so 400 ids make 12800 draws, about 206 for each
    // of the 62 letters. A letter missing by chance is practically impossible.
    for (int i = 0; i < 400; ++i) {
        const std::string id = CPanelAndroidAuto::MakeIdText();
        ASSERT_EQ(id.size(), 36u);
        // The set drops duplicates, so a size of 400 at the end means that no id came twice.
        ids.insert(id);
        for (char c : id)
            if (c != '-') seen.insert(c);
    }
    // Modulo 61 never reached the last letter of the 62.
    EXPECT_EQ(seen.size(), 62u);
    EXPECT_TRUE(seen.count('Z'));
    EXPECT_EQ(ids.size(), 400u);
}

// A page whose library is another file of the unit.
class OtherLibraryPage : public CPanelAndroidAuto {
  protected:
    // The page asks for a .dll name while the test puts a .so file in the unit; the platform's
    // loader finds the one by the other, as the module lookup further down confirms.
    const WCHAR* LibraryPath() const override { return u"\\Windows\\AndroidAutoAPI_other.dll"; }
};

TEST_F(AndroidAutoTest, ALibraryOfAnotherVersionIsNotStarted) {
    std::string host;
    ASSERT_TRUE(plat::MapUnitPath(u"\\Windows\\AndroidAutoAPI_other.so", &host));
    // Copied before Initialize, whose start thread loads it. The unit is new for this test, so the
    // target does not exist yet.
    std::filesystem::copy_file(MIREVO_AASIM_OTHER_VERSION_SO, host);
    // Made by hand and not through Make, which insists on a usable library.
    m_page = std::make_unique<OtherLibraryPage>();
    ASSERT_TRUE(m_page->Initialize(PANEL_ID_ANDROID_AUTO, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr,
                                   nullptr, nullptr, 0));
    m_page->JoinStartThread();
    EXPECT_FALSE(m_page->HasLibrary());
    EXPECT_TRUE(Logged("##### Android Auto API Dll version isn't match!        #####\r\n"));
    // The version frame belongs to an accepted library and must not appear beside the refusal.
    EXPECT_FALSE(Logged("Android Auto API DLL Version"));
    // Without a library object the page takes keys as not connected and asks for nothing.
    EXPECT_FALSE(m_page->OnKey(207, 2));
    // The library is loaded, but no library object was made: the phone has no session to run.
    using Fn = int (*)(const char*, char*, int);
    // Control looks for the usual library name, so this one is looked up by its own path.
    HMODULE lib = GetModuleHandle(u"\\Windows\\AndroidAutoAPI_other.dll");
    auto fn = lib ? reinterpret_cast<Fn>(GetProcAddress(lib, "aasim_control")) : nullptr;
    ASSERT_NE(fn, nullptr);
    char reply[256];
    EXPECT_EQ(fn("status", reply, sizeof reply), 1) << reply;
}

TEST_F(AndroidAutoTest, TheMatchingVersionIsLoggedInItsFrame) {
    ASSERT_NO_FATAL_FAILURE(Make());
    EXPECT_TRUE(Logged("##### Android Auto API DLL Version: 1.14.0.0           #####\r\n"));
}

// ---- callbacks -----------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, EachCallbackGetsItsReaction) {
    // A row sets up the page, lets the phone act and compares three things: the calls into the
    // library, the messages to the window and one log line. Both lists must match completely, so
    // an empty one says that nothing may happen.
    struct Row {
        const char* what;
        // Connects beforehand and forgets the traces, so the row shows the reaction to its own
        // command; false where the connection itself is examined.
        bool connectFirst;
        // Enters the page first. Focus and disconnect rows depend on it: a page that is shown
        // needs no switch to itself and goes home when the phone leaves.
        bool shown;
        std::vector<std::string> phone;
        Calls calls;
        std::vector<Msg> msgs;
        const char* log;
    };
    // A number left out of a command counts as 0: "video 1 3" is logged with reason 3, "video 2"
    // with reason 0. "focus 1" on a hidden page ends with a switch to it, while "focus 2" on the
    // shown page stops at the sound source.
    const Row rows[] = {
        {"connect, auto launch on: the page is asked for, the car reported",
         false,
         false,
         {"connect"},
         {"setMicGain(6.0)", "setDriverPosition(0)", "reportParkingBrakeData(0)", "reportNightModeData(0)",
          "reportDrivingStatusData(31)"},
         {Switch(PANEL_ID_ANDROID_AUTO), {WM_SOURCE_AVAILABLE, 21, 1}, AA(1, 1)},
         "[CPanelAndroidAuto::connectCallback]+++, connect = 1"},
        {"disconnect while shown: home",
         true,
         true,
         {"disconnect"},
         {},
         {{WM_SOURCE_AVAILABLE, 21, 0}, Switch(PANEL_ID_HOME, 1), AA(1, 0)},
         "[CPanelAndroidAuto::connectCallback]---"},
        {"audio focus gain: the source and the page",
         true,
         false,
         {"focus 1"},
         {"setAudioFocus(1,0)"},
         {kGetPlaying, MediaClass(PANEL_ID_ANDROID_AUTO), kGetAudio, AudioSrc(1, 1, 20, 0),
          Switch(PANEL_ID_ANDROID_AUTO)},
         "[CPanelAndroidAuto::audioFocusRequestCallback]+++, request = 1"},
        {"transient focus 2 takes the source at once",
         true,
         true,
         {"focus 2"},
         {"setAudioFocus(2,0)"},
         {kGetPlaying, MediaClass(PANEL_ID_ANDROID_AUTO), AudioSrc(1, 1, 20, 0)},
         "##EnterAASourceMode: lastMediaClass=0x2ffff"},
        {"unknown focus request",
         true,
         true,
         {"focus 9"},
         {},
         {},
         "Unknown audio focus request type. Ignoring.\n"},
        {"navigation focus to the phone",
         true,
         true,
         {"navi 2"},
         {"setNaviFocus(2)"},
         {AA(3, 1)},
         "[CPanelAndroidAuto::naviFocusCallback], type=2"},
        {"video focus projected while not shown: the page",
         true,
         false,
         {"video 1 3"},
         {"setVideoFocus(1,0)"},
         {Switch(PANEL_ID_ANDROID_AUTO)},
         "[CPanelAndroidAuto::videoFocusCallback],focus=1,reason=3"},
        {"video focus native while shown, no page before: home",
         true,
         true,
         {"video 2"},
         {"setVideoFocus(2,0)"},
         {Switch(PANEL_ID_HOME, 1)},
         "[CPanelAndroidAuto::videoFocusCallback],focus=2,reason=0"},
        {"voice session on",
         true,
         true,
         {"voice 1"},
         {},
         {AA(2, 1), AA(4, 1)},
         "[CPanelAndroidAuto::voiceSessionNotificationCallback]---"},
        {"microphone: only logged",
         true,
         true,
         {"mic open"},
         {},
         {},
         "[CPanelAndroidAuto::microphoneRequestCallback],open=1,ancEnabled=0,ecEnabled=1,maxUnacked=1"},
        {"unrecoverable error: only logged",
         true,
         true,
         {"error 7"},
         {},
         {},
         "[CPanelAndroidAuto::unrecoverableErrorCallback] err = 7"},
        {"pairing without the Bluetooth controller is delayed",
         true,
         true,
         {"pair 00:1A:7D:DA:71:13"},
         {"requestDelayedPairing()"},
         {},
         ".......requestDelayedPairing..."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Rows that take the source would otherwise hand a changed source word to the next row.
        m_settings->SetWord(Settings::idCurSRC, 0x2FFFF);
        m_page.reset();
        ASSERT_NO_FATAL_FAILURE(Make());
        // Gives the brake a known state, which the connection row expects back as brake 0 and
        // driving status 31. The calls made here are discarded below.
        m_page->OnParkingBrakeChange(0);
        if (r.shown) Enter();
        if (r.connectFirst) Connected();
        Taken();
        Messages();
        {
            std::lock_guard<std::mutex> g(m_logLock);
            // Without this a line from an earlier row, or from the connection made just above,
            // could satisfy the row.
            m_log.clear();
        }
        for (const std::string& p : r.phone)
            ASSERT_NO_FATAL_FAILURE(Phone(p));
        EXPECT_EQ(Taken(), r.calls);
        EXPECT_EQ(Messages(), r.msgs);
        EXPECT_TRUE(Logged(r.log)) << r.log;
    }
}

TEST_F(AndroidAutoTest, AutoLaunchOffLeavesThePageAndTheBannerCarriesTheFlag) {
    m_settings->SetWord(Settings::bAAPAutoLaunch, 0);
    ASSERT_NO_FATAL_FAILURE(Make());
    Messages();
    Phone("connect");
    // With auto launch off there is no page switch, and the connection value is 0x10001 in place
    // of 1: the low word still says connected, the high word carries the flag.
    EXPECT_EQ(Messages(), (std::vector<Msg>{{WM_SOURCE_AVAILABLE, 21, 1}, AA(1, 0x10001)}));
    // Twice the 1500 ms of the first-connection timer, so a late switch would have shown up.
    Advance(3000);
    EXPECT_TRUE(Messages().empty()); // no first-connection switch
}

TEST_F(AndroidAutoTest, FirstConnectionTimerShowsThePageOnceItIsStillNotShown) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Phone("connect");
    // Drops the switch requested by the connection itself. The page is not entered afterwards, as
    // if the request had been lost, and that is the state the timer is there for.
    Messages();
    Advance(1499);
    EXPECT_TRUE(Messages().empty());
    Advance(1);
    EXPECT_EQ(Messages(), std::vector<Msg>{Switch(PANEL_ID_ANDROID_AUTO)});
    EXPECT_TRUE(Logged("AAP:FirstConnectionTimerProc...."));
}

TEST_F(AndroidAutoTest, DisconnectWhileAndroidAutoIsTheSourceClearsIt) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    // Plays the core's part in a source change: the setting word first, then the notice to the
    // page.
    m_settings->SetWord(Settings::idCurSRC, PANEL_ID_ANDROID_AUTO);
    m_page->OnSRCChanged(PANEL_ID_ANDROID_AUTO);
    EXPECT_EQ(Taken(), Calls{"setAudioFocus(1,1)"});
    Phone("disconnect");
    // Zero means no source. Leaving the word would keep a disconnected phone as the current
    // source.
    EXPECT_EQ(m_settings->GetWord(Settings::idCurSRC), 0u);
    EXPECT_FALSE(m_page->IsConnected());
}

TEST_F(AndroidAutoTest, ThePhonesCommandsAreCheckedBeforeAnyCallbackFires) {
    ASSERT_NO_FATAL_FAILURE(Make());
    struct Row {
        const char* line;
        int status;
    };
    // Missing, non-numeric, out-of-range and surplus arguments, malformed addresses and an unknown
    // command all get status 2 and the usage text. The last two rows are valid and show that the
    // entry itself works.
    const Row rows[] = {{"focus", 2},
                        {"focus x", 2},
                        {"focus 256", 2},
                        {"video 1 2 3", 2},
                        {"playback go 3", 2},
                        {"playback start", 2},
                        {"pair 00:11", 2},
                        {"pair 00:1A:7D:DA:71:1G", 2},
                        {"pair 00-1A-7D-DA-71-13", 2},
                        {"mic half", 2},
                        {"dance", 2},
                        {"status", 0},
                        {"log", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        // Sent through Control because Phone treats a non-zero status as a failure.
        const auto [status, reply] = Control(r.line);
        EXPECT_EQ(status, r.status) << reply;
        if (r.status == 2) EXPECT_NE(reply.find("usage: aa"), std::string::npos);
    }
    Settle();
    // A rejected command must leave no trace at the page, even after the threads have settled.
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(m_page->IsConnected());
}

// ---- focus sequences ---------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, TwoReleasesWithinASecondReturnTheSourceOnce) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    // The window now reports that the old source is playing; this is why the return below also
    // presses the resume key.
    m_uiState.playing = 1;
    Phone("focus 2"); // media 0x2FFFF was playing: remembered
    EXPECT_EQ(m_page->GetLastMediaClass(), 0x2FFFFu);
    // The window only records the request, so the test makes the source change the core would
    // make.
    m_settings->SetWord(Settings::idCurSRC, PANEL_ID_ANDROID_AUTO);
    m_page->OnSRCChanged(PANEL_ID_ANDROID_AUTO);
    Taken();
    Messages();

    Phone("focus 4");
    // The second release comes while the first one's timer is still running and starts the second
    // anew. The return is therefore due 1500 ms after the first release and 1000 ms after the
    // second.
    Advance(500);
    Phone("focus 4");
    // Both releases are answered to the phone at once; just the return of the source is held back.
    EXPECT_EQ(Taken(), (Calls{"setAudioFocus(3,0)", "setAudioFocus(3,0)"}));
    Advance(499);
    EXPECT_TRUE(Messages().empty());
    Advance(1);
    const BYTE media = GetAudioSrcOfClass(0x2FFFF);
    KeyEventEntry resume{};
    // The key's code is read from the registered definitions, so the test holds no copy of it. The
    // event numbers that follow are 2 for down and 1 for up.
    ASSERT_TRUE(CKeyEventManager::GetInstance().GetEntry(93, &resume));
    const WPARAM code = resume.def.dwCode;
    EXPECT_EQ(Messages(),
              (std::vector<Msg>{
                  MediaClass(0x2FFFF), AudioSrc(media, 1, 1000, 1), {WM_KEY, code, 2}, {WM_KEY, code, 1}}));
    // All bits set means that no media class is remembered, so a later release cannot bring the
    // old one back again.
    EXPECT_EQ(m_page->GetLastMediaClass(), 0xFFFFFFFFu);
    EXPECT_FALSE(m_page->IsSourceModeEntered());
    // Long enough for a leftover timer of the first release to show itself.
    Advance(2000);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(AndroidAutoTest, TransientFocusTakesTheSourceAfterASecondUnlessReleased) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    Phone("focus 3");
    // The phone gets its answer immediately while the sound source stays where it is for a second,
    // so a short request does not interrupt the unit's own sound.
    EXPECT_EQ(Taken(), Calls{"setAudioFocus(7,0)"});
    Advance(999);
    EXPECT_TRUE(Messages().empty());
    Advance(1);
    EXPECT_EQ(Messages(),
              (std::vector<Msg>{kGetPlaying, MediaClass(PANEL_ID_ANDROID_AUTO), AudioSrc(1, 1, 20, 0)}));

    // Released before the second is up: nothing is taken, and the return finds nothing to give.
    Phone("focus 3");
    Phone("focus 4");
    // Takes in the moment when the take-over would have come. What arrives is the unit's own class
    // with a fade of 1000; no resume key follows, as the window never reported playback here.
    Advance(1000);
    // The query for the current source is left out of the comparison; the two switches and their
    // order are what counts.
    EXPECT_EQ(Without(Messages(), WM_GET_AUDIO_SRC),
              (std::vector<Msg>{MediaClass(0x2FFFF), AudioSrc(GetAudioSrcOfClass(0x2FFFF), 1, 1000, 1)}));
}

// ---- voice and guidance ------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, GuidanceDucksByWhatElsePlays) {
    struct Row {
        const char* what;
        std::vector<std::string> before;
        // The high word of the speech message: 0 for guidance alone or in a voice session, 1 with
        // transient focus, 2 over the phone's media. The media row thus expects 2 * 0x10000 + 1 =
        // 0x20001.
        int duck;
    };
    const Row rows[] = {{"guidance alone", {}, 0},
                        {"over the phone's media", {"playback start 3"}, 2},
                        {"with transient focus", {"focus 3"}, 1},
                        {"during a voice session", {"voice 1"}, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_page.reset();
        ASSERT_NO_FATAL_FAILURE(Make());
        Enter();
        Connected();
        for (const std::string& p : r.before)
            ASSERT_NO_FATAL_FAILURE(Phone(p));
        // Drops what the preparation caused. The voice row already got a voice notice there, and
        // the one looked for below has to be new.
        Messages();
        Phone("playback start 1");
        // Guidance sound turns voice mode on 100 ms after it starts. In the voice row this also
        // shows that an open session alone is not voice mode yet.
        Advance(99);
        EXPECT_FALSE(m_page->IsVoiceMode());
        Advance(1);
        EXPECT_TRUE(m_page->IsVoiceMode());
        const std::vector<Msg> got = Messages();
        // Searched for and not compared as a list, since the rows may bring other messages along.
        EXPECT_NE(std::find(got.begin(), got.end(), Speech(r.duck * 0x10000 + 1)), got.end())
            << ::testing::PrintToString(got);
        EXPECT_NE(std::find(got.begin(), got.end(), AA(2, 1)), got.end());
    }
}

TEST_F(AndroidAutoTest, GuidanceEndLeavesVoiceModeAfterItsTimer) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Enter();
    Connected();
    // Stream 2 leads to voice mode just as stream 1 does in the other tests.
    Phone("playback start 2");
    Advance(100);
    Messages();
    Phone("playback stop 2");
    // Leaving has the same 100 ms delay as entering, so the mode still holds at 99.
    Advance(99);
    EXPECT_TRUE(m_page->IsVoiceMode());
    Advance(1);
    EXPECT_FALSE(m_page->IsVoiceMode());
    EXPECT_EQ(Messages(), (std::vector<Msg>{Speech(0), AA(2, 0)}));
    EXPECT_TRUE(Logged("....QuitVoiceMode...\r\n"));
}

TEST_F(AndroidAutoTest, AVoiceSessionKeepsVoiceModeUntilItEnds) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Enter();
    Connected();
    Phone("voice 1");
    Phone("playback start 1");
    Advance(100);
    ASSERT_TRUE(m_page->IsVoiceMode());
    EXPECT_FALSE(m_page->CanQuit()); // the page stays while the phone listens
    // The guidance ends but the session is open. 200 ms is double the leaving delay, so the mode
    // is really held and not just late.
    Phone("playback stop 1");
    Advance(200);
    EXPECT_TRUE(m_page->IsVoiceMode());
    Messages();
    Phone("voice 0");
    // The end of the session is told at once with AA(4, 0); speech end and voice mode off follow
    // when the 100 ms are over.
    Advance(100);
    EXPECT_FALSE(m_page->IsVoiceMode());
    EXPECT_EQ(Messages(), (std::vector<Msg>{AA(4, 0), Speech(0), AA(2, 0)}));
    EXPECT_TRUE(m_page->CanQuit());
}

// ---- calls -----------------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, ACallDuringAndroidAutoMediaResumesItOnTimersWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Enter();
    Connected();
    m_page->OnSystemPowerStatePrepare(1);
    Phone("focus 1");
    // Stream 3 is the media stream: it makes IsMediaPlaying true, and its volume is the one the
    // call turns down.
    Phone("playback start 3");
    ASSERT_TRUE(m_page->IsMediaPlaying());
    Taken();
    m_page->OnPhoneCallState(1, 3);
    // The call silences the media stream by volume; nothing is sent to pause it.
    EXPECT_EQ(Taken(), Calls{"setVolume(3,0)"});

    const uint64_t before = plat::NowMs();
    m_page->OnPhoneCallState(0, 0);
    EXPECT_EQ(plat::NowMs(), before); // the UI thread did not wait
    // The end of the call starts three steps: play key down now, key up 50 ms later, volume back
    // another 1500 ms after that. The stream stays silent until 1550 ms after the call.
    EXPECT_EQ(Taken(), Calls{"onKeyEvent(126,1)"});
    EXPECT_TRUE(Logged("[CPanelAndroidAuto::OnPhoneCallState], resume play \r\n"));
    Advance(49);
    EXPECT_TRUE(Taken().empty());
    Advance(1);
    EXPECT_EQ(Taken(), Calls{"onKeyEvent(126,0)"});
    Advance(1499);
    EXPECT_TRUE(Taken().empty());
    Advance(1);
    // The value -1 gives the volume back after the 0 set for the call.
    EXPECT_EQ(Taken(), Calls{"setVolume(3,-1)"});
}

TEST_F(AndroidAutoTest, ACallWithoutAndroidAutoMediaOnlyGivesTheVolumeBack) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    m_page->OnSystemPowerStatePrepare(1);
    m_page->OnPhoneCallState(1, 3);
    m_page->OnPhoneCallState(0, 0);
    // With no media playing there is no play key and no delay; the volume returns in the same step
    // that ends the call.
    EXPECT_EQ(Taken(), (Calls{"setVolume(3,0)", "setVolume(3,-1)"}));
    Advance(2000);
    EXPECT_TRUE(Taken().empty());
}

TEST_F(AndroidAutoTest, ANewCallDuringTheResumeStepsLetsTheKeyUp) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    m_page->OnSystemPowerStatePrepare(1);
    Phone("playback start 3");
    m_page->OnPhoneCallState(1, 3);
    m_page->OnPhoneCallState(0, 0);
    // Leaves the play key down with both of its timers still to come, the state in which the next
    // call arrives.
    Taken();
    m_page->OnPhoneCallState(1, 3);
    // The key goes up before the volume goes down, so the phone is not left with a held play key
    // by the cancelled sequence.
    EXPECT_EQ(Taken(), (Calls{"onKeyEvent(126,0)", "setVolume(3,0)"}));
    // Past the full 1550 ms of the old sequence: a timer left alive would send a second key up, or
    // turn the volume back on in the middle of the call.
    Advance(3000);
    EXPECT_TRUE(Taken().empty());
}

TEST_F(AndroidAutoTest, PairingDuringACallIsAnsweredWhenTheCallEnds) {
    ASSERT_NO_FATAL_FAILURE(Make(true));
    Connected();
    m_page->OnPhoneCallState(1, 3);
    Taken();
    Phone("pair 00:1A:7D:DA:71:13");
    // The controller is up, so it is the running call that puts the pairing off; the request is
    // kept as pending.
    EXPECT_EQ(Taken(), Calls{"requestDelayedPairing()"});
    EXPECT_TRUE(m_page->IsPairingPending());
    m_page->OnPhoneCallState(0, 0);
    // The volume comes first, then the answer to the kept request. Its 0 says that the device is
    // not paired yet.
    EXPECT_EQ(Taken(), (Calls{"setVolume(3,-1)", "onReadyForPairing(0)"}));
    EXPECT_FALSE(m_page->IsPairingPending());
    // The wrapper was given the full address, six pairs of digits with five colons, 17 characters.
    EXPECT_EQ(std::u16string(m_bt->m_strAndroidAutoPairAddr).size(), 17u);
}

TEST_F(AndroidAutoTest, PairingWithTheControllerUpIsAnsweredAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Make(true));
    Connected();
    Phone("pair 00:1A:7D:DA:71:13");
    EXPECT_EQ(Taken(), Calls{"onReadyForPairing(0)"});
    EXPECT_TRUE(Logged("IsDevicePaired: 00:1A:7D:DA:71:13, 0..."));
}

TEST_F(AndroidAutoTest, ThePairingCodeReachesThePhoneButNotTheLog) {
    ASSERT_NO_FATAL_FAILURE(Make(true));
    // The page registered itself with the wrapper when it was set. The test plays the controller
    // by calling that function pointer with the stored user value.
    ASSERT_EQ(m_bt->m_pPairRequestUser, m_page.get());
    // Not connected: the controller's notice is ignored.
    m_bt->m_pfnPairRequest(u"00:1A:7D:DA:71:13", u"482913", m_bt->m_pPairRequestUser);
    EXPECT_TRUE(Taken().empty());
    Connected();
    m_bt->m_pfnPairRequest(u"00:1A:7D:DA:71:13", u"482913", m_bt->m_pPairRequestUser);
    EXPECT_EQ(Taken(), Calls{"sendAuthData(482913)"});
    EXPECT_TRUE(Logged("sendAuthData sent"));
    // Covers all lines since the test began, including the notice ignored before the connection.
    EXPECT_FALSE(Logged("482913"));

    // The paired list changed with a pairing address kept: the phone hears whether it is paired.
    Phone("pair 00:1A:7D:DA:71:13");
    Taken();
    // Null for address and code is how the controller reports a changed paired list, as opposed to
    // a pairing request.
    m_bt->m_pfnPairRequest(nullptr, nullptr, m_bt->m_pPairRequestUser);
    EXPECT_EQ(Taken(), Calls{"onReadyForPairing(0)"});
    // The kept address is cleared once the answer is given, so the next change of the list does
    // not answer for it again.
    EXPECT_EQ(m_page->GetPairingAddress()[0], 0);
}

// ---- reverse, power --------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, ReverseBeforeAVideoRequestAnswersNativeOnce) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    m_page->OnReverseModeChange(1);
    Phone("video 1");
    // The phone asks for projection and gets 2, native, as the unit is in reverse.
    EXPECT_EQ(Taken(), Calls{"setVideoFocus(2,0)"});
    EXPECT_EQ(m_page->GetVideoFocusState(), 2);
    Phone("video 1");
    // The refusal is used up by the first request. The second is granted although no end of
    // reverse was reported.
    EXPECT_EQ(Taken(), Calls{"setVideoFocus(1,0)"});
    EXPECT_EQ(m_page->GetVideoFocusState(), 1);
}

TEST_F(AndroidAutoTest, PowerDownGivesTheFocusUpAndPowerOnTakesItBack) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    Phone("focus 1");
    Taken();
    m_page->OnSystemPowerStatePrepare(3);
    // The number 5 is a passing loss, so the phone can expect its focus back; the final loss in
    // the source test is 3.
    EXPECT_EQ(Taken(), Calls{"setAudioFocus(5,0)"});
    m_page->OnSystemPowerStateDone(1);
    EXPECT_EQ(Taken(), Calls{"setAudioFocus(1,1)"});
    EXPECT_EQ(m_page->GetAudioFocusState(), 1);
}

TEST_F(AndroidAutoTest, SourceChangesTellThePhoneItsFocus) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    m_page->OnSRCChanged(PANEL_ID_ANDROID_AUTO);
    // The traffic announcement flag makes no call of its own. It changes how the next source
    // change is told: 5, a passing loss, while it is set and 3, a final one, without it.
    m_page->SetRdsTAStatus(1);
    m_page->OnSRCChanged(0x3FFFF);
    m_page->SetRdsTAStatus(0);
    m_page->OnSRCChanged(0x3FFFF);
    EXPECT_EQ(Taken(), (Calls{"setAudioFocus(1,1)", "setAudioFocus(5,1)", "setAudioFocus(3,1)"}));
    // The page's state has its own numbering: the loss sent to the phone as 3 is kept as 4.
    EXPECT_EQ(m_page->GetAudioFocusState(), 4);
    m_page->OnNativeNaviMsg(1, 1);
    // The high word picks the kind of loss: 0x10001 sends 6, plain 1 sends 5, and 0 gives the
    // focus back with 1.
    m_page->OnNativeNaviMsg(2, 0x10001);
    m_page->OnNativeNaviMsg(2, 1);
    m_page->OnNativeNaviMsg(2, 0);
    EXPECT_EQ(Taken(),
              (Calls{"setNaviFocus(1)", "setAudioFocus(6,0)", "setAudioFocus(5,0)", "setAudioFocus(1,0)"}));
}

TEST_F(AndroidAutoTest, DrivingStateAndNightModeReachThePhone) {
    ASSERT_NO_FATAL_FAILURE(Make());
    // No phone is connected in this test; these reports go to the library regardless.
    Taken();
    // A brake change makes two reports: brake off gives driving status 31, brake on gives 0.
    m_page->OnParkingBrakeChange(0);
    m_page->OnParkingBrakeChange(1);
    m_page->SetNightMode(1);
    m_page->SetAutoStart(0);
    EXPECT_EQ(Taken(),
              (Calls{"reportParkingBrakeData(0)", "reportDrivingStatusData(31)", "reportParkingBrakeData(1)",
                     "reportDrivingStatusData(0)", "reportNightModeData(1)", "setAutoStart(0)"}));
}

// ---- keys ------------------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, UnitKeysBecomeAndroidAutoKeysWhileConnected) {
    struct Row {
        DWORD key, event;
        Calls calls;
    };
    // Event 2 is a press and 1 a release; key 250 is released by 16 as well. Keys 625 and 626 act
    // on event 8, sending down and up together. Empty lists are keys the connected page accepts
    // without telling the phone. The codes sent here are among those registered at start-up.
    const Row rows[] = {
        {119, 2, {"onKeyEvent(127,1)"}},
        {119, 1, {"onKeyEvent(127,0)"}},
        {207, 2, {"onKeyEvent(126,1)"}},
        {207, 8, {}},
        {407, 2, {"onKeyEvent(87,1)"}},
        {412, 1, {"onKeyEvent(88,0)"}},
        {624, 2, {"onKeyEvent(5,1)"}},
        {250, 2, {"onKeyEvent(84,1)"}},
        {250, 16, {"onKeyEvent(84,0)"}},
        {250, 1, {"onKeyEvent(84,0)"}},
        {625, 8, {"onKeyEvent(65540,1)", "onKeyEvent(65540,0)"}},
        {626, 8, {"onKeyEvent(65540,1)", "onKeyEvent(65540,0)"}},
        {625, 2, {}},
        {999, 2, {}},
    };
    ASSERT_NO_FATAL_FAILURE(Make());
    Enter();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.key << "/" << r.event);
        // Returning false leaves the key to the rest of the unit, which must still get it when no
        // phone is there.
        EXPECT_FALSE(m_page->OnKey(r.key, r.event)); // not connected: nobody hears it
        EXPECT_TRUE(Taken().empty());
    }
    Connected();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.key << "/" << r.event);
        // True even for the unknown key 999: a connected page takes the key whether or not a code
        // is sent.
        EXPECT_TRUE(m_page->OnKey(r.key, r.event));
        EXPECT_EQ(Taken(), r.calls);
    }
    // The voice key during the unit's own speech is swallowed; the phone key during a voice session
    // is the phone's voice key.
    m_page->OnSpeechStart();
    EXPECT_TRUE(m_page->OnKey(250, 2));
    EXPECT_TRUE(Taken().empty());
    m_page->OnSpeechTerminate();
    Phone("voice 1");
    Taken();
    EXPECT_TRUE(m_page->OnKey(625, 8));
    // Code 84 is what the voice key 250 sends; outside a session the same phone key gives 65540.
    EXPECT_EQ(Taken(), (Calls{"onKeyEvent(84,1)", "onKeyEvent(84,0)"}));
}

// ---- the page ------------------------------------------------------------------------------------------

TEST_F(AndroidAutoTest, ShownPageAsksForTheProjectionAndGivesItBackWhenLeft) {
    ASSERT_NO_FATAL_FAILURE(Make());
    Connected();
    Enter();
    Clear();
    m_page->Render();
    // The first picture asks for nothing; the request comes with a Render more than 100 ms after
    // entry.
    EXPECT_TRUE(Taken().empty());
    // Moves the clock without running the message queue, so the request can only come from the
    // Render that follows.
    plat::AdvanceClock(101);
    m_page->Render();
    EXPECT_EQ(Taken(), Calls{"setVideoFocus(1,0)"});
    EXPECT_TRUE(Logged("setVideoFocus: VIDEO_FOCUS_PROJECTED 1\r\n"));
    EXPECT_FALSE(m_page->CanQuit()); // within 2 s of entry with the projection asked for
    // The phone starts its picture: the hint goes.
    Settle();
    EXPECT_TRUE(m_page->IsVideoPlaying());
    EXPECT_FALSE(m_page->IsHintShown());
    // The library's own view is asked as well, so page and phone must agree on the projection.
    EXPECT_NE(Control("status").second.find("projecting 1"), std::string::npos);
    // Together with the 101 ms above this is past the two seconds during which the page refuses to
    // be left.
    plat::AdvanceClock(2000);
    EXPECT_TRUE(m_page->CanQuit());
    m_page->OnQuitPanel(0, 0, nullptr);
    EXPECT_EQ(Taken(), Calls{"setVideoFocus(2,0)"});
    // The picture is stopped by a callback from the library's thread, so the flag is right only
    // after settling.
    Settle();
    EXPECT_FALSE(m_page->IsVideoPlaying());
}

TEST_F(AndroidAutoTest, HintPictureThenTextInThreeLanguages) {
    struct Row {
        int language;
        const char* name;
    };
    const Row rows[] = {{LANGUAGE_ENGLISH, "androidauto_hint_en"},
                        {LANGUAGE_PERSIAN, "androidauto_hint_fa"},
                        {LANGUAGE_CHINESE_SIMPLIFIED, "androidauto_hint_zh"}};
    ASSERT_NO_FATAL_FAILURE(Make());
    // A global that outlives the page, so it is kept and put back after the loop.
    const DWORD savedBase = g_dwLanguageBase;
    // The first five seconds: the picture alone.
    Enter();
    Clear();
    m_page->Render();
    reftest::ExpectMatchesReference(m_gl.ReadImage(), "androidauto_picture");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
        // Texts are numbered in blocks of 1000 per language; the setting word and this base must
        // change together.
        g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
        // Entering again restarts the five seconds of the picture, so each language passes through
        // the same phase change.
        Enter();
        // One millisecond past the picture's time, so the next Render draws the hint text.
        plat::AdvanceClock(5001);
        // Created before Render, so it records this picture's texts and none of the previous
        // language's.
        gltest::TextDrawLog texts;
        Clear();
        m_page->Render();
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
        EXPECT_EQ(texts.Records().size(), 3u);
        // Checks that no text runs out of its control or off the 800 by 480 screen, which a longer
        // translation could cause.
        EXPECT_EQ(std::vector<std::string>{}, gltest::TextOutsideControls(texts.Records(), 800, 480));
    }
    g_dwLanguageBase = savedBase;
}

} // namespace
