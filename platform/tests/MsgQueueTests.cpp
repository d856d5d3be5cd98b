/*
 * Checks message queues that have separate read and write ends, first inside one process and then
 * between two. The fixture tests use a virtual clock, so timeouts end exactly when AdvanceClock
 * reaches them. The process tests start this same test program again as a child, which finds its
 * role and the queue names in an environment variable, and they run on the real clock. Named
 * queues also exist in the system as POSIX queues, so names carry the process id, and some tests
 * open those queues directly to check what other programs would see.
 */
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Kernel.h"

namespace {

class MsgQueue : public ::testing::Test {
  protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }

    // Named queues are also system queues: names unique to this process keep tests apart.
    static std::u16string Unique(const char16_t* base) {
        // With process id 4711, QUEUE_A becomes QUEUE_A4711. Both ends in a test must use the same
        // base to meet.
        std::u16string s = base;
        for (char c : std::to_string(getpid()))
            s += static_cast<char16_t>(c);
        return s;
    }
    static HANDLE Open(const std::u16string& name, bool read, DWORD maxMessages = 4, DWORD cbMax = 16) {
        return Open(name.c_str(), read, maxMessages, cbMax);
    }
    // Takes a raw pointer so that a test can pass null, which creates a queue without a name.
    static HANDLE Open(LPCWSTR name, bool read, DWORD maxMessages = 4, DWORD cbMax = 16) {
        MSGQUEUEOPTIONS o{};
        o.dwSize = sizeof o;
        o.dwMaxMessages = maxMessages;
        o.cbMaxMessage = cbMax;
        o.bReadAccess = read ? TRUE : FALSE;
        return CreateMsgQueue(name, &o);
    }
};

TEST_F(MsgQueue, WriteEndAndReadEndOfOneNameShareMessagesInOrder) {
    HANDLE r = Open(Unique(u"QUEUE_A"), true);
    HANDLE w = Open(Unique(u"QUEUE_A"), false);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    // Opening an existing name succeeds and still sets this error, which is how a caller learns
    // that it was not the first.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    char a[] = "first", b[] = "second!";
    EXPECT_TRUE(WriteMsgQueue(w, a, sizeof a, 0, 0));
    EXPECT_TRUE(WriteMsgQueue(w, b, sizeof b, 0, MSGQUEUE_MSGALERT));
    char buf[16];
    DWORD n = 0, flags = 99;
    ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags));
    // The size includes the terminating zero, 6 bytes for "first", which is why the buffer can be
    // compared as a string.
    EXPECT_EQ(n, sizeof a);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(flags, 0u);
    ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags));
    EXPECT_STREQ(buf, "second!");
    // The alert flag travels with its message and does not move it ahead of the earlier one.
    EXPECT_EQ(flags, static_cast<DWORD>(MSGQUEUE_MSGALERT));
    EXPECT_FALSE(ReadMsgQueue(w, buf, sizeof buf, &n, 0, &flags)) << "write end cannot read";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WriteMsgQueue(r, a, sizeof a, 0, 0)) << "read end cannot write";
    EXPECT_TRUE(CloseMsgQueue(r));
    EXPECT_TRUE(CloseMsgQueue(w));
}

