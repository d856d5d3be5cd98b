// Which entry a unit path names, links resolved beneath its volume: a folder reached by two paths
// has one identity, so a walk that remembers the folders it entered enters none twice.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/Types.h"

namespace plat {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};
// FALSE with the last error set when the path is refused or names nothing.
BOOL GetFileIdentity(const WCHAR* unitPath, FileIdentity* out);

} // namespace plat
