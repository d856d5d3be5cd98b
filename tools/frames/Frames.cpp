// Draws the toolkit's built-in frame images as uncompressed RGBA TIFF files (one strip, inline
// tags): 136 and 137, the two soft shadow frames, and 130, a light highlight frame. The whole image
// is the nine-patch source: corners in the corners, edges between, the opaque middle as centre.
//
// usage: frames <output folder>     (writes 130.tif, 136.tif, 137.tif)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Frame {
    int id;
    int size;        // square, a power of two
    uint8_t r, g, b;
    double alpha;    // peak opacity 0..1
    bool ring;       // highlight ring instead of a filled shadow
};

// Soft rounded square: full opacity inside, falling smoothly to 0 at the image border.
std::vector<uint8_t> Draw(const Frame& f)
{
    std::vector<uint8_t> px(static_cast<size_t>(f.size) * f.size * 4);
    const double half = f.size / 2.0;
    const double radius = half * 0.75;
    const double inner = half - radius;
    for (int y = 0; y < f.size; ++y)
        for (int x = 0; x < f.size; ++x) {
            const double qx = std::max(std::abs(x + 0.5 - half) - inner, 0.0);
            const double qy = std::max(std::abs(y + 0.5 - half) - inner, 0.0);
            const double t = std::clamp(1.0 - std::sqrt(qx * qx + qy * qy) / radius, 0.0, 1.0);
            double a = t * t * (3 - 2 * t);
            if (f.ring) a = std::clamp(1.0 - std::abs(t - 0.5) * 4.0, 0.0, 1.0); // peak halfway out
            uint8_t* p = &px[(static_cast<size_t>(y) * f.size + x) * 4];
            p[0] = f.r, p[1] = f.g, p[2] = f.b;
            p[3] = static_cast<uint8_t>(std::lround(a * f.alpha * 255));
        }
    return px;
}

void Put16(std::vector<uint8_t>& o, unsigned v) { o.push_back(v & 0xFF), o.push_back((v >> 8) & 0xFF); }
void Put32(std::vector<uint8_t>& o, uint32_t v) { Put16(o, v & 0xFFFF), Put16(o, v >> 16); }

std::vector<uint8_t> Tiff(int w, int h, const std::vector<uint8_t>& rgba)
{
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t entries = 11;
    const uint32_t ifd = 8;
    const uint32_t bitsAt = ifd + 2 + entries * 12 + 4; // four 16-bit 8s after the directory
    const uint32_t pixelsAt = bitsAt + 8;
    const Entry e[entries] = {
        {256, 4, 1, static_cast<uint32_t>(w)},     // width
        {257, 4, 1, static_cast<uint32_t>(h)},     // height
        {258, 3, 4, bitsAt},                       // bits per sample 8, 8, 8, 8
        {259, 3, 1, 1},                            // no compression
        {262, 3, 1, 2},                            // RGB
        {273, 4, 1, pixelsAt},                     // the single strip
        {277, 3, 1, 4},                            // samples per pixel
        {278, 4, 1, static_cast<uint32_t>(h)},     // rows per strip
        {279, 4, 1, static_cast<uint32_t>(rgba.size())},
        {284, 3, 1, 1},                            // chunky
        {338, 3, 1, 2},                            // unassociated alpha
    };
    std::vector<uint8_t> o = {'I', 'I', 42, 0};
    Put32(o, ifd);
    Put16(o, entries);
    for (const Entry& x : e) {
        Put16(o, x.tag), Put16(o, x.type), Put32(o, x.count);
        if (x.type == 3 && x.count == 1) Put16(o, x.value), Put16(o, 0); // SHORT sits left-justified
        else Put32(o, x.value);
    }
    Put32(o, 0);
    for (int i = 0; i < 4; ++i) Put16(o, 8);
    o.insert(o.end(), rgba.begin(), rgba.end());
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: frames <output folder>\n");
        return 2;
    }
    const Frame frames[] = {
        {136, 64, 0, 0, 0, 0.62, false},
        {137, 32, 0, 0, 0, 0.40, false},
        {130, 64, 255, 255, 255, 0.85, true},
    };
    for (const Frame& f : frames) {
        const std::vector<uint8_t> file = Tiff(f.size, f.size, Draw(f));
        const std::string path = std::string(argv[1]) + "/" + std::to_string(f.id) + ".tif";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "frames: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
