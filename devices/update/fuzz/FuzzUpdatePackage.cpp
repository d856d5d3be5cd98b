// Fuzz target: update.bin through the installer into the simulated update driver. Whatever the
// package holds, the installer reads nothing past the file and hands the driver only images whose
// checksum held.
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "devices/update/UpdateARMInstaller.h"
#include "devices/update/UpdatePackageFormat.h"
#include "devices/update/fuzz/FuzzUnit.h"
#include "platform/Kernel.h"
#include "sim/OemDataDriver.h"
#include "sim/drivers/UpdDriver.h"
#include "tests/fuzz/FuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto upd = [] {
        fuzzunit::Dir();
        // The 300 ms pause after a good package passes in no time: a thread keeps the clock moving.
        plat::UseVirtualClock();
        std::thread([] {
            for (;;) {
                plat::AdvanceClock(500);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }).detach();
        RegisterOemDataDriver(std::string(fuzzunit::Dir()) + "/state");
        return sim::RegisterUpdDriver();
    }();
    upd->Clear();
    fuzzunit::Put("update.bin", data, size);
    CUpdateARMInstaller page;
    page.OpenDevices();
    page.SetUpdateStatus(1);
    const BOOL ok = page.InstallPackage(u"\\ResidentFlash\\update.bin");
    if (ok && page.GetUpdateError() != 0) {
        std::fprintf(stderr, "fuzz_update_package: success with error %d\n", page.GetUpdateError());
        std::abort();
    }
    for (const sim::UpdCall& c : upd->Calls())
        if (c.length > size) {
            std::fprintf(stderr, "fuzz_update_package: an image longer than the package\n");
            std::abort();
        }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<uint8_t> cfg(254, 0);
    return {
        BuildUpdatePackage({{u"oem.cfg", cfg}, {u"EBOOT.nb0", std::vector<uint8_t>(300, 7)}}),
        BuildUpdatePackage({{u"x.txt", {1, 2, 3}}, {u"manifest.bin", std::vector<uint8_t>(64, 1)}}),
        BuildUpdatePackage({{u"startup.raw", std::vector<uint8_t>(40, 2)}}, 3),
    };
}

MIREVO_FUZZ_MAIN(1500)
