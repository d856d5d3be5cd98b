// The adapter's start-up against the simulated library: the configuration block, the version
// check, the server wait and the wait for a MAC address, all on the virtual clock.
#include <cstring>

#include "projection/tests/CarplayFixture.h"

using namespace cptest;

namespace {

TEST(CarplayAdapterSingle, OneInstanceKeepsOnlyKnownGearLetters) {
    CCarplayAdapter* a = CCarplayAdapter::GetInstance();
    ASSERT_EQ(a, CCarplayAdapter::GetInstance());
    for (char g : {'D', 'N', 'P', 'R', 'U'}) {
        a->SetPASCDGear(g);
        EXPECT_EQ(a->GetPASCDGear(), g);
    }
    a->SetPASCDGear('R');
    for (char g : {'X', 'd', '\0', 'r'}) {
        a->SetPASCDGear(g);
        EXPECT_EQ(a->GetPASCDGear(), 'R') << int(g);
    }
    EXPECT_FALSE(a->IsInitialized());
    EXPECT_EQ(a->GetModes()->screen, 0);
    EXPECT_TRUE(a->IsSuspended()) << "the adapter thread waits for Init";
}

using CarplayStart = CarplayTest;

TEST_F(CarplayStart, HandsTheLibraryTheWholeBlock) {
    m_adapter->SetNightModeFlag(1);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_adapter->IsInitialized());
    const CarPlayInitBlock& b = m_adapter->GetInitBlock();
    EXPECT_EQ(std::u16string(b.servicePath), u"\\Windows\\CarPlayService.exe");
    EXPECT_EQ(std::u16string(b.clientPath), u"\\Windows\\CarPlayClient.exe");
    for (DWORD w : b.on8)
        EXPECT_EQ(w, 1u);
    EXPECT_EQ(b.zero32[0] | b.zero32[1], 0u);
    EXPECT_EQ(b.on40[0] & b.on40[1], 1u);
    // Every callback with a context gets the adapter back.
    void* self = m_adapter.get();
    const std::pair<const void*, void*> withContext[] = {
        {reinterpret_cast<const void*>(b.controlStatus), b.controlStatusCtx},
        {reinterpret_cast<const void*>(b.status3), b.status3Ctx},
        {reinterpret_cast<const void*>(b.connectState), b.connectStateCtx},
        {reinterpret_cast<const void*>(b.iap2ConnectState), b.iap2ConnectStateCtx},
        {reinterpret_cast<const void*>(b.modesChanged), b.modesChangedCtx},
        {reinterpret_cast<const void*>(b.nativeUI), b.nativeUICtx},
        {reinterpret_cast<const void*>(b.duck), b.duckCtx},
        {reinterpret_cast<const void*>(b.unduck), b.unduckCtx},
        {reinterpret_cast<const void*>(b.disableBluetooth), b.disableBluetoothCtx},
        {reinterpret_cast<const void*>(b.positionStart), b.positionStartCtx},
        {reinterpret_cast<const void*>(b.positionStop), b.positionStopCtx},
        {reinterpret_cast<const void*>(b.phoneAudioFormat), b.phoneAudioFormatCtx},
        {reinterpret_cast<const void*>(b.siriAudioFormat), b.siriAudioFormatCtx},
        {reinterpret_cast<const void*>(b.rightHandDrive), b.rightHandDriveCtx},
        {reinterpret_cast<const void*>(b.initialModes), b.initialModesCtx},
        {reinterpret_cast<const void*>(b.bluetoothIds), b.bluetoothIdsCtx},
        {reinterpret_cast<const void*>(b.echo), b.echoCtx},
        {reinterpret_cast<const void*>(b.timeUpdate), b.timeUpdateCtx},
        {reinterpret_cast<const void*>(b.deviceUUID), b.deviceUUIDCtx},
        {reinterpret_cast<const void*>(b.macAddress), b.macAddressCtx},
        {reinterpret_cast<const void*>(b.phoneCallStatus), b.phoneCallStatusCtx},
        {reinterpret_cast<const void*>(b.iperfOutput), b.iperfOutputCtx},
        {reinterpret_cast<const void*>(b.iperfResult), b.iperfResultCtx},
    };
    for (size_t i = 0; i < std::size(withContext); ++i) {
        EXPECT_NE(withContext[i].first, nullptr) << i;
        EXPECT_EQ(withContext[i].second, self) << i;
    }
    for (DWORD w : b.zero136)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(b.zero184[0] | b.zero184[1], 0u);
    EXPECT_EQ(b.echo(self), self) << "the no-op callback returns its first argument";
    EXPECT_EQ(b.busOpen, &I2C_Open);
    EXPECT_EQ(b.busClose, &I2C_Close);
    EXPECT_EQ(b.busWrite, &IAP_I2C_Write);
    EXPECT_EQ(b.busRead, &IAP_I2C_Read);
    EXPECT_EQ(b.widthPixels, 800u);
    EXPECT_EQ(b.heightPixels, 480u);
    EXPECT_EQ(b.widthMm, 154u);
    EXPECT_EQ(b.heightMm, 86u);
    EXPECT_EQ(b.zero296, 0u);
    EXPECT_EQ(b.byte300, 15);
    EXPECT_EQ(b.pad301[0] | b.pad301[1] | b.pad301[2], 0);
    EXPECT_STREQ(b.huVersion, "K47_V1.9.5.8");
    EXPECT_STREQ(b.version2, "V1.3.0");
    EXPECT_EQ(b.zero312, 0u);
    EXPECT_EQ(std::u16string(b.huName), u"CarPlay HU");
    ASSERT_EQ(b.languageCount, 1);
    EXPECT_EQ(std::u16string(b.languages[0]), u"en");
    EXPECT_EQ(b.zero326, 0);
    EXPECT_STREQ(b.productName, "CarPlay");
    EXPECT_STREQ(b.model, "Varn");
    EXPECT_EQ(b.on336[0] & b.on336[1], 1u);
    EXPECT_STREQ(b.icons[0], "\\Windows\\oemIcon.png");
    EXPECT_STREQ(b.icons[1], "\\Windows\\oemIcon_120_120.png");
    EXPECT_STREQ(b.icons[2], "\\Windows\\oemIcon_180_180.png");
    EXPECT_STREQ(b.icons[3], "\\Windows\\oemIcon_256_256.png");
    EXPECT_EQ(b.on360[0] & b.on360[1] & b.on360[2], 1u);
    EXPECT_STREQ(b.menuLabel, "Main menu");
    EXPECT_EQ(b.byte376, 0x1F);
    EXPECT_EQ(b.pad377[0] | b.pad377[1] | b.pad377[2], 0);
    // The flags follow the block, in this order.
    const std::vector<std::string> calls = Calls("CarplayAPI");
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "CarplayAPIGetVersion 260");
    EXPECT_EQ(calls[1], "CarplayAPIInit block");
    EXPECT_EQ(calls[2], "CarplayAPILimitedUI 0");
    EXPECT_EQ(calls[3], "CarplayAPISetNightMode 1");
    EXPECT_NE(Control("status").find("started yes"), std::string::npos);
}

