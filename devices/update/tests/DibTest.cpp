// CDib: bitmaps of the boot logo loaded, checked against their file and converted to 32-bit pixels
// top row first.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devices/update/Dib.h"
#include "platform/Unit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a bitmap file around pixels that are copied as given, so the caller supplies the row
// padding and may pass fewer bytes than the header claims. A negative h is stored as its two's
// complement and marks rows stored top first.
Bytes Bitmap(int w, int h, int bpp, const Bytes& pixels, uint32_t infoSize = 40, bool gap = false) {
    Bytes b(14 + infoSize, 0);
    b[0] = 'B', b[1] = 'M';
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    put32(10, 14 + infoSize);
    put32(14, infoSize);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, uint16_t(bpp));
    b.insert(b.end(), pixels.begin(), pixels.end());
    // Two bytes after the pixel area lengthen the file without changing the picture.
    if (gap) b.push_back(0), b.push_back(0);
    // The file size goes in last, once the pixels and the gap are part of the buffer.
    put32(2, uint32_t(b.size()));
    return b;
}

class Dib : public ::testing::Test {
  protected:
    std::u16string Put(const std::string& name, const Bytes& b) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before a test loads the file.
        std::ofstream(m_unit.Host("ResidentFlash/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return u"\\ResidentFlash\\" + std::u16string(name.begin(), name.end());
    }
    plat::ScopedTempUnit m_unit;
};

TEST_F(Dib, TwoByTwo24BitBottomUpConvertsTopRowFirst) {
    // Bottom row first: bottom (1,2,3)(4,5,6) pad, top (7,8,9)(10,11,12) pad.
    const Bytes px = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    CDib d;
    ASSERT_TRUE(d.Load(Put("a.bmp", Bitmap(2, 2, 24, px)).c_str()));
    ASSERT_TRUE(d.Convert24BottomUp());
    ASSERT_EQ(16u, d.GetNewDataSize());
    // Each 3-byte pixel gains a fourth byte of 0, the two padding bytes of each row are dropped
    // and the top row moves to the front.
    const Bytes want = {7, 8, 9, 0, 10, 11, 12, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(want, Bytes(d.GetNewBits(), d.GetNewBits() + 16));
    EXPECT_EQ(54u, d.GetNewFileHeader().bfOffBits);
    EXPECT_EQ(16u + 54u, d.GetNewFileHeader().bfSize);
}

TEST_F(Dib, TopDownAnd32Bit) {
    const Bytes px24 = {1, 2, 3, 0, 4, 5, 6, 0}; // 1 x 2, top row first (negative height)
    CDib d;
    ASSERT_TRUE(d.Load(Put("t.bmp", Bitmap(1, -2, 24, px24)).c_str()));
    ASSERT_TRUE(d.Convert24TopDown());
    // A one-pixel row is 3 bytes plus 1 of padding, as long as one converted pixel, so the output
    // equals the input when the rows keep their order.
    EXPECT_EQ((Bytes{1, 2, 3, 0, 4, 5, 6, 0}), Bytes(d.GetNewBits(), d.GetNewBits() + 8));
    Bytes px32(40 * 30 * 4);
    for (size_t i = 0; i < px32.size(); ++i)
        px32[i] = uint8_t(i / 160); // one value per row
    CDib e;
    ASSERT_TRUE(e.Load(Put("32.bmp", Bitmap(40, 30, 32, px32)).c_str()));
    // The file is 54 + 4800 = 4854 bytes, and this size is 56 less than that, while GetBitsLength
    // below counts from byte 54. With the two-byte gap further down, the same subtraction gives
    // 4800.
    EXPECT_EQ(4798u, e.GetDataSize());
    EXPECT_EQ(4800u, e.GetBitsLength()) << "the pixel area is whole";
    ASSERT_TRUE(e.Convert32BottomUp());
    Bytes flipped;
    // A row is 40 * 4 = 160 bytes; walking from row 29 down to 0 builds the expected top-first
    // picture.
    for (int row = 29; row >= 0; --row)
        flipped.insert(flipped.end(), px32.begin() + row * 160, px32.begin() + (row + 1) * 160);
    EXPECT_EQ(flipped, Bytes(e.GetNewBits(), e.GetNewBits() + 4800)) << "the file's last pixel included";
    CDib f;
    ASSERT_TRUE(f.Load(Put("32gap.bmp", Bitmap(40, 30, 32, px32, 40, true)).c_str()));
    EXPECT_EQ(4800u, f.GetDataSize());
    ASSERT_TRUE(f.Convert32BottomUp());
    EXPECT_EQ(29, f.GetNewBits()[0]) << "the file's last row comes first";
    EXPECT_EQ(0, f.GetNewBits()[29 * 160]);
}

TEST_F(Dib, RefusedAndDamagedFiles) {
    Bytes ba = Bitmap(2, 2, 24, Bytes(16, 1));
    ba[1] = 'A';
    CDib d;
    EXPECT_FALSE(d.Load(Put("ba.bmp", ba).c_str()));
    EXPECT_FALSE(d.Load(Put("tiny.bmp", Bytes{'B', 'M', 0, 0}).c_str()));
    EXPECT_FALSE(d.Load(u"\\ResidentFlash\\missing.bmp"));
    // An OS/2-style header of 108 bytes loads; its bits are taken from 40 bytes in.
    EXPECT_TRUE(d.Load(Put("v4.bmp", Bitmap(2, 2, 24, Bytes(16, 1), 108)).c_str()));
    // A header that claims far more pixels than the file holds converts what is there, no more.
    EXPECT_TRUE(d.Load(Put("short.bmp", Bitmap(800, 480, 24, Bytes(1000, 9))).c_str()));
    ASSERT_TRUE(d.Convert24BottomUp());
    EXPECT_EQ(800u * 480u * 4u, d.GetNewDataSize());
    // The file's first row is the bottom one, row 479 of the output. A full row takes 2400 bytes,
    // so the 1000 present fill only its first 333 pixels and a part of the next.
    const BYTE* bottomRow = d.GetNewBits() + size_t(479) * 800 * 4;
    EXPECT_EQ(9, bottomRow[0]);
    EXPECT_EQ(0, d.GetNewBits()[size_t(240) * 800 * 4]) << "rows the file lacks stay black";
    // Sizes no screen has are refused, not allocated.
    EXPECT_TRUE(d.Load(Put("huge.bmp", Bitmap(1 << 20, 1 << 20, 24, Bytes(16, 1))).c_str()));
    // Load accepts the header and the conversion refuses it: 2^40 pixels of 4 bytes would need
    // 2^42 bytes, more than a 32-bit size can hold.
    EXPECT_FALSE(d.Convert24BottomUp());
    EXPECT_TRUE(d.Load(Put("zero.bmp", Bitmap(0, 4, 24, Bytes(16, 1))).c_str()));
    EXPECT_FALSE(d.Convert24BottomUp());
}

TEST_F(Dib, SaveRawWritesTheBytes) {
    CDib d;
    EXPECT_FALSE(d.SaveRaw(u"\\ResidentFlash\\out.raw", "x", 1)) << "nothing loaded";
    ASSERT_TRUE(d.Load(Put("a.bmp", Bitmap(2, 2, 24, Bytes(16, 3))).c_str()));
    ASSERT_TRUE(d.Convert24BottomUp());
    ASSERT_TRUE(d.SaveRaw(u"\\ResidentFlash\\out.raw", d.GetNewBits(), d.GetNewDataSize()));
    std::ifstream in(m_unit.Host("ResidentFlash/out.raw"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(16u, bytes.size());
    // A loaded and converted picture leaves the missing volume as the reason for this failure.
    EXPECT_FALSE(d.SaveRaw(u"\\NoSuchVolume\\out.raw", d.GetNewBits(), 16));
}

} // namespace
