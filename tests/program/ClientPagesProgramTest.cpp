// The three client pages on the running program: each page, opened from outside, starts its client
// program from the unit's flash volume, and the two talk until the client's window is up.
#include <string>

#include "tests/program/ProgramRun.h"

namespace e2e {

TEST_F(ProgramTest, EachClientPageStartsItsClientAndShowsItsWindow) {
    ProgramRun run(UnitDir(), Root() + "/run");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntilUp()) << run.Log();

    // Phone-link: started on the first frame, handed over, its request run on "VSR1:", connected.
    ASSERT_EQ(run.Unitctl({"page", "11", "0xFFFF"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelVelsor::OnVelsorMsg]: client window of pid")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelVelsor::OnConnectState]: 1")) << run.Log();

    // Easy-connect: started hidden at once, then its window raised while the page is shown.
    ASSERT_EQ(run.Unitctl({"page", "18", "0xFFFF"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelFerrimo::FerrimoRunApp] CreateProcess SUCCEED:")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_PROCESS_START")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelFerrimo::OnFerrimoMsg] >FE_INTERACTIVE_START")) << run.Log();

    // Web-link: its JSON link reports the client connected and its window, which the page shows.
    ASSERT_EQ(run.Unitctl({"page", "22", "0xFFFF"}).status, 0);
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelNubRel::NubrelRunApp]: ShellExecuteEx")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelNubRel::OnConnect] connect = true")) << run.Log();
    ASSERT_TRUE(run.WaitForLog("MSG:[CPanelNubRel::NubrelShowWindow] bShow = 1")) << run.Log();

    // Nothing of theirs was taken for a stranger's.
    EXPECT_EQ(CountOf(run.Log(), "CPanelVelsor::OnVelsorMsg]: message"), 0) << run.Log();
    EXPECT_EQ(CountOf(run.Log(), "CPanelFerrimo::OnFerrimoMsg] >event"), 0) << run.Log();
    EXPECT_TRUE(StoppedCleanly(run));
}

} // namespace e2e
