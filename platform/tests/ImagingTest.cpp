/*
 * Runs pictures encoded in memory through the imaging factory, draws them into bitmaps of a chosen
 * pixel format and compares the bytes read back through LockBits. Two tests also call the scaling
 * and resampling functions directly, without COM objects. Factory and Ref release what they hold
 * when a test ends, even when an ASSERT leaves it early. The factory is declared before the Refs
 * that use it, so it is released after them.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "platform/Imaging.h"
#include "../src/ImagingCodecs.h"

namespace {

using fixtures::Bytes;
using fixtures::Px;

struct Factory {
    IImagingFactory* f = nullptr;
    // EXPECT is used because an ASSERT returns from its function with a value, which a constructor
    // cannot do. If creation fails, f stays null and the destructor skips it.
    Factory()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&f)),
                  S_OK);
    }
    ~Factory()
    {
        if (f) f->Release();
    }
};

// Owns an interface pointer for the length of a test.
template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        if (p) p->Release();
    }
    // Gives the address for a call to fill. It does not release a pointer already held, so pass it
    // only from an empty Ref.
    T** out() { return &p; }
    T* operator->() { return p; }
};

ImageInfo InfoOf(IImage* img)
{
    ImageInfo info{};
    EXPECT_EQ(img->GetImageInfo(&info), S_OK);
    return info;
}

// Copies w x h pixels into a buffer without row padding, stepping the source by its stride but
// taking only Width * bpp bytes of a row. Eight pixels at 24 bits give 24 bytes a row, whatever
// the stride. Callers can then index by pixel alone.
Bytes Locked(IBitmapImage* bmp, PixelFormat fmt, UINT w, UINT h)
{
    BitmapData d{};
    RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    EXPECT_EQ(bmp->LockBits(&r, ImageLockModeRead, fmt, &d), S_OK);
    Bytes out;
    const UINT bpp = GetPixelFormatSize(fmt) / 8;
    for (UINT y = 0; y < d.Height; ++y) {
        // The row number is made signed before multiplying, so a negative stride would also step
        // correctly.
        const auto* row = static_cast<const uint8_t*>(d.Scan0) + static_cast<ptrdiff_t>(y) * d.Stride;
        out.insert(out.end(), row, row + d.Width * bpp);
    }
    EXPECT_EQ(bmp->UnlockBits(&d), S_OK);
    return out;
}

TEST(Imaging, FactoryIsTheOnlyKnownClass)
{
    void* p = nullptr;
    // An interface id passed as a class id stands in for an unknown class; the next call has the
    // right class but an interface the factory does not offer.
    EXPECT_EQ(CoCreateInstance(IID_IImage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImage, &p), E_NOINTERFACE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // S_FALSE still counts as a successful initialisation, hence the two CoUninitialize calls.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
}

TEST(Imaging, PngWithAlphaIsArgbInBgraMemoryOrder)
{
    Factory fac;
    // The alpha values are 0, 60, 120, 180 in the first row and 1, 61, 121, 181 in the second. All
    // eight differ, so swapped rows or columns would show.
    const Bytes rgba = fixtures::MakeRgba(4, 2, [](uint32_t x, uint32_t y) { return Px{10, 20, 30, uint8_t(x * 60 + y)}; });
    const Bytes png = fixtures::EncodePng(rgba, 4, 2, true);
    Ref<IImage> img;
    ASSERT_EQ(fac.f->CreateImageFromBuffer(png.data(), UINT(png.size()), BufferDisposalFlagNone, img.out()), S_OK);
    const ImageInfo info = InfoOf(img.p);
    EXPECT_EQ(info.PixelFormat, PixelFormat32bppARGB);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_TRUE(info.Flags & ImageFlagsHasAlpha);
    Ref<IBitmapImage> bmp;
    ASSERT_EQ(fac.f->CreateBitmapFromImage(img.p, 4, 2, PixelFormat32bppARGB, InterpolationHintBilinear, bmp.out()), S_OK);
    const Bytes px = Locked(bmp.p, PixelFormat32bppARGB, 4, 2);
    // 4 x 2 pixels of 4 bytes. ASSERT, because the loop below indexes up to byte 31.
    ASSERT_EQ(px.size(), 32u);
    for (uint32_t i = 0; i < 8; ++i) {
        // The colour bytes come back whole even where alpha is 0, so the colours are not
        // premultiplied.
        EXPECT_EQ(px[i * 4 + 0], 30);
        EXPECT_EQ(px[i * 4 + 1], 20);
        EXPECT_EQ(px[i * 4 + 2], 10);
        EXPECT_EQ(px[i * 4 + 3], rgba[i * 4 + 3]) << i;
    }
}

TEST(Imaging, FormatsByKindAndMemoryOrders)
{
    Factory fac;
    const Bytes rgba = fixtures::MakeRgba(8, 8, [](uint32_t, uint32_t) { return Px{200, 100, 40, 255}; });
    const Bytes png = fixtures::EncodePng(rgba, 8, 8, false);
    const Bytes jpg = fixtures::EncodeJpeg(rgba, 8, 8, 100);
    const Bytes gif = fixtures::EncodeGif(8, 8, {Px{200, 100, 40, 255}}, [](uint32_t, uint32_t) { return uint8_t(0); });
    struct Case {
        const Bytes* data;
        PixelFormat native;
        // Largest allowed difference in a colour byte. JPEG is lossy even at quality 100, the
        // other two must match exactly.
        int tolerance;
    } cases[] = {{&png, PixelFormat24bppRGB, 0}, {&jpg, PixelFormat24bppRGB, 4}, {&gif, PixelFormat8bppIndexed, 0}};
    for (const Case& c : cases) {
        Ref<IImage> img;
        ASSERT_EQ(fac.f->CreateImageFromBuffer(c.data->data(), UINT(c.data->size()), BufferDisposalFlagNone, img.out()), S_OK);
        EXPECT_EQ(InfoOf(img.p).PixelFormat, c.native);
        Ref<IBitmapImage> rgb, bgr, w565;
        ASSERT_EQ(fac.f->CreateBitmapFromImage(img.p, 8, 8, PixelFormat24bppRGB, InterpolationHintBilinear, rgb.out()), S_OK);
        ASSERT_EQ(fac.f->CreateBitmapFromImage(img.p, 8, 8, PixelFormat24bppBGR, InterpolationHintBilinear, bgr.out()), S_OK);
        ASSERT_EQ(fac.f->CreateBitmapFromImage(img.p, 8, 8, PixelFormat16bppRGB565, InterpolationHintBilinear, w565.out()), S_OK);
        const Bytes a = Locked(rgb.p, PixelFormat24bppRGB, 8, 8);
        const Bytes b = Locked(bgr.p, PixelFormat24bppBGR, 8, 8);
        const Bytes w = Locked(w565.p, PixelFormat16bppRGB565, 8, 8);
        EXPECT_NEAR(a[0], 40, c.tolerance); // B first
        EXPECT_NEAR(a[2], 200, c.tolerance);
        EXPECT_NEAR(b[0], 200, c.tolerance); // R first
        EXPECT_NEAR(b[2], 40, c.tolerance);
        // The low byte comes first in memory. For 200, 100, 40 the fields are 25, 25 and 5, which
        // make the word 0xCB25 when the low bits are cut off; the tolerance of 1 leaves room for
        // rounding.
        const unsigned word = w[0] | (w[1] << 8);
        EXPECT_NEAR(int(word >> 11), 200 >> 3, 1);
        EXPECT_NEAR(int((word >> 5) & 63), 100 >> 2, 1);
        EXPECT_NEAR(int(word & 31), 40 >> 3, 1);
    }
}

TEST(Imaging, JpegScaledDecodingServesSmallTargets)
{
    using plat::imaging::JpegScaleFor;
    // The result is in eighths: the smallest scale at which both sides still cover the target. In
    // the third case 5/8 would give 1000 x 750, short of 1024 x 768, so 6 is expected.
    EXPECT_EQ(JpegScaleFor(1920, 1080, 128, 128), 1); // 240 x 135
    EXPECT_EQ(JpegScaleFor(800, 600, 128, 128), 2);   // 200 x 150
    EXPECT_EQ(JpegScaleFor(1600, 1200, 1024, 768), 6); // 1200 x 900
    EXPECT_EQ(JpegScaleFor(100, 60, 128, 128), 8);     // small pictures at full size
    EXPECT_EQ(JpegScaleFor(4000, 100, 128, 128), 8);   // the short side decides

    Factory fac;
    const Bytes rgba = fixtures::MakeRgba(1920, 1080, [](uint32_t x, uint32_t y) { return Px{uint8_t(x), uint8_t(y), 90, 255}; });
    const Bytes jpg = fixtures::EncodeJpeg(rgba, 1920, 1080, 80);
    Ref<IImage> img, thumb;
    ASSERT_EQ(fac.f->CreateImageFromBuffer(jpg.data(), UINT(jpg.size()), BufferDisposalFlagNone, img.out()), S_OK);
    // Asked for with 0 x 0, the thumbnail comes out at one eighth of the picture, the scale
    // checked above for a 128 x 128 target.
    ASSERT_EQ(img->GetThumbnail(0, 0, thumb.out()), S_OK);
    const ImageInfo ti = InfoOf(thumb.p);
    EXPECT_EQ(ti.Width, 240u);
    EXPECT_EQ(ti.Height, 135u);
    EXPECT_EQ(ti.PixelFormat, PixelFormat24bppRGB);
    Ref<IBitmapImage> bmp;
    // A thumbnail is an ordinary source image. The target has another aspect ratio, and the bitmap
    // must take exactly the size asked for.
    ASSERT_EQ(fac.f->CreateBitmapFromImage(thumb.p, 128, 64, PixelFormat16bppRGB565, InterpolationHintBilinear, bmp.out()), S_OK);
    SIZE s{};
    bmp->GetSize(&s);
    EXPECT_EQ(s.cx, 128);
    EXPECT_EQ(s.cy, 64);
}

TEST(Imaging, ResampleKeepsFlatAreasAndAveragesDownscales)
{
    plat::imaging::Rgba flat{16, 16, Bytes(16 * 16 * 4, 77)};
    plat::imaging::Rgba out;
    // Neither 16 to 5 nor 16 to 3 is a whole ratio, so this fails if the filter weights of an
    // output pixel do not add up to one. Alpha is 77 as well.
    plat::imaging::Resample(flat, 5, 3, InterpolationHintBilinear, out);
    for (uint8_t v : out.px) EXPECT_EQ(v, 77);
    // A 1-pixel checkerboard halved becomes mid grey, not one of the two colours.
    plat::imaging::Rgba checker{8, 8, fixtures::MakeRgba(8, 8, [](uint32_t x, uint32_t y) {
                                    const uint8_t v = (x + y) % 2 ? 255 : 0;
                                    return Px{v, v, v, 255};
                                })};
    plat::imaging::Resample(checker, 4, 4, InterpolationHintBilinear, out);
    // The exact mean is 127.5. The tolerance accepts 88 to 168, which leaves room for the filter
    // but shuts out 0 and 255.
    for (size_t i = 0; i < out.px.size(); i += 4) EXPECT_NEAR(out.px[i], 128, 40);
}

TEST(Imaging, DamagedDataIsRefused)
{
    Factory fac;
    const Bytes rgba = fixtures::MakeRgba(16, 16, [](uint32_t, uint32_t) { return Px{1, 2, 3, 255}; });
    const Bytes png = fixtures::EncodePng(rgba, 16, 16, true);
    const Bytes jpg = fixtures::EncodeJpeg(rgba, 16, 16);
    Bytes bmp(54, 0);
    // A 40-byte info header announcing 100 x 100 pixels at 24 bits, so 30000 bytes should follow
    // the 54 of the headers.
    bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = 100, bmp[22] = 100, bmp[28] = 24; // pixels missing
    // The PNG stops after the width in its header chunk, the JPEG after four bytes, and the GIF
    // inside its screen descriptor.
    const std::vector<Bytes> bad = {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes(png.begin(), png.begin() + 20),
                                    Bytes(jpg.begin(), jpg.begin() + 4), bmp, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}};
    for (const Bytes& b : bad) {
        Ref<IImage> img;
        EXPECT_NE(fac.f->CreateImageFromBuffer(b.data(), UINT(b.size()), BufferDisposalFlagNone, img.out()), S_OK);
        EXPECT_EQ(img.p, nullptr);
    }
    // A PNG cut inside its pixel data has a good header but fails to decode.
    Ref<IImage> cut;
    // The last 20 bytes are the 12-byte end chunk, the 4-byte checksum of the pixel data and the
    // last 4 bytes of that data.
    const Bytes half(png.begin(), png.begin() + static_cast<long>(png.size()) - 20);
    ASSERT_EQ(fac.f->CreateImageFromBuffer(half.data(), UINT(half.size()), BufferDisposalFlagNone, cut.out()), S_OK);
    Ref<IBitmapImage> bm;
    EXPECT_EQ(fac.f->CreateBitmapFromImage(cut.p, 16, 16, PixelFormat32bppARGB, InterpolationHintBilinear, bm.out()), E_FAIL);
    EXPECT_EQ(bm.p, nullptr);
}

TEST(Imaging, LockBitsChecksFormatAndRectangle)
{
    Factory fac;
    Ref<IBitmapImage> bmp;
    ASSERT_EQ(fac.f->CreateNewBitmap(10, 4, PixelFormat16bppRGB565, bmp.out()), S_OK);
    BitmapData d{};
    EXPECT_EQ(bmp->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &d), E_INVALIDARG);
    RECT outside{0, 0, 11, 4};
    EXPECT_EQ(bmp->LockBits(&outside, ImageLockModeRead, PixelFormat16bppRGB565, &d), E_INVALIDARG);
    // Right and bottom are exclusive: 6 - 2 = 4 pixels wide and 3 - 1 = 2 rows high.
    RECT part{2, 1, 6, 3};
    ASSERT_EQ(bmp->LockBits(&part, ImageLockModeRead, PixelFormat16bppRGB565, &d), S_OK);
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(d.Height, 2u);
    // The stride is that of the whole bitmap, 10 pixels of 2 bytes, not the 8 bytes of the locked
    // part. Callers must step rows by Stride.
    EXPECT_EQ(d.Stride, 20);
    EXPECT_EQ(bmp->LockBits(&part, ImageLockModeRead, PixelFormat16bppRGB565, &d), E_FAIL); // already locked
    EXPECT_EQ(bmp->UnlockBits(&d), S_OK);
    Ref<IBitmapImage> none;
    EXPECT_EQ(fac.f->CreateNewBitmap(0, 4, PixelFormat16bppRGB565, none.out()), E_INVALIDARG);
}

} // namespace
