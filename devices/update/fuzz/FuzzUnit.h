// A scratch unit for the update fuzz targets, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Unit.h"

namespace fuzzunit {

inline char g_dir[] = "/tmp/fuzz-update-XXXXXX";

inline void Remove() {
    plat::CloseUnit();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

inline const char* Dir() {
    static bool open = [] {
        if (!mkdtemp(g_dir) || !plat::OpenUnit(g_dir)) std::abort();
        std::atexit(Remove);
        return true;
    }();
    (void)open;
    return g_dir;
}

// Writes the bytes as \ResidentFlash\<name>.
inline void Put(const char* name, const uint8_t* data, size_t size) {
    std::ofstream f(std::string(Dir()) + "/ResidentFlash/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace fuzzunit
