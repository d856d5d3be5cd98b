// Media on the running program: a stick of generated MP3s plays, the home media tile opens the
// playing page with the file's tag texts, and the MCU's next key moves to the next file.
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/program/ProgramRun.h"
#include "tests/program/Screenshots.h"

namespace e2e {
namespace {

std::string Field(const std::string& state, const std::string& name) {
    const std::string key = "\n" + name + " ";
    const size_t at = ("\n" + state).find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() - 1;
    return state.substr(from, state.find('\n', from) - from);
}

// Share of pixels in the rectangle that differ by more than 60 in a channel.
double Changed(const Shot& a, const Shot& b, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    unsigned n = 0, total = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x, ++total) {
            const unsigned char *p = a.At(x, y), *q = b.At(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - q[c]) > 60) {
                    ++n;
                    break;
                }
        }
    return total ? static_cast<double>(n) / total : 0;
}

} // namespace

TEST_F(ProgramTest, StickPlaysTheTileOpensThePlayingPageAndTheNextKeyMovesOn) {
    const std::string stick = Root() + "/stick";
    std::filesystem::create_directories(stick);
    const std::string media = MIREVO_TEST_MEDIA_DIR;
    std::filesystem::copy_file(media + "/tagged.mp3", stick + "/01 tagged.mp3");
    std::filesystem::copy_file(media + "/v1only.mp3", stick + "/02 v1only.mp3");
    std::filesystem::copy_file(media + "/plain.mp3", stick + "/03 plain.mp3");
    // Repeat one: the 3 s files play again at their end, so only the key moves to another file.
    std::filesystem::create_directories(UnitDir());
    ASSERT_TRUE(WriteFileText(
        UnitDir() + "/registry.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"idMediaPlayMode\"=dword:00000001\r\n"));
    const std::string shots = Root() + "/shots";
    ProgramRun run(UnitDir(), Root() + "/run", {"--screenshots", shots + ",1"});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();
    // The core takes a device's arrival as the user's choice of media only 10 s after its start.
    PollUntil([&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(15000); },
              std::chrono::milliseconds(16000));

    ASSERT_EQ(0, run.Unitctl({"storage", "insert", "usb", stick}).status);
    std::string state;
    ASSERT_TRUE(PollUntil(
        [&] {
            state = run.Unitctl({"media"}).output;
            return Field(state, "state") == "playing" && Field(state, "status") == "4";
        },
        std::chrono::milliseconds(40000)))
        << state << run.Log();
    EXPECT_EQ("\\USB Disk\\01 tagged.mp3", Field(state, "file"));
    // The library's walk of the stick, as unitctl media gives it: done, with the three files listed.
    ASSERT_TRUE(PollUntil([&] {
        state = run.Unitctl({"media"}).output;
        return Field(state, "library walk") == "done";
    })) << state;
    EXPECT_EQ("3", Field(state, "library rows music")) << state;
    EXPECT_EQ("0", Field(state, "library rows video")) << state;

    // The media tile's centre (the tile at (-201, 85) from the screen's centre).
    ASSERT_EQ(0, run.Unitctl({"touch", "199", "155"}).status);
    ASSERT_TRUE(run.WaitForLog("->0x20000]")) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        state = run.Unitctl({"media"}).output;
        return Field(state, "page title") == "Test Title";
    })) << state;
    EXPECT_EQ("1", Field(state, "page playing"));
    EXPECT_EQ("Test Artist", Field(state, "artist"));
    EXPECT_EQ("1/3", Field(state, "track"));
    // A screenshot of the page with the title, two shots after the entry so that its zoom has ended.
    Shot before, after;
    const std::string entered = NewestShot(shots);
    std::string shown;
    ASSERT_TRUE(PollUntil([&] {
        shown = NewestShot(shots);
        return shown > entered;
    })) << run.Log();
    ASSERT_TRUE(PollUntil([&] {
        const std::string s = NewestShot(shots);
        return s > shown && ReadShot(s, before) && before.width == 800;
    })) << run.Log();
    state = run.Unitctl({"media"}).output;
    ASSERT_EQ("\\USB Disk\\01 tagged.mp3", Field(state, "file")) << "repeat one keeps the first file";

    // The MCU's next key: through the key table to the current source's controller.
    ASSERT_EQ(0, run.Unitctl({"mcu", "key", "next"}).status);
    ASSERT_TRUE(PollUntil([&] {
        state = run.Unitctl({"media"}).output;
        return Field(state, "file") == "\\USB Disk\\02 v1only.mp3" && Field(state, "state") == "playing" &&
               Field(state, "page title") == "V1 Title";
    })) << state
        << run.Log();
    EXPECT_EQ("2/3", Field(state, "track"));
    EXPECT_EQ("V1 Artist", Field(state, "artist"));
    // On screen the title line (right of the centre, 163 px below the top) shows the new title once
    // the track slide has brought it back; the bottom bar stays as it was.
    ASSERT_TRUE(PollUntil([&] {
        const std::string s = NewestShot(shots);
        return ReadShot(s, after) && after.width == 800 &&
               Changed(before, after, 490, 143, 790, 183) > 0.02 &&
               Changed(before, after, 0, 440, 230, 480) < 0.02;
    })) << "the title did not change on screen";
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
