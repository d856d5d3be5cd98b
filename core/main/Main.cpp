// Linux entry of the program: reads the options, prepares the unit, then runs the unit's entry.
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

#include "core/Messages.h"
#include "core/UnitFiles.h"
#include "core/WinMain.h"
#include "media/MediaEngine.h"
#include "platform/Display.h"
#include "platform/Options.h"
#include "platform/Process.h"
#include "platform/Screenshots.h"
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
    if (!plat::OpenUnit(options.unitDir)) {
        fprintf(stderr, "mirevoui: cannot open the unit directory %s\n", options.unitDir.c_str());
        return 1;
    }
    // A unit whose power the MCU cut waits, with only the MCU awake, for the ignition.
    if (options.com3.empty() && sim::UnitIsOff(options.unitDir)) return sim::RunUnitStandby(options.unitDir);
    // The unit's engine library follows the build (an existing unit keeps its other defaults).
    const char* engine = std::getenv("MIREVO_CSRMEDIA");
#ifdef MIREVO_CSRMEDIA_SO
    if (!engine || !*engine) engine = MIREVO_CSRMEDIA_SO;
#endif
    if (engine && *engine) InstallMediaEngine(engine);
    RefreshBuiltInProgramFiles();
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
    plat::ReturnFreeHeapMemoryEvery(5000);
    static WCHAR cmdLine[] = u"";
    const int rc = WinMain(GetModuleHandle(nullptr), nullptr, cmdLine, SW_SHOW);
    plat::ReturnFreeHeapMemoryEvery(0);
    shots.Stop();
    plat::StopWindowBus();
    return rc;
}
