// JPEG, PNG, GIF and BMP decoding into R, G, B, A bytes for the imaging factory.
#include "ImagingCodecs.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace plat::imaging {
namespace {

// Recognises a picture by its leading bytes, reads its size and format, decodes it to RGBA and
// scales the result. ProbeHeader fills a Header, and Decode follows the codec recorded there, so
// the two must be given the same bytes, probe first. Each codec has a header reader and a decoder
// that open and close their own library state, so nothing is kept between calls. The decoders
// apply TooLarge to the size they would produce before they allocate pixels; probing does not, so
// a picture can be identified and still fail to decode. Resample works on decoded pixels alone.
bool TooLarge(uint64_t w, uint64_t h) { return w == 0 || h == 0 || w * h > kImagingMaxDecodePixels; }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first, since a byte of 128 or more shifted by 24 would not
// fit an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// ---- JPEG -----------------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: JpegErrorExit casts the library's pointer to mgr back to the
    // whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so control jumps to the setjmp of the function
// that owns cinfo.
void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are dropped without stopping the decode, so damage the library can recover from still
// gives a picture.
void JpegSilence(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

// A bad stream ends in the caller's setjmp, with no message of the library's own.
void JpegQuietErrors(jpeg_decompress_struct& cinfo, JpegError& err)
{
    // The standard handlers are filled in first and three of them replaced; the other order would
    // undo the replacements.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilence;
    err.mgr.output_message = JpegNoMessage;
}

// Plain C-style bodies: nothing with a destructor lives across setjmp.
bool JpegHeader(const uint8_t* data, size_t size, Header& out)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegQuietErrors(cinfo, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    // YCCK counts as CMYK, and what is neither grey nor CMYK, including the usual YCbCr, is
    // reported as RGB.
    out.flags = cinfo.jpeg_color_space == JCS_GRAYSCALE ? ImageFlagsColorSpaceGRAY
                : (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
                    ? ImageFlagsColorSpaceCMYK
                    : ImageFlagsColorSpaceRGB;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes at scaleNum/8 of the full size. On success the caller owns *pixels and must release it
// with free; on failure the three outputs are left untouched.
bool JpegDecode(const uint8_t* data, size_t size, int scaleNum, uint8_t** pixels, uint32_t* w, uint32_t* h)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    // volatile because it changes between setjmp and longjmp; otherwise its value after the jump
    // is indeterminate and free could get a wrong pointer.
    uint8_t* volatile buf = nullptr;
    JpegQuietErrors(cinfo, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(buf);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The library does not turn CMYK into RGB, so those files come out as four ink channels and
    // are converted below. The rest is written directly as RGBA with full alpha.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = static_cast<unsigned>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    // Computes the scaled size before decoding starts, so the limit applies to the result: 4000 x
    // 3000 at 2/8 is checked as 1000 x 750.
    jpeg_calc_output_dimensions(&cinfo);
    if (TooLarge(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    buf = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
    if (!buf) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = buf + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (cmyk) {
        // Adobe writes inverted CMYK; without the marker the values are taken as stored.
        const bool inverted = cinfo.saw_Adobe_marker;
        // From here 255 means no ink, and black darkens each colour by multiplication: c = 200
        // with k = 128 gives 200 * 128 / 255 = 100. Values stored the other way round are flipped
        // first, so a stored 55 becomes 200.
        for (size_t i = 0; i < stride * cinfo.output_height; i += 4) {
            unsigned c = buf[i], m = buf[i + 1], y = buf[i + 2], k = buf[i + 3];
            if (!inverted) {
                c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
            }
            buf[i] = static_cast<uint8_t>(c * k / 255);
            buf[i + 1] = static_cast<uint8_t>(m * k / 255);
            buf[i + 2] = static_cast<uint8_t>(y * k / 255);
            buf[i + 3] = 255;
        }
    }
    // This can still raise an error, which frees buf through the setjmp branch, so the outputs are
    // set after it.
    jpeg_finish_decompress(&cinfo);
    *w = cinfo.output_width;
    *h = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    *pixels = buf;
    return true;
}

// ---- PNG ------------------------------------------------------------------------------------------

// The header read into img; on failure img is freed already.
bool PngBegin(png_image& img, const uint8_t* data, size_t size)
{
    std::memset(&img, 0, sizeof img);
    // libpng refuses an image structure whose version is not set or whose opaque pointer is not
    // null, hence the clearing before this.
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&img, data, size)) return true;
    png_image_free(&img);
    return false;
}

bool PngHeader(const uint8_t* data, size_t size, Header& out)
{
    png_image img;
    if (!PngBegin(img, data, size)) return false;
    out.width = img.width;
    out.height = img.height;
    // Before a format is requested, img.format describes the file. Alpha alone decides the native
    // format, so grey and palette pictures are also reported as 24 or 32 bit colour.
    const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    out.native = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    out.flags = ImageFlagsColorSpaceRGB | (alpha ? ImageFlagsHasAlpha : 0);
    png_image_free(&img);
    return true;
}

bool PngDecode(const uint8_t* data, size_t size, Rgba& out)
{
    png_image img;
    if (!PngBegin(img, data, size)) return false;
    if (TooLarge(img.width, img.height)) {
        png_image_free(&img);
        return false;
    }
    // Requesting RGBA here makes the final read convert grey, palette and 16-bit files to four
    // 8-bit channels.
    img.format = PNG_FORMAT_RGBA;
    out.width = img.width;
    out.height = img.height;
    out.px.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
    // Row stride 0 means tightly packed rows, matching the size of px. No background colour is
    // needed because alpha is kept in the output.
    const int ok = png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr);
    png_image_free(&img);
    return ok != 0;
}

// ---- GIF ------------------------------------------------------------------------------------------

struct MemReader {
    // A cursor over the caller's bytes, which are not copied. pos never exceeds size, so size -
    // pos in GifRead cannot wrap.
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies at most what is left; a count shorter than len is how giflib learns that the data has
// ended.
int GifRead(GifFileType* gif, GifByteType* buf, int len)
{
    auto* r = static_cast<MemReader*>(gif->UserData);
    if (len <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(len), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

bool GifHeader(const uint8_t* data, size_t size, Header& out)
{
    MemReader r{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, GifRead, &error);
    if (!gif) return false;
    // The size is that of the logical screen, not of the first frame, and GifDecode uses the same
    // one.
    out.width = static_cast<uint32_t>(std::max(0, gif->SWidth));
    out.height = static_cast<uint32_t>(std::max(0, gif->SHeight));
    out.native = PixelFormat8bppIndexed;
    out.flags = ImageFlagsColorSpaceRGB;
    DGifCloseFile(gif, &error);
    return out.width > 0 && out.height > 0;
}

// Draws the first frame onto a transparent canvas of the logical screen's size. r must live until
// DGifCloseFile because giflib reads through it.
bool GifDecode(const uint8_t* data, size_t size, Rgba& out)
{
    MemReader r{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, GifRead, &error);
    if (!gif) return false;
    bool ok = false;
    // The screen size is checked before DGifSlurp, which unpacks all frames even though one is
    // used.
    if (!TooLarge(static_cast<uint32_t>(std::max(0, gif->SWidth)), static_cast<uint32_t>(std::max(0, gif->SHeight))) &&
        DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        // A frame's own colour table takes precedence over the global one; with neither, the
        // decode fails.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        // Stays in force when the frame has no graphics control block. A plain zero would make
        // palette index 0 transparent.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        const uint32_t sw = static_cast<uint32_t>(gif->SWidth), sh = static_cast<uint32_t>(gif->SHeight);
        out.width = sw;
        out.height = sh;
        out.px.assign(static_cast<size_t>(sw) * sh * 4, 0);
        if (map && map->Colors) {
            const GifImageDesc& d = frame.ImageDesc;
            for (int y = 0; y < d.Height; ++y) {
                const int64_t dy = static_cast<int64_t>(d.Top) + y;
                // Frames may reach beyond the screen, so pixels outside are skipped: with Left 90
                // and Width 20 on a screen 100 wide, columns 10 to 19 are dropped.
                if (dy < 0 || dy >= sh) continue;
                for (int x = 0; x < d.Width; ++x) {
                    const int64_t dx = static_cast<int64_t>(d.Left) + x;
                    if (dx < 0 || dx >= sw) continue;
                    const int idx = frame.RasterBits[static_cast<size_t>(y) * d.Width + x];
                    // Transparent pixels and indices past the colour table leave the canvas at
                    // zero, that is, fully transparent.
                    if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
                    uint8_t* p = &out.px[(static_cast<size_t>(dy) * sw + dx) * 4];
                    p[0] = map->Colors[idx].Red;
                    p[1] = map->Colors[idx].Green;
                    p[2] = map->Colors[idx].Blue;
                    p[3] = 255;
                }
            }
            ok = true;
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// ---- BMP (uncompressed 8, 24 and 32 bits, bottom-up or top-down) ------------------------------------

struct BmpLayout {
    uint32_t offBits;
    int32_t width;
    int32_t height; // negative: top-down
    uint16_t bits;
    uint32_t compression;
    // Offset from the start of the data, as offBits is. Entries are four bytes each: blue, green,
    // red and one unused.
    uint32_t paletteOff;
    uint32_t paletteCount;
};

// Checks sizes, palette and pixel area against the data, so that BmpDecode can index without
// further bounds checks. On false, b may be partly filled.
bool BmpParse(const uint8_t* data, size_t size, BmpLayout& b)
{
    // 54 is the 14-byte file header plus the smallest accepted info header of 40, which covers the
    // fixed offsets read below.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t hdrSize = Le32(data + 14);
    if (hdrSize < 40 || 14ull + hdrSize > size) return false;
    b.offBits = Le32(data + 10);
    b.width = static_cast<int32_t>(Le32(data + 18));
    b.height = static_cast<int32_t>(Le32(data + 22));
    b.bits = Le16(data + 28);
    b.compression = Le32(data + 30);
    b.paletteOff = 14 + hdrSize;
    b.paletteCount = Le32(data + 46);
    // INT32_MIN has no positive counterpart in 32 bits; other negative heights mean top-down rows.
    if (b.width <= 0 || b.height == 0 || b.height == INT32_MIN) return false;
    if (b.compression != 0 && !(b.compression == 3 && b.bits == 32)) return false;
    if (b.bits != 8 && b.bits != 24 && b.bits != 32) return false;
    if (b.bits == 8) {
        // A count of zero stands for the full 256 colours, and larger counts are cut to what one
        // byte can index.
        if (b.paletteCount == 0 || b.paletteCount > 256) b.paletteCount = 256;
        if (b.paletteOff + 4ull * b.paletteCount > size) return false;
    }
    const uint64_t rows = static_cast<uint64_t>(b.height < 0 ? -static_cast<int64_t>(b.height) : b.height);
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(b.width) * b.bits + 31) / 32 * 4;
    // offBits is compared first so that the subtraction cannot wrap.
    return b.offBits <= size && stride * rows <= size - b.offBits;
}

bool BmpHeader(const uint8_t* data, size_t size, Header& out)
{
    BmpLayout b;
    if (!BmpParse(data, size, b)) return false;
    out.width = static_cast<uint32_t>(b.width);
    out.height = static_cast<uint32_t>(b.height < 0 ? -static_cast<int64_t>(b.height) : b.height);
    out.native = b.bits == 8 ? PixelFormat8bppIndexed : b.bits == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
    out.flags = ImageFlagsColorSpaceRGB;
    return true;
}

bool BmpDecode(const uint8_t* data, size_t size, Rgba& out)
{
    BmpLayout b;
    if (!BmpParse(data, size, b)) return false;
    const uint32_t w = static_cast<uint32_t>(b.width);
    const uint32_t h = static_cast<uint32_t>(b.height < 0 ? -static_cast<int64_t>(b.height) : b.height);
    if (TooLarge(w, h)) return false;
    const size_t stride = (static_cast<size_t>(w) * b.bits + 31) / 32 * 4;
    out.width = w;
    out.height = h;
    out.px.resize(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        // Bottom-up files store the lowest row first: with h = 3, output row 0 comes from stored
        // row 2.
        const uint32_t srcRow = b.height < 0 ? y : h - 1 - y;
        const uint8_t* s = data + b.offBits + stride * srcRow;
        uint8_t* d = &out.px[static_cast<size_t>(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x, d += 4) {
            if (b.bits == 8) {
                // An index past the palette takes the last colour; BmpParse has made sure that
                // there is at least one.
                const uint32_t i = std::min<uint32_t>(s[x], b.paletteCount - 1);
                const uint8_t* c = data + b.paletteOff + 4 * i;
                d[0] = c[2], d[1] = c[1], d[2] = c[0];
            } else {
                const uint8_t* c = s + x * (b.bits / 8);
                d[0] = c[2], d[1] = c[1], d[2] = c[0];
            }
            // The fourth byte of 32-bit pixels is ignored, in line with the RGB format BmpHeader
            // reports.
            d[3] = 255;
        }
    }
    return true;
}

// ---- resampling ------------------------------------------------------------------------------------

struct Tap {
    // Index of the first source pixel; the weights apply to it and its successors, all within the
    // source.
    uint32_t first;
    std::vector<int32_t> w; // weights scaled to 1 << 14, summing to it
};

// Builds, for each output position, the source pixels it draws on and their weights. Both lengths
// must be non-zero. Reducing 4 to 2, output 0 has its centre at 0.5 and radius 2, so pixels 0, 1
// and 2 weigh 0.75, 0.75 and 0.25 before they are normalised.
std::vector<Tap> Taps(uint32_t srcLen, uint32_t dstLen, bool nearest)
{
    std::vector<Tap> taps(dstLen);
    const double scale = static_cast<double>(srcLen) / dstLen;
    // When enlarging, radius 1 reaches the two neighbours; when reducing, it grows with the scale
    // so that no source pixel is skipped.
    const double radius = nearest ? 0.5 : std::max(1.0, scale);
    for (uint32_t i = 0; i < dstLen; ++i) {
        // Maps pixel centres, not edges. Enlarging 2 to 4, output 1 lands at 1.5 * 0.5 - 0.5 =
        // 0.25, three quarters pixel 0 and one quarter pixel 1.
        const double centre = (i + 0.5) * scale - 0.5;
        Tap& t = taps[i];
        if (nearest) {
            const int64_t s = std::clamp<int64_t>(static_cast<int64_t>((i + 0.5) * scale), 0, srcLen - 1);
            t.first = static_cast<uint32_t>(s);
            t.w.assign(1, 1 << 14);
            continue;
        }
        // The added and subtracted 1 leave out pixels exactly at the radius, whose weight would be
        // zero.
        int64_t lo = static_cast<int64_t>(std::floor(centre - radius)) + 1;
        int64_t hi = static_cast<int64_t>(std::ceil(centre + radius)) - 1;
        lo = std::clamp<int64_t>(lo, 0, srcLen - 1);
        // Using lo as the lower bound keeps at least one tap. Taps cut off at the borders are made
        // up for by dividing by sum.
        hi = std::clamp<int64_t>(hi, lo, srcLen - 1);
        std::vector<double> wf;
        double sum = 0;
        for (int64_t s = lo; s <= hi; ++s) {
            const double v = std::max(0.0, 1.0 - std::abs(s - centre) / radius);
            wf.push_back(v);
            sum += v;
        }
        if (sum <= 0) {
            wf.assign(wf.size(), 0.0);
            const int64_t nearestIdx = std::clamp<int64_t>(std::llround(centre), lo, hi);
            wf[static_cast<size_t>(nearestIdx - lo)] = 1.0;
            sum = 1.0;
        }
        t.first = static_cast<uint32_t>(lo);
        int32_t acc = 0;
        for (double v : wf) {
            const int32_t q = static_cast<int32_t>(std::lround(v / sum * (1 << 14)));
            t.w.push_back(q);
            acc += q;
        }
        // Put the rounding rest on the largest tap so flat areas stay exact.
        size_t big = 0;
        for (size_t k = 1; k < t.w.size(); ++k)
            if (t.w[k] > t.w[big]) big = k;
        // In the 4 to 2 example the rounded weights 7022, 7022 and 2341 add up to 16385, so the
        // first becomes 7021.
        t.w[big] += (1 << 14) - acc;
    }
    return taps;
}

} // namespace

// Tries the scales from small to large, rounding sizes up as libjpeg does. For 4000 x 3000 and a
// minimum of 800 x 600, 1/8 gives 500 x 375 and fails, 2/8 gives 1000 x 750 and is taken. A
// minimum beyond the picture's own size is lowered to that size, so nothing is enlarged.
int JpegScaleFor(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight)
{
    for (int num = 1; num < 8; ++num) {
        const uint64_t sw = (static_cast<uint64_t>(width) * num + 7) / 8;
        const uint64_t sh = (static_cast<uint64_t>(height) * num + 7) / 8;
        if (sw >= std::min(minWidth, width) && sh >= std::min(minHeight, height)) return num;
    }
    return 8;
}

bool ProbeHeader(const uint8_t* data, size_t size, Header& out)
{
    out = Header{};
    // The PNG signature test below reads eight bytes.
    if (!data || size < 8) return false;
    bool ok = false;
    if (data[0] == 0xFF && data[1] == 0xD8) {
        out.codec = Codec::Jpeg;
        out.raw = ImageFormatJPEG;
        // Set here because JpegHeader leaves the native format alone, unlike the other header
        // readers.
        out.native = PixelFormat24bppRGB;
        ok = JpegHeader(data, size, out);
    } else if (png_sig_cmp(data, 0, 8) == 0) {
        out.codec = Codec::Png;
        out.raw = ImageFormatPNG;
        ok = PngHeader(data, size, out);
    } else if (std::memcmp(data, "GIF8", 4) == 0) {
        out.codec = Codec::Gif;
        out.raw = ImageFormatGIF;
        ok = GifHeader(data, size, out);
    } else if (data[0] == 'B' && data[1] == 'M') {
        out.codec = Codec::Bmp;
        out.raw = ImageFormatBMP;
        ok = BmpHeader(data, size, out);
    }
    if (!ok || out.width == 0 || out.height == 0) {
        // Clears the codec and fields already set, so a failed probe leaves nothing that Decode
        // would act on.
        out = Header{};
        return false;
    }
    return true;
}

bool Decode(const uint8_t* data, size_t size, const Header& header, uint32_t minWidth, uint32_t minHeight,
            Rgba& out)
{
    out = Rgba{};
    switch (header.codec) {
    case Codec::Jpeg: {
        uint8_t* px = nullptr;
        uint32_t w = 0, h = 0;
        // The minimum size matters for JPEG alone; the other codecs decode at full size.
        const int num = JpegScaleFor(header.width, header.height, minWidth, minHeight);
        if (!JpegDecode(data, size, num, &px, &w, &h)) return false;
        out.width = w;
        out.height = h;
        out.px.assign(px, px + static_cast<size_t>(w) * h * 4);
        std::free(px);
        return true;
    }
    case Codec::Png: return PngDecode(data, size, out);
    case Codec::Gif: return GifDecode(data, size, out);
    case Codec::Bmp: return BmpDecode(data, size, out);
    case Codec::None: break;
    }
    return false;
}

// Filters rows first, then columns. src and dst must be different objects, since dst is cleared
// before src is read.
void Resample(const Rgba& src, uint32_t width, uint32_t height, InterpolationHint hint, Rgba& dst)
{
    dst.width = width;
    dst.height = height;
    dst.px.assign(static_cast<size_t>(width) * height * 4, 0);
    // An empty side leaves dst zeroed and keeps Taps from dividing by zero.
    if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return;
    if (src.width == width && src.height == height) {
        dst.px = src.px;
        return;
    }
    const bool nearest = hint == InterpolationHintNearestNeighbor;
    const std::vector<Tap> tx = Taps(src.width, width, nearest);
    const std::vector<Tap> ty = Taps(src.height, height, nearest);
    // Horizontal pass into 32-bit sums (scaled by 1 << 14), then vertical.
    std::vector<int32_t> mid(static_cast<size_t>(width) * src.height * 4);
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = &src.px[static_cast<size_t>(y) * src.width * 4];
        int32_t* m = &mid[static_cast<size_t>(y) * width * 4];
        for (uint32_t x = 0; x < width; ++x, m += 4) {
            const Tap& t = tx[x];
            // 32 bits are enough here: the weights sum to 16384, so a channel reaches at most 255
            // * 16384 = 4177920.
            int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            const uint8_t* p = s + static_cast<size_t>(t.first) * 4;
            for (int32_t wgt : t.w) {
                a0 += p[0] * wgt, a1 += p[1] * wgt, a2 += p[2] * wgt, a3 += p[3] * wgt;
                p += 4;
            }
            m[0] = a0, m[1] = a1, m[2] = a2, m[3] = a3;
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        const Tap& t = ty[y];
        uint8_t* d = &dst.px[static_cast<size_t>(y) * width * 4];
        // The weights are the same for all four channels, so the row is treated as width * 4
        // independent columns.
        for (uint32_t x = 0; x < width * 4; ++x) {
            int64_t acc = 0;
            const int32_t* m = &mid[static_cast<size_t>(t.first) * width * 4 + x];
            for (int32_t wgt : t.w) {
                // The second factor of 16384 takes the sum past 32 bits. Stepping m by one row of
                // mid stays in the same column and channel.
                acc += static_cast<int64_t>(*m) * wgt;
                m += static_cast<size_t>(width) * 4;
            }
            // Both passes scaled by 1 << 14, hence the shift by 28; adding half of that rounds to
            // nearest, and a flat 100 comes out as exactly 100.
            const int64_t v = (acc + (1ll << 27)) >> 28;
            d[x] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
}

} // namespace plat::imaging
