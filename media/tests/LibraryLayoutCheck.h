// Checks of the library pages' drawn layout: where a part lands (the pixels that change when only
// that part is left out) and how far a list row's highlight reaches.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gl/ButtonGL.h"
#include "gl/SkinGL.h"
#include "gl/testing/ImageCompare.h"
#include "gl/testing/Wallpaper.h"

namespace librarytest {

// Screen rectangle, origin top-left, right and bottom exclusive.
struct Rect {
    int left, top, right, bottom;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "[" << r.left << ", " << r.top << ") - [" << r.right << ", " << r.bottom << ")";
}

// The bounds of the pixels that differ by more than 40 in a channel between two frames of the same
// size, and how many there are.
struct Changed {
    Rect box{1 << 30, 1 << 30, -1, -1};
    int count = 0;
};
inline Changed Difference(const gltest::Image& a, const gltest::Image& b, const Rect& within) {
    Changed c;
    for (int y = std::max(0, within.top); y < std::min(a.height, within.bottom); ++y)
        for (int x = std::max(0, within.left); x < std::min(a.width, within.right); ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            bool differs = false;
            for (int k = 0; k < 3; ++k)
                differs = differs || std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])) > 40;
            if (!differs) continue;
            ++c.count;
            c.box.left = std::min(c.box.left, x);
            c.box.top = std::min(c.box.top, y);
            c.box.right = std::max(c.box.right, x + 1);
            c.box.bottom = std::max(c.box.bottom, y + 1);
        }
    return c;
}

// A part of a page is drawn (some pixels) and every pixel of it lies inside `slot`: the pixels that
// change when `show`(false) leaves it out. `draw` draws the page once and reads the frame back.
inline void ExpectDrawnInside(const Rect& slot, const std::string& name,
                              const std::function<void(bool)>& show,
                              const std::function<gltest::Image()>& draw) {
    SCOPED_TRACE(name);
    const gltest::Image with = draw();
    show(false);
    const gltest::Image without = draw();
    show(true);
    ASSERT_EQ(with.width, without.width);
    const Changed c = Difference(with, without, Rect{0, 0, with.width, with.height});
    EXPECT_GT(c.count, 30) << "not drawn on screen";
    if (c.count == 0) return;
    EXPECT_GE(c.box.left, slot.left) << c.box << " outside " << slot;
    EXPECT_GE(c.box.top, slot.top) << c.box << " outside " << slot;
    EXPECT_LE(c.box.right, slot.right) << c.box << " outside " << slot;
    EXPECT_LE(c.box.bottom, slot.bottom) << c.box << " outside " << slot;
}

// The places of the library pages' buttons at 800 x 480 (left column 186 wide, bars 80 high, five
// bar buttons 122.8 wide), in the order "Playing", "Home", then the bar from the left.
inline Rect ButtonSlot(int i) {
    if (i == 0) return {0, 0, 186, 80};
    if (i == 1) return {0, 400, 186, 480};
    const int b = i - 2;
    return {186 + b * 614 / 5, 0, 186 + (b + 1) * 614 / 5 + 1, 80};
}
inline const char* const kButtonNames[7] = {"Playing", "Home", "Music", "Video", "Image", "Tracks", "Search"};

// The caption of `button` lies on the button's place in the layout.
inline void ExpectCaptionInside(CButtonGL& button, const Rect& slot, const std::string& name,
                                const std::function<gltest::Image()>& draw) {
    ExpectDrawnInside(
        slot, name + " caption", [&](bool on) { button.ShowCaption(on); }, draw);
}

// The wallpaper's colour shows at the corners of the screen and beside the list, where the page
// draws nothing else.
inline void ExpectWallpaperEverywhere(const gltest::Image& img, uint8_t r, uint8_t g, uint8_t b) {
    gltest::ExpectWallpaperAt(img, {{190, 478}, {400, 470}, {640, 470}, {700, 470}, {797, 478}}, r, g, b);
}

} // namespace librarytest
