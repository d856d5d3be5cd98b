#include "media/MediaEngine.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/Windows.h"

namespace {

std::atomic<PFN_CSRCreateMedia> g_testEntry{nullptr};

bool ReadHost(const std::string& path, std::vector<char>* out) {
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool ReadUnit(const WCHAR* path, std::vector<char>* out) {
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0)
        out->insert(out->end(), buf, buf + got);
    CloseHandle(h);
    return ok;
}

} // namespace

void SetMediaEngineEntry(PFN_CSRCreateMedia entry) {
    g_testEntry = entry;
}

PFN_CSRCreateMedia GetMediaEngineEntry() {
    if (PFN_CSRCreateMedia e = g_testEntry.load()) return e;
    static std::mutex lock;
    static PFN_CSRCreateMedia entry = nullptr;
    std::lock_guard<std::mutex> g(lock);
    if (entry) return entry;
    HMODULE module = LoadLibrary(CSR_MEDIA_LIBRARY);
    if (!module) {
        DebugPrintf(u"ERR:[GetMediaEngineEntry]: %s not loaded, error %u\r\n", CSR_MEDIA_LIBRARY,
                    static_cast<unsigned>(GetLastError()));
        return nullptr;
    }
    entry = reinterpret_cast<PFN_CSRCreateMedia>(GetProcAddress(module, CSR_MEDIA_ENTRY));
    if (!entry) {
        DebugPrintf(u"ERR:[GetMediaEngineEntry]: no %S in %s\r\n", CSR_MEDIA_ENTRY, CSR_MEDIA_LIBRARY);
        FreeLibrary(module);
    }
    return entry;
}

bool InstallMediaEngine(const std::string& hostSource) {
    static const WCHAR kTarget[] = u"\\Windows\\CSRMedia.so";
    std::vector<char> built;
    if (hostSource.empty() || !ReadHost(hostSource, &built) || built.empty()) {
        DebugPrintfA("ERR:[InstallMediaEngine]: cannot read %s\r\n", hostSource.c_str());
        return false;
    }
    std::vector<char> held;
    if (ReadUnit(kTarget, &held) && held == built) return true;
    CreateDirectory(u"\\Windows", nullptr);
    // Replaced by rename: a copy already loaded keeps its own bytes, and no moment leaves none.
    if (!plat::WriteUnitFileAtomically(kTarget, built.data(), built.size())) {
        DebugPrintf(u"ERR:[InstallMediaEngine]: cannot write %s, error %u\r\n", kTarget,
                    static_cast<unsigned>(GetLastError()));
        return false;
    }
    DebugPrintf(u"MSG:[InstallMediaEngine]: %s refreshed\r\n", kTarget);
    return true;
}

namespace {
std::atomic<ICMMedia*> g_sharedRoot{nullptr};
}

ICMMedia* GetSharedMediaRoot() {
    return g_sharedRoot.load();
}

void SetSharedMediaRoot(ICMMedia* root) {
    g_sharedRoot = root;
}
