// The simulated stack library installed on a test's unit, where the program loads it from.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Unit.h"

#include <unistd.h>

namespace btsimtest {

// A new file for each test, and a link to it kept for the process: a loaded library stays mapped,
// and a recycled inode would hand the next test the last test's instance.
inline void InstallStackCopy(const plat::ScopedTempUnit& unit, const char* built) {
    namespace fs = std::filesystem;
    static std::atomic<int> serial{0};
    const std::string target = unit.Host("ResidentFlash/BT/aud2_sdk.so");
    fs::create_directories(unit.Host("ResidentFlash/BT"));
    fs::remove(target);
    fs::copy_file(built, target);
    static const fs::path keep = [] {
        const fs::path p = fs::temp_directory_path() / ("mirevo-btsim-" + std::to_string(getpid()));
        fs::create_directories(p);
        // The links only matter while the process lives; a mapped library survives its unlink.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("mirevo-btsim-" + std::to_string(getpid())), ec);
        });
        return p;
    }();
    std::error_code ec;
    fs::create_hard_link(target, keep / (std::to_string(serial++) + ".so"), ec);
}

} // namespace btsimtest
