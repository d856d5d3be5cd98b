// Shared pieces of the image and button tests: a small pbuffer with the screen projection, the
// screen metrics of the same size, procedural textures, a notification recorder and reference
// images in gl/tests/ref/ (MIREVO_UPDATE_REFS=1 writes them instead of comparing).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ControlGL.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/testing/ImageCompare.h"
#include "gl/tests/RefImages.h"

namespace widgettest {

struct Notice {
    int id;
    int code;
};

inline void Record(int idControl, int wMsg, int, void*, void* user) {
    static_cast<std::vector<Notice>*>(user)->push_back({idControl, wMsg});
}

inline int CountCode(const std::vector<Notice>& v, int code) {
    int n = 0;
    for (const Notice& x : v)
        n += x.code == code;
    return n;
}

// A w x h RGBA picture: a vertical gradient from top to bottom colour with a 2-pixel border.
inline std::vector<uint8_t> Gradient(int w, int h, const uint8_t top[3], const uint8_t bottom[3],
                                     const uint8_t border[3]) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            // Row 0 is the bottom of the texture.
            for (int c = 0; c < 3; ++c)
                p[c] =
                    edge ? border[c] : static_cast<uint8_t>(bottom[c] + (top[c] - bottom[c]) * y / (h - 1));
            p[3] = 255;
        }
    return px;
}

class WidgetTest : public ::testing::Test {
  protected:
    static constexpr int kW = 256;
    static constexpr int kH = 96;

    void SetUp() override {
        ScreenMetrics::SetForTesting(kW, kH);
        ASSERT_TRUE(gl.Create(kW, kH)) << gl.Error();
        gl.SetupUiProjection();
        Clear();
    }
    void TearDown() override {
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        ScreenMetrics::ResetForTesting();
    }
    void Clear() {
        glClearColor(0.15f, 0.15f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
    gltest::Image Read() {
        gltest::Image img;
        img.width = kW;
        img.height = kH;
        img.rgba = gl.ReadPixels();
        return img;
    }
    void ExpectMatchesReference(const std::string& name) { reftest::ExpectMatchesReference(Read(), name); }
    uint32_t Px(int x, int y) { return gl.PixelAt(x, y); }

    gltest::GlTestContext gl;
};

} // namespace widgettest
