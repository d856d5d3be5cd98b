#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "bluetooth/BtCallbacks.h"
#include "bluetooth/tests/BtStackFixture.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace bttest {
namespace {

bool IsIn(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// A switch of the Bluetooth settings turned on in the registry, as the settings page leaves it.
void SetBtSettingOn(const WCHAR* name) {
    HKEY key;
    DWORD disp;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, BT_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disp),
              ERROR_SUCCESS);
    const DWORD on = 1;
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4);
    RegCloseKey(key);
}

// The order of the calls BT_Init makes and the callback tables it registers; a second start only
// enables again and keeps the first host callback.
TEST_F(BtStackTest, InitRegistersTheTablesInOrderAndASecondStartOnlyEnables) {
    plat::LogCapture log;
    Start();
    const std::vector<std::string> expected = {"init 1 0x3F",
                                               "enable_print_log 0",
                                               "resigter_callback",
                                               "set_wave_device_num 3 1 1 3 1",
                                               "init_hfp",
                                               "register_hfp_callback",
                                               "init_a2dp",
                                               "register_a2dp_callback",
                                               "init_avrcp",
                                               "register_avrcp_callback",
                                               "init_pbap",
                                               "register_pbap_callback",
                                               "init_spp",
                                               "register_spp_callback",
                                               "resigter_a2dp_play_callback",
                                               "enable"};
    auto calls = StackLog();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_TRUE(log.Contains("==>Load <\\ResidentFlash\\BT\\aud2_sdk.dll> succeed! \r\n"));
    EXPECT_FALSE(log.Contains(" Miss\n"));
    EXPECT_TRUE(log.Contains("[BT_ADAPTER] <BT_Init> ret=0(BT_STATUS_SUCCESS)"));
    // Up: event 1, the setup record (defaults with nothing in the registry), the paired list asked for.
    const Event* setup = Last(FLC_BT_EVENT_SETTINGS);
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->bytes.size(), 36u);
    const BtSetup s = setup->As<BtSetup>();
    EXPECT_EQ(s.bAutoSyncPB, 0);
    EXPECT_EQ(s.reserved2, 1u);
    EXPECT_EQ(s.bVcardFamilyNameFirst, 1) << "a missing bVcardFirstNameFirst means family name first";
    EXPECT_EQ(CountCalls("get_pairied_device"), 1);

    BT_DeInit();
    plat::AdvanceClock(500);
    EXPECT_TRUE(Has(FLC_BT_EVENT_ADAPTER_OFF, 1));
    Phone("log clear");
    static int second = 0;
    auto other = [](unsigned, int, void*, int) { ++second; };
    EXPECT_EQ(BT_Init(other, nullptr), 0);
    plat::AdvanceClock(1000);
    EXPECT_EQ(StackLog(), (std::vector<std::string>{"enable", "get_pairied_device"}));
    EXPECT_EQ(Count(FLC_BT_EVENT_ADAPTER_ON), 2) << "still the first host callback";
    EXPECT_EQ(second, 0);
}

TEST_F(BtStackTest, MissingLibraryFailsEveryCallWithItsLines) {
    std::filesystem::remove(m_unit->Host("ResidentFlash/BT/aud2_sdk.so"));
    plat::LogCapture log;
    EXPECT_EQ(BT_Init(&Recorder::HostCallback, nullptr), BT_STATUS_FAIL);
    EXPECT_TRUE(log.Contains("==>Load <\\ResidentFlash\\BT\\aud2_sdk.dll> failed! \r\n"));
    EXPECT_TRUE(log.Contains("ERR: BCESDK_init failed! \r\n"));
    EXPECT_TRUE(log.Contains("[BT_ADAPTER] <BT_Init> ret=2(BT_STATUS_FAIL)"));
    EXPECT_EQ(BT_Dial(u"123"), BT_STATUS_FAIL);
    EXPECT_TRUE(log.Contains("ERR:[CBcesdkApi]: dial is not in the stack library"));
    plat::AdvanceClock(2000);
    EXPECT_EQ(Count(FLC_BT_EVENT_ADAPTER_ON), 0);
}