TEST_F(CarplayStart, TurkishUnitsLabelTheirMenuInTurkish) {
    m_store.SetWord(Settings::idLanguage, 17);
    ASSERT_TRUE(Start());
    EXPECT_STREQ(m_adapter->GetInitBlock().menuLabel, "Ara\xC3\xA7 Men\xC3\xBCs\xC3\xBC");
}

TEST_F(CarplayStart, RefusesEveryOtherLibraryVersion) {
    for (const char* v :
         {"CarPlayAPI 0.2.17", "CarPlayAPI 0.2.1", "CarplayAPI 0.2.16", "CarPlayAPI 0.2.16 beta"}) {
        Control("reset");
        Control(std::string("version ") + v);
        auto adapter = std::make_unique<CCarplayAdapter>();
        EXPECT_FALSE(adapter->Init(m_skin.get(), m_hWnd, &MacState, nullptr)) << v;
        EXPECT_FALSE(adapter->IsInitialized()) << v;
        EXPECT_TRUE(adapter->IsSuspended()) << v;
        EXPECT_TRUE(Calls("CarplayAPIInit").empty()) << v << ": no callback registered";
        EXPECT_NE(Control("status").find("started no"), std::string::npos) << v;
    }
}

TEST_F(CarplayStart, AFailedLibraryStartLeavesTheAdapterDown) {
    Control("init fail");
    EXPECT_FALSE(Start());
    EXPECT_FALSE(m_adapter->IsInitialized());
    EXPECT_TRUE(m_adapter->IsSuspended());
    EXPECT_TRUE(Calls("CarplayAPILimitedUI").empty());
}

