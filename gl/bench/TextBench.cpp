// A page's worth of captions per frame at 800 x 480 (software GL on a pbuffer): 40 captions of 20
// characters, each one GDI text output, a scan of its rectangle and one glDrawArrays of points,
// then glFinish. "FirstFrame" starts every iteration with fonts created afresh, so each glyph is
// rasterised by FreeType once in the measured frame; "Cached" draws with glyphs already
// rasterised. Font creation itself (96 sizes) is measured apart.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Gdi.h"

namespace {

std::vector<std::u16string> Captions() {
    static const char16_t* words[] = {u"Radio",     u"Media",  u"Phone",   u"Navigation", u"Settings",
                                      u"Bluetooth", u"Volume", u"Balance", u"Display",    u"Camera"};
    std::vector<std::u16string> out;
    for (int i = 0; i < 40; ++i) {
        std::u16string s = words[i % 10];
        s += u" ";
        s += static_cast<char16_t>(u'A' + i % 26);
        s += static_cast<char16_t>(u'0' + i / 10);
        s += u" ";
        s += words[(i * 7 + 3) % 10];
        while (s.size() < 20)
            s += u'.';
        s.resize(20);
        out.push_back(s);
    }
    return out;
}

struct Scene {
    gltest::GlTestContext gl;
    CTextGL text;
    std::vector<std::u16string> captions = Captions();
    bool ok = false;

    Scene() {
        ScreenMetrics::SetForTesting(800, 480);
        ok = gl.Create(800, 480);
        if (!ok) return;
        gl.SetupUiProjection();
        text.InitFonts(nullptr, 6, 480.0f * 1.7906977f / 800.0f);
        const GLfloat white[4] = {1, 1, 1, 1};
        text.SetColor(white, FALSE);
    }
    ~Scene() {
        CTextGL::ReleaseSharedState();
        ScreenMetrics::ResetForTesting();
    }
    // Four columns of ten captions.
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
        text.SetTextScale(0.75f, 0.75f); // font size 24, as a button's caption
        for (int i = 0; i < 40; ++i) {
            text.SetText(captions[i].c_str());
            text.SetPos(-390.0f + 195.0f * static_cast<float>(i % 4),
                        230.0f - 46.0f * static_cast<float>(i / 4), 0.0f, FALSE);
            text.Render();
        }
        glFinish();
    }
};

void BM_CaptionsFirstFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        CTextGL::ReleaseSharedState();
        scene.text.InitFonts(nullptr, 6, 480.0f * 1.7906977f / 800.0f);
        state.ResumeTiming();
        scene.Frame();
    }
}
BENCHMARK(BM_CaptionsFirstFrame)->Unit(benchmark::kMillisecond);

void BM_CaptionsCached(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    scene.Frame();
    for (auto _ : state)
        scene.Frame();
    state.counters["points"] = CTextGL::LastPointCount();
}
BENCHMARK(BM_CaptionsCached)->Unit(benchmark::kMillisecond);

void BM_InitFonts96Sizes(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        CTextGL::ReleaseSharedState();
        scene.text.InitFonts(nullptr, 6, 480.0f * 1.7906977f / 800.0f);
    }
}
BENCHMARK(BM_InitFonts96Sizes)->Unit(benchmark::kMillisecond);

// The GDI part alone: 40 captions drawn into an 800 x 480 5-6-5 bitmap, with a fresh font (every
// glyph rasterised) or the same font (glyphs cached).
void GdiCaptions(benchmark::State& state, bool freshFont) {
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bm = plat::CreateDib565(dc, 800, 480, &bits);
    HGDIOBJ oldBm = SelectObject(dc, bm);
    LOGFONT lf{};
    lf.lfHeight = -32;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::memcpy(lf.lfFaceName, u"Segoe UI", sizeof(u"Segoe UI"));
    HFONT font = CreateFontIndirect(&lf);
    SelectObject(dc, font);
    const std::vector<std::u16string> captions = Captions();
    for (auto _ : state) {
        if (freshFont) {
            state.PauseTiming();
            SelectObject(dc, GetStockObject(SYSTEM_FONT));
            DeleteObject(font);
            font = CreateFontIndirect(&lf);
            SelectObject(dc, font);
            state.ResumeTiming();
        }
        for (int i = 0; i < 40; ++i) {
            RECT rc{(i % 4) * 200, (i / 4) * 46, (i % 4) * 200 + 200, (i / 4) * 46 + 46};
            DrawText(dc, captions[i].c_str(), -1, &rc, DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS);
        }
    }
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SelectObject(dc, oldBm);
    DeleteObject(font);
    DeleteObject(bm);
    DeleteDC(dc);
}
void BM_GdiCaptionsFirstTime(benchmark::State& state) {
    GdiCaptions(state, true);
}
void BM_GdiCaptionsCached(benchmark::State& state) {
    GdiCaptions(state, false);
}
BENCHMARK(BM_GdiCaptionsFirstTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GdiCaptionsCached)->Unit(benchmark::kMicrosecond);

} // namespace