// A library without some entry points: each gets its "Miss" line, its slot stays empty and a call
// through it fails with a line instead of jumping through the empty slot.
TEST_F(BtStackTest, LibraryMissingEntryPointsLogsMissAndFailsThoseCalls) {
    InstallLibrary(MIREVO_AUD2_SDK_PARTIAL_SO);
    plat::LogCapture log;
    Start();
    for (const char* name : {"connect_hfp", "dial", "get_sdk_version", "set_wave_device_num"}) {
        EXPECT_TRUE(log.Contains(std::string("[BCESDK][API][Load()]BCESDK_") + name + " Miss\n")) << name;
    }
    EXPECT_FALSE(log.Contains("BCESDK_init Miss"));
    EXPECT_FALSE(BtApi()->Has(BCESDK_connect_hfp));
    EXPECT_TRUE(BtApi()->Has(BCESDK_disconnect_hfp));
    EXPECT_FALSE(IsIn(StackLog(), "set_wave_device_num 3 1 1 3 1"));
    EXPECT_EQ(BT_Dial(u"5551234"), BT_STATUS_FAIL);
    EXPECT_TRUE(log.Contains("ERR:[CBcesdkApi]: dial is not in the stack library"));
    EXPECT_EQ(BT_GetModuleInfo(), BT_STATUS_FAIL);
    const Event* info = Last(FLC_BT_EVENT_MODULE_INFO);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->bytes.empty());
}

TEST_F(BtStackTest, ModuleInfoNameAndAddress) {
    Start();
    BT_GetModuleInfo();
    const Event* info = Last(FLC_BT_EVENT_MODULE_INFO);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Text(), u"MirevoSim-BT 1.0");
    BT_SetModuleName(u"Car \u00C5se");
    BT_GetLocalAdress();
    plat::AdvanceClock(200);
    EXPECT_TRUE(IsIn(StackLog(), "set_adapter_property name Car \xC3\x85se"));
    const Event* name = Last(FLC_BT_EVENT_LOCAL_NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Text(), u"Car \u00C5se");
    const Event* addr = Last(FLC_BT_EVENT_LOCAL_ADDRESS);
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->length, 18);
    EXPECT_EQ(std::u16string(addr->Text().c_str()), u"00:11:22:33:44:55");
    // The stack keeps the name in its own file.
    std::string host;
    ASSERT_TRUE(plat::MapUnitPath(u"\\ResidentFlash\\BT\\BTTemp\\BtDynamic.ini", &host));
    EXPECT_TRUE(std::filesystem::exists(host));
}

// Discovery: the found list is emptied, each device found raises 24 with a copy of the list, the
// end raises 16; a device with five 128-bit ids keeps three and the count.
TEST_F(BtStackTest, DiscoveryReportsFoundDevicesAsCopies) {
    Start();
    Phone("use 1");
    Phone("discoverable on");
    BT_InquiryDevice(1);
    plat::AdvanceClock(12000);
    EXPECT_TRUE(Has(FLC_BT_EVENT_DISCOVERY_STARTED, 0));
    EXPECT_EQ(Count(FLC_BT_EVENT_DEVICE_FOUND), 2);
    const Event* done = Last(FLC_BT_EVENT_INQUIRY_DEVICE);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->devices.size(), 2u);
    EXPECT_EQ(std::u16string(done->devices[0].id), u"I0");
    EXPECT_EQ(std::u16string(done->devices[0].name), u"Mirevo Phone");
    EXPECT_EQ(std::u16string(done->devices[0].addr), u"00:1A:7D:DA:71:13");
    EXPECT_EQ(done->devices[0].uuid128Count, 5);
    EXPECT_EQ(done->devices[0].uuid128[2][0], 0x03);
    EXPECT_EQ(std::u16string(done->devices[1].id), u"I1");
    EXPECT_FALSE(BtCtx()->m_bDiscovering);
    // A second search starts from an empty list.
    Forget();
    BT_InquiryDevice(1);
    plat::AdvanceClock(900);
    const Event* first = Last(FLC_BT_EVENT_DEVICE_FOUND);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->devices.size(), 1u);
    BT_InquiryDevice(0);
    plat::AdvanceClock(100);
    EXPECT_NE(Last(FLC_BT_EVENT_INQUIRY_DEVICE), nullptr);
}

