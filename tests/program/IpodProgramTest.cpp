// The simulated iPod as a media source of the running program: plugged, opened from the home page,
// identified and walked, a track chosen on the browse page plays with its texts, time and artwork,
// a call pauses it and its end resumes it, unplugging returns to the source played before, and
// after a replug the MODE key cycles onto it again.
#include <chrono>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {

namespace {

bool Has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Pixels of the rectangle that are strongly red, and strongly green: the iPod's test artwork is a
// colour ramp, the default picture a grey-blue frame with a white note.
void CountRamp(const Shot& s, unsigned x0, unsigned y0, unsigned x1, unsigned y1, int* red, int* green) {
    *red = *green = 0;
    for (unsigned y = y0; y < y1 && y < s.height; ++y)
        for (unsigned x = x0; x < x1 && x < s.width; ++x) {
            const unsigned char* p = s.At(x, y);
            if (p[0] > 180 && p[1] < 100 && p[2] < 120) ++*red;
            if (p[1] > 180 && p[0] < 100) ++*green;
        }
}

} // namespace

TEST_F(ProgramTest, AnIPodPlugsInIsBrowsedPlaysPausesForACallAndUnplugsBackToTheRadio) {
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();
    // The radio plays first; then the home page again.
    ASSERT_EQ(0, run.Unitctl({"page", "3"}).status);
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"settings", "idCurSRC"}).output, "(0x30000)");
    })) << run.Unitctl({"settings", "idCurSRC"}).output;
    ASSERT_EQ(0, run.Unitctl({"page", "1"}).status);

    // Plugged: the iPod tile can open it (the tile at (331, -21) from the screen's centre).
    ASSERT_EQ(0, run.Unitctl({"ipod", "plug"}).status);
    ASSERT_TRUE(run.WaitForLog("DBT_DEVICEARRIVAL.size:24,type3,ZRV1:")) << run.Log();
    ASSERT_EQ(0, run.Unitctl({"touch", "731", "261"}).status);
    ASSERT_TRUE(run.WaitForLog("->0xd0000]")) << run.Log();
    // A second after the entry the page asks to play: the session starts, identifies and
    // authenticates, and the browse walk enters the audio menu by itself.
    ASSERT_TRUE(run.WaitForLog("authentication passed")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("###iCPaneliPodLibrary::SetBrowserLevel : 1, current:0")) << run.Log();
    std::string track;
    ASSERT_TRUE(PollUntil([&] {
        track = run.Unitctl({"ipod", "track"}).output;
        return Has(track, "playing");
    })) << track;
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"settings", "idCurSRC"}).output, "(0xd0000)");
    })) << "the iPod became the source";

    // The browse button (145 from the left, 48 from the bottom), the fifth category ("Tracks"), the
    // second track. A list touch the page did not take (it is taken within a frame or not at all)
    // is given again.
    auto tapUntil = [&](const char* x, const char* y, const std::string& logged) {
        const size_t from = run.Log().size();
        for (int i = 0; i < 6; ++i) {
            if (run.Unitctl({"touch", x, y}).status != 0) return false;
            if (PollUntil([&] { return run.Log().find(logged, from) != std::string::npos; },
                          std::chrono::milliseconds(1500)))
                return true;
        }
        return false;
    };
    ASSERT_EQ(0, run.Unitctl({"touch", "145", "432"}).status);
    ASSERT_TRUE(run.WaitForLog("->0xd0001]")) << run.Log();
    ASSERT_TRUE(tapUntil("493", "440", "###idControl:1518, wMsg:1, index:4")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("###iCPaneliPodLibrary::SetBrowserLevel : 2, current:1")) << run.Log();
    ASSERT_TRUE(tapUntil("493", "200", "###idControl:1518, wMsg:1, index:1")) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        track = run.Unitctl({"ipod", "track"}).output;
        return Has(track, "track 1 \"Night Signal\"") && Has(track, "playing");
    })) << track;
    ASSERT_TRUE(run.WaitForLog("[0xd0001->0xd0000]")) << run.Log();

    // The now-playing page with the track's artwork over the default picture (184, 186 from the
    // top left, 182 px square), a few shots after the entry.
    const std::string entered = NewestShot(shots);
    Shot shot;
    int red = 0, green = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::string s = NewestShot(shots);
            if (s <= entered || !ReadShot(s, shot) || shot.width != 800) return false;
            CountRamp(shot, 93, 95, 275, 277, &red, &green);
            return red > 100 && green > 100;
        },
        std::chrono::milliseconds(30000)))
        << "no artwork on the page: red " << red << ", green " << green << "\n"
        << run.Log();

    // A call pauses the iPod; its end resumes it.
    ASSERT_EQ(0, run.Unitctl({"call", "3"}).status);
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"ipod", "track"}).output, "paused");
    })) << run.Unitctl({"ipod", "track"}).output;
    ASSERT_EQ(0, run.Unitctl({"call", "0"}).status);
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"ipod", "track"}).output, "playing");
    })) << run.Unitctl({"ipod", "track"}).output;

    // Unplugged: back to the radio, its source and its page.
    ASSERT_EQ(0, run.Unitctl({"ipod", "unplug"}).status);
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"settings", "idCurSRC"}).output, "(0x30000)");
    })) << run.Unitctl({"settings", "idCurSRC"}).output
        << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPaneliPodWrapper::ReturnToSourceBefore]: back to 0x30000"))
        << run.Log();
    // Plugged again and reached with the MODE key (source cycling, entry 6): a new session
    // identifies and plays.
    ASSERT_EQ(0, run.Unitctl({"ipod", "plug"}).status);
    const size_t replugged = run.Log().size();
    bool shown = false;
    for (int i = 0; i < 12 && !shown; ++i) {
        ASSERT_EQ(0, run.Unitctl({"mcu", "key", "mode"}).status);
        shown = PollUntil([&] { return run.Log().find("->0xd0000]", replugged) != std::string::npos; },
                          std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(shown) << run.Log().substr(replugged);
    ASSERT_TRUE(PollUntil([&] {
        const std::string log = run.Log();
        const size_t first = log.find("authentication passed");
        return first != std::string::npos &&
               log.find("authentication passed", first + 1) != std::string::npos;
    })) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        return Has(run.Unitctl({"ipod", "track"}).output, "playing");
    })) << run.Unitctl({"ipod", "track"}).output;
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
