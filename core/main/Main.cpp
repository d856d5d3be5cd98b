// Linux entry of the program: reads the options, prepares the unit, then runs the unit's entry.
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

#include "core/Messages.h"
#include "core/RenderSurfaceGL.h"
#include "core/UnitFiles.h"
#include "core/WinMain.h"
#include "media/MediaEngine.h"
#include "platform/Display.h"
#include "platform/Options.h"
#include "platform/Process.h"
#include "platform/Screenshots.h"
#include "platform/Unit.h"
#include "platform/Windows.h"
#include "sim/UnitPower.h"
#include "sim/VirtualUnit.h"

int main(int argc, char** argv) {
    // Pages decode pictures and build surfaces and glyph bitmaps of hundreds of KB, then free them.
    // After each such free glibc raises its mmap threshold (up to 32 MB) and its trim threshold, so
    // later blocks come from the arenas and their pages stay resident: memory grew by the holes of
    // every page change. A fixed threshold gives each large block back to the system on its free.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Until the loop can end cleanly, a stop waits; every thread started below inherits the mask.
    plat::BlockTerminationSignals();
    plat::ProgramOptions options;
    std::string error;
    if (!plat::ParseProgramOptions(argc, argv, &options, &error)) {
        fprintf(stderr, "mirevoui: %s\n%s", error.c_str(), plat::ProgramUsage());
        return 2;
    }
    if (options.help) {
        fputs(plat::ProgramUsage(), stdout);
        return 0;
    }
    plat::SetProgramOptions(options);
    plat::SetScreenSize(options.screenWidth, options.screenHeight);
    RegisterBuiltInUnitFiles();
    RegisterBuiltInRegistryParts();
    // The unit's engine library follows the build (an existing unit keeps its other defaults).
    const char* env = std::getenv("MIREVO_CSRMEDIA");
    std::string engine = env && *env ? env : "";
#ifdef MIREVO_CSRMEDIA_SO
    if (engine.empty()) engine = MIREVO_CSRMEDIA_SO;
#endif
    if (!engine.empty()) RegisterMediaEngineDefault(engine);
    // A fresh unit's defaults (19 MB) are copied on a worker while the program starts; a file call
    // on one of them waits for it. The program files are brought in step there too.
    auto refresh = [engine] {
        if (!engine.empty()) InstallMediaEngine(engine);
        RefreshBuiltInProgramFiles();
    };
    if (!plat::OpenUnitInstallingDefaultsAside(options.unitDir, refresh)) {
        fprintf(stderr, "mirevoui: cannot open the unit directory %s\n", options.unitDir.c_str());
        return 1;
    }
    // A unit whose power the MCU cut waits, with only the MCU awake, for the ignition.
    if (options.com3.empty() && sim::UnitIsOff(options.unitDir)) {
        const int rc = sim::RunUnitStandby(options.unitDir);
        plat::AwaitUnitDefaults();
        return rc;
    }
    plat::StartWindowBus(kBusScalarMessages); // other programs reach the windows from here on
    sim::VirtualUnitOptions unitOptions;
    unitOptions.com3Path = options.com3;
    unitOptions.powerCycle = true;
    sim::StartVirtualUnit(options.unitDir, unitOptions);
    DebugPrintf(u"MSG:[main]: MirevoUI starting\r\n");
    // Headless runs show what the unit shows as files.
    plat::ScreenshotWriter shots;
    if (!options.screenshotDir.empty())
        shots.Start(options.screenshotDir, static_cast<DWORD>(options.screenshotSeconds) * 1000);
    // Large blocks go back on their free; the holes smaller ones leave between pages go back here.
    // Started before the driver's load below, which would hold back a thread start.
    plat::ReturnFreeHeapMemoryEvery(5000);
    // Loading the GL driver is the longest step before the first frame: it runs beside the windows'
    // and the settings' set-up (a dlopen holds back thread starts, so not before the unit's start).
    CRenderSurfaceGL::WarmUpDisplay();
    static WCHAR cmdLine[] = u"";
    const int rc = WinMain(GetModuleHandle(nullptr), nullptr, cmdLine, SW_SHOW);
    plat::ReturnFreeHeapMemoryEvery(0);
    shots.Stop();
    plat::StopWindowBus();
    CRenderSurfaceGL::AwaitDisplayWarmUp();
    plat::AwaitUnitDefaults();
    return rc;
}
