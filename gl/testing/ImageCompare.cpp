/*
 * Moves RGBA images between memory, PNG files and window captures, and measures how far two of
 * them differ. libpng's simplified API does the file work, converting to and from four bytes per
 * pixel. ImagesMatch ties the parts together: it compares through CompareImages, applies the
 * allowed fraction, and can save the actual image when the match fails.
 */
#include "gl/testing/ImageCompare.h"

#include <cstdlib>

#include <png.h>

#include "platform/Screen.h"

namespace gltest {

bool WritePng(const std::string& path, const Image& image) {
    // libpng reads width x height x 4 bytes from the buffer without knowing its length, so a size
    // mismatch is refused here.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, Image& image) {
    image = Image{};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set before the buffer is sized: PNG_IMAGE_SIZE depends on the format, which until now
    // describes the file's own.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba = std::move(buf);
    return true;
}

bool CaptureWindow(HWND hWnd, Image& image) {
    plat::ScreenPixels shot;
    if (!plat::CaptureScreen(hWnd, shot)) return false;
    image.width = shot.width;
    image.height = shot.height;
    image.rgba = std::move(shot.rgba);
    return true;
}

bool WriteWindowPng(HWND hWnd, const std::string& path) {
    Image image;
    return CaptureWindow(hWnd, image) && WritePng(path, image);
}

CompareResult CompareImages(const Image& actual, const Image& expected, int tolerance, bool compareAlpha) {
    CompareResult r;
    r.sameSize = actual.width == expected.width && actual.height == expected.height &&
                 actual.rgba.size() == expected.rgba.size() &&
                 actual.rgba.size() == static_cast<size_t>(actual.width) * actual.height * 4;
    if (!r.sameSize) return r;
    const int channels = compareAlpha ? 4 : 3;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        // A pixel counts once, by its worst channel: with tolerance 2, differences of 1, 3 and 0
        // add one to differing and can raise maxDelta to 3.
        int worst = 0;
        for (int c = 0; c < channels; ++c) {
            int d = std::abs(int(actual.rgba[i + c]) - int(expected.rgba[i + c]));
            if (d > worst) worst = d;
        }
        if (worst > r.maxDelta) r.maxDelta = worst;
        if (worst > tolerance) ++r.differing;
    }
    return r;
}

bool ImagesMatch(const Image& actual, const Image& expected, int tolerance, double maxDifferingFraction,
                 const std::string& actualOutPath) {
    CompareResult r = CompareImages(actual, expected, tolerance);
    // A fraction of 0.01 on a 100 x 100 image lets 100 pixels differ; images of unequal size never
    // match.
    bool ok = r.Matches(maxDifferingFraction, static_cast<size_t>(expected.width) * expected.height);
    if (!ok && !actualOutPath.empty()) WritePng(actualOutPath, actual);
    return ok;
}

} // namespace gltest
