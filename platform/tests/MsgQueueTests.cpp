#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/Kernel.h"

namespace {

class MsgQueue : public ::testing::Test {
protected:
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override { plat::UseRealClock(); }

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
    HANDLE r = Open(u"QUEUE_A", true);
    HANDLE w = Open(u"QUEUE_A", false);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    char a[] = "first", b[] = "second!";
    EXPECT_TRUE(WriteMsgQueue(w, a, sizeof a, 0, 0));
    EXPECT_TRUE(WriteMsgQueue(w, b, sizeof b, 0, MSGQUEUE_MSGALERT));
    char buf[16];
    DWORD n = 0, flags = 99;
    ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags));
    EXPECT_EQ(n, sizeof a);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(flags, 0u);
    ASSERT_TRUE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, &flags));
    EXPECT_STREQ(buf, "second!");
    EXPECT_EQ(flags, static_cast<DWORD>(MSGQUEUE_MSGALERT));
    EXPECT_FALSE(ReadMsgQueue(w, buf, sizeof buf, &n, 0, &flags)) << "write end cannot read";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(WriteMsgQueue(r, a, sizeof a, 0, 0)) << "read end cannot write";
    EXPECT_TRUE(CloseMsgQueue(r));
    EXPECT_TRUE(CloseMsgQueue(w));
}

TEST_F(MsgQueue, TooLargeMessagesAreRefused) {
    HANDLE r = Open(u"QUEUE_B", true, 4, 8);
    HANDLE w = Open(u"QUEUE_B", false);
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
    HANDLE r = Open(u"QUEUE_C", true, 1, 4);
    HANDLE w = Open(u"QUEUE_C", false);
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadMsgQueue(r, buf, sizeof buf, &n, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(WriteMsgQueue(w, buf, 4, 0, 0));
    EXPECT_FALSE(WriteMsgQueue(w, buf, 4, 0, 0)) << "full at one message";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    struct Ctx {
        HANDLE w;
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
    plat::AdvanceClock(1999);
    EXPECT_EQ(ctx.result.load(), -1) << "still waiting for room";
    plat::AdvanceClock(1);
    EXPECT_EQ(ctx.result.load(), FALSE);
    EXPECT_EQ(ctx.error.load(), static_cast<DWORD>(ERROR_TIMEOUT));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    CloseMsgQueue(r);
    CloseMsgQueue(w);
}

TEST_F(MsgQueue, BlockedReaderWakesOnWriteAndHandlesAreWaitable) {
    HANDLE r = Open(u"QUEUE_D", true);
    HANDLE w = Open(u"QUEUE_D", false);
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
            if (ReadMsgQueue(c->r, &v, sizeof v, &n, INFINITE, nullptr) && n == sizeof v) c->got = v;
            return 0;
        },
        &ctx, 0, nullptr);
    plat::AdvanceClock(60000);
    EXPECT_EQ(ctx.got.load(), 0u);
    DWORD v = 0xBEEF;
    ASSERT_TRUE(WriteMsgQueue(w, &v, sizeof v, 0, 0));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ctx.got.load(), 0xBEEFu);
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
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    char buf[4];
    DWORD n;
    EXPECT_FALSE(ReadMsgQueue(e, buf, 4, &n, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseMsgQueue(e));
    CloseHandle(e);
}

} // namespace
