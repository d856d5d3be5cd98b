// The home page's wallpaper in tests of the pages drawn over it: a texture in one colour, and a check
// that its colour shows where a page draws nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl/SkinGL.h"
#include "gl/testing/ImageCompare.h"

namespace gltest {

// A screen point, origin top-left.
struct Point {
    int x, y;
};

// The home page's wallpaper texture (2001, 800 x 512 as the home page makes it) in one colour.
inline void AddUniformWallpaper(CSkinGL& skin, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t(800) * 512 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    ASSERT_TRUE(skin.AddTexture(2001, px.data(), 800, 512, 4, FALSE, GL_LINEAR, 0));
}

inline const uint8_t* PixelOf(const Image& img, const Point& p) {
    return &img.rgba[(size_t(p.y) * size_t(img.width) + size_t(p.x)) * 4];
}

// The wallpaper's colour (within 24 a channel) shows at each of the points.
inline void ExpectWallpaperAt(const Image& img, const std::vector<Point>& points, uint8_t r, uint8_t g,
                              uint8_t b) {
    for (const Point& p : points) {
        const uint8_t* px = PixelOf(img, p);
        EXPECT_NEAR(r, px[0], 24) << "at " << p.x << ", " << p.y;
        EXPECT_NEAR(g, px[1], 24) << "at " << p.x << ", " << p.y;
        EXPECT_NEAR(b, px[2], 24) << "at " << p.x << ", " << p.y;
    }
}

// For a page that lays a symmetric backdrop (a vignette) over the wallpaper: each of the points
// right of the middle shows what its mirror image on the left shows (within 16 a channel), and that
// is not black.
inline void ExpectMirroredWallpaper(const Image& img, const std::vector<Point>& rightPoints) {
    for (const Point& p : rightPoints) {
        const Point mirror{img.width - 1 - p.x, p.y};
        const uint8_t* px = PixelOf(img, p);
        const uint8_t* left = PixelOf(img, mirror);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(left[k], px[k], 16) << "channel " << k << " at " << p.x << ", " << p.y << " against "
                                            << mirror.x << ", " << mirror.y;
        EXPECT_GT(int(left[0]) + left[1] + left[2], 120) << "dark at " << mirror.x << ", " << mirror.y;
    }
}

} // namespace gltest
