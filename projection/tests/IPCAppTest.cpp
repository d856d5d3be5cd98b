// The web-link client's JSON link: what each message does (a table of messages, their result and
// the listener call or the log line), messages read past their end, the queues in both
// directions and a sender the page did not start.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Unit.h"
#include "projection/IPCApp.h"

namespace {

// Turns a callback into text such as "init true", so a case can compare it with one string. The
// list has no lock: the queue tests read it after waiting on the event that Add sets, which is
// what orders the reader thread's write before the test's read.
struct Recorder : IIPCAppListener {
    std::vector<std::string> calls;
    // Auto-reset and unsignalled at first, so a successful wait uses the signal up. Two calls with
    // no wait between them leave a single signal, so the number of calls has to be read from the
    // list.
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ~Recorder() override { CloseHandle(event); }
    void Add(const char* what, bool v) {
        // The entry goes in before the event is set; the other way round a woken test could look
        // at the list before the call is in it.
        calls.push_back(std::string(what) + (v ? " true" : " false"));
        SetEvent(event);
    }
    void OnInit(bool v) override { Add("init", v); }
    void OnConnect(bool v) override { Add("connect", v); }
    void OnWindowStatus(bool v) override { Add("window", v); }
};

// Builds the bytes as they stand in a queue message. With nul true an empty text still gives one
// byte, the terminator; with nul false the last byte is the last character, which is how the
// missing-terminator case is made.
std::vector<uint8_t> Msg(const std::string& text, bool nul = true) {
    std::vector<uint8_t> v(text.begin(), text.end());
    if (nul) v.push_back(0);
    return v;
}

TEST(IPCApp, EachMessageIsCarriedOutOrRefusedWithItsLine) {
    struct Case {
        // A std::string and not a char pointer, because two cases carry a NUL in the middle and
        // everything after it has to reach Msg.
        std::string text;
        bool nul;
        bool done;
        const char* call; // the listener's call, or null
        const char* line; // the log line's beginning, or null
    } cases[] = {
        {R"({"cmd": "Init", "param": {"init": true}})", true, true, "init true", nullptr},
        {R"({"cmd": "Init", "param": {"init": false}})", true, true, "init false", nullptr},
        {R"({"cmd": "Connect", "param": {"connect": true}})", true, true, "connect true", nullptr},
        {R"({"cmd": "WindowStatus", "param": {"show": false}})", true, true, "window false", nullptr},
        {R"({"param": {"show": true}, "cmd": "WindowStatus"})", true, true, "window true", nullptr},
        {R"({"cmd": "Connect", "param": {"connect": 1}})", true, false, nullptr,
         "[CIPCApp] Unable to Parse connect's type!"},
        {R"({"cmd": "Init", "param": {}})", true, false, nullptr, "[CIPCApp] Unable to Parse init! "},
        {R"({"cmd": "Show", "param": {"show": true}})", true, false, nullptr, "[CIPCApp] Bad CMD: 'Show'"},
        {R"({"cmd": 7, "param": {}})", true, false, nullptr, "[CIPCApp] Unable to Parse cmd's type!"},
        {R"({"param": {}})", true, false, nullptr, "[CIPCApp] Unable to Parse cmd!"},
        {R"({"cmd": "Init"})", true, false, nullptr, "[CIPCApp] Unable to Parse param!"},
        {R"({"cmd": "Init", "param": true})", true, false, nullptr,
         "[CIPCApp] Unable to Parse param's type!"},
        {R"({"cmd": "Init", "param": {"init": tr)", true, false, nullptr, "[CIPCApp] Unable to Parse pData!"},
        {"", true, false, nullptr, "[CIPCApp] Unable to Parse pData!"},
        {R"({"cmd": "Init", "param": {"init": true}})", false, false, nullptr, "refused: no terminating NUL"},
        // A NUL inside ends the text: the rest is no part of the command.
        {std::string(R"({"cmd": "Init", "param": {"init": true}})") + '\0' + "garbage", true, true,
         "init true", nullptr},
        {std::string(R"({"cmd": "Init", "par)") + '\0' + R"(am": {"init": true}})", true, false, nullptr,
         "[CIPCApp] Unable to Parse pData!"},
    };
    for (const Case& c : cases) {
        // The rows share one test body, so the trace is what tells which message a failure belongs
        // to.
        SCOPED_TRACE(c.text);
        // Listener and link are new for each row, so no call or remembered state passes to the
        // next one. The recorder is declared first and therefore outlives the link that points to
        // it.
        Recorder rec;
        CIPCApp app;
        app.SetListener(&rec);
        // Opened per row, so a line logged for an earlier message cannot satisfy this row's check.
        plat::LogCapture log;
        std::vector<uint8_t> m = Msg(c.text, c.nul);
        EXPECT_EQ(app.OnQueueData(m.data(), static_cast<DWORD>(m.size())), c.done ? TRUE : FALSE);
        if (c.call) {
            // Has to be fatal: the next line reads the first entry, which does not exist in an
            // empty list.
            ASSERT_EQ(rec.calls.size(), 1u);
            EXPECT_EQ(rec.calls[0], c.call);
        } else {
            EXPECT_TRUE(rec.calls.empty());
        }
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << c.line;
        }
    }
}

TEST(IPCApp, MessagesFillingTheQueuesBufferAreRefused) {
    Recorder rec;
    CIPCApp app;
    app.SetListener(&rec);
    const std::string head = R"({"cmd": "Init", "param": {"init": true}, "pad": ")";
    const size_t max = CIPCApp::kMaxMessage;
    // The limit itself is already too long: max - 1 bytes pass, max and max + 1 are refused. The
    // size counted includes the terminator.
    for (size_t total : {max - 1, max, max + 1}) {
        SCOPED_TRACE(total);
        // The 3 stands for the closing quote, the brace and the NUL that Msg adds: head + (total -
        // head - 3) + 2 + 1 gives exactly total.
        std::string text = head + std::string(total - head.size() - 3, 'x') + "\"}";
        std::vector<uint8_t> m = Msg(text); // total bytes with the NUL
        ASSERT_EQ(m.size(), total);
        // The recorder lives through all three sizes, so it is emptied to let the count below
        // speak for this size alone.
        rec.calls.clear();
        const BOOL done = app.OnQueueData(m.data(), static_cast<DWORD>(m.size()));
        EXPECT_EQ(done, total < CIPCApp::kMaxMessage ? TRUE : FALSE);
        EXPECT_EQ(rec.calls.size(), total < CIPCApp::kMaxMessage ? 1u : 0u);
    }
}

