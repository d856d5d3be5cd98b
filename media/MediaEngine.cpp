/*
 * Hands out two things the players need: the entry function that creates the engine, and the
 * engine root they share. The entry is a test override if one is set, otherwise it is looked up in
 * the library under a lock and remembered. The root is a plain pointer in an atomic, and nothing
 * here deletes it. When no root is published, AcquireSharedMediaRoot turns to the registered
 * maker.
 */
#include "media/MediaEngine.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/UnitFiles.h"
#include "platform/Unit.h"
#include "platform/Windows.h"

namespace {

std::atomic<PFN_CSRCreateMedia> g_testEntry{nullptr};

} // namespace

void SetMediaEngineEntry(PFN_CSRCreateMedia entry) {
    g_testEntry = entry;
}

PFN_CSRCreateMedia GetMediaEngineEntry() {
    // Read before the lock, so an override wins even after the library was loaded; clearing it
    // leads back to the remembered entry.
    if (PFN_CSRCreateMedia e = g_testEntry.load()) return e;
    static std::mutex lock;
    static PFN_CSRCreateMedia entry = nullptr;
    std::lock_guard<std::mutex> g(lock);
    // Only success is remembered: after a failure entry is still null and the next call tries the
    // load again.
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
        // Undoes the load, so retries do not pile up references. On success the module stays
        // loaded, because entry points into it.
        FreeLibrary(module);
    }
    return entry;
}

namespace {
const WCHAR kEngineUnitPath[] = u"\\Windows\\CSRMedia.so";
}

bool InstallMediaEngine(const std::string& hostSource) {
    return RefreshUnitProgramFile(kEngineUnitPath, hostSource, u"InstallMediaEngine") >= 0;
}

void RegisterMediaEngineDefault(const std::string& hostSource) {
    plat::RegisterUnitDefaultCopy(kEngineUnitPath, hostSource);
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

namespace {
std::mutex g_makerLock;
MediaRootMaker g_maker;
} // namespace

void SetSharedMediaRootMaker(MediaRootMaker maker) {
    std::lock_guard<std::mutex> g(g_makerLock);
    g_maker = std::move(maker);
}

ICMMedia* AcquireSharedMediaRoot(DWORD waitMs) {
    if (ICMMedia* root = g_sharedRoot.load()) return root;
    MediaRootMaker maker;
    {
        std::lock_guard<std::mutex> g(g_makerLock);
        maker = g_maker; // a copy: the wait runs without the lock
    }
    // Calling an empty std::function would throw, hence the test.
    return maker ? maker(waitMs) : nullptr;
}
