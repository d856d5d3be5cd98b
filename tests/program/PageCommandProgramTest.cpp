// "unitctl page" on the running program: a class alone opens the page its home tile opens (its main
// page, not the class's wrapper), the reply says the page is shown, and a refused page is an error
// with the reason, leaving the page that was shown.
#include <chrono>
#include <string>

#include "tests/program/ProgramRun.h"

namespace e2e {

TEST_F(ProgramTest, PageOfAClassShowsItsMainPageAndARefusalSaysWhy) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CGUI_Quorel::OnPanelChange]: [0x0->0x1ffff]")) << run.Log();

    struct Row {
        const char* cls;
        const char* shown; // the page change's log text: to the main page, with the tile's parameter
        const char* reply;
    };
    const Row rows[] = {
        {"2", "->0x20000],[0xffffffff,",
         "page 0x20000 shown (parameter -1)\n"},                            // media, no device of its own
        {"3", "->0x30000],[0x0,", "page 0x30000 shown (parameter 0)\n"},    // radio
        {"4", "->0x40000],[0x0,", "page 0x40000 shown (parameter 0)\n"},    // Bluetooth
        {"17", "->0x110000],[0x0,", "page 0x110000 shown (parameter 0)\n"}, // pictures
    };
    for (const Row& r : rows) {
        const ToolResult page = run.Unitctl({"page", r.cls});
        EXPECT_EQ(page.status, 0) << r.cls << ": " << page.output;
        EXPECT_EQ(page.output, r.reply) << r.cls;
        EXPECT_TRUE(run.WaitForLog(r.shown, std::chrono::milliseconds(2000))) << r.cls << "\n" << run.Log();
    }
    const std::string log = run.Log();
    for (const char* wrapper : {"->0x2ffff]", "->0x3ffff]", "->0x4ffff]", "->0x11ffff]"})
        EXPECT_EQ(log.find(wrapper), std::string::npos) << "a wrapper shown as a page: " << wrapper;

    // A page no class has: refused with the reason and a failure status, the screen keeps its page.
    const ToolResult none = run.Unitctl({"page", "3", "0x77"});
    EXPECT_NE(none.status, 0) << none.output;
    EXPECT_EQ(none.output, "page 0x30077 refused: no such page\n");
    EXPECT_EQ(run.Log().find("->0x30077]"), std::string::npos);

    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
