// The screenshots a running program writes with --screenshots: read back as RGB, and the newest of
// a folder.
#pragma once

#include <png.h>

#include <dirent.h>
#include <string>
#include <vector>

namespace e2e {

struct Shot {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(unsigned x, unsigned y) const { return &rgb[(y * width + x) * 3]; }
};

inline bool ReadShot(const std::string& path, Shot& shot) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    shot.width = image.width;
    shot.height = image.height;
    return true;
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