TEST_F(CarplayStart, WaitsForTheServerAndLeavesTheUsbRoleAloneWhenAMacIsStored) {
    Control("server delay 1500");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_adapter->IsMACPresent()) << "the factory's address in CPD1: fills the registry";
    EXPECT_EQ(StoredMac(), u"024D4952564F");
    plat::AdvanceClock(1499);
    EXPECT_EQ(m_adapter->GetServerReady(), 0u);
    EXPECT_EQ(m_adapter->GetExitCode(), -1);
    plat::AdvanceClock(1);
    EXPECT_EQ(m_adapter->GetServerReady(), 1u);
    EXPECT_EQ(m_adapter->GetExitCode(), 1);
    EXPECT_TRUE(Calls("CarplayAPISwitch").empty());
    EXPECT_TRUE(m_macStates.empty()) << "a stored MAC needs no report";
    EXPECT_FALSE(m_adapter->Init(nullptr, nullptr, nullptr, nullptr) == FALSE)
        << "a second Init does nothing";
    EXPECT_EQ(Calls("CarplayAPIInit").size(), 1u);
}

TEST_F(CarplayStart, AServerThatFailsEndsTheThread) {
    Control("server fail -6700");
    ASSERT_TRUE(Start());
    plat::AdvanceClock(0);
    EXPECT_EQ(m_adapter->GetExitCode(), -1);
    EXPECT_EQ(m_adapter->GetServerReady(), 0u);
}

TEST_F(CarplayStart, WithoutAMacSwitchesToDeviceRoleAndWaitsUntilOneIsStored) {
    m_cpd->Clear();
    Control("server delay 500");
    Control("usb fail device 3");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(m_adapter->IsMACPresent());
    plat::AdvanceClock(500);
    EXPECT_EQ(m_macStates, std::vector<int>{0});
    // Ten attempts at most, 100 ms apart: the fourth works.
    EXPECT_EQ(Calls("CarplayAPISwitchDevice").size(), 1u);
    plat::AdvanceClock(299);
    EXPECT_EQ(Calls("CarplayAPISwitchDevice").size(), 3u);
    plat::AdvanceClock(1);
    EXPECT_EQ(Calls("CarplayAPISwitchDevice").size(), 4u);
    EXPECT_NE(Control("status").find("USB role device"), std::string::npos);
    // It keeps waiting, in 1000 ms steps, without trying again or looking at files.
    plat::AdvanceClock(10000);
    EXPECT_EQ(Calls("CarplayAPISwitchDevice").size(), 4u);
    EXPECT_EQ(m_macStates, std::vector<int>{0});
    EXPECT_EQ(m_adapter->GetExitCode(), -1);
    // The technician's page stores one: the thread reports it and gives the port back to the host.
    EXPECT_EQ(m_adapter->SetMACText("00:1a:2B-3c 4d5E"), 1);
    plat::AdvanceClock(0);
    EXPECT_EQ(m_macStates, (std::vector<int>{0, 1}));
    EXPECT_EQ(Calls("CarplayAPISwitchHost").size(), 1u);
    EXPECT_EQ(m_adapter->GetExitCode(), 1);
    EXPECT_NE(Control("status").find("USB role host"), std::string::npos);
}

TEST_F(CarplayStart, AMacFileOnAStickIsNotAppliedWhileTheAdapterWaits) {
    m_cpd->Clear();
    plat::SetVolumePresent(u"USB Disk", true);
    {
        HANDLE f = CreateFile(u"\\USB Disk\\MAC", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(f, "001122334455", 12, &n, nullptr);
        CloseHandle(f);
    }
    Control("server up");
    ASSERT_TRUE(Start());
    plat::AdvanceClock(5000);
    EXPECT_FALSE(m_adapter->IsMACPresent());
    EXPECT_EQ(StoredMac(), u"-");
    // Only the service path applies it.
    EXPECT_EQ(m_adapter->SetMACFromFiles(), 1);
    plat::AdvanceClock(0);
    EXPECT_EQ(StoredMac(), u"001122334455");
    EXPECT_EQ(m_macStates, (std::vector<int>{0, 1}));
}

TEST_F(CarplayStart, StopEndsAWaitingThreadAndJoinsIt) {
    m_cpd->Clear();
    Control("server up");
    ASSERT_TRUE(Start());
    plat::AdvanceClock(2000);
    ASSERT_NE(m_adapter->GetThreadHandle(), nullptr);
    m_adapter->Stop();
    EXPECT_EQ(m_adapter->GetThreadHandle(), nullptr);
    EXPECT_EQ(m_adapter->GetExitCode(), 1) << "Run returned by itself";
    EXPECT_TRUE(Calls("CarplayAPISwitchHost").empty()) << "nothing more is asked of the library once stopped";
}

} // namespace
