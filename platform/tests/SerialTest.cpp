#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Windows.h"

namespace {

constexpr char16_t kPort[] = u"COM5:";

// A pseudo-terminal: the test holds the master, "COM5:" is bound to the slave.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseRealClock();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof(name));
        plat::BindSerialPort(kPort, name);
    }
    void TearDown() override {
        plat::BindSerialPort(kPort, "");
        close(master);
    }
    HANDLE Open(DWORD share = 0) {
        return CreateFile(kPort, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void PeerWrite(const std::vector<BYTE>& b) { ASSERT_EQ(write(master, b.data(), b.size()), (ssize_t)b.size()); }
    std::vector<BYTE> PeerRead(size_t n) {
        std::vector<BYTE> out;
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) break;
            BYTE buf[256];
            ssize_t r = read(master, buf, sizeof(buf));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    int master = -1;
};

TEST_F(SerialPortTest, CommStateRoundTrip) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(GetCommState(h, &dcb));
    // A pseudo-terminal keeps the rate but always frames 8N1; the report is what the tty holds.
    dcb.BaudRate = CBR_57600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(h, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.BaudRate, 57600u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.fBinary, 1u);

    DCB bad = back;
    bad.BaudRate = 12345;
    EXPECT_FALSE(SetCommState(h, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    bad = back;
    bad.ByteSize = 9;
    EXPECT_FALSE(SetCommState(h, &bad));

    COMMTIMEOUTS to{MAXDWORD, 0, 0, 0, 50};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    COMMTIMEOUTS got{};
    ASSERT_TRUE(GetCommTimeouts(h, &got));
    EXPECT_EQ(got.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 50u);
    CloseHandle(h);
}

TEST_F(SerialPortTest, ReadReturnsAtOnceAndBytesArePassedRaw) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS to{MAXDWORD, 0, 0, 0, 50};
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    BYTE b = 0;
    DWORD got = 7;
    EXPECT_TRUE(ReadFile(h, &b, 1, &got, nullptr)); // nothing there: at once, no byte
    EXPECT_EQ(got, 0u);
    // Bytes a cooked tty would change (CR, ^C, ^D, 0xFF) arrive unchanged, and nothing is echoed.
    PeerWrite({0x0D, 0x03, 0x04, 0xFF, 0x0A});
    std::vector<BYTE> in;
    DWORD mask = 0;
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    while (in.size() < 5) {
        ASSERT_TRUE(WaitCommEvent(h, &mask, nullptr));
        while (ReadFile(h, &b, 1, &got, nullptr) && got == 1) in.push_back(b);
    }
    EXPECT_EQ(in, (std::vector<BYTE>{0x0D, 0x03, 0x04, 0xFF, 0x0A}));
    const BYTE out[] = {0xF8, 0x50, 0x0A, 0x0D, 0x17};
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, out, 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(PeerRead(5), (std::vector<BYTE>(out, out + 5)));
    CloseHandle(h);
}

TEST_F(SerialPortTest, ClosingTheHandleEndsAPendingWait) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    BOOL result = TRUE;
    std::thread waiter([&] {
        DWORD mask = 0;
        result = WaitCommEvent(h, &mask, nullptr);
    });
    // Usually the wait is pending by now; if the close comes first the wait fails on the closed
    // handle. Either way it must end (a close that did not wake the wait would hang here).
    CloseHandle(h);
    waiter.join();
    EXPECT_FALSE(result);
}

TEST_F(SerialPortTest, ExclusiveOpenAndUnboundNames) {
    HANDLE h = Open(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    h = Open(0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    plat::BindSerialPort(kPort, "");
    EXPECT_EQ(Open(0), INVALID_HANDLE_VALUE);
    // Comm calls on a handle that is no serial port fail cleanly.
    DCB dcb{};
    EXPECT_FALSE(GetCommState(INVALID_HANDLE_VALUE, &dcb));
    EXPECT_FALSE(WaitCommEvent(nullptr, nullptr, nullptr));
}

} // namespace
