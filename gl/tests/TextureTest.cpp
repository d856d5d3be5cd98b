/*
 * Checks the texture helper arithmetic, then follows pictures from raw pixels, PNG or JPEG files
 * and memory buffers into GL textures and reads the texels back. Sources are generated with values
 * that depend on x and y, so a shifted, swapped or badly strided copy shows up as a wrong number.
 * A texture must exist before it can be updated, loaded from a buffer or used for a capture, and
 * several tests try the call too early first. Tests that touch GL create the context before their
 * textures, so the textures are destroyed while it still exists. Log captures check the messages
 * that go with some loads and failures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "ImageTestHelpers.h"
#include "gl/ImageFile.h"
#include "gl/TextureGL.h"
#include "platform/Log.h"

namespace {

using namespace imgtest;
using gltest::GlTestContext;

TEST(TextureMath, NextPow2AndRoundFloat)
{
    // Inputs below 1 give 1, exact powers stay as they are, and anything else goes up: 1024 stays
    // 1024 but 1025 becomes 2048.
    const int pow2[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {100, 128}, {1024, 1024}, {1025, 2048}};
    for (auto& c : pow2) EXPECT_EQ(NextPow2(c[0]), c[1]) << c[0];
    // This is not ordinary rounding: an exact half goes down (2.5 gives 2, 2.51 gives 3), and -1.7
    // gives -1, not -2. A value too large for an int is held at INT32_MAX instead of wrapping.
    const struct {
        float in;
        int out;
    } round[] = {{1.7f, 2}, {1.2f, 1}, {2.51f, 3}, {2.5f, 2}, {-1.7f, -1}, {-0.2f, 0}, {0.0f, 0}, {1e12f, INT32_MAX}};
    for (auto& c : round) EXPECT_EQ(RoundFloat(c.in), c.out) << c.in;
}

TEST(TextureMath, ByteOrderReads)
{
    // The second argument selects the byte order and the third says whether the pointer moves past
    // the value. The first three reads pass FALSE and so see the same two bytes, 12 34.
    const BYTE data[] = {0x12, 0x34, 0x56, 0x78};
    const BYTE* p = data;
    EXPECT_EQ(ReadU16(p, 0x4949, FALSE), 0x3412);
    EXPECT_EQ(ReadU16(p, 0, FALSE), 0x3412);
    EXPECT_EQ(ReadU16(p, 0x4D4D, FALSE), 0x1234);
    // An unknown order yields 0, yet the pointer still advances by two, so a caller cannot notice
    // the failure from the position.
    EXPECT_EQ(ReadU16(p, 0x1111, TRUE), 0);
    EXPECT_EQ(p, data + 2);
    // Back to the start, because a four-byte read from data + 2 would run past the array.
    p = data;
    EXPECT_EQ(ReadU32(p, 0x4949, FALSE), 0x78563412u);
    EXPECT_EQ(ReadU32(p, 0x4D4D, FALSE), 0x12345678u);
    EXPECT_EQ(ReadU32(p, 0, TRUE), 0u); // 0 is not little-endian here
    EXPECT_EQ(p, data + 4);
}

TEST(TextureMath, BoxBlurWindow)
{
    // 16 x 16 one-byte... the blur works per byte channel; use 1-channel values x + 16 y.
    std::vector<BYTE> src(16 * 16), dst(16 * 16, 0xEE);
    // Each source value equals its own index, x + 16 y, so the expected mean of a window can be
    // worked out by hand.
    for (int i = 0; i < 256; ++i) src[size_t(i)] = BYTE(i);
    // The window runs from x - 8 to x + 7 and is cut at the picture's edge, and the mean counts
    // only the 64 pixels left inside. Their sum is 3808, and 3808 / 64 = 59.5 is stored as 59.
    BoxBlurPixel(dst.data(), 1, 16, 16, 0, 0, src.data(), 8, 8);
    unsigned sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum += unsigned(x + 16 * y);
    EXPECT_EQ(dst[0], sum / 64); // columns and rows 0-7
    // With radius 1 the window holds two columns and two rows, as the far side is excluded: 306 /
    // 4 = 76.5, stored as 76.
    BoxBlurPixel(dst.data(), 1, 16, 16, 5, 5, src.data(), 1, 1); // window x 4-5, y 4-5
    EXPECT_EQ(dst[5 + 16 * 5], (68 + 69 + 84 + 85) / 4);
    // Radius 0 leaves no pixels to average. The fill value 0xEE must survive; the source holds 51
    // at this place, so a plain copy would be noticed too.
    BoxBlurPixel(dst.data(), 1, 16, 16, 3, 3, src.data(), 0, 0); // empty window: nothing written
    EXPECT_EQ(dst[3 + 16 * 3], 0xEE);
}

TEST(Texture, RgbPictureSitsInTheCornerOfAPowerOfTwo)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(128, 64)) << gl.Error();
    const Bytes rgba = fixtures::MakeRgba(100, 50, [](uint32_t x, uint32_t y) { return Px{uint8_t(x), uint8_t(y * 5), 77, 255}; });
    Bytes rgb;
    // Drops every fourth byte, so the upload gets tightly packed rows of 300 bytes.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    CTextureGL t;
    EXPECT_EQ(t.GetID(), 0xFFFFFFFFu);
    ASSERT_TRUE(t.CreateFromPixels(rgb.data(), 100, 50, 3, GL_LINEAR, 3));
    int w, h, aw, ah;
    t.GetSize(&w, &h);
    t.GetAllocSize(&aw, &ah);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(aw, 128);
    EXPECT_EQ(ah, 64);
    EXPECT_FALSE(t.HasAlpha());
    EXPECT_EQ(t.GetFormat(), GLenum(GL_RGB));
    EXPECT_EQ(t.GetType(), GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(t.GetFilter(), GL_LINEAR);
    // The ratio is allocated size over picture size: 128 / 100 and 64 / 50 both give 1.28.
    EXPECT_FLOAT_EQ(t.GetXRatio(), 1.28f);
    EXPECT_FLOAT_EQ(t.GetYRatio(), 1.28f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The rows read back have the allocated width, so texels are addressed with a stride of 128,
    // not 100.
    const Bytes rows = ReadTexture(gl, t);
    for (int y : {0, 1, 49})
        for (int x : {0, 1, 99}) {
            const uint8_t* p = TexelAt(rows, 128, x, y); // buffer row y is texture row y
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y * 5);
            EXPECT_EQ(p[2], 77);
        }
    CTextureGL none;
    EXPECT_FALSE(none.CreateFromPixels(nullptr, 4, 4, 3, GL_LINEAR, 3));
    EXPECT_FALSE(none.IsCreated());
}

TEST(Texture, SixteenBitAndExactSizes)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(256, 256)) << gl.Error();
    // Red and blue at their five-bit maximum of 31 must read back as 255, with no green between
    // them.
    std::vector<uint16_t> w565(256 * 256, uint16_t((31 << 11) | (0 << 5) | 31)); // magenta
    CTextureGL t;
    ASSERT_TRUE(t.CreateFromPixels(w565.data(), 256, 256, 2, GL_NEAREST, 1));
    EXPECT_EQ(t.GetType(), GLenum(GL_UNSIGNED_SHORT_5_6_5));
    EXPECT_EQ(t.GetFormat(), GLenum(GL_RGB));
    EXPECT_FLOAT_EQ(t.GetXRatio(), 1.0f);
    EXPECT_FLOAT_EQ(t.GetYRatio(), 1.0f);
    const Bytes rows = ReadTexture(gl, t);
    EXPECT_EQ(TexelAt(rows, 256, 17, 200)[0], 255);
    EXPECT_EQ(TexelAt(rows, 256, 17, 200)[1], 0);
    EXPECT_EQ(TexelAt(rows, 256, 17, 200)[2], 255);
}

TEST(Texture, UpdatePixelsWithBorder)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(64, 64)) << gl.Error();
    CTextureGL t;
    Bytes pixels = Solid(64, 64, Px{0, 0, 0, 255});
    EXPECT_FALSE(t.UpdatePixels(pixels.data(), 0, 64, 64, 4, GL_LINEAR, 1)); // never created
    ASSERT_TRUE(t.CreateFromPixels(pixels.data(), 64, 64, 4, GL_LINEAR, 4));
    // 60 x 60 with border 2: stored 64 x 64, uploaded at (2, 2).
    const Bytes a = fixtures::MakeRgba(60, 60, [](uint32_t x, uint32_t y) { return Px{uint8_t(x), uint8_t(y), 200, 255}; });
    CImageFile copy;
    // The border counts on both sides: 60 + 2 * 2 = 64, which matches the existing storage. Source
    // pixel (7, 9) therefore lands at texel (9, 11).
    ASSERT_TRUE(t.UpdatePixels(a.data(), 2, 60, 60, 4, GL_LINEAR, 4, &copy));
    int w, h;
    t.GetSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(copy.GetWidth(), 60);
    Bytes rows = ReadTexture(gl, t);
    EXPECT_EQ(TexelAt(rows, 64, 2, 2)[2], 200);
    EXPECT_EQ(TexelAt(rows, 64, 1, 1)[2], 0); // the border keeps what the storage held
    EXPECT_EQ(TexelAt(rows, 64, 2 + 7, 2 + 9)[0], 7);
    EXPECT_EQ(TexelAt(rows, 64, 2 + 7, 2 + 9)[1], 9);
    // 62 x 62 with border 2 is clamped to 64 x 64: 60 x 60 pixels of the buffer's own rows.
    const Bytes b = fixtures::MakeRgba(62, 62, [](uint32_t x, uint32_t y) { return Px{uint8_t(x), uint8_t(y), 100, 255}; });
    // 62 + 2 * 2 = 66 exceeds 64, so only 64 - 4 = 60 columns and rows are taken, while the source
    // stride stays 62. Stepping by 60 instead would put source pixel (61, 29) where (59, 30)
    // belongs, which the check at y = 30 catches.
    ASSERT_TRUE(t.UpdatePixels(b.data(), 2, 62, 62, 4, GL_LINEAR, 4, &copy));
    EXPECT_EQ(copy.GetWidth(), 60);
    EXPECT_EQ(copy.GetHeight(), 60);
    rows = ReadTexture(gl, t);
    for (int y : {0, 1, 30, 59}) {
        EXPECT_EQ(TexelAt(rows, 64, 2 + 59, 2 + y)[0], 59) << y;
        EXPECT_EQ(TexelAt(rows, 64, 2 + 59, 2 + y)[1], y) << y;
    }
    // Another depth re-creates the storage: one byte of alpha.
    const Bytes alpha(64 * 64, 0x80);
    ASSERT_TRUE(t.UpdatePixels(alpha.data(), 0, 64, 64, 1, GL_LINEAR, 1));
    EXPECT_EQ(t.GetFormat(), GLenum(GL_ALPHA));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The live totals that `unitctl memory` reports: storage counts from its upload (a deferred
// picture from its first use) to its release, and a remade storage replaces the old bytes.
TEST(Texture, LiveTotalsFollowTheStorage)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.Create(64, 64)) << gl.Error();
    // Totals are compared as differences from this point, so textures that were already live do
    // not matter.
    const CTextureGL::LiveStats start = CTextureGL::GetLiveStats();
    auto grown = [&] {
        const CTextureGL::LiveStats now = CTextureGL::GetLiveStats();
        return std::make_pair(now.count - start.count, now.bytes - start.bytes);
    };
    const Bytes rgb(100 * 50 * 3, 9);
    const Bytes rgba = Solid(64, 64, Px{1, 2, 3, 255});
    {
        CTextureGL a;
        ASSERT_TRUE(a.CreateFromPixels(rgb.data(), 100, 50, 3, GL_LINEAR, 3));
        EXPECT_EQ(grown(), std::make_pair(1LL, 128LL * 64 * 3));
        CTextureGL d;
        // The callback supplies the 10 x 10 pixels only when they are needed; until then the
        // texture adds neither to the count nor to the bytes.
        ASSERT_TRUE(d.CreateDeferred(
            [](std::vector<BYTE>* px) {
                px->assign(10 * 10 * 4, 0x40);
                return true;
            },
            10, 10, 4, GL_LINEAR));
        EXPECT_EQ(grown(), std::make_pair(1LL, 128LL * 64 * 3)) << "nothing stored before the first use";
        // Asking for the ID counts as the first use and creates the storage: 10 x 10 is rounded up
        // to 16 x 16, four bytes a texel, so 1024 bytes are added.
        d.GetID();
        EXPECT_EQ(grown(), std::make_pair(2LL, 128LL * 64 * 3 + 16 * 16 * 4));
        CTextureGL e;
        ASSERT_TRUE(e.CreateFromPixels(rgba.data(), 64, 64, 4, GL_LINEAR, 4));
        const Bytes alpha(64 * 64, 0x80);
        // The 16384 bytes of the RGBA storage give way to 4096, and the texture is still counted
        // once.
        ASSERT_TRUE(e.UpdatePixels(alpha.data(), 0, 64, 64, 1, GL_LINEAR, 1)); // storage remade, 1 byte a texel
        EXPECT_EQ(grown(), std::make_pair(3LL, 128LL * 64 * 3 + 16 * 16 * 4 + 64 * 64));
        a.Release();
        // A repeated release must not subtract again; the totals below would otherwise drop by a
        // second texture.
        a.Release();
        EXPECT_EQ(grown(), std::make_pair(2LL, 16LL * 16 * 4 + 64 * 64));
    }
    // Leaving the block destroys the deferred and the remade texture, which must give back their
    // share. The one released by hand must not be subtracted again by its destructor.
    EXPECT_EQ(grown(), std::make_pair(0LL, 0LL));
}

// A fatal failure in SetUp keeps the test body from running, so the tests can rely on a working
// context. Members are destroyed in reverse order, the context before the temporary unit, and both
// outlive the textures local to a test.
struct LoadFixture : ::testing::Test {
    plat::ScopedTempUnit unit;
    GlTestContext gl;
    void SetUp() override { ASSERT_TRUE(gl.Create(64, 64)) << gl.Error(); }
};

TEST_F(LoadFixture, RefusesAbove2048AndFitsInto1024)
{
    plat::LogCapture log;
    const auto wide = PutFile(unit, "wide.png", fixtures::EncodePng(Solid(2049, 100, Px{1, 2, 3, 255}), 2049, 100, false));
    CTextureGL refused;
    EXPECT_FALSE(refused.LoadImageFile(wide.c_str(), 0, 0, nullptr, GL_LINEAR));
    EXPECT_TRUE(log.Contains(" High resolution images are not supported\n"));
    EXPECT_FALSE(refused.IsCreated());

    const auto big = PutFile(unit, "big.png", fixtures::EncodePng(Solid(2048, 2048, Px{9, 9, 9, 255}), 2048, 2048, false));
    CTextureGL edge;
    SIZE native{};
    // 2048 on each side is still accepted. The native size reports the file's own dimensions,
    // while the texture is reduced to 1024.
    EXPECT_TRUE(edge.LoadImageFile(big.c_str(), 0, 0, &native, GL_LINEAR));
    EXPECT_EQ(native.cx, 2048);
    int w, h;
    edge.GetSize(&w, &h);
    EXPECT_EQ(w, 1024);

    const auto photo = PutFile(unit, "photo.jpg", fixtures::EncodeJpeg(Solid(1600, 1200, Px{200, 30, 30, 255}), 1600, 1200));
    CTextureGL t;
    // The longer side sets the scale: 1024 / 1600 = 0.64, and 1200 * 0.64 = 768. The height is
    // then rounded up to 1024 for storage, which gives the y ratio 1024 / 768.
    ASSERT_TRUE(t.LoadImageFile(photo.c_str(), 0, 0, nullptr, GL_LINEAR));
    int aw, ah;
    t.GetSize(&w, &h);
    t.GetAllocSize(&aw, &ah);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(aw, 1024);
    EXPECT_EQ(ah, 1024);
    EXPECT_FLOAT_EQ(t.GetXRatio(), 1.0f);
    EXPECT_NEAR(t.GetYRatio(), 1.3333f, 1e-4);
    EXPECT_EQ(t.GetBytesPerPixel(), 3); // JPEG pictures are 24-bit RGB
    EXPECT_TRUE(log.Contains(" GetImageInfo,PIXFMT_24BPP_RGB\n"));
    EXPECT_TRUE(log.Contains(" actual load image size,cx:1024,cy:768,depth:3\n"));
    EXPECT_TRUE(log.Contains(" actual texture size,cx:1024,cy:1024\n"));
}

TEST_F(LoadFixture, SmallPicturesAlphaAndCopies)
{
    const Bytes rgba = fixtures::MakeRgba(100, 60, [](uint32_t x, uint32_t y) { return Px{uint8_t(x), uint8_t(y), 50, uint8_t(x + y)}; });
    const auto path = PutFile(unit, "small.png", fixtures::EncodePng(rgba, 100, 60, true));
    CTextureGL t;
    CImageFile copy;
    ASSERT_TRUE(t.LoadImageFile(path.c_str(), 0, 0, nullptr, GL_LINEAR, &copy));
    int w, h, aw, ah;
    t.GetSize(&w, &h);
    t.GetAllocSize(&aw, &ah);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(aw, 128);
    EXPECT_EQ(ah, 64);
    EXPECT_FLOAT_EQ(t.GetXRatio(), 1.28f);
    EXPECT_NEAR(t.GetYRatio(), 1.0667f, 1e-4);
    EXPECT_TRUE(t.HasAlpha());
    ASSERT_EQ(copy.GetBytesPerPixel(), 4);
    EXPECT_EQ(copy.GetFormatFlag(), 4);
    // Pixel (20, 10) of the copy, which is packed at the picture's width of 100 and not at the
    // texture's 128. Its alpha is 20 + 10 = 30.
    const BYTE* p = copy.GetPixels() + (10 * 100 + 20) * 4; // R, G, B, A after the swap
    EXPECT_EQ(p[0], 20);
    EXPECT_EQ(p[1], 10);
    EXPECT_EQ(p[2], 50);
    EXPECT_EQ(p[3], 30);
    // A second load keeps the texture and decodes nothing.
    plat::LogCapture log;
    EXPECT_TRUE(t.LoadImageFile(path.c_str(), 0, 0, nullptr, GL_LINEAR));
    EXPECT_FALSE(log.Contains("GetImageInfo"));
    CTextureGL missing;
    EXPECT_FALSE(missing.LoadImageFile(u"\\ResidentFlash\\none.png", 0, 0, nullptr, GL_LINEAR));
    EXPECT_TRUE(log.Contains("ERROR: CreateImageFromFile,\\ResidentFlash\\none.png\n"));
}

TEST_F(LoadFixture, BlurChangesTheTextureNotTheCopy)
{
    // Left half black, right half white; a blur of radius 2 makes the edge grey.
    const Bytes rgba = fixtures::MakeRgba(16, 16, [](uint32_t x, uint32_t) {
        const uint8_t v = x < 8 ? 0 : 255;
        return Px{v, v, v, 255};
    });
    const auto path = PutFile(unit, "edge.png", fixtures::EncodePng(rgba, 16, 16, false));
    // A context of the texture's own size, which ReadTexture gets below in place of the fixture's
    // 64 x 64 one.
    GlTestContext small;
    ASSERT_TRUE(small.Create(16, 16));
    CTextureGL t;
    CImageFile copy;
    ASSERT_TRUE(t.LoadImageFile(path.c_str(), 16, 16, nullptr, GL_NEAREST, &copy, TRUE, 2));
    // Column 8 is the first white one, and the copy must still hold pure white there. The file has
    // no alpha, hence three bytes a pixel.
    EXPECT_EQ(copy.GetPixels()[(4 * 16 + 8) * 3], 255);
    const Bytes rows = ReadTexture(small, t);
    EXPECT_EQ(TexelAt(rows, 16, 8, 4)[0], 127); // columns 6-9: two black, two white
    EXPECT_EQ(TexelAt(rows, 16, 2, 4)[0], 0);
}

TEST_F(LoadFixture, ImageBufferReplacesPixels)
{
    CTextureGL t;
    const Bytes png = fixtures::EncodePng(Solid(32, 32, Px{0, 255, 0, 255}), 32, 32, false);
    EXPECT_FALSE(t.LoadImageBuffer(png.data(), DWORD(png.size()), 0, GL_LINEAR)); // not created
    const Bytes black = Solid(64, 64, Px{0, 0, 0, 255});
    ASSERT_TRUE(t.CreateFromPixels(black.data(), 64, 64, 4, GL_LINEAR, 4));
    // The 32 x 32 picture is stretched over the area inside the border, 64 - 2 * 1 = 62 texels a
    // side. Texels (1, 1) and (62, 62) are its opposite corners; an unscaled picture would end at
    // 32.
    ASSERT_TRUE(t.LoadImageBuffer(png.data(), DWORD(png.size()), 1, GL_LINEAR));
    EXPECT_EQ(t.GetFormat(), GLenum(GL_RGB));
    const Bytes rows = ReadTexture(gl, t);
    EXPECT_EQ(TexelAt(rows, 64, 1, 1)[1], 255);
    EXPECT_EQ(TexelAt(rows, 64, 62, 62)[1], 255);
    const Bytes junk(100, 7);
    plat::LogCapture log;
    EXPECT_FALSE(t.LoadImageBuffer(junk.data(), DWORD(junk.size()), 0, GL_LINEAR));
    EXPECT_TRUE(log.Contains("ERROR: CreateImageFromBuffer,"));
}

TEST_F(LoadFixture, ImageFileLoadAndSave)
{
    plat::LogCapture log;
    const auto photo = PutFile(unit, "photo.jpg", fixtures::EncodeJpeg(Solid(4000, 3000, Px{1, 2, 3, 255}), 4000, 3000, 50));
    const auto hd = PutFile(unit, "hd.jpg", fixtures::EncodeJpeg(Solid(1920, 1080, Px{255, 0, 0, 255}), 1920, 1080));
    CImageFile img;
    // The last two arguments are the largest source size accepted. A larger file is skipped and
    // leaves the object without pixels; 1920 x 1080 itself, loaded next, still passes.
    EXPECT_FALSE(img.LoadFile(photo.c_str(), 128, 64, 1920, 1080));
    EXPECT_TRUE(log.Contains(" GetImageInfo,\\ResidentFlash\\photo.jpg,cx:4000,cy:3000, image is too large,skip...\n"));
    EXPECT_EQ(img.GetPixels(), nullptr);
    ASSERT_TRUE(img.LoadFile(hd.c_str(), 128, 64, 1920, 1080));
    EXPECT_EQ(img.GetBytesPerPixel(), 2);
    EXPECT_EQ(img.GetFormatFlag(), 1);
    // Pictures without alpha arrive here as 16-bit words, low byte first, with red in the top five
    // bits.
    const unsigned word = img.GetPixels()[0] | (img.GetPixels()[1] << 8);
    EXPECT_EQ(word >> 11, 31u); // red
    EXPECT_TRUE(img.LoadFile(photo.c_str(), 200, 150, 0, 0)); // no maximum
    EXPECT_EQ(img.GetWidth(), 200);
    const auto alpha = PutFile(unit, "a.png", fixtures::EncodePng(Solid(8, 8, Px{10, 20, 30, 40}), 8, 8, true));
    ASSERT_TRUE(img.LoadFile(alpha.c_str(), 8, 8, 0, 0));
    EXPECT_EQ(img.GetBytesPerPixel(), 4);
    EXPECT_EQ(img.GetFormatFlag(), 4);
    // The outer parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments.
    EXPECT_EQ(Bytes(img.GetPixels(), img.GetPixels() + 4), (Bytes{10, 20, 30, 40}));

    CImageFile shot;
    // Saving without pixels must fail and must not leave an empty file behind.
    EXPECT_FALSE(shot.SaveBmp(u"\\ResidentFlash\\empty.bmp"));
    EXPECT_FALSE(std::ifstream(unit.Host("ResidentFlash/empty.bmp")).good());
    shot.InitSize(800, 480, 2);
    std::memset(shot.GetPixels(), 0x5A, 800 * 480 * 2);
    ASSERT_TRUE(shot.SaveBmp(u"\\ResidentFlash\\shot0001.bmp"));
    std::ifstream in(unit.Host("ResidentFlash/shot0001.bmp"), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The headers take 14 + 56 = 70 bytes, so the 768000 pixel bytes begin at offset 70 and two
    // more bytes follow them. The size is asserted first because the checks below index into the
    // file.
    ASSERT_EQ(file.size(), 800u * 480 * 2 + 72);
    // The top byte is widened before its shift, since as a plain int a value of 0x80 or more would
    // reach the sign bit.
    auto le32 = [&](size_t o) { return uint32_t(file[o] | file[o + 1] << 8 | file[o + 2] << 16 | uint32_t(file[o + 3]) << 24); };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(le32(2), file.size());
    EXPECT_EQ(le32(10), 70u);
    EXPECT_EQ(le32(14), 56u);
    EXPECT_EQ(le32(22), 480u);
    EXPECT_EQ(file[28], 16);
    EXPECT_EQ(le32(30), 3u);
    EXPECT_EQ(le32(34), 800u * 480 * 2);
    EXPECT_EQ(le32(54), 0xF800u);
    EXPECT_EQ(file[70], 0x5A);
    shot.InitSize(10, 10, 2);
    // Free drops the pixels but keeps the dimensions, so test the pixel pointer, not the width, to
    // learn whether there is a picture.
    shot.Free();
    EXPECT_EQ(shot.GetPixels(), nullptr);
    EXPECT_EQ(shot.GetWidth(), 10);
}

} // namespace

namespace {
TEST(Texture, CaptureScreenNeedsACreatedTextureAndAWindow)
{
    gltest::GlTestContext gl;
    ASSERT_TRUE(gl.Create(8, 8));
    CTextureGL t;
    EXPECT_FALSE(t.CaptureScreen());
    const imgtest::Bytes px = imgtest::Solid(8, 8, imgtest::Px{1, 2, 3, 255});
    ASSERT_TRUE(t.CreateFromPixels(px.data(), 8, 8, 4, GL_LINEAR, 4));
    plat::LogCapture log;
    // Having a texture is not enough: without a window the capture reports failure and logs it.
    // The log capture starts after the first refusal, so the message belongs to this call.
    EXPECT_FALSE(t.CaptureScreen()); // no window of the program is shown
    EXPECT_TRUE(log.Contains("SetCooperativeLevel FAILED!\r\n"));
}
} // namespace