// Pairing started by the unit: the SSP request, the user's YES, the bond, the paired list 200 ms
// later, the single connection attempt and the primary device in the registry; the bond is in the
// stack's own file.
TEST_F(BtStackTest, PairingFromTheUnitBondsConnectsAndKeepsThePrimaryDevice) {
    Start();
    PairAndConnect();
    const Event* req = Last(FLC_BT_EVENT_PAIR_REQUEST);
    const BtPairRequest r = req->As<BtPairRequest>();
    EXPECT_EQ(std::u16string(r.id), u"I0");
    EXPECT_EQ(std::u16string(r.name), u"Mirevo Phone");
    EXPECT_EQ(std::u16string(r.addr), u"00:1A:7D:DA:71:13");
    EXPECT_GT(wcslen16(r.passkey), 0u);
    const Event* paired = Last(FLC_BT_EVENT_PAIRED_LIST);
    ASSERT_NE(paired, nullptr);
    ASSERT_EQ(paired->devices.size(), 1u);
    EXPECT_EQ(std::u16string(paired->devices[0].id), u"P0");
    EXPECT_EQ(paired->devices[0].uuid128Count, 5) << "copied from the found record";
    const Event* hfp = Last(FLC_BT_EVENT_HFP_CONNECT_STATE);
    EXPECT_EQ(hfp->Text(), std::u16string(u"P0\0\0\0", 5));
    EXPECT_TRUE(Has(FLC_BT_EVENT_A2DPCONNECT_STATE, 1));
    EXPECT_TRUE(Has(FLC_BT_EVENT_AVRCP_CONNECT_STATE, 1));
    EXPECT_TRUE(Has(FLC_BT_EVENT_SERVICE, 1));
    EXPECT_TRUE(Has(FLC_BT_EVENT_BATTERY, 4));
    EXPECT_EQ(Last(FLC_BT_EVENT_OPERATOR)->Text(), u"Mirevo Mobile");
    bt_bdaddr_t primary{};
    ASSERT_TRUE(BtCtx()->getPrimaryDevice(&primary));
    EXPECT_EQ(primary.address[0], 0x13);
    EXPECT_EQ(primary.address[5], 0x00);
    std::string host;
    ASSERT_TRUE(plat::MapUnitPath(u"\\ResidentFlash\\BT\\BTTemp\\btinfo.dat", &host));
    std::ifstream bonds(host);
    std::string line;
    std::getline(bonds, line);
    EXPECT_EQ(line.rfind("00:1A:7D:DA:71:13 ", 0), 0u);
    // A paired device reported twice keeps one record.
    plat::LogCapture log;
    BtDeviceRecord again = paired->devices[0];
    EXPECT_FALSE(BtCtx()->addPairedDevice(&again));
    EXPECT_TRUE(log.Contains("[ERR]: addPairedDevice failed! already exist. [00:1A:7D:DA:71:13]"));
}

// Pairing asked by the phone: the unit never found it, so it is added to the found list under its
// address first; the user's NO ends the bonding with event 18 / 0.
TEST_F(BtStackTest, PairingFromThePhoneAndTheUsersRefusal) {
    Start();
    ASSERT_EQ(Phone("pair"), 0);
    plat::AdvanceClock(1000);
    const Event* req = Last(FLC_BT_EVENT_PAIR_REQUEST);
    ASSERT_NE(req, nullptr);
    const BtPairRequest r = req->As<BtPairRequest>();
    EXPECT_EQ(std::u16string(r.id), u"I0");
    EXPECT_EQ(std::u16string(r.name), u"00:1A:7D:DA:71:13");
    BT_PairDevice(r.id, 2);
    plat::AdvanceClock(1000);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PAIR_RESULT, 0));
    EXPECT_TRUE(IsIn(StackLog(), "ssp_reply 00:1A:7D:DA:71:13 2 reject"));
    // An unknown device id fails at once.
    Forget();
    BT_PairDevice(u"I7", 0);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PAIR_RESULT, 0));
    // Asked again and nobody answers: the bond attempt times out after 30 s.
    Forget();
    Phone("pair");
    plat::AdvanceClock(29000);
    EXPECT_FALSE(Has(FLC_BT_EVENT_PAIR_RESULT, 0));
    plat::AdvanceClock(2000);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PAIR_RESULT, 0));
}

// A link lost (stack state 3) starts an unlimited auto-connect: 15 s waits per link, 20 s pauses
// between attempts, until the phone is back.
TEST_F(BtStackTest, LinkLossReconnectsWithWaitsAndRetries) {
    Start();
    PairAndConnect();
    Phone("log clear");
    Forget();
    plat::LogCapture log;
    ASSERT_EQ(Phone("drop"), 0);
    plat::AdvanceClock(100);
    EXPECT_TRUE(Has(FLC_BT_EVENT_HFP_CONNECT_STATE, 0));
    EXPECT_FALSE(BtCtx()->m_bHfp);
    EXPECT_TRUE(log.Contains("[BT_CONTEXT] <startAutoConnect>, max_retry=-1"));
    // Out of reach: each attempt's HFP and A2DP requests end with the page timeout (5 s).
    plat::AdvanceClock(10500);
    EXPECT_EQ(CountCalls("connect_hfp "), 1);
    EXPECT_EQ(CountCalls("connect_a2dp "), 1);
    EXPECT_TRUE(log.Contains("[BT_CONTEXT] <autoConnectProc>, HFP=0"));
    plat::AdvanceClock(19000); // the pause between attempts
    EXPECT_EQ(CountCalls("connect_hfp "), 1);
    Phone("range on");
    plat::AdvanceClock(3000);
    EXPECT_EQ(CountCalls("connect_hfp "), 2);
    EXPECT_TRUE(BtCtx()->m_bHfp && BtCtx()->m_bA2dp && BtCtx()->m_bAvrcp);
    plat::AdvanceClock(30000);
    EXPECT_EQ(CountCalls("connect_hfp "), 2) << "done once all three links are up";
    EXPECT_FALSE(BtCtx()->m_bAutoConnectActive);
    // Already connected: a new start does nothing.
    BtCtx()->startAutoConnect(nullptr, TRUE);
    EXPECT_FALSE(BtCtx()->m_bAutoConnectActive);
}

