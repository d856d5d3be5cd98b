/*
 * Parses BMP and TIFF files built in memory and checks the pixels, the refusals and the textures
 * that come out. The first tests call the parsers directly on bytes, intact or with single header
 * fields damaged; those on ReaderLoad go through files in a temporary unit, or built-in resources,
 * into CTextureGL and therefore need a live GL context. Both parsers deliver tightly packed rows
 * in R, G, B order with the picture's bottom row first, the order in which GL takes texture rows.
 * A refused file must leave no pixel buffer behind and must be logged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ImageTestHelpers.h"
#include "ReaderFixtures.h"
#include "gl/ImageFile.h"
#include "gl/ImageReaders.h"
#include "platform/Log.h"

namespace {

using namespace imgtest;
using readerfix::Bytes;

// Owns the buffer that a parser hands over and frees it even when an ASSERT leaves the test early.
// After a refusal the pointer is null, which free accepts. A copy would free the same buffer
// twice, so it is used only in place.
struct Picture : ReaderPicture {
    ~Picture() { std::free(pixels); }
};

TEST(BmpReader, TwentyFourBitsInFileRowOrder)
{
    const Bytes bmp = readerfix::Bmp(4, 2, 24);
    Picture p;
    ASSERT_TRUE(ParseBmpImage(bmp.data(), bmp.size(), &p));
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.bytesPerPixel, 3);
    EXPECT_EQ(p.format, 3);
    // File pixel (x, y) holds B, G, R = v, v+1, v+2 with v = 16 y + 4 x.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const BYTE* px = p.pixels + (y * 4 + x) * 3;
            const int v = 16 * y + 4 * x;
            // The file stores blue first and the buffer red first, so the outer two bytes change
            // places: for v = 20 the file's 20, 21, 22 becomes 22, 21, 20.
            EXPECT_EQ(px[0], v + 2);
            EXPECT_EQ(px[1], v + 1);
            EXPECT_EQ(px[2], v);
        }
}

TEST(BmpReader, ThirtyTwoBitsPaddedRowsAndTopDown)
{
    const Bytes b32 = readerfix::Bmp(3, 2, 32);
    Picture p;
    ASSERT_TRUE(ParseBmpImage(b32.data(), b32.size(), &p));
    EXPECT_EQ(p.format, 4);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.pixels[i * 4 + 3], 255);
    EXPECT_EQ(p.pixels[0], 2); // R from byte 2

    // Width 3 at 24 bits: rows of 9 bytes padded to 12.
    const Bytes padded = readerfix::Bmp(3, 3, 24);
    Picture q;
    ASSERT_TRUE(ParseBmpImage(padded.data(), padded.size(), &q));
    // Blue of file pixel (1, 2): v = 16 * 2 + 4 = 36, at byte 23 of the packed buffer. By row 2 a
    // reader that ignored the 3 bytes of padding per row would be 6 bytes off.
    EXPECT_EQ(q.pixels[(2 * 3 + 1) * 3 + 2], 16 * 2 + 4 * 1);

    // A top-down file's last row comes first, as in a bottom-up file.
    const Bytes top = readerfix::Bmp(2, 2, 24, false, true);
    Picture t;
    ASSERT_TRUE(ParseBmpImage(top.data(), top.size(), &t));
    // A top-down BMP stores its height as a negative number; the picture reports it as positive.
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.pixels[2], 16); // file row 1 first
}

TEST(TiffReader, RowsReversedInEitherByteOrder)
{
    // Byte order and value size are combined because they interact: in TIFF a 16-bit value fills
    // the first two bytes of its four-byte field. In a big-endian file, reading the whole field
    // would turn width 3 into 3 << 16.
    const struct {
        bool bigEndian, shortValues;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        const Bytes tif = readerfix::Tiff(3, 2, 3, c.bigEndian, c.shortValues);
        Picture p;
        ASSERT_TRUE(ParseTiffImage(tif.data(), tif.size(), &p)) << c.bigEndian << c.shortValues;
        EXPECT_EQ(p.width, 3);
        EXPECT_EQ(p.height, 2);
        EXPECT_EQ(p.bytesPerPixel, 3);
        EXPECT_EQ(p.pixels[0], 16); // buffer row 0 is the file's last row
        EXPECT_EQ(p.pixels[3 * 3], 0);
        // Pixel (2, 0) of the file now lies in buffer row 1: byte 9 + 6 + 1 = 16 holds its second
        // sample, 4 * 2 + 1 = 9. TIFF samples are already in R, G, B order, so nothing is swapped.
        EXPECT_EQ(p.pixels[3 * 3 + 2 * 3 + 1], 4 * 2 + 1);
    }
    const Bytes rgba = readerfix::Tiff(2, 2, 4);
    Picture a;
    ASSERT_TRUE(ParseTiffImage(rgba.data(), rgba.size(), &a));
    EXPECT_EQ(a.bytesPerPixel, 4);
    EXPECT_EQ(a.pixels[3], 16 + 3);
    const Bytes five = readerfix::Tiff(2, 1, 5); // extra samples dropped
    Picture f;
    ASSERT_TRUE(ParseTiffImage(five.data(), five.size(), &f));
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.pixels[4], 4);
}

// Damaged headers: every one is refused with a log line, none is read out of bounds.
TEST(ImageReaders, DamagedHeadersAreRefused)
{
    using Patch = std::function<void(Bytes&)>;
    // Writes the low byte first, as BMP requires and as the TIFF files patched below are laid out.
    auto put32 = [](Bytes& b, size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The patched offsets are BMP header fields: 10 pixel offset, 14 info header size, 18 width,
    // 22 height, 28 bits per pixel. The headers take 14 + 40 = 54 bytes, so 53 is just too short.
    // The extreme values aim at the arithmetic: 0x80000000 has no positive counterpart in a 32-bit
    // int, and 0xFFFFFF00 plus a data size can wrap round to a small number.
    const struct {
        const char* what;
        Patch patch;
    } bmpCases[] = {
        {"shorter than the headers", [](Bytes& b) { b.resize(53); }},
        {"info header beyond the file", [&](Bytes& b) { put32(b, 14, 0x7FFFFFFF); }},
        {"info header too small", [&](Bytes& b) { put32(b, 14, 12); }},
        {"width 0", [&](Bytes& b) { put32(b, 18, 0); }},
        {"negative width", [&](Bytes& b) { put32(b, 18, uint32_t(-4)); }},
        {"height 0", [&](Bytes& b) { put32(b, 22, 0); }},
        {"huge height", [&](Bytes& b) { put32(b, 22, 0x7FFFFFFF); }},
        {"minimum height", [&](Bytes& b) { put32(b, 22, 0x80000000u); }},
        {"width beyond the limit", [&](Bytes& b) { put32(b, 18, 100000); }},
        {"pixel offset beyond the file", [&](Bytes& b) { put32(b, 10, 0xFFFFFF00u); }},
        {"pixels one byte short", [](Bytes& b) { b.pop_back(), b.pop_back(), b.pop_back(), b.pop_back(), b.pop_back(); }},
        {"8 bits", [](Bytes& b) { b[28] = 8; }},
        {"0 bits", [](Bytes& b) { b[28] = 0; }},
    };
    for (const auto& c : bmpCases) {
        Bytes b = readerfix::Bmp(4, 4, 24); // rows of exactly 12 bytes: the last 5 bytes cut one pixel
        c.patch(b);
        // A new capture for each case, set up before the parser runs, so a line from an earlier
        // case cannot satisfy the check.
        plat::LogCapture log;
        Picture p;
        EXPECT_FALSE(ParseBmpImage(b.data(), b.size(), &p)) << c.what;
        EXPECT_EQ(p.pixels, nullptr) << c.what;
        EXPECT_TRUE(log.Contains("picture refused")) << c.what;
    }
    // Bit-field masks that the file does not hold.
    Bytes masks = readerfix::Bmp(1, 1, 16, true);
    // The three 4-byte masks follow the 54 header bytes and would end at 66; the cut at 60 falls
    // inside the second one.
    masks.resize(60);
    Picture m;
    EXPECT_FALSE(ParseBmpImage(masks.data(), masks.size(), &m));

    // The directory begins at byte 8 with its entry count, and entry n starts at 10 + 12 * n: type
    // at +2, count at +4, value at +8. So 10 + 8 is the width, 10 + 12 + 8 the height, 10 + 36 + 8
    // the strip offset and 10 + 48 + 8 the samples per pixel. With a strip count of 2 the value
    // field would hold the position of a list, not of the pixels.
    const struct {
        const char* what;
        Patch patch;
    } tiffCases[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(7); }},
        {"unknown byte order", [](Bytes& b) { b[0] = 'X'; }},
        {"directory beyond the file", [&](Bytes& b) { put32(b, 4, 0xFFFFFFF0u); }},
        {"directory at the last byte", [&](Bytes& b) { put32(b, 4, uint32_t(b.size() - 1)); }},
        {"too many entries", [](Bytes& b) { b[8] = 0xFF, b[9] = 0xFF; }},
        {"width 0", [&](Bytes& b) { put32(b, 10 + 8, 0); }},
        {"width beyond the limit", [&](Bytes& b) { put32(b, 10 + 8, 9000); }},
        {"height huge", [&](Bytes& b) { put32(b, 10 + 12 + 8, 0xFFFFFFFFu); }},
        {"strip beyond the file", [&](Bytes& b) { put32(b, 10 + 36 + 8, 0xFFFFFFF0u); }},
        {"strip one byte short", [](Bytes& b) { b.pop_back(); }},
        {"one sample", [&](Bytes& b) { put32(b, 10 + 48 + 8, 1); }},
        {"strip not inline", [&](Bytes& b) { put32(b, 10 + 36 + 4, 2); }},
        {"unknown type for the width", [](Bytes& b) { b[10 + 2] = 99; }},
    };
    for (const auto& c : tiffCases) {
        Bytes b = readerfix::Tiff(4, 4, 3);
        c.patch(b);
        plat::LogCapture log;
        Picture p;
        EXPECT_FALSE(ParseTiffImage(b.data(), b.size(), &p)) << c.what;
        EXPECT_EQ(p.pixels, nullptr) << c.what;
        EXPECT_TRUE(log.Contains("picture refused")) << c.what;
    }
}

// The context is created before the test body, because loading a texture needs one. Textures are
// locals of the tests, so they are destroyed while it still exists.
struct ReaderLoad : ::testing::Test {
    plat::ScopedTempUnit unit;
    gltest::GlTestContext gl;
    void SetUp() override { ASSERT_TRUE(gl.Create(4, 2)) << gl.Error(); }
};

TEST_F(ReaderLoad, ExtensionsDecideTheReader)
{
    // The same valid TIFF is stored under each name, so only the extension can make the
    // difference. Case is ignored, but the four-letter form is not accepted.
    const Bytes tif = readerfix::Tiff(4, 2, 3);
    const struct {
        const char* name;
        BOOL ok;
    } cases[] = {{"a.tif", TRUE}, {"b.TIF", TRUE}, {"c.tiff", FALSE}, {"d.png", FALSE}, {"noext", FALSE}};
    for (const auto& c : cases) {
        const auto path = PutFile(unit, c.name, tif);
        CTextureGL t;
        EXPECT_EQ(t.LoadBmpTiffFile(path.c_str(), GL_LINEAR), c.ok) << c.name;
    }
    CTextureGL t;
    EXPECT_FALSE(t.LoadBmpTiffFile(u"a.b", GL_LINEAR));
    EXPECT_FALSE(t.LoadBmpTiffFile(nullptr, GL_LINEAR));
    EXPECT_FALSE(t.LoadBmpTiffFile(u"\\ResidentFlash\\missing.bmp", GL_LINEAR));
}

TEST_F(ReaderLoad, BmpDepthsBecomeTheirGlFormats)
{
    // In a 5-5-5 BMP the spare bit is the top one, while GL's 5_5_5_1 keeps alpha in the lowest,
    // so those words must be rearranged. The 5-6-5 words already have GL's layout.
    const struct {
        const char* name;
        Bytes file;
        GLenum format, type;
        BOOL alpha;
        int code;
    } cases[] = {
        {"24.bmp", readerfix::Bmp(4, 2, 24), GL_RGB, GL_UNSIGNED_BYTE, FALSE, 3},
        {"32.bmp", readerfix::Bmp(4, 2, 32), GL_RGBA, GL_UNSIGNED_BYTE, TRUE, 4},
        {"565.bmp", readerfix::Bmp(4, 2, 16, true), GL_RGB, GL_UNSIGNED_SHORT_5_6_5, FALSE, 1},
        {"555.bmp", readerfix::Bmp(4, 2, 16, false), GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, TRUE, 2},
    };
    for (const auto& c : cases) {
        const auto path = PutFile(unit, c.name, c.file);
        CTextureGL t;
        CImageFile copy;
        ASSERT_TRUE(t.LoadBmpTiffFile(path.c_str(), GL_LINEAR, &copy)) << c.name;
        EXPECT_EQ(t.GetFormat(), c.format) << c.name;
        EXPECT_EQ(t.GetType(), c.type) << c.name;
        EXPECT_EQ(t.HasAlpha(), c.alpha) << c.name;
        EXPECT_EQ(copy.GetFormatFlag(), c.code) << c.name;
        // GL reports a format and type that do not go together only through its error flag, so the
        // upload itself is checked here.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    }
}

TEST_F(ReaderLoad, SixteenBitColoursComeOutRight)
{
    // One pixel each: X-5-5-5 red, bit-field 5-5-5 green, 5-6-5 blue.
    auto one = [](bool bitFields, bool masks555, uint16_t word) {
        Bytes b = readerfix::Bmp(1, 1, 16, bitFields, false, masks555);
        // The single pixel takes 2 bytes and its row is padded to 4, so the word starts 4 bytes
        // before the end, low byte first.
        b[b.size() - 4] = uint8_t(word), b[b.size() - 3] = uint8_t(word >> 8);
        return b;
    };
    // Each word has one channel full and the others empty: bits 10 to 14, 5 to 9 and 0 to 4. The
    // second shows that the masks are obeyed: read as 5-6-5, 0x03E0 would be 31 of 63 in green,
    // about 125 instead of 255.
    const struct {
        const char* name;
        Bytes file;
        uint8_t r, g, b;
    } cases[] = {
        {"x555.bmp", one(false, false, 0x7C00), 255, 0, 0},
        {"bf555.bmp", one(true, true, 0x03E0), 0, 255, 0},
        {"bf565.bmp", one(true, false, 0x001F), 0, 0, 255},
    };
    gltest::GlTestContext px;
    ASSERT_TRUE(px.Create(1, 1));
    for (const auto& c : cases) {
        CTextureGL t;
        ASSERT_TRUE(t.LoadBmpTiffFile(PutFile(unit, c.name, c.file).c_str(), GL_NEAREST)) << c.name;
        const Bytes rows = ReadTexture(px, t);
        EXPECT_EQ(rows[0], c.r) << c.name;
        EXPECT_EQ(rows[1], c.g) << c.name;
        EXPECT_EQ(rows[2], c.b) << c.name;
        // 0x7C00 has its top bit clear and must still come out opaque: the spare bit is not taken
        // as alpha.
        EXPECT_EQ(rows[3], 255) << c.name;
    }
}

TEST_F(ReaderLoad, BuiltInFrames)
{
    for (int id : {130, 136, 137}) {
        CTextureGL t;
        ASSERT_TRUE(t.LoadResource(id, u"tiff", GL_LINEAR)) << id; // the type name ignores case
        int w, h;
        t.GetSize(&w, &h);
        // A size equal to its own next power of two is itself a power of two.
        EXPECT_EQ(w, NextPow2(w));
        EXPECT_EQ(w, h);
        EXPECT_TRUE(t.HasAlpha());
        EXPECT_TRUE(t.LoadResource(id, u"TIFF", GL_LINEAR)); // already created
    }
    BYTE* px = nullptr;
    int w = 0, h = 0, bpp = 0;
    // The buffer passes to the caller, who must free it with free.
    ASSERT_TRUE(CTextureGL::ReadTiffResource(136, &px, &w, &h, &bpp));
    // A shadow: transparent at the rim, most opaque in the middle.
    EXPECT_EQ(px[3], 0);
    // The alpha byte of the centre pixel: h / 2 full rows, then w / 2 pixels of 4 bytes, plus 3.
    EXPECT_GT(px[(size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4 + 3], 100);
    std::free(px);
    CTextureGL t;
    // One wrong part at a time: an unknown id with a good type, then an id that loaded above with
    // a type that is not supported.
    EXPECT_FALSE(t.LoadResource(999, u"TIFF", GL_LINEAR));
    EXPECT_FALSE(t.LoadResource(136, u"PNG", GL_LINEAR));
}

} // namespace
