// Reference-image helpers for tests: PNG files of RGBA pixels and a comparison with tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace gltest {

// R, G, B, A bytes, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

bool WritePng(const std::string& path, const Image& image);
bool ReadPng(const std::string& path, Image& image);
// What the X server shows of the window's top-level window (overlays included).
bool CaptureWindow(HWND hWnd, Image& image);
bool WriteWindowPng(HWND hWnd, const std::string& path);

struct CompareResult {
    bool sameSize = false;
    // Pixels where some channel differs by more than the tolerance.
    size_t differing = 0;
    int maxDelta = 0;
    bool Matches(double maxDifferingFraction, size_t pixels) const {
        return sameSize &&
               static_cast<double>(differing) <= maxDifferingFraction * static_cast<double>(pixels);
    }
};
// Per-channel tolerance (0..255); alpha is compared only when compareAlpha is set.
CompareResult CompareImages(const Image& actual, const Image& expected, int tolerance,
                            bool compareAlpha = false);
// True when the images match within tolerance on all but maxDifferingFraction of the pixels. When they
// do not and actualOutPath is not empty, writes the actual image there for inspection.
bool ImagesMatch(const Image& actual, const Image& expected, int tolerance, double maxDifferingFraction,
                 const std::string& actualOutPath = std::string());

} // namespace gltest