// A single attempt (BT_ConnectPairedDevice) does not pause and does not retry.
TEST_F(BtStackTest, SingleAttemptWaitsItsLimitsOnce) {
    Start();
    PairAndConnect();
    Phone("disconnect");
    plat::AdvanceClock(500);
    EXPECT_FALSE(BtCtx()->m_bHfp);
    Phone("range off");
    Phone("log clear");
    BT_ConnectPairedDevice(u"P0", 1, 0);
    plat::AdvanceClock(60000);
    EXPECT_EQ(CountCalls("connect_hfp "), 1);
    EXPECT_FALSE(BtCtx()->m_bAutoConnectActive);
    // Not a paired id: event 5 / 0 and nothing else.
    Forget();
    BT_ConnectPairedDevice(u"P9", 1, 0);
    EXPECT_TRUE(Has(FLC_BT_EVENT_HFP_CONNECT_STATE, 0));
}

// Disconnect-all runs on its own thread and asks the stack with the all-zero address, which it
// takes as each profile's current peer.
TEST_F(BtStackTest, DisconnectAllUsesTheZeroAddress) {
    Start();
    PairAndConnect();
    Phone("log clear");
    Forget();
    BT_ConnectPairedDevice(u"P0", 0, 0);
    plat::AdvanceClock(3000);
    const auto log = StackLog();
    EXPECT_TRUE(IsIn(log, "disconnect_hfp 00:00:00:00:00:00"));
    EXPECT_TRUE(IsIn(log, "disconnect_a2dp 00:00:00:00:00:00"));
    EXPECT_TRUE(Has(FLC_BT_EVENT_HFP_CONNECT_STATE, 0));
    EXPECT_TRUE(Has(FLC_BT_EVENT_A2DPCONNECT_STATE, 0));
    EXPECT_TRUE(Has(FLC_BT_EVENT_AVRCP_CONNECT_STATE, 0));
    EXPECT_FALSE(BtCtx()->m_bHfp || BtCtx()->m_bA2dp || BtCtx()->m_bAvrcp);
    EXPECT_FALSE(BtCtx()->m_bDisconnectRunning);
}

// The primary device survives a restart of the program: with automatic connection on, the next
// start connects to it without a search.
TEST_F(BtStackTest, PrimaryDeviceInTheRegistryAcrossARestart) {
    Start();
    PairAndConnect();
    StopStack();
    ASSERT_TRUE(plat::RegistrySave());
    plat::RegistryReset();
    plat::RegistryOpenFile(m_unit->Host("registry.reg"));
    ASSERT_NO_FATAL_FAILURE(SetBtSettingOn(u"bBluetoothAutoConnect"));
    Start();
    plat::AdvanceClock(3000);
    EXPECT_TRUE(IsIn(StackLog(), "connect_hfp 00:1A:7D:DA:71:13"));
    EXPECT_TRUE(BtCtx()->m_bHfp);
    EXPECT_FALSE(IsIn(StackLog(), "start_discovery"));
    // Deleting the paired primary device deletes the registry value too.
    BT_DeletePairedDevice(u"P0");
    EXPECT_FALSE(BtCtx()->getPrimaryDevice(nullptr));
    plat::AdvanceClock(1000);
    EXPECT_TRUE(IsIn(StackLog(), "remove_pairied_device 0"));
}

TEST_F(BtStackTest, AutoConnectWithoutAPrimaryDeviceHasNoTarget) {
    plat::LogCapture log;
    Start();
    BT_SetIniSettingValue(0, 1);
    EXPECT_TRUE(log.Contains("[BT_CONTEXT] <startAutoConnect>, failed, no target address! \r\n"));
    ASSERT_NE(Last(FLC_BT_EVENT_SETTINGS), nullptr);
    const std::vector<BYTE> setup = Last(FLC_BT_EVENT_SETTINGS)->bytes;
    ASSERT_EQ(setup.size(), 36u);
    EXPECT_EQ(Last(FLC_BT_EVENT_SETTINGS)->As<BtSetup>().bAutoConnect, 1);
    // An index without a meaning changes nothing but still reports the record.
    Forget();
    BT_SetIniSettingValue(5, 1);
    ASSERT_NE(Last(FLC_BT_EVENT_SETTINGS), nullptr);
    EXPECT_EQ(Last(FLC_BT_EVENT_SETTINGS)->bytes, setup);
}

