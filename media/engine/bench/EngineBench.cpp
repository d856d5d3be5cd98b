// Decoding cost of the engine against Debian's ffmpeg, and the latency from Open to the first
// playing state. The engine plays to the clock sink unpaced (as fast as it decodes); ffmpeg
// decodes the same file to its null muxer ("ffmpeg -i FILE -f null -"). CPU times are the
// process's (engine) and the child's (ffmpeg), both user + system.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "media/engine/CSRMedia.h"
#include "media/engine/EngineTesting.h"
#include "platform/Windows.h"

// POSIX leaves it to the program to declare this variable. It passes the current environment on to
// the ffmpeg child.
extern char** environ;

namespace {

constexpr UINT kMsg = 0x891F;
// Counted by Proc while PumpUntil dispatches messages, and set back to 0 by the benchmarks before
// each wait.
int g_playing = 0, g_complete = 0;
ICMMedia* g_root = nullptr;

// The message carries a CMEvent pointer in its WPARAM. Both fields must be read before FreeEvent,
// which deletes the event, and the root that made it has to be the one that takes it back.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kMsg) {
        auto* e = reinterpret_cast<CMEvent*>(w);
        if (e->id == CM_EVENT_COMPLETE) ++g_complete;
        if (e->id == CM_EVENT_STATE_CHANGED && e->parameter == CM_STATE_PLAYING) ++g_playing;
        g_root->FreeEvent(e);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Sets up a temporary unit holding the engine library and the test media, then loads the library,
// creates the root and opens a window for its events. The files must be in place before
// LoadLibrary and before a player opens a path.
struct Engine {
    plat::ScopedTempUnit unit;
    HMODULE module = nullptr;
    PFN_CSRMediaSetFaults faults = nullptr;
    HWND wnd = nullptr;
    Engine() {
        namespace fs = std::filesystem;
        fs::create_directories(unit.Host("Windows"));
        fs::copy_file(MIREVO_CSRMEDIA_SO, unit.Host("Windows/CSRMedia.so"));
        fs::create_directories(unit.Host("ResidentFlash/Media"));
        for (const auto& f : fs::directory_iterator(MIREVO_TEST_MEDIA))
            fs::copy_file(f.path(), unit.Host("ResidentFlash/Media/" + f.path().filename().string()));
        module = LoadLibrary(CSR_MEDIA_LIBRARY);
        auto create = reinterpret_cast<PFN_CSRCreateMedia>(GetProcAddress(module, CSR_MEDIA_ENTRY));
        faults = reinterpret_cast<PFN_CSRMediaSetFaults>(GetProcAddress(module, "CSRMediaSetFaults"));
        create(&g_root);
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"EngineBench";
        RegisterClass(&wc);
        wnd =
            CreateWindowEx(0, u"EngineBench", u"bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    ~Engine() {
        DestroyWindow(wnd);
        g_root->Release();
        // Comes last, because releasing the root still runs code from the library.
        FreeLibrary(module);
    }
    // Takes the counter by reference, since Proc changes it during DispatchMessage. It returns at
    // once if the value is already reached, and early if GetMessage returns 0 for a quit message.
    void PumpUntil(const int& counter, int value) {
        MSG m;
        while (counter < value && GetMessage(&m, nullptr, 0, 0))
            DispatchMessage(&m);
    }
};

// Built on first use, so a run with only the ffmpeg benchmarks never loads the engine. The engine
// benchmarks call it ahead of their loops, which keeps the setup out of the timings.
Engine& E() {
    static Engine* e = new Engine;
    return *e;
}

// Adds user and system time in milliseconds: 1 s of user time and 250000 microseconds of system
// time give 1250.
double CpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void EngineDecode(benchmark::State& state, const char* file) {
    Engine& e = E();
    // Must follow E(), which loads the library and fills in this pointer. It replaces any switches
    // taken from the environment when the root was created.
    e.faults("unpaced");
    std::u16string path = u"\\ResidentFlash\\Media\\" + plat::FromUtf8(file);
    double cpu = 0;
    for (auto _ : state) {
        double c0 = CpuMs(RUSAGE_SELF);
        ICMPlayer* p = nullptr;
        g_root->CreatePlayer(&p);
        ICMEventNotify* n = nullptr;
        p->QueryInterface(IID_ICMEventNotify, reinterpret_cast<void**>(&n));
        n->SetNotifyWindow(e.wnd, kMsg, 0);
        p->Open(path.c_str());
        // Without this the count from the previous iteration would end the wait immediately.
        g_complete = 0;
        p->Play();
        e.PumpUntil(g_complete, 1);
        n->Release();
        p->Release();
        cpu += CpuMs(RUSAGE_SELF) - c0;
    }
    // Clears the switch again, so that later benchmarks such as OpenToPlaying run at normal speed.
    e.faults("");
    // Average per iteration: 600 ms over 3 iterations is reported as 200.
    state.counters["cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

void FfmpegDecode(benchmark::State& state, const char* file) {
    std::string path = std::string(MIREVO_TEST_MEDIA) + "/" + file;
    double cpu = 0;
    for (auto _ : state) {
        // The total for children grows only when a child has been waited for, so the second
        // reading has to come after waitpid.
        double c0 = CpuMs(RUSAGE_CHILDREN);
        const char* argv[] = {"ffmpeg", "-nostdin",   "-loglevel", "error", "-threads", "4",
                              "-i",     path.c_str(), "-f",        "null",  "-",        nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("ffmpeg is not installed");
            return;
        }
        int st = 0;
        waitpid(pid, &st, 0);
        cpu += CpuMs(RUSAGE_CHILDREN) - c0;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
}

// Open (synchronous) to the first CM_EVENT_STATE_CHANGED(4), paced by the real clock.
void OpenToPlaying(benchmark::State& state, const char* file) {
    Engine& e = E();
    std::u16string path = u"\\ResidentFlash\\Media\\" + plat::FromUtf8(file);
    for (auto _ : state) {
        ICMPlayer* p = nullptr;
        g_root->CreatePlayer(&p);
        ICMEventNotify* n = nullptr;
        p->QueryInterface(IID_ICMEventNotify, reinterpret_cast<void**>(&n));
        n->SetNotifyWindow(e.wnd, kMsg, 0);
        // Creating the player and attaching the window are done by now, so only Open, Play and the
        // wait for the event are timed.
        auto t0 = std::chrono::steady_clock::now();
        p->Open(path.c_str());
        g_playing = 0;
        p->Play();
        e.PumpUntil(g_playing, 1);
        // Recorded before the releases below, so tearing the player down does not count as
        // latency.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        n->Release();
        p->Release();
        state.ResumeTiming();
    }
}

// The process-wide CPU time includes the engine's other threads, while the calling thread mostly
// waits for messages. Wall time decides how many iterations run.
BENCHMARK_CAPTURE(EngineDecode, mp3, "bench.mp3")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Process CPU time is not requested here because the decoding happens in a child; cpu_ms carries
// that cost instead.
BENCHMARK_CAPTURE(FfmpegDecode, mp3, "bench.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineDecode, h264, "bench.mp4")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(FfmpegDecode, h264, "bench.mp4")->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time makes the benchmark use the value given to SetIterationTime.
BENCHMARK_CAPTURE(OpenToPlaying, mp3, "tagged.mp3")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(OpenToPlaying, h264, "video.mp4")->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
