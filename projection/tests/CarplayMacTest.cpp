// The CarPlay MAC address (text parsing, "CPD1:" and the registry, files, deletion), the unit's
// Bluetooth ids and the authentication-chip bus callbacks against the chip model.
#include <cstring>
#include <string>

#include "ipod/iap/IapAuthChip.h"
#include "projection/tests/CarplayFixture.h"

using namespace cptest;

namespace {

// Two upper-case digits per byte with no separators, the same form StoredMac returns, so the
// device's bytes and the registry text compare directly.
std::string Hex(const BYTE* b, int n) {
    std::string s;
    char t[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

// A length of -1 stands for the whole text. In the case with length 14 only "00:11:22:33:44" is
// seen, which is five bytes and so malformed, though the full text holds six. A null bytes entry
// leaves the output unchecked on failure.
TEST(MacText, ParsesEachByteAsTheTextsSeparatorsAllow) {
    struct Case {
        const char* text;
        int length;
        int result;
        const char* bytes;
    } cases[] = {
        {"00:1a:2B-3c 4d5E", -1, 0, "001A2B3C4D5E"},
        {"0:1:2:3:4:5", -1, 0, "000102030405"},
        {"001A2B3C4D5E", -1, 0, "001A2B3C4D5E"},
        {"  -:aa-bb:cc dd ee ff", -1, 0, "AABBCCDDEEFF"},
        {"a.b.c.d.e.f", -1, 0, "0A0B0C0D0E0F"}, // a non-digit after one digit ends the byte
        {"00:11:22:33:44:55:66", -1, 0, "001122334455"},
        {"00:11:22:33:44", -1, kCpErrMalformed, nullptr}, // five bytes
        {"G0:11:22:33:44:55", -1, kCpErrMalformed, nullptr},
        {"00:11:22:33:44:.5", -1, kCpErrMalformed, nullptr}, // '.' before a byte
        {"00:11:22:33:44:55", 14, kCpErrMalformed, nullptr}, // the length ends it early
        {"", -1, kCpErrMalformed, nullptr},
    };
    for (const Case& c : cases) {
        BYTE out[6] = {};
        EXPECT_EQ(ParseMacText(c.text, c.length, 6, out), c.result) << c.text;
        if (c.bytes) EXPECT_EQ(Hex(out, 6), c.bytes) << c.text;
    }
    // The long form needs 6 x 2 digits, 5 colons and the terminator: 18 characters.
    char buf[18];
    const BYTE b[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_STREQ(FormatMacAddress(b, buf, TRUE), "00:1A:2B:3C:4D:5E");
    EXPECT_STREQ(FormatMacAddress(b, buf, FALSE), "001A2B3C4D5E");
}

using CarplayMac = CarplayTest;

// fn run on a thread of its own, as the library runs the bus callbacks: its result and the virtual
// time it took.
template <class F> std::pair<int, uint64_t> OnLibraryThread(F fn) {
    // Lives on the caller's stack and is used by the new thread, so the function must not return
    // before it has joined that thread. The result is written before done is set.
    struct Job {
        F* fn;
        int result = 0;
        volatile LONG done = 0;
    } job{&fn};
    const uint64_t t0 = plat::NowMs();
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->result = (*j->fn)();
            InterlockedExchange(&j->done, 1);
            return 0;
        },
        &job, 0, nullptr);
    plat::AdvanceClock(0);
    // The compare-exchange of 0 with 0 is just an atomic read. Time moves 1 ms per turn, and only
    // while the call is unfinished, so the elapsed time can be compared with exact values such as
    // 20 or 90.
    while (!InterlockedCompareExchange(&job.done, 0, 0))
        plat::AdvanceClock(1);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return {job.result, plat::NowMs() - t0};
}

TEST_F(CarplayMac, StoresTheCanonicalFormInBothPlacesAndShowsItAsPairs) {
    // A fresh unit's device already holds an address, as the deletion test shows. It is emptied so
    // that GetMAC starts from zeros.
    m_cpd->Clear();
    Control("server up");
    ASSERT_TRUE(Start());
    EXPECT_EQ(std::u16string(m_adapter->GetMAC()), u"00-00-00-00-00-00");
    // Start may already have posted this message, so the later checks count from here.
    const int before = CountSeen(WM_CARPLAY_SETTING_MSG);
    EXPECT_EQ(m_adapter->SetMACText("00:1a:2B-3c 4d5E"), 1);
    EXPECT_EQ(StoredMac(), u"001A2B3C4D5E") << "the parsed bytes, not the typed text";
    std::array<BYTE, 6> dev{};
    ASSERT_TRUE(m_cpd->Stored(&dev));
    EXPECT_EQ(Hex(dev.data(), 6), "001A2B3C4D5E");
    EXPECT_EQ(std::u16string(m_adapter->GetMAC()), u"00-1A-2B-3C-4D-5E");
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), before + 1);
    // Bad texts change nothing and post nothing.
    for (const char* bad : {"00:11:22:33:44", "G0:11:22:33:44:55", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(m_adapter->SetMACText(bad), 0);
        EXPECT_EQ(StoredMac(), u"001A2B3C4D5E");
    }
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), before + 1);
    // The library's own address takes the same road.
    const BYTE lib[6] = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
    // Exactly six bytes are wanted: five are refused, and the count further down confirms that
    // only the second call posted a message.
    EXPECT_EQ(m_adapter->SetMACBytes(lib, 5), 0);
    EXPECT_EQ(m_adapter->SetMACBytes(lib, 6), 1);
    EXPECT_EQ(StoredMac(), u"AABBCC010203");
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), before + 2);
    // Makes the library report an address of its own. It must end up in the registry in the same
    // form as one that was set by hand.
    Control("mac 11:22:33:44:55:66");
    plat::AdvanceClock(0);
    EXPECT_EQ(StoredMac(), u"112233445566");
}

