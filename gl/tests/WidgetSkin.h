// Shared pieces of the widget tests: a 480 x 320 pbuffer with the screen projection and metrics of
// the same size, the virtual clock, a skin of drawn test images under the ids the widgets use, a
// settings word table the skin reads, a text object and a notification recorder.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/RefImages.h"
#include "platform/Kernel.h"

namespace wskin {

enum Shape { RECT, DISC, RING, BAR_RIGHT, BAR_UP, ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT };

// A w x h RGBA picture of a shape in a colour; transparent elsewhere. Row 0 is the texture's bottom.
inline std::vector<uint8_t> Picture(int w, int h, Shape shape, uint32_t rgb, int thickness = 6) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    const float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f, r = std::min(w, h) / 2.0f - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            bool in = false;
            switch (shape) {
            case RECT:
                in = x >= 1 && y >= 1 && x < w - 1 && y < h - 1;
                break;
            case DISC:
                in = d <= r;
                break;
            case RING:
                in = d <= r && d >= r - thickness;
                break;
            case BAR_RIGHT:
                in = x >= cx && std::fabs(dy) <= thickness / 2.0f;
                break;
            case BAR_UP:
                in = y >= cy && y <= cy + (h / 2 - 4) && std::fabs(dx) <= thickness / 2.0f;
                break;
            case ARROW_UP:
                in = y > h / 4 && y < 3 * h / 4 && std::fabs(dx) <= (3 * h / 4 - y) / 1.5f;
                break;
            case ARROW_DOWN:
                in = y > h / 4 && y < 3 * h / 4 && std::fabs(dx) <= (y - h / 4) / 1.5f;
                break;
            case ARROW_LEFT:
                in = x > w / 4 && x < 3 * w / 4 && std::fabs(dy) <= (x - w / 4) / 1.5f;
                break;
            case ARROW_RIGHT:
                in = x > w / 4 && x < 3 * w / 4 && std::fabs(dy) <= (3 * w / 4 - x) / 1.5f;
                break;
            }
            if (!in) continue;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = uint8_t(rgb >> 16);
            p[1] = uint8_t(rgb >> 8);
            p[2] = uint8_t(rgb);
            p[3] = 255;
        }
    return px;
}

inline DWORD ReadWord(void* words, int index) {
    return static_cast<const DWORD*>(words)[index];
}

class WidgetGlTest : public ::testing::Test {
  protected:
    // The surface and screen size; a fixture may change them before SetUp.
    int kW = 480;
    int kH = 320;

    void SetUp() override {
        ScreenMetrics::SetForTesting(kW, kH);
        ASSERT_TRUE(gl.Create(kW, kH)) << gl.Error();
        gl.SetupUiProjection();
        plat::UseVirtualClock(10000);
        skin.SetSettingReader(ReadWord);
        ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
        Add(80, 48, 48, ARROW_DOWN, 0xFFFFFF);
        Add(81, 48, 48, ARROW_UP, 0xFFFFFF);
        Add(82, 48, 48, ARROW_LEFT, 0xFFFFFF);
        Add(83, 48, 48, ARROW_RIGHT, 0xFFFFFF);
        Add(85, 64, 64, DISC, 0x3050A0);
        Add(86, 64, 64, DISC, 0xC07020);
        Add(341, 96, 24, RECT, 0xFFFFFF);
        Add(342, 128, 64, RECT, 0x202838);
        Add(359, 256, 256, RING, 0x8090A0);
        Add(361, 256, 256, BAR_RIGHT, 0xFF4020);
        Add(362, 512, 512, RECT, 0x6080C0);
        Add(612, 256, 8, RECT, 0x70D070);
        Add(613, 40, 40, DISC, 0xF0F0F0);
        // The clock: face, hands pointing up, buttons, icons; the calendar's buttons.
        Add(900, 200, 200, RING, 0xC0C0C0, 8);
        Add(901, 200, 200, BAR_UP, 0xFFFFFF, 10);
        Add(902, 200, 200, BAR_UP, 0x80C0FF, 6);
        Add(903, 200, 200, BAR_UP, 0xFF3030, 2);
        Add(904, 96, 80, RECT, 0x304060);
        Add(905, 96, 80, RECT, 0x806030);
    }
    void TearDown() override {
        plat::UseRealClock();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        ScreenMetrics::ResetForTesting();
    }
    void Add(int id, int w, int h, Shape shape, uint32_t rgb, int thickness = 6) {
        const std::vector<uint8_t> px = Picture(w, h, shape, rgb, thickness);
        ASSERT_TRUE(skin.AddTexture(id, px.data(), w, h, 4, FALSE, GL_LINEAR, 0)) << id;
    }
    void Clear() {
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
    void Frame(CObjectGL& o) {
        Clear();
        o.Render();
    }
    gltest::Image Read() { return gl.ReadImage(); }
    void ExpectMatchesReference(const std::string& name) { reftest::ExpectMatchesReference(Read(), name); }

    // The context outlives the skin and the text object, which free GL names.
    gltest::GlTestContext gl;
    DWORD words[200] = {};
    CSkinGL skin{nullptr, words};
    CTextGL text;
};

struct Notice {
    int id;
    int code;
    int wPara;
};
inline void Record(int idControl, int wMsg, int wPara, void*, void* user) {
    static_cast<std::vector<Notice>*>(user)->push_back({idControl, wMsg, wPara});
}

} // namespace wskin
