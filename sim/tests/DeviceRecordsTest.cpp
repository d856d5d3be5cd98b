// The virtual devices record what the program asks of them for tests and unitctl; a unit that runs
// for hours must not hold every call it ever made.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "devices/audio/AspAK7738.h"
#include "devices/display/Backlight.h"
#include "devices/display/LED.h"
#include "platform/Driver.h"
#include "platform/Files.h"
#include "sim/drivers/Ak7738Model.h"
#include "sim/drivers/BacklightDriver.h"
#include "sim/drivers/LedDriver.h"
#include "sim/drivers/RecentLog.h"

namespace {

constexpr int kCalls = 3 * static_cast<int>(sim::CRecentLog<int>::DEFAULT_LIMIT) + 17;
constexpr size_t kLimit = sim::CRecentLog<int>::DEFAULT_LIMIT;

// IOCTL code with in bytes kCalls times on a freshly opened device; false when a call failed.
bool CallMany(const char16_t* device, DWORD code, const std::function<void(int, BYTE*)>& fill, DWORD size) {
    HANDLE h = CreateFile(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::vector<BYTE> in(size);
    for (int i = 0; i < kCalls && ok; ++i) {
        fill(i, in.data());
        ok = DeviceIoControl(h, code, in.data(), size, nullptr, 0, nullptr, nullptr) != FALSE;
    }
    CloseHandle(h);
    return ok;
}

TEST(DeviceRecords, DriversKeepTheirNewestRecordsOnly) {
    {
        auto led = sim::RegisterLedDriver();
        ASSERT_TRUE(CallMany(
            u"LED1:", IOCTL_LED_SET_SINGLE,
            [](int i, BYTE* b) {
                std::memset(b, 0, 6);
                b[0] = static_cast<BYTE>(i);
                b[1] = static_cast<BYTE>(i >> 8);
            },
            6));
        const auto requests = led->Requests();
        ASSERT_EQ(requests.size(), kLimit);
        EXPECT_EQ(requests.back().bytes[0] | requests.back().bytes[1] << 8, kCalls - 1);
        EXPECT_EQ(requests.front().bytes[0] | requests.front().bytes[1] << 8,
                  kCalls - static_cast<int>(kLimit));
        EXPECT_EQ(led->Colors()[0][0], static_cast<BYTE>(kCalls - 1)) << "the state still follows every call";
        plat::UnregisterStreamDriver(u"LED1:");
    }
    {
        auto backlight = sim::RegisterBacklightDriver();
        ASSERT_TRUE(CallMany(
            u"bkl1:", IOCTL_BACKLIGHT_SET,
            [](int i, BYTE* b) {
                const DWORD v = static_cast<DWORD>(i % 200);
                std::memcpy(b, &v, sizeof v);
            },
            sizeof(DWORD)));
        EXPECT_EQ(backlight->Levels().size(), kLimit);
        EXPECT_EQ(backlight->Level(), (kCalls - 1) % 200);
        plat::UnregisterStreamDriver(u"bkl1:");
    }
}

// The chip's commit record is bounded too, but the value last committed at an address is the
// chip's state and stays however many commits came after it.
TEST(DeviceRecords, Ak7738KeepsTheValueAtEachAddressPastItsBoundedCommitRecord) {
    sim::CAk7738Model chip;
    const auto commit = [&](WORD address, BYTE value) {
        const BYTE stage[3] = {AK7738_CMD_STAGE_VALUE, static_cast<BYTE>(address >> 8),
                               static_cast<BYTE>(address)};
        const BYTE value3[3] = {value, 0, 0};
        const BYTE go[3] = {AK7738_CMD_COMMIT_A4, 0, 0};
        return chip.OnSpiWrite(stage, 3, value3, 3) && chip.OnSpiWrite(go, 3, nullptr, 0);
    };
    ASSERT_TRUE(commit(0x0123, 0x5A));
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(commit(static_cast<WORD>(0x0200 + i % 16), static_cast<BYTE>(i)));
    EXPECT_EQ(chip.Commits().size(), kLimit);
    EXPECT_EQ(chip.Committed(0x0123), (std::vector<BYTE>{0x5A, 0, 0}));
    EXPECT_EQ(chip.Committed(static_cast<WORD>(0x0200 + (kCalls - 1) % 16)),
              (std::vector<BYTE>{static_cast<BYTE>(kCalls - 1), 0, 0}));
    chip.Clear();
    EXPECT_TRUE(chip.Committed(0x0123).empty());
}

} // namespace