TEST_F(CarplayMac, ADeviceThatRefusesTheAddressLeavesTheRegistryAloneButStillTellsThePages) {
    m_cpd->Clear();
    Control("server up");
    ASSERT_TRUE(Start());
    // Sets up one refused write. As the registry stays empty afterwards, the device is evidently
    // written first and the registry only once that has worked.
    m_cpd->FailCalls(IOCTL_CPD_SET_MAC, 0, 1, ERROR_WRITE_FAULT);
    EXPECT_EQ(m_adapter->SetMACText("00:1a:2B:3c:4d:5E"), 0);
    EXPECT_EQ(StoredMac(), u"-");
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), 1);
}

TEST_F(CarplayMac, LoadsTheDevicesAddressIntoTheRegistryAtStart) {
    const BYTE mac[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // Placed in the device before Start, because Init is what copies it to the registry. The
    // registry gets plain digits, while GetMAC shows the same bytes in pairs.
    m_cpd->Put(mac);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_adapter->IsMACPresent());
    EXPECT_EQ(StoredMac(), u"102030405060");
    EXPECT_EQ(std::u16string(m_adapter->GetMAC()), u"10-20-30-40-50-60");
}

TEST_F(CarplayMac, DeleteReportsWhatTheDeviceDid) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(StoredMac(), u"024D4952564F");
    // A refusal whose system error reads 0 is still a refusal, and the registry keeps its copy.
    m_cpd->FailCalls(IOCTL_CPD_DELETE_MAC, 0, 1, 0);
    // The one prepared refusal is used up here, so the same call succeeds below. The result must
    // come from the call's own success, since the error code of 0 would look like none.
    EXPECT_FALSE(m_adapter->DeleteMAC());
    EXPECT_EQ(StoredMac(), u"024D4952564F");
    EXPECT_TRUE(m_adapter->DeleteMAC());
    EXPECT_EQ(StoredMac(), u"-");
    std::array<BYTE, 6> dev{};
    EXPECT_FALSE(m_cpd->Stored(&dev));
    EXPECT_FALSE(m_adapter->IsMACPresent());
    EXPECT_EQ(std::u16string(m_adapter->GetMAC()), u"00-00-00-00-00-00");
    // Persistent in the unit's state: a new adapter finds none.
    CCarplayAdapter again;
    // This adapter has had no Init, so its answer comes from the device's stored state and not
    // from anything the first adapter remembered.
    EXPECT_EQ(again.LoadMACState(), 0);
}

