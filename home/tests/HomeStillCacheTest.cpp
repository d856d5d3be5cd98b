// The home page with its still picture against the same page drawn in full every frame: through
// presses, tile updates, fades, a language and shaping change, the wallpaper's luminance and the
// clock every frame is the same to the pixel, and the picture is drawn whenever the page is still.
#include <functional>
#include <string>

#include "core/GlobalHelpers.h"
#include "gl/TextGL.h"
#include "home/PanelHome.h"
#include "home/StatusBarEx.h"
#include "home/WidgetGL.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Kernel.h"

namespace {

class HomeStillCacheTest : public hometest::HomeTest {};

TEST_F(HomeStillCacheTest, EveryFrameIsTheSameWithAndWithoutThePicture) {
    const SYSTEMTIME st{.wYear = 2026, .wMonth = 3, .wDay = 14, .wHour = 10, .wMinute = 30};
    ASSERT_TRUE(SetLocalTime(&st));
    const DWORD savedBase = g_dwLanguageBase;
    // One bar for both pages, as in the program: its clock is shared state.
    CStatusBarEx bar;
    bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    CStatusBarEx::ResetClock();
    CPanelHome cached, plain;
    for (CPanelHome* p : {&cached, &plain}) {
        ASSERT_TRUE(p->Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, m_skin.get(), &m_text, m_hWnd,
                                  nullptr, nullptr, nullptr, 0));
        p->SetStatusBar(&bar);
        p->OnEnterPanel(0, 0, nullptr);
    }
    ASSERT_TRUE(cached.IsStillCacheEnabled()) << "the home page keeps its picture";
    plain.EnableStillCache(0);

    const POINT settings{731, 120}; // the settings tile
    int off = 0;
    struct Step {
        const char* name;
        std::function<void(CPanelHome&)> act; // on both pages
        std::function<void()> once;           // on what they share
        bool pictureDrawn;                    // by the last frame of the step
    };
    const Step steps[] = {
        {"still", nullptr, nullptr, true},
        {"press", [&](CPanelHome& p) { p.OnTouchDown(settings); }, nullptr, false},
        {"release", [&](CPanelHome& p) { p.OnTouchUp(settings); }, nullptr, true},
        {"media title",
         [](CPanelHome& p) {
             p.OperateWidget(WIDGET_MEDIA, 130, WIDGET_OP_TEXT,
                             const_cast<char16_t*>(u"A longer song title"));
         },
         nullptr, true},
        {"USB tile unplugged", [&](CPanelHome& p) { p.OperateWidget(WIDGET_USB, 0, WIDGET_OP_PLUGIN, &off); },
         nullptr, true},
        {"CAN box appears: the vehicle tile shows", [](CPanelHome& p) { p.SetCanBusPresent(1); }, nullptr,
         true},
        {"fade out", [](CPanelHome& p) { p.OnQuitPanel(0, 30, nullptr); }, nullptr, false},
        {"fade in", [](CPanelHome& p) { p.OnEnterPanel(0, 32, nullptr); }, nullptr, true},
        {"Persian device label",
         [](CPanelHome& p) { p.OperateWidget(WIDGET_MEDIA, 207, WIDGET_OP_SET, reinterpret_cast<void*>(8)); },
         [] { g_dwLanguageBase = static_cast<DWORD>(LANGUAGE_PERSIAN) * 1000; }, true},
        {"shaping off", nullptr, [this] { m_text.SetShapingDisabled(1); }, true},
        {"darker wallpaper", nullptr, [this] { m_settings->SetFloat(Settings::fBackLuminance, 0.6f); }, true},
        {"next minute", nullptr, [] { plat::AdvanceClock(60000); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.once) s.once();
        if (s.act) {
            s.act(cached);
            s.act(plain);
        }
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            const int drawsBefore = cached.StillCache().Draws();
            Clear();
            plain.Render();
            const gltest::Image want = m_gl.ReadImage();
            Clear();
            cached.Render();
            const gltest::Image got = m_gl.ReadImage();
            ASSERT_TRUE(got.rgba == want.rgba);
            if (frame == 39) EXPECT_EQ(cached.StillCache().Draws() > drawsBefore, s.pictureDrawn);
            plat::AdvanceClock(40);
        }
        Switches();
    }
    EXPECT_FALSE(plain.StillCache().HasTexture()) << "a page with the picture off keeps none";
    g_dwLanguageBase = savedBase;
}

} // namespace
