// GDI on window device contexts: pens and lines into the window's own pixels, the pixels of a child
// window composed over its parent's picture, a top-level window's pixels in its X window, and input
// of a composed child.
#include <gtest/gtest.h>

#include <vector>

#include "platform/DDraw.h"
#include "platform/Gdi.h"
#include "platform/Screen.h"
#include "platform/testing/DisplayTesting.h"
#include "platform/testing/WindowTest.h"

#include "../src/WindowInternal.h"

namespace {

// Left button presses in order of arrival, each with its window and the raw lParam: x in the low
// 16 bits, y in the high ones. It is global because the window procedure is a plain function with
// no way to the fixture; SetUp empties it for each test.
std::vector<std::pair<HWND, LPARAM>> g_downs;

// Notes the press and still hands the message on, so that the windows behave by default in
// everything else.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN) g_downs.push_back({h, l});
    return DefWindowProc(h, m, w, l);
}

using Pixels = plattest::WindowPixelsRead;

// Gives each test the window class that Make uses, with Proc behind it, and ends the test's
// top-level windows afterwards.
class GdiWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure inside a helper returns from the helper alone; the macro makes it end
        // SetUp too, and the test body is then not run.
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"GdiWindowTest", Proc));
        g_downs.clear();
    }
    void TearDown() override {
        // A test may have destroyed some of these itself, so each handle is checked first.
        for (HWND h : m_windows)
            if (IsWindow(h)) DestroyWindow(h);
        // Set after the windows are gone, so that the next test begins headless even if this one
        // used a display.
        plat::SetHeadless(true);
    }
    HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
        HWND hw =
            CreateWindowEx(0, u"GdiWindowTest", u"t", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        // Children are left out: destroying the parent destroys them. A failed creation puts a
        // null handle in the list, which IsWindow turns away in TearDown.
        if (!parent) m_windows.push_back(hw);
        return hw;
    }
    static void Fill(HWND h, COLORREF c) { plattest::FillClient(h, c); }
    std::vector<HWND> m_windows;
};

TEST_F(GdiWindow, LinesGoIntoTheWindowPixelsWithoutTheirEndPoint) {
    HWND h = Make(WS_VISIBLE, 0, 0, 40, 30);
    ASSERT_NE(h, nullptr);
    Pixels none;
    EXPECT_FALSE(none.Read(h)) << "no pixels before anything drew";

    struct Row {
        const char* what;
        POINT from, to;
        std::vector<POINT> on, off;
    };
    // The start point is painted and the end point is not, whatever the direction: the horizontal
    // row covers x 2 to 9, the upward one y 20 down to 13. The steep line moves two columns in
    // eight rows, so halfway, at y 6, it is at x 29. The last row starts inside the 40-pixel
    // width, and x 39 is the last column it can reach.
    const Row rows[] = {
        {"horizontal", {2, 5}, {10, 5}, {{2, 5}, {6, 5}, {9, 5}}, {{10, 5}, {1, 5}, {6, 6}}},
        {"vertical upwards", {20, 20}, {20, 12}, {{20, 20}, {20, 13}}, {{20, 12}, {20, 21}}},
        {"diagonal", {0, 0}, {8, 8}, {{0, 0}, {4, 4}, {7, 7}}, {{8, 8}, {4, 5}}},
        {"steep, right to left", {30, 2}, {28, 10}, {{30, 2}, {29, 6}}, {{28, 10}, {31, 6}}},
        {"off the window is clipped", {35, 25}, {60, 25}, {{39, 25}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // White again for each row, so that the line of the row before cannot satisfy or spoil a
        // check.
        Fill(h, RGB(255, 255, 255));
        HDC dc = GetDC(h);
        POINT before{-1, -1};
        ASSERT_TRUE(MoveToEx(dc, r.from.x, r.from.y, &before));
        ASSERT_TRUE(LineTo(dc, r.to.x, r.to.y));
        POINT now{};
        // MoveToEx reports the position it replaces, which is how the place where LineTo stopped
        // is read.
        MoveToEx(dc, 0, 0, &now);
        EXPECT_EQ(now.x, r.to.x) << "the end point becomes the current position";
        EXPECT_EQ(now.y, r.to.y);
        ReleaseDC(h, dc);
        Pixels px;
        ASSERT_TRUE(px.Read(h));
        ASSERT_EQ(px.width, 40);
        ASSERT_EQ(px.height, 30);
        for (POINT p : r.on)
            EXPECT_EQ(px.At(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
        for (POINT p : r.off)
            EXPECT_EQ(px.At(p.x, p.y), RGB(255, 255, 255)) << p.x << "," << p.y;
    }
}

TEST_F(GdiWindow, PensChooseColourAndWidthAndTheNullPenDrawsNothing) {
    HWND h = Make(WS_VISIBLE, 0, 0, 20, 20);
    Fill(h, RGB(0, 0, 0));
    HDC dc = GetDC(h);
    // Selected below, and therefore not deletable until another pen takes its place in the DC.
    HPEN red = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    EXPECT_EQ(old, GetStockObject(BLACK_PEN)) << "a DC starts with the black pen";
    MoveToEx(dc, 5, 10, nullptr);
    LineTo(dc, 15, 10);
    // A width of three is centred on the line: y 10 covers rows 9 to 11, and row 12 keeps the
    // black fill.
    EXPECT_EQ(GetPixel(dc, 10, 9), RGB(255, 0, 0)) << "three pixels wide";
    EXPECT_EQ(GetPixel(dc, 10, 11), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 10, 12), RGB(0, 0, 0));
    EXPECT_FALSE(DeleteObject(red)) << "still selected";
    // Does two jobs: the next line must paint nothing, and the red pen is released so that it can
    // be deleted.
    SelectObject(dc, GetStockObject(NULL_PEN));
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 19, 19);
    // The diagonal passes through (3, 3), so a pen that painted would show here.
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 0));
    EXPECT_TRUE(DeleteObject(red)) << "no longer selected";
    SelectObject(dc, old);
    // x 25 is outside the 20-pixel window, so there is no colour to return.
    EXPECT_EQ(GetPixel(dc, 25, 3), CLR_INVALID);
    EXPECT_FALSE(DeleteDC(dc)) << "a window DC goes back with ReleaseDC";
    EXPECT_EQ(ReleaseDC(h, dc), 1);
    // The first release ended the handle; a second one finds nothing to release.
    EXPECT_EQ(ReleaseDC(h, dc), 0);
}

