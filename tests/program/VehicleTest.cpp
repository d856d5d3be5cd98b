// The vehicle pages on the running program: the page of class 9 makes first contact with the
// simulated CAN box, which answers; driving data given with "unitctl can drive" appears on the
// driving-data page (its value texts compared with the page's reference image), and the box
// keeps what the head unit sent.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

using namespace e2e;

namespace {

struct Rgba {
    bool ok = false;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> px;
};

Rgba ReadPng(const std::string& path) {
    Rgba out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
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

// Share of the pixels of the rectangle whose channels differ by more than 8.
double DifferentShare(const Rgba& a, const Rgba& b, unsigned left, unsigned top, unsigned right,
                      unsigned bottom) {
    size_t off = 0, all = 0;
    for (unsigned y = top; y < bottom; ++y)
        for (unsigned x = left; x < right; ++x) {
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

TEST_F(ProgramTest, DrivingDataFromUnitctlAppearsOnTheDrivingDataPage) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    const ToolResult page = run.Unitctl({"page", "9"});
    ASSERT_EQ(page.status, 0) << page.output;
    ASSERT_TRUE(run.WaitForLog("----CPanelVehicleInfoWrapper:: begin to Connect:1")) << run.Log();
    // The box acknowledges the first contact and answers it: the link is up.
    ASSERT_TRUE(run.WaitForLog("### CPanelVehicleInfoWrapper:: Connect: SUCCEED!!!  ###")) << run.Log();

    // The reference image's values; no speed, so no acceleration curve is drawn.
    const ToolResult drive = run.Unitctl(
        {"can", "drive", "rpm=3000", "speed=0", "volt=12.34", "temp=21.5", "mileage=12345", "fuel=42"});
    ASSERT_EQ(drive.status, 0) << drive.output;

    const Rgba ref = ReadPng(std::string(MIREVO_VEHICLE_REF_DIR) + "/vehicle_drive_en.png");
    ASSERT_TRUE(ref.ok);
    // The value texts along the bottom, right of the list.
    double share = 1.0;
    std::string seen;
    const bool matched = PollUntil([&] {
        const std::string shot = NewestShot(shots);
        if (shot.empty() || shot == seen) return false;
        const Rgba img = ReadPng(shot);
        if (!img.ok || img.width != ref.width || img.height != ref.height) return false;
        seen = shot;
        share = DifferentShare(img, ref, 240, 400, 800, 480);
        return share < 0.003;
    });
    EXPECT_TRUE(matched) << "the value texts differ from the reference in " << share * 100
                         << " % of the pixels, " << seen << "\n"
                         << run.Log();

    // The box saw the first contact and the timer's driving-data requests, all acknowledged.
    const ToolResult log = run.Unitctl({"can", "log"});
    ASSERT_EQ(log.status, 0) << log.output;
    EXPECT_NE(log.output.find("2E 90 02 41 02 2A  request"), std::string::npos) << log.output;
    EXPECT_EQ(log.output.find("bad checksum"), std::string::npos) << log.output;
    EXPECT_TRUE(StoppedCleanly(run));
}
