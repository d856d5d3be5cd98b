// Day and night in the running program: the MCU reports the night screen mode (status 181), the
// night backlight level dims what the driver sees at once, the theme follows 2 s later; by day the
// picture is back at full light.
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

double MeanLevel(const Shot& s) {
    double sum = 0;
    for (unsigned char c : s.rgb)
        sum += c;
    return s.rgb.empty() ? 0.0 : sum / static_cast<double>(s.rgb.size());
}

// The mean of the next shot written after `after` that passes the check.
bool WaitForLevel(const std::string& dir, std::string& after, double* level, bool (*ok)(double, double),
                  double ref) {
    return PollUntil([&] {
        const std::string s = NewestShot(dir);
        if (s.empty() || s <= after) return false;
        Shot shot;
        if (!ReadShot(s, shot) || shot.width != 800 || shot.height != 480) return false;
        after = s;
        *level = MeanLevel(shot);
        return ok(*level, ref);
    });
}

} // namespace

TEST_F(ProgramTest, NightModeDimsTheScreenAndChangesTheTheme) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    // The home page by day: two equal shots in a row, so the page has settled.
    std::string seen;
    double day = 0, level = 0;
    ASSERT_TRUE(WaitForLevel(
        shots, seen, &day, [](double l, double) { return l > 10.0; }, 0));
    ASSERT_TRUE(WaitForLevel(
        shots, seen, &level, [](double l, double ref) { return l > ref - 0.5 && l < ref + 0.5; }, day))
        << "day " << day;
    day = level;

    ASSERT_EQ(run.Unitctl({"mcu", "status", "181", "1"}).status, 0);
    EXPECT_TRUE(WaitForLevel(
        shots, seen, &level, [](double l, double ref) { return l < ref * 0.9 && l > ref * 0.5; }, day))
        << "the night level dims the screen: day " << day << ", last " << level;
    EXPECT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::ChangeTheme], bNight=1")) << run.Log();
    const double night = level;

    ASSERT_EQ(run.Unitctl({"mcu", "status", "181", "2"}).status, 0);
    EXPECT_TRUE(WaitForLevel(
        shots, seen, &level, [](double l, double ref) { return l > ref - 0.5 && l < ref + 0.5; }, day))
        << "day light again: day " << day << ", night " << night << ", last " << level;
    EXPECT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::ChangeTheme], bNight=0")) << run.Log();
    EXPECT_TRUE(InOrder(run.Log(), {"ChangeTheme], bNight=1", "ChangeTheme], bNight=0"}));
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
