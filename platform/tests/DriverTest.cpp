// The stream-driver registry and CreateFile of device names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Windows.h"
#include "platform/detail/FileObject.h"

namespace {

// A driver that records what reached it and answers one control code.
struct Recorder {
    // Codes are added before they are judged, so a rejected code is listed too, while a call
    // stopped ahead of the driver leaves no entry.
    std::vector<DWORD> codes;
    std::vector<std::string> writes;
    int opens = 0;
    int closes = 0;
    DWORD lastAccess = 0, lastShare = 0, lastCreation = 0;
};

class FakeHandle : public plat::IStreamDriverHandle {
public:
    // The recorder is borrowed, not owned, so it must outlive the handle.
    explicit FakeHandle(Recorder* r) : m_r(r) {}
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        m_r->codes.push_back(code);
        // The size check guards the four-byte copy, which carries no terminator. A shorter buffer
        // falls through to the error below, like an unknown code.
        if (code == 0x80002004 && outSize >= 4) {
            memcpy(out, "OEM!", 4);
            *returned = 4;
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Hands out at most two bytes: a request for 10 gives 2, for 1 gives 1 and for 0 gives 0.
    BOOL Read(void* buffer, DWORD size, DWORD* read) override {
        *read = size < 2 ? size : 2;
        memcpy(buffer, "rd", *read);
        return TRUE;
    }
    BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
        // Built from pointer and size, so the data needs no terminator and embedded zero bytes are
        // kept.
        m_r->writes.emplace_back(static_cast<const char*>(buffer), size);
        *written = size;
        return TRUE;
    }
    void Close() override { ++m_r->closes; }

private:
    Recorder* m_r;
};

class FakeDriver : public plat::IStreamDriver {
public:
    explicit FakeDriver(Recorder* r) : m_r(r) {}
    // Each open makes a new handle on the same recorder, so counts add up across handles.
    std::unique_ptr<plat::IStreamDriverHandle> Open(DWORD access, DWORD share, DWORD creation) override {
        ++m_r->opens;
        m_r->lastAccess = access;
        m_r->lastShare = share;
        m_r->lastCreation = creation;
        return std::make_unique<FakeHandle>(m_r);
    }

private:
    Recorder* m_r;
};

class DriverTest : public ::testing::Test {
protected:
    // The driver points into this fixture. GoogleTest builds a new fixture for each test, so the
    // counts start at zero.
    void SetUp() override { plat::RegisterStreamDriver(u"OPD1:", std::make_shared<FakeDriver>(&rec)); }
    // Registrations and injected faults live outside the fixture. Undoing them here also covers a
    // test that an ASSERT ended early, and drops the driver's registration before rec is
    // destroyed.
    void TearDown() override {
        plat::UnregisterStreamDriver(u"OPD1:");
        plat::SetDriverRefuseOpen(u"OPD1:", false);
        plat::SetDriverFailCalls(u"OPD1:", 0);
    }
    Recorder rec;
};

TEST_F(DriverTest, CallsReachTheDriver) {
    // Opened in lower case although registered as OPD1:, so the lookup must ignore case.
    HANDLE h = CreateFile(u"opd1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(1, rec.opens);
    EXPECT_EQ(static_cast<DWORD>(OPEN_EXISTING), rec.lastCreation);
    EXPECT_EQ(static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE), rec.lastShare);
    char out[254] = {};
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, 0x80002004, nullptr, 0, out, sizeof out, &n, nullptr));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(0, memcmp(out, "OEM!", 4));
    // This code does reach the driver, whose FALSE and error code must come back to the caller
    // unchanged.
    EXPECT_FALSE(DeviceIoControl(h, 0x1234, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // Must fail before the driver, which would pass its size check (254 >= 4) and copy to a null
    // pointer.
    EXPECT_FALSE(
        DeviceIoControl(h, 0x80002004, nullptr, 0, nullptr, 254, &n, nullptr)); // size without buffer
    ASSERT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
    ASSERT_TRUE(ReadFile(h, out, 10, &n, nullptr));
    EXPECT_EQ(2u, n);
    // Three control calls were made but two are recorded, which proves that the one without a
    // buffer was stopped on the way.
    EXPECT_EQ((std::vector<DWORD>{0x80002004, 0x1234}), rec.codes);
    EXPECT_EQ((std::vector<std::string>{"ab"}), rec.writes);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(1, rec.closes);
    // The closed handle must be refused by value, without reaching the driver object.
    EXPECT_FALSE(DeviceIoControl(h, 0x80002004, nullptr, 0, out, sizeof out, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(DriverTest, MissingOrRefusingDriversGiveAnInvalidHandle) {
    HANDLE h = CreateFile(u"LED1:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    // With no error code given, the refusal reports ERROR_DEVICE_NOT_CONNECTED; the later call
    // picks its own.
    plat::SetDriverRefuseOpen(u"OPD1:", true);
    h = CreateFile(u"OPD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED), GetLastError());
    // The refusal comes ahead of the driver's Open, so nothing was counted.
    EXPECT_EQ(0, rec.opens);

    plat::SetDriverRefuseOpen(u"OPD1:", true, ERROR_ACCESS_DENIED);
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFile(u"OPD1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    plat::SetDriverRefuseOpen(u"OPD1:", false);
    h = CreateFile(u"OPD1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

TEST_F(DriverTest, InjectedFailuresHitTheNextCalls) {
    HANDLE h = CreateFile(u"OPD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The count is shared by all kinds of call: the control call and the write use up the two
    // failures, and the third call gets through.
    plat::SetDriverFailCalls(u"OPD1:", 2, ERROR_WRITE_FAULT);
    char out[8];
    // Starts at a nonzero value so that the 0 expected below shows the failed call reset it.
    DWORD n = 99;
    EXPECT_FALSE(DeviceIoControl(h, 0x80002004, nullptr, 0, out, sizeof out, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_WRITE_FAULT), GetLastError());
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_TRUE(DeviceIoControl(h, 0x80002004, nullptr, 0, out, sizeof out, &n, nullptr));
    EXPECT_EQ((std::vector<DWORD>{0x80002004}), rec.codes); // the failed calls never reached it
    CloseHandle(h);
}

// Overrides Write alone; reading falls to the base class, which reports ERROR_INVALID_FUNCTION.
class CustomPort : public plat::IFileObject {
public:
    BOOL Write(const void*, DWORD size, DWORD* written) override {
        *written = size;
        return TRUE;
    }
};

TEST(DeviceOpener, ANameCanBeBoundToAnOpenerOfItsOwn) {
    int calls = 0;
    // The opener captures calls by reference, so it must be unregistered before this test returns.
    plat::RegisterDeviceOpener(u"COM3:", [&](DWORD, DWORD, DWORD creation) {
        ++calls;
        if (creation != OPEN_EXISTING) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        return plat::NewHandle(std::make_shared<CustomPort>());
    });
    HANDLE h = CreateFile(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "\xF8\x51", 2, &n, nullptr));
    EXPECT_EQ(2u, n);
    char buf[4];
    EXPECT_FALSE(ReadFile(h, buf, 4, &n, nullptr)); // not implemented by this port
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
    CloseHandle(h);
    // CREATE_NEW takes the opener's refusing branch, and the error it set must survive CreateFile.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFile(u"COM3:", GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(2, calls);
    // The same function removes openers and stream drivers; afterwards the name is simply not
    // found.
    plat::UnregisterStreamDriver(u"COM3:");
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFile(u"COM3:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(DeviceNames, OnlyDeviceShapedNamesAreDevices) {
    // Accepted are three letters in either case, then a number, then a colon; ASP10: shows that
    // two digits are allowed.
    for (const char16_t* yes : {u"COM3:", u"bkl1:", u"OPD1:", u"WAV1:", u"ASP10:"})
        EXPECT_TRUE(plat::IsDeviceName(yes));
    // Each name breaks one part of that shape, such as a missing colon, no digit, text after the
    // colon or, in AB1:, just two letters.
    for (const char16_t* no : {u"COM3", u"C:", u"1COM:", u"COMX:", u"\\USB Disk", u"COM3:x", u"", u"AB1:"})
        EXPECT_FALSE(plat::IsDeviceName(no)) << plat::ToUtf8(no);
    EXPECT_FALSE(plat::IsDeviceName(nullptr));
}

} // namespace
