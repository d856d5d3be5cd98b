// What the application object does with the home page: the factory row of UI class 1 builds it
// (with the status bar), ForwardToHome reaches a tile, the tiles anchor the zoom transitions, and
// the vehicle notice reaches settings word 96 and the page.
#include <memory>

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "home/PanelHome.h"
#include "home/StatusBarEx.h"
#include "home/Widgets.h"
#include "home/tests/HomeFixtures.h"

namespace {

class HomeCoreTest : public hometest::HomeTest {};

TEST_F(HomeCoreTest, FactoryForwardingAndAnchors) {
    auto gui = std::make_unique<CGUI_Quorel>();
    gui->m_pConfig = new CAppConfigProxy;
    gui->m_pSkin = m_skin.get();
    gui->m_pText = &m_text;
    CStatusBarEx bar;
    bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    gui->m_pStatusBar = &bar;
    gui->m_hUIWnd = m_hWnd;

    ASSERT_TRUE(gui->CreatePanel(PANEL_ID_HOME));
    auto* home = dynamic_cast<CPanelHome*>(gui->FindPanel(PANEL_ID_HOME));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->GetStatusBar(), &bar);
    EXPECT_EQ(home->Tiles().GetStatusBar(), &bar) << "the sub-page gets the bar too";
    // Another page id of class 1 builds no second home page.
    EXPECT_FALSE(gui->CreatePanel(0x10000));
    EXPECT_EQ(gui->m_panelList.GetCount(), 1);

    int one = 1;
    gui->ForwardToHome(73, 0, WIDGET_OP_PLUGIN, &one);
    EXPECT_TRUE(static_cast<CWidgetStandard*>(home->GetWidget(73))->IsPlugged());
    gui->ForwardToHome(60, 207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t{9}));
    int device = 0;
    gui->ForwardToHome(60, 207, WIDGET_OP_GET, &device);
    EXPECT_EQ(device, 9);
    gui->ForwardToHome(64, 0, WIDGET_OP_PLUGIN, &one); // no such tile: dropped

    EXPECT_EQ(gui->GetHomeWidget(68), home->GetWidget(68));
    EXPECT_EQ(gui->GetHomeWidget(66), nullptr);

    gui->OnHomeVehicleNotify(1, 0);
    EXPECT_EQ(gui->GetSettingWord(Settings::bHasCanBus), 1u);
    EXPECT_EQ(home->m_bCanBusPresent, 1);
    EXPECT_EQ(gui->OnHomeNotify(0, 0), 0);

    gui->m_pStatusBar = nullptr; // the bar and the skin belong to the test
    gui->m_pSkin = nullptr;
    gui->m_pText = nullptr;
    gui->DeletePanels();
    delete gui->m_pConfig;
    gui->m_pConfig = nullptr;
}

} // namespace
