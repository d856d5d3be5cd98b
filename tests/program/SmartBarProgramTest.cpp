// The volume bar in the running program: an MCU key shows it, composed over the GL picture, in the
// screenshots the program writes; a tap on the screen takes it away again.
#include <png.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

struct Shot {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(unsigned x, unsigned y) const { return &rgb[(y * width + x) * 3]; }
};

bool ReadShot(const std::string& path, Shot& shot) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    shot.width = image.width;
    shot.height = image.height;
    return true;
}

// The newest "shot-NNNN.png" of the folder, empty when none.
std::string NewestShot(const std::string& dir) {
    std::string best;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("shot-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".png" && n > best)
                best = n;
        }
        closedir(d);
    }
    return best.empty() ? best : dir + "/" + best;
}

// Lit pixels (any channel above 12) in the rectangle: the screen is black where no page draws.
int Lit(const Shot& s, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    for (unsigned y = y0; y < y1 && y < s.height; ++y)
        for (unsigned x = x0; x < x1 && x < s.width; ++x) {
            const unsigned char* p = s.At(x, y);
            if (p[0] > 12 || p[1] > 12 || p[2] > 12) ++n;
        }
    return n;
}

// Waits for a shot written after the given one whose bar area holds at least / at most the lit count.
bool WaitForShot(const std::string& dir, std::string& after, bool barShown) {
    return PollUntil([&] {
        const std::string s = NewestShot(dir);
        if (s.empty() || s <= after) return false;
        Shot shot;
        if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
        after = s;
        // The volume bar: 256 x 256 in the middle of the 800 x 480 screen.
        const int inside = Lit(shot, 272 + 30, 112 + 30, 528 - 30, 368 - 30);
        const int outside = Lit(shot, 0, 0, 250, 100) + Lit(shot, 560, 380, 800, 480);
        return outside == 0 && (barShown ? inside > 190 * 190 * 9 / 10 : inside == 0);
    });
}

} // namespace

TEST_F(ProgramTest, MuteKeyShowsTheVolumeBarInTheScreenshotsAndATapHidesIt) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    std::string seen;
    ASSERT_TRUE(WaitForShot(shots, seen, false)) << "no bar before the key";
    // The mute key acts only 2000 ms after the last source switch (the start counts as one): the
    // third shot, a shot a second, is written after that.
    ASSERT_TRUE(PollUntil([&] { return NewestShot(shots) >= shots + "/shot-0003.png"; }));

    const ToolResult key = run.Unitctl({"mcu", "key", "mute"});
    ASSERT_EQ(key.status, 0) << key.output;
    EXPECT_TRUE(WaitForShot(shots, seen, true))
        << "the bar is composed into the screen; last " << seen << "\n"
        << run.Log();

    // A tap anywhere takes the bar away (with the key click); the screen is drawn again without it.
    const ToolResult tap = run.Unitctl({"touch", "700", "50"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    EXPECT_TRUE(WaitForShot(shots, seen, false)) << "last " << seen;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
