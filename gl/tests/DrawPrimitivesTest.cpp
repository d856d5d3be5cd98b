// The drawing primitives on a pbuffer with the screen's projection, read back and compared with
// reference images in gl/tests/ref/ (per-channel tolerance 8, at most 0.5 % of the pixels off).
//
// To regenerate the reference images after an intended change of the drawing, run
//   MIREVO_UPDATE_REFS=1 build/gl/gl_tests --gtest_filter='DrawPrimitives.*'
// which writes them into the source tree (gl/tests/ref/*.png) instead of comparing; look at them
// before committing.
#include <string>

#include <gtest/gtest.h>

#include "gl/ObjectGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/testing/ImageCompare.h"
#include "gl/tests/RefImages.h"

namespace {

using gltest::GlTestContext;
using gltest::Image;

constexpr int kW = 96;
constexpr int kH = 64;

class DrawPrimitives : public ::testing::Test {
  protected:
    GlTestContext gl;

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kW, kH)) << gl.Error();
        gl.SetupUiProjection();
        glClearColor(0.8f, 0.8f, 0.8f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
    void TearDown() override {
        // The frame textures belong to this context.
        CObjectGL::ReleaseShadowFrames();
    }

    Image Read() {
        Image img;
        img.width = kW;
        img.height = kH;
        img.rgba = gl.ReadPixels();
        return img;
    }
    // Compares with ref/<name>.png, or writes it when MIREVO_UPDATE_REFS is set.
    void ExpectMatchesReference(const std::string& name) { reftest::ExpectMatchesReference(Read(), name); }
    uint32_t Px(int x, int y) { return gl.PixelAt(x, y); }
};

// A 32 x 32 texture whose nine regions (corner 8) have their own colours: region (column c, row r)
// with row 0 at texture row 0 (the bottom).
uint32_t RegionColour(int c, int r) {
    static const uint32_t colours[3][3] = {
        {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu},
        {0xFFFF00FFu, 0xFFFFFFFFu, 0xFF00FFFFu},
        {0x00FFFFFFu, 0x808080FFu, 0x000000FFu},
    };
    return colours[c][r];
}

void MakeRegionTexture(CTextureGL& t) {
    std::vector<uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int c = x < 8 ? 0 : x < 24 ? 1 : 2;
            const int r = y < 8 ? 0 : y < 24 ? 1 : 2;
            const uint32_t v = RegionColour(c, r);
            uint8_t* p = &px[(y * 32 + x) * 4];
            p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
        }
    ASSERT_TRUE(t.CreateFromPixels(px.data(), 32, 32, 4, GL_NEAREST, 0));
}

TEST_F(DrawPrimitives, ColorRect) {
    const GLfloat orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    CObjectGL::DrawColorRect(-20, 10, 30, 20, orange);
    CObjectGL::DrawColorRect(20, -10, 24, 16, nullptr); // black
    // 30 x 20 centred 20 left and 10 up of the centre (48, 32): x 13..42, y 12..31.
    for (POINT p : {POINT{13, 12}, POINT{42, 31}, POINT{28, 22}}) {
        const uint32_t o = Px(p.x, p.y);
        EXPECT_EQ(o >> 24, 255u) << p.x << "," << p.y;
        EXPECT_NEAR(double((o >> 16) & 0xFF), 128.0, 1.0) << p.x << "," << p.y;
        EXPECT_EQ((o >> 8) & 0xFF, 0u) << p.x << "," << p.y;
    }
    EXPECT_EQ(Px(12, 22), 0xCCCCCCFFu);
    EXPECT_EQ(Px(43, 22), 0xCCCCCCFFu);
    EXPECT_EQ(Px(28, 11), 0xCCCCCCFFu);
    EXPECT_EQ(Px(28, 32), 0xCCCCCCFFu);
    EXPECT_EQ(Px(68, 42), 0x000000FFu);
    // Texturing is on again and the colour stays set.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    ExpectMatchesReference("color_rect");
}

TEST_F(DrawPrimitives, NinePatchPiecesSitAroundTheBox) {
    CTextureGL tex;
    MakeRegionTexture(tex);
    // Box 40 x 24 at the centre, band 8: box x 28..67, y 20..43; frame x 20..75, y 12..51.
    CObjectGL::DrawTextureNinePatch(&tex, 0, 0, 40, 24, 8, nullptr, TRUE, float(GL_MODULATE), TRUE);
    struct Probe {
        int x, y, c, r;
    };
    const Probe probes[] = {
        {24, 16, 0, 2}, {48, 16, 1, 2}, {71, 16, 2, 2}, // top row: the last texture rows
        {24, 32, 0, 1}, {48, 32, 1, 1}, {71, 32, 2, 1}, {24, 47, 0, 0}, {48, 47, 1, 0}, {71, 47, 2, 0},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Px(p.x, p.y), RegionColour(p.c, p.r)) << p.x << "," << p.y;
    EXPECT_EQ(Px(19, 32), 0xCCCCCCFFu);
    EXPECT_EQ(Px(76, 32), 0xCCCCCCFFu);
    ExpectMatchesReference("nine_patch");
}

