// The home screen on the running program: the first screenshot is the home page (compared with the
// home page's reference image below the status bar, whose clock shows the real time), and a tap
// on the settings tile through unitctl asks for the settings class.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "tests/program/ProgramRun.h"

using namespace e2e;

namespace {

struct Rgb {
    bool ok = false;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> px; // R, G, B, A (alpha not compared), top row first
};

Rgb ReadRgb(const std::string& path) {
    Rgb out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // RGBA: an RGB read would blend a reference's alpha into its colours.
    image.format = PNG_FORMAT_RGBA;
    out.px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    out.width = image.width;
    out.height = image.height;
    return out;
}

// Share of the pixels of rows [top, height) whose channels differ by more than 8.
double DifferentShare(const Rgb& a, const Rgb& b, unsigned top) {
    size_t off = 0, all = 0;
    for (unsigned y = top; y < a.height; ++y)
        for (unsigned x = 0; x < a.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 4;
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(int(a.px[i + c]) - int(b.px[i + c])) > 8;
            off += differs;
            ++all;
        }
    return all ? static_cast<double>(off) / static_cast<double>(all) : 1.0;
}

} // namespace

TEST_F(ProgramTest, StartsOnTheHomePageAndATapOnTheSettingsTileAsksForSettings) {
    std::filesystem::create_directories(UnitDir());
    // The reference image was drawn at background luminance 1.
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"fBackLuminance\"=dword:000003e8\r\n"));
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    const std::string first = shots + "/shot-0001.png";
    ASSERT_TRUE(PollUntil([&] { return FileExists(first); })) << run.Log();
    ASSERT_TRUE(PollUntil([&] { return ReadRgb(first).ok; }));
    const Rgb shot = ReadRgb(first);
    const Rgb ref = ReadRgb(std::string(MIREVO_HOME_REF_DIR) + "/home_en.png");
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(shot.width, ref.width);
    ASSERT_EQ(shot.height, ref.height);
    EXPECT_LT(DifferentShare(shot, ref, 50), 0.01) << "the first screenshot is not the home page: " << first;

    // The settings tile's centre.
    const ToolResult tap = run.Unitctl({"touch", "731", "120"});
    ASSERT_EQ(tap.status, 0) << tap.output;
    EXPECT_TRUE(run.WaitForLog("WAR:[CGUI_Quorel::OnPanelChange]: no page 0xaffff")) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}