// The phonebook: names composed from their parts (family name first unless set otherwise), UTF-8
// decoded with multi-byte, four-byte and broken sequences, numbers with their types.
TEST_F(BtStackTest, PhonebookDownloadComposesNamesAndNumbers) {
    Start();
    PairAndConnect();
    Forget();
    BT_DownloadPB(1);
    plat::AdvanceClock(2000);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PB_SYNC, 1));
    const Event* pb = Last(FLC_BT_EVENT_PHONEBOOK);
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(pb->phonebook.size(), 6u);
    const std::u16string names[] = {u"Smith Anna",          u"M\u00FCller Karl J\u00FCrgen",
                                    u"\u674E \u5C0F\u9F99", u"Smile \U0001F600",
                                    u"Bro\uFFFDken",        u"Unknown"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(std::u16string(pb->phonebook[i].name), names[i]) << i;
    ASSERT_EQ(pb->phonebook[0].numberCount, 2u);
    EXPECT_EQ(pb->phonebook[0].numbers[0].type, 2); // field 12
    EXPECT_EQ(pb->phonebook[0].numbers[1].type, 3); // field 11
    EXPECT_EQ(std::u16string(pb->phonebook[0].numbers[0].number), u"+441234567890");
    EXPECT_EQ(pb->phonebook[1].numbers[0].type, 4); // field 16
    EXPECT_EQ(pb->phonebook[4].numbers[0].type, 1); // field 13
    EXPECT_FALSE(BtCtx()->m_bDownloading);
    EXPECT_TRUE(IsIn(StackLog(), "disconnect_pbap 00:1A:7D:DA:71:13"));
    // Given name first when set so.
    BT_SetIniSettingValue(8, 0);
    Forget();
    BT_DownloadPB(1);
    plat::AdvanceClock(2000);
    ASSERT_NE(Last(FLC_BT_EVENT_PHONEBOOK), nullptr);
    EXPECT_EQ(std::u16string(Last(FLC_BT_EVENT_PHONEBOOK)->phonebook[1].name),
              u"J\u00FCrgen Karl M\u00FCller");
}

TEST_F(BtStackTest, CallHistoryIsThreeDownloadsAndOneEventNewestFirst) {
    Start();
    PairAndConnect();
    Forget();
    BT_GetCallLog(0);
    plat::AdvanceClock(3000);
    EXPECT_EQ(Count(FLC_BT_EVENT_CALL_HISTORY), 1);
    const auto log = StackLog();
    for (const char* l :
         {"start_download_pbap 0 1 100 0", "start_download_pbap 0 2 100 0", "start_download_pbap 0 3 100 0"})
        EXPECT_TRUE(IsIn(log, l)) << l;
    const Event* h = Last(FLC_BT_EVENT_CALL_HISTORY);
    ASSERT_EQ(h->history.size(), 3u);
    EXPECT_EQ(h->history[0].type, 3); // missed, 2024-01-01 09:15
    EXPECT_EQ(std::u16string(h->history[0].name), u"5551234");
    EXPECT_EQ(std::u16string(h->history[0].date), u"2024/01/01");
    EXPECT_EQ(std::u16string(h->history[0].time), u"09:15:00");
    EXPECT_EQ(h->history[1].type, 2); // dialled, 08:00:30
    EXPECT_EQ(h->history[2].type, 1); // received, the day before
    EXPECT_EQ(std::u16string(h->history[2].name), u"Smith Anna");
    EXPECT_GT(h->history[0].sortKey, h->history[1].sortKey);
    EXPECT_GT(h->history[1].sortKey, h->history[2].sortKey);
}

