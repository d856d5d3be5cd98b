// A CarPlay phone on the running program: plugged through the simulated library, opened from its
// tile, its moving test picture on the screen; reverse gear lends the screen to the rear view and
// CarPlay's picture is back afterwards; the phone's music makes CarPlay the source and the
// car's keys reach the phone; an announcement borrows the audio; unplugging brings the home page back.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

bool Near(const unsigned char* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

// The phone's home screen: the first row of app squares and the dock under them.
bool PhoneSeen(const Shot& s) {
    static const int kApps[4][3] = {
        {0x34, 0xC7, 0x59}, {0x00, 0x7A, 0xFF}, {0xFF, 0x95, 0x00}, {0xFF, 0x2D, 0x55}};
    for (int i = 0; i < 4; ++i)
        if (!Near(s.At(100 + 200 * i, 100), kApps[i][0], kApps[i][1], kApps[i][2])) return false;
    return Near(s.At(4, 470), 0x3A, 0x3A, 0x3A) || Near(s.At(4, 470), 255, 255, 255);
}

// The rear camera's bars (or its dark band) over nearly all of the screen, as in the reverse test.
bool RearSeen(const Shot& s) {
    size_t hit = 0, all = 0;
    for (unsigned y = 0; y < s.height; y += 4)
        for (unsigned x = 0; x < s.width; x += 4) {
            const unsigned char* p = s.At(x, y);
            ++all;
            bool bar = true;
            for (int i = 0; i < 3; ++i) {
                const int c = p[i];
                bar = bar && ((c >= 225 && c <= 240) || c <= 20 || (c >= 72 && c <= 82));
            }
            hit += bar ? 1 : 0;
        }
    return all && static_cast<double>(hit) / static_cast<double>(all) > 0.97;
}

// Where the pictures are kept for a look: the run's folder, and MIREVO_KEEP_SHOTS when set.
void Keep(const std::string& shot, const std::string& root, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(shot, root + "/" + name, fs::copy_options::overwrite_existing, ec);
    if (const char* dir = std::getenv("MIREVO_KEEP_SHOTS"); dir && *dir) {
        fs::create_directories(dir, ec);
        fs::copy_file(shot, std::string(dir) + "/" + name, fs::copy_options::overwrite_existing, ec);
    }
}

// Mean brightness of the CarPlay tile's icon on the home page (greyed while no phone is there).
double TileBrightness(const Shot& s) {
    double sum = 0;
    int n = 0;
    for (unsigned y = 215; y < 270; ++y)
        for (unsigned x = 435; x < 495; ++x, ++n) {
            const unsigned char* p = s.At(x, y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    return n ? sum / n : 0;
}

template <class F> bool WaitForShot(const std::string& dir, std::string& seen, F ok) {
    return PollUntil(
        [&] {
            const std::string s = NewestShot(dir);
            if (s.empty() || s <= seen) return false;
            Shot shot;
            if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
            seen = s;
            return ok(shot);
        },
        std::chrono::milliseconds(30000));
}

} // namespace

TEST_F(ProgramTest, CarplayPhoneShowsItsPictureAndLendsTheScreenToTheRearView) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        return run.Unitctl({"carplay", "status"}).output.find("server up") != std::string::npos;
    })) << run.Unitctl({"carplay", "status"}).output;
    std::string seen;
    double unplugged = 0;
    ASSERT_TRUE(WaitForShot(shots, seen, [&](const Shot& s) {
        unplugged = TileBrightness(s);
        return true;
    }));
    ASSERT_EQ(run.Unitctl({"carplay", "plug"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("CARPLAY_CONTROL_STATUS: 1")) << run.Log();
    // The home page's CarPlay tile shows the session.
    EXPECT_TRUE(WaitForShot(shots, seen, [&](const Shot& s) { return TileBrightness(s) > unplugged + 10; }))
        << "the tile lit up; unplugged " << unplugged << ", last " << seen;
    Keep(seen, Root(), "carplay-home-tile.png");

    // The user taps the tile: the phone is asked for its UI and shows its screen.
    ASSERT_EQ(run.Unitctl({"touch", "465", "260"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("->0xeffff]")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("++++CPanelCarPlay:: StartCarPlay, requestui=1")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("##CarPlay Video connect: 1")) << run.Log();
    ASSERT_TRUE(WaitForShot(shots, seen, PhoneSeen)) << "last " << seen;
    Keep(seen, Root(), "carplay-session.png");

    // Reverse gear: the screen is lent, the rear picture covers it; afterwards CarPlay is back.
    ASSERT_EQ(run.Unitctl({"mcu", "reverse", "on"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("===CarplayAPIBorrowScreen===")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, RearSeen)) << "the rear picture; last " << seen;
    Keep(seen, Root(), "carplay-reverse.png");
    ASSERT_EQ(run.Unitctl({"mcu", "reverse", "off"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("===CarplayAPIUnborrowScreen===")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, PhoneSeen)) << "CarPlay again; last " << seen;
    Keep(seen, Root(), "carplay-after-reverse.png");
    const std::string calls = run.Unitctl({"carplay", "log"}).output;
    EXPECT_TRUE(InOrder(calls, {"CarplayAPIRequestUI \"\"", "CarplayAPIChangeResourceMode 1 3 500 0 1000 0",
                                "CarplayAPIChangeResourceMode 1 4 0 0 0 0"}))
        << calls;

    // Home: the page takes the screen back, keeping the phone's last picture; the tile opens it
    // again.
    ASSERT_EQ(run.Unitctl({"mcu", "key", "home"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("[0xeffff->0x1ffff]")) << run.Log();
    EXPECT_TRUE(run.WaitForLog("++++CPanelCarPlay:: StopCarPlay , need take screen")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return !PhoneSeen(s); }))
        << "home; last " << seen;
    EXPECT_EQ(run.Log().find("Create primary surface FAILED"), std::string::npos) << "the snapshot was taken";
    ASSERT_EQ(run.Unitctl({"touch", "465", "260"}).status, 0);
    EXPECT_TRUE(WaitForShot(shots, seen, PhoneSeen)) << "CarPlay from the tile again; last " << seen;

    // The phone plays its music: CarPlay becomes the source, and the car's keys reach the phone.
    ASSERT_EQ(run.Unitctl({"carplay", "modes", "1", "1", "0", "0", "0", "0"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("idClass:0xeffff")) << run.Log();
    ASSERT_EQ(run.Unitctl({"carplay", "log", "clear"}).status, 0);
    ASSERT_EQ(run.Unitctl({"mcu", "key", "next"}).status, 0);
    EXPECT_TRUE(PollUntil([&] {
        return InOrder(run.Unitctl({"carplay", "log"}).output,
                       {"CarplayAPIButtonKey 2", "CarplayAPIButtonKey 0"});
    })) << run.Unitctl({"carplay", "log"}).output;
    // A traffic announcement borrows the phone's audio and gives it back.
    ASSERT_EQ(run.Unitctl({"ta", "on"}).status, 0);
    ASSERT_EQ(run.Unitctl({"ta", "off"}).status, 0);
    EXPECT_TRUE(PollUntil([&] {
        return InOrder(
            run.Unitctl({"carplay", "log"}).output,
            {"CarplayAPIChangeResourceMode 2 3 100 0 100 0", "CarplayAPIChangeResourceMode 2 4 0 0 0 0"});
    })) << run.Unitctl({"carplay", "log"}).output;

    // The phone goes: home again, its picture gone.
    ASSERT_EQ(run.Unitctl({"carplay", "unplug"}).status, 0);
    EXPECT_TRUE(run.WaitForLog("->0x1ffff]")) << run.Log();
    EXPECT_TRUE(WaitForShot(shots, seen, [](const Shot& s) { return !PhoneSeen(s); })) << "last " << seen;
    Keep(seen, Root(), "carplay-unplugged.png");
    // A phone showing its picture when the program ends: the end is still clean.
    ASSERT_EQ(run.Unitctl({"carplay", "plug"}).status, 0);
    EXPECT_TRUE(PollUntil([&] {
        const std::string log = run.Log();
        const size_t first = log.find("CARPLAY_CONTROL_STATUS: 1");
        return first != std::string::npos &&
               log.find("CARPLAY_CONTROL_STATUS: 1", first + 1) != std::string::npos;
    })) << run.Log();
    ASSERT_EQ(run.Unitctl({"touch", "465", "260"}).status, 0);
    EXPECT_TRUE(WaitForShot(shots, seen, PhoneSeen)) << "last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
