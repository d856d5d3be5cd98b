#include "sim/MemoryControl.h"

#include <cstddef>
#include <cstdio>
#include <malloc.h>

#include "sim/ControlServer.h"

#if defined(__SANITIZE_ADDRESS__)
#define MIREVO_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIREVO_ASAN_HEAP 1
#endif
#endif
#ifdef MIREVO_ASAN_HEAP
// The sanitizer runtime's own count (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace sim {
namespace {

unsigned long long HeapInUse() {
#ifdef MIREVO_ASAN_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // arena blocks in use plus the blocks mapped on their own
#endif
}

// VmRSS of /proc/self/status in bytes, 0 when it cannot be read.
unsigned long long Resident() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

} // namespace

int RunMemoryCommand(const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty()) {
        *reply = "usage: memory\n";
        return CTL_USAGE;
    }
    *reply = "heap " + std::to_string(HeapInUse()) + "\nresident " + std::to_string(Resident()) + "\n";
    return CTL_OK;
}

} // namespace sim