TEST_F(GdiWindow, PaintingAndAResizeKeepThePixelsThatStillFit) {
    HWND h = Make(WS_VISIBLE, 0, 0, 10, 10);
    Fill(h, RGB(0, 0, 255));
    // From 10x10 to 20x5: columns 0 to 9 of rows 0 to 4 are in both sizes and stay blue, columns
    // 10 to 19 are new.
    MoveWindow(h, 0, 0, 20, 5, TRUE);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(h, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), h);
    SetPixel(dc, 15, 2, RGB(0, 255, 0));
    EndPaint(h, &ps);
    Pixels px;
    ASSERT_TRUE(px.Read(h));
    EXPECT_EQ(px.width, 20);
    EXPECT_EQ(px.height, 5);
    // The last corner of the part common to both sizes.
    EXPECT_EQ(px.At(9, 4), RGB(0, 0, 255));
    EXPECT_EQ(px.At(12, 2), RGB(0, 0, 0)) << "new pixels start black";
    EXPECT_EQ(px.At(15, 2), RGB(0, 255, 0));
    DestroyWindow(h);
    EXPECT_FALSE(px.Read(h)) << "the pixels go with the window";
}

TEST_F(GdiWindow, AChildWindowIsComposedOverThePictureWhileShown) {
    HWND top = Make(WS_VISIBLE, 0, 0, 64, 48);
    // Covers x 10 to 29 and y 8 to 19 of the top-level window, so (29, 19) is its last pixel and
    // (30, 19) is just outside.
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 8, 20, 12, top);
    // Placed relative to the child: it lies at (15, 10) in the top-level window and covers x 15 to
    // 18, y 10 to 13, which is why (16, 11) is probed for green.
    HWND grandchild = Make(WS_CHILD | WS_VISIBLE, 5, 2, 4, 4, child);
    Fill(child, RGB(255, 0, 0));
    Fill(grandchild, RGB(0, 255, 0));
    // A child that paints without drawing anything (as a GL surface does) is not composed.
    HWND quiet = Make(WS_CHILD | WS_VISIBLE, 40, 30, 10, 10, top);
    PAINTSTRUCT ps{};
    BeginPaint(quiet, &ps);
    EndPaint(quiet, &ps);

    // Builds a fresh opaque black picture for each call, four bytes a pixel with alpha last, so
    // that nothing composed earlier carries over.
    auto compose = [] {
        std::vector<uint8_t> pic(64 * 48 * 4, 0);
        for (size_t i = 3; i < pic.size(); i += 4)
            pic[i] = 255;
        plat::ComposeOverlaysOnto(pic, 64, 48);
        return pic;
    };
    auto at = [](const std::vector<uint8_t>& pic, int x, int y) {
        const uint8_t* p = &pic[(static_cast<size_t>(y) * 64 + x) * 4];
        return RGB(p[0], p[1], p[2]);
    };
    std::vector<uint8_t> pic = compose();
    EXPECT_EQ(at(pic, 10, 8), RGB(255, 0, 0));
    EXPECT_EQ(at(pic, 29, 19), RGB(255, 0, 0));
    EXPECT_EQ(at(pic, 30, 19), RGB(0, 0, 0)) << "only the child's rectangle";
    EXPECT_EQ(at(pic, 16, 11), RGB(0, 255, 0)) << "a grandchild lies above its parent";
    EXPECT_EQ(at(pic, 45, 35), RGB(0, 0, 0));

    ShowWindow(child, SW_HIDE);
    pic = compose();
    EXPECT_EQ(at(pic, 10, 8), RGB(0, 0, 0));
    EXPECT_EQ(at(pic, 16, 11), RGB(0, 0, 0)) << "hidden with its parent";
    ShowWindow(child, SW_SHOW);
    // The child now covers x 30 to 49 and y 30 to 41. The grandchild moves along to (35, 32), so
    // (31, 31) still shows the child's own red.
    MoveWindow(child, 30, 30, 20, 12, TRUE);
    pic = compose();
    EXPECT_EQ(at(pic, 10, 8), RGB(0, 0, 0));
    EXPECT_EQ(at(pic, 31, 31), RGB(255, 0, 0)) << "composed where it was moved";
    ShowWindow(top, SW_HIDE);
    pic = compose();
    EXPECT_EQ(at(pic, 31, 31), RGB(0, 0, 0)) << "nothing of a hidden top-level window";
}

