// The phone page on the running program, driven only by taps: the phone tile opens it, a search
// finds the virtual phone, a tap on its row pairs it (the unit's passkey box answered on screen)
// and connects it, the contacts view downloads the phone's phonebook and shows it, and a tap on a
// contact with one number dials it: the phone places the call and the in-call page comes up.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {

namespace {

// Screen points of the 800x480 phone page and the passkey box.
constexpr const char* kPhoneTile[2] = {"465", "120"};
constexpr const char* kSearchButton[2] = {"493", "430"};
constexpr const char* kFirstRow[2] = {"493", "74"};
constexpr const char* kContactMenu[2] = {"93", "220"};
constexpr const char* kDownloadButton[2] = {"493", "260"};
constexpr const char* kBoxYes[2] = {"200", "380"};
constexpr const char* kDialMenu[2] = {"93", "300"};
constexpr const char* kKey0[2] = {"430", "400"};
constexpr const char* kKey3[2] = {"550", "160"};
constexpr const char* kKey7[2] = {"310", "320"};
constexpr const char* kDialButton[2] = {"722", "270"};
// The first two rows of the content lists.
constexpr unsigned kRowsLeft = 200, kRowsTop = 44, kRowsRight = 780, kRowsBottom = 172;

std::string PhoneLog(const ProgramRun& run) {
    return run.Unitctl({"phone", "log"}).output;
}

std::string PhoneStatus(const ProgramRun& run) {
    return run.Unitctl({"phone", "status"}).output;
}

bool Tap(const ProgramRun& run, const char* const at[2]) {
    return run.Unitctl({"touch", at[0], at[1]}).status == 0;
}

// A screenshot taken once what the test waited for has been drawn: the second new one.
bool SettledShot(const std::string& dir, Shot* shot, std::string* path) {
    std::string latest = NewestShot(dir);
    for (int i = 0; i < 2; ++i) {
        const std::string before = latest;
        if (!PollUntil([&] {
                latest = NewestShot(dir);
                return !latest.empty() && latest != before;
            }))
            return false;
    }
    *path = latest;
    return PollUntil([&] { return ReadShot(latest, *shot); });
}

} // namespace

