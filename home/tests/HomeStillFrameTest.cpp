// The application object's frames over a still home page: a frame known to be the one on screen is
// neither drawn nor presented, and whatever feeds the frame (a toolkit change, the status bar's
// clock and icons, a press, a page switch, an expose, an overlay, a language) brings the next one
// back. A second home page without its still picture, drawn at every wake, is the reference: the
// screen of the first (what it last presented) always equals it, pixel for pixel.
#include <functional>
#include <vector>

#include "gl/TextGL.h"
#include "home/PanelHome.h"
#include "home/StatusBarEx.h"
#include "home/WidgetGL.h"
#include "home/tests/HomeFixtures.h"
#include "platform/DDraw.h"
#include "platform/Display.h"
#include "platform/Kernel.h"

namespace {

DDPIXELFORMAT Argb() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(pf);
    pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    pf.dwRGBBitCount = 32;
    pf.dwRBitMask = 0x00FF0000;
    pf.dwGBitMask = 0x0000FF00;
    pf.dwBBitMask = 0x000000FF;
    pf.dwRGBAlphaBitMask = 0xFF000000;
    return pf;
}

// A page of no still picture: drawn in full at every frame.
class CPlainPage : public CPanelGL {
  public:
    void Render() override {}
};

class HomeStillFrameTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SetLocalTime(&m_time));
        m_savedLanguage = g_dwLanguageBase;
        // One bar for both pages, as in the program.
        m_bar.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        CStatusBarEx::ResetClock();
        for (CPanelHome* p : {&m_kept, &m_drawn}) {
            ASSERT_TRUE(p->Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, m_skin.get(), &m_text, m_hWnd,
                                      nullptr, nullptr, nullptr, 0));
            p->SetStatusBar(&m_bar);
            p->OnEnterPanel(0, 0, nullptr);
        }
        m_drawn.EnableStillCache(0);
        for (CGUI_Quorel* g : {&m_keeping, &m_drawing})
            g->m_ePowerState = POWER_STATE_ON;
        m_keeping.m_pCurPanel = &m_kept;
        m_drawing.m_pCurPanel = &m_drawn;
    }
    void TearDown() override {
        m_keeping.m_pCurPanel = nullptr;
        m_drawing.m_pCurPanel = nullptr;
        g_dwLanguageBase = m_savedLanguage;
        HomeTest::TearDown();
    }

    // One paced wake of both: the keeping object draws or leaves its frame, the reference draws
    // its own; each presented frame gets the overlays as a window's present composes them. True
    // when the keeping object presented. The keeping object's screen must equal the reference's.
    bool Wake() {
        const int before = m_keeping.m_nFramesPresented;
        m_keeping.RenderFrame();
        const bool presented = m_keeping.m_nFramesPresented > before;
        if (presented) {
            plat::ComposeOverlays(m_width, m_height);
            m_screen = m_gl.ReadImage();
        }
        m_drawing.RenderFrame();
        EXPECT_EQ(m_drawing.m_nFramesUnchanged, 0) << "a page without its picture draws every frame";
        plat::ComposeOverlays(m_width, m_height);
        const gltest::Image want = m_gl.ReadImage();
        EXPECT_TRUE(m_screen.rgba == want.rgba) << "the screen shows what a full frame would";
        plat::AdvanceClock(m_keeping.GetFrameTimeout());
        Switches();
        return presented;
    }
    // The page's entry runs its motion (each of its frames presented) until the page is still;
    // returns the frames it took.
    int EnterFrames() {
        int n = 0;
        do {
            EXPECT_TRUE(Wake()) << "a page moving in is presented at every frame";
            ++n;
        } while ((m_keeping.IsPresenting() || !m_kept.CanUseStillCache()) && n < 20);
        EXPECT_LT(n, 20) << "the page comes to rest";
        return n;
    }
    // Frames presented over n wakes.
    int Presented(int n) {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += Wake() ? 1 : 0;
        return count;
    }

    CStatusBarEx m_bar;
    CPanelHome m_kept, m_drawn;
    CGUI_Quorel m_keeping, m_drawing;
    gltest::Image m_screen;
    DWORD m_savedLanguage = 0;
    const SYSTEMTIME m_time{.wYear = 2026, .wMonth = 3, .wDay = 14, .wHour = 10, .wMinute = 30};
};

