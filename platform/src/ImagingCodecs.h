// Decoders behind the imaging factory: every codec decodes into R, G, B, A bytes, rows top first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Imaging.h"

namespace plat::imaging {

enum class Codec { None, Jpeg, Png, Gif, Bmp };

struct Header {
    Codec codec = Codec::None;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat native = PixelFormatUndefined;
    UINT flags = 0;
    GUID raw{};
};

struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> px; // width x height x 4
};

// Reads only the header. False for data of no known kind or a damaged header.
bool ProbeHeader(const uint8_t* data, size_t size, Header& out);
// Decodes the whole picture. JPEG decodes at the smallest of its scales M/8 whose result is still at
// least minWidth x minHeight (where the picture is that large), so small targets cost little.
bool Decode(const uint8_t* data, size_t size, const Header& header, uint32_t minWidth, uint32_t minHeight,
            Rgba& out);
// Scales with a tent filter that widens with the reduction (bilinear when enlarging).
void Resample(const Rgba& src, uint32_t width, uint32_t height, InterpolationHint hint, Rgba& dst);
// The JPEG scale numerator (of 8) Decode picks.
int JpegScaleFor(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight);

} // namespace plat::imaging
