// CImageGL: sizes and texture coordinates from its initialisers, luminance, touch scale and the
// drawn look (reference image).
#include "gl/ImageGL.h"
#include "gl/tests/WidgetFixtures.h"

namespace {

using widgettest::Gradient;
using widgettest::WidgetTest;

class ImageGLTest : public WidgetTest {
  protected:
    // A w x h texture of one colour.
    void MakeFlat(CTextureGL& tex, int w, int h, uint8_t grey) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, grey);
        // Only alpha is forced to 255, so the grey reaches the screen unmixed with the background.
        for (size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        ASSERT_TRUE(tex.CreateFromPixels(px.data(), w, h, 4, GL_NEAREST, 0));
    }
};

TEST_F(ImageGLTest, SizeAndCoordinatesFromTheTexture) {
    CTextureGL big;
    MakeFlat(big, 256, 256, 0x80);
    CImageGL part;
    // The pairs run lower left, upper left, lower right, upper right, the order of a triangle
    // strip. They span a quarter of 256 across and half of 256 up, hence the size of 64 x 128.
    const GLfloat coords[8] = {0, 0, 0, 0.5f, 0.25f, 0, 0.25f, 0.5f};
    ASSERT_EQ(part.Initialize(3, nullptr, &big, coords, 0), 1);
    EXPECT_EQ(part.GetImageID(), 3);
    EXPECT_EQ(part.GetWidth(), 64);
    EXPECT_EQ(part.GetHeight(), 128);
    EXPECT_FALSE(part.OwnsTexture());
    // The corners lie around the origin in the same order as the texture coordinates, with y
    // upward. A change to one order needs the same change to the other, or the picture is twisted.
    const GLfloat quad[8] = {-32, -64, -32, 64, 32, -64, 32, 64};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(part.GetVertices()[i], quad[i]);
    // Local rectangle until the first SetPos: {W/2, H/2 - h, W/2 + w, H/2}.
    EXPECT_EQ(part.GetLocalRect().left, kW / 2);
    EXPECT_EQ(part.GetLocalRect().top, kH / 2 - 128);
    EXPECT_EQ(part.GetLocalRect().right, kW / 2 + 64);

    CTextureGL odd;
    MakeFlat(odd, 100, 60, 0x80); // in a 128 x 64 allocation
    CImageGL whole;
    ASSERT_EQ(whole.Initialize(0, nullptr, &odd, nullptr, 0), 1);
    EXPECT_EQ(whole.GetWidth(), 100);
    EXPECT_EQ(whole.GetHeight(), 60);
    // The picture fills only part of its power-of-two storage: 60 / 64 = 0.9375 up and 100 / 128 =
    // 0.78125 across. Coordinates of 1 would draw the unused border as well.
    const GLfloat tc[8] = {0, 0, 0, 0.9375f, 0.78125f, 0, 0.78125f, 0.9375f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(whole.GetTexCoords()[i], tc[i]);
    EXPECT_TRUE(whole.HasTexture());

    CImageGL none;
    // Without a texture there is nothing to take a size from, so the initialiser reports 0; the
    // object must still stand a Render.
    EXPECT_EQ(none.Initialize(5, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(none.HasTexture());
    none.Render(); // draws nothing, does not crash
}

TEST_F(ImageGLTest, OwnTextureFromPixels) {
    std::vector<uint8_t> px(40 * 20 * 4, 0xFF);
    CImageGL img;
    ASSERT_EQ(img.InitializeFromPixels(1, nullptr, px.data(), 4, 0, 40, 20, GL_RGBA, GL_UNSIGNED_BYTE), 1);
    EXPECT_TRUE(img.OwnsTexture());
    EXPECT_EQ(img.GetWidth(), 40);
    EXPECT_EQ(img.GetHeight(), 20);
    // Only the picture's part of the 64 x 32 storage.
    EXPECT_FLOAT_EQ(img.GetTexCoords()[6], 0.625f);
    EXPECT_FLOAT_EQ(img.GetTexCoords()[7], 0.625f);
    CImageGL pow2;
    // Both sides are already powers of two, so storage and picture are the same size and the
    // coordinates reach exactly 1.
    std::vector<uint8_t> px2(64 * 32 * 4, 0xFF);
    pow2.InitializeFromPixels(1, nullptr, px2.data(), 4, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(pow2.GetTexCoords()[6], 1.0f);
    EXPECT_EQ(pow2.GetTexCoords()[7], 1.0f);
    // A missing file leaves an image without a texture.
    CImageGL file;
    EXPECT_FALSE(file.InitializeFromBitmapFile(2, nullptr, u"\\ResidentFlash\\none.bmp"));
    EXPECT_FALSE(file.HasTexture());
}

TEST_F(ImageGLTest, LuminanceBrightensAboveOneAndDarkensBelow) {
    CTextureGL tex;
    MakeFlat(tex, 32, 32, 0x40);
    CImageGL img;
    img.Initialize(0, nullptr, &tex, nullptr, 0);
    img.SetPos(0, 0, 0, FALSE);
    // The two directions work differently. Above 1 the excess is added as white: 0.5 * 255 = 127
    // on top of 0x40. Below 1 the colour is multiplied: 0x40 * 0.5 = 0x20.
    struct {
        float luminance;
        int expected;
    } cases[] = {{1.0f, 0x40}, {1.5f, 0x40 + 127}, {0.5f, 0x20}};
    for (auto c : cases) {
        // Each case starts from black, so what the previous one drew cannot count towards the
        // brightness read back.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        img.SetLuminance(c.luminance);
        img.Render();
        // Red is the top byte of the packed pixel. The tolerance of 2 allows for rounding in the
        // blending.
        const int red = static_cast<int>(Px(kW / 2, kH / 2) >> 24);
        EXPECT_NEAR(red, c.expected, 2) << c.luminance;
    }
}

TEST_F(ImageGLTest, HiddenOrOutOfViewDrawsNothingButStillMoves) {
    CTextureGL tex;
    MakeFlat(tex, 16, 16, 0xFF);
    CImageGL img;
    img.Initialize(0, nullptr, &tex, nullptr, 0);
    img.SetPos(0, 0, 0, FALSE);
    // TRUE starts an animated move from the place set just before, and it is Render that carries
    // it on.
    img.SetPos(40, 0, 0, TRUE);
    img.Show(0, FALSE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 3; ++i)
        img.Render();
    // Opaque black is the clear colour, so nothing was drawn over it.
    EXPECT_EQ(Px(kW / 2, kH / 2), 0x000000FFu);
    EXPECT_GT(img.GetCurrentTransform().tx, 0.0f); // the animation went on
    img.Show(1, FALSE);
    // The image is shown again first, so that being out of view is the only reason left for
    // drawing nothing.
    img.SetInView(0);
    img.Render();
    EXPECT_EQ(Px(kW / 2, kH / 2), 0x000000FFu);
}

TEST_F(ImageGLTest, TouchGrowsAndReleaseAnywhereRestores) {
    CTextureGL tex;
    MakeFlat(tex, 40, 40, 0xFF);
    CImageGL img;
    img.Initialize(0, nullptr, &tex, nullptr, 0);
    img.SetPos(0, 0, 0, FALSE);
    EXPECT_FALSE(img.OnTouchDown(POINT{2, 2})); // outside: nothing
    EXPECT_FLOAT_EQ(img.GetCurrentTransform().sx, 1.0f);
    EXPECT_TRUE(img.OnTouchDown(POINT{kW / 2, kH / 2}));
    // The scale changes within the touch call itself; no frame is rendered between the press and
    // this check.
    EXPECT_FLOAT_EQ(img.GetCurrentTransform().sx, 1.2f);
    EXPECT_FLOAT_EQ(img.GetCurrentTransform().sy, 1.2f);
    // The release point is far outside the image. A release that was hit-tested would leave the
    // image enlarged when a finger slides off it.
    img.OnTouchUp(POINT{1, 1});
    EXPECT_FLOAT_EQ(img.GetCurrentTransform().sx, 1.0f);
    EXPECT_FLOAT_EQ(img.GetCurrentTransform().sy, 1.0f);
}

TEST_F(ImageGLTest, ReferenceImageWithReflection) {
    const uint8_t top[3] = {240, 180, 40}, bottom[3] = {160, 40, 20}, border[3] = {255, 255, 255};
    // The rows handed over start with the bottom colour, as GL expects of texture row 0.
    const std::vector<uint8_t> px = Gradient(48, 40, top, bottom, border);
    CImageGL img;
    ASSERT_EQ(img.InitializeFromPixels(0, nullptr, px.data(), 4, 0, 48, 40, GL_RGBA, GL_UNSIGNED_BYTE), 1);
    img.SetPos(-60, 20, 0, FALSE);
    const GLfloat grey[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    img.SetColor(grey, FALSE);
    img.SetReflection(1);
    img.Render();
    // The same picture sheared, brighter, at the right.
    CImageGL sheared;
    sheared.InitializeFromPixels(0, nullptr, px.data(), 4, 0, 48, 40, GL_RGBA, GL_UNSIGNED_BYTE);
    sheared.SetPos(60, 0, 0, FALSE);
    sheared.SetShear(0.4f);
    sheared.SetLuminance(1.3f);
    sheared.Render();
    // Texture row 0 (the bottom colour) is the lower edge: the picture stands upright.
    const uint32_t upper = Px(68, 11), lower = Px(68, 45);
    // Just inside the gradient's ends: red runs from 240 at the top to 160 at the bottom and green
    // from 180 to 40. An upside-down picture would swap the two pairs.
    EXPECT_NEAR(static_cast<int>(upper >> 24), 236, 8);
    EXPECT_NEAR(static_cast<int>((upper >> 16) & 0xFF), 172, 10);
    EXPECT_NEAR(static_cast<int>(lower >> 24), 164, 8);
    EXPECT_NEAR(static_cast<int>((lower >> 16) & 0xFF), 46, 10);
    ExpectMatchesReference("image_control");
}

} // namespace
