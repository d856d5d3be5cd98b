// The vehicle wrapper's tests: the wrapper on a UI window of the test thread whose sent and posted
// messages the tests read, an MCU link over a pseudo-terminal (what the wrapper writes is read back
// from the port's write log), the application object as started, and a settings store as the
// skin's context. Without a GL context: the pictures have a fixture of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/McuPacketSender.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "core/tests/McuTestUtil.h"
#include "devices/vehicle/PanelVehicleInfoWrapper.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Kernel.h"
#include "platform/Serial.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace vehicletest {

using Bytes = std::vector<BYTE>;

inline std::string Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// A box frame 2E type length data checksum.
inline Bytes BoxFrame(BYTE type, const Bytes& data) {
    CanBoxFrame f;
    CanBoxFrame::Make(type, data.data(), data.size(), &f);
    BYTE b[CAN_BOX_MAX_FRAME];
    const size_t n = f.Encode(b, sizeof(b));
    return Bytes(b, b + n);
}

// The envelope the head unit writes for a queued frame body (type length data).
inline std::string Envelope(const Bytes& body) {
    BYTE b[80];
    const size_t n = McuBuildCanEnvelope(b, sizeof(b), body.data(), body.size());
    return Hex(Bytes(b, b + n));
}

struct SentMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
inline std::vector<SentMessage> g_sent;

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CAN_KEY) {
        g_sent.push_back({m, w, l});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class WrapperTest : public ::testing::Test {
  protected:
    // Acknowledgements are written on the test thread, and a write waits 1 ms: those tests run on
    // the real clock. The others step the virtual clock and play the box's acknowledgement bytes.
    bool m_realClock = false;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"VehicleTestUI", RecordingProc));
        if (m_realClock)
            plat::UseRealClock();
        else
            plat::UseVirtualClock(100000);
        g_sent.clear();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ScreenMetrics::SetForTesting(800, 480);
        m_settings = std::make_unique<CSettingsStore>();
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        m_hWnd =
            CreateWindowEx(0, u"VehicleTestUI", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        g_bKeyBeep = 1;
        plat::BindSerialPort(u"COM3:", m_peer.SlavePath());
        plat::ClearSerialWriteLog(u"COM3:");
        m_link = std::make_unique<CCommanderEx>();
        ASSERT_TRUE(m_link->Open(nullptr, nullptr, u"COM3:", 115200, nullptr, 248));
        m_gui = std::make_unique<CGUI_Quorel>();
        m_gui->m_bStarted = 1;
        g_pGUI = m_gui.get();
        CPanelVehicleInfoWrapper::ResetLastSentForTesting();
        CPanelVehicleDriveInfo::ResetSpeedFilter();
        m_w = std::make_unique<CPanelVehicleInfoWrapper>();
        ASSERT_TRUE(m_w->Initialize(static_cast<int>(PANEL_ID_VEHICLE), nullptr, m_skin.get(), nullptr,
                                    m_hWnd, nullptr, nullptr, nullptr, 0));
        m_w->SetCommander(m_link.get());
        Posted(); // nothing of the set-up counts
    }
    void TearDown() override {
        // The sender's worker may wait for an acknowledgement: let it time out first.
        for (int i = 0; i < 40 && m_w && m_w->GetSender() && m_w->GetSender()->GetCount(); ++i)
            if (m_realClock)
                Sleep(50);
            else
                plat::AdvanceClock(50);
        m_w.reset();
        g_pGUI = nullptr;
        m_gui.reset();
        m_link.reset();
        plat::BindSerialPort(u"COM3:", "");
        g_hUIWnd = nullptr;
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
        m_skin.reset();
        ScreenMetrics::ResetForTesting();
        m_unit.reset();
        plat::UseRealClock();
    }

    void Feed(const Bytes& payload) { m_w->OnCanBusData(payload.data(), static_cast<DWORD>(payload.size())); }
    void Connect() {
        Feed({0xFF});
        Posted();
    }
    // What the link wrote since the last call, one entry per write.
    std::vector<std::string> Written() {
        std::vector<std::string> out;
        for (const auto& r : plat::SerialWriteLog(u"COM3:"))
            out.push_back(Hex(r.bytes));
        plat::ClearSerialWriteLog(u"COM3:");
        return out;
    }
    // Messages posted to the UI window since the last call (timer messages left out).
    std::vector<MSG> Posted() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, 0, 0, PM_REMOVE))
            if (m.message != WM_TIMER) out.push_back(m);
        return out;
    }
    // Virtual clock: the worker writes the next frame (and waits out the write spacing).
    void LetTheSenderWrite() { plat::AdvanceClock(1); }
    // Virtual clock: the box acknowledges the frame in flight; the worker goes on.
    void BoxAcknowledges() {
        Feed({0xFF});
        plat::SettleThreads();
        plat::AdvanceClock(1);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    mcutest::PtyPeer m_peer;
    std::unique_ptr<CCommanderEx> m_link;
    std::unique_ptr<CSettingsStore> m_settings;
    std::unique_ptr<CSkinGL> m_skin;
    std::unique_ptr<CGUI_Quorel> m_gui;
    std::unique_ptr<CPanelVehicleInfoWrapper> m_w;
    HWND m_hWnd = nullptr;
};

class WrapperRealClockTest : public WrapperTest {
  protected:
    WrapperRealClockTest() { m_realClock = true; }
};

} // namespace vehicletest