// ---- with an X display ----

TEST_F(GdiWindow, ATopLevelWindowShowsItsPixelsOnTheScreen) {
    // The screen is read: other test processes' windows must not cover ours.
    if (!plat::testing::StartPrivateXServer()) GTEST_SKIP() << "no Xvfb";
    MIREVO_REQUIRE_DISPLAY();
    HWND h = Make(WS_VISIBLE, 0, 0, 200, 120);
    // Asking for the X window is also what the drawing below depends on: the screen can show the
    // pixels only if there is one.
    ASSERT_NE(plat::X11WindowOf(h), 0u);
    plat::SyncDisplay();
    Fill(h, RGB(255, 255, 255));
    HDC dc = GetDC(h);
    MoveToEx(dc, 20, 60, nullptr);
    LineTo(dc, 180, 60);
    ReleaseDC(h, dc);
    // X requests are queued, so the drawing has to reach the server before the screen is read.
    plat::SyncDisplay();
    plat::ScreenPixels shot;
    ASSERT_TRUE(plat::CaptureScreen(h, shot));
    ASSERT_EQ(shot.width, 200);
    auto at = [&](int x, int y) {
        // Rows are stepped by the captured width, checked just above to be the window's.
        const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
        return RGB(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(100, 60), RGB(0, 0, 0));
    EXPECT_EQ(at(100, 30), RGB(255, 255, 255));
    // On the line's own row but past its end at x 180, so a line drawn too long would show.
    EXPECT_EQ(at(190, 60), RGB(255, 255, 255));
}

// A window of one colour reaches the X server as a fill instead of an image: the same pixels, and a
// single pixel of another colour anywhere (here the last one) still sends the picture.
TEST_F(GdiWindow, AWindowOfOneColourAndOneWithASinglePixelOffShowExactlyTheirPixels) {
    if (!plat::testing::StartPrivateXServer()) GTEST_SKIP() << "no Xvfb";
    MIREVO_REQUIRE_DISPLAY();
    HWND h = Make(WS_VISIBLE, 0, 0, 160, 90);
    ASSERT_NE(plat::X11WindowOf(h), 0u);
    plat::SyncDisplay();
    struct Case {
        COLORREF fill;
        bool lastPixelOff;
    };
    const Case cases[] = {
        {RGB(0, 0, 0), false},         {RGB(255, 255, 255), false}, {RGB(0x12, 0x34, 0x56), false},
        {RGB(0x12, 0x34, 0x56), true}, {RGB(0, 0, 0), true},
    };
    // Differs from each fill colour in the table, so a lost last pixel is noticed.
    const COLORREF off = RGB(0xF0, 0x0F, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.fill << (c.lastPixelOff ? " with the last pixel off" : ""));
        Fill(h, RGB(0x80, 0x80, 0x80)); // what a wrong fill would leave behind
        HDC dc = GetDC(h);
        RECT all{0, 0, 160, 90};
        HBRUSH brush = CreateSolidBrush(c.fill);
        FillRect(dc, &all, brush);
        // The brush was passed to FillRect and not selected into the DC, so it can go at once.
        DeleteObject(brush);
        if (c.lastPixelOff) SetPixel(dc, 159, 89, off);
        ReleaseDC(h, dc);
        plat::SyncDisplay();
        plat::ScreenPixels shot;
        ASSERT_TRUE(plat::CaptureScreen(h, shot));
        ASSERT_EQ(shot.width, 160);
        ASSERT_EQ(shot.height, 90);
        // Mismatches are counted so that a wrong picture gives one failure and not up to 14400 of
        // them.
        int wrong = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint8_t* p = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
                // The odd colour is expected at (159, 89) alone, the last pixel of 160x90, and
                // just in the cases that set it.
                const COLORREF want = c.lastPixelOff && x == 159 && y == 89 ? off : c.fill;
                wrong += RGB(p[0], p[1], p[2]) != want ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GdiWindow, AChildGetsAnXWindowOnlyWhenAskedAndInputFindsAComposedChild) {
    MIREVO_REQUIRE_DISPLAY();
    HWND top = Make(WS_VISIBLE, 0, 0, 300, 200);
    HWND surface = Make(WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top);
    // Covers x 100 to 179 and y 50 to 109, above a surface that fills the whole top-level window.
    HWND composed = Make(WS_CHILD | WS_VISIBLE, 100, 50, 80, 60, top);
    Fill(composed, RGB(0, 0, 255));
    // The surface asks for its X window (as EGL does); the composed child never does.
    ASSERT_NE(plat::X11WindowOf(surface), 0u);
    bool listed = false;
    std::vector<uint8_t> pic(300 * 200 * 4, 0);
    plat::ComposeOverlaysOnto(pic, 300, 200);
    // The blue byte of pixel (120, 60), which lies inside the composed child; the picture started
    // as zeros.
    listed = pic[(static_cast<size_t>(60) * 300 + 120) * 4 + 2] == 255;
    EXPECT_TRUE(listed) << "the child without an X window is composed";
    EXPECT_TRUE(plat::testing::XIsViewable(surface));

    // A press on the surface's X window inside the composed child is the child's, in its pixels.
    ASSERT_TRUE(plat::testing::XSendButton(surface, 130, 70, true));
    // Outside the composed child, so this press stays with the surface.
    ASSERT_TRUE(plat::testing::XSendButton(surface, 20, 20, true));
    // The presses travel through the X server and arrive later, so messages are pumped until both
    // are recorded.
    ASSERT_TRUE(plat::testing::PumpUntil([] { return g_downs.size() >= 2; }));
    EXPECT_EQ(g_downs[0].first, composed);
    // Surface position (130, 70) less the child's origin (100, 50) is (30, 20), packed as in an
    // lParam.
    EXPECT_EQ(g_downs[0].second, 30 | (20 << 16));
    EXPECT_EQ(g_downs[1].first, surface);
    // The surface starts at the parent's origin, and its own X window took the press, so the
    // position is unchanged.
    EXPECT_EQ(g_downs[1].second, 20 | (20 << 16));
}

TEST_F(GdiWindow, PixelsForAnXWindowThatIsGoneAreDropped) {
    // An expose on the X event thread may put a window's pixels just as the window ends, and a
    // child's X window goes with its parent's: nothing may reach the server for a window it no
    // longer has (the X error would end the process).
    MIREVO_REQUIRE_DISPLAY();
    HWND top = Make(WS_VISIBLE, 0, 0, 60, 40);
    HWND first = Make(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, top);
    HWND second = Make(WS_CHILD | WS_VISIBLE, 20, 5, 10, 10, top);
    // A separate top-level window that none of the steps below destroys, so it can show at the end
    // that the connection survived.
    HWND other = Make(WS_VISIBLE, 100, 0, 30, 20);
    // The X ids are taken while the windows exist; the calls below need them after the windows
    // have gone.
    const unsigned long topX = plat::X11WindowOf(top), firstX = plat::X11WindowOf(first),
                        secondX = plat::X11WindowOf(second);
    ASSERT_NE(topX, 0u);
    ASSERT_NE(firstX, 0u);
    ASSERT_NE(secondX, 0u);
    // Sized for the 10x10 children at four bytes a pixel.
    const std::vector<uint8_t> grey(10 * 10 * 4, 0x80);

    DestroyWindow(first);
    plat::win::XPutPixels(firstX, 10, 10, grey);
    // Waits for the server here, so that an X error would come up at the step that caused it.
    plat::SyncDisplay();

    // The parent's X window goes first: the child's is gone at the server with it.
    plat::win::XDestroy(topX);
    // This time the child's window handle still exists and just its X window is gone, unlike the
    // first case, where the window itself was destroyed.
    plat::win::XPutPixels(secondX, 10, 10, grey);
    plat::SyncDisplay();
    // Both windows are destroyed after their X windows have already ended, which must pass without
    // an X error as well.
    DestroyWindow(second);
    DestroyWindow(top);
    plat::SyncDisplay();

    EXPECT_TRUE(plat::testing::XIsViewable(other)) << "the connection and the process are still there";
    // A new window still gets an X window, so the connection can be used and not merely kept open.
    EXPECT_NE(plat::X11WindowOf(Make(WS_VISIBLE, 0, 50, 20, 20)), 0u);
}

} // namespace
