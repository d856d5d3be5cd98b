// The application object of a test on a headless 800x480 UI window: a temporary unit, page classes
// built by the test's own pages, the configuration and the smart bars, and an MCU link whose command
// frames go out on a pseudo-terminal. A fixture derives from it with its own application class and
// calls the steps in its SetUp and TearDown, in the order its state needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "McuTestUtil.h"
#include "core/AppConfigProxy.h"
#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelFactory.h"
#include "core/WinMain.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Serial.h"
#include "platform/Unit.h"

namespace guitest {

inline std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// A posted message as it was queued.
struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::string Text() const {
        if (msg == WM_SWITCH_PAGE) {
            auto* r = reinterpret_cast<PanelSwitchRequest*>(lParam);
            return "SwitchPage " + std::to_string(r->idClass) + " " + std::to_string(r->idPage) + " " +
                   std::to_string(r->idAni) + " " + std::to_string(r->iParam);
        }
        if (msg == WM_PLAY_SOUND_EFFECT) return "click";
        return Hex(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
    }
};

inline LRESULT GuiTestUIProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return UIWndProc(h, m, w, l);
}

constexpr const WCHAR* kGuiTestClass = u"GuiTestUI";

// A UI window of the screen's size on the program's window procedure; one window class serves
// every application-object test of the process.
inline HWND CreateGuiTestWindow() {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = GuiTestUIProc;
        wc.lpszClassName = kGuiTestClass;
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowEx(0, kGuiTestClass, u"ui", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
}

// The bars besides the volume and media bars, which every application object here gets.
enum GuiBars : unsigned { kNoMoreBars = 0, kPhoneBar = 1, kStatusBar = 2 };

template <class GUI> class GuiWindowFixture : public ::testing::Test {
  protected:
    // A fresh unit on a headless display, from 100000 ms of the virtual clock when asked.
    void OpenUnit(bool virtualClock) {
        m_virtualClock = virtualClock;
        if (virtualClock) plat::UseVirtualClock(100000);
        plat::SetHeadless(true);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ResetGlobalHelperState();
    }
    // Pages of these classes are built by the test's builder until CloseGui.
    void UsePages(std::initializer_list<DWORD> classes, PanelBuilder builder) {
        for (DWORD c : classes)
            m_saved.push_back({c, SetPanelBuilder(c, builder)});
    }
    // The UI window and the application object on it with its configuration and bars. A bar shows
    // only once it has its window and surfaces.
    void OpenGui(unsigned bars) {
        m_hWnd = CreateGuiTestWindow();
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        gui = std::make_unique<GUI>();
        gui->m_hUIWnd = m_hWnd;
        gui->m_pConfig = new CAppConfigProxy;
        gui->m_pBarVolume = new CSmartBarVolume;
        gui->m_pBarMedia = new CSmartBarMedia;
        if (bars & kPhoneBar) gui->m_pBarPhone = new CSmartBarPhone;
        gui->m_pBarVolume->Init(nullptr, 0, m_hWnd, nullptr);
        gui->m_pBarMedia->Init(nullptr, 2, m_hWnd, nullptr);
        if (bars & kPhoneBar) gui->m_pBarPhone->Init(nullptr, 1, m_hWnd, nullptr);
        if (bars & kStatusBar) gui->m_pStatusBar = new CStatusBarEx;
    }
    // The application object becomes the program's and makes these pages, in this order.
    template <class Ids> void CreatePanels(const Ids& ids) {
        g_pGUI = gui.get();
        for (DWORD id : ids)
            ASSERT_TRUE(gui->CreatePanel(id)) << Hex(id);
    }
    void CreatePanels(std::initializer_list<DWORD> ids) { CreatePanels<std::initializer_list<DWORD>>(ids); }
    // The link: frames from the MCU are fed to its parser; command frames go to the peer.
    void OpenLink() {
        plat::BindSerialPort(u"COM3:", peer.SlavePath());
        link = std::make_unique<CCommanderEx>();
        ASSERT_TRUE(link->Open(nullptr, nullptr, u"COM3:", 115200, m_hWnd, 248));
        gui->m_pCommander = link.get();
    }
    // Everything OpenUnit, UsePages, OpenGui and OpenLink set up, undone.
    void CloseGui() {
        g_pGUI = nullptr;
        if (gui) gui->m_pCommander = nullptr; // the fixture owns the link
        gui.reset();
        link.reset();
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        g_hUIWnd = nullptr;
        for (auto& [c, b] : m_saved)
            SetPanelBuilder(c, b);
        m_saved.clear();
        ResetGlobalHelperState();
        plat::BindSerialPort(u"COM3:", "");
        m_unit.reset();
        if (m_virtualClock) plat::UseRealClock();
    }

    // Takes the queued messages but paints, f seeing each; a page-switch request is freed after it.
    template <class F> void TakePosted(F&& f) {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT) continue;
            f(m);
            if (m.message == WM_SWITCH_PAGE) delete reinterpret_cast<PanelSwitchRequest*>(m.lParam);
        }
    }
    // Command frames the host sent (F8 50 id value sum), as (id, value). With frames 0: whatever
    // comes within m_quietMs (nothing is expected).
    std::vector<std::pair<int, int>> Sent(size_t frames) {
        std::vector<BYTE> b = frames ? peer.Read(frames * 5, 1500) : peer.Read(5, m_quietMs);
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i + 5 <= b.size(); i += 5)
            out.push_back({b[i + 2], b[i + 3]});
        return out;
    }

  public:
    void SetWord(int i, DWORD v) { gui->SetSettingWord(i, v); }
    DWORD Word(int i) { return gui->GetSettingWord(i); }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<GUI> gui;
    std::unique_ptr<CCommanderEx> link;
    mcutest::PtyPeer peer;
    std::vector<std::pair<DWORD, PanelBuilder>> m_saved;
    HWND m_hWnd = nullptr;
    int m_quietMs = 30;

  private:
    bool m_virtualClock = false;
};

} // namespace guitest
