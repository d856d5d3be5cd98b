// What a page test draws on: a pbuffer of the screen's size with the UI projection, a settings store
// as the skin's context, the real skin, a text object, and a UI window whose posted page-switch
// requests and key clicks the test reads back. A fixture holds it besides its own test base and
// opens it once its unit with the built-in files is in place.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/testing/WindowTest.h"

namespace hometest {

class SkinnedScreen {
  protected:
    // The window class must be registered already. Call inside ASSERT_NO_FATAL_FAILURE.
    void OpenScreen(const WCHAR* windowClass, int width, int height) {
        m_screenWidth = width;
        ScreenMetrics::SetForTesting(width, height);
        gltest::KeepGlDriverLoaded();
        ASSERT_TRUE(m_gl.Create(width, height)) << m_gl.Error();
        m_gl.SetupUiProjection();
        m_settings = std::make_unique<CSettingsStore>();
        m_settings->SetFloat(Settings::fBackLuminance, 1.0f);
        m_skin = std::make_unique<CSkinGL>(nullptr, m_settings.get());
        ASSERT_TRUE(m_skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
        const float widthScale = static_cast<float>(height) * 1.7906977f / static_cast<float>(width);
        ASSERT_EQ(m_text.InitFonts(m_skin.get(), 6, widthScale), 1);
        // As the program does at start, in every language.
        m_text.SetShapingDisabled(0);
        m_hWnd = CreateWindowEx(0, windowClass, u"ui", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        g_hUIWnd = m_hWnd;
        g_bKeyBeep = 1;
    }
    // The window, its queue, the skin, the text's and the frames' shared state and the pbuffer go.
    void CloseScreen() {
        g_hUIWnd = nullptr;
        if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
        plattest::DrainMessages(false);
        m_skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        m_gl.Release();
        ScreenMetrics::ResetForTesting();
    }

    // The page-switch requests queued for the window since the last call, in order, each handed to
    // f before it is freed.
    template <class F> void TakeSwitches(F&& f) {
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) {
            PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
            if (!r) continue;
            f(*r);
            delete r;
        }
    }
    // Key clicks asked for since the last call.
    int Clicks() {
        int n = 0;
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_PLAY_SOUND_EFFECT, WM_PLAY_SOUND_EFFECT, PM_REMOVE))
            ++n;
        return n;
    }
    // A black frame with the UI projection's model view.
    void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * static_cast<float>(m_screenWidth));
    }

    gltest::GlTestContext m_gl;
    std::unique_ptr<CSettingsStore> m_settings;
    std::unique_ptr<CSkinGL> m_skin;
    CTextGL m_text;
    HWND m_hWnd = nullptr;

  private:
    int m_screenWidth = 800;
};

} // namespace hometest
