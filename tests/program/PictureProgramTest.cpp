// The picture viewer on the running program: a stick's pictures are listed, one is shown fitted,
// two fingers from the touch driver zoom it, a double tap fits it again, the rotate button turns it
// and the slide show steps to the next picture and over one that does not decode.
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

bool WritePng(const std::string& path, unsigned w, unsigned h,
              unsigned (*colour)(unsigned, unsigned, unsigned, unsigned)) {
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned c = colour(x, y, w, h);
            unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = (c >> 16) & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

unsigned Quadrants(unsigned x, unsigned y, unsigned w, unsigned h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    return !bottom ? (right ? 0x00FF00u : 0xFF0000u) : (right ? 0xFFFFFFu : 0x0000FFu);
}
unsigned Yellow(unsigned, unsigned, unsigned, unsigned) {
    return 0xFFFF00u;
}

bool Is(const Shot& s, unsigned x, unsigned y, unsigned rgb) {
    const unsigned char* p = s.At(x, y);
    const int want[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - want[i]) > 40) return false;
    return true;
}

} // namespace

TEST_F(ProgramTest, PicturesOfAStickAreShownZoomedTurnedAndPlayedAsASlideShow) {
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick);
    ASSERT_TRUE(WritePng(stick + "/a.png", 600, 1200, &Quadrants));
    ASSERT_TRUE(WritePng(stick + "/b.png", 600, 1200, &Yellow));
    ASSERT_TRUE(WriteFileText(stick + "/c.jpg", "")); // no picture
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_EQ(0, run.Unitctl({"storage", "insert", "usb", stick}).status);
    ASSERT_EQ(0, run.Unitctl({"page", "17", "1"}).status);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelImageLibrary::SelectDevice]: 8")) << run.Log();

    // Waits for a screenshot taken after now in which the check holds.
    auto shotShows = [&](const std::function<bool(const Shot&)>& check) {
        const std::string after = NewestShot(shots);
        Shot s;
        return PollUntil([&] {
            const std::string n = NewestShot(shots);
            return n > after && ReadShot(n, s) && s.width == 800 && check(s);
        });
    };

    // The first row of the picture list (the walk has ended once the list takes touches).
    ASSERT_TRUE(PollUntil([&] {
        run.Unitctl({"touch", "493", "120"});
        return run.WaitForLog("[0x110001->0x110000]", std::chrono::milliseconds(1500));
    })) << run.Log();
    // Fitted: 240 x 480 in the middle, upright.
    EXPECT_TRUE(shotShows([](const Shot& s) {
        return Is(s, 150, 240, 0x000000) && Is(s, 340, 120, 0xFF0000) && Is(s, 460, 360, 0xFFFFFF);
    })) << "not fitted: "
        << NewestShot(shots);

    ASSERT_EQ(0,
              run.Unitctl({"touch", "pinch", "300", "240", "500", "240", "150", "240", "650", "240", "400"})
                  .status);
    EXPECT_TRUE(shotShows([](const Shot& s) { return !Is(s, 150, 240, 0x000000); }))
        << "no zoom: " << NewestShot(shots);

    ASSERT_EQ(0, run.Unitctl({"touch", "doubletap", "400", "240"}).status);
    EXPECT_TRUE(shotShows([](const Shot& s) {
        return Is(s, 150, 240, 0x000000) && Is(s, 340, 200, 0xFF0000);
    })) << "not fitted again: "
        << NewestShot(shots);

    // A tap shows the controls; the rotate button turns the picture clockwise, fitted across. A
    // loaded machine can hold the release past the tap's 250 ms: tap again until one counts.
    const std::string shown = "tap shows the controls";
    const int shownBefore = CountOf(run.Log(), shown);
    ASSERT_TRUE(PollUntil([&] {
        run.Unitctl({"touch", "400", "240"});
        return PollUntil([&] { return CountOf(run.Log(), shown) > shownBefore; }, std::chrono::milliseconds(1500));
    })) << run.Log();
    ASSERT_EQ(0, run.Unitctl({"touch", "720", "430"}).status);
    EXPECT_TRUE(shotShows([](const Shot& s) {
        return Is(s, 150, 200, 0x0000FF) && Is(s, 650, 200, 0xFF0000);
    })) << "not turned: "
        << NewestShot(shots);

    // The slide show: the next picture after 4 s, then over c.jpg back to a.png.
    ASSERT_EQ(0, run.Unitctl({"touch", "336", "430"}).status);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelImageMain::SlideShow]: start")) << run.Log();
    EXPECT_TRUE(shotShows([](const Shot& s) { return Is(s, 400, 240, 0xFFFF00); })) << NewestShot(shots);
    EXPECT_TRUE(run.WaitForLog("ERR:[CPanelImageMain::ShowImage]: \\USB Disk\\c.jpg")) << run.Log();
    EXPECT_TRUE(shotShows([](const Shot& s) { return Is(s, 340, 200, 0xFF0000); })) << NewestShot(shots);
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
