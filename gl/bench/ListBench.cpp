// A full list page at 800 x 480 (software GL on a pbuffer): eight visible rows, each with an icon,
// a name and a sub line, the slider and the background, drawn at rest with glyphs cached, against a
// cleared frame measured in the same run; and 5,000 rows of Latin, Chinese and Arabic names added
// in sorted order (search keys, sort keys, letter counts and the ordered insert).
#include <benchmark/benchmark.h>

#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/testing/ListTestPage.h"

namespace {

struct Scene {
    gltest::GlTestContext gl;
    CSkinGL skin{nullptr, nullptr};
    CTextGL text;
    gltest::CListTestPage page;
    bool ok = false;

    Scene() {
        ScreenMetrics::SetForTesting(800, 480);
        ok = gl.Create(800, 480);
        if (!ok) return;
        gl.SetupUiProjection();
        text.InitFonts(nullptr, 6, 1.0f);
        text.SetShapingDisabled(0);
        // 55 px rows in a 440 px box: eight rows in view.
        ok =
            gltest::MakeListSkin(skin) && page.Build(&skin, &text, gltest::LongListNames(200), true, 55, 440);
        for (int i = 0; ok && i < 10; ++i)
            Frame();
    }
    ~Scene() {
        page.list.RemoveAll();
        CTextGL::ReleaseSharedState();
        CObjectGL::ReleaseShadowFrames();
        ScreenMetrics::ResetForTesting();
    }
    void Clear() {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
    }
    void Frame() {
        Clear();
        page.Render();
        glFinish();
    }
};

Scene* g_scene = nullptr;

Scene& TheScene() {
    if (!g_scene) g_scene = new Scene;
    return *g_scene;
}

void BM_ClearedFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        s.Clear();
        glFinish();
    }
}
BENCHMARK(BM_ClearedFrame)->Unit(benchmark::kMillisecond);

void BM_ListPageFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    int inView = 0;
    for (int i = 0; i < s.page.list.GetItemCount(); ++i)
        inView += s.page.list.GetItemAt(i)->IsInView() ? 1 : 0;
    state.counters["rows_in_view"] = inView;
    for (auto _ : state)
        s.Frame();
}
BENCHMARK(BM_ListPageFrame)->Unit(benchmark::kMillisecond);

void BM_InsertSorted(benchmark::State& state) {
    const auto names = gltest::LongListNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CListBoxGL box;
        ListBoxParams p{};
        p.width = 700;
        p.height = 440;
        p.itemHeight = 55;
        p.letterSearch = 1;
        box.Initialize(1, nullptr, &p, nullptr);
        for (size_t i = 0; i < names.size(); ++i)
            box.AddItemSorted(new CListItemGL(names[i].c_str(), nullptr, u"sub line", 0), static_cast<int>(i),
                              FALSE, TRUE);
        benchmark::DoNotOptimize(box.GetItemCount());
        state.PauseTiming();
        box.RemoveAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertSorted)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete g_scene;
    benchmark::Shutdown();
    return 0;
}
