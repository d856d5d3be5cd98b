// The EGL window surface on a real X window (the tests run under Xvfb) and the screen that
// screenshots read.
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/RenderSurfaceGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Display.h"
#include "platform/Screen.h"
#include "platform/Unit.h"
#include "platform/testing/DisplayTesting.h"
#include "platform/testing/TempDir.h"

#include <X11/Xlib.h>

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

class TestSurface : public CRenderSurfaceGL {
  public:
    BOOL IsSourceOpened() override { return 0; }
    void RenderFrame() override {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Present();
    }
    void OnKeyIdEvent(DWORD) override {}
    BOOL IsCurPanelVisible() override { return 1; }
    void InitGLState() override {
        calls += "gl;";
        InitScreenGLState(kW, kH);
    }
    void OnSurfaceCreated() override { calls += "created;"; }
    float r = 0, g = 0, b = 0;
    std::string calls;
};

// A frame of two colours, shown on the screen: GL rows start at the bottom, so the first colour is the
// bottom half of the window.
void ShowHalves(TestSurface& surface, float br, float bg, float bb, float tr, float tg, float tb) {
    glClearColor(br, bg, bb, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, kH / 2, kW, kH / 2);
    glClearColor(tr, tg, tb, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    surface.Present();
    plat::SyncDisplay();
}

LRESULT SurfaceWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

class RenderSurfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gltest::KeepGlDriverLoaded();
        // Other test processes' windows must not cover ours.
        if (!plat::testing::StartPrivateXServer()) GTEST_SKIP() << "no Xvfb";
        plat::SetHeadless(false);
        if (!plat::DisplayAvailable()) GTEST_SKIP() << "no X display";
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = SurfaceWndProc;
            wc.lpszClassName = u"RenderSurfaceTestWnd";
            RegisterClass(&wc);
            registered = true;
        }
        hWnd = CreateWindow(u"RenderSurfaceTestWnd", u"ui", WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                            nullptr, nullptr);
        ASSERT_NE(hWnd, nullptr);
        plat::SyncDisplay();
    }
    void TearDown() override {
        if (hWnd) DestroyWindow(hWnd);
    }

    // What the X server shows at a window pixel (top-left origin) as 0xRRGGBB.
    uint32_t ScreenPixel(const plat::ScreenPixels& shot, int x, int y) {
        const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

    HWND hWnd = nullptr;
};

TEST_F(RenderSurfaceTest, CreateMakesAnEs11WindowSurfaceCurrent) {
    plat::LogCapture log;
    TestSurface surface;
    EXPECT_EQ(surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250), 1);
    EXPECT_NE(surface.GetEGLDisplay(), EGL_NO_DISPLAY);
    EXPECT_NE(surface.GetEGLContext(), EGL_NO_CONTEXT);
    ASSERT_NE(surface.GetEGLSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), surface.GetEGLSurface());
    EXPECT_EQ(surface.calls, "gl;created;");
    const std::regex numConfigs("eglChooseConfig numConfigs:[1-9][0-9]*\n");
    bool logged = false;
    for (const auto& l : log.Lines())
        logged = logged || std::regex_match(l, numConfigs);
    EXPECT_TRUE(logged);
    EXPECT_FALSE(log.Contains("ERROR"));
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version.find("OpenGL ES-CM 1.1"), std::string::npos) << version;
    EGLint renderable = 0;
    EGLint configId = 0;
    eglQueryContext(surface.GetEGLDisplay(), surface.GetEGLContext(), EGL_CONFIG_ID, &configId);
    EGLConfig config = nullptr;
    EGLint n = 0;
    const EGLint byId[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    ASSERT_TRUE(eglChooseConfig(surface.GetEGLDisplay(), byId, &config, 1, &n));
    ASSERT_EQ(n, 1);
    eglGetConfigAttrib(surface.GetEGLDisplay(), config, EGL_RENDERABLE_TYPE, &renderable);
    EXPECT_TRUE(renderable & EGL_OPENGL_ES_BIT);
    EGLint red = 0, alpha = 0;
    eglGetConfigAttrib(surface.GetEGLDisplay(), config, EGL_RED_SIZE, &red);
    eglGetConfigAttrib(surface.GetEGLDisplay(), config, EGL_ALPHA_SIZE, &alpha);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(alpha, 8);
}

