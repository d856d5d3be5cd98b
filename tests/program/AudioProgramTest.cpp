// Audio on the running program: the mute key and the volume keys reach the codec and the MCU, a
// source page's request switches the MCU's audio source with its frames, speech and calls take the
// codec's audio bus and give it back, and the MODE key cycles to a source that became available.
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramRun.h"

namespace e2e {
namespace {

// The number after "key " in the text ("volume 12, ..."), -1 when missing.
int NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + key.size());
}

} // namespace

TEST_F(ProgramTest, UnitctlDrivesVolumeMuteSourcesSpeechAndCalls) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::AutoOpenSRC]")) << run.Log();
    auto ctl = [&](const std::vector<std::string>& args) {
        const ToolResult r = run.Unitctl(args);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    };
    auto until = [&](const std::vector<std::string>& args, const std::string& text) {
        return PollUntil([&] { return run.Unitctl(args).output.find(text) != std::string::npos; });
    };

    // The mute key (more than 2 s after the start): codec muted, the MCU hears volume 0.
    ASSERT_TRUE(PollUntil([&] { return run.Log().find("start CarPlay service") != std::string::npos; }));
    ctl({"mcu", "key", "mute"});
    EXPECT_TRUE(until({"audio"}, "mute on")) << ctl({"audio"});
    EXPECT_TRUE(until({"mcu", "status"}, "volume 0,")) << ctl({"mcu", "status"});
    // The volume key unmutes only; the next one steps the volume by one.
    ctl({"mcu", "volume", "up"});
    EXPECT_TRUE(until({"audio"}, "mute off")) << ctl({"audio"});
    // Once the fade back is over the MCU's volume stands still (two reads 300 ms apart).
    int before = -1;
    ASSERT_TRUE(PollUntil([&] {
        const int first = NumberAfter(ctl({"mcu", "status"}), "volume ");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = NumberAfter(ctl({"mcu", "status"}), "volume ");
        return before > 0 && before == first;
    })) << ctl({"mcu", "status"});
    ctl({"mcu", "volume", "up"});
    EXPECT_TRUE(PollUntil([&] {
        return NumberAfter(ctl({"mcu", "status"}), "volume ") == before + 1;
    })) << before
        << "\n"
        << ctl({"mcu", "status"});

    // A source page asks for the media source: 42 = 1, 2 = 1, 42 = 0 in this order; the codec routes it.
    ctl({"mcu", "log", "clear"});
    ctl({"source", "audio", "1"});
    EXPECT_TRUE(until({"mcu", "status"}, "source 1\n")) << ctl({"mcu", "status"});
    const std::string log = ctl({"mcu", "log"});
    const size_t a = log.find("F8 50 2A 01 2B"), b = log.find("F8 50 02 01 03"),
                 c = log.find("F8 50 2A 00 2A");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c)
        << log;
    EXPECT_TRUE(until({"audio"}, "owner 1 ")) << ctl({"audio"});

    // Navigation speech takes the speech bus and gives it back.
    ctl({"navi", "on"});
    EXPECT_TRUE(until({"audio"}, "owner 3 ")) << ctl({"audio"});
    ctl({"navi", "off"});
    EXPECT_TRUE(until({"audio"}, "owner 1 ")) << ctl({"audio"});

    // A call: the phone bus while it rings and talks, the media source after the hang-up.
    ctl({"call", "1"});
    EXPECT_TRUE(until({"audio"}, "owner 11 ")) << ctl({"audio"});
    ctl({"call", "3"});
    EXPECT_TRUE(until({"audio"}, "work mode 2")) << ctl({"audio"});
    ctl({"call", "0"});
    EXPECT_TRUE(until({"audio"}, "owner 1 ")) << ctl({"audio"});
    EXPECT_TRUE(run.WaitForLog("# HF_STATE_IDLE #")) << run.Log();

    // Bluetooth audio becomes available; the MODE key cycles to it.
    ctl({"source", "available", "11", "1"});
    ctl({"mcu", "key", "mode"});
    EXPECT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnSwitchMediaClassSRC]: wParam:40002")) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
