// The radio pages drawn with the real skin on a pbuffer, over the home page's wallpaper.
#include <cstdlib>
#include <string>

#include "core/GUI_Quorel.h"
#include "core/PanelId.h"
#include "core/UnitFiles.h"
#include "gl/testing/Wallpaper.h"
#include "home/tests/SkinnedScreen.h"
#include "radio/tests/RadioRig.h"

namespace radiotest {
namespace {

class RadioPagesDrawn : public RadioRig, protected hometest::SkinnedScreen {
  protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        RadioRig::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"RadioTestUI", 800, 480));
        g_hUIWnd = ui.hwnd();
        settings.SetFloat(Settings::fBackLuminance, 1.0f);
        ASSERT_NO_FATAL_FAILURE(gltest::AddUniformWallpaper(*m_skin, 40, 160, 200));
        Make(true, false, m_skin.get(), &m_text);
        Package();
    }
    void TearDown() override {
        RadioRig::TearDown();
        CloseScreen();
    }
    // The page entered and drawn a few frames; the last one.
    gltest::Image Draw(CPanelGL& page) {
        page.OnEnterPanel(0, 0, nullptr);
        Pump();
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
            plat::AdvanceClock(30);
        }
        gltest::Image img = m_gl.ReadImage();
        if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
            gltest::WritePng(std::string(dir) + "/radio-" + std::to_string(page.GetID()) + ".png", img);
        return img;
    }
};

// The wallpaper covers the whole screen behind each page, not only the part of its texture the
// picture fills (the left 625 px).
TEST_F(RadioPagesDrawn, TheWallpaperCoversTheScreen) {
    {
        SCOPED_TRACE("library");
        gltest::ExpectWallpaperAt(Draw(*library),
                                  {{200, 470}, {500, 470}, {650, 300}, {700, 470}, {797, 478}}, 40, 160, 200);
    }
    // The main page lays its vignette over the wallpaper: the right edge shows what the left does.
    SCOPED_TRACE("main");
    gltest::ExpectMirroredWallpaper(Draw(*mainPage), {{650, 150}, {700, 280}, {780, 300}, {790, 100}});
}

} // namespace
} // namespace radiotest
