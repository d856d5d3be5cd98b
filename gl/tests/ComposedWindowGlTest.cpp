// On a GL ES pbuffer: a native child window's GDI drawing composed over a finished GL frame at its
// rectangle, with the frame's GL state put back, as the present step does before each swap.
#include <gtest/gtest.h>

#include <vector>

#include "gl/testing/GlTestContext.h"
#include "platform/DDraw.h"
#include "platform/Gdi.h"
#include "platform/testing/WindowTest.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST(ComposedWindowGl, AChildWindowsDrawingLiesOverTheGlFrameAtItsRectangle) {
    ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"ComposedWindowGl", Proc));
    gltest::KeepGlDriverLoaded();
    gltest::GlTestContext gl;
    ASSERT_TRUE(gl.Create(200, 100)) << gl.Error();
    HWND top = CreateWindowEx(0, u"ComposedWindowGl", u"t", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
    HWND child = CreateWindowEx(0, u"ComposedWindowGl", u"c", WS_CHILD | WS_VISIBLE, 50, 20, 60, 40, top,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HDC dc = GetDC(child);
    RECT rc{0, 0, 60, 40};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &rc, red);
    DeleteObject(red);
    MoveToEx(dc, 0, 20, nullptr);
    LineTo(dc, 60, 20); // a black line across the middle
    ReleaseDC(child, dc);

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    plat::ComposeOverlays(200, 100);
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "the frame's state is put back";
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gl.PixelAt(50, 20) >> 8, 0xFF0000u) << "the child's top-left pixel";
    EXPECT_EQ(gl.PixelAt(109, 59) >> 8, 0xFF0000u) << "its bottom-right pixel";
    EXPECT_EQ(gl.PixelAt(80, 40) >> 8, 0x000000u) << "the line drawn on it";
    EXPECT_EQ(gl.PixelAt(49, 20) >> 8, 0x0000FFu) << "the frame outside it";
    EXPECT_EQ(gl.PixelAt(110, 60) >> 8, 0x0000FFu);

    ShowWindow(child, SW_HIDE);
    glClear(GL_COLOR_BUFFER_BIT);
    plat::ComposeOverlays(200, 100);
    EXPECT_EQ(gl.PixelAt(80, 30) >> 8, 0x0000FFu) << "a hidden child is not composed";
    DestroyWindow(top);
    plattest::DrainMessages(true);
    plat::UseRealClock();
}

} // namespace