TEST(IPCApp, WindowStatusIsRememberedAndGatesShowWindow) {
    Recorder rec;
    CIPCApp app;
    app.SetListener(&rec);
    EXPECT_FALSE(app.ShowWindow(true)) << "nothing sent before the client reported its window";
    auto m = Msg(R"({"cmd": "WindowStatus", "param": {"show": true}})");
    ASSERT_TRUE(app.OnQueueData(m.data(), static_cast<DWORD>(m.size())));
    EXPECT_TRUE(app.IsClientWindowShown());
    // The number 0 is not accepted in place of false. Had it been converted, the shown state would
    // now read false.
    m = Msg(R"({"cmd": "WindowStatus", "param": {"show": 0}})");
    EXPECT_FALSE(app.OnQueueData(m.data(), static_cast<DWORD>(m.size())));
    EXPECT_TRUE(app.IsClientWindowShown()) << "a refused message changes nothing";
}

// Runs the opened link over real message queues with the test as the client: it writes to the
// queue the link reads and reads from the queue the link writes.
class IPCAppQueues : public ::testing::Test {
  protected:
    void SetUp() override {
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ASSERT_TRUE(m_app.Open(&m_rec));
        // Zero for the message count sets no limit on how many may wait. ALLOW_BROKEN lets one end
        // exist and be written while the other end is not open.
        MSGQUEUEOPTIONS o{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN, 0,
                          CIPCApp::kMaxMessage, FALSE};
        m_toProgram = CreateMsgQueue(u"NubrelClientMsgQ", &o);
        // The same options serve both queues; this flag alone changes, making the second handle a
        // read end.
        o.bReadAccess = TRUE;
        m_fromProgram = CreateMsgQueue(u"NubrelAppMsgQ", &o);
        ASSERT_TRUE(m_toProgram && m_fromProgram);
    }
    void TearDown() override {
        // The link closes first, which ends its reader thread while the queues, the recorder and
        // the unit still exist.
        m_app.Close();
        CloseMsgQueue(m_toProgram);
        CloseMsgQueue(m_fromProgram);
        m_unit.reset();
    }
    bool Write(const std::vector<uint8_t>& m) {
        // The cast is there because the queue call takes a non-const pointer. The timeout of 0
        // makes a write that cannot be done at once fail, so a test does not hang on it.
        return WriteMsgQueue(m_toProgram, const_cast<uint8_t*>(m.data()), static_cast<DWORD>(m.size()), 0, 0);
    }
    // The reader thread's call for the next message (real time: nothing here sleeps).
    bool WaitCall() { return WaitForSingleObject(m_rec.event, 5000) == WAIT_OBJECT_0; }
    // Takes the next command without waiting. "-" means the read failed, as it does on an empty
    // queue, and "unterminated" means a message came without its closing NUL; neither can be
    // mistaken for JSON.
    std::string ReadProgram() {
        std::vector<char> buf(CIPCApp::kMaxMessage);
        DWORD n = 0;
        DWORD flags = 0;
        if (!ReadMsgQueue(m_fromProgram, buf.data(), CIPCApp::kMaxMessage, &n, 0, &flags)) return "-";
        // The length is tested first, since n - 1 would wrap around for an empty message.
        if (n == 0 || buf[n - 1] != 0) return "unterminated";
        return std::string(buf.data(), n - 1);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    Recorder m_rec;
    // Declared after the recorder, so it is destroyed before the listener it was opened with.
    CIPCApp m_app;
    HANDLE m_toProgram = nullptr;
    HANDLE m_fromProgram = nullptr;
};

TEST_F(IPCAppQueues, ClientMessagesReachTheListenerThroughTheReaderThread) {
    // Bad ones first: each is dropped and the good one after them still arrives.
    ASSERT_TRUE(Write(Msg(R"({"cmd": "Connect", "param": {"connect": true}})", false)));
    ASSERT_TRUE(Write(Msg("{not json")));
    ASSERT_TRUE(Write(Msg(R"({"cmd": "Connect", "param": {"connect": true}})")));
    ASSERT_TRUE(WaitCall());
    ASSERT_EQ(m_rec.calls.size(), 1u);
    EXPECT_EQ(m_rec.calls[0], "connect true");
    // The reader has to survive messages it refuses; ending on a bad one would cut the client off
    // for good.
    EXPECT_TRUE(m_app.ClientQueue().IsReaderRunning());
}

TEST_F(IPCAppQueues, ProgramCommandsAreFormattedJsonWithCmdFirstAndTheirNul) {
    auto m = Msg(R"({"cmd": "WindowStatus", "param": {"show": true}})");
    // Handed over directly and not through the queue, so the window is known to be reported when
    // ShowWindow runs and no wait for the reader is needed.
    ASSERT_TRUE(m_app.OnQueueData(m.data(), static_cast<DWORD>(m.size())));
    ASSERT_TRUE(m_app.ShowWindow(false));
    ASSERT_TRUE(m_app.SendHomeKey());
    const std::string control = ReadProgram();
    // The tabs and line breaks are those of cJSON's formatted print. ReadProgram has already
    // checked and removed the NUL, so it is not in the expected text.
    EXPECT_EQ(control, "{\n\t\"cmd\":\t\"WindowControl\",\n\t\"param\":\t{\n\t\t\"show\":\tfalse\n\t}\n}");
    const std::string key = ReadProgram();
    EXPECT_EQ(key, "{\n\t\"cmd\":\t\"ButtonKey\",\n\t\"param\":\t{\n\t\t\"button\":\t\"home\"\n\t}\n}");
    // Two commands made two messages; a third read finds nothing.
    EXPECT_EQ(ReadProgram(), "-");
}

TEST_F(IPCAppQueues, MessagesOfAProcessThePageDidNotStartAreDropped) {
    // Atomic because the reader thread reads it while the test thread changes it.
    std::atomic<bool> started{false};
    HANDLE checked = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_app.SetSenderCheck([&started, checked] {
        // The value is copied before the event is set. The test changes the flag once it sees the
        // event, so the first message is judged with false however the threads interleave.
        const bool s = started.load();
        SetEvent(checked);
        return s;
    });
    plat::LogCapture log;
    ASSERT_TRUE(Write(Msg(R"({"cmd": "Init", "param": {"init": true}})")));
    // The check is made when the reader takes the message.
    ASSERT_EQ(WaitForSingleObject(checked, 5000), WAIT_OBJECT_0);
    // Changed after the first verdict is in. The second message passes the same check, now with
    // true, which shows that the sender is asked about again for a later message.
    started = true;
    ASSERT_TRUE(Write(Msg(R"({"cmd": "Init", "param": {"init": false}})")));
    ASSERT_TRUE(WaitCall());
    ASSERT_EQ(m_rec.calls.size(), 1u);
    EXPECT_EQ(m_rec.calls[0], "init false");
    EXPECT_TRUE(log.Contains("[CIPCApp] Message dropped: not from the client this program started"));
    m_app.Close(); // the reader stops before the check's captures go
    CloseHandle(checked);
}

TEST_F(IPCAppQueues, ClosingTheLinkEndsTheReaderAndLaterWritesGoNowhere) {
    // TearDown closes the link once more, so Close must bear being called on a link that is
    // already closed.
    m_app.Close();
    EXPECT_FALSE(m_app.ClientQueue().IsOpen());
    EXPECT_FALSE(m_app.ClientQueue().IsReaderRunning());
    // Capturing starts after the close, so the line looked for below comes from the send and not
    // from the shutdown.
    plat::LogCapture log;
    EXPECT_FALSE(m_app.SendHomeKey());
    EXPECT_TRUE(log.Contains("CMsgQueue hasn't been initialized"));
}

} // namespace
