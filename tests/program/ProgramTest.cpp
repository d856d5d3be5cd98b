// The whole program on the virtual unit: started as the user starts it, driven from outside through
// unitctl, the window bus and the unit directory's files, stopped with SIGTERM.
#include <png.h>
#include <sstream>
#include <sys/stat.h>

#include "core/OemSectorRecord.h"
#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct PngInfo {
    bool ok = false;
    unsigned width = 0, height = 0;
    std::string error;
};

// Decodes the whole file: a truncated or damaged one fails.
PngInfo ReadPng(const std::string& path) {
    PngInfo info;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        info.error = image.message;
        return info;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        info.error = image.message;
        png_image_free(&image);
        return info;
    }
    info.ok = true;
    info.width = image.width;
    info.height = image.height;
    return info;
}

struct McuFrameLine {
    long timeMs = -1;
    std::string text; // the frame's bytes and the simulator's description
};

// "unitctl mcu log": one "<ms> <bytes>  <description>" line per frame the program sent.
std::vector<McuFrameLine> ParseMcuLog(const std::string& out) {
    std::vector<McuFrameLine> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        McuFrameLine f;
        size_t sp = line.find(' ');
        if (sp == std::string::npos || sp == 0 || line.find_first_not_of("0123456789") != sp) continue;
        f.timeMs = std::stol(line.substr(0, sp));
        f.text = line.substr(sp + 1);
        lines.push_back(f);
    }
    return lines;
}

bool HasFrame(const std::vector<McuFrameLine>& frames, const std::string& text) {
    for (const auto& f : frames)
        if (f.text.find(text) != std::string::npos) return true;
    return false;
}

std::string RegistryText(const std::vector<std::string>& quorelValues) {
    std::string s = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n";
    for (const auto& v : quorelValues)
        s += v + "\r\n";
    return s;
}

const char* const kVolumes[] = {"ResidentFlash", "USB Disk", "USB Disk2", "MEDIA CARD", "GPS CARD"};
const char* const kBuiltInFiles[] = {
    "ResidentFlash/MirevoUI/Skins/skin_mirevo.skn",
    "ResidentFlash/MirevoUI/Ring/Ring.wav",
};

} // namespace

// First start on an empty unit directory at a screen size other than the default, with headless
// screenshots; then SIGTERM.
TEST_F(ProgramTest, FirstStartCreatesTheUnitShowsTheWindowAndEndsCleanlyOnSigterm) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screen", "1024x600", "--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();

    for (const char* v : kVolumes)
        EXPECT_TRUE(IsDir(UnitDir() + "/" + v)) << v;
    EXPECT_TRUE(IsDir(UnitDir() + "/state"));
    for (const char* f : kBuiltInFiles) {
        const std::string copy = ReadFileText(UnitDir() + "/" + f);
        EXPECT_FALSE(copy.empty()) << f;
        EXPECT_TRUE(copy == ReadFileText(std::string(MIREVO_UNIT_DEFAULTS_DIR) + "/" + f))
            << f << " differs from the built-in file";
    }
    EXPECT_TRUE(FileExists(UnitDir() + "/unitctl.sock"));
    EXPECT_TRUE(FileExists(UnitDir() + "/windowbus.sock"));

    EXPECT_TRUE(InOrder(run.Log(),
                        {
                            "not found, starting empty",
                            "MSG:[main]: MirevoUI starting",
                            "#########begin  to launch Quorel UI",
                            "############### SetEvent [END_COM_PROC_THREAD]",
                            "--Bengin to read Skin file....\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn",
                            "---End to read skin file....",
                            "Open MCU Serial Port SUCCEED!(COM3:)",
                            "==>connect MCU succeed!",
                        }));
    EXPECT_EQ(run.Log().find("ERR:[OpenUnit]"), std::string::npos) << run.Log();

    // The screenshot is of the window, at the size the option gave.
    const std::string first = shots + "/shot-0001.png";
    ASSERT_TRUE(PollUntil([&] { return FileExists(first); })) << run.Log();
    const PngInfo png = ReadPng(first);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 1024u);
    EXPECT_EQ(png.height, 600u);

    EXPECT_TRUE(StoppedCleanly(run));
    // Nobody can connect to a stopped unit.
    EXPECT_FALSE(FileExists(UnitDir() + "/unitctl.sock"));
    EXPECT_FALSE(FileExists(UnitDir() + "/windowbus.sock"));
    EXPECT_NE(run.Stderr().find("MSG:[X11Display]: termination signal, closing the window"),
              std::string::npos);
}

