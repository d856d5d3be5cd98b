// The screenshots a running program writes with --screenshots: read back as RGB, and the newest of
// a folder.
#pragma once

#include <png.h>

#include <dirent.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

struct Shot {
    unsigned width = 0, height = 0;
    unsigned channels = 3; // 3 from ReadShot, 4 from ReadShotRgba
    std::vector<unsigned char> rgb;
    const unsigned char* At(unsigned x, unsigned y) const { return &rgb[(y * width + x) * channels]; }
};

inline bool ReadPngAs(const std::string& path, Shot& shot, png_uint_32 format, unsigned channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = format;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    shot.width = image.width;
    shot.height = image.height;
    shot.channels = channels;
    return true;
}

inline bool ReadShot(const std::string& path, Shot& shot) {
    return ReadPngAs(path, shot, PNG_FORMAT_RGB, 3);
}

// RGBA, for comparing with a reference image: an RGB read would blend its alpha into its colours.
inline bool ReadShotRgba(const std::string& path, Shot& shot) {
    return ReadPngAs(path, shot, PNG_FORMAT_RGBA, 4);
}

// Share of the pixels of the rectangle [left, right) x [top, bottom) whose colour channels differ
// by more than 8; 1 when the images do not both cover it.
inline double DifferentShare(const Shot& a, const Shot& b, unsigned left, unsigned top, unsigned right,
                             unsigned bottom) {
    if (right > a.width || right > b.width || bottom > a.height || bottom > b.height) return 1.0;
    size_t off = 0, all = 0;
    for (unsigned y = top; y < bottom; ++y)
        for (unsigned x = left; x < right; ++x) {
            const unsigned char* p = a.At(x, y);
            const unsigned char* q = b.At(x, y);
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(int(p[c]) - int(q[c])) > 8;
            off += differs;
            ++all;
        }
    return all ? static_cast<double>(off) / static_cast<double>(all) : 1.0;
}

// The newest "shot-NNNN.png" of the folder, empty when none.
inline std::string NewestShot(const std::string& dir) {
    std::string best;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind("shot-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".png" && n > best)
                best = n;
        }
        closedir(d);
    }
    return best.empty() ? best : dir + "/" + best;
}

} // namespace e2e
