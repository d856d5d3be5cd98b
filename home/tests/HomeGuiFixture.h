// The application object over the home fixture: a UI window of its own class with the window
// procedure the test chooses, and an application object on it with its configuration; on request it
// draws with the fixture's skin and text and shows a page of a class the test builds.
#pragma once

#include <cstdint>
#include <memory>

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/PanelFactory.h"
#include "core/PanelId.h"
#include "home/tests/HomeFixtures.h"
#include "platform/testing/WindowTest.h"

namespace hometest {

template <class GUI> class HomeGuiFixture : public HomeTest {
  protected:
    // The window test starts the virtual clock at 0; clockAt, when not 0, starts it there instead
    // before the window and the application object are made.
    void OpenGui(const WCHAR* windowClass, WNDPROC proc, uint64_t clockAt = 0) {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(windowClass, proc));
        if (clockAt) plat::UseVirtualClock(clockAt);
        m_hUI = CreateWindowEx(0, windowClass, u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hUI, nullptr);
        g_hUIWnd = m_hUI;
        gui = std::make_unique<GUI>();
        gui->m_pConfig = new CAppConfigProxy;
        gui->m_hUIWnd = m_hUI;
        g_pGUI = gui.get();
    }
    // Pages of pageClass are built by builder until CloseGui; the application object, powered on by
    // hand, shows the page.
    void ShowPage(int pageClass, PanelBuilder builder, PanelId page) {
        m_pageClass = pageClass;
        m_savedBuilder = SetPanelBuilder(pageClass, builder);
        m_builderSet = true;
        gui->m_pSkin = m_skin.get();
        gui->m_pText = &m_text;
        gui->m_bManualPowerOn = 1;
        ASSERT_EQ(gui->OnPanelChange(page, 0, 0, nullptr, 0), 1);
    }
    // Everything OpenGui and ShowPage set up, undone. The skin and text are the fixture's: the
    // application object lets go of them first.
    void CloseGui() {
        g_pGUI = nullptr;
        if (gui) {
            gui->m_pSkin = nullptr;
            gui->m_pText = nullptr;
            gui->DeletePanels();
            delete gui->m_pConfig;
            gui->m_pConfig = nullptr;
            gui.reset();
        }
        if (m_builderSet) SetPanelBuilder(m_pageClass, m_savedBuilder);
        m_builderSet = false;
        if (IsWindow(m_hUI)) DestroyWindow(m_hUI);
    }

    HWND m_hUI = nullptr;
    std::unique_ptr<GUI> gui;

  private:
    int m_pageClass = 0;
    PanelBuilder m_savedBuilder = nullptr;
    bool m_builderSet = false;
};

} // namespace hometest
