// The application object's frame: which branch a frame takes and the timeout it leaves for the
// pacing thread. No GL context is current here: the GL calls do nothing.
#include <gtest/gtest.h>

#include "core/GUI_Quorel.h"
#include "gl/PanelGL.h"

namespace {

class FrameGUI : public CGUI_Quorel {
  public:
    BOOL CreatePanel(DWORD idPanel) override {
        createdIds.push_back(idPanel);
        return FALSE;
    }
    std::vector<DWORD> createdIds;
};

// A page that counts how often the frame drew it and says whether it still moves.
class CountingPanel : public CPanelGL {
  public:
    CountingPanel() { SetRefreshInterval(500); }
    void Render() override { ++renders; }
    BOOL IsAnimationDone() override { return done; }
    int renders = 0;
    BOOL done = 1;
};
CountingPanel g_panel;
CPanelGL* FakePanel() {
    g_panel.renders = 0;
    g_panel.done = 1;
    return &g_panel;
}

class GUIRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(50000);
        gui.SetFrameTimeout(777);
    }
    FrameGUI gui;
};

TEST_F(GUIRenderTest, WithoutPanelOrWhenStoppedTheTimeoutStays) {
    plat::LogCapture log;
    gui.RenderFrame();
    EXPECT_EQ(gui.GetFrameTimeout(), 777u);
    gui.m_pCurPanel = FakePanel();
    gui.m_bRenderStopped = 1;
    gui.RenderFrame();
    EXPECT_EQ(gui.GetFrameTimeout(), 777u);
    EXPECT_EQ(gui.m_iFrameCost, 10);
    EXPECT_TRUE(log.Lines().empty());
    gui.m_pCurPanel = nullptr;
}

TEST_F(GUIRenderTest, TimeoutOfEachBranch) {
    struct Case {
        const char* what;
        BOOL macValid, reverse, logo, panelDone, swap;
        SystemPowerState power;
        DWORD timeout;
        BOOL presenting;
    } cases[] = {
        {"still page, power on", 1, 0, 0, 1, 1, POWER_STATE_ON, 500, 0},
        {"still page, idle", 1, 0, 0, 1, 1, POWER_STATE_IDLE, 1000, 0},
        {"page animating", 1, 0, 0, 0, 1, POWER_STATE_ON, 20, 1},
        {"page animating, idle", 1, 0, 0, 0, 1, POWER_STATE_IDLE, 20, 1},
        {"page animating, swap off", 1, 0, 0, 0, 0, POWER_STATE_ON, 500, 0},
        {"logo", 1, 0, 1, 1, 1, POWER_STATE_ON, 10, 1},
        {"reverse gear", 1, 1, 0, 0, 1, POWER_STATE_ON, 500, 0},
        {"MAC entry", 0, 1, 1, 0, 1, POWER_STATE_ON, 100, 0},
    };
    for (const auto& c : cases) {
        FrameGUI g;
        g.m_pCurPanel = FakePanel();
        g.m_bMacValid = c.macValid;
        g.m_bOnReverseMode = c.reverse;
        g.m_bLogoAnimating = c.logo;
        g.m_dwLogoStartTime = GetTickCount(); // a logo that has just started
        g_panel.done = c.panelDone;
        g.m_ePowerState = c.power;
        if (!c.swap) g.EnableSwap(0);
        g.SetFrameTimeout(777);
        g.RenderFrame();
        EXPECT_EQ(g.GetFrameTimeout(), c.timeout) << c.what;
        EXPECT_EQ(g.IsPresenting(), c.presenting) << c.what;
        // Only a normal frame draws the current page (not the logo, the camera or the MAC page).
        EXPECT_EQ(g_panel.renders, c.macValid && !c.reverse && !c.logo ? 1 : 0) << c.what;
        g.m_pCurPanel = nullptr;
    }
}

TEST_F(GUIRenderTest, FramePeriodFollowsThePagesRefreshInterval) {
    gui.m_pCurPanel = FakePanel();
    g_panel.SetRefreshInterval(40);
    gui.RenderFrame();
    EXPECT_EQ(gui.GetFrameTimeout(), 40u);
    g_panel.SetRefreshInterval(500);
    gui.m_pCurPanel = nullptr;
}

TEST_F(GUIRenderTest, MacEntryFrameAsksForTheMacPage) {
    gui.m_pCurPanel = FakePanel();
    gui.m_bMacValid = 0;
    gui.RenderFrame();
    ASSERT_EQ(gui.createdIds.size(), 1u);
    EXPECT_EQ(gui.createdIds[0], 0x260000u);
    gui.m_bMacValid = 1;
    gui.RenderFrame();
    EXPECT_EQ(gui.createdIds.size(), 1u); // normal frames create nothing
    gui.m_pCurPanel = nullptr;
}

TEST_F(GUIRenderTest, StatisticsLineOnlyWhileAnimatingAndAtMostOncePerSecond) {
    plat::LogCapture log;
    gui.m_pCurPanel = FakePanel();
    g_panel.done = 0;
    gui.RenderFrame(); // the process's first frame may set the statistics time
    plat::AdvanceClock(1001);
    gui.RenderFrame();
    auto count = [&] {
        size_t n = 0;
        for (const auto& l : log.Lines())
            n += l.rfind("## ft:", 0) == 0;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    EXPECT_TRUE(log.Contains("## ft:20,cost:0,bAnimat:1,dwFrameTime:20\r\n"));
    plat::AdvanceClock(500);
    gui.RenderFrame();
    EXPECT_EQ(count(), 1u);
    g_panel.done = 1; // still: no line even after a second
    plat::AdvanceClock(1500);
    gui.RenderFrame();
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(gui.m_iFrameCost, 0);
    gui.m_pCurPanel = nullptr;
}

} // namespace
