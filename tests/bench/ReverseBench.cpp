// Reverse gear to the rear picture on the whole program in this process (the program's entry on
// a thread of its own, the virtual unit as in mirevoui): from the MCU's reverse frame written on
// the pseudo-terminal to the first frame presented with the camera's picture in it, and, in the
// same run as the reference, the start frame's round trip to the handled status package. 50 runs
// each; min, median and max in milliseconds as counters. Run under xvfb-run.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/RenderSurfaceGL.h"
#include "core/UnitFiles.h"
#include "core/WinMain.h"
#include "media/MediaEngine.h"
#include "platform/DDraw.h"
#include "platform/Display.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Options.h"
#include "platform/Unit.h"
#include "platform/Window.h"
#include "platform/WindowBus.h"
#include "sim/McuSimulator.h"
#include "sim/RearCamera.h"
#include "sim/VirtualUnit.h"

namespace {

constexpr int kRuns = 50;
constexpr DWORD kWaitMs = 5000;

std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_rearShownAt{0};
std::atomic<bool> g_packageArmed{false};
std::atomic<uint64_t> g_packageAt{0};
HANDLE g_rearShown = nullptr;
HANDLE g_package = nullptr;

// After each swap: the first frame that holds the camera's picture ends a reverse run.
void OnPresent(void*) {
    if (!g_armed.load()) return;
    sim::CRearCamera* camera = sim::VirtualUnitCamera();
    if (!camera || !camera->PictureShown() || camera->FramesShown() < 1 || plat::ShownOverlayCount() < 1)
        return;
    if (!g_armed.exchange(false)) return;
    g_rearShownAt = plat::NowUs();
    SetEvent(g_rearShown);
}

DWORD RunWinMain(LPVOID) {
    static WCHAR cmd[] = u"";
    return static_cast<DWORD>(WinMain(GetModuleHandle(nullptr), nullptr, cmd, SW_SHOW));
}

// The program on a fresh unit, up and connected, for the whole run.
struct Program {
    bool ok = false;
    HANDLE ui = nullptr;
    std::string dir;

    Program() {
        char tmpl[] = "/tmp/mirevo-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        plat::ProgramOptions options;
        options.unitDir = dir;
        plat::SetProgramOptions(options);
        plat::SetScreenSize(options.screenWidth, options.screenHeight);
        plat::SetLogToStderr(false);
        RegisterBuiltInUnitFiles();
        if (!plat::OpenUnit(dir)) return;
#ifdef MIREVO_CSRMEDIA_SO
        InstallMediaEngine(MIREVO_CSRMEDIA_SO);
#endif
        RefreshBuiltInProgramFiles();
        plat::StartWindowBus(kBusScalarMessages);
        sim::VirtualUnitOptions unit;
        if (!sim::StartVirtualUnit(dir, unit)) return;
        g_rearShown = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        g_package = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        plat::SetLogHook([](const std::string& line) {
            if (g_packageArmed.load() && line.find("==>connect MCU succeed!") != std::string::npos &&
                g_packageArmed.exchange(false)) {
                g_packageAt = plat::NowUs();
                SetEvent(g_package);
            }
        });
        CRenderSurfaceGL::SetPresentObserver(OnPresent, nullptr);
        g_packageArmed = true; // the first package: the program is up
        ui = CreateThread(nullptr, 0, RunWinMain, nullptr, 0, nullptr);
        ok = WaitForSingleObject(g_package, 20000) == WAIT_OBJECT_0;
        Sleep(3000); // the start-up's own work (sources, CarPlay service) out of the way
    }
};

Program& TheProgram() {
    static Program* p = new Program; // lives to the end: the program's threads refer to it
    return *p;
}

bool ReverseMode() {
    return g_hUIWnd && SendMessage(g_hUIWnd, WM_GET_REVERSE_MODE, 0, 0) != 0;
}

void Report(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] =
        ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    state.counters["max_ms"] = ms.back();
    state.counters["runs"] = static_cast<double>(ms.size());
}

void BM_ReverseFrameToRearPicture(benchmark::State& state) {
    Program& p = TheProgram();
    sim::McuSimulator* mcu = sim::VirtualUnitMcu();
    sim::CRearCamera* camera = sim::VirtualUnitCamera();
    if (!p.ok || !mcu || !camera) {
        state.SkipWithError("the program did not come up");
        return;
    }
    Sleep(2000); // what the reference's packages started (power on again) settles first
    std::vector<double> ms;
    for (auto _ : state) {
        g_armed = true;
        const uint64_t start = plat::NowUs();
        mcu->SetReverse(true); // the status frame goes out on the pty now
        if (WaitForSingleObject(g_rearShown, kWaitMs) != WAIT_OBJECT_0) {
            state.SkipWithError("no rear picture within 5 s");
            break;
        }
        const double took = static_cast<double>(g_rearShownAt.load() - start) / 1000.0;
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
        // Reverse off and everything settled (the done timer, the picture gone) before the next run.
        mcu->SetReverse(false);
        const uint64_t until = plat::NowMs() + kWaitMs;
        while ((camera->PictureShown() || ReverseMode()) && plat::NowMs() < until)
            Sleep(20);
        Sleep(1000);
    }
    Report(state, ms);
}

void BM_StartFrameToPackage(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.ok || !g_pGUI || !g_pGUI->m_pCommander) {
        state.SkipWithError("the program did not come up");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        g_packageArmed = true;
        const uint64_t start = plat::NowUs();
        g_pGUI->m_pCommander->IniMCU();
        if (WaitForSingleObject(g_package, kWaitMs) != WAIT_OBJECT_0) {
            state.SkipWithError("no package within 5 s");
            break;
        }
        const double took = static_cast<double>(g_packageAt.load() - start) / 1000.0;
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
        Sleep(200);
    }
    Report(state, ms);
}

BENCHMARK(BM_StartFrameToPackage)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseFrameToRearPicture)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    plat::BlockTerminationSignals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0); // the program's threads stay as they are; no teardown is measured
}
