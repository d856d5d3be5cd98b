// The drawing-test fixture itself: a surfaceless GLES 1.1 context, read-back and reference images.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "gl/testing/GlTestContext.h"
#include "gl/testing/ImageCompare.h"
#include "platform/testing/TempDir.h"

namespace {

using gltest::GlTestContext;
using gltest::Image;

TEST(GlTestContext, ClearsAndReadsBackTopRowFirst) {
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(64, 32)) << gl.Error();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES-CM 1.1"),
              std::string::npos);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Green over the lower half of the window (GL rows 0..15).
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 64, 16);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(gl.PixelAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(gl.PixelAt(63, 31), 0x00FF00FFu);
    auto px = gl.ReadPixels();
    ASSERT_EQ(px.size(), 64u * 32 * 4);
    EXPECT_EQ(px[0], 255); // top-left red
    EXPECT_EQ(px[1], 0);
    size_t bottom = (31u * 64) * 4;
    EXPECT_EQ(px[bottom], 0);
    EXPECT_EQ(px[bottom + 1], 255);
    Image img = gl.ReadImage();
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 32);
    EXPECT_EQ(img.rgba, px);
}

// With the screen's projection a quad of w x h units at z = 0 after the camera translation covers
// exactly w x h pixels around the centre.
TEST(GlTestContext, ScreenProjectionMapsOneUnitToOnePixel) {
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
    gl.SetupUiProjection();
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0, 0, -2.0f * 800);
    // 200 x 100 quad, centre moved 100 right and 50 up.
    const GLfloat quad[] = {0, 0, 0, 0, 100, 0, 200, 0, 0, 200, 100, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glColor4f(1, 1, 1, 1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Window pixels: x 400..599, y (top-down) 140..239.
    EXPECT_EQ(gl.PixelAt(400, 140), 0xFFFFFFFFu);
    EXPECT_EQ(gl.PixelAt(599, 239), 0xFFFFFFFFu);
    EXPECT_EQ(gl.PixelAt(399, 190), 0x00000000u);
    EXPECT_EQ(gl.PixelAt(600, 190), 0x00000000u);
    EXPECT_EQ(gl.PixelAt(500, 139), 0x00000000u);
    EXPECT_EQ(gl.PixelAt(500, 240), 0x00000000u);
    // The fixed state of the screen: blending and alpha test on, depth test and lighting off.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST(GlTestContext, AlphaTestDropsFullyTransparentFragments) {
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(16, 16)) << gl.Error();
    gl.SetupUiProjection();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0, 0, -2.0f * 16);
    const GLfloat quad[] = {-8, -8, 0, -8, 8, 0, 8, -8, 0, 8, 8, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glColor4f(1, 0, 0, 0); // alpha 0: rejected, not even blended into the alpha channel
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(gl.PixelAt(8, 8), 0x0000FFFFu);
    glColor4f(1, 0, 0, 0.5f); // half: blended over blue
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    uint32_t p = gl.PixelAt(8, 8);
    EXPECT_NEAR(int(p >> 24), 128, 2);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 127, 2);
}

TEST(ImageCompare, PngRoundTripAndTolerance) {
    Image a;
    a.width = 3;
    a.height = 2;
    a.rgba = {10,  20,  30,  255, 40, 50, 60, 255, 70,  80,  90,  255,
              100, 110, 120, 255, 0,  0,  0,  255, 255, 255, 255, 255};
    plattest::TempDir dir("roundtrip_"); // not a name every test process on the machine shares
    ASSERT_FALSE(dir.Path().empty());
    std::string path = (dir.Path() / "roundtrip.png").string();
    ASSERT_TRUE(gltest::WritePng(path, a));
    Image b;
    ASSERT_TRUE(gltest::ReadPng(path, b));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.rgba, a.rgba);
    std::remove(path.c_str());

    Image c = a;
    c.rgba[4] += 3;  // one pixel off by 3
    c.rgba[20] -= 9; // another off by 9
    auto r = gltest::CompareImages(c, a, 3);
    EXPECT_TRUE(r.sameSize);
    EXPECT_EQ(r.differing, 1u);
    EXPECT_EQ(r.maxDelta, 9);
    EXPECT_TRUE(gltest::ImagesMatch(c, a, 9, 0.0));
    EXPECT_FALSE(gltest::ImagesMatch(c, a, 3, 0.0));
    EXPECT_TRUE(gltest::ImagesMatch(c, a, 3, 1.0 / 6));

    Image d = a;
    d.width = 2;
    EXPECT_FALSE(gltest::CompareImages(d, a, 255).sameSize);
    EXPECT_FALSE(gltest::ReadPng(path + ".missing", b));
}

} // namespace
