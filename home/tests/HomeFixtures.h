// The home screen's tests: a pbuffer of the screen's size with the UI projection, a fresh unit
// with the built-in files (the real skin and wallpaper), a settings store as the skin's context, a
// text object, and a UI window whose page-switch requests and key clicks the tests read back.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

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
#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace hometest {

struct Switch {
    int idClass, idPage, idAni, iParam;
    void* lpParam;
    int dwParam;
    bool operator==(const Switch& o) const {
        return idClass == o.idClass && idPage == o.idPage && idAni == o.idAni && iParam == o.iParam &&
               lpParam == o.lpParam && dwParam == o.dwParam;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Switch& s) {
    return os << "{" << s.idClass << ", " << s.idPage << ", ani " << s.idAni << ", param " << s.iParam << ", "
              << s.lpParam << ", " << s.dwParam << "}";
}

inline LRESULT QuietProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

class HomeTest : public ::testing::Test {
  protected:
    // Screen size of the fixture; a derived fixture may change it before SetUp.
    int m_width = 800;
    int m_height = 480;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"HomeTestUI", QuietProc));
        plat::UseVirtualClock(100000);
        RegisterBuiltInUnitFiles();
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        ScreenMetrics::SetForTesting(m_width, m_height);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(m_width, m_height)) << m_gl.Error();
        m_gl.SetupUiProjection();
        m_settings = std::make_unique<CSettingsStore>();
        m_settings->SetFloat(Settings::fBackLuminance, 1.0f);
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        ASSERT_TRUE(m_skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
        const float widthScale = static_cast<float>(m_height) * 1.7906977f / static_cast<float>(m_width);
        ASSERT_EQ(m_text.InitFonts(m_skin.get(), 6, widthScale), 1);
        m_hWnd = CreateWindowEx(0, u"HomeTestUI", u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        g_bKeyBeep = 1;
    }
    void TearDown() override {
        Switches();
        g_hUIWnd = nullptr;
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
        m_skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        m_gl.Release();
        ScreenMetrics::ResetForTesting();
        m_unit.reset();
        plat::UseRealClock();
    }

    // The page switches requested since the last call, in order.
    std::vector<Switch> Switches() {
        std::vector<Switch> out;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) {
            PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
            if (!r) continue;
            out.push_back({r->idClass, r->idPage, r->idAni, r->iParam, r->lpParam, r->dwParam});
            delete r;
        }
        return out;
    }
    // Key clicks asked for since the last call.
    int Clicks() {
        int n = 0;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_PLAY_SOUND_EFFECT, WM_PLAY_SOUND_EFFECT, PM_REMOVE))
            ++n;
        return n;
    }
    void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * static_cast<float>(m_width));
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    gltest::GlTestContext m_gl;
    std::unique_ptr<CSettingsStore> m_settings;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    HWND m_hWnd = nullptr;
};

} // namespace hometest
