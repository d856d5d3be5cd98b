// BMP and TIFF files made in code for the reader tests and the fuzz drivers.
#pragma once

#include <cstdint>
#include <vector>

namespace readerfix {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& o, unsigned v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); }
inline void Le32(Bytes& o, uint32_t v) { Le16(o, v & 0xFFFF), Le16(o, v >> 16); }
inline void Be16(Bytes& o, unsigned v) { o.push_back(uint8_t(v >> 8)), o.push_back(uint8_t(v)); }
inline void Be32(Bytes& o, uint32_t v) { Be16(o, v >> 16), Be16(o, v & 0xFFFF); }

// A bottom-up (or top-down) BMP of w x h whose pixel bytes come from px(x, y, channel); rows padded
// to 4 bytes as the format wants. bits 16 with bitFields adds the three masks (565 or 555).
inline Bytes Bmp(int w, int h, int bits, bool bitFields = false, bool topDown = false, bool masks555 = false)
{
    const int bpp = bits / 8;
    const uint32_t stride = (uint32_t(w) * uint32_t(bpp) + 3) & ~3u;
    const uint32_t off = 54 + (bitFields ? 12 : 0);
    Bytes o = {'B', 'M'};
    Le32(o, off + stride * uint32_t(h));
    Le32(o, 0);
    Le32(o, off);
    Le32(o, 40);
    Le32(o, uint32_t(w));
    Le32(o, uint32_t(topDown ? -h : h));
    Le16(o, 1);
    Le16(o, unsigned(bits));
    Le32(o, bitFields ? 3 : 0);
    Le32(o, stride * uint32_t(h));
    for (int i = 0; i < 4; ++i) Le32(o, 0);
    if (bitFields) {
        Le32(o, masks555 ? 0x7C00 : 0xF800);
        Le32(o, masks555 ? 0x03E0 : 0x07E0);
        Le32(o, 0x001F);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) o.push_back(uint8_t(16 * y + 4 * x + c)); // file row y
        for (uint32_t p = uint32_t(w * bpp); p < stride; ++p) o.push_back(0xEE);
    }
    return o;
}

// A TIFF with one strip of w x h pixels of spp 8-bit samples (sample value 16 y + 4 x + s for the
// file's row y). shortValues writes width, height and samples per pixel as SHORT (type 3).
inline Bytes Tiff(int w, int h, int spp, bool bigEndian = false, bool shortValues = false)
{
    Bytes o;
    auto u16 = [&](unsigned v) { bigEndian ? Be16(o, v) : Le16(o, v); };
    auto u32 = [&](uint32_t v) { bigEndian ? Be32(o, v) : Le32(o, v); };
    o.push_back(bigEndian ? 'M' : 'I');
    o.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    const unsigned entries = 5;
    const uint32_t strip = 8 + 2 + entries * 12 + 4;
    u16(entries);
    auto entry = [&](unsigned tag, bool asShort, uint32_t value) {
        u16(tag);
        u16(asShort ? 3 : 4);
        u32(1);
        if (asShort) u16(value), u16(0);
        else u32(value);
    };
    entry(256, shortValues, uint32_t(w));
    entry(257, shortValues, uint32_t(h));
    entry(259, true, 1); // no compression: ignored by the reader
    entry(273, false, strip);
    entry(277, shortValues, uint32_t(spp));
    u32(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < spp; ++s) o.push_back(uint8_t(16 * y + 4 * x + s));
    return o;
}

} // namespace readerfix