// A link lost during a download reports its end (48 / 0); an automatic download marks itself as
// running so that this holds on its path too.
TEST_F(BtStackTest, DownloadEndsWhenTheLinkDropsMidwayAlsoOnTheAutomaticPath) {
    ASSERT_NO_FATAL_FAILURE(SetBtSettingOn(u"bContactAutoDownload"));
    Start();
    plat::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(PairAndConnect());
    EXPECT_TRUE(log.Contains("[BT_CONTEXT] <startDownloadPB>, type=0, delayMs=1000"));
    // The phone comes again: the automatic download starts 1000 ms later; drop it in its middle.
    Phone("disconnect");
    plat::AdvanceClock(1000);
    ASSERT_FALSE(BtCtx()->m_bHfp);
    Forget();
    ASSERT_EQ(Phone("connect"), 0);
    for (int i = 0; i < 200 && !Has(FLC_BT_EVENT_PB_SYNC, 1); ++i)
        plat::AdvanceClock(10);
    ASSERT_TRUE(Has(FLC_BT_EVENT_PB_SYNC, 1));
    EXPECT_TRUE(BtCtx()->m_bDownloading);
    plat::AdvanceClock(20);
    Phone("drop");
    plat::AdvanceClock(100);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PB_SYNC, 0));
    EXPECT_EQ(Count(FLC_BT_EVENT_PHONEBOOK), 0);
    EXPECT_FALSE(BtCtx()->m_bDownloading);
}

TEST_F(BtStackTest, DownloadAbortedByThePhoneEndsWithStatus4) {
    Start();
    PairAndConnect();
    Phone("pbap abort");
    Forget();
    BT_DownloadPB(1);
    plat::AdvanceClock(2000);
    EXPECT_TRUE(Has(FLC_BT_EVENT_PB_SYNC, 1));
    EXPECT_TRUE(Has(FLC_BT_EVENT_PB_SYNC, 0));
    EXPECT_EQ(Count(FLC_BT_EVENT_PHONEBOOK), 0);
    EXPECT_FALSE(BtCtx()->m_bDownloading);
}

// An incoming call, answered: call count, call status, the ring tone, the audio link with PCM both
// ways on wave device 3; a waiting second call, swapped and hung up; the history download after.
TEST_F(BtStackTest, CallsWithAudioAndASecondCall) {
    Start();
    PairAndConnect();
    Forget();
    ASSERT_EQ(Phone("ring 5550199"), 0);
    plat::AdvanceClock(200);
    EXPECT_TRUE(Has(FLC_BT_EVENT_CALL_COUNT, 1));
    EXPECT_TRUE(Has(FLC_BT_EVENT_RING_TONE, 0));
    BtCallRecord c = Last(FLC_BT_EVENT_CALL_STATUS)->As<BtCallRecord>();
    EXPECT_EQ(c.index, 0u);
    EXPECT_EQ(c.state, static_cast<DWORD>(BT_CALL_INCOMING));
    EXPECT_EQ(std::u16string(c.number), u"5550199");
    BT_Answer();
    plat::AdvanceClock(300);
    c = Last(FLC_BT_EVENT_CALL_STATUS)->As<BtCallRecord>();
    EXPECT_EQ(c.state, static_cast<DWORD>(BT_CALL_ACTIVE));
    const Event* audio = Last(FLC_BT_EVENT_AUDIO_SOURCE_STATE);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->param, 2);
    EXPECT_EQ(audio->length, 1) << "the state travels in length";
    EXPECT_TRUE(Has(FLC_BT_EVENT_AUDIO_TRANSFER, 1));
    plat::AdvanceClock(1000);
    const auto speaker = plat::WaveMemoryPlayed("car");
    EXPECT_TRUE(std::any_of(speaker.begin(), speaker.end(), [](BYTE b) { return b != 0; }))
        << "the phone's voice reaches the car's speaker";
    std::string status;
    Phone("status", &status);
    EXPECT_EQ(status.find("up=0\n"), std::string::npos)
        << "the microphone's PCM reaches the phone: " << status;

    Forget();
    Phone("ring 5550123");
    plat::AdvanceClock(200);
    c = Last(FLC_BT_EVENT_CALL_STATUS)->As<BtCallRecord>();
    EXPECT_EQ(c.index, 1u);
    EXPECT_EQ(c.state, static_cast<DWORD>(BT_CALL_WAITING));
    EXPECT_TRUE(Has(FLC_BT_EVENT_CALL_COUNT, 2));
    BT_MultiCallsControl(0); // hold the first, take the second
    plat::AdvanceClock(300);
    EXPECT_TRUE(IsIn(StackLog(), "handle_call_action 2 0"));
    EXPECT_EQ(BtCtx()->callState(1), 5);
    EXPECT_EQ(BtCtx()->callState(2), 6);
    BT_Hangup(1);
    plat::AdvanceClock(300);
    EXPECT_TRUE(IsIn(StackLog(), "handle_call_action 1 1"));
    EXPECT_EQ(BtCtx()->m_nCallCount, 1);
    EXPECT_EQ(BtCtx()->callState(1), 6) << "the held call carries on";
    Forget();
    BT_Hangup(0);
    plat::AdvanceClock(300);
    EXPECT_TRUE(IsIn(StackLog(), "hangup_call"));
    EXPECT_TRUE(Has(FLC_BT_EVENT_CALL_COUNT, 0));
    EXPECT_TRUE(Has(FLC_BT_EVENT_AUDIO_TRANSFER, 0));
    EXPECT_TRUE(Has(FLC_BT_EVENT_MICROPHONE, 1)); // app_hfp_stop
    // The history is fetched 3000 ms after the last call.
    plat::AdvanceClock(2500);
    EXPECT_EQ(Count(FLC_BT_EVENT_CALL_HISTORY), 0);
    plat::AdvanceClock(2000);
    ASSERT_EQ(Count(FLC_BT_EVENT_CALL_HISTORY), 1);
    EXPECT_EQ(Last(FLC_BT_EVENT_CALL_HISTORY)->history.size(), 5u) << "both answered calls added";
}

