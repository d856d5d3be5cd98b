// The About tab and the steering-wheel record on the running program: the QR code of the unit's
// versions read back by zbarimg from a screenshot; ten taps on it lead to the password page and,
// with the right code typed on its keypad, to the factory page; the MCU asking for the
// steering-wheel record gets the unit's file, and its study report rewrites it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

std::string Zbar(const std::string& png) {
    FILE* p = popen(("zbarimg --quiet --raw '" + png + "' 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The hardware id as the page shows it: the id file's four little-endian words, high then low half.
std::string HardwareId(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char b[16] = {};
    in.read(reinterpret_cast<char*>(b), 16);
    if (in.gcount() != 16) return "";
    std::string s;
    for (int w = 0; w < 4; ++w) {
        const unsigned v = b[4 * w] | b[4 * w + 1] << 8 | b[4 * w + 2] << 16 | unsigned(b[4 * w + 3]) << 24;
        char part[16];
        std::snprintf(part, sizeof part, "%s%04X-%04X", w ? "-" : "", v >> 16, v & 0xFFFF);
        s += part;
    }
    return s;
}

std::vector<unsigned char> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(ProgramTest, AboutPageQrCodeTapSequencePasswordAndSteeringWheelRecord) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    // The About tab, scrolled to its end where the QR code is.
    ASSERT_EQ(run.Unitctl({"page", "10", "65535", "11"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("APP:MSG:[CPanelSettingAbout::OnMCUCmd], ver_l=")) << run.Log();
    for (int i = 0; i < 4; ++i) {
        const ToolResult drag = run.Unitctl({"touch", "drag", "400", "420", "400", "80", "900"});
        ASSERT_EQ(drag.status, 0) << drag.output;
    }
    const std::string id = HardwareId(UnitDir() + "/state/hardware_id.bin");
    ASSERT_FALSE(id.empty());
    std::string read;
    std::string seen;
    EXPECT_TRUE(PollUntil([&] {
        const std::string s = NewestShot(shots);
        if (s.empty() || s <= seen) return false;
        seen = s;
        read = Zbar(s);
        return read.find("DeviceID: " + id + ";") != std::string::npos;
    })) << "read: "
        << read;
    EXPECT_NE(read.find("OS Version: WCE6.0-R3-MIREVO-SIM;"), std::string::npos) << read;
    EXPECT_NE(read.find("Software Version: K47_V1.9.5.8;"), std::string::npos) << read;

    // Ten quick taps on the code: the password page, not the factory page.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(run.Unitctl({"touch", "493", "240"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("APP:MSG: Engineering Mode asks for the code")) << run.Log();
    EXPECT_EQ(CountOf(run.Log(), "settings page 16 (Factory)"), 0) << "no factory page before the code";
    // 9, 5, 1, 7 on the keypad ("1".."5" above, "6".."9", "0" below, 90 px apart).
    const char* const keys[4][2] = {{"583", "410"}, {"673", "320"}, {"313", "320"}, {"403", "410"}};
    for (const auto& k : keys)
        ASSERT_EQ(run.Unitctl({"touch", k[0], k[1]}).status, 0);
    EXPECT_TRUE(run.WaitForLog("MSG:[CPanelPassword::Input]: Verify successfully.")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("APP:MSG: Activate Engineering Mode")) << run.Log();
    // The wrapper opens its page 16, the factory page.
    EXPECT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0xaffff->0xaffff],[0x10,")) << run.Log();
    EXPECT_EQ(CountOf(run.Log(), "settings page 16 (Factory) is not built yet"), 0) << run.Log();
    EXPECT_EQ(run.Log().find("9517"), std::string::npos) << "the code never reaches the log";

    // The MCU asks for the steering-wheel record: a fresh unit writes its defaults and gives them.
    const std::string file = UnitDir() + "/ResidentFlash/STW/STWData.dat";
    ASSERT_EQ(run.Unitctl({"mcu", "stw", "new", "on"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("Restore default STW value")) << run.Log();
    EXPECT_TRUE(PollUntil([&] { return Bytes(file).size() == 38; }));
    // The MCU's study report rewrites it with the new resistance.
    ASSERT_EQ(run.Unitctl({"mcu", "stw", "learn", "33", "120", "42"}).status, 0);
    EXPECT_TRUE(PollUntil([&] {
        const auto b = Bytes(file);
        return b.size() == 38 && b[0] == 42;
    })) << run.Log();
    const ToolResult stw = run.Unitctl({"mcu", "stw"});
    EXPECT_NE(stw.output.find("key 32 = 255"), std::string::npos) << stw.output;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
