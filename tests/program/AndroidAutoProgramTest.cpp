// An Android Auto phone on the running program: the simulated library's phone connects, the page
// comes up and asks for the projection, the phone's moving test picture is on the screen, a
// steering-wheel key from the MCU reaches the phone, and the phone's disconnection brings the home
// page back with the picture gone.
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

bool Near(const unsigned char* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

// The phone's colour bars across the upper part of the screen.
bool BarsSeen(const Shot& s) {
    static const int kBars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int i = 0; i < 7; ++i)
        for (unsigned y : {60u, 160u, 280u})
            if (!Near(s.At(50 + 100 * i, y), kBars[i][0], kBars[i][1], kBars[i][2])) return false;
    return true;
}

// Where the white block of the dark band starts, -1 when none.
int BlockX(const Shot& s) {
    for (unsigned x = 0; x < s.width; ++x)
        if (Near(s.At(x, 400), 255, 255, 255)) return static_cast<int>(x);
    return -1;
}

bool ReadNewer(const std::string& dir, std::string& after, Shot& shot) {
    const std::string s = NewestShot(dir);
    if (s.empty() || s <= after) return false;
    if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
    after = s;
    return true;
}

} // namespace

TEST_F(ProgramTest, AndroidAutoPhoneProjectsOntoThePageAndHearsTheKeys) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // The page (and with it the library) is made once the start-up has settled.
    ASSERT_TRUE(PollUntil(
        [&] {
            return run.Unitctl({"aa", "status"}).output.find("started 1") != std::string::npos;
        },
        std::chrono::milliseconds(40000)))
        << run.Unitctl({"aa", "status"}).output << run.Log();
    EXPECT_TRUE(run.WaitForLog("##### Android Auto API DLL Version: 1.14.0.0           #####"));
    const std::string calls = run.Unitctl({"aa", "log"}).output;
    EXPECT_TRUE(InOrder(calls, {"setIdentityInfo(RUDO,After Market,2018,",
                                "setHeadUnitInfo(RUDO,Hask,multi,K47_V1.9.5.8)",
                                "setVideoParameters(800,480,160,142,10743,2)",
                                "addKeycode(84,126,127,87,88,5,6,65540)", "init(\\Windows)"}))
        << calls;

    // The phone connects: the page comes up on its own and asks for the projection.
    const ToolResult c = run.Unitctl({"aa", "connect"});
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(run.WaitForLog("->0x17ffff]")) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        return run.Unitctl({"aa", "status"}).output.find("projecting 1") != std::string::npos;
    })) << run.Unitctl({"aa", "status"}).output;
    EXPECT_NE(run.Unitctl({"aa", "log"}).output.find("setVideoFocus(1,0)"), std::string::npos);

    // The screen shows the phone's picture, and it moves.
    std::string seen;
    Shot first, later;
    ASSERT_TRUE(PollUntil([&] { return ReadNewer(shots, seen, first) && BarsSeen(first); },
                          std::chrono::milliseconds(30000)))
        << "last " << seen;
    std::filesystem::copy_file(seen, Root() + "/androidauto-projection.png",
                               std::filesystem::copy_options::overwrite_existing);
    const int x0 = BlockX(first);
    EXPECT_GE(x0, 0);
    EXPECT_TRUE(
        PollUntil([&] { return ReadNewer(shots, seen, later) && BarsSeen(later) && BlockX(later) != x0; },
                  std::chrono::milliseconds(30000)))
        << "last " << seen;

    // A key of the MCU reaches the phone as its own key code.
    ASSERT_EQ(run.Unitctl({"aa", "log", "clear"}).status, 0);
    const ToolResult k = run.Unitctl({"mcu", "key", "next"});
    ASSERT_EQ(k.status, 0) << k.output;
    EXPECT_TRUE(PollUntil([&] {
        const std::string log = run.Unitctl({"aa", "log"}).output;
        return log.find("onKeyEvent(87,1)") != std::string::npos &&
               log.find("onKeyEvent(87,0)") != std::string::npos;
    })) << run.Unitctl({"aa", "log"}).output;

    // The phone goes: home again, the picture gone.
    ASSERT_EQ(run.Unitctl({"aa", "disconnect"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("[0x17ffff->0x1ffff]")) << run.Log();
    EXPECT_TRUE(PollUntil([&] {
        return run.Unitctl({"aa", "status"}).output.find("projecting 0") != std::string::npos;
    }));
    Shot home;
    EXPECT_TRUE(PollUntil([&] { return ReadNewer(shots, seen, home) && !BarsSeen(home); },
                          std::chrono::milliseconds(30000)))
        << "last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
