// The iPod pages and controller over the real skin in a pbuffer, on the virtual clock. The UI window
// of the test records what the pages send it (iPod and media commands, source switches, mutes) and
// answers the core's queries; posted messages (page switches, key clicks, vehicle notices) are read
// back by peeking. The application object is a recording double that keeps the media tile's state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/UnitFiles.h"
#include "core/testing/RecordingGUI.h"
#include "home/WidgetGL.h"
#include "home/tests/SkinnedScreen.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace ipodtest {

struct Sent {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

struct UiState {
    std::vector<Sent> sent;
    DWORD audioSource = 255;
};
inline UiState& Ui() {
    static UiState s;
    return s;
}

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    Ui().sent.push_back({m, w, l});
    return m == WM_GET_AUDIO_SRC ? LRESULT(Ui().audioSource) : 0;
}

struct Switch {
    int idClass, idPage, idAni, iParam;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni && iParam == o.iParam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.idClass << ", " << s.idPage << ", ani " << s.idAni << ", param " << s.iParam << "}";
}

// The application object as far as the iPod reaches it: the media tile.
class TileGUI : public CRecordingGUI {
  public:
    int device = 0;
    int play = 1, pause = 0;
    int artwork = -1;
    std::u16string line130, line129;
    int textOps = 0;
    void ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) override {
        if (type != WIDGET_MEDIA) return;
        if (op == WIDGET_OP_GET && id == 207 && data) *static_cast<int*>(data) = device;
        if (op == WIDGET_OP_SET && id == 207) device = int(reinterpret_cast<intptr_t>(data));
        if (op == WIDGET_OP_SET && id == 138 && data) artwork = *static_cast<int*>(data);
        if (op == WIDGET_OP_TEXT) {
            ++textOps;
            const auto* t = static_cast<const WCHAR*>(data);
            (id == 130 ? line130 : line129) = t ? t : u"";
        }
        if (op == WIDGET_OP_PLUGIN && data) (id == 121 ? play : pause) = *static_cast<int*>(data);
    }
};

class IPodPageTest : public ::testing::Test, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"IPodPageTestUI", RecordingProc));
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        RegisterBuiltInUnitFiles();
        ResetGlobalHelperState();
        Ui() = UiState{};
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"IPodPageTestUI", 800, 480));
        m_settings->SetString(Settings::strSkinFileName,
                              u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn");
        g_pGUI = &m_gui;
    }
    void TearDown() override {
        g_pGUI = nullptr;
        Switches();
        CloseScreen();
        m_unit.reset();
    }

    std::vector<Switch> Switches() {
        std::vector<Switch> out;
        TakeSwitches([&](const PanelSwitchRequest& r) {
            out.push_back({r.idClass, r.idPage, r.idAni, r.iParam});
        });
        return out;
    }
    std::vector<std::pair<WPARAM, LPARAM>> Posted(UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, msg, msg, PM_REMOVE))
            out.emplace_back(m.wParam, m.lParam);
        return out;
    }
    // Sent messages of one kind as (wParam, lParam); taken from the record.
    std::vector<std::pair<WPARAM, LPARAM>> Take(UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        std::vector<Sent> rest;
        for (const Sent& s : Ui().sent)
            if (s.msg == msg)
                out.emplace_back(s.w, s.l);
            else
                rest.push_back(s);
        Ui().sent.swap(rest);
        return out;
    }
    template <typename Page> void Frame(Page& page, DWORD ms = 30) {
        Clear();
        page.Render();
        plat::AdvanceClock(ms);
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    TileGUI m_gui;
};

inline std::u16string U(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

} // namespace ipodtest
