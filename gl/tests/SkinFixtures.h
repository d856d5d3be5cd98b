// Skin files made in code: header and records, with hooks to damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skinfix {

using Bytes = std::vector<uint8_t>;

inline void Le32(Bytes& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes Header(int32_t count, const std::u16string& name = u"Test")
{
    Bytes o(72, 0);
    for (size_t i = 0; i < name.size() && i < 32; ++i) o[4 + 2 * i] = uint8_t(name[i]), o[5 + 2 * i] = uint8_t(name[i] >> 8);
    for (int i = 0; i < 4; ++i) o[68 + size_t(i)] = uint8_t(uint32_t(count) >> (8 * i));
    return o;
}

// A record whose pixels are all `fill` (pixel bytes = w x h x bpp, or `pixelBytes` when given).
inline void Record(Bytes& o, int32_t id, int32_t bpp, int32_t w, int32_t h, uint8_t fill, int64_t pixelBytes = -1)
{
    Le32(o, uint32_t(id));
    Le32(o, uint32_t(bpp));
    Le32(o, uint32_t(w));
    Le32(o, uint32_t(h));
    const size_t n = pixelBytes >= 0 ? size_t(pixelBytes) : size_t(w) * size_t(h) * size_t(bpp);
    o.insert(o.end(), n, fill);
}

} // namespace skinfix