TEST_F(RenderSurfaceTest, ClearedFrameShowsOnTheScreen) {
    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    ASSERT_NE(surface.GetEGLSurface(), EGL_NO_SURFACE);
    struct {
        float r, g, b;
        uint32_t rgb;
    } colours[] = {{1, 0, 0, 0xFF0000}, {0, 1, 0, 0x00FF00}, {0, 0, 1, 0x0000FF}, {1, 1, 1, 0xFFFFFF}};
    for (const auto& c : colours) {
        surface.r = c.r;
        surface.g = c.g;
        surface.b = c.b;
        surface.RenderFrame();
        plat::SyncDisplay();
        plat::ScreenPixels shot;
        ASSERT_TRUE(plat::CaptureScreen(hWnd, shot));
        ASSERT_EQ(shot.width, kW);
        ASSERT_EQ(shot.height, kH);
        EXPECT_EQ(ScreenPixel(shot, 0, 0), c.rgb);
        EXPECT_EQ(ScreenPixel(shot, kW / 2, kH / 2), c.rgb);
        EXPECT_EQ(ScreenPixel(shot, kW - 1, kH - 1), c.rgb);
    }
}

// The display's EGL set-up begun on a worker before the window exists is the one the surface then
// uses: the worker leaves the display initialised, and the surface made after it draws.
TEST_F(RenderSurfaceTest, ADisplaySetUpAheadOnAWorkerServesTheSurface) {
    const EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(plat::X11Display()));
    ASSERT_NE(display, EGL_NO_DISPLAY);
    eglTerminate(display); // as an earlier surface's end leaves it
    EXPECT_EQ(eglQueryString(display, EGL_VENDOR), nullptr);
    CRenderSurfaceGL::WarmUpDisplay();
    CRenderSurfaceGL::AwaitDisplayWarmUp();
    EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr) << "initialised by the worker";
    CRenderSurfaceGL::WarmUpDisplay(); // once only: a second call starts nothing

    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    ASSERT_NE(surface.GetEGLSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(surface.GetEGLDisplay(), display);
    surface.r = 1;
    surface.RenderFrame();
    plat::SyncDisplay();
    plat::ScreenPixels shot;
    ASSERT_TRUE(plat::CaptureScreen(hWnd, shot));
    ASSERT_EQ(shot.width, kW);
    EXPECT_EQ(ScreenPixel(shot, kW / 2, kH / 2), 0xFF0000u);
}

// The screen is what the X server shows: a child window stacked over the UI window is in it.
TEST_F(RenderSurfaceTest, ScreenIncludesOverlayWindows) {
    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    surface.r = 1;
    surface.RenderFrame();
    Display* dpy = plat::X11Display();
    Window overlay = XCreateSimpleWindow(dpy, static_cast<Window>(plat::X11WindowOf(hWnd)), 10, 20, 30, 40, 0,
                                         0, 0x00FF00);
    XMapRaised(dpy, overlay);
    XClearWindow(dpy, overlay);
    plat::SyncDisplay();
    plat::ScreenPixels shot;
    ASSERT_TRUE(plat::CaptureScreen(hWnd, shot));
    EXPECT_EQ(ScreenPixel(shot, 5, 5), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(shot, 10, 20), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(shot, 39, 59), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(shot, 40, 60), 0xFF0000u);
    XDestroyWindow(dpy, overlay);
    plat::SyncDisplay();
}