TEST_F(HomeStillFrameTest, AStillHomePagePresentsOnceThenNothing) {
    const int entering = EnterFrames();
    EXPECT_TRUE(Wake()) << "the first still frame is drawn";
    EXPECT_EQ(Presented(30), 0);
    EXPECT_EQ(m_keeping.m_nFramesPresented, entering + 1);
    EXPECT_EQ(m_keeping.m_nFramesUnchanged, 30);
    // The pacing is that of a still page, as before.
    EXPECT_EQ(m_keeping.GetFrameTimeout(), 500u);
    EXPECT_FALSE(m_keeping.IsPresenting());
}

TEST_F(HomeStillFrameTest, WhatFeedsTheFrameBringsTheNextOneBack) {
    const POINT settings{731, 120}; // the settings tile
    int off = 0;
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* overlay = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = 40;
        d.dwHeight = 30;
        d.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
        d.ddpfPixelFormat = Argb();
        ASSERT_EQ(dd->CreateSurface(&d, &overlay, nullptr), DD_OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0xFFFF0000;
        ASSERT_EQ(overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    }
    RECT place{100, 100, 140, 130};
    CPlainPage otherKept, otherDrawn;
    const auto both = [this](const std::function<void(CPanelHome&)>& f) {
        f(m_kept);
        f(m_drawn);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool stillAfter; // the page is still again after it: nothing more is presented
    };
    const Step steps[] = {
        {"a tile's text",
         [&] {
             both([](CPanelHome& p) {
                 p.OperateWidget(WIDGET_MEDIA, 130, WIDGET_OP_TEXT, const_cast<char16_t*>(u"Another title"));
             });
         },
         true},
        {"a tile unplugged",
         [&] { both([&](CPanelHome& p) { p.OperateWidget(WIDGET_USB, 0, WIDGET_OP_PLUGIN, &off); }); }, true},
        {"the phone connects: bar icons", [this] { m_bar.SetBTStatus(2, 3, 4, 1); }, true},
        {"a call greys the equaliser icon", [this] { m_bar.SetEQStatus(1); }, true},
        {"12-hour clock", [this] { m_bar.SetLayoutMode(1); }, true},
        {"press", [&] { both([&](CPanelHome& p) { p.OnTouchDown(settings); }); }, false},
        {"release", [&] { both([&](CPanelHome& p) { p.OnTouchUp(settings); }); }, true},
        {"darker wallpaper", [this] { m_settings->SetFloat(Settings::fBackLuminance, 0.6f); }, true},
        {"Persian", [] { g_dwLanguageBase = static_cast<DWORD>(LANGUAGE_PERSIAN) * 1000; }, true},
        {"an expose", [] { plat::NoteWindowDamage(); }, true},
        {"another page",
         [&] {
             m_keeping.m_pCurPanel = &otherKept;
             m_drawing.m_pCurPanel = &otherDrawn;
         },
         false},
        {"back home",
         [&] {
             m_keeping.m_pCurPanel = &m_kept;
             m_drawing.m_pCurPanel = &m_drawn;
         },
         true},
        {"an overlay shown",
         [&] { ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &place, DDOVER_SHOW, nullptr), DD_OK); },
         false},
        {"the overlay hidden",
         [&] { ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK); },
         true},
        {"another picture presented meanwhile (the power logo)", [this] { m_keeping.Present(); }, true},
        {"the screen lent and taken back",
         [this] {
             m_keeping.EnableSwap(0);
             m_keeping.EnableSwap(1);
         },
         true},
        // Last: the other steps hold the clock at one minute.
        {"the clock's next minute", [] { plat::AdvanceClock(60000); }, true},
    };
    EnterFrames();
    ASSERT_TRUE(Wake());
    ASSERT_EQ(Presented(5), 0) << "still to begin with";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The same minute the clock shows already: no step's frames see the minute turn.
        ASSERT_TRUE(SetLocalTime(&m_time));
        s.act();
        EXPECT_TRUE(Wake()) << "the next wake presents";
        // A change may take one more frame to be kept (the picture is made again after it).
        if (s.stillAfter) {
            Presented(2);
            EXPECT_EQ(Presented(10), 0) << "and once still, nothing more";
        } else {
            EXPECT_EQ(Presented(3), 3) << "presented at every wake while it lasts";
        }
    }
    overlay->Release();
    primary->Release();
    dd->Release();
}

} // namespace
