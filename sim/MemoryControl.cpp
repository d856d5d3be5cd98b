#include "sim/MemoryControl.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "gl/TextureGL.h"
#include "platform/Process.h"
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
extern "C" void __sanitizer_print_memory_profile(size_t top_percent, size_t max_number_of_contexts);
#endif

namespace sim {
namespace {

#ifndef MIREVO_ASAN_HEAP
// malloc_info's report, "" when it cannot be had.
std::string MallocInfo() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (!f) return {};
    malloc_info(0, f);
    std::fclose(f);
    std::string s(text ? text : "", size);
    std::free(text);
    return s;
}

// The size="N" of the last element of malloc_info's report that starts with tag: the totals over
// every arena come after the arenas' own.
unsigned long long LastSize(const std::string& info, const char* tag) {
    const size_t at = info.rfind(tag);
    if (at == std::string::npos) return 0;
    const size_t size = info.find("size=\"", at);
    return size == std::string::npos ? 0 : std::strtoull(info.c_str() + size + 6, nullptr, 10);
}
#endif

unsigned long long HeapInUse() {
#ifdef MIREVO_ASAN_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    // Every arena: mallinfo2 counts only the main one, and each thread that allocates (the
    // renderer's, the media engine's, the drivers') has an arena of its own.
    const std::string info = MallocInfo();
    const unsigned long long system = LastSize(info, "<system type=\"current\"");
    const unsigned long long unused =
        LastSize(info, "<total type=\"fast\"") + LastSize(info, "<total type=\"rest\"");
    return (system > unused ? system - unused : 0) + LastSize(info, "<total type=\"mmap\"");
#endif
}

// A line "NAME: N kB" of /proc/self/status in bytes (VmRSS, RssAnon, RssFile), 0 when it cannot be read.
unsigned long long StatusBytes(const char* name) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    const size_t n = std::strlen(name);
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%llu", &kb) == 1)
            break;
    std::fclose(f);
    return kb * 1024;
}

unsigned long long Resident() {
    return StatusBytes("VmRSS");
}

#ifndef MIREVO_ASAN_HEAP
// The allocator's arenas (one per thread that allocated, up to its limit), from malloc_info.
int ArenaCount() {
    const std::string info = MallocInfo();
    int n = 0;
    for (size_t p = 0; (p = info.find("<heap nr=", p)) != std::string::npos; ++p)
        ++n;
    return n;
}
#endif

} // namespace

int RunMemoryCommand(const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty() && args[0] == "profile" && args.size() <= 2) {
#ifdef MIREVO_ASAN_HEAP
        const int percent = args.size() == 2 ? std::atoi(args[1].c_str()) : 90;
        if (percent < 1 || percent > 100) {
            *reply = "usage: memory profile [PERCENT 1..100]\n";
            return CTL_USAGE;
        }
        // The sanitizer writes the live blocks by allocation stack to the program's error output.
        __sanitizer_print_memory_profile(size_t(percent), 64);
        *reply = "profile of the live heap written to the program's error output\n";
        return CTL_OK;
#else
        *reply = "a heap profile needs the sanitizer build\n";
        return CTL_FAILED;
#endif
    }
    if (args.size() == 1 && args[0] == "trim") {
#ifdef MIREVO_ASAN_HEAP
        *reply = "trimming needs the build without the sanitizer\n";
        return CTL_FAILED;
#else
        // What the arenas hold free but resident, given back: the part of the resident size that is
        // not in use.
        const unsigned long long before = Resident();
        malloc_trim(0);
        *reply = "resident " + std::to_string(before) + " -> " + std::to_string(Resident()) + "\narenas " +
                 std::to_string(ArenaCount()) + "\n";
        return CTL_OK;
#endif
    }
    if (!args.empty()) {
        *reply = "usage: memory [profile [PERCENT] | trim]\n";
        return CTL_USAGE;
    }
    const CTextureGL::LiveStats textures = CTextureGL::GetLiveStats();
    // Anonymous pages are the program's; file pages (library code, fonts) come back from disk.
    *reply = "heap " + std::to_string(HeapInUse()) + "\nresident " + std::to_string(Resident()) + " anon " +
             std::to_string(StatusBytes("RssAnon")) + " file " + std::to_string(StatusBytes("RssFile")) +
             "\ntextures " + std::to_string(textures.count) + " bytes " + std::to_string(textures.bytes) +
             "\npictures " + std::to_string(textures.pictureBytes) + " of budget " +
             std::to_string(CTextureGL::GetPictureBudget()) + "\nheap returns " +
             std::to_string(plat::HeapReturnRounds()) + "\n";
    return CTL_OK;
}

} // namespace sim
