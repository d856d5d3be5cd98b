// The cost of a frame on the UI window (800 x 480, Mesa's software renderer under Xvfb) and what a
// still screen costs the process over 10 seconds. Run under xvfb-run.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "core/RenderSurfaceGL.h"
#include "platform/Display.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

// The frame of a still screen: clear, present, and the still period of a page.
class BenchSurface : public CRenderSurfaceGL {
  public:
    BOOL IsSourceOpened() override { return 0; }
    void RenderFrame() override {
        glClear(GL_COLOR_BUFFER_BIT);
        if (IsSwapEnabled()) Present();
        ++frames;
        SetFrameTimeout(500);
    }
    void OnKeyIdEvent(DWORD) override {}
    BOOL IsCurPanelVisible() override { return 1; }
    void InitGLState() override { InitScreenGLState(kWidth, kHeight); }
    void OnSurfaceCreated() override {}
    int frames = 0;
};

BenchSurface* g_surface = nullptr;

LRESULT BenchWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        if (g_surface) g_surface->RenderFrame();
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_TIMER:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

// One window and surface for the whole run.
struct Screen {
    HWND hWnd = nullptr;
    BenchSurface surface;
    bool ok = false;
    Screen() {
        WNDCLASS wc{};
        wc.lpfnWndProc = BenchWndProc;
        wc.lpszClassName = u"RenderBenchWnd";
        RegisterClass(&wc);
        hWnd = CreateWindow(u"RenderBenchWnd", u"bench", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                            nullptr, nullptr);
        plat::SyncDisplay();
        if (!hWnd) return;
        surface.Create(hWnd, nullptr, nullptr, nullptr, 0, 250);
        ok = surface.GetEGLSurface() != EGL_NO_SURFACE;
        g_surface = &surface;
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

void BM_EmptyFrame(benchmark::State& state) {
    Screen& s = TheScreen();
    if (!s.ok) {
        state.SkipWithError("no EGL window surface (run under xvfb-run)");
        return;
    }
    s.surface.EnableSwap(0); // keep the pacing thread's paints out of the measurement
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        s.surface.Present();
    }
    s.surface.EnableSwap(1);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_PresentUnchanged(benchmark::State& state) {
    Screen& s = TheScreen();
    if (!s.ok) {
        state.SkipWithError("no EGL window surface (run under xvfb-run)");
        return;
    }
    s.surface.EnableSwap(0);
    for (auto _ : state)
        s.surface.Present();
    s.surface.EnableSwap(1);
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMillisecond);

double CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// The message loop on a still screen for 10 s: the pacing thread's timeouts are the only paints.
void BM_StillScreen10s(benchmark::State& state) {
    Screen& s = TheScreen();
    if (!s.ok) {
        state.SkipWithError("no EGL window surface (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        int frames0 = s.surface.frames;
        double cpu0 = CpuMs();
        SetTimer(s.hWnd, 1, 10000, nullptr);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
        KillTimer(s.hWnd, 1);
        state.counters["cpu_ms"] = CpuMs() - cpu0;
        state.counters["paints"] = s.surface.frames - frames0;
    }
}
BENCHMARK(BM_StillScreen10s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
