/*
 * Opens entries relative to a directory descriptor, so that a lookup cannot climb out of that
 * folder. OpenBeneathPath turns a resolved path into descriptors of the volume and the parent
 * folder plus a relative path, and OpenEntry opens the entry from those. Both go through
 * OpenBeneath, which tries openat2 and takes the component walk when the kernel lacks that call or
 * the walk is forced. Two process-wide atomic flags hold that choice. Failures come back as -1 or
 * false with errno set.
 */
#include "FilesBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "FilesInternal.h"

namespace plat::files {
namespace {

std::atomic<bool> g_forceWalk{false};
std::atomic<bool> g_noOpenat2{false}; // the kernel said ENOSYS once

// A path that tries to leave, or meets a link it may not follow, is a refusal.
int Refused(int err) {
    errno = (err == EXDEV || err == ELOOP) ? EACCES : err;
    return -1;
}

// Empty and "." components are dropped, so "a//./b" gives a and b, and "" gives no parts. Any ".."
// fails, even one that would stay inside, as in "a/../b".
bool SplitRel(const std::string& rel, std::vector<std::string>* parts) {
    size_t at = 0;
    while (at <= rel.size()) {
        size_t end = rel.find('/', at);
        if (end == std::string::npos) end = rel.size();
        std::string p = rel.substr(at, end - at);
        if (p == "..") return false;
        if (!p.empty() && p != ".") parts->push_back(std::move(p));
        at = end + 1;
    }
    return true;
}

int Openat2(int dirfd, const std::string& rel, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a non-zero mode with EINVAL when nothing is to be created, unlike openat,
    // which ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = rel.empty() ? "." : rel.c_str();
    for (int tries = 0;; ++tries) {
        long fd = syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename raced the lookup; the kernel asks for another try.
        if ((errno == EAGAIN && tries < 16) || errno == EINTR) continue;
        return -1;
    }
}

// No link at all: every folder with O_NOFOLLOW | O_DIRECTORY, the last name with O_NOFOLLOW.
int Walk(int dirfd, const std::string& rel, int flags, mode_t mode) {
    std::vector<std::string> parts;
    if (!SplitRel(rel, &parts)) return Refused(EXDEV);
    if (parts.empty()) return openat(dirfd, ".", flags | O_CLOEXEC, mode);
    // Starts from a descriptor of its own, since assigning to cur closes the previous one and
    // dirfd belongs to the caller.
    Fd cur(openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!cur) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(openat(cur.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // With O_DIRECTORY and O_NOFOLLOW a link in the middle fails as ENOTDIR, so that is turned
        // into the refusal for links; a plain file there ends as EACCES too.
        if (!next) return Refused(errno == ENOTDIR ? ELOOP : errno);
        cur = std::move(next);
    }
    Fd fd(openat(cur.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return Refused(errno);
    if (flags & O_PATH) {
        // O_PATH | O_NOFOLLOW opens a link itself: that is no entry to use.
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return -1;
        if (S_ISLNK(st.st_mode)) return Refused(ELOOP);
    }
    return fd.release();
}

std::string RelBelow(const std::string& root, const std::string& host, bool* ok) {
    *ok = true;
    if (host == root) return {};
    // The '/' test stops a sibling with the same beginning: for root "/d/vol", "/d/vol/x" gives
    // "x" but "/d/vol2/x" is not below it.
    if (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/')
        return host.substr(root.size() + 1);
    *ok = false;
    return {};
}

} // namespace

Fd::~Fd() {
    if (m_fd >= 0) close(m_fd);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

int OpenBeneath(int dirfd, const std::string& rel, int flags, mode_t mode) {
    if (!g_forceWalk.load() && !g_noOpenat2.load()) {
        int fd = Openat2(dirfd, rel, flags, mode);
        if (fd >= 0) return fd;
        if (errno != ENOSYS) return Refused(errno);
        // ENOSYS is remembered, so later calls go straight to the walk.
        g_noOpenat2.store(true);
    }
    return Walk(dirfd, rel, flags, mode);
}

bool OpenBeneathPath(const ResolvedPath& rp, BeneathPath* out) {
    *out = BeneathPath{};
    if (rp.kind != ResolvedPath::Kind::Inside) {
        errno = EACCES;
        return false;
    }
    bool ok = false;
    const std::string parentRel = RelBelow(rp.volumeHost, rp.parentHost, &ok);
    bool entryOk = false;
    // An existing entry uses its link-free path, because the walk follows no links; a missing one
    // has only its host path.
    out->rel = RelBelow(rp.volumeHost, rp.exists ? rp.real : rp.host, &entryOk);
    const size_t slash = rp.host.find_last_of('/');
    if (!ok || !entryOk || slash == std::string::npos || slash + 1 >= rp.host.size()) {
        errno = EACCES;
        return false;
    }
    out->name = rp.host.substr(slash + 1);
    out->volume = Fd(open(rp.volumeHost.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out->volume) return false;
    out->parent = Fd(OpenBeneath(out->volume.get(), parentRel, O_PATH | O_DIRECTORY));
    return static_cast<bool>(out->parent);
}

int OpenEntry(const BeneathPath& bp, int flags, mode_t mode) {
    return OpenBeneath(bp.volume.get(), bp.rel, flags, mode);
}

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void ForceComponentWalk(bool force) {
    g_forceWalk.store(force);
}

} // namespace plat::files