TEST_F(BtStackTest, AutoAnswerAfterTenSeconds) {
    Start();
    PairAndConnect();
    BT_SetIniSettingValue(1, 1);
    Phone("ring 123");
    plat::AdvanceClock(9500);
    EXPECT_FALSE(IsIn(StackLog(), "answer_call"));
    plat::AdvanceClock(1000);
    EXPECT_TRUE(IsIn(StackLog(), "answer_call"));
    plat::AdvanceClock(300);
    EXPECT_EQ(BtCtx()->callState(1), 6);
}

// A2DP music: the phone's player state and track texts, and its tone streamed at real-time pace
// through the A2DP player to the car's output.
TEST_F(BtStackTest, MusicPlaysTheTrackAndStreamsTheTone) {
    Start();
    PairAndConnect();
    Forget();
    BT_MusicControl(0);
    plat::AdvanceClock(300);
    EXPECT_TRUE(IsIn(StackLog(), "avrcp_control_request 0"));
    EXPECT_TRUE(Has(FLC_BT_EVENT_PLAY_STATUS, BT_PLAY_PLAYING));
    const BtTrackAttributes t = Last(FLC_BT_EVENT_TRACK_ATTRIBUTES)->As<BtTrackAttributes>();
    EXPECT_EQ(std::u16string(t.title), u"Sine in A");
    EXPECT_EQ(std::u16string(t.artist), u"The Oscillators");
    EXPECT_EQ(std::u16string(t.third), u"Test Tones");
    const Event* a = Last(FLC_BT_EVENT_AUDIO_SOURCE_STATE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->param, 3);
    EXPECT_EQ(a->length, 1);
    plat::AdvanceClock(3000);
    const auto played = plat::WaveMemoryPlayed("car");
    EXPECT_GT(played.size(), 44100u * 4) << "more than a second of music";
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](BYTE b) { return b != 0; }));
    BT_MusicControl(1);
    plat::AdvanceClock(300);
    EXPECT_TRUE(IsIn(StackLog(), "avrcp_control_request 2"));
    EXPECT_TRUE(Has(FLC_BT_EVENT_PLAY_STATUS, BT_PLAY_PAUSED));
    EXPECT_EQ(Last(FLC_BT_EVENT_AUDIO_SOURCE_STATE)->length, 0);
    // Codes without a stack request send nothing.
    Phone("log clear");
    BT_MusicControl(5);
    BT_MusicControl(6);
    BT_MusicControl(8);
    EXPECT_TRUE(StackLog().empty());
    BT_UpdatePlaybackInfo(0, 0, 0);
    plat::AdvanceClock(200);
    ASSERT_NE(Last(FLC_BT_EVENT_PLAY_POSITION), nullptr);
    EXPECT_EQ(Last(FLC_BT_EVENT_PLAY_POSITION)->As<BtPlayPosition>().total, 180000u);
}

TEST_F(BtStackTest, SerialPortEchoAndItsServiceIdsClampedToThree) {
    Start();
    PairAndConnect();
    EXPECT_EQ(BT_SppWrite(reinterpret_cast<const BYTE*>("x"), 1), 0)
        << "nothing sent while no SPP link is up";
    BT_SppConnect(u"P0", 1);
    plat::AdvanceClock(500);
    const Event* spp = Last(FLC_BT_EVENT_SPP_CONNECT_STATE);
    ASSERT_NE(spp, nullptr);
    EXPECT_EQ(spp->param, 1);
    EXPECT_EQ(spp->length, 48) << "five ids reported, three held";
    EXPECT_EQ(BT_SppWrite(reinterpret_cast<const BYTE*>("ping"), 4), 0);
    plat::AdvanceClock(100);
    EXPECT_TRUE(IsIn(StackLog(), "spp_write 00:1A:7D:DA:71:13 4"));
}

