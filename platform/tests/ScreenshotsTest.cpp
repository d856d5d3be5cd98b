// The screenshot writer of headless runs: PNG files of the shown top-level window, one per period
// of the platform clock, written by the writer's own thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <png.h>
#include <string>

#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Screenshots.h"
#include "platform/Window.h"
#include "platform/testing/DisplayTesting.h"

namespace {

namespace fs = std::filesystem;

// Width and height of a PNG file, 0 x 0 when it is no valid PNG.
std::pair<int, int> PngSize(const fs::path& p) {
    // libpng's simplified API wants a zeroed struct with the version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return {0, 0};
    // The format must be set before PNG_IMAGE_SIZE, which computes from it: 320 x 200 in RGB needs
    // 192000 bytes. The pixels are decoded in full so that a file with a good header but broken
    // data also counts as invalid.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    if (!ok) return {0, 0};
    return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

class Screenshots : public ::testing::Test {
  protected:
    void SetUp() override {
        MIREVO_REQUIRE_DISPLAY();
        char tmpl[] = "/tmp/mirevo_shots_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Two levels that do not exist yet; TearDown climbs the same two levels to remove the
        // whole temporary folder.
        m_dir = fs::path(tmpl) / "unit" / "screens"; // made by the writer
        // A window class stays registered for the whole process, and registering it again for the
        // next test would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = u"ScreenshotsTestClass";
            ASSERT_NE(RegisterClass(&wc), 0);
            registered = true;
        }
        m_top = CreateWindowEx(0, u"ScreenshotsTestClass", u"Top", WS_VISIBLE, 0, 0, 320, 200, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(plat::X11WindowOf(m_top), 0u);
        plat::SyncDisplay();
        // From here time moves only through AdvanceClock, so periods of seconds pass without
        // waiting for them.
        plat::UseVirtualClock();
        plat::SetSettleGrace(20000); // a shot is a few X round trips and a PNG: let it finish
    }
    // Runs even when SetUp gave up early, hence the checks on the window and the folder. The
    // writer stops first, while the window it captures and the folder it fills still exist.
    void TearDown() override {
        m_writer.Stop();
        plat::SetSettleGrace(500);
        plat::UseRealClock();
        if (IsWindow(m_top)) DestroyWindow(m_top);
        plat::SetHeadless(true);
        if (!m_dir.empty()) fs::remove_all(m_dir.parent_path().parent_path());
    }
    // Numbers start at 1 and are padded to four digits: Shot(1) is shot-0001.png.
    fs::path Shot(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "shot-%04d.png", n);
        return m_dir / name;
    }

    fs::path m_dir;
    HWND m_top = nullptr;
    plat::ScreenshotWriter m_writer;
};

TEST_F(Screenshots, OnePngOfTheWindowEachPeriod) {
    ASSERT_TRUE(m_writer.Start(m_dir.string(), 5000));
    // One millisecond short of the period gives nothing; the next one completes 5000 and gives
    // shot 1, and a further 5000 gives shot 2.
    plat::AdvanceClock(4999);
    EXPECT_EQ(m_writer.Count(), 0);
    EXPECT_FALSE(fs::exists(Shot(1)));
    plat::AdvanceClock(1);
    plat::AdvanceClock(5000);
    EXPECT_EQ(m_writer.Count(), 2);
    m_writer.Stop();
    for (int n : {1, 2})
        EXPECT_EQ(PngSize(Shot(n)), std::make_pair(320, 200)) << Shot(n);
    EXPECT_FALSE(fs::exists(Shot(3)));
    // No temporary file may remain beside a finished shot.
    EXPECT_FALSE(fs::exists(Shot(2).string() + ".tmp"));
}

TEST_F(Screenshots, NoShownWindowNoShot) {
    ShowWindow(m_top, SW_HIDE);
    ASSERT_TRUE(m_writer.Start(m_dir.string(), 1000));
    // Three periods pass with the window hidden. They use up no numbers, so the first shot after
    // showing it is still shot 1.
    plat::AdvanceClock(3000);
    EXPECT_EQ(m_writer.Count(), 0);
    ShowWindow(m_top, SW_SHOW);
    plat::AdvanceClock(1000);
    EXPECT_EQ(m_writer.Count(), 1);
    EXPECT_EQ(PngSize(Shot(1)), std::make_pair(320, 200));
}

// Needs no window or display, so it does without the fixture. A regular file stands where the
// folder should be, and an empty folder name is refused as well.
TEST(ScreenshotFolder, AFileInTheWayRefusesTheStart) {
    char tmpl[] = "/tmp/mirevo_shots_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path file = fs::path(tmpl) / "screens";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    plat::ScreenshotWriter writer;
    EXPECT_FALSE(writer.Start(file.string(), 1000));
    EXPECT_FALSE(writer.Start("", 1000));
    fs::remove_all(tmpl);
}

} // namespace
