// Walking a stick of 20,000 files in nested folders against find(1) on the same tree, and the
// time from a stick's arrival to the first audible frame of its first file over the real engine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "core/SettingsStore.h"
#include "media/MediaEngine.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaWrapper.h"
#include "media/engine/EngineTesting.h"
#include "platform/Display.h"
#include "platform/Unit.h"
#include "platform/Windows.h"

extern char** environ;

namespace {

// Builds the tree both walks read: 20 folders of 10 subfolders with 100 files each, 20,000 in all.
// The files hold one byte, so names and folders are what costs time. The volume is reported
// present only after the last file is written.
struct Stick {
    plat::ScopedTempUnit unit;
    Stick() {
        plat::SetHeadless(true);
        plat::UseVirtualClock(0);
        for (int d = 0; d < 20; ++d)
            for (int s = 0; s < 10; ++s) {
                const std::string dir =
                    unit.Host("USB Disk/d" + std::to_string(d) + "/s" + std::to_string(s));
                std::filesystem::create_directories(dir);
                for (int f = 0; f < 100; ++f)
                    std::ofstream(dir + "/t" + std::to_string(f) + ".mp3") << "x";
            }
        plat::SetVolumePresent(u"USB Disk", true);
    }
};

// Built on first use and kept until exit. Both callers ask for it before their timed loop, so
// writing the files is not measured.
Stick& TheStick() {
    static Stick s;
    return s;
}

void BM_WalkTwentyThousandFiles(benchmark::State& state) {
    TheStick();
    CSettingsStore settings;
    CPanelMediaLibrary lib;
    lib.SetSettings(&settings);
    lib.SetCurrentSource(8);
    lib.SetCategory(1);
    int rows = 0;
    // The real clock: the walk's two fixed sleeps (100 ms before, 100 ms after) are taken out below.
    plat::UseRealClock();
    double work = 0;
    // StartBrowsing returns while the walk is still running, so its end is polled for; the 1 ms
    // sleep limits how finely the end is seen.
    for (auto _ : state) {
        const uint64_t start = plat::NowMs();
        lib.StartBrowsing();
        while (lib.IsBrowsing())
            Sleep(1);
        // Takes the fixed sleeps out of each pass: 350 ms on the clock adds 150 to work. The
        // benchmark's own time column still includes them, so the counter is the figure to hold
        // against find.
        work += static_cast<double>(plat::NowMs() - start) - 200;
        rows = lib.GetTrackList().GetItemCount();
    }
    state.counters["rows"] = rows;
    state.counters["walk_ms_without_fixed_sleeps"] = work / static_cast<double>(state.iterations());
    plat::UseVirtualClock(0);
    // A walk that stops early would look fast, so a wrong row count turns the result into an
    // error.
    if (rows != 20000) state.SkipWithError("not every file was listed");
}

void BM_FindTwentyThousandFiles(benchmark::State& state) {
    const std::string dir = TheStick().unit.Host("USB Disk");
    for (auto _ : state) {
        pid_t pid;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("find"),
                        const_cast<char*>(dir.c_str()),
                        const_cast<char*>("-type"),
                        const_cast<char*>("f"),
                        const_cast<char*>("-iname"),
                        const_cast<char*>("*.mp3"),
                        nullptr};
        // posix_spawnp returns the error number itself, 0 meaning started. SkipWithError does not
        // leave the loop, hence the break.
        if (posix_spawnp(&pid, "find", &fa, nullptr, argv, environ) != 0) {
            state.SkipWithError("find did not start");
            break;
        }
        int status = 0;
        // Ends the iteration when find has exited, and reaps the child so that no zombies pile up
        // over the iterations.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
    }
}

void BM_StickArrivalToFirstAudibleFrame(benchmark::State& state) {
    plat::SetHeadless(true);
    plat::UseVirtualClock(0);
    plat::ScopedTempUnit unit;
    InstallMediaEngine(MIREVO_CSRMEDIA_SO);
    HMODULE m = LoadLibrary(CSR_MEDIA_LIBRARY);
    // Without the library or its entry stats stays null; audibleFrames then remains 0 and the run
    // reports an error.
    auto stats = m ? reinterpret_cast<PFN_CSRMediaGetStats>(GetProcAddress(m, "CSRMediaGetStats")) : nullptr;
    std::filesystem::create_directories(unit.Host("USB Disk/music"));
    std::filesystem::copy_file(std::string(MIREVO_TEST_MEDIA) + "/tagged.mp3",
                               unit.Host("USB Disk/music/a.mp3"));
    CSettingsStore settings;
    settings.SetWord(Settings::idCurSRC, 0x20000);
    double virtualMs = 0;
    for (auto _ : state) {
        // Takes the volume away again, so each iteration starts without a stick and sees a fresh
        // arrival.
        plat::SetVolumePresent(u"USB Disk", false);
        // Declared before ctl, which is given its address: locals are destroyed in reverse order,
        // so the library outlives the controller.
        CPanelMediaLibrary lib;
        lib.SetSettings(&settings);
        CPanelMediaWrapper ctl;
        ctl.SetSettings(&settings);
        ctl.Initialize(0x2FFFF, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        ctl.SetPanels(nullptr, &lib, nullptr);
        plat::AdvanceClock(200);
        const uint64_t arrived = plat::NowMs();
        plat::SetVolumePresent(u"USB Disk", true);
        // The core's part: the device list reports the stick as an available source before the
        // arrival reaches the controller; without it the controller refuses the device.
        ctl.SetSourceAvailable(8, 1);
        ctl.OnDeviceArrivedReady(u"DSK2:");
        ctl.OnMediaPlayerCommand(2, 8);
        CSRMediaStats s{};
        // Gives up after 1000 steps of 10 ms, 10 seconds on the virtual clock. Each step moves the
        // clock, delivers the messages this thread has queued and only then reads the statistics,
        // so the result is a multiple of 10 ms.
        for (int i = 0; i < 1000 && s.audibleFrames == 0; ++i) {
            plat::AdvanceClock(10);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            if (ICMPlayer* p = ctl.GetPlayer(); p && stats) stats(p, &s);
        }
        virtualMs = static_cast<double>(plat::NowMs() - arrived);
        if (s.audibleFrames == 0) state.SkipWithError("nothing audible");
        ctl.OnMediaPlayerCommand(4, 11);
        // Pumps another 3000 ms of virtual time while ctl and lib still exist. virtualMs is
        // already taken, so this adds to the benchmark's wall time but not to the counter.
        for (int i = 0; i < 300; ++i) {
            plat::AdvanceClock(10);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
    }
    // Assigned, not summed: the counter shows the last iteration's value.
    state.counters["platform_clock_ms"] = virtualMs;
    if (m) FreeLibrary(m);
}

BENCHMARK(BM_WalkTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed here because find works in a child process, whose CPU time is not counted as
// the benchmark's own.
BENCHMARK(BM_FindTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StickArrivalToFirstAudibleFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