TEST_F(MsgQueue, TooLargeMessagesAreRefused) {
    HANDLE r = Open(Unique(u"QUEUE_B"), true, 4, 8);
    // This end asks for the default 16 bytes, but the limit of 8 set by the first open holds: 9
    // bytes are refused and 8 pass.
    HANDLE w = Open(Unique(u"QUEUE_B"), false);
    char big[9] = {};
    EXPECT_FALSE(WriteMsgQueue(w, big, sizeof big, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(WriteMsgQueue(w, big, 8, 0, 0));
    char small[4];
    DWORD n = 77;
    EXPECT_FALSE(ReadMsgQueue(r, small, sizeof small, &n, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char ok[8];
    EXPECT_TRUE(ReadMsgQueue(r, ok, sizeof ok, &n, 0, nullptr)) << "the message was kept for a larger buffer";
    EXPECT_EQ(n, 8u);
    CloseMsgQueue(r);
    CloseMsgQueue(w);
}

TEST_F(MsgQueue, ReadAndWriteTimeOutOnTheClock) {
    // Room for a single message, so that one write fills the queue.
    HANDLE r = Open(Unique(u"QUEUE_C"), true, 1, 4);
    HANDLE w = Open(Unique(u"QUEUE_C"), false);
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(WriteMsgQueue(w, buf, 4, 0, 0));
    EXPECT_FALSE(WriteMsgQueue(w, buf, 4, 0, 0)) << "full at one message";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    struct Ctx {
        HANDLE w;
        // Neither TRUE nor FALSE, so it shows that the write has not returned yet.
        std::atomic<int> result{-1};
        std::atomic<DWORD> error{0};
    } ctx{w};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            char m[4] = {1, 2, 3, 4};
            c->result = WriteMsgQueue(c->w, m, 4, 2000, 0);
            c->error = GetLastError();
            return 0;
        },
        &ctx, 0, nullptr);
    // One tick short of the 2000 the writer is willing to wait; the next step reaches the limit
    // exactly.
    plat::AdvanceClock(1999);
    EXPECT_EQ(ctx.result.load(), -1) << "still waiting for room";
    plat::AdvanceClock(1);
    EXPECT_EQ(ctx.result.load(), FALSE);
    EXPECT_EQ(ctx.error.load(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The thread works on the local ctx, so it must have ended before the test returns.
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    CloseMsgQueue(r);
    CloseMsgQueue(w);
}

TEST_F(MsgQueue, BlockedReaderWakesOnWriteAndHandlesAreWaitable) {
    HANDLE r = Open(Unique(u"QUEUE_D"), true);
    HANDLE w = Open(Unique(u"QUEUE_D"), false);
    // A queue handle can be waited on directly: the read end is signalled when a message is there,
    // the write end when there is room.
    EXPECT_EQ(WaitForSingleObject(r, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(w, 0), WAIT_OBJECT_0) << "room to write";
    struct Ctx {
        HANDLE r;
        std::atomic<DWORD> got{0};
    } ctx{r};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Ctx*>(p);
            DWORD v = 0, n = 0;
            // The value is stored only after a complete read, so 0 means that nothing has arrived.
            if (ReadMsgQueue(c->r, &v, sizeof v, &n, INFINITE, nullptr) && n == sizeof v) c->got = v;
            return 0;
        },
        &ctx, 0, nullptr);
    // A minute of virtual time does not end an INFINITE read.
    plat::AdvanceClock(60000);
    EXPECT_EQ(ctx.got.load(), 0u);
    DWORD v = 0xBEEF;
    ASSERT_TRUE(WriteMsgQueue(w, &v, sizeof v, 0, 0));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ctx.got.load(), 0xBEEFu);
    // The thread has taken the first message, so a second is needed to make the read end
    // signalled.
    ASSERT_TRUE(WriteMsgQueue(w, &v, sizeof v, 0, 0));
    EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_OBJECT_0) << "readable";
    CloseHandle(t);
    CloseMsgQueue(r);
    CloseMsgQueue(w);
}

TEST_F(MsgQueue, UnnamedQueueReachedThroughOpenMsgQueue) {
    HANDLE w = Open(nullptr, false);
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    o.bReadAccess = TRUE;
    // Without a name, the other end is reached through the existing handle and the process that
    // owns it. The options give only size and direction, no limits.
    HANDLE r = OpenMsgQueue(GetCurrentProcess(), w, &o);
    ASSERT_NE(r, nullptr);
    BYTE b = 5;
    ASSERT_TRUE(WriteMsgQueue(w, &b, 1, 0, 0));
    BYTE got = 0;
    DWORD n = 0;
    ASSERT_TRUE(ReadMsgQueue(r, &got, 1, &n, 0, nullptr));
    EXPECT_EQ(got, 5);
    CloseMsgQueue(r);
    CloseMsgQueue(w);
}

TEST_F(MsgQueue, BadOptionsAndHandlesAreRefused) {
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    EXPECT_EQ(CreateMsgQueue(u"Q", &o), nullptr) << "cbMaxMessage 0";
    EXPECT_EQ(CreateMsgQueue(u"Q", nullptr), nullptr);
    // A valid handle of another kind must be refused too, and stays open for its own CloseHandle.
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    char buf[4];
    DWORD n;
    EXPECT_FALSE(ReadMsgQueue(e, buf, 4, &n, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseMsgQueue(e));
    CloseHandle(e);
}

} // namespace

#include <mqueue.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "platform/detail/FileMapping.h"

extern char** environ;

namespace {

// Its presence marks the child process, and its value is the name suffix chosen by the parent.
constexpr char kChildEnv[] = "MIREVO_MQ_CHILD";

// Widens char by char, which is enough for the ASCII names used here.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Parent and child both open their ends here, so they ask for the same limits.
HANDLE OpenEnd(const std::u16string& name, bool read) {
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    o.dwMaxMessages = 8;
    o.cbMaxMessage = 32;
    o.bReadAccess = read ? TRUE : FALSE;
    return CreateMsgQueue(name.c_str(), &o);
}

// The child half of the next test: runs only in the process that test starts.
TEST(MsgQueueProcess, ChildEcho) {
    const char* suffix = std::getenv(kChildEnv);
    // In a normal run the variable is missing and there is no partner to talk to.
    if (!suffix) GTEST_SKIP() << "runs as the child of BetweenTwoProcesses";
    HANDLE in = OpenEnd(Wide(std::string("TO_CHILD") + suffix), true);
    HANDLE out = OpenEnd(Wide(std::string("TO_PARENT") + suffix), false);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    char buf[32] = {};
    DWORD n = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(in, buf, sizeof buf, &n, 10000, &flags));
    ASSERT_EQ(n, 5u);
    ASSERT_STREQ(buf, "ping");
    ASSERT_EQ(flags, static_cast<DWORD>(MSGQUEUE_MSGALERT));
    char pong[] = "pong";
    ASSERT_TRUE(WriteMsgQueue(out, pong, sizeof pong, 10000, 0));
    CloseMsgQueue(in);
    CloseMsgQueue(out);
}

TEST(MsgQueueProcess, BetweenTwoProcesses) {
    // Keeps a child from starting children of its own, even if it were run without the filter.
    if (std::getenv(kChildEnv)) GTEST_SKIP();
    // A virtual clock would not move while the other process works, so the timeouts here need real
    // time.
    plat::UseRealClock();
    std::string suffix = std::to_string(getpid());
    HANDLE toChild = OpenEnd(Wide("TO_CHILD" + suffix), false);
    HANDLE fromChild = OpenEnd(Wide("TO_PARENT" + suffix), true);
    ASSERT_NE(toChild, nullptr);
    ASSERT_NE(fromChild, nullptr);
    char ping[] = "ping";
    // The child does not exist yet; the queue holds the message until it starts and reads.
    ASSERT_TRUE(WriteMsgQueue(toChild, ping, sizeof ping, 0, MSGQUEUE_MSGALERT)) << "waits for the reader";
    // A malformed message from outside is dropped, the good one after them still arrives.
    mqd_t raw = mq_open(plat::detail::MsgQueueSystemName(Wide("TO_PARENT" + suffix)).c_str(), O_WRONLY);
    ASSERT_NE(raw, static_cast<mqd_t>(-1));
    // Sent before the child starts, so it lies ahead of "pong" and the read below has to get past
    // it.
    ASSERT_EQ(mq_send(raw, "ab", 2, 0), 0);
    mq_close(raw);

    std::string env = std::string(kChildEnv) + "=" + suffix;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    // The array points into env, so that string must stay unchanged until posix_spawn has
    // returned.
    envp.push_back(env.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=MsgQueueProcess.ChildEcho";
    char* argv[] = {const_cast<char*>("platform_tests"), filter.data(), nullptr};
    pid_t pid = 0;
    // This path names the running program itself, so the child is the same test binary wherever it
    // was built.
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    char buf[32] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadMsgQueue(fromChild, buf, sizeof buf, &n, 20000, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "pong");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed check in the child gives a nonzero exit status, which brings its result into this
    // test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseMsgQueue(toChild);
    CloseMsgQueue(fromChild);
    // The creator removed both system queues with its last handles.
    EXPECT_EQ(mq_open(plat::detail::MsgQueueSystemName(Wide("TO_PARENT" + suffix)).c_str(), O_RDONLY),
              static_cast<mqd_t>(-1));
}

} // namespace

namespace {

// Creates the system queue first, with access for everybody, and then opens it through
// CreateMsgQueue to see the mode change.
TEST(MsgQueueProcess, AQueueOpenToOthersIsNarrowedToItsOwner) {
    const std::u16string name = Wide("WIDE_OPEN" + std::to_string(getpid()));
    const std::string sys = plat::detail::MsgQueueSystemName(name);
    mq_attr attr{};
    attr.mq_maxmsg = 4;
    attr.mq_msgsize = 64;
    // A usual mask such as 022 would turn 0666 into 0644. The mask belongs to the whole process,
    // so it is put back right after the open.
    const mode_t old = umask(0);
    // O_EXCL makes the call fail if the name exists, so the mode checked below comes from this
    // creation.
    mqd_t raw = mq_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666, &attr);
    umask(old);
    ASSERT_NE(raw, static_cast<mqd_t>(-1));
    struct stat st {};
    ASSERT_EQ(fstat(raw, &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0666u);
    HANDLE reader = OpenEnd(name, true);
    ASSERT_NE(reader, nullptr);
    // The same descriptor is asked again, which proves that the existing queue was changed and not
    // replaced by a new one.
    ASSERT_EQ(fstat(raw, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "nobody but the owner may write the program's queue";
    CloseMsgQueue(reader);
    mq_close(raw);
    // A POSIX queue outlives its descriptors, so the test removes the name it created.
    mq_unlink(sys.c_str());
}

} // namespace