TEST_F(DrawPrimitives, NinePatchOptionsAndRefusals) {
    CTextureGL tex;
    MakeRegionTexture(tex);
    const GLfloat half[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    // No centre, no bottom row, half transparent.
    CObjectGL::DrawTextureNinePatch(&tex, 0, 0, 40, 24, 8, half, FALSE, float(GL_MODULATE), FALSE);
    EXPECT_EQ(Px(48, 32), 0xCCCCCCFFu); // centre left out
    EXPECT_EQ(Px(24, 47), 0xCCCCCCFFu); // bottom row left out
    const uint32_t top = Px(48, 16);    // magenta over grey 0xCC at alpha 0.5
    EXPECT_NEAR(double(top >> 24), (255 + 204) / 2.0, 2.0);
    EXPECT_NEAR(double((top >> 16) & 0xFF), 204 / 2.0, 2.0);
    glClear(GL_COLOR_BUFFER_BIT);
    CObjectGL::DrawTextureNinePatch(&tex, 0, 0, -1, 24, 8, nullptr, TRUE, float(GL_MODULATE), TRUE);
    CObjectGL::DrawTextureNinePatch(&tex, 0, 0, 40, -1, 8, nullptr, TRUE, float(GL_MODULATE), TRUE);
    CObjectGL::DrawTextureNinePatch(nullptr, 0, 0, 40, 24, 8, nullptr, TRUE, float(GL_MODULATE), TRUE);
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 7)
            ASSERT_EQ(Px(x, y), 0xCCCCCCFFu) << x << "," << y;
    // Corner 0: only the centre shows, stretched over the whole texture (its top-left at the top).
    CObjectGL::DrawTextureNinePatch(&tex, 0, 0, 40, 24, 0, nullptr, TRUE, float(GL_MODULATE), TRUE);
    EXPECT_EQ(Px(28, 20), RegionColour(0, 2));
    EXPECT_EQ(Px(67, 43), RegionColour(2, 0));
    EXPECT_EQ(Px(27, 20), 0xCCCCCCFFu);
}

TEST_F(DrawPrimitives, ShadowFrame) {
    // Type 1 (TIFF 136, 64 x 64) around a box on the left, type 2 (TIFF 137, 32 x 32) on the right.
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CObjectGL::DrawShadowFrame(1, -24, 0, 16, 24, 12, white, TRUE, float(GL_MODULATE));
    CObjectGL::DrawShadowFrame(2, 24, 0, 16, 24, 8, white, FALSE, float(GL_MODULATE));
    // The shadow darkens the background around the boxes and fades out towards the outside.
    const uint32_t nearBox = Px(48 - 24 - 8 - 2, 32);
    const uint32_t outside = Px(2, 32);
    EXPECT_LT(nearBox >> 24, 0xCCu);
    EXPECT_EQ(outside, 0xCCCCCCFFu);
    ExpectMatchesReference("shadow_frame");
}

TEST_F(DrawPrimitives, ShadowFrameOfAnUnknownTypeDrawsNothing) {
    for (int type : {0, 3, -1})
        CObjectGL::DrawShadowFrame(type, 0, 0, 40, 24, 8, nullptr, TRUE, float(GL_MODULATE));
    const Image img = Read();
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        ASSERT_EQ(img.rgba[i], 0xCC) << i / 4;
}

TEST_F(DrawPrimitives, ApplyTexCoordsShowsTheWholeImage) {
    class Quad : public CObjectGL {
      public:
        void Render() override {}
        void Draw(CTextureGL* t) {
            ApplyTexCoords(t, 1.0f, 1.0f);
            static const GLfloat v[12] = {-16, -16, 0, -16, 16, 0, 16, -16, 0, 16, 16, 0};
            glColor4f(1, 1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, t->GetID());
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, v);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    } quad;
    CTextureGL tex;
    MakeRegionTexture(tex);
    quad.Draw(&tex);
    // 32 x 32 at the centre (x 32..63, y 16..47): texture row 0 at the bottom.
    EXPECT_EQ(Px(33, 46), RegionColour(0, 0));
    EXPECT_EQ(Px(62, 17), RegionColour(2, 2));
    EXPECT_EQ(Px(48, 32), RegionColour(1, 1));
}

} // namespace
