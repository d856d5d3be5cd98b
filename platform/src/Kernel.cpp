// Last error, local memory, interlocked operations, memory status and idle time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "KernelInternal.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's runtime takes a dynamic TLS block of a dlopen'ed library (Mesa's driver, LLVM) whose
// address ends in 0x010 for a glibc 2.19 block and reads its bounds from the words before it, a
// heap header since glibc 2.25; the leak check then scans a bogus range and its tracer crashes at
// exit, depending only on heap layout. glibc allocates those blocks with malloc, so LeakSanitizer
// still reaches and scans them as heap through the thread's DTV without the interceptor.
// This file is linked into every program; this sets the default, ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
// One-time state of libraries that are not ours, kept for the life of the process: Mesa's drivers,
// and the SRT library the media framework's plugins pull in, whose static allocation nothing
// points at once the plugin is unloaded at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dri.so\nleak:libEGL_mesa.so\nleak:libLLVM\nleak:libsrt-gnutls.so\n";
}
#endif

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

HLOCAL LocalAlloc(UINT uFlags, size_t uBytes) {
    // Zero bytes still give a unique pointer that LocalFree accepts.
    size_t n = uBytes ? uBytes : 1;
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<HLOCAL>(p);
}

HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}

LONG InterlockedIncrement(LONG volatile* lpAddend) {
    return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* lpAddend) {
    return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
    LONG expected = Comperand;
    __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

namespace {

// Reads "Key:   123 kB" lines of /proc/meminfo; false when the file or key is missing.
bool MemInfoKb(const char* key, uint64_t* kb) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[256];
    size_t klen = std::strlen(key);
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, klen) == 0 && line[klen] == ':') {
            found = std::sscanf(line + klen + 1, "%lu", kb) == 1;
            break;
        }
    }
    std::fclose(f);
    return found;
}

} // namespace

void GlobalMemoryStatus(MEMORYSTATUS* lpBuffer) {
    if (!lpBuffer) return;
    uint64_t totalKb = 0, availKb = 0, swapTotalKb = 0, swapFreeKb = 0;
    if (!MemInfoKb("MemTotal", &totalKb)) totalKb = 512 * 1024;
    if (!MemInfoKb("MemAvailable", &availKb) && !MemInfoKb("MemFree", &availKb)) availKb = totalKb / 2;
    MemInfoKb("SwapTotal", &swapTotalKb);
    MemInfoKb("SwapFree", &swapFreeKb);
    if (availKb > totalKb) availKb = totalKb;
    lpBuffer->dwLength = sizeof(MEMORYSTATUS);
    lpBuffer->dwMemoryLoad = totalKb ? static_cast<DWORD>((totalKb - availKb) * 100 / totalKb) : 0;
    lpBuffer->dwTotalPhys = static_cast<size_t>(totalKb * 1024);
    lpBuffer->dwAvailPhys = static_cast<size_t>(availKb * 1024);
    lpBuffer->dwTotalPageFile = static_cast<size_t>(swapTotalKb * 1024);
    lpBuffer->dwAvailPageFile = static_cast<size_t>(swapFreeKb * 1024);
    // A process's address space as the unit reports it (2 GB), less what is in use.
    lpBuffer->dwTotalVirtual = static_cast<size_t>(2048) * 1024 * 1024;
    lpBuffer->dwAvailVirtual = lpBuffer->dwTotalVirtual - lpBuffer->dwTotalVirtual / 8;
}

DWORD GetIdleTime() {
    // Under the virtual clock the unit is idle all the time: idle time follows the clock.
    if (plat::IsVirtualClock()) return GetTickCount();
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return GetTickCount();
    unsigned long long user = 0, nice = 0, sys = 0, idle = 0;
    int n = std::fscanf(f, "cpu %llu %llu %llu %llu", &user, &nice, &sys, &idle);
    std::fclose(f);
    if (n != 4) return GetTickCount();
    long hz = sysconf(_SC_CLK_TCK);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (hz <= 0) hz = 100;
    if (cpus <= 0) cpus = 1;
    // Idle milliseconds of the machine per processor, as one processor's idle time.
    return static_cast<DWORD>(idle * 1000ULL / static_cast<unsigned long long>(hz) /
                              static_cast<unsigned long long>(cpus));
}
