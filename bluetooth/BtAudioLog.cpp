/*
 * Formats printf-style lines for the debug output, and holds an atomic flag that callers test
 * themselves, since the logging function never reads it.
 */
#include "bluetooth/BtAudioLog.h"

#include <cstdarg>

#include "platform/Format.h"
#include "platform/Log.h"

namespace {
std::atomic<bool> g_debug{false};
} // namespace

void SetBtDebugLog(bool on) {
    g_debug = on;
}
bool BtDebugLog() {
    return g_debug;
}

void BtAudioLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string line = plat::VFormatA(fmt, args);
    va_end(args);
    OutputDebugStringA(line.c_str());
    OutputDebugStringA("\n");
}
