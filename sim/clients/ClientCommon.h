// Shared by the virtual unit's mirroring client programs: the unit they belong to (MIREVO_UNIT,
// set by the program that starts them), the mode word of "client.cfg" in their folder (their
// start folder), and the end of the program that started them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace client {

inline std::string UnitDir() {
    const char* unit = std::getenv("MIREVO_UNIT");
    return unit ? unit : "";
}

// The first word of "client.cfg" in the start folder; "normal" without one.
inline std::string Mode() {
    std::ifstream in("client.cfg");
    std::string word;
    if (in >> word) return word;
    return "normal";
}

// The program that started this one has gone (this process was handed to another parent).
inline bool ParentGone(pid_t parent) {
    return getppid() != parent;
}

inline bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") return true;
    return false;
}

} // namespace client