// The MCU simulator on the pseudo-terminal sees the frames the program writes to "COM3:", and what
// it sends (keys, status) reaches the program's handlers.
TEST_F(ProgramTest, McuFramesTravelBothWaysOverThePseudoTerminal) {
    ASSERT_EQ(mkdir(UnitDir().c_str(), 0755), 0);
    // With bSnapshotEnable the power key takes a screenshot: a log line that proves the key's way.
    ASSERT_TRUE(
        WriteFileText(UnitDir() + "/registry.reg", RegistryText({"\"bSnapshotEnable\"=dword:00000001"})));
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();

    // The start frame is the program's first frame, sent by its start-up, not by the link
    // watchdog's retry (from 3000 ms after start while the MCU is silent). How long the start-up
    // of the sanitizer build takes depends on the machine's load; the order does not.
    std::vector<McuFrameLine> frames;
    ASSERT_TRUE(PollUntil([&] {
        frames = ParseMcuLog(run.Unitctl({"mcu", "log"}).output);
        return HasFrame(frames, "_ARM_SET_POWEROFF_DELAY");
    })) << run.Unitctl({"mcu", "log"}).output;
    ASSERT_FALSE(frames.empty());
    // The pages are made before the start frame; of them only the radio region page speaks then, to
    // tell the MCU the stored region.
    size_t start = 0;
    while (start < frames.size() && frames[start].text.find("_ARM_RADIO_REGION") != std::string::npos)
        ++start;
    EXPECT_LE(start, 1u) << frames[0].text;
    ASSERT_LT(start, frames.size());
    EXPECT_EQ(frames[start].text.rfind("F8 51 01 52", 0), 0u) << frames[start].text;
    EXPECT_GE(frames[start].timeMs, 0);
    const std::string startLog = run.Log();
    const size_t firstStartFrame = startLog.find("-----CCommanderEx::IniMCU------");
    ASSERT_NE(firstStartFrame, std::string::npos) << startLog;
    EXPECT_LT(firstStartFrame, startLog.find("#### Connect to MCU Failed! re-connect")) << startLog;
    // After the first status package: the two delays from the settings.
    EXPECT_TRUE(HasFrame(frames, "command 94 _ARM_SET_REARVIEW_DELAY = 0"));
    EXPECT_TRUE(HasFrame(frames, "command 97 _ARM_SET_POWEROFF_DELAY = 0"));

    // Power key: MCU key frame -> receive parser -> key-event service -> OnKey. The program takes
    // no screenshot within a second of the last one, the first counted from its clock's start, so
    // the key is pressed again until the shot is taken.
    // No stick: the shot is refused and the log says so.
    const std::string shotLine = "## Shot Screen failed, \\USB Disk\\shot0000.bmp";
    bool shot = false;
    PollUntil([&] {
        const ToolResult key = run.Unitctl({"mcu", "key", "power"});
        EXPECT_EQ(key.status, 0) << key.output;
        shot = run.WaitForLog(shotLine, std::chrono::milliseconds(500));
        return shot || key.status != 0;
    });
    EXPECT_TRUE(shot) << run.Log();
    EXPECT_EQ(run.Log().find("## Shot Screen succeed"), std::string::npos) << run.Log();
    // No stick is inserted: nothing may be written into the absent volume's folder.
    EXPECT_FALSE(FileExists(UnitDir() + "/USB Disk/shot0000.bmp"));

    // With a stick inserted the same key writes the screen to it as a 16-bit BMP.
    const ToolResult insert = run.Unitctl({"storage", "insert", "usb"});
    ASSERT_EQ(insert.status, 0) << insert.output;
    std::string bmpPath;
    EXPECT_TRUE(PollUntil([&] {
        run.Unitctl({"mcu", "key", "power"});
        for (int i = 0; i < 10 && bmpPath.empty(); ++i) {
            char name[32];
            snprintf(name, sizeof(name), "/USB Disk/shot%04d.bmp", i);
            if (FileExists(UnitDir() + name)) bmpPath = UnitDir() + name;
        }
        return !bmpPath.empty();
    })) << run.Log();
    if (!bmpPath.empty()) {
        PollUntil([&] { return ReadFileText(bmpPath).size() > 54; });
        const std::string bmp = ReadFileText(bmpPath);
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(bmp.compare(0, 2, "BM"), 0);
        EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 16) << "bits per pixel";
        const std::string name = bmpPath.substr(bmpPath.rfind('/') + 1);
        EXPECT_TRUE(run.WaitForLog("## Shot Screen succeed, \\USB Disk\\" + name + " ##")) << run.Log();
    }

    // A status frame: reverse gear.
    const ToolResult rev = run.Unitctl({"mcu", "reverse", "on"});
    EXPECT_EQ(rev.status, 0) << rev.output;
    // The camera side signals the rear view too; when its event wins the race the status frame
    // still reaches the handler, which then skips what the camera already did.
    EXPECT_TRUE(PollUntil([&] {
        const std::string log = run.Log();
        return log.find(">>MCU_REVERSE_STATE: ++") != std::string::npos ||
               log.find(">>MCU_REVERSE_STATE:1 Skip!!!") != std::string::npos;
    })) << run.Log();
    EXPECT_TRUE(run.WaitForLog("[CGUI_Quorel::OnReverseModeChange]: bReverse:1")) << run.Log();

    EXPECT_TRUE(StoppedCleanly(run));
}

