// An application object on a headless UI window with recording pages, a settings store in a
// temporary unit and an MCU link whose frames go out on a pseudo-terminal. The operations of later
// parts are recorded by name; posted messages are collected without being dispatched.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "McuTestUtil.h"
#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/KeyEventManager.h"
#include "core/McuPacket.h"
#include "core/Messages.h"
#include "core/PanelFactory.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/PanelGL.h"
#include "home/SmartBar.h"
#include "home/StatusBarEx.h"
#include "platform/Display.h"
#include "platform/Serial.h"
#include "platform/Unit.h"

namespace guitest {

inline std::vector<std::string>* g_pageLog = nullptr;

inline std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

// A page that records what the application object gives it.
class RecordingPage : public CPanelGL {
  public:
    void Render() override {}
    std::string Name() const { return Hex(static_cast<DWORD>(GetID())); }
    void Log(const std::string& s) {
        if (g_pageLog) g_pageLog->push_back(Name() + " " + s);
    }
    void OnMCUCmd(WPARAM w, CCommanderEx* link) override {
        Log("mcu " + Hex(static_cast<DWORD>(w)) + (link ? "" : " nolink"));
    }
    BOOL OnKey(DWORD code, DWORD event) override {
        Log("key " + std::to_string(code) + " " + std::to_string(event));
        return TRUE;
    }
    BOOL OnTouchDown(POINT pt) override {
        Log("down " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        return TRUE;
    }
    BOOL OnTouchUp(POINT pt) override {
        Log("up " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        return TRUE;
    }
    BOOL OnTouchMove(POINT pt) override {
        Log("move " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        return TRUE;
    }
    BOOL OnGesture(const void* g) override {
        Log("gesture " + std::to_string(GestureGetId(g)));
        return TRUE;
    }
};

// The application object with the operations of later parts recorded.
class ProbeGUI : public CGUI_Quorel {
  public:
    std::vector<std::string> ops;
    void Op(const std::string& s) { ops.push_back(s); }
    bool Has(const std::string& s) const {
        for (auto& o : ops)
            if (o == s) return true;
        return false;
    }
    void PowerOn() override { Op("PowerOn"); }
    void RequestPowerOn() override { Op("RequestPowerOn"); }
    void PowerIdle() override { Op("PowerIdle"); }
    void RequestPowerIdle() override { Op("RequestPowerIdle"); }
    void ScreenOn() override { Op("ScreenOn"); }
    void ScreenOff() override { Op("ScreenOff"); }
    void OnRearViewPrepare(int s) override { Op("OnRearViewPrepare " + std::to_string(s)); }
    void ActivateRenderLogo() override { Op("ActivateRenderLogo"); }
    void OnMuteKey(BOOL m) override { Op("OnMuteKey " + std::to_string(m)); }
    void StepVolume(int s) override { Op("StepVolume " + std::to_string(s)); }
    void SetUserVolume(int v) override { Op("SetUserVolume " + std::to_string(v)); }
    void ApplyVolume(int v, int a, int b, int c, int d, int m) override {
        Op("ApplyVolume " + std::to_string(v) + " " + std::to_string(a) + std::to_string(b) +
           std::to_string(c) + std::to_string(d) + std::to_string(m));
    }
    void NextSource() override { Op("NextSource"); }
    void SetBacklightLevel(int l, BOOL day, BOOL force) override {
        Op("Backlight " + std::to_string(l) + " " + std::to_string(day) + std::to_string(force));
    }
    void ReturnToPrevPanel(int ani) override { Op("ReturnToPrevPanel " + std::to_string(ani)); }
    int OnPanelChange(DWORD id, int, int, void*, int) override {
        Op("OnPanelChange " + Hex(id));
        return 1;
    }
    LRESULT OnPowerOperation(WPARAM w, LPARAM) override {
        Op("OnPowerOperation " + std::to_string(w));
        return 0;
    }
    LRESULT OnSystemPrePowerState(WPARAM w, LPARAM) override {
        Op("OnSystemPrePowerState " + std::to_string(w));
        return 0;
    }
    LRESULT OnRadioCommand(WPARAM w, LPARAM l) override {
        Op("Radio " + std::to_string(w) + " " + std::to_string(l));
        return 0;
    }
    void ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) override {
        Op("ForwardToHome " + std::to_string(type) + " " + std::to_string(*static_cast<BOOL*>(data)));
    }
};

inline LRESULT TestUIProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return UIWndProc(h, m, w, l);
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

class GuiFixture : public ::testing::Test {
  protected:
    // Pages of these ids exist in the registry, in this order.
    static constexpr DWORD kPages[] = {0x1FFFF, 0x20000, 0x2FFFF, 0x30000,  0x3FFFF,  0x4FFFF, 0x70000,
                                       0xAFFFF, 0xEFFFF, 0x10000, 0x17FFFF, 0x1D0000, 0x220000};

    void SetUp() override {
        plat::SetHeadless(true);
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = TestUIProc;
            wc.lpszClassName = u"GuiInputTestUI";
            RegisterClass(&wc);
            registered = true;
        }
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        g_pageLog = &pageLog;
        ResetGlobalHelperState();
        g_bKeyBeep = 1;
        for (DWORD c : {1, 2, 3, 4, 7, 10, 14, 23, 29, 34})
            m_saved.push_back({c, SetPanelBuilder(c, &BuildPage<RecordingPage>)});
        m_hWnd = CreateWindowEx(0, u"GuiInputTestUI", u"ui", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        gui = std::make_unique<ProbeGUI>();
        gui->m_hUIWnd = m_hWnd;
        gui->m_pConfig = new CAppConfigProxy;
        gui->m_pBarVolume = new CSmartBarVolume;
        gui->m_pBarMedia = new CSmartBarMedia;
        gui->m_pBarPhone = new CSmartBarPhone;
        // A bar shows only once it has its window and surfaces.
        gui->m_pBarVolume->Init(nullptr, 0, m_hWnd, nullptr);
        gui->m_pBarMedia->Init(nullptr, 2, m_hWnd, nullptr);
        gui->m_pBarPhone->Init(nullptr, 1, m_hWnd, nullptr);
        gui->m_pStatusBar = new CStatusBarEx;
        g_pGUI = gui.get();
        for (DWORD id : kPages)
            ASSERT_TRUE(gui->CreatePanel(id)) << Hex(id);
        // Every wait of the key rules is long over.
        DWORD now = GetTickCount();
        gui->m_dwPowerStateTime = now - 10000;
        gui->m_dwLastSourceSwitchTime = now - 10000;
        gui->m_dwStartupDoneTime = now - 10000;
        auto& k = gui->m_keyState;
        k.dwLastShot = k.dwNextSrc373 = k.dwNextSrc172 = k.dwNextSrc637 = now - 10000;
        k.dwNavi251 = k.dwMute632 = k.dwAAPress250 = now - 10000;
        gui->m_bStartupDone = 1;
        gui->m_bStarted = 1;
        SetWord(Settings::bBluetoothPowerOn, 1);
        DrainPosted();
        pageLog.clear();
    }
    void TearDown() override {
        DrainPosted();
        g_pGUI = nullptr;
        if (gui) gui->m_pCommander = nullptr; // the fixture owns the link
        gui.reset();
        link.reset();
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        g_hUIWnd = nullptr;
        for (auto& [c, b] : m_saved)
            SetPanelBuilder(c, b);
        g_pageLog = nullptr;
        ResetGlobalHelperState();
        g_bKeyBeep = 0;
        plat::BindSerialPort(u"COM3:", "");
        m_unit.reset();
    }

    // The link: frames from the MCU are fed to its parser here; command frames go to the peer.
    void OpenLink() {
        plat::BindSerialPort(u"COM3:", peer.SlavePath());
        link = std::make_unique<CCommanderEx>();
        ASSERT_TRUE(link->Open(nullptr, nullptr, u"COM3:", 115200, m_hWnd, 248));
        gui->m_pCommander = link.get();
    }
    void Feed(const std::vector<BYTE>& b) { link->OnMcuData(b.data(), static_cast<DWORD>(b.size())); }
    void Status(BYTE id, BYTE value) {
        BYTE f[MCU_STATUS_FRAME_SIZE];
        McuBuildStatusFrame(f, sizeof(f), id, value);
        Feed(std::vector<BYTE>(f, f + sizeof(f)));
    }
    void Package(const BYTE* status) {
        BYTE pkg[MCU_PACKAGE_SIZE];
        McuBuildPackage(pkg, sizeof(pkg), status);
        Feed(std::vector<BYTE>(pkg, pkg + sizeof(pkg)));
    }
    // Command frames the host sent (F8 50 id value sum), as (id, value).
    // With frames 0: whatever comes within a short while (nothing is expected).
    std::vector<std::pair<int, int>> Sent(size_t frames) {
        std::vector<BYTE> b = frames ? peer.Read(frames * 5, 1500) : peer.Read(5, 30);
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i + 5 <= b.size(); i += 5)
            out.push_back({b[i + 2], b[i + 3]});
        return out;
    }
    std::vector<std::string> DrainPosted() {
        std::vector<std::string> out;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT) continue;
            Posted p{m.message, m.wParam, m.lParam};
            out.push_back(p.Text());
            if (m.message == WM_SWITCH_PAGE) delete reinterpret_cast<PanelSwitchRequest*>(m.lParam);
        }
        return out;
    }
    void SetWord(int i, DWORD v) { gui->SetSettingWord(i, v); }
    DWORD Word(int i) { return gui->GetSettingWord(i); }
    void Show(DWORD id) {
        gui->m_pCurPanel = gui->FindPanel(id);
        SetWord(Settings::idCurPanel, id);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::unique_ptr<ProbeGUI> gui;
    std::unique_ptr<CCommanderEx> link;
    mcutest::PtyPeer peer;
    std::vector<std::pair<DWORD, PanelBuilder>> m_saved;
    std::vector<std::string> pageLog;
    HWND m_hWnd = nullptr;
};

} // namespace guitest