// Stack calls the context refuses or clamps, straight through the callback tables.
TEST_F(BtStackTest, CallIdsOutsideTheTableAreRefused) {
    Start();
    plat::LogCapture log;
    for (int id : {0, 17, -3}) {
        bt_current_call_t call{id, 3, 1, "123"};
        BtHfpCallbacks()->current_calls(1, &call);
    }
    EXPECT_TRUE(log.Contains("ERR:[hf_current_calls]: call id 17 is outside 1-16, dropped"));
    EXPECT_EQ(Count(FLC_BT_EVENT_CALL_STATUS), 0);
    bt_current_call_t last{16, 6, 0, "9"};
    BtHfpCallbacks()->current_calls(1, &last);
    EXPECT_EQ(BtCtx()->callState(16), 6);
    EXPECT_EQ(Last(FLC_BT_EVENT_CALL_STATUS)->As<BtCallRecord>().index, 15u);
}

// A link that goes down with calls on it, reported only by the link's state: the next call after
// reconnecting is the only one.
TEST_F(BtStackTest, TheLinkGoingDownForgetsItsCalls) {
    Start();
    const bt_bdaddr_t addr{{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13}};
    for (int down : {int(BT_CONN_DISCONNECTED), int(BT_CONN_LINK_LOSS)}) {
        SCOPED_TRACE(down);
        BtHfpCallbacks()->connection_state(BT_CONN_CONNECTED, &addr);
        bt_current_call_t active{1, 6, 0, "5550100"}, waiting{2, 4, 1, "5550101"};
        BtHfpCallbacks()->current_calls(2, &active);
        BtHfpCallbacks()->current_calls(2, &waiting);
        ASSERT_EQ(BtCtx()->m_nCallCount, 2);
        Forget();
        BtHfpCallbacks()->connection_state(down, &addr);
        EXPECT_TRUE(Has(FLC_BT_EVENT_CALL_COUNT, 0));
        EXPECT_EQ(BtCtx()->m_nCallCount, 0);
        EXPECT_EQ(BtCtx()->callState(1), 0);
        EXPECT_EQ(BtCtx()->callState(2), 0);
        BtHfpCallbacks()->connection_state(BT_CONN_CONNECTED, &addr);
        Forget();
        bt_current_call_t next{1, 4, 1, "5550102"};
        BtHfpCallbacks()->current_calls(1, &next);
        EXPECT_EQ(BtCtx()->m_nCallCount, 1);
        EXPECT_TRUE(Has(FLC_BT_EVENT_CALL_COUNT, 1));
        EXPECT_FALSE(Has(FLC_BT_EVENT_CALL_COUNT, 2)) << "no phantom second call";
        BtHfpCallbacks()->call(BT_HF_CALL_NONE);
    }
}

// Three paired-list changes 50 ms apart give one event 19, 200 ms after the third.
TEST_F(BtStackTest, DeviceListChangesCoalesce) {
    Start();
    Forget();
    for (int i = 0; i < 3; ++i) {
        BtCtx()->onDeviceListChanged();
        plat::AdvanceClock(50);
    }
    plat::AdvanceClock(140);
    EXPECT_EQ(Count(FLC_BT_EVENT_PAIRED_LIST), 0);
    plat::AdvanceClock(20);
    EXPECT_EQ(Count(FLC_BT_EVENT_PAIRED_LIST), 1);
    plat::AdvanceClock(1000);
    EXPECT_EQ(Count(FLC_BT_EVENT_PAIRED_LIST), 1);
}

// A pending download timer keeps its type.
TEST_F(BtStackTest, PendingDownloadTimerKeepsItsType) {
    Start();
    BtCtx()->startDownloadPB(0, 1000);
    BtCtx()->startDownloadPB(1, 3000);
    EXPECT_EQ(BtCtx()->m_nDownloadType, 0);
    plat::LogCapture log;
    plat::AdvanceClock(1100);
    EXPECT_TRUE(log.Contains("[BT_CONTEXT] <autoDownloadPBTimerProc> skip, HFP=0, callnum=0, downloading=0"));
}

TEST_F(BtStackTest, LoadFactoryForgetsThePrimaryDeviceAndTheStacksFiles) {
    Start();
    BT_LoadFactory(); // nothing there yet
    PairAndConnect();
    ASSERT_TRUE(BtCtx()->getPrimaryDevice(nullptr));
    BT_LoadFactory();
    EXPECT_FALSE(BtCtx()->getPrimaryDevice(nullptr));
    std::string host;
    ASSERT_TRUE(plat::MapUnitPath(u"\\ResidentFlash\\BT\\BTTemp\\btinfo.dat", &host));
    EXPECT_FALSE(std::filesystem::exists(host));
}

} // namespace
} // namespace bttest
