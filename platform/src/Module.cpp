/*
 * Gives the program the Windows module calls on top of dlopen, dlsym and dlclose. LoadLibrary
 * turns a unit path into candidate files, opens the first usable one and enters its dlopen handle,
 * which is also the HMODULE, in one locked table. The other calls look handles or names up in that
 * table. The program itself is not in the table: the address of a static variable stands for it,
 * and each call treats it separately.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "FilesBeneath.h"
#include "FilesInternal.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace plat {
namespace {

constexpr const char16_t* kProgramPath = u"\\ResidentFlash\\MirevoUI\\MirevoUI.exe";
char g_programModule; // its address is the program's module handle

struct Module {
    // The path as the first load asked for it, with backslashes and folder, so it can end in
    // ".dll" although the ".so" was mapped.
    std::u16string unitPath;
    // LoadLibrary calls not yet matched by FreeLibrary; the entry goes when this reaches 0.
    int refs = 0;
};

struct Modules {
    std::mutex lock;
    // Keyed by dlopen handle. dlopen returns the same handle for an object already mapped, so
    // repeated loads share one entry.
    std::map<void*, Module> loaded;
};
Modules& Loaded() {
    static Modules* m = new Modules;
    return *m;
}

HMODULE ProgramModule() {
    return reinterpret_cast<HMODULE>(&g_programModule);
}

bool EndsWithNoCase(const std::u16string& s, const char16_t* suffix) {
    std::u16string_view suf(suffix);
    return s.size() >= suf.size() &&
           files::NamesEqualNoCase(std::u16string_view(s).substr(s.size() - suf.size()), suf);
}

std::u16string BaseName(const std::u16string& path) {
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

} // namespace

namespace detail {
// Takes the table's lock, which is not recursive, so the caller must not hold it.
bool IsLoadedLibrary(HMODULE module) {
    Modules& m = Loaded();
    std::lock_guard<std::mutex> g(m.lock);
    return m.loaded.count(reinterpret_cast<void*>(module)) != 0;
}
} // namespace detail
} // namespace plat

HMODULE LoadLibrary(LPCWSTR lpLibFileName) {
    using namespace plat;
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string path(lpLibFileName);
    for (WCHAR& c : path)
        if (c == u'/') c = u'\\';
    // A bare name is looked for in \Windows only: "aud2_sdk.dll" becomes "\Windows\aud2_sdk.dll",
    // for which "\Windows\aud2_sdk.so" is tried first and the name itself second.
    if (path.find(u'\\') == std::u16string::npos) path = u"\\Windows\\" + path;
    // The unit's libraries are Linux shared objects installed beside the name as ".so".
    std::vector<std::u16string> candidates;
    // The dot is sought in the last part only, so a folder such as "\a.b\" does not count as an
    // extension.
    std::u16string base = BaseName(path);
    if (EndsWithNoCase(path, u".dll"))
        candidates.push_back(path.substr(0, path.size() - 4) + u".so");
    else if (base.find(u'.') == std::u16string::npos)
        candidates.push_back(path + u".so");
    candidates.push_back(path);

    // A candidate that is simply missing leaves err alone, so a refusal or a failed dlopen of the
    // first candidate is still reported when the second does not exist.
    DWORD err = ERROR_MOD_NOT_FOUND;
    for (const std::u16string& cand : candidates) {
        files::ResolvedPath rp;
        DWORD e = files::Resolve(cand.c_str(), &rp);
        if (e == ERROR_ACCESS_DENIED) err = e;
        if (e != 0 || rp.kind != files::ResolvedPath::Kind::Inside || !rp.exists || !S_ISREG(rp.st.st_mode))
            continue;
        // Loaded through a descriptor opened beneath the volume: no link swapped in can lead out.
        files::BeneathPath bp;
        // O_NONBLOCK keeps the open from hanging should the entry have become a pipe since
        // Resolve. The fstat below repeats the regular-file test on the descriptor that is really
        // loaded.
        files::Fd fd(files::OpenBeneathPath(rp, &bp) ? files::OpenEntry(bp, O_RDONLY | O_NONBLOCK) : -1);
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            err = ERROR_ACCESS_DENIED;
            continue;
        }
        // RTLD_NOW makes unresolved functions fail here instead of at their first call. The
        // table's lock is not held, because the library's constructors run inside dlopen and may
        // call these functions.
        void* dl = dlopen(files::FdPath(fd.get()).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!dl) {
            const char* why = dlerror();
            DebugPrintfA("ERR:[LoadLibrary]: %s: %s\r\n", rp.host.c_str(), why ? why : "?");
            err = ERROR_BAD_EXE_FORMAT;
            continue;
        }
        Modules& m = Loaded();
        std::lock_guard<std::mutex> g(m.lock);
        // dlopen knows the object by the name "/proc/self/fd/N": were N reused by a later load, it
        // would hand back this object for another file. So the descriptor of every load stays open
        // for the process (a library may stay mapped after FreeLibrary): also that of a second load
        // of a file already mapped, whose name dlopen adds to the object it hands back.
        fd.release();
        Module& mod = m.loaded[dl];
        if (mod.refs++ == 0) mod.unitPath = path;
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<HMODULE>(dl);
    }
    SetLastError(err);
    return nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    using namespace plat;
    if (hLibModule == ProgramModule()) return TRUE;
    void* dl = reinterpret_cast<void*>(hLibModule);
    {
        Modules& m = Loaded();
        std::lock_guard<std::mutex> g(m.lock);
        auto it = m.loaded.find(dl);
        if (it == m.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.refs == 0) m.loaded.erase(it);
    }
    // Runs for every successful call, also while refs remain, since each LoadLibrary did its own
    // dlopen. The lock is released first because the library's destructors may call back into this
    // file.
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    using namespace plat;
    // Ordinals (a small number in place of the name) are not kept by shared objects.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* dl;
    if (hModule == ProgramModule()) {
        // Searches the global scope; libraries from LoadLibrary are opened RTLD_LOCAL and need
        // their own handle.
        dl = RTLD_DEFAULT;
    } else if (detail::IsLoadedLibrary(hModule)) {
        dl = reinterpret_cast<void*>(hModule);
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* sym = dlsym(dl, lpProcName);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

FARPROC GetProcAddress(HMODULE hModule, LPCWSTR lpProcName) {
    // Tested before the conversion, which would otherwise read a small number as a text address.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string name = plat::ToUtf8(lpProcName);
    return GetProcAddress(hModule, name.c_str());
}

// Adds no reference, so the result needs no FreeLibrary and is valid only while some load of the
// library is outstanding.
HMODULE GetModuleHandle(LPCWSTR lpModuleName) {
    using namespace plat;
    if (!lpModuleName) return ProgramModule();
    std::u16string want(lpModuleName);
    for (WCHAR& c : want)
        if (c == u'/') c = u'\\';
    // With a backslash the whole path must match, otherwise just the last part; case is ignored
    // either way.
    const bool byPath = want.find(u'\\') != std::u16string::npos;
    if (files::NamesEqualNoCase(byPath ? want : BaseName(want),
                                byPath ? kProgramPath : BaseName(kProgramPath)))
        return ProgramModule();
    Modules& m = Loaded();
    std::lock_guard<std::mutex> g(m.lock);
    for (const auto& [dl, mod] : m.loaded) {
        std::u16string have = byPath ? mod.unitPath : BaseName(mod.unitPath);
        // "aud2_sdk" finds "aud2_sdk.dll", as a name without extension means a ".dll".
        if (files::NamesEqualNoCase(have, want) || files::NamesEqualNoCase(have, want + u".dll"))
            return reinterpret_cast<HMODULE>(dl);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileName(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    using namespace plat;
    std::u16string name;
    if (!hModule || hModule == ProgramModule()) {
        name = kProgramPath;
    } else {
        Modules& m = Loaded();
        std::lock_guard<std::mutex> g(m.lock);
        auto it = m.loaded.find(reinterpret_cast<void*>(hModule));
        if (it == m.loaded.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        name = it->second.unitPath;
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One place is kept for the final zero. With nSize = 5 and a longer name, four characters and
    // the zero are written and 5 is returned with ERROR_INSUFFICIENT_BUFFER; a name that fits
    // returns its length without the zero.
    size_t n = std::min<size_t>(name.size(), nSize - 1);
    name.copy(lpFilename, n);
    lpFilename[n] = 0;
    if (n < name.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(n);
}