// 16-bit 5-6-5 words, bottom row first, as a bottom-up bit-field DIB holds them.
TEST_F(RenderSurfaceTest, Screen565IsBottomUp) {
    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    ShowHalves(surface, 0, 0, 1, 1, 0, 0); // bottom half blue, top half red
    // A buffer wider and taller than the window: the rest reads black.
    const int w = kW + 8, h = kH + 4;
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h * 2, 0xAA);
    ASSERT_TRUE(plat::CopyScreen565(hWnd, buf.data(), w, h));
    auto word = [&](int x, int row) {
        return uint16_t(buf[(size_t(row) * w + x) * 2] | buf[(size_t(row) * w + x) * 2 + 1] << 8);
    };
    // Rows 0..3 of the buffer are below the window's last row.
    EXPECT_EQ(word(0, 0), 0x0000);
    EXPECT_EQ(word(0, 4), 0x001F);          // the window's bottom row: blue
    EXPECT_EQ(word(kW - 1, h - 1), 0xF800); // the window's top row: red
    EXPECT_EQ(word(kW, h - 1), 0x0000);     // beyond the window's width
}

TEST_F(RenderSurfaceTest, DestroyReleasesEverythingAndCanRunTwice) {
    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    ASSERT_NE(surface.GetEGLSurface(), EGL_NO_SURFACE);
    surface.Destroy();
    EXPECT_EQ(surface.GetEGLDisplay(), EGL_NO_DISPLAY);
    EXPECT_EQ(surface.GetEGLSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    surface.Present(); // nothing to present: no crash
    surface.Destroy();
}

TEST_F(RenderSurfaceTest, WindowWithoutXWindowFailsWithTheSurfaceError) {
    plat::LogCapture log;
    TestSurface surface;
    EXPECT_FALSE(surface.SetupEGL(nullptr));
    EXPECT_EQ(surface.GetEGLSurface(), EGL_NO_SURFACE);
    EXPECT_EQ(surface.GetEGLContext(), EGL_NO_CONTEXT);
    EXPECT_TRUE(log.Contains("ERROR: failed in eglCreateSurface\n"));
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// The screenshot key's file: the screen's size, 16-bit 5-6-5 with bit-field masks, bottom row first.
TEST_F(RenderSurfaceTest, ScreenshotIsA565BottomUpBmpOfTheScreen) {
    plattest::TempDir dir("shotunit_"); // not a name every test process on the machine shares
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(plat::OpenUnit(dir.Path().string()));
    plat::SetVolumePresent(u"USB Disk", true);
    plat::SetScreenSize(kW, kH);
    TestSurface surface;
    surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
    ASSERT_NE(surface.GetEGLSurface(), EGL_NO_SURFACE);
    ShowHalves(surface, 0, 1, 0, 1, 0, 1); // bottom half green, top half magenta

    surface.SaveScreenshot(u"\\USB Disk\\shot0001.bmp");
    std::ifstream in(plat::UnitDir() + "/USB Disk/shot0001.bmp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t d = kW * kH * 2;
    ASSERT_EQ(f.size(), d + 72);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), f.size());
    EXPECT_EQ(U32(f, 10), 70u);
    EXPECT_EQ(U32(f, 14), 56u);
    EXPECT_EQ(U32(f, 18), uint32_t(kW));
    EXPECT_EQ(U32(f, 22), uint32_t(kH)); // positive: bottom-up
    EXPECT_EQ(U16(f, 26), 1);
    EXPECT_EQ(U16(f, 28), 16);
    EXPECT_EQ(U32(f, 30), 3u);
    EXPECT_EQ(U32(f, 34), d);
    EXPECT_EQ(U32(f, 54), 0xF800u);
    EXPECT_EQ(U32(f, 58), 0x07E0u);
    EXPECT_EQ(U32(f, 62), 0x001Fu);
    // First stored row is the screen's bottom row (green), the last one its top row (magenta).
    EXPECT_EQ(U16(f, 70), 0x07E0);
    EXPECT_EQ(U16(f, 70 + (kW - 1) * 2), 0x07E0);
    EXPECT_EQ(U16(f, 70 + d - 2), 0xF81F);
    EXPECT_EQ(U16(f, 70 + size_t(kH / 2 - 1) * kW * 2), 0x07E0);
    EXPECT_EQ(U16(f, 70 + size_t(kH / 2) * kW * 2), 0xF81F);
    plat::ResetScreenSize();
    plat::CloseUnit();
}

} // namespace
