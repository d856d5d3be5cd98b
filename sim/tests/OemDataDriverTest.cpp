/*
 * Checks the driver that keeps a 254-byte sector record in a file, together with a 16-byte
 * hardware id and the OS version text. The fixture opens a handle on a driver over a temporary
 * directory and sends its requests through IoControl, while further driver objects over the same
 * directory show what is really on disk. The tests hold the driver to whole transfers: a wrong
 * size, an injected failure or a second writer must not leave a partial or mixed sector. A missing
 * or damaged file gives the built-in sector.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/testing/TempDir.h"
#include "sim/OemDataDriver.h"

namespace {

namespace fs = std::filesystem;
using plattest::ReadAll;

class OemDataDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.Path().empty());
        dir_ = tmp_.Path();
        driver_ = std::make_shared<COemDataDriver>(dir_.string());
        handle_ = driver_->Open(GENERIC_RW, 3, 3);
        ASSERT_NE(handle_, nullptr);
    }

    BOOL Get(OemSectorRecord* r, DWORD size = OemSectorRecord::kSize) {
        DWORD returned = 0;
        return handle_->IoControl(IOCTL_OEM_GET_SECTOR, nullptr, 0, r->bytes, size, &returned);
    }
    BOOL Set(const OemSectorRecord& r, DWORD size = OemSectorRecord::kSize) {
        DWORD returned = 0;
        return handle_->IoControl(IOCTL_OEM_SET_SECTOR, r.bytes, size, nullptr, 0, &returned);
    }
    // Bytes count up from the seed and wrap past 255, so records with different seeds differ at
    // every position and a mixed sector would match neither.
    static OemSectorRecord Pattern(BYTE seed) {
        OemSectorRecord r;
        for (int i = 0; i < OemSectorRecord::kSize; ++i) r.bytes[i] = static_cast<BYTE>(seed + i);
        return r;
    }

    static constexpr DWORD GENERIC_RW = 0xC0000000u;
    // Declared first and so destroyed last: the directory outlives the driver and the handle that
    // use it.
    plattest::TempDir tmp_{"mirevo_oem_"};
    fs::path dir_;
    std::shared_ptr<COemDataDriver> driver_;
    std::unique_ptr<plat::IStreamDriverHandle> handle_;
};

TEST_F(OemDataDriverTest, AFreshUnitGetsTheBuiltInSectorOnDisk) {
    OemSectorRecord r;
    DWORD returned = 0;
    ASSERT_TRUE(handle_->IoControl(IOCTL_OEM_GET_SECTOR, nullptr, 0, r.bytes, 254, &returned));
    EXPECT_EQ(returned, 254u);
    EXPECT_EQ(std::memcmp(r.bytes, COemDataDriver::DefaultSector().bytes, 254), 0);
    EXPECT_EQ(r.VersionID(), "MIREVO-SIM-1.0");
    EXPECT_EQ(fs::file_size(dir_ / COemDataDriver::kFileName), 254u);
}

// The about page's three controls: the OS version text, the hardware id made once and kept, and
// the power-status byte written into the sector.
TEST_F(OemDataDriverTest, OsVersionHardwareIdAndPowerStatus) {
    char16_t text[260] = {};
    DWORD returned = 0;
    ASSERT_TRUE(
        handle_->IoControl(IOCTL_OEM_GET_OS_VERSION, nullptr, 0, text, OEM_OS_VERSION_BYTES, &returned));
    EXPECT_EQ(std::u16string(text), COemDataDriver::kOsVersion);
    // The count is in bytes and includes the closing zero: ten characters would give (10 + 1) * 2
    // = 22.
    EXPECT_EQ(returned, (std::char_traits<char16_t>::length(COemDataDriver::kOsVersion) + 1) * 2);
    EXPECT_FALSE(handle_->IoControl(IOCTL_OEM_GET_OS_VERSION, nullptr, 0, text, 4, &returned)) << "too small";

    BYTE id[16] = {}, again[16] = {};
    ASSERT_TRUE(handle_->IoControl(IOCTL_OEM_GET_UUID, nullptr, 0, id, 16, &returned));
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(fs::file_size(dir_ / COemDataDriver::kIdFileName), 16u);
    // A second driver object over the same directory, as after a restart: the id must be the
    // stored one.
    COemDataDriver other(dir_.string());
    ASSERT_TRUE(other.ReadHardwareId(again));
    EXPECT_EQ(std::memcmp(id, again, 16), 0) << "the same id at every start";
    EXPECT_FALSE(handle_->IoControl(IOCTL_OEM_GET_UUID, nullptr, 0, id, 15, &returned));

    // A known pattern in the sector makes a change to any other byte show up in the comparison
    // below.
    OemSectorRecord r = Pattern(3);
    ASSERT_TRUE(Set(r));
    const BYTE zero = 0;
    ASSERT_TRUE(handle_->IoControl(IOCTL_OEM_SET_POWER_STATUS, &zero, 1, nullptr, 0, &returned));
    ASSERT_TRUE(Get(&r));
    OemSectorRecord expected = Pattern(3);
    expected.SetPowerStatus(0);
    EXPECT_EQ(std::memcmp(r.bytes, expected.bytes, 254), 0) << "only the power-status byte changed";
    EXPECT_FALSE(handle_->IoControl(IOCTL_OEM_SET_POWER_STATUS, nullptr, 0, nullptr, 0, &returned));
}

TEST_F(OemDataDriverTest, AWrittenSectorPersistsAcrossDriverObjects) {
    ASSERT_TRUE(Set(Pattern(7)));
    COemDataDriver again(dir_.string());
    OemSectorRecord r;
    ASSERT_TRUE(again.ReadSector(r.bytes, 254));
    EXPECT_EQ(std::memcmp(r.bytes, Pattern(7).bytes, 254), 0);
    EXPECT_FALSE(fs::exists(dir_ / (std::string(COemDataDriver::kFileName) + ".tmp")));
}

TEST_F(OemDataDriverTest, TransfersFailWhole) {
    ASSERT_TRUE(Set(Pattern(1)));
    const std::string before = ReadAll(dir_ / COemDataDriver::kFileName);
    OemSectorRecord r = Pattern(2);
    // One byte short. The last error is read directly after the call, before another call can
    // replace it.
    EXPECT_FALSE(Set(r, 253));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Get(&r, 253));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    driver_->FailNextWrites(1);
    EXPECT_FALSE(Set(Pattern(3)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    // The failed write must leave the old file as it was, down to the last byte.
    EXPECT_EQ(ReadAll(dir_ / COemDataDriver::kFileName), before);

    driver_->FailNextReads(1, ERROR_GEN_FAILURE);
    EXPECT_FALSE(Get(&r));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    ASSERT_TRUE(Get(&r));
    EXPECT_EQ(std::memcmp(r.bytes, Pattern(1).bytes, 254), 0);

    DWORD returned = 0;
    EXPECT_FALSE(handle_->IoControl(0x80002FFCu, nullptr, 0, nullptr, 0, &returned)); // no such control
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(handle_->Read(r.bytes, 254, &returned));
    // Three reads and three writes were tried: a wrong size, a forced failure and a good one for
    // each. Two of each are counted.
    EXPECT_EQ(driver_->ReadCount(), 2);
    EXPECT_EQ(driver_->WriteCount(), 2);
}

TEST_F(OemDataDriverTest, MissingDeviceRefusesToOpen) {
    driver_->SetMissing(true);
    EXPECT_EQ(driver_->Open(GENERIC_RW, 3, 3), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    driver_->SetMissing(false);
    EXPECT_NE(driver_->Open(GENERIC_RW, 3, 3), nullptr);
}

TEST_F(OemDataDriverTest, ADamagedFileGivesTheBuiltInSectorWithALine) {
    // The temporary stream closes at the end of the statement, so the five bytes are in the file
    // before the read.
    std::ofstream(dir_ / COemDataDriver::kFileName, std::ios::binary) << "short";
    plat::LogCapture cap;
    OemSectorRecord r;
    ASSERT_TRUE(Get(&r));
    EXPECT_EQ(std::memcmp(r.bytes, COemDataDriver::DefaultSector().bytes, 254), 0);
    EXPECT_EQ(cap.Lines().size(), 1u);
}

TEST_F(OemDataDriverTest, TwoWritersNeverMixTheirSectors) {
    auto other = driver_->Open(GENERIC_RW, 3, 3);
    const OemSectorRecord a = Pattern(0x10), b = Pattern(0x80);
    std::atomic<bool> mixed{false};
    // Results are not checked here: the rule under test is what a reader and the file may hold,
    // not that every write gets through.
    auto writer = [&](plat::IStreamDriverHandle* h, const OemSectorRecord& r) {
        DWORD ret = 0;
        for (int i = 0; i < 40; ++i) h->IoControl(IOCTL_OEM_SET_SECTOR, r.bytes, 254, nullptr, 0, &ret);
    };
    // std::thread copies its arguments, so the records go in by std::cref. They outlive the
    // threads, which are joined below.
    std::thread t1(writer, handle_.get(), std::cref(a));
    std::thread t2(writer, other.get(), std::cref(b));
    std::thread reader([&] {
        for (int i = 0; i < 40; ++i) {
            OemSectorRecord r;
            if (!driver_->ReadSector(r.bytes, 254)) continue;
            // Three contents are allowed: either writer's pattern, or the built-in sector before
            // the first write has landed.
            if (std::memcmp(r.bytes, a.bytes, 254) != 0 && std::memcmp(r.bytes, b.bytes, 254) != 0 &&
                std::memcmp(r.bytes, COemDataDriver::DefaultSector().bytes, 254) != 0)
                mixed = true;
        }
    });
    t1.join();
    t2.join();
    reader.join();
    EXPECT_FALSE(mixed);
    // Either writer may come last, but the file must be one whole pattern.
    const std::string last = ReadAll(dir_ / COemDataDriver::kFileName);
    ASSERT_EQ(last.size(), 254u);
    EXPECT_TRUE(std::memcmp(last.data(), a.bytes, 254) == 0 || std::memcmp(last.data(), b.bytes, 254) == 0);
}

} // namespace
