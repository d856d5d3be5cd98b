// What the media and the picture library pages share of their walks and folder views: the storage
// roots, the extension test, a folder's entries, the files below a folder and a folder's parent.
// Paths are unit paths ending in "\" for folders; nothing longer than MAX_PATH is listed.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/Text.h"
#include "platform/Windows.h"

// "\USB Disk\" (8), "\USB Disk2\" (14), "\MEDIA CARD\" (9); null for any other device.
const WCHAR* StorageRoot(int device);

// True when the text after the last "." of name (at most 15 characters compared) is one of the
// table's, case ignored.
bool HasExtension(const WCHAR* name, const WCHAR* const* table, size_t count);
template <size_t N> bool HasExtension(const WCHAR* name, const WCHAR* const (&table)[N]) {
    return HasExtension(name, table, N);
}

// True while no folder below the root is open (or there is no root).
inline bool IsAtRoot(const std::u16string& folder, const std::u16string& root) {
    return folder.empty() || root.empty() || folder == root;
}

// The folder above folder ("\A\B\" gives "\A\"); empty when there is none.
std::u16string ParentFolder(const std::u16string& folder);
// Moves folder up one level unless it is at the root; false when it stays.
bool StepUpFolder(std::u16string& folder, const std::u16string& root);

// The entries of folder, names beginning with "." left out: fn(name, attributes) for each until it
// returns false. Nothing when the search pattern would not fit MAX_PATH or the folder cannot be read.
template <class Fn> void ForEachEntry(const std::u16string& folder, Fn&& fn) {
    if (folder.size() + 3 >= MAX_PATH) return;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFileW((folder + u"*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string name(fd.cFileName, wcsnlen16(fd.cFileName, MAX_PATH));
        if (name.empty() || name[0] == u'.') continue;
        if (!fn(name, fd.dwFileAttributes)) break;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Every file of folder and of the folders below it that is neither hidden nor a system file:
// fn(name, full path) for each, until fn returns false or stop() is true before an entry (then
// false). Each folder is entered once, by its identity: a link back into a folder the walk is
// inside, or to a folder it has seen, adds nothing (links out of the volume are never listed).
// Yields the processor every kYieldEntries entries, so a walk thread leaves the UI thread room
// without paying a yield for every file.
namespace libraryfolders_detail {
constexpr unsigned kYieldEntries = 64;
template <class Fn, class Stop>
bool WalkBelow(const std::u16string& folder, Fn& fn, Stop& stop, std::set<plat::FileIdentity>& entered,
               unsigned& seen) {
    plat::FileIdentity id;
    if (!plat::GetFileIdentity(folder.c_str(), &id) || !entered.insert(id).second) return true;
    bool go = true;
    ForEachEntry(folder, [&](const std::u16string& name, DWORD attributes) {
        if (stop()) return go = false;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::u16string sub = folder + name + u"\\";
            if (sub.size() < MAX_PATH) go = WalkBelow(sub, fn, stop, entered, seen);
        } else if (!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
            const std::u16string path = folder + name;
            if (path.size() <= MAX_PATH) go = fn(name, path);
        }
        if (++seen % kYieldEntries == 0) Sleep(0);
        return go;
    });
    return go;
}
} // namespace libraryfolders_detail

template <class Fn, class Stop> bool ForEachFileBelow(const std::u16string& folder, Fn& fn, Stop& stop) {
    std::set<plat::FileIdentity> entered;
    unsigned seen = 0;
    return libraryfolders_detail::WalkBelow(folder, fn, stop, entered, seen);
}
