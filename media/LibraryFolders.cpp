/*
 * Maps storage device numbers to root folders, matches file names against extension tables, and
 * climbs folder paths that end in a backslash without going above a given root.
 */
#include "media/LibraryFolders.h"

#include <utility>

const WCHAR* StorageRoot(int device) {
    switch (device) {
    case 8:
        return u"\\USB Disk\\";
    case 14:
        return u"\\USB Disk2\\";
    case 9:
        return u"\\MEDIA CARD\\";
    default:
        return nullptr;
    }
}

bool HasExtension(const WCHAR* name, const WCHAR* const* table, size_t count) {
    if (!name) return false;
    const WCHAR* dot = wcsrchr16(name, u'.');
    // Only the text after the last dot counts; "song." has no extension.
    if (!dot || !dot[1]) return false;
    WCHAR ext[16];
    wcscpy_s16(ext, 16, dot + 1); // at most 15 characters compared
    for (size_t i = 0; i < count; ++i)
        if (wcsicmp16(ext, table[i]) == 0) return true;
    return false;
}

std::u16string ParentFolder(const std::u16string& folder) {
    if (folder.size() <= 2) return {};
    const std::u16string p = folder.substr(0, folder.size() - 1); // without the trailing "\"
    // "\USB Disk\Rock\" is cut to "\USB Disk\", keeping the trailing backslash.
    const size_t cut = p.rfind(u'\\');
    if (cut == std::u16string::npos) return {};
    return p.substr(0, cut + 1);
}

bool StepUpFolder(std::u16string& folder, const std::u16string& root) {
    // Must come first: ParentFolder knows no root and would turn "\USB Disk\" into "\".
    if (IsAtRoot(folder, root)) return false;
    std::u16string up = ParentFolder(folder);
    if (up.empty()) return false;
    folder = std::move(up);
    return true;
}
