/*
 * Checks how CAppConfigProxy keeps the settings and the OEM sector in step, against a simulated
 * OPD1: device. Each test starts from a known sector in a temporary unit, builds a proxy, calls
 * GetOemSector and then saves through SetOemSector or SaveAll. The result is read back through the
 * driver and not through the proxy, so the proxy's own image cannot hide a mistake. Captured log
 * lines and the driver's write count show which path was taken.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppConfigProxy.h"
#include "platform/Driver.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Unit.h"
#include "sim/OemDataDriver.h"

namespace {

using namespace Settings;

class AppConfigProxyTest : public ::testing::Test {
protected:
    // The unit comes first because the driver keeps its state in the unit's directory. The write
    // count is taken after the starting sector is written, so Writes() begins at 0.
    void SetUp() override {
        unit_ = std::make_unique<plat::ScopedTempUnit>();
        driver_ = RegisterOemDataDriver(unit_->Dir() + "/state");
        OemSectorRecord start = COemDataDriver::DefaultSector();
        start.SetBacklight(80);
        start.SetRVChannel(2);
        start.SetColorSignal(1);
        start.SetLCDGamma(130);
        start.SetPowerStatus(0);
        start.SetByte(100, 0x5A); // a reserved byte, kept as read
        ASSERT_TRUE(driver_->WriteSector(start.bytes, 254));
        base_writes_ = driver_->WriteCount();
    }
    // The driver is unregistered and released before the unit whose directory it uses.
    void TearDown() override {
        plat::UnregisterStreamDriver(u"OPD1:");
        driver_.reset();
        unit_.reset();
    }
    OemSectorRecord Device() {
        OemSectorRecord r;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(driver_->ReadSector(r.bytes, 254));
        return r;
    }
    // Call it before the proxy is constructed, which is when the stored settings are loaded. A
    // failed ASSERT here leaves only this helper, and the test goes on.
    static void PutDword(const WCHAR* name, DWORD v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CSettingsStore::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(k);
    }
    int Writes() const { return driver_->WriteCount() - base_writes_; }

    std::unique_ptr<plat::ScopedTempUnit> unit_;
    std::shared_ptr<COemDataDriver> driver_;
    int base_writes_ = 0;
};

TEST_F(AppConfigProxyTest, StartTakesTheOwnedBytesFromTheSector) {
    // The stored values 5, 7 and 9 all differ from the sector's 80, 2 and 1, so each check below
    // shows which source won.
    PutDword(u"dwBacklight", 5);
    PutDword(u"dwCameraType", 7);
    PutDword(u"iRearStandard", 9);
    CAppConfigProxy p;
    EXPECT_TRUE(p.IsOemAvailable());
    EXPECT_EQ(p.GetWord(dwBacklight), 5u); // not before the sector was read
    plat::LogCapture cap;
    ASSERT_TRUE(p.GetOemSector());
    EXPECT_EQ(p.GetWord(dwBacklight), 80u);
    EXPECT_EQ(p.GetWord(dwCameraType), 2u);
    EXPECT_EQ(p.GetWord(iRearStandard), 1u);
    const auto lines = cap.Lines();
    const std::vector<std::string> want = {
        "APP:MSG:Oemsector: [GetOemSector]: VersionID    [MIREVO-SIM-1.0]\r\n",
        "APP:MSG:Oemsector: [GetOemSector]: PowerStatus  [0]\r\n",
        "APP:MSG:Oemsector: [GetOemSector]: RVChannel    [2]\r\n",
        "APP:MSG:Oemsector: [GetOemSector]: LCDGamma     [130]\r\n",
        "APP:MSG:Oemsector: [GetOemSector]: ColorSignal  [1]\r\n",
        "APP:MSG:Oemsector: [GetOemSector]: Backlight    [80]\r\n",
    };
    // Comparing the full list fixes the order of the lines and rules out extra ones. The capture
    // starts after construction, so the constructor's lines are not in it.
    EXPECT_EQ(lines, want);
}

TEST_F(AppConfigProxyTest, PowerDownWritesTheOwnedBytesOverAFreshRead) {
    CAppConfigProxy p;
    ASSERT_TRUE(p.GetOemSector());
    // Gamma and power status get the values the sector already holds, which leaves the backlight,
    // 80 to 60, as the change that causes the write.
    p.SetWord(iLCDGammaCurrent, 130);
    p.SetWord(iPowerStatusBeforeACCOff, 0);
    p.SetWord(dwBacklight, 60);
    // Another writer (the update page) changes the sector meanwhile.
    OemSectorRecord other = Device();
    other.SetByte(100, 0x77);
    other.SetByte(OemSectorRecord::kUpdateUI, 1);
    other.SetLCDGamma(99);
    ASSERT_TRUE(driver_->WriteSector(other.bytes, 254));
    // Counts from here, so the other writer's write is not taken for the proxy's.
    base_writes_ = driver_->WriteCount();

    plat::LogCapture cap;
    EXPECT_EQ(p.SaveAll(), 1);
    EXPECT_EQ(Writes(), 1);
    EXPECT_TRUE(cap.Contains("APP:MSG:Oemsector: [SetOemSector]  Backlight[60] ##############\r\n"));
    EXPECT_TRUE(cap.Contains("APP:MSG:Oemsector: [SetOemSector] Set whole oemsector successfully. \r\n"));
    const OemSectorRecord d = Device();
    EXPECT_EQ(d.Byte(84), 60);
    EXPECT_EQ(d.Byte(42), 0);   // from the image
    EXPECT_EQ(d.Byte(44), 130); // from the image, over the other writer's 99
    EXPECT_EQ(d.Byte(45), 1);
    EXPECT_EQ(d.Byte(100), 0x77); // everything else as just read
    EXPECT_EQ(d.Byte(OemSectorRecord::kUpdateUI), 1);

    // Nothing changed since: nothing is written.
    EXPECT_EQ(p.SetOemSector(), 0);
    EXPECT_EQ(Writes(), 1);
}

TEST_F(AppConfigProxyTest, PowerStatusAndWordsAbove255) {
    CAppConfigProxy p;
    ASSERT_TRUE(p.GetOemSector());
    p.SetWord(iLCDGammaCurrent, 131);
    p.SetWord(iRearStandard, 2);
    p.SetWord(dwBacklight, 70);
    p.SetWord(iPowerStatusBeforeACCOff, 1);
    {
        plat::LogCapture cap;
        ASSERT_EQ(p.SetOemSector(), 1);
        const std::vector<std::string> want = {
            "APP:MSG:Oemsector: [SetOemSector]  LCDGamma[131] ##############\r\n",
            "APP:MSG:Oemsector: [SetOemSector]  ColorSignal[2] ##############\r\n",
            "APP:MSG:Oemsector: [SetOemSector]  Backlight[70] ##############\r\n",
            "APP:MSG:Oemsector: [SetOemSector]  PowerStatus[1] ##############\r\n",
            "APP:MSG:Oemsector: [SetOemSector] Set whole oemsector successfully. \r\n",
        };
        // The lines do not follow the byte order: power status is byte 42, the lowest of the four,
        // yet it is reported last.
        EXPECT_EQ(cap.Lines(), want);
    }
    const OemSectorRecord d = Device();
    EXPECT_EQ(d.Byte(42), 1);
    EXPECT_EQ(d.Byte(44), 131);
    EXPECT_EQ(d.Byte(45), 2);
    EXPECT_EQ(d.Byte(84), 70);
    EXPECT_EQ(d.Byte(43), 2); // RVChannel is never written from the settings
    // 0x150 is 336, but the sector byte keeps only 0x50, which is 80. The next comparison is 336
    // against 80, so every save writes again: one write before this and two after it make the 3
    // checked below.
    p.SetWord(dwBacklight, 0x150); // the whole word differs from any byte
    ASSERT_EQ(p.SetOemSector(), 1);
    EXPECT_EQ(Device().Byte(84), 0x50);
    EXPECT_EQ(p.SetOemSector(), 1); // and keeps differing
    EXPECT_EQ(Writes(), 3);
}

TEST_F(AppConfigProxyTest, AFailedWriteIsRetriedAtTheNextPowerDown) {
    CAppConfigProxy p;
    ASSERT_TRUE(p.GetOemSector());
    p.SetWord(iLCDGammaCurrent, 130);
    p.SetWord(dwBacklight, 60);
    driver_->FailNextWrites(1);
    {
        plat::LogCapture cap;
        // SetOemSector also returns 0 when nothing changed or the device is absent, so only the
        // log line tells a failure apart. Error 29 is the Windows write fault, and 30 below is the
        // read fault.
        EXPECT_EQ(p.SetOemSector(), 0);
        EXPECT_TRUE(cap.Contains("APP:ERR:Oemsector: Set whole oemsector failed. err=29\r\n"));
    }
    EXPECT_EQ(Device().Byte(84), 80);
    // The image must keep 80 after the failed write. If it took 60 already, the next save would
    // find no difference and the new value would never reach the device.
    EXPECT_EQ(p.GetOemImage().Backlight(), 80); // still what the device holds

    // The save reads the sector before writing it, so a failed read ends the attempt with the
    // device untouched.
    driver_->FailNextReads(1);
    {
        plat::LogCapture cap;
        EXPECT_EQ(p.SetOemSector(), 0);
        EXPECT_TRUE(cap.Contains("APP:ERR:Oemsector: Get whole oemsector failed. err=30\r\n"));
    }
    EXPECT_EQ(p.SetOemSector(), 1); // no word changed, yet the write is tried again
    EXPECT_EQ(Device().Byte(84), 60);
    EXPECT_EQ(p.SetOemSector(), 0);
}

TEST_F(AppConfigProxyTest, WithoutTheDeviceStartAndPowerDownGoOn) {
    PutDword(u"dwBacklight", 33);
    plat::UnregisterStreamDriver(u"OPD1:");
    // Opened before the proxy is constructed, because the error line for the missing device comes
    // from the constructor.
    plat::LogCapture cap;
    CAppConfigProxy p;
    EXPECT_FALSE(p.IsOemAvailable());
    const size_t afterConstruction = cap.Lines().size();
    EXPECT_TRUE(cap.Contains("APP:ERROR:Oemsector: [CAppConfigProxy] CreateFile[OPD1] Failed.\r\n"));
    EXPECT_EQ(p.GetOemSector(), 0);
    EXPECT_EQ(p.GetWord(dwBacklight), 33u);
    p.SetWord(dwBacklight, 34);
    EXPECT_EQ(p.SetOemSector(), 0);
    // The result is 1 although no sector could be written, so a missing device does not make the
    // save of the settings fail.
    EXPECT_EQ(p.SaveAll(), 1);
    EXPECT_EQ(Writes(), 0);
    // Past construction only the settings' own save line appears.
    const auto lines = cap.Lines();
    // rfind with position 0 tests only the start of the line, so this is a prefix check.
    for (size_t i = afterConstruction; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(">>>>>Save", 0), 0u) << lines[i];
    // A new store has to load its words again, so 34 here proves the value was stored and not just
    // held by the proxy.
    CSettingsStore reloaded;
    EXPECT_EQ(reloaded.GetWord(dwBacklight), 34u);
}

TEST_F(AppConfigProxyTest, FileExists) {
    EXPECT_EQ(FileExists(u"\\ResidentFlash\\missing.txt"), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // check.
    std::ofstream(unit_->Host("ResidentFlash/present.txt")) << "x";
    EXPECT_EQ(FileExists(u"\\ResidentFlash\\present.txt"), 1);
    // The lookup ignores case, as Windows paths do, even though the host file has a lower-case
    // name.
    EXPECT_EQ(FileExists(u"\\RESIDENTFLASH\\PRESENT.TXT"), 1);
}

} // namespace
