// A phone call on the running program: Bluetooth comes up by itself after the start-up delay, the
// paired virtual phone connects, its stored phonebook loads, and a ring from the phone shows the
// in-call page with the stored name; the page's answer and hang-up buttons end the call.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {

namespace {

// One phonebook record as the unit stores it: 156 bytes, then 44 per number (UTF-16LE texts).
std::string PhonebookRecord(const std::u16string& name, const std::u16string& number) {
    std::string r(156 + 44, '\0');
    for (size_t i = 0; i < name.size() && i < 31; ++i)
        r[4 + 2 * i] = static_cast<char>(name[i] & 0xFF), r[5 + 2 * i] = static_cast<char>(name[i] >> 8);
    r[132] = 1; // one number
    r[156] = 2; // its type
    for (size_t i = 0; i < number.size() && i < 19; ++i)
        r[160 + 2 * i] = static_cast<char>(number[i]);
    return r;
}

double DifferentShare(const Shot& a, const Shot& b, unsigned tolerance) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        unsigned d = 0;
        for (int c = 0; c < 3; ++c)
            d = std::max<unsigned>(d, static_cast<unsigned>(std::abs(a.rgb[i + c] - b.rgb[i + c])));
        differ += d > tolerance;
    }
    return static_cast<double>(differ) / static_cast<double>(a.rgb.size() / 3);
}

} // namespace

TEST_F(ProgramTest, APhoneRingShowsTheInCallPageWithTheStoredNameAndTheButtonsAnswerAndHangUp) {
    // The phone was paired before, and its phonebook was stored.
    std::filesystem::create_directories(UnitDir() + "/ResidentFlash/BT/BTTemp");
    std::filesystem::create_directories(UnitDir() + "/ResidentFlash/Phonebook");
    ASSERT_TRUE(
        WriteFileText(UnitDir() + "/ResidentFlash/BT/BTTemp/btinfo.dat",
                      "00:1A:7D:DA:71:13 00112233445566778899AABBCCDDEEFF 4D697265766F2050686F6E65\n"));
    ASSERT_TRUE(WriteFileText(UnitDir() + "/ResidentFlash/Phonebook/00-1A-7D-DA-71-13.pb",
                              PhonebookRecord(u"Office Berlin", u"0301234")));
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"fBackLuminance\"=dword:000003e8\r\n"));
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // Bluetooth switched on, as the settings page does: the stack starts 8 s after boot.
    ToolResult power = run.Unitctl({"phone", "power", "on"});
    ASSERT_EQ(power.status, 0) << power.output;
    EXPECT_TRUE(run.WaitForLog("MSG:[CPanelBluetoothWrapper::SetBTPower]: 1")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:1",
                               std::chrono::milliseconds(30000)))
        << run.Log();
    ASSERT_TRUE(run.WaitForLog("++++BT_GetIniSettingValue ++++")) << run.Log();

    ToolResult r = run.Unitctl({"phone", "connect"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(run.WaitForLog("End LoadStoredPhonebook, total count:1")) << run.Log();

    r = run.Unitctl({"phone", "ring", "0301234"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(run.WaitForLog("ret=Office Berlin")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("->0x40001]")) << run.Log();
    // The ring tone plays through the sound player.
    EXPECT_TRUE(run.WaitForLog("MSG:[CSndPlayer::playThreadPro]: ++")) << run.Log();
    EXPECT_FALSE(run.WaitForLog("not played", std::chrono::milliseconds(500))) << run.Log();

    // A screenshot taken once the page has settled: the second one after the switch.
    std::string latest = NewestShot(shots);
    for (int i = 0; i < 2; ++i) {
        const std::string before = latest;
        ASSERT_TRUE(PollUntil([&] {
            latest = NewestShot(shots);
            return !latest.empty() && latest != before;
        })) << "no new screenshot";
    }
    Shot shot;
    ASSERT_TRUE(PollUntil([&] { return ReadShot(latest, shot); }));
    const std::string refPath = std::string(MIREVO_BLUETOOTH_REF_DIR) + "/incall_program_en.png";
    if (std::getenv("MIREVO_UPDATE_REFS")) {
        std::filesystem::create_directories(MIREVO_BLUETOOTH_REF_DIR);
        std::filesystem::copy_file(latest, refPath, std::filesystem::copy_options::overwrite_existing);
    }
    Shot ref;
    ASSERT_TRUE(ReadShot(refPath, ref)) << refPath;
    EXPECT_LT(DifferentShare(shot, ref, 50), 0.01) << "the screen is not the in-call page: " << latest;
    Shot home;
    ASSERT_TRUE(ReadShot(std::string(MIREVO_HOME_REF_DIR) + "/home_en.png", home));
    EXPECT_GT(DifferentShare(shot, home, 50), 0.05) << "still the home page: " << latest;

    // The answer button of the first call, then its hang-up button.
    r = run.Unitctl({"touch", "555", "390"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(run.WaitForLog("OnNotifyCallStatus]: index:0, iCallState:0")) << run.Log();
    EXPECT_TRUE(PollUntil([&] {
        return run.Unitctl({"phone", "status"}).output.find("sco=1") != std::string::npos;
    })) << run.Unitctl({"phone", "status"}).output;
    r = run.Unitctl({"touch", "710", "390"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(run.WaitForLog("OnNotifyCallCount]: dwCount:0")) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
