// "CPD1:": the MAC slot through CreateFile and DeviceIoControl, kept in the unit's state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Driver.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "sim/drivers/CarplayDataDriver.h"

namespace {

constexpr DWORD kSet = 0x80062004, kGet = 0x80062008, kDelete = 0x8006200C;

// Opens the device on construction and closes it on destruction, so the driver must be registered
// before a Device is made. A failed open leaves INVALID_HANDLE_VALUE for the test to check.
struct Device {
    HANDLE h = CreateFile(u"CPD1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ~Device() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    BOOL Io(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
        DWORD n = 0;
        // The cast is needed because DeviceIoControl takes its input buffer as a non-const
        // pointer.
        return DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &n, nullptr);
    }
};

TEST(CarplayDataDriver, KeepsTheSlotInTheUnitStateAcrossRestarts) {
    // Declared first and so destroyed last, after the handle in d is closed.
    plat::ScopedTempUnit unit;
    auto driver = sim::RegisterCarplayDataDriver(unit.Host("state"));
    Device d;
    ASSERT_NE(d.h, INVALID_HANDLE_VALUE);
    BYTE got[6] = {};
    ASSERT_TRUE(d.Io(kGet, nullptr, 0, got, 6)) << "a fresh unit holds the factory's address";
    EXPECT_EQ(std::memcmp(got, sim::CCarplayDataDriver::kFactoryMac.data(), 6), 0);
    const BYTE mac[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(d.Io(kSet, mac, 5, nullptr, 0)) << "six bytes or nothing";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(d.Io(kSet, mac, 6, nullptr, 0));
    // The program's handle stays valid when the unit's driver is pointed at its state again.
    sim::RegisterCarplayDataDriver(unit.Host("state"));
    // Read through the handle opened before the second registration, so the address must have come
    // through that change intact.
    ASSERT_TRUE(d.Io(kGet, nullptr, 0, got, 6));
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);
    ASSERT_TRUE(d.Io(kDelete, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(d.Io(kGet, nullptr, 0, got, 6)) << "deleted stays deleted";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The file outlasts the delete, so an emptied slot can be told from a fresh unit, which
    // answers with the factory's address.
    EXPECT_TRUE(std::filesystem::exists(unit.Host("state/carplay_mac.bin")));
    // Makes the next delete fail with error 0, so callers cannot take a zero GetLastError as proof
    // of success.
    driver->FailCalls(kDelete, 0, 1, 0);
    EXPECT_FALSE(d.Io(kDelete, nullptr, 0, nullptr, 0)) << "a refusal can carry error 0";
    EXPECT_EQ(GetLastError(), 0u);
    // A control code outside the three above is refused.
    EXPECT_FALSE(d.Io(0x80062010, nullptr, 0, nullptr, 0));
}

} // namespace
