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

// Pixels of the rectangle that differ from the reference shot. The home page draws behind the bar,
// so the bar shows as a change against a shot without it; the page's own pixels are the same from
// one frame to the next (software rendering, lossless PNG) wherever nothing moves.
int Changed(const Shot& s, const Shot& ref, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int n = 0;
    for (unsigned y = y0; y < y1 && y < s.height; ++y)
        for (unsigned x = x0; x < x1 && x < s.width; ++x) {
            const unsigned char* p = s.At(x, y);
            const unsigned char* q = ref.At(x, y);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++n;
        }
    return n;
}

// The newest shot written after the given one, when it reads as a whole 800 x 480 picture.
bool NextShot(const std::string& dir, std::string& after, Shot& shot) {
    const std::string s = NewestShot(dir);
    if (s.empty() || s <= after) return false;
    if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
    after = s;
    return true;
}

// The bar area and two corners of the page that nothing animates (the clock and the equaliser
// icon are elsewhere).
struct Diff {
    int inside = 0, outside = 0;
};
Diff Compare(const Shot& s, const Shot& ref) {
    return {Changed(s, ref, 272 + 30, 112 + 30, 528 - 30, 368 - 30),
            Changed(s, ref, 0, 0, 250, 100) + Changed(s, ref, 560, 380, 800, 480)};
}

// Waits for two shots in a row with the same page: the reference the bar is found against.
bool WaitForSteadyPage(const std::string& dir, std::string& after, Shot& ref) {
    Shot prev;
    return PollUntil([&] {
        Shot shot;
        if (!NextShot(dir, after, shot)) return false;
        const bool same =
            !prev.rgb.empty() && Compare(shot, prev).inside == 0 && Compare(shot, prev).outside == 0;
        prev = shot;
        if (same) ref = shot;
        return same;
    });
}

// Waits for a shot after the given one with the bar (256 x 256 in the middle of the 800 x 480
// screen, the inner 196 x 196 compared) shown or not, the corners as in the reference.
bool WaitForShot(const std::string& dir, std::string& after, const Shot& ref, bool barShown,
                 std::string* why) {
    return PollUntil([&] {
        Shot shot;
        if (!NextShot(dir, after, shot)) return false;
        const Diff d = Compare(shot, ref);
        *why = after + ": " + std::to_string(d.inside) + " changed inside, " + std::to_string(d.outside) +
               " outside";
        const int area = 196 * 196;
        return d.outside == 0 && (barShown ? d.inside > area * 9 / 10 : d.inside == 0);
    });
}

} // namespace

TEST_F(ProgramTest, MuteKeyShowsTheVolumeBarInTheScreenshotsAndATapHidesIt) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    std::string seen, why;
    Shot ref;
    ASSERT_TRUE(WaitForSteadyPage(shots, seen, ref)) << "no two shots of the same page before the key";
    // The mute key acts only 2000 ms after the last source switch (the start counts as one): the
    // third shot, a shot a second, is written after that.
    ASSERT_TRUE(PollUntil([&] { return NewestShot(shots) >= shots + "/shot-0003.png"; }));

    const ToolResult key = run.Unitctl({"mcu", "key", "mute"});
    ASSERT_EQ(key.status, 0) << key.output;
    EXPECT_TRUE(WaitForShot(shots, seen, ref, true, &why))
        << "the bar is composed into the screen; last " << why << "\n"
        << run.Log();

    // A tap anywhere takes the bar away (with the key click); the screen is drawn again without it.
    const ToolResult tap = run.Unitctl({"touch", "700", "50"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    EXPECT_TRUE(WaitForShot(shots, seen, ref, false, &why)) << "last " << why;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
