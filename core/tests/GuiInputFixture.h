// An application object on a headless UI window with recording pages, a settings store in a
// temporary unit and an MCU link whose frames go out on a pseudo-terminal. The operations of later
// parts are recorded by name; posted messages are collected without being dispatched.
#pragma once

#include <string>
#include <vector>

#include "GuiWindowFixture.h"
#include "core/KeyEventManager.h"
#include "core/McuPacket.h"
#include "core/SettingsStore.h"
#include "devices/display/LED.h"
#include "gl/PanelGL.h"

namespace guitest {

// Pages are built by the application object through the page registry, so no test can hand them a
// log directly. This pointer stands in for that: SetUp aims it at the fixture's pageLog and
// TearDown sets it back to null, after which Log drops its lines.
inline std::vector<std::string>* g_pageLog = nullptr;

// A page that records what the application object gives it.
class RecordingPage : public CPanelGL {
  public:
    void Render() override {}
    // Hexadecimal without a prefix, so page 0x2FFFF logs as "2ffff". Expected lines in the tests
    // must use the same form.
    std::string Name() const { return Hex(static_cast<DWORD>(GetID())); }
    void Log(const std::string& s) {
        if (g_pageLog) g_pageLog->push_back(Name() + " " + s);
    }
    void OnMCUCmd(WPARAM w, CCommanderEx* link) override {
        // A null link only adds " nolink" to the line, so a test can tell the two cases apart.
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

// The LED strip as the application object drives it.
class RecordingStrip : public CLED {
  public:
    std::vector<std::string> calls;
    void Control(int m, int v) override {
        calls.push_back("control " + std::to_string(m) + " " + std::to_string(v));
    }
    void SetBrightness(float v) override {
        // Adding 0.5 before the cast rounds to a whole percent instead of cutting off: 0.376 gives
        // 38.1 and is logged as 38. This works for values that are not negative.
        calls.push_back("brightness " + std::to_string(static_cast<int>(v * 100 + 0.5f)));
    }
    void Refresh() override { calls.push_back("refresh"); }
    void GetColorHSV(float out[3]) override { out[0] = out[1] = 0, out[2] = 1; }
};

// The application object with the operations of later parts recorded.
class ProbeGUI : public CGUI_Quorel {
  public:
    std::vector<std::string> ops;
    // The overrides below record their call and do not run the base class. A recorded
    // "RequestPowerIdle" therefore leaves m_ePowerState as it was, and a test that needs another
    // state must set it itself.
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
        // The volume stands alone and the five flags follow without separators, so ApplyVolume(15,
        // 1, 1, 0, 1, 1) becomes "ApplyVolume 15 11011".
        Op("ApplyVolume " + std::to_string(v) + " " + std::to_string(a) + std::to_string(b) +
           std::to_string(c) + std::to_string(d) + std::to_string(m));
    }
    void NextSource() override { Op("NextSource"); }
    void SetBacklightLevel(int l, BOOL day, BOOL force) override {
        // The last two digits are day and force: "Backlight 37 10" is level 37 by day, not forced.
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
        // The data pointer is read as a BOOL, so a caller must pass the address of one; id and op
        // are left out of the record.
        Op("ForwardToHome " + std::to_string(type) + " " + std::to_string(*static_cast<BOOL*>(data)));
    }
};

class GuiFixture : public GuiWindowFixture<ProbeGUI> {
  protected:
    // Pages of these ids exist in the registry, in this order.
    static constexpr DWORD kPages[] = {0x1FFFF, 0x20000, 0x2FFFF, 0x30000,  0x3FFFF,  0x4FFFF, 0x70000,
                                       0xAFFFF, 0xEFFFF, 0x10000, 0x17FFFF, 0x1D0000, 0x220000};

    void SetUp() override {
        OpenUnit(false);
        g_pageLog = &pageLog;
        g_bKeyBeep = 1;
        // Each number is the high word of ids in kPages: 10 is 0xAFFFF, 23 is 0x17FFFF and 29 is
        // 0x1D0000. A page added to kPages under a new high word needs its number here as well.
        UsePages({1, 2, 3, 4, 7, 10, 14, 23, 29, 34}, &BuildPage<RecordingPage>);
        // A fatal assertion inside a helper ends only that helper. The wrapper makes SetUp stop
        // too, instead of going on with a half-built window.
        ASSERT_NO_FATAL_FAILURE(OpenGui(kPhoneBar | kStatusBar));
        ASSERT_NO_FATAL_FAILURE(CreatePanels(kPages));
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
        // Opening the window and creating the pages may leave messages and page lines behind. Both
        // are dropped here so that a test sees only what its own input causes.
        DrainPosted();
        pageLog.clear();
    }
    void TearDown() override {
        DrainPosted();
        CloseGui();
        // The log pointer is cleared after CloseGui, so a page that still logs while closing
        // writes into a live vector.
        g_pageLog = nullptr;
        g_bKeyBeep = 0;
    }

    void Feed(const std::vector<BYTE>& b) { link->OnMcuData(b.data(), static_cast<DWORD>(b.size())); }
    void Status(BYTE id, BYTE value) {
        BYTE f[MCU_STATUS_FRAME_SIZE];
        McuBuildStatusFrame(f, sizeof(f), id, value);
        Feed(std::vector<BYTE>(f, f + sizeof(f)));
    }
    // No length is passed along, so status must point to a complete status block.
    void Package(const BYTE* status) {
        BYTE pkg[MCU_PACKAGE_SIZE];
        McuBuildPackage(pkg, sizeof(pkg), status);
        Feed(std::vector<BYTE>(pkg, pkg + sizeof(pkg)));
    }
    std::vector<std::string> DrainPosted() {
        std::vector<std::string> out;
        // Taking the messages also empties the collection, so a second call returns only what was
        // posted in between.
        TakePosted([&](const MSG& m) { out.push_back(Posted{m.message, m.wParam, m.lParam}.Text()); });
        return out;
    }
    // Puts a page in front without a page switch, so nothing is posted or recorded. The pointer
    // and the setting are changed together because key rules can depend on either one.
    void Show(DWORD id) {
        gui->m_pCurPanel = gui->FindPanel(id);
        SetWord(Settings::idCurPanel, id);
    }

    std::vector<std::string> pageLog;
};

} // namespace guitest
