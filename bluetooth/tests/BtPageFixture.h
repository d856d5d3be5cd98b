// The Bluetooth pages over the simulated stack library on the virtual clock, drawn into a pbuffer
// with the real skin. The UI window of the test records what the pages send it (Bluetooth and media
// commands, keyboard and message-box requests with copies of their texts) and answers the core's
// queries; posted messages (page switches, key clicks, Bluetooth status) are read back by peeking.
// The test plays the controller: it hands the pages copies of the stack's lists as events arrive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/BtPageSettings.h"
#include "bluetooth/tests/BtStackFixture.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/UnitFiles.h"
#include "core/WinMain.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/testing/WindowTest.h"

namespace btpagetest {

struct Sent {
    UINT msg;
    WPARAM w;
    LPARAM l;
    // Copies of a request's texts and words (keyboard, message box).
    int id = 0;
    void* callback = nullptr;
    void* user = nullptr;
    int mode = 0;
    std::u16string text1, text2;
    int words[3] = {};
};

struct UiState {
    std::vector<Sent> sent;
    DWORD audioSource = 255;
    BOOL muted = 0;
    int streaming = 0;
};
inline UiState& Ui() {
    static UiState s;
    return s;
}

inline std::u16string Copy(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m < 0x8900 || m >= 0x8A00) return DefWindowProc(h, m, w, l);
    Sent s{m, w, l};
    if (m == WM_SHOW_KEYBOARD && l) {
        const auto* r = reinterpret_cast<const KeyboardRequest*>(l);
        s.id = r->idControl;
        s.callback = reinterpret_cast<void*>(r->pfnNotify);
        s.user = r->lpUserPara;
        s.mode = r->iMode;
        s.text1 = Copy(r->pszTitle);
        s.text2 = Copy(r->pszText);
        s.words[0] = r->iMaxLength;
        s.words[1] = r->bReturnAfterOK;
    } else if (m == WM_SHOW_MESSAGE_BOX && l) {
        const auto* r = reinterpret_cast<const MessageBoxRequest*>(l);
        s.id = r->idControl;
        s.callback = reinterpret_cast<void*>(r->pfnNotify);
        s.user = r->lpUserPara;
        s.mode = r->iStyle;
        s.text1 = Copy(r->pszText1);
        s.text2 = Copy(r->pszText2);
        s.words[0] = r->iWithIcon;
        s.words[1] = int(r->dwAutoCloseMs);
        s.words[2] = r->bCloseOnAnswer;
    }
    Ui().sent.push_back(s);
    switch (m) {
    case WM_GET_AUDIO_SRC:
        return LRESULT(Ui().audioSource);
    case WM_GET_MUTE_STATE:
        return Ui().muted;
    case WM_BLUETOOTH_CMD:
        if (w == 9 && l) *reinterpret_cast<int*>(l) = Ui().streaming;
        return 0;
    default:
        return 0;
    }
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

class BtPageTest : public bttest::BtStackTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"BtPageTestUI", RecordingProc));
        RegisterBuiltInUnitFiles();
        bttest::BtStackTest::SetUp();
        ResetGlobalHelperState();
        Ui() = UiState{};
        ScreenMetrics::SetForTesting(800, 480);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(800, 480)) << m_gl.Error();
        m_gl.SetupUiProjection();
        m_settings = std::make_unique<CSettingsStore>();
        m_settings->SetFloat(Settings::fBackLuminance, 1.0f);
        SetBtPageSettingsStore(m_settings.get());
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        ASSERT_TRUE(m_skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
        ASSERT_EQ(m_text.InitFonts(m_skin.get(), 6, 480 * 1.7906977f / 800), 1);
        m_hWnd =
            CreateWindowEx(0, u"BtPageTestUI", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        g_bKeyBeep = 1;
    }
    void TearDown() override {
        Switches();
        g_hUIWnd = nullptr;
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
        SetBtPageSettingsStore(nullptr);
        m_skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        m_gl.Release();
        ScreenMetrics::ResetForTesting();
        bttest::BtStackTest::TearDown();
    }

    std::vector<Switch> Switches() {
        std::vector<Switch> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) {
            PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
            if (!r) continue;
            out.push_back({r->idClass, r->idPage, r->idAni, r->iParam});
            delete r;
        }
        return out;
    }
    int Clicks() {
        int n = 0;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_PLAY_SOUND_EFFECT, WM_PLAY_SOUND_EFFECT, PM_REMOVE))
            ++n;
        return n;
    }
    // Posted messages of one kind as (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Posted(UINT msg) {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, msg, msg, PM_REMOVE))
            out.emplace_back(m.wParam, m.lParam);
        return out;
    }
    // Sent messages of one kind; the record is cleared for the next check.
    std::vector<Sent> Take(UINT msg) {
        std::vector<Sent> out, rest;
        for (const Sent& s : Ui().sent)
            (s.msg == msg ? out : rest).push_back(s);
        Ui().sent.swap(rest);
        return out;
    }
    // Bluetooth commands (command, parameter) since the last call.
    std::vector<std::pair<int, int>> Commands() {
        std::vector<std::pair<int, int>> out;
        for (const Sent& s : Take(WM_BLUETOOTH_CMD))
            out.emplace_back(int(s.w), s.w == 9 ? -1 : int(s.l));
        return out;
    }
    // Stack calls that start with a prefix, since the start of the test.
    std::vector<std::string> StackCalls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : StackLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * 800.0f);
    }
    // One drawn frame of a page and a step of the clock.
    template <typename Page> void Frame(Page& page, DWORD ms = 30) {
        Clear();
        page.Render();
        plat::AdvanceClock(ms);
    }

    gltest::GlTestContext m_gl;
    std::unique_ptr<CSettingsStore> m_settings;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    HWND m_hWnd = nullptr;
};

} // namespace btpagetest