// Other programs reach the hidden window by its class over the window bus; only scalar messages
// cross, and the program is told who sent each one.
TEST_F(ProgramTest, WindowBusDeliversScalarMessagesAndRefusesPointers) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    const std::string resumed = "MSG: g_pGUI->OnResumeMainUI(wParam, lParam);";

    const ToolResult post = run.WindowBus({"--class", "MIREVOUI", "post", "0x8983", "1", "2"});
    EXPECT_EQ(post.status, 0) << post.output;
    EXPECT_TRUE(run.WaitForLog(resumed)) << run.Log();

    // Messages whose lParam is a pointer in the program: the page-switch record, a message-box
    // request, and a WM_COPYDATA posted by hand instead of through the copying call.
    struct Refused {
        const char* msg;
        const char* logged;
    };
    const Refused refused[] = {
        {"0x8911", "message 0x8911 from pid "},
        {"0x891B", "message 0x891B from pid "},
        {"0x004A", "message 0x4A from pid "},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.msg);
        const ToolResult t = run.WindowBus({"--class", "MIREVOUI", "post", r.msg, "0", "0x10000"});
        EXPECT_EQ(t.status, 1) << t.output;
        EXPECT_NE(t.output.find("refused"), std::string::npos) << t.output;
        const std::string line = std::string("MSG:[WindowBus]: ") + r.logged + std::to_string(t.pid) +
                                 " refused: not a scalar message";
        EXPECT_TRUE(run.WaitForLog(line)) << line << "\n" << run.Log();
    }
    EXPECT_EQ(run.Log().find("**MainWndProc -WM_COPYDATA"), std::string::npos)
        << "a posted WM_COPYDATA was dispatched";

    // The copying call is how text crosses.
    const ToolResult copy = run.WindowBus({"--class", "MIREVOUI", "copydata", "0x1234", "hello"});
    EXPECT_EQ(copy.status, 0) << copy.output;
    EXPECT_NE(copy.output.find("result 0"), std::string::npos) << copy.output;
    EXPECT_TRUE(run.WaitForLog("**MainWndProc -WM_COPYDATA dwData:0x1234")) << run.Log();

    // Still serving after the refusals, in order.
    EXPECT_EQ(run.WindowBus({"--class", "MIREVOUI", "post", "0x8983", "3", "4"}).status, 0);
    EXPECT_TRUE(PollUntil([&] { return CountOf(run.Log(), resumed) == 2; })) << run.Log();
    EXPECT_TRUE(
        InOrder(run.Log(), {resumed, "refused", "**MainWndProc -WM_COPYDATA dwData:0x1234", resumed}));

    EXPECT_TRUE(StoppedCleanly(run));
}

