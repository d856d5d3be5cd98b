// Frame cost of the home page at 800 x 480 on Mesa's software renderer (pbuffer): one frame of the
// whole page (wallpaper, nine tiles with captions, status bar) as a still page draws it (its still
// picture and the status bar over it), the same drawn in full, the first frame after start (page
// built from the skin and the wallpaper file, glyphs rasterised anew), and a cleared screen
// measured in the same run for comparison. The time per iteration is the frame cost.
#include <memory>

#include <benchmark/benchmark.h>

#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/UnitFiles.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "home/PanelHome.h"
#include "home/StatusBarEx.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 480;

struct Scene {
    std::unique_ptr<plat::ScopedTempUnit> unit;
    gltest::GlTestContext gl;
    CSettingsStore settings;
    std::unique_ptr<CSkinGL> skin;
    CTextGL text;

    bool Open(benchmark::State& state) {
        RegisterBuiltInUnitFiles();
        unit = std::make_unique<plat::ScopedTempUnit>();
        ScreenMetrics::SetForTesting(kW, kH);
        if (!gl.Create(kW, kH)) {
            state.SkipWithError(gl.Error().c_str());
            return false;
        }
        gl.SetupUiProjection();
        settings.SetFloat(Settings::fBackLuminance, 0.8f);
        skin = std::make_unique<CSkinGL>(nullptr, &settings);
        if (!skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn")) {
            state.SkipWithError("no skin");
            return false;
        }
        text.InitFonts(skin.get(), 6, static_cast<float>(kH) * 1.7906977f / static_cast<float>(kW));
        return true;
    }
    ~Scene() {
        skin.reset();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        ScreenMetrics::ResetForTesting();
    }
    static void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * kW);
    }
};

struct Home {
    CStatusBarEx bar;
    CPanelHome page;
    explicit Home(Scene& s) {
        bar.Initialize(0, nullptr, s.skin.get(), &s.text, nullptr, nullptr, nullptr, nullptr, 0);
        page.Initialize(static_cast<int>(PANEL_ID_HOME), nullptr, s.skin.get(), &s.text, nullptr, nullptr,
                        nullptr, nullptr, 0);
        page.SetStatusBar(&bar);
        page.OnEnterPanel(0, 0, nullptr);
    }
};

void BM_ClearedScreen(benchmark::State& state) {
    Scene s;
    if (!s.Open(state)) return;
    for (auto _ : state) {
        Scene::Clear();
        glFinish();
    }
}
BENCHMARK(BM_ClearedScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HomeFrame(benchmark::State& state) {
    Scene s;
    if (!s.Open(state)) return;
    Home home(s);
    Scene::Clear();
    home.page.Render(); // glyphs rasterised once, as after the first frame of the program
    glFinish();
    for (auto _ : state) {
        Scene::Clear();
        home.page.Render();
        glFinish();
    }
}
BENCHMARK(BM_HomeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page drawn in full every frame, as after a change (a press, a tile update): its still
// picture turned off.
void BM_HomeFrameDrawnInFull(benchmark::State& state) {
    Scene s;
    if (!s.Open(state)) return;
    Home home(s);
    home.page.EnableStillCache(0);
    Scene::Clear();
    home.page.Render();
    glFinish();
    for (auto _ : state) {
        Scene::Clear();
        home.page.Render();
        glFinish();
    }
}
BENCHMARK(BM_HomeFrameDrawnInFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the page (wallpaper decoded twice, blurred once, tiles made) and drawing its first frame.
void BM_HomeFirstFrame(benchmark::State& state) {
    Scene s;
    if (!s.Open(state)) return;
    for (auto _ : state) {
        auto home = std::make_unique<Home>(s);
        Scene::Clear();
        home->page.Render();
        glFinish();
        state.PauseTiming();
        home.reset();
        // The next page makes its wallpaper textures and captions again.
        s.skin = std::make_unique<CSkinGL>(nullptr, &s.settings);
        s.skin->LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn");
        CTextGL::ReleaseSharedState();
        s.text.InitFonts(s.skin.get(), 6, static_cast<float>(kH) * 1.7906977f / static_cast<float>(kW));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
