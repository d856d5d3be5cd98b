// Inside the platform layer: every file operation on a unit path acts relative to a descriptor of
// its volume folder and cannot leave it, whatever links appear between the path's check and its
// use. openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the kernel has it; otherwise a
// walk per component with O_NOFOLLOW (no link is followed at all).
#pragma once

#include <sys/types.h>

#include <string>

namespace plat::files {

struct ResolvedPath;

// An owned descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

// flags as open(2)'s (O_CLOEXEC is always added). rel is relative to dirfd ("" or "." for dirfd's
// folder itself), made of plain names without "..". -1 with errno: EACCES for a path that would
// leave dirfd's folder or meets a link it may not follow.
int OpenBeneath(int dirfd, const std::string& rel, int flags, mode_t mode = 0);

// A path below a volume, opened for the operations that name an entry in its folder.
struct BeneathPath {
    Fd volume;        // the volume folder (O_PATH)
    Fd parent;        // the folder holding the entry (O_PATH), opened beneath the volume
    std::string name; // the entry's name in that folder
    std::string rel;  // the entry's real path relative to the volume (links resolved when it existed)
};
// From a resolved path of kind Inside; false with errno when a folder could not be opened.
bool OpenBeneathPath(const ResolvedPath& rp, BeneathPath* out);
// Opens the entry itself beneath its volume.
int OpenEntry(const BeneathPath& bp, int flags, mode_t mode = 0);

// "/proc/self/fd/N": calls that take only a path (xattrs, chmod) reach exactly the opened entry.
std::string FdPath(int fd);

// Tests: take the per-component walk even where openat2 exists.
void ForceComponentWalk(bool force);
// Tests: listings treat every entry's type as unknown, as some file systems report them.
void ForceUnknownEntryTypes(bool force);
// Tests: stored attributes read through the folder's /proc path, as where getxattrat is missing.
// (Clearing it tries getxattrat again.)
void ForceProcXattrPath(bool force);

} // namespace plat::files
