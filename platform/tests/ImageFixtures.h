// Test pictures made in code: PNG, JPEG and GIF encoded in memory from R, G, B, A pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// width x height R, G, B, A pixels from f(x, y) -> {r, g, b, a}.
struct Px {
    uint8_t r, g, b, a;
};
// Calls f once per pixel, row by row from the top, and packs the results without row padding, so
// pixel (x, y) starts at byte (y * w + x) * 4. With w = 4, pixel (1, 1) starts at byte 20. A zero
// width or height gives an empty buffer.
inline Bytes MakeRgba(uint32_t w, uint32_t h, const std::function<Px(uint32_t, uint32_t)>& f)
{
    Bytes out(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Px p = f(x, y);
            uint8_t* d = &out[(static_cast<size_t>(y) * w + x) * 4];
            d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
        }
    return out;
}

// Uses libpng's simplified API in two passes: the first call has no buffer and only works out the
// size, the second writes the file. An empty result means the second call failed.
inline Bytes EncodePng(const Bytes& rgba, uint32_t w, uint32_t h, bool alpha)
{
    png_image img;
    // libpng needs the structure zeroed before the version is set, above all its opaque pointer.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes src;
    // PNG_FORMAT_RGB means three bytes per pixel, so the alpha bytes are dropped into a second
    // buffer first.
    if (!alpha) {
        src.reserve(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgba.size(); i += 4) src.insert(src.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    const void* pixels = alpha ? static_cast<const void*>(rgba.data()) : static_cast<const void*>(src.data());
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, nullptr);
    Bytes out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, nullptr)) return {};
    // The second call stores the number of bytes really written in size.
    out.resize(size);
    return out;
}

// Alpha is ignored: JCS_EXT_RGBA, a libjpeg-turbo colour space, lets the compressor skip the
// fourth byte itself.
inline Bytes EncodeJpeg(const Bytes& rgba, uint32_t w, uint32_t h, int quality = 90)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // With a null pointer and size 0 the library allocates and grows the buffer, which the caller
    // must release with free.
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_RGBA;
    // Must follow the input colour space, from which the defaults are derived.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgba[static_cast<size_t>(c.next_scanline) * w * 4]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // mem and memSize hold the finished file only after jpeg_finish_compress.
    Bytes out(mem, mem + memSize);
    std::free(mem);
    return out;
}

// A GIF of w x h whose pixel (x, y) takes palette index idx(x, y); palette entries as R, G, B.
inline Bytes EncodeGif(uint32_t w, uint32_t h, const std::vector<Px>& palette,
                       const std::function<uint8_t(uint32_t, uint32_t)>& idx)
{
    Bytes out;
    auto writer = [](GifFileType* g, const GifByteType* buf, int len) -> int {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), buf, buf + len);
        return len;
    };
    int error = 0;
    GifFileType* g = EGifOpen(&out, writer, &error);
    if (!g) return {};
    // Entries past the given palette stay black. A GIF colour map needs a power of two entries,
    // here 256.
    std::vector<GifColorType> colors(256);
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifPutScreenDesc(g, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
    EGifPutImageDesc(g, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr);
    std::vector<GifPixelType> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) row[x] = idx(x, y);
        EGifPutLine(g, row.data(), static_cast<int>(w));
    }
    // Closing writes the GIF trailer, so out is complete only from here.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
}

inline bool WriteFileBytes(const std::string& path, const Bytes& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed even after a short write, and a failed final flush counts as failure too.
    return std::fclose(f) == 0 && ok;
}

} // namespace fixtures
