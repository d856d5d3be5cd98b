/*
 * Tests the bus through which other processes reach the program's windows over a Unix socket, and
 * the way back to windows that clients register. The fixture starts a server in a fresh directory
 * and creates a top-level window with a child; their procedure, BusTestProc, stores what arrives
 * in the list behind g_seen. Requests that need an answer from a window come from a second thread,
 * because the test thread must dispatch messages meanwhile. Further tests send raw broken records,
 * keep a window's thread busy to see sends time out or be withdrawn, and check the record codec.
 * The last ones follow messages from the program out to a client.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "platform/WindowBus.h"
#include "platform/testing/WindowTest.h"

// Handed to posix_spawn, so that the tool runs with the environment of the test.
extern char** environ;

namespace {

using plat::BusClient;
namespace bus = plat::bus;

constexpr UINT kPowerOperationExt = 0x8982;
constexpr UINT kResumeMainUI = 0x8983;
constexpr UINT kGetReverseMode = 0x8996; // answers the handler's result
constexpr UINT kNaviUpdateText = 0x8984; // lParam is a text
constexpr UINT kShowMessageBox = 0x891B; // lParam is a request record
// The message numbers the server is told to let in. The two whose lParam is a pointer are left
// out, since an address from another process means nothing here.
const UINT kScalar[] = {kPowerOperationExt, kResumeMainUI, kGetReverseMode};

const WCHAR kHiddenClass[] = u"MIREVOUI";
const WCHAR kHiddenTitle[] = u"MirevoUI";
const WCHAR kUiClass[] = u"MAIN_UI_WINDOW";

// One handled message with everything copied out of it, so that tests can look at it after the
// handler has returned.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD senderPid;
    ULONG_PTR dwData = 0;
    std::vector<uint8_t> bytes;
    // Tells a null data pointer from an empty block, as bytes is empty in both cases.
    bool nullData = false;
};

// A window procedure has no place for a test object, so the running fixture lends its list here.
// Null outside a test, and BusTestProc then stores nothing.
std::vector<Seen>* g_seen = nullptr;

// Stores what a test may have sent and leaves the messages that windows receive in their normal
// life to the default handling, so that tests can count entries exactly. A consequence is that
// WM_DESTROY leaves no entry; a test has to look at the window itself.
LRESULT BusTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY || m == WM_PAINT || m == WM_SHOWWINDOW ||
        m == WM_WINDOWPOSCHANGED || m == WM_ERASEBKGND || m == WM_SIZE || m == WM_MOVE || m == WM_ACTIVATE ||
        m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_NULL)
        return DefWindowProc(h, m, w, l);
    if (!g_seen) return 0;
    // The sender is asked for here because it is known only while the message is being handled.
    Seen s{h, m, w, l, plat::GetBusSenderPid()};
    if (m == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        s.dwData = cds->dwData;
        s.nullData = cds->lpData == nullptr;
        // The block belongs to the sender and is valid only during the call, so it is copied.
        if (cds->lpData) {
            const auto* p = static_cast<const uint8_t*>(cds->lpData);
            s.bytes.assign(p, p + cds->cbData);
        }
        g_seen->push_back(std::move(s));
        // One more than the size, so that an empty block still answers 1 and differs from a
        // message nobody handled: 5 bytes answer 6.
        return static_cast<LRESULT>(cds->cbData) + 1;
    }
    g_seen->push_back(std::move(s));
    if (m == kGetReverseMode) return static_cast<LRESULT>(w) * -2; // sign survives the trip
    return 0;
}

// Owns the server, the two windows and the list of seen messages. The windows belong to the test
// thread, so their handlers run only while that thread dispatches.
class WindowBus : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const WCHAR* name : {kHiddenClass, kUiClass})
            ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(name, BusTestProc));
        g_seen = &m_seen;
        char tmpl[] = "/tmp/windowbus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = plat::WindowBusPath(m_dir);
        m_hidden = CreateWindowEx(0, kHiddenClass, kHiddenTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        m_ui = CreateWindowEx(0, kUiClass, u"Main UI Window", WS_CHILD | WS_VISIBLE, 0, 0, 799, 480, m_hidden,
                              nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hidden && m_ui);
        Drain();
        // Drops what creating the windows has left, so each test starts with an empty list. The
        // server starts after this, when the windows can already be found.
        m_seen.clear();
        ASSERT_TRUE(m_server.Start(m_path, kScalar));
    }
    void TearDown() override {
        // Stopped before the windows go, so no request meets a half-removed window. Stopping also
        // removes the socket file, without which the directory could not be deleted below.
        m_server.Stop();
        if (IsWindow(m_hidden)) DestroyWindow(m_hidden);
        Drain();
        // The list is a member of the fixture; after the last dispatch nothing may point to it.
        g_seen = nullptr;
        ::rmdir(m_dir.c_str());
        plat::UseRealClock();
    }
    static void Drain() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }
    // Runs fn on a client thread with its own connection; this thread handles its messages meanwhile.
    void RunClient(const std::function<void(BusClient&)>& fn) {
        std::atomic<bool> done{false};
        DWORD me = GetCurrentThreadId();
        std::thread t([&] {
            BusClient c;
            EXPECT_TRUE(c.Connect(m_path));
            fn(c);
            // Set before the wake-up message. The other way round the loop could wake, still see
            // false and then wait without end.
            done.store(true);
            PostThreadMessage(me, WM_NULL, 0, 0); // wakes the loop below
        });
        while (!done.load()) {
            // Waits without a time limit, so it depends on the message the client thread posts at
            // its end.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
            Drain();
        }
        t.join();
        // Handles what the client posted just before it finished.
        Drain();
    }
    // Runs the windowbus tool as another process; returns its pid and exit status.
    pid_t RunTool(const std::vector<std::string>& args, int* status) {
        // The first entry is the program itself, as argv[0] by custom; the socket path lets the
        // tool find this test's server.
        std::vector<std::string> all = {MIREVO_WINDOWBUS_TOOL, "--socket", m_path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in all, which must not change from here until the
        // process is started.
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // On failure the caller gets pid 0, and its status keeps the value it had.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
        int st = 0;
        // Blocks without dispatching, so the tool is used here for posts, which need no answer
        // from the windows of this thread.
        waitpid(pid, &st, 0);
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return pid;
    }

    std::string m_dir;
    std::string m_path;
    HWND m_hidden = nullptr;
    HWND m_ui = nullptr;
    std::vector<Seen> m_seen;
    plat::WindowBusServer m_server;
};

TEST_F(WindowBus, SocketIsPrivateToTheUser) {
    struct stat st {};
    ASSERT_EQ(::lstat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second server on the same path leaves the running one alone.
    plat::WindowBusServer other;
    EXPECT_FALSE(other.Start(m_path, kScalar));
    // A new connection shows that the first server still listens and answers after the second was
    // turned away.
    BusClient c;
    ASSERT_TRUE(c.Connect(m_path));
    EXPECT_NE(c.FindWindow(kHiddenClass, nullptr), 0u);
}

TEST_F(WindowBus, AnotherProcessPostsToTheHiddenWindowByClassAndTitle) {
    int status = -1;
    // The class is given in lower case on purpose: class names match whatever their case.
    pid_t byClass = RunTool({"--class", "mirevoui", "post", "0x8982", "3", "0"}, &status);
    ASSERT_GT(byClass, 0);
    ASSERT_EQ(status, 0);
    pid_t byTitle = RunTool({"--title", "MirevoUI", "post", "0x8983", "7", "9"}, &status);
    ASSERT_EQ(status, 0);
    // A local message after them: its handler sees no bus sender. All three are retrieved before
    // any is dispatched.
    PostMessage(m_hidden, kPowerOperationExt, 5, 0);
    std::vector<MSG> got;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        got.push_back(m);
    // Dispatching after all were retrieved shows that the sender belongs to each message and not
    // to the one fetched last.
    for (const MSG& g : got)
        DispatchMessage(&g);
    ASSERT_EQ(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[0].hwnd, m_hidden);
    EXPECT_EQ(m_seen[0].msg, kPowerOperationExt);
    EXPECT_EQ(m_seen[0].wParam, 3u);
    EXPECT_EQ(m_seen[0].senderPid, static_cast<DWORD>(byClass));
    EXPECT_EQ(m_seen[1].msg, kResumeMainUI);
    EXPECT_EQ(m_seen[1].wParam, 7u);
    EXPECT_EQ(m_seen[1].lParam, 9);
    EXPECT_EQ(m_seen[1].senderPid, static_cast<DWORD>(byTitle));
    EXPECT_EQ(m_seen[2].wParam, 5u);
    EXPECT_EQ(m_seen[2].senderPid, 0u);
    // Outside a handler there is no sender either.
    EXPECT_EQ(plat::GetBusSenderPid(), 0u);
}

TEST_F(WindowBus, ToolReportsRefusalAndMissingWindow) {
    plat::LogCapture log;
    int status = -1;
    // This number is not in kScalar, so the server refuses it and the tool ends with status 1.
    RunTool({"--class", "MIREVOUI", "post", "0x8984", "0", "0x1234"}, &status);
    EXPECT_EQ(status, 1);
    RunTool({"--class", "NOSUCH", "post", "0x8982", "0", "0"}, &status);
    EXPECT_EQ(status, 1);
    Drain();
    EXPECT_TRUE(m_seen.empty());
    EXPECT_TRUE(log.Contains("message 0x8984 from pid"));
}

TEST_F(WindowBus, PointerCarryingMessagesAreRefused) {
    plat::LogCapture log;
    struct Case {
        UINT msg;
        // Chooses between SendMessage and PostMessage, so that both ways in are seen to refuse.
        bool send;
    };
    // Besides messages known to carry pointers, the number of a registered message is refused too:
    // such messages are accepted by name.
    const Case cases[] = {{kNaviUpdateText, false},
                          {kShowMessageBox, true},
                          {WM_COPYDATA, false},
                          {WM_DEVICECHANGE, false},
                          {WM_SETTEXT, true},
                          {WM_DESTROY, false},
                          {RegisterWindowMessage(u"BusTestNumeric"), false}};
    RunClient([&](BusClient& c) {
        uint64_t w = c.FindWindow(kHiddenClass, nullptr);
        ASSERT_NE(w, 0u);
        for (const Case& k : cases) {
            int64_t r = 0;
            bool ok = k.send ? c.SendMessage(w, k.msg, 1, 0x7fff0000, 100, &r)
                             : c.PostMessage(w, k.msg, 1, 0x7fff0000);
            EXPECT_FALSE(ok) << std::hex << k.msg;
            EXPECT_EQ(c.LastStatus(), bus::kRefused) << std::hex << k.msg;
        }
    });
    EXPECT_TRUE(m_seen.empty());
    // Needed for the WM_DESTROY case, which BusTestProc does not store: an empty list alone would
    // not show that the window survived.
    EXPECT_TRUE(IsWindow(m_hidden));
    EXPECT_TRUE(log.Contains("message 0x8984 from pid"));
    EXPECT_TRUE(log.Contains("not a scalar message"));
}

TEST_F(WindowBus, SendAnswersTheHandlersResult) {
    std::vector<int64_t> results;
    RunClient([&](BusClient& c) {
        uint64_t w = c.FindWindow(nullptr, kHiddenTitle);
        for (uint64_t wp : {21ull, 0ull}) {
            // Preset to a value no answer has, so that the 0 of the second round is known to come
            // from the handler.
            int64_t r = 99;
            EXPECT_TRUE(c.SendMessage(w, kGetReverseMode, wp, 0, 1000, &r));
            results.push_back(r);
        }
    });
    EXPECT_EQ(results, (std::vector<int64_t>{-42, 0}));
    ASSERT_EQ(m_seen.size(), 2u);
    // The client is a thread of this process, hence its own pid.
    EXPECT_EQ(m_seen[0].senderPid, static_cast<DWORD>(getpid()));
}

TEST_F(WindowBus, ChildWindowReachedThroughItsParent) {
    RunClient([&](BusClient& c) {
        uint64_t top = c.FindWindow(kHiddenClass, kHiddenTitle);
        uint64_t ui = c.FindChildWindow(top, kUiClass, nullptr);
        ASSERT_NE(ui, 0u);
        EXPECT_NE(ui, top);
        EXPECT_EQ(c.FindWindow(kUiClass, nullptr), 0u); // not a top-level window
        EXPECT_EQ(c.FindChildWindow(top, u"NoSuchClass", nullptr), 0u);
        EXPECT_TRUE(c.PostMessage(ui, kPowerOperationExt, 1, 2));
        // A number that is no window is answered with its own status, different from a refused
        // message.
        EXPECT_FALSE(c.PostMessage(0x12345678, kPowerOperationExt, 1, 2));
        EXPECT_EQ(c.LastStatus(), bus::kNoWindow);
    });
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].hwnd, m_ui);
}

TEST_F(WindowBus, RegisteredMessagesGoByName) {
    const WCHAR kName[] = u"UWM_BUSTEST_CONNECTED-{7049499B-0480-44f9-BF71-4AE91FA0443C}";
    // Registered before the client asks; the bus finds names the program already knows.
    UINT id = RegisterWindowMessage(kName);
    plat::LogCapture log;
    RunClient([&](BusClient& c) {
        uint64_t w = c.FindWindow(kHiddenClass, nullptr);
        // Differs from the registered name in upper and lower case and still reaches the same
        // message.
        EXPECT_TRUE(c.PostRegisteredMessage(
            w, u"uwm_bustest_connected-{7049499B-0480-44F9-BF71-4AE91FA0443C}", 4, 5));
        EXPECT_FALSE(c.PostRegisteredMessage(w, u"UWM_BUSTEST_NEVER_REGISTERED", 0, 0));
        EXPECT_EQ(c.LastStatus(), bus::kUnknownName);
    });
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].msg, id);
    EXPECT_EQ(m_seen[0].wParam, 4u);
    EXPECT_EQ(m_seen[0].lParam, 5);
    // A name the program never registered is not registered by a peer's asking either.
    EXPECT_TRUE(log.Contains("has not registered"));
}

TEST_F(WindowBus, CopyDataBytesArriveIntact) {
    // The largest block allowed, to show that the limit itself is still accepted.
    std::vector<uint8_t> big(bus::kMaxCopyData);
    // The product alone repeats every 256 bytes; mixing in i >> 8 makes neighbouring blocks
    // differ, so a shifted or repeated piece would be noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 8));
    const uint8_t small[] = {0, 1, 0xFF, 0x80, 0};
    std::vector<int64_t> results;
    RunClient([&](BusClient& c) {
        uint64_t w = c.FindWindow(kHiddenClass, nullptr);
        int64_t r = 0;
        EXPECT_TRUE(c.SendCopyData(w, 0xDEADBEEFCAFEull, big.data(), big.size(), 1000, &r));
        results.push_back(r);
        EXPECT_TRUE(c.SendCopyData(w, 7, small, sizeof(small), 1000, &r));
        results.push_back(r);
        EXPECT_TRUE(c.SendCopyData(w, 8, nullptr, 0, 1000, &r));
        results.push_back(r);
        // One byte over the limit fails without reaching the window, which is why three messages
        // are seen and not four.
        std::vector<uint8_t> over(bus::kMaxCopyData + 1);
        EXPECT_FALSE(c.SendCopyData(w, 9, over.data(), over.size(), 1000, &r));
    });
    ASSERT_EQ(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[0].msg, static_cast<UINT>(WM_COPYDATA));
    EXPECT_EQ(m_seen[0].wParam, 0u);
    EXPECT_EQ(m_seen[0].dwData, static_cast<ULONG_PTR>(0xDEADBEEFCAFEull));
    EXPECT_TRUE(m_seen[0].bytes == big);
    EXPECT_EQ(m_seen[0].senderPid, static_cast<DWORD>(getpid()));
    EXPECT_EQ(m_seen[1].bytes, std::vector<uint8_t>(small, small + sizeof(small)));
    EXPECT_TRUE(m_seen[2].nullData);
    // Each answer is the size plus one: 5 + 1 = 6 for the small block and 0 + 1 = 1 for the empty
    // one.
    EXPECT_EQ(results, (std::vector<int64_t>{static_cast<int64_t>(big.size()) + 1, 6, 1}));
}

// ---- malformed records on a raw connection ------------------------------------------------------------
class RawPeer {
  public:
    // Connects without BusClient, so that a test can send bytes the client would never produce.
    // The socket type keeps packet borders, so one send is one record. A failed connection leaves
    // the descriptor at -1, which ok reports.
    explicit RawPeer(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.c_str(), path.size());
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool Send(const std::vector<uint8_t>& b) {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed result instead of a
        // SIGPIPE that would end the test program.
        return ::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // The next reply record; false when the connection closed.
    bool Reply(bus::Record* r) {
        // The extra byte keeps a reply over the limit from being cut down to exactly the allowed
        // size.
        std::vector<uint8_t> buf(bus::kMaxRecord + 1);
        ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
        return n > 0 && bus::DecodeRecord(buf.data(), static_cast<size_t>(n), r, nullptr);
    }

  private:
    int m_fd = -1;
};

// Builds a valid post that names its window by class inside the record, so a raw peer needs no
// lookup before it. The malformed records are made by damaging one of these.
std::vector<uint8_t> PostRecord(uint32_t seq, UINT msg, WPARAM wp) {
    bus::Record r;
    r.kind = bus::kPost;
    r.seq = seq;
    r.flags = bus::kClassGiven;
    r.className = kHiddenClass;
    r.message = msg;
    r.wParam = wp;
    std::vector<uint8_t> b;
    bus::EncodeRecord(r, &b);
    return b;
}

TEST_F(WindowBus, MalformedRecordsAreDroppedAndTheConnectionLives) {
    plat::LogCapture log;
    std::vector<uint8_t> good = PostRecord(1, kPowerOperationExt, 1);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({good.begin(), good.begin() + 10}); // not even a header
    // Two bytes are one UTF-16 unit, so the record announces one letter more than it holds.
    bad.push_back({good.begin(), good.end() - 2});    // the class text cut short
    auto extra = good;
    extra.push_back(0);
    bad.push_back(extra); // bytes after the record
    auto magic = good;
    magic[0] ^= 0xFF;
    bad.push_back(magic);
    auto longText = good;
    longText[56] = 0xFF; // class length far beyond the bytes and the limit
    longText[57] = 0xFF;
    bad.push_back(longText);
    auto nul = good;
    // The class text starts right after the header; this makes its first letter zero.
    nul[bus::kHeaderSize] = 0;
    nul[bus::kHeaderSize + 1] = 0;
    bad.push_back(nul);                                               // a NUL would shorten the class name
    bad.push_back(std::vector<uint8_t>(bus::kMaxRecord + 100, 0x41)); // oversized packet
    std::vector<uint16_t> statuses;
    // The BusClient goes unused: RunClient serves here to keep the test thread dispatching while
    // the raw peer talks.
    RunClient([&](BusClient&) {
        RawPeer p(m_path);
        ASSERT_TRUE(p.ok());
        for (const auto& b : bad) {
            ASSERT_TRUE(p.Send(b));
            bus::Record r;
            // Each bad record is answered on the same connection, and the next one is sent over
            // it, so a peer can go on after a mistake.
            ASSERT_TRUE(p.Reply(&r));
            statuses.push_back(r.status);
        }
        // A valid record at the end shows that none of the damaged ones left the connection out of
        // step.
        ASSERT_TRUE(p.Send(PostRecord(2, kPowerOperationExt, 77)));
        bus::Record r;
        ASSERT_TRUE(p.Reply(&r));
        EXPECT_EQ(r.status, bus::kOk);
        EXPECT_EQ(r.seq, 2u);
    });
    EXPECT_EQ(statuses, std::vector<uint16_t>(bad.size(), bus::kBadRecord));
    ASSERT_EQ(m_seen.size(), 1u); // only the good one
    EXPECT_EQ(m_seen[0].wParam, 77u);
    EXPECT_TRUE(log.Contains("dropped: truncated"));
    EXPECT_TRUE(log.Contains("dropped: larger than"));
    EXPECT_TRUE(log.Contains("dropped: shorter than a header"));
}

TEST_F(WindowBus, PeerOfAnotherUserIsRefused) {
    // Frees the path, since a second server cannot start while the first is running there.
    m_server.Stop();
    plat::WindowBusServer strict;
    strict.SetOwnUidForTest(static_cast<uint32_t>(::getuid()) + 1); // we are "another user" to it
    ASSERT_TRUE(strict.Start(m_path, kScalar));
    plat::LogCapture log;
    // Connecting still works, as RunClient expects; the refusal shows in the requests that follow.
    RunClient([&](BusClient& c) {
        EXPECT_EQ(c.FindWindow(kHiddenClass, nullptr), 0u);
        EXPECT_FALSE(c.PostMessage(1, kPowerOperationExt, 1, 0));
    });
    strict.Stop();
    EXPECT_TRUE(m_seen.empty());
    EXPECT_TRUE(log.Contains("refused pid"));
}

// Peers that connect and leave at once, the bus stopped right after: a connection whose thread is
// stopped before it ran leaves nothing behind (the leak check of the sanitizer build sees it).
TEST_F(WindowBus, PeersLeavingAsTheBusStopsLeaveNothingBehind) {
    m_server.Stop();
    // Whether a peer's thread has run before the stop depends on timing, so many rounds are needed
    // to meet both cases.
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        plat::WindowBusServer server;
        ASSERT_TRUE(server.Start(m_path, kScalar));
        for (int peer = 0; peer < 4; ++peer) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path, m_path.c_str(), m_path.size());
            EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
            ::close(fd);
        }
        server.Stop();
        EXPECT_FALSE(server.IsRunning());
        // The socket file has to be gone after each round.
        struct stat st {};
        EXPECT_NE(::lstat(m_path.c_str(), &st), 0);
    }
}

TEST(WindowBusPeer, OnlyTheSameUserIsAllowed) {
    struct Case {
        plat::BusPeerCredential peer;
        uint32_t own;
        bool allowed;
    };
    // The user id decides: in {1234, 1001, 1000} the last number matches the own 1000, yet the
    // peer is refused. Root passes only when the program runs as root itself.
    const Case cases[] = {
        {{1234, 1000, 1000}, 1000, true},  {{1234, 0, 0}, 1000, false},    // root is another user too
        {{1234, 1001, 1000}, 1000, false}, {{0, 1000, 1000}, 1000, false}, // no process behind it
        {{1234, 0, 0}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::BusPeerAllowed(c.peer, c.own), c.allowed) << c.peer.uid;
}

// ---- sends that cannot be delivered ---------------------------------------------------------------------
// A window whose thread is busy: it notices the sent message arrive but handles it only when told.
struct BusyOwner {
    // The three events stay set once set, so it does not matter whether the waiting side gets
    // there before or after.
    HANDLE arrived = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE created = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HWND hwnd = nullptr;
    HANDLE thread = nullptr;
    // Closes the events but not the thread. The thread waits on them, so a test must have seen it
    // end before this object goes.
    ~BusyOwner() {
        CloseHandle(arrived);
        CloseHandle(release);
        CloseHandle(created);
    }
};

// Creates its window and then stands still with a sent message waiting, until release is set.
// After that it handles what is left, removes the window and ends.
DWORD BusyOwnerMain(LPVOID p) {
    auto* o = static_cast<BusyOwner*>(p);
    // Not visible: a paint would wake the wait below before anything was sent.
    o->hwnd = CreateWindowEx(0, kHiddenClass, u"Busy", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(o->created);
    // Returns when a message has been sent to this thread but does not handle it, which leaves the
    // sender waiting.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT); // something was sent to us
    SetEvent(o->arrived);
    WaitForSingleObject(o->release, INFINITE);
    MSG m;
    // Looking for messages also runs the handler of sent ones that still wait. A send that was not
    // withdrawn would therefore end up in the list of seen messages.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    // Done here because a window can be destroyed only by the thread that created it.
    DestroyWindow(o->hwnd);
    return 0;
}

TEST_F(WindowBus, SendTimesOutOnTheClockAndIsWithdrawn) {
    BusyOwner owner;
    owner.thread = CreateThread(nullptr, 0, BusyOwnerMain, &owner, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(owner.created, INFINITE), WAIT_OBJECT_0);
    // Atomic because it is read while the client runs; ok and status are plain and are read after
    // the join.
    std::atomic<bool> done{false};
    bool ok = true;
    uint16_t status = 0;
    std::thread client([&] {
        BusClient c;
        ASSERT_TRUE(c.Connect(m_path));
        uint64_t w = c.FindWindow(nullptr, u"Busy");
        int64_t r = 0;
        const uint8_t bytes[] = {1, 2, 3};
        ok = c.SendCopyData(w, 1, bytes, sizeof(bytes), 300, &r);
        status = c.LastStatus();
        done.store(true);
    });
    // Makes sure the send is under way before the clock moves, so that its 300 ms count from the
    // present tick.
    ASSERT_EQ(WaitForSingleObject(owner.arrived, INFINITE), WAIT_OBJECT_0);
    // One millisecond short of the limit: the client must still be waiting.
    plat::AdvanceClock(299);
    EXPECT_FALSE(done.load());
    plat::AdvanceClock(1);
    client.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(status, bus::kTimeout);
    // Released only after the client has its timeout, so the owner gets its chance to handle the
    // message when it should no longer be there.
    SetEvent(owner.release);
    ASSERT_EQ(WaitForSingleObject(owner.thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(owner.thread);
    EXPECT_TRUE(m_seen.empty()); // the withdrawn message never reached the handler
}

TEST_F(WindowBus, StopWithdrawsAWaitingSend) {
    BusyOwner owner;
    owner.thread = CreateThread(nullptr, 0, BusyOwnerMain, &owner, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(owner.created, INFINITE), WAIT_OBJECT_0);
    bool ok = true;
    std::thread client([&] {
        BusClient c;
        ASSERT_TRUE(c.Connect(m_path));
        uint64_t w = c.FindWindow(nullptr, u"Busy");
        const uint8_t bytes[] = {1, 2, 3};
        int64_t r = 0;
        // The clock is not moved in this test, so the 5000 ms never run out and stopping the
        // server is what ends the send.
        ok = c.SendCopyData(w, 1, bytes, sizeof(bytes), 5000, &r);
    });
    ASSERT_EQ(WaitForSingleObject(owner.arrived, INFINITE), WAIT_OBJECT_0);
    m_server.Stop(); // returns although the owner never handles the send
    client.join();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(m_server.IsRunning());
    struct stat st {};
    EXPECT_NE(::lstat(m_path.c_str(), &st), 0); // the socket is gone
    SetEvent(owner.release);
    ASSERT_EQ(WaitForSingleObject(owner.thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(owner.thread);
    EXPECT_TRUE(m_seen.empty());
}

// ---- the record codec -------------------------------------------------------------------------------------
TEST(WindowBusWire, RoundTripAndEveryTruncationRefused) {
    bus::Record r;
    r.kind = bus::kCopyData;
    // Four different bytes, so a wrong byte order would be noticed; the check of b[8] relies on
    // it.
    r.seq = 0x01020304;
    r.flags = bus::kClassGiven | bus::kTitleGiven;
    r.message = 0x4A;
    r.timeoutMs = 500;
    r.wParam = 0x1122334455667788ull;
    r.lParam = static_cast<uint64_t>(-5);
    r.window = 0x500001;
    r.dwData = 0xABCDEF;
    r.className = u"MIREVOUI";
    r.title = u"Mirevo\u00e9UI";
    r.data = {9, 8, 7, 0, 6};
    std::vector<uint8_t> b;
    ASSERT_TRUE(bus::EncodeRecord(r, &b));
    // The texts have 8 and 9 letters of two bytes each and the data has 5 bytes, so the record is
    // the header plus 34 + 5 = 39 bytes.
    ASSERT_EQ(b.size(), bus::kHeaderSize + 2 * (8 + 9) + 5);
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'W');
    EXPECT_EQ(b[8], 0x04); // little-endian sequence
    bus::Record d;
    ASSERT_TRUE(bus::DecodeRecord(b.data(), b.size(), &d, nullptr));
    EXPECT_EQ(d.kind, r.kind);
    EXPECT_EQ(d.seq, r.seq);
    EXPECT_EQ(d.flags, r.flags);
    EXPECT_EQ(d.message, r.message);
    EXPECT_EQ(d.timeoutMs, r.timeoutMs);
    EXPECT_EQ(d.wParam, r.wParam);
    EXPECT_EQ(d.lParam, r.lParam);
    EXPECT_EQ(d.window, r.window);
    EXPECT_EQ(d.dwData, r.dwData);
    EXPECT_EQ(d.className, r.className);
    EXPECT_EQ(d.title, r.title);
    EXPECT_EQ(d.data, r.data);
    // Covers every shorter length from 0 up to one byte less than the whole, so cuts inside the
    // header, the texts and the data are all refused.
    for (size_t n = 0; n < b.size(); ++n) {
        std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<long>(n)); // exact-size buffer for ASan
        EXPECT_FALSE(bus::DecodeRecord(cut.data(), cut.size(), &d, nullptr)) << n;
    }
    bus::Record tooLong;
    // One letter over the limit: the encoder itself refuses it, before anything could be sent.
    tooLong.className.assign(bus::kMaxText + 1, u'a');
    std::vector<uint8_t> ignored;
    EXPECT_FALSE(bus::EncodeRecord(tooLong, &ignored));
    // The flags follow the four-byte sequence that starts at byte 8, so this replaces their lowest
    // byte.
    b[12] = 0x80; // an unknown flag
    std::string why;
    EXPECT_FALSE(bus::DecodeRecord(b.data(), b.size(), &d, &why));
    EXPECT_EQ(why, "unknown flags");
}

} // namespace

// ---- the outward direction: windows of client programs -------------------------------------------

namespace {

// One record as the client received it. The name is filled for registered messages and empty for
// plain numbers.
struct Delivered {
    UINT msg;
    std::u16string name;
    uint64_t wParam;
    uint64_t lParam;
    uint64_t dwData;
    std::vector<uint8_t> bytes;
};

// A client program's side: registers its window, then collects what the program sends it until
// WM_CLOSE arrives.
struct ClientWindow {
    // Written by the client's thread and read by the test while that thread runs. It stays 0 when
    // connecting or registering fails.
    std::atomic<uint64_t> token{0};
    // Not guarded: the test may read it only after joining the client's thread.
    std::vector<Delivered> got;
    void Run(const std::string& path, const WCHAR* cls, const WCHAR* title) {
        BusClient c;
        if (!c.Connect(path)) return;
        token.store(c.RegisterWindow(cls, title));
        for (int i = 0; i < 400; ++i) { // bounded: 400 waits of at most 50 ms
            bus::Record r;
            // False means either that 50 ms passed or that the connection is gone; the check below
            // tells the two apart.
            if (!c.WaitDelivery(&r, 50)) {
                if (!c.IsConnected()) return;
                continue;
            }
            got.push_back({r.message, r.name, r.wParam, r.lParam, r.dwData, r.data});
            if (r.message == WM_CLOSE) return;
        }
    }
};

// Gives up after 2000 waits of a millisecond, about 2 s, so the caller has to check that the token
// is not 0.
void WaitForToken(const ClientWindow& w) {
    for (int i = 0; i < 2000 && w.token.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the other thread, not the clock
}

} // namespace

TEST_F(WindowBus, ClientWindowIsFoundShownAndReceivesWhatTheProgramSends) {
    ClientWindow client;
    std::thread t([&] { client.Run(m_path, u"Ferrimo", u"Ferrimo"); });
    WaitForToken(client);
    ASSERT_NE(client.token.load(), 0u);
    HWND h = FindWindow(u"Ferrimo", u"Ferrimo");
    ASSERT_NE(h, nullptr);
    // The token the client got is the value of the window handle, so either side can name the
    // window to the other.
    EXPECT_EQ(reinterpret_cast<uint64_t>(h), client.token.load());
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(getpid())); // the peer's process: here, this one
    EXPECT_FALSE(IsWindowVisible(h));

    const UINT named = RegisterWindowMessage(u"UWM_TEST_START-{0000}");
    EXPECT_TRUE(PostMessage(h, named, 0x11, 0x22));
    const uint8_t bytes[32] = {2, 0, 0, 0, 9};
    COPYDATASTRUCT cds{0, sizeof bytes, const_cast<uint8_t*>(bytes)};
    // The 1 says that the record went out, not what the client made of it; a dropped one answers
    // 0.
    EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    EXPECT_FALSE(PostMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"pointer"))); // may carry a pointer
    // A broadcast reaches windows of clients as well, so the same message arrives a second time
    // with wParam 7.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, named, 7, 0));
    EXPECT_TRUE(SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetTopWindow(nullptr), h);
    EXPECT_TRUE(SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(h));
    // Not in kScalar and still delivered: that list limits what comes in, not what goes out.
    EXPECT_TRUE(PostMessage(h, 0x7001, 5, 0));
    EXPECT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
    // The client ends on the WM_CLOSE just posted; from here its list can be read.
    t.join();

    struct Want {
        UINT msg;
        const char16_t* name;
        uint64_t wParam;
    };
    // Deliveries come in the order of the calls above. Names arrive in lower case, showing and
    // hiding the window appear as WM_SHOWWINDOW with 1 and 0, and the refused WM_SETTEXT has left
    // no entry.
    const Want want[] = {{named, u"uwm_test_start-{0000}", 0x11},
                         {WM_COPYDATA, u"", 0},
                         {named, u"uwm_test_start-{0000}", 7},
                         {WM_SHOWWINDOW, u"", 1},
                         {WM_SHOWWINDOW, u"", 0},
                         {0x7001, u"", 5},
                         {WM_CLOSE, u"", 0}};
    ASSERT_EQ(client.got.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(client.got[i].msg, want[i].msg);
        EXPECT_EQ(client.got[i].name, want[i].name);
        EXPECT_EQ(client.got[i].wParam, want[i].wParam);
    }
    EXPECT_EQ(client.got[0].lParam, 0x22u);
    EXPECT_EQ(client.got[1].bytes, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    // The window goes with the client's connection.
    m_server.Stop();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(FindWindow(u"Ferrimo", nullptr), nullptr);
}

TEST_F(WindowBus, ClientMayRemoveOnlyItsOwnWindows) {
    // Both clients are used on the test thread, which dispatches nothing meanwhile: registering
    // and removing windows must be answered without its help.
    BusClient a;
    BusClient b;
    ASSERT_TRUE(a.Connect(m_path));
    ASSERT_TRUE(b.Connect(m_path));
    uint64_t wa = a.RegisterWindow(u"VelsorClient", u"Velsor");
    ASSERT_NE(wa, 0u);
    // A window needs a class; without one the client gets 0.
    EXPECT_EQ(a.RegisterWindow(nullptr, u"no class"), 0u);
    EXPECT_FALSE(b.UnregisterWindow(wa));
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(wa)));
    // The program's own windows can be found by clients but not removed by them.
    EXPECT_FALSE(b.UnregisterWindow(reinterpret_cast<uint64_t>(m_hidden))); // the program's own
    EXPECT_TRUE(IsWindow(m_hidden));
    EXPECT_TRUE(a.UnregisterWindow(wa));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(wa)));
}

TEST_F(WindowBus, ClientThatStopsReadingCostsTheSenderNothing) {
    BusClient c;
    ASSERT_TRUE(c.Connect(m_path));
    uint64_t token = c.RegisterWindow(u"Hung", u"Hung");
    ASSERT_NE(token, 0u);
    HWND h = reinterpret_cast<HWND>(token);
    plat::LogCapture log;
    // The client reads nothing: the socket fills, later messages are dropped, nothing blocks.
    std::vector<uint8_t> big(60000, 0xAB);
    // 200 sends of 60000 bytes are 12 MB, more than the socket takes in while nobody reads.
    COPYDATASTRUCT cds{1, static_cast<DWORD>(big.size()), big.data()};
    int dropped = 0;
    for (int i = 0; i < 200; ++i)
        if (SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) == 0) ++dropped;
    // How many fit depends on the socket's buffer, so the test asks only that some were dropped.
    EXPECT_GT(dropped, 0);
    EXPECT_TRUE(log.Contains("does not read"));
}