TEST_F(ProgramTest, ThePhonePagePairsTheFoundPhoneDownloadsItsContactsAndATapOnOneDialsIt) {
    std::filesystem::create_directories(UnitDir());
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"fBackLuminance\"=dword:000003e8\r\n"));
    // The phone's own contacts: one with a single number (a tap dials it), one with two.
    const std::string cards = Root() + "/contacts.vcf";
    ASSERT_TRUE(WriteFileText(cards,
                              "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Anna\r\nTEL;CELL:0301234\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bruno\r\nTEL;CELL:+4930555\r\n"
                              "TEL;HOME:0307777\r\nEND:VCARD\r\n"));
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ToolResult r = run.Unitctl({"phone", "power", "on"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The stack starts 8 s after boot.
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:1",
                               std::chrono::milliseconds(30000)))
        << run.Log();
    r = run.Unitctl({"phone", "contacts", cards});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(PhoneStatus(run).find("paired=0 hfp=0"), std::string::npos) << PhoneStatus(run);

    ASSERT_TRUE(Tap(run, kPhoneTile));
    ASSERT_TRUE(run.WaitForLog("->0x40000]")) << run.Log();
    // Taps wait until the page has faded in.
    Shot shot;
    std::string shotPath;
    ASSERT_TRUE(SettledShot(shots, &shot, &shotPath));

    // Search: the phone is found, then the search is stopped so that its row takes taps.
    ASSERT_TRUE(Tap(run, kSearchButton));
    ASSERT_TRUE(PollUntil([&] { return PhoneLog(run).find("start_discovery") != std::string::npos; }))
        << PhoneLog(run) << run.Log();
    ASSERT_TRUE(run.WaitForLog("__CoCallBack ID=0x18")) << run.Log();
    ASSERT_TRUE(Tap(run, kSearchButton));
    ASSERT_TRUE(run.WaitForLog("###FLC_BT_EVENT_INQUIRY_DEVICE Finish")) << run.Log();

    // The device list takes no taps for some seconds after the module came up: tap until the
    // pairing starts.
    bool asked = false;
    for (int i = 0; i < 10 && !asked; ++i) {
        ASSERT_TRUE(Tap(run, kFirstRow));
        asked = PollUntil(
            [&] { return PhoneLog(run).find("create_bond 00:1A:7D:DA:71:13") != std::string::npos; },
            std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(asked) << PhoneLog(run) << run.Log();
    // The unit shows the passkey; the user confirms it at once, while the box still fades in:
    // that first YES pairs.
    ASSERT_TRUE(run.WaitForLog("__CoCallBack ID=0x11")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("->0x1c0000]")) << run.Log();
    ASSERT_TRUE(Tap(run, kBoxYes));
    EXPECT_TRUE(PollUntil([&] {
        const std::string log = PhoneLog(run);
        const size_t at = log.find("ssp_reply 00:1A:7D:DA:71:13");
        return at != std::string::npos && log.find(" accept\n", at) != std::string::npos;
    })) << PhoneLog(run);
    ASSERT_TRUE(run.WaitForLog("###HFP_CONNECT_STATE_CONNECT = 1")) << run.Log();
    EXPECT_TRUE(PollUntil([&] { return PhoneStatus(run).find("paired=1 hfp=1") != std::string::npos; }))
        << PhoneStatus(run);

    // Connected, the page shows the dialer; the menu takes taps once that view has settled.
    ASSERT_TRUE(SettledShot(shots, &shot, &shotPath));
    // Contacts: before the download the view holds only the Download button.
    ASSERT_TRUE(Tap(run, kContactMenu));
    Shot before, after;
    std::string beforePath, afterPath;
    ASSERT_TRUE(SettledShot(shots, &before, &beforePath));
    ASSERT_TRUE(Tap(run, kDownloadButton));
    ASSERT_TRUE(run.WaitForLog("end SavePhonebook.cnt=2")) << run.Log();
    ASSERT_TRUE(SettledShot(shots, &after, &afterPath));
    const std::string refPath = std::string(MIREVO_BLUETOOTH_REF_DIR) + "/phone_contacts_program.png";
    if (std::getenv("MIREVO_UPDATE_REFS")) {
        std::filesystem::create_directories(MIREVO_BLUETOOTH_REF_DIR);
        std::filesystem::copy_file(afterPath, refPath, std::filesystem::copy_options::overwrite_existing);
    }
    Shot ref;
    ASSERT_TRUE(ReadShot(refPath, ref)) << refPath;
    EXPECT_LT(DifferentShare(after, ref, kRowsLeft, kRowsTop, kRowsRight, kRowsBottom), 0.01)
        << "the contacts are not listed: " << afterPath;
    EXPECT_GT(DifferentShare(before, after, kRowsLeft, kRowsTop, kRowsRight, kRowsBottom), 0.02)
        << "nothing changed where the contacts go: " << beforePath << " " << afterPath;

    // Anna has one number: the tap dials it, the phone places the call, the in-call page shows her.
    ASSERT_TRUE(Tap(run, kFirstRow));
    EXPECT_TRUE(PollUntil([&] { return PhoneLog(run).find("dial 0301234") != std::string::npos; }))
        << PhoneLog(run);
    EXPECT_TRUE(PollUntil([&] { return PhoneStatus(run).find("calls=1") != std::string::npos; }))
        << PhoneStatus(run);
    EXPECT_TRUE(run.WaitForLog("->0x40001]")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("ret=Anna")) << run.Log();

    r = run.Unitctl({"phone", "hangup"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(run.WaitForLog("OnNotifyCallCount]: dwCount:0")) << run.Log();

    // The dialer: the call ended, the phone page is back; a number typed on its keys is dialled.
    ASSERT_TRUE(run.WaitForLog("[0x40001->0x40000]")) << run.Log();
    ASSERT_TRUE(SettledShot(shots, &shot, &shotPath));
    ASSERT_TRUE(Tap(run, kDialMenu));
    ASSERT_TRUE(SettledShot(shots, &shot, &shotPath));
    for (const auto* key : {kKey0, kKey3, kKey0, kKey7})
        ASSERT_TRUE(Tap(run, key));
    ASSERT_TRUE(Tap(run, kDialButton));
    EXPECT_TRUE(PollUntil([&] { return PhoneLog(run).find("dial 0307\n") != std::string::npos; }))
        << PhoneLog(run);
    EXPECT_TRUE(PollUntil([&] { return PhoneStatus(run).find("calls=1") != std::string::npos; }))
        << PhoneStatus(run);
    EXPECT_TRUE(PollUntil([&] { return CountOf(run.Log(), "[0x40000->0x40001]") == 2; })) << run.Log();
    r = run.Unitctl({"phone", "hangup"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(PollUntil([&] { return CountOf(run.Log(), "OnNotifyCallCount]: dwCount:0") == 2; }))
        << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
