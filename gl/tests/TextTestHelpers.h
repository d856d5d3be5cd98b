// Text in test failures: UTF-16 code points as hex, so a wrong joining form or order is readable.
#pragma once

#include <cstdio>
#include <string>

namespace tktest {

inline std::string Hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        snprintf(buf, sizeof(buf), "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

} // namespace tktest