TEST_F(CarplayMac, ReadsMacFilesOfAtMost256Bytes) {
    ASSERT_TRUE(Start());
    plat::SetVolumePresent(u"USB Disk", true);
    plat::SetVolumePresent(u"GPS CARD", true);
    auto write = [](const WCHAR* path, const std::string& text) {
        HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // A failed assertion leaves only this lambda, not the test; the checks after it would then
        // fail on the missing file.
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        CloseHandle(f);
    };
    EXPECT_EQ(m_adapter->SetMACFromFile(nullptr), kCpErrBadArgument);
    EXPECT_EQ(m_adapter->SetMACFromFile(u"\\USB Disk\\MAC"), kCpErrFileMissing);
    // 300 bytes: only the first 256 count, so an address after them is never reached.
    write(u"\\USB Disk\\MAC", std::string(250, ' ') + "00:11:22:33:44:55" + std::string(33, ' '));
    // The address begins after 250 spaces, so just its first six characters, "00:11:", fall within
    // 256 bytes. That is two bytes of an address, hence the failure.
    EXPECT_EQ(m_adapter->SetMACFromFile(u"\\USB Disk\\MAC"), kCpErrFailure);
    write(u"\\USB Disk\\MAC", "00:11:22:33:44:55" + std::string(283, 'x'));
    // Also 300 bytes, but the address fills the first 17. Parsing ends with the sixth byte, so the
    // x's after it do no harm.
    EXPECT_EQ(m_adapter->SetMACFromFile(u"\\USB Disk\\MAC"), 0);
    EXPECT_EQ(StoredMac(), u"001122334455");
    // The stick first, then the card.
    write(u"\\USB Disk\\MAC", "not an address");
    write(u"\\GPS CARD\\MAC", "66-77-88-99-AA-BB\r\n");
    // The stick's file exists but can't be parsed, and the search goes on to the card instead of
    // giving up. This call returns 1 for success and 0 for none, whereas SetMACFromFile returns 0
    // for success.
    EXPECT_EQ(m_adapter->SetMACFromFiles(), 1);
    EXPECT_EQ(StoredMac(), u"66778899AABB");
    DeleteFile(u"\\GPS CARD\\MAC");
    // With the card's file gone only the unusable one on the stick is left.
    EXPECT_EQ(m_adapter->SetMACFromFiles(), 0);
}

TEST_F(CarplayMac, OffersTheUnitsBluetoothIdsToThePhone) {
    HKEY key = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\", 0, nullptr, 0, 0,
                             nullptr, &key, &disp),
              0);
    const std::u16string own = u"00:1B:DC:0F:AA:01";
    // A REG_SZ size is in bytes and includes the terminator: (17 + 1) x 2 = 36 here. The value has
    // to exist before Start, as Init reads it.
    RegSetValueEx(key, u"mac", 0, REG_SZ, reinterpret_cast<const BYTE*>(own.c_str()),
                  static_cast<DWORD>((own.size() + 1) * 2));
    RegCloseKey(key);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_adapter->GetBluetoothIDCount(), 1) << "Init offers the stack's own address";
    EXPECT_FALSE(m_adapter->AddBluetoothIDText(u"00:1B:DC"));
    EXPECT_FALSE(m_adapter->AddBluetoothIDText(nullptr));
    EXPECT_TRUE(m_adapter->AddBluetoothIDText(u"a0-b1-c2-d3-e4-f5"));
    EXPECT_EQ(m_adapter->GetBluetoothIDCount(), 2);

    // The caller provides the room: a list of pointers, each to six bytes that the query fills in.
    BYTE store[2][6] = {};
    BYTE* ids[2] = {store[0], store[1]};
    int count = -1;
    // There is room for one and two are known, so nothing at all is written, not even the first.
    // The caller can learn the count this way and ask again with enough room.
    m_adapter->QueryBluetoothIDs(ids, 1, &count);
    EXPECT_EQ(count, 2) << "too small a list only learns how many";
    EXPECT_EQ(Hex(store[0], 6), "000000000000");
    m_adapter->QueryBluetoothIDs(ids, 2, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Hex(store[0], 6), "001BDC0FAA01");
    EXPECT_EQ(Hex(store[1], 6), "A0B1C2D3E4F5");
    count = -1;
    // A null list is accepted whatever size is claimed for it, and gives the count only.
    m_adapter->QueryBluetoothIDs(nullptr, 8, &count);
    EXPECT_EQ(count, 2);
    // The library asks on its own thread through the block.
    const std::string reply = Control("bt");
    EXPECT_NE(reply.find("Bluetooth ids 2\n00:1B:DC:0F:AA:01\nA0:B1:C2:D3:E4:F5"), std::string::npos)
        << reply;
}