// What one run leaves in the unit directory is what the next run starts from: the registry file
// (edited between the runs, as a user or an update would), the OEM sector, the user's files.
TEST_F(ProgramTest, RegistryOemSectorAndFilesCarryOverToTheNextRun) {
    const std::string sectorPath = UnitDir() + "/state/oem_sector.bin";
    {
        ProgramRun first(UnitDir(), Root() + "/first");
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(first.WaitUntilUp()) << first.Log();
        ASSERT_TRUE(StoppedCleanly(first));
    }
    std::string sector = ReadFileText(sectorPath);
    ASSERT_EQ(sector.size(), static_cast<size_t>(OemSectorRecord::kSize));
    EXPECT_EQ(sector.compare(0, 15, std::string("MIREVO-SIM-1.0\0", 15)), 0);

    sector[OemSectorRecord::kBacklight] = 57;
    sector[OemSectorRecord::kRVChannel] = 2;
    sector[200] = static_cast<char>(0xA5); // reserved: kept as read
    ASSERT_TRUE(WriteFileText(sectorPath, sector));
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        RegistryText({"\"iEQType\"=dword:00000007", "\"iHPFFre\"=dword:0000000c",
                      "\"dwRearViewDelay\"=dword:00000003", "\"dwPowerOffDelay\"=dword:0000001f"}) +
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Kept\"=\"yes\"\r\n"));
    // A user's file where a built-in one would go is never replaced.
    const std::string ring = UnitDir() + "/ResidentFlash/MirevoUI/Ring/Ring.wav";
    ASSERT_TRUE(WriteFileText(ring, "my own ring tone"));

    ProgramRun second(UnitDir(), Root() + "/second");
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitUntilUp()) << second.Log();
    const std::string log = second.Log();
    EXPECT_EQ(log.find("REG:ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("not found, starting empty"), std::string::npos) << log;
    EXPECT_NE(log.find("MSG:quorellib:iEQType:7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MSG:quorellib:iHPFFre:12\n"), std::string::npos) << log;
    EXPECT_NE(log.find("APP:MSG:Oemsector: [GetOemSector]: Backlight    [57]"), std::string::npos) << log;
    EXPECT_NE(log.find("APP:MSG:Oemsector: [GetOemSector]: RVChannel    [2]"), std::string::npos) << log;
    // The delays read from the registry go to the MCU.
    std::vector<McuFrameLine> frames;
    EXPECT_TRUE(PollUntil([&] {
        frames = ParseMcuLog(second.Unitctl({"mcu", "log"}).output);
        return HasFrame(frames, "_ARM_SET_POWEROFF_DELAY");
    }));
    EXPECT_TRUE(HasFrame(frames, "command 94 _ARM_SET_REARVIEW_DELAY = 3"));
    EXPECT_TRUE(HasFrame(frames, "command 97 _ARM_SET_POWEROFF_DELAY = 31"));
    ASSERT_TRUE(StoppedCleanly(second));

    sector = ReadFileText(sectorPath);
    ASSERT_EQ(sector.size(), static_cast<size_t>(OemSectorRecord::kSize));
    EXPECT_EQ(sector.compare(0, 15, std::string("MIREVO-SIM-1.0\0", 15)), 0);
    // The MCU reports day: power-on brings the day brightness (0 by default) to 52 and the
    // backlight takes it; that is what the power-down step writes to the sector.
    EXPECT_EQ(static_cast<unsigned char>(sector[OemSectorRecord::kBacklight]), 52);
    EXPECT_EQ(static_cast<unsigned char>(sector[OemSectorRecord::kRVChannel]), 2);
    EXPECT_EQ(static_cast<unsigned char>(sector[200]), 0xA5);
    const std::string reg = ReadFileText(UnitDir() + "/registry.reg");
    EXPECT_EQ(reg.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << reg;
    EXPECT_NE(reg.find("[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"iEQType\"=dword:00000007\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"Kept\"=\"yes\"\r\n"), std::string::npos) << reg;
    EXPECT_EQ(ReadFileText(ring), "my own ring tone");
}

// The application object's destructor runs the power-down step, which commits the settings: the
// MCU reports day, so the backlight becomes the day brightness from the registry (64, above its
// range of 37..52, so power-on makes it 100), and that value is saved to the registry and to the
// OEM sector.
TEST_F(ProgramTest, SettingsAreWrittenAtACleanStop) {
    ASSERT_EQ(mkdir(UnitDir().c_str(), 0755), 0);
    ASSERT_TRUE(WriteFileText(UnitDir() + "/registry.reg",
                              RegistryText({"\"iLCDDayModeBrightness\"=dword:00000040"})));
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(StoppedCleanly(run));
    const std::string reg = ReadFileText(UnitDir() + "/registry.reg");
    EXPECT_EQ(reg.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << reg;
    EXPECT_NE(reg.find("[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"dwBacklight\"=dword:00000064\r\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"iLCDDayModeBrightness\"=dword:00000064\r\n"), std::string::npos) << reg;
    EXPECT_NE(run.Log().find(">>>>>Save [dwBacklight] :100"), std::string::npos) << run.Log();
    const std::string sector = ReadFileText(UnitDir() + "/state/oem_sector.bin");
    ASSERT_EQ(sector.size(), static_cast<size_t>(OemSectorRecord::kSize));
    EXPECT_EQ(static_cast<unsigned char>(sector[OemSectorRecord::kBacklight]), 100);
}

} // namespace e2e