TEST_F(CarplayMac, TheBusCallbacksReachTheAuthenticationChip) {
    EXPECT_EQ(IAP_I2C_Write(AUTH_REG_CHALLENGE, nullptr, 0), kCpErrBadArgument) << "not open";
    BYTE id[4] = {};
    EXPECT_EQ(IAP_I2C_Read(AUTH_REG_DEVICE_ID, id, 4), kCpErrBadArgument);
    ASSERT_EQ(I2C_Open(), 0);
    // Opens are counted: the bus stays usable until there have been as many closes as opens. The
    // reads after each close below check both sides of that.
    ASSERT_EQ(I2C_Open(), 0);
    I2C_Close();
    EXPECT_EQ(IAP_I2C_Read(AUTH_REG_DEVICE_ID, id, 4), 0) << "two opens and one close leave it open";
    EXPECT_EQ(Hex(id, 4), "00000200");
    BYTE len[2] = {};
    EXPECT_EQ(IAP_I2C_Read(AUTH_REG_CERTIFICATE_LENGTH, len, 2), 0);
    // The chip gives the length high byte first: bytes 0x01 0x02 would mean 258.
    EXPECT_EQ(size_t((len[0] << 8) | len[1]), m_i2c->AuthChip()->Certificate().size());
    BYTE challenge[20];
    for (int i = 0; i < 20; ++i)
        challenge[i] = BYTE(i * 7);
    EXPECT_EQ(IAP_I2C_Write(AUTH_REG_CHALLENGE, challenge, 20), 0);
    EXPECT_EQ(m_i2c->AuthChip()->LastChallenge(), std::vector<uint8_t>(challenge, challenge + 20));

    // Retries 10 ms apart, on a library thread: the third attempt works; ten refusals fail after 90 ms.
    m_i2c->FailCalls(0, 2);
    // Two refusals mean two pauses before the third attempt, 2 x 10 = 20 ms. The call runs on
    // another thread because its pauses follow the virtual clock, which this thread has to move on
    // meanwhile.
    EXPECT_EQ(OnLibraryThread([&] { return IAP_I2C_Write(AUTH_REG_CHALLENGE, challenge, 20); }),
              (std::pair<int, uint64_t>{0, 20}));
    m_i2c->FailCalls(0, 10);
    // Ten attempts have nine pauses between them, 9 x 10 = 90 ms; there is none after the last.
    // The ten prepared refusals are then used up, so the next step has to prepare its own.
    EXPECT_EQ(OnLibraryThread([&] { return IAP_I2C_Write(AUTH_REG_CHALLENGE, challenge, 20); }),
              (std::pair<int, uint64_t>{kCpErrWrite, 90}));
    m_i2c->FailCalls(0, 10);
    EXPECT_EQ(OnLibraryThread([&] { return IAP_I2C_Read(AUTH_REG_DEVICE_ID, id, 4); }).first, kCpErrRead);
    I2C_Close();
    EXPECT_EQ(IAP_I2C_Read(AUTH_REG_DEVICE_ID, id, 4), kCpErrBadArgument) << "the second close closed it";
    // The library authenticates a plugged phone through the same callbacks.
    Control("server up");
    ASSERT_TRUE(Start());
    Control("plug");
    // The plugged phone is handled on the library's side, which may wait for this window. Letting
    // it run, pumping and letting it run again takes it through to the finished authentication
    // that the status reports.
    plat::AdvanceClock(0);
    Pump();
    plat::AdvanceClock(0);
    EXPECT_NE(Control("status").find("device id 00000200, certificate"), std::string::npos)
        << Control("status");
}

} // namespace
