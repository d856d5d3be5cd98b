/*
 * Serves Win32-style file calls (open, read, write, search, copy, move, attributes) on top of
 * Linux descriptors. The path calls turn a unit path into a ResolvedPath, open its parent folder
 * through OpenBeneathPath and then act on the entry relative to that folder descriptor. A file
 * opened by CreateFile becomes a HostFile behind a handle and has a row in one process-wide share
 * table, whose lock is held across a check and the open, delete, copy or move it permits.
 * Whole-file writes fill a temporary name first and are then renamed. Inner helpers report failure
 * through errno, the API functions through the last error.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FilesBeneath.h"
#include "FilesInternal.h"
#include "platform/Driver.h"
#include "platform/Kernel.h"
#include "platform/CodePages.h"
#include "platform/Text.h"
#include "platform/Unit.h"
#include "platform/detail/FileMapping.h"
#include "platform/detail/FileObject.h"

namespace plat {

// ---- file object defaults -------------------------------------------------------------------------

namespace {
// Common answer for an operation that a kind of object does not override, so a derived class
// implements just the calls that make sense for it.
BOOL Refuse() {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
} // namespace

// The count is left untouched here; ReadFile and WriteFile have already set it to 0 before they
// call the object.
BOOL IFileObject::Read(void*, DWORD, DWORD*) {
    return Refuse();
}
BOOL IFileObject::Write(const void*, DWORD, DWORD*) {
    return Refuse();
}
BOOL IFileObject::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*) {
    return Refuse();
}
BOOL IFileObject::Seek(int64_t, DWORD, uint64_t*) {
    return Refuse();
}
BOOL IFileObject::GetSize(uint64_t*) {
    return Refuse();
}
BOOL IFileObject::Flush() {
    return Refuse();
}
BOOL IFileObject::SetEnd() {
    return Refuse();
}
BOOL IFileObject::GetTimes(FILETIME*, FILETIME*, FILETIME*) {
    return Refuse();
}

namespace files {

namespace {

// Holds one raw DWORD in host byte order. Readers accept it only when its length is exactly the
// size of a DWORD, so changing the type would make existing values count as absent.
constexpr const char* kAttribXattr = "user.mirevo.attrib";
#ifdef SYS_getxattrat
constexpr long kSysGetxattrat = SYS_getxattrat;
#else
// Lets the call be tried with headers that lack the name. A kernel without it answers ENOSYS,
// which StoredAttributesAt turns into its fallback.
constexpr long kSysGetxattrat = 464; // one number on every architecture
#endif
// When set, FindFirstFile treats each entry as DT_UNKNOWN, as on file systems whose readdir gives
// no types, and has to ask fstatat instead.
std::atomic<bool> g_unknownEntryTypes{false};
std::atomic<bool> g_noXattrAt{false}; // the kernel has no getxattrat (or tests say so)
// Bits kept in the extended attribute. READONLY is not among them, as it lives in the owner's
// write bit, and DIRECTORY comes from the file type.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Open files of this process, for the share modes (as the unit's file system keeps them).
struct OpenFile {
    // Device and inode identify the file, so two names or spellings that lead to the same inode
    // still meet in the share check.
    dev_t dev;
    ino_t ino;
    DWORD access;
    DWORD share;
    // Tells apart several opens of one file with the same access and share mode, so that closing
    // one removes just its own row.
    uint64_t id;
};
// The lock guards both the rows and nextId. Functions ending in Locked expect the caller to hold
// it and do not take it themselves; taking it twice on one thread would deadlock.
struct ShareTable {
    std::mutex lock;
    std::vector<OpenFile> open;
    uint64_t nextId = 1;
};
// Created on first use and not destroyed, so a HostFile that goes away during process exit still
// finds a table to remove its row from.
ShareTable& Shares() {
    static ShareTable* t = new ShareTable;
    return *t;
}

// Tests both directions: the wanted access against what earlier opens share, and their access
// against what the new open shares. For example, a file open with GENERIC_READ and FILE_SHARE_READ
// refuses a new GENERIC_WRITE open, even if that one shares everything, because the first did not
// share writing. The lock must be held until the new row is added.
bool ConflictsLocked(dev_t dev, ino_t ino, DWORD access, DWORD share) {
    for (const OpenFile& o : Shares().open) {
        if (o.dev != dev || o.ino != ino) continue;
        if ((access & GENERIC_READ) && !(o.share & FILE_SHARE_READ)) return true;
        if ((access & GENERIC_WRITE) && !(o.share & FILE_SHARE_WRITE)) return true;
        if ((o.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
        if ((o.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

// A row counts whatever its access or share mode, so even a handle opened with access 0 keeps the
// file from being deleted, moved or replaced by a copy. The lock must be held.
bool IsOpenLocked(dev_t dev, ino_t ino) {
    for (const OpenFile& o : Shares().open)
        if (o.dev == dev && o.ino == ino) return true;
    return false;
}

// An open regular file. The position is that of the descriptor, so Read, Write, Seek and SetEnd on
// one handle all move or use the same one, while another CreateFile of the same file has its own.
class HostFile : public IFileObject, public MappableFile {
  public:
    // Takes over fd and the share table row with this id; both are given up in the destructor.
    HostFile(int fd, DWORD access, uint64_t shareId) : m_fd(fd), m_access(access), m_shareId(shareId) {}
    ~HostFile() override {
        // The descriptor is closed before the row goes, so the table does not show the file as
        // free while this handle still has it open.
        close(m_fd);
        ShareTable& t = Shares();
        std::lock_guard<std::mutex> g(t.lock);
        t.open.erase(std::remove_if(t.open.begin(), t.open.end(),
                                    [&](const OpenFile& o) { return o.id == m_shareId; }),
                     t.open.end());
    }

    BOOL Read(void* buffer, DWORD size, DWORD* read) override {
        // The descriptor may allow more than was asked for: CreateFile opens for reading and
        // writing whenever writing is wanted or the file is new. The requested access therefore
        // has to be enforced here and in Write.
        if (!(m_access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
        auto* p = static_cast<char*>(buffer);
        DWORD done = 0;
        // A single read may return less than asked, so it repeats until the buffer is full or the
        // file ends. With 10 bytes left and 16 wanted, the first pass gives 10, the second 0, and
        // the call succeeds with a count of 10. At the end of the file it succeeds with 0.
        while (done < size) {
            ssize_t n = ::read(m_fd, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            // Bytes that arrived before the error are still reported, since the position has moved
            // past them.
            if (n < 0) {
                *read = done;
                return Fail(ErrnoToError(errno));
            }
            if (n == 0) break;
            done += static_cast<DWORD>(n);
        }
        *read = done;
        return TRUE;
    }

    BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
        if (!(m_access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
        const auto* p = static_cast<const char*>(buffer);
        DWORD done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so it gets its own error code; carrying on instead
            // could loop without end.
            if (n <= 0) {
                *written = done;
                return Fail(n < 0 ? ErrnoToError(errno) : ERROR_WRITE_FAULT);
            }
            done += static_cast<DWORD>(n);
        }
        *written = done;
        return TRUE;
    }

    // Works out the absolute target first and moves only once, so a refused seek leaves the
    // position as it was. In a file of 100 bytes, FILE_END with -30 gives 70, and FILE_BEGIN with
    // -1 gives ERROR_NEGATIVE_SEEK. A target beyond the end is allowed; the file grows only with a
    // later write or SetEnd.
    BOOL Seek(int64_t distance, DWORD method, uint64_t* newPos) override {
        int64_t base;
        if (method == FILE_BEGIN) {
            base = 0;
        } else if (method == FILE_CURRENT) {
            base = lseek(m_fd, 0, SEEK_CUR);
        } else if (method == FILE_END) {
            struct stat st;
            base = fstat(m_fd, &st) == 0 ? st.st_size : -1;
        } else {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (base < 0) return Fail(ErrnoToError(errno));
        int64_t target = base + distance;
        if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
        off_t r = lseek(m_fd, target, SEEK_SET);
        if (r < 0) return Fail(ErrnoToError(errno));
        *newPos = static_cast<uint64_t>(r);
        return TRUE;
    }

    BOOL GetSize(uint64_t* size) override {
        struct stat st;
        if (fstat(m_fd, &st) != 0) return Fail(ErrnoToError(errno));
        *size = static_cast<uint64_t>(st.st_size);
        return TRUE;
    }

    BOOL Flush() override {
        if (!(m_access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
        if (fsync(m_fd) != 0) return Fail(ErrnoToError(errno));
        return TRUE;
    }

    // Cuts or extends the file at the current position, so callers seek first. An extended part
    // reads as zeros, and the position does not change.
    BOOL SetEnd() override {
        if (!(m_access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
        off_t pos = lseek(m_fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(m_fd, pos) != 0) return Fail(ErrnoToError(errno));
        return TRUE;
    }

    BOOL GetTimes(FILETIME* creation, FILETIME* access, FILETIME* write) override {
        struct statx sx;
        // statx is used because struct stat has no creation time. The empty path with
        // AT_EMPTY_PATH asks about the descriptor itself.
        if (statx(m_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
            return Fail(ErrnoToError(errno));
        auto conv = [](const struct statx_timestamp& t) {
            struct timespec ts;
            ts.tv_sec = t.tv_sec;
            ts.tv_nsec = t.tv_nsec;
            return ToFileTime(ts);
        };
        // The returned mask tells whether the host file system really supplied a creation time; if
        // not, the write time is given. Each output pointer may be null.
        if (creation) *creation = conv((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
        if (access) *access = conv(sx.stx_atime);
        if (write) *write = conv(sx.stx_mtime);
        return TRUE;
    }

    // The descriptor is only lent to the mapping code; this object still closes it.
    int MappingFd() const override { return m_fd; }
    bool MappingWritable() const override { return (m_access & GENERIC_WRITE) != 0; }

  private:
    static BOOL Fail(DWORD e) {
        SetLastError(e);
        return FALSE;
    }
    int m_fd;
    DWORD m_access;
    uint64_t m_shareId;
};

// One search, held as a finished list. FindFirstFile fills entries before the handle exists, so
// later changes in the folder do not show up, and FindNextFile only advances next.
class FindObject : public KernelObject {
  public:
    std::mutex lock;
    std::vector<WIN32_FIND_DATA> entries;
    // Index of the entry to hand out next, changed under lock. It starts at 1 for callers, as
    // FindFirstFile has returned entry 0 itself.
    size_t next = 0;
};

BOOL FailWith(DWORD e) {
    SetLastError(e);
    return FALSE;
}

// Reads through the path and follows links, so host must already name the entry meant. The flag
// *has keeps a stored 0 apart from nothing stored, because AttributesFrom answers NORMAL for the
// first and ARCHIVE for the second on a writable file.
DWORD StoredAttributes(const std::string& host, bool* has) {
    DWORD v = 0;
    ssize_t n = getxattr(host.c_str(), kAttribXattr, &v, sizeof v);
    *has = n == static_cast<ssize_t>(sizeof v);
    return *has ? (v & kStoredAttributes) : 0;
}

// The same for the entry name in folder dirfd, the name itself even when it is a link: one lookup
// of the name where the kernel has getxattrat, else through the folder's /proc path.
DWORD StoredAttributesAt(int dirfd, const std::string& name, bool* has) {
    DWORD v = 0;
    ssize_t n = -1;
    if (!g_noXattrAt.load(std::memory_order_relaxed)) {
        // Argument block in the layout the kernel expects: the buffer address as 64 bits, then its
        // size and the flags.
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } args{reinterpret_cast<uintptr_t>(&v), sizeof v, 0};
        n = syscall(kSysGetxattrat, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, kAttribXattr, &args,
                    sizeof args);
        // ENOSYS means the kernel lacks the call, and EPERM is how a sandbox filter may refuse it.
        // Either is remembered, and this same lookup goes on to the /proc way below. Other errors,
        // such as ENODATA, just mean that nothing usable is stored. Relaxed order is enough, as a
        // thread that sees the flag late merely makes one more failing call.
        if (n < 0 && (errno == ENOSYS || errno == EPERM)) g_noXattrAt.store(true, std::memory_order_relaxed);
    }
    if (g_noXattrAt.load(std::memory_order_relaxed))
        n = lgetxattr((FdPath(dirfd) + "/" + name).c_str(), kAttribXattr, &v, sizeof v);
    *has = n == static_cast<ssize_t>(sizeof v);
    return *has ? (v & kStoredAttributes) : 0;
}

void FillFindData(const std::u16string& name, DWORD attributes, const struct stat& st, DWORD extra,
                  WIN32_FIND_DATA* fd) {
    memset(fd, 0, sizeof *fd);
    fd->dwFileAttributes = attributes | extra;
    // NORMAL means that no other attribute is set, so it has to go once an extra bit is added:
    // 0x80 with TEMPORARY 0x100 becomes 0x100.
    if (extra) fd->dwFileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
    // struct stat carries no creation time, so the write time is used. GetTimes on an open handle
    // may give a different, real creation time.
    fd->ftCreationTime = ToFileTime(st.st_mtim);
    fd->ftLastAccessTime = ToFileTime(st.st_atim);
    fd->ftLastWriteTime = ToFileTime(st.st_mtim);
    // Folders keep the zero size from memset. A file of 5 GiB, 0x140000000 bytes, gives 1 in the
    // high half and 0x40000000 in the low half.
    if (!S_ISDIR(st.st_mode)) {
        auto size = static_cast<uint64_t>(st.st_size);
        fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        fd->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    // The name has to be shorter than MAX_PATH; FindFirstFile leaves longer ones out before they
    // get here.
    wcscpy_s16(fd->cFileName, MAX_PATH, name.c_str());
}

// Compares text only. The check for a slash after the root keeps "/a/bc" from counting as inside
// "/a/b", while "/a/b/c" and "/a/b" itself do count.
bool IsInsideDir(const std::string& path, const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Writes bytes into a new temporary file beside dir/name (its name in *tmp), synced when asked, with
// the mode, times and stored attributes of like (a copy's source) when given; false with errno, and
// nothing left behind.
// Writes bytes to fd; false with errno.
bool WriteAllTo(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Copies the whole of src into dst inside the kernel (no pass through our memory), or by reads and
// writes where the file systems cannot; false with errno.
bool CopyAllTo(int dst, int src) {
    for (;;) {
        // Null offsets make the kernel use and advance the positions of both descriptors. If a
        // later round is refused, the read and write loop below thus continues where the copying
        // stopped instead of starting over.
        const ssize_t n = copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // These errors say that this kernel or pair of file systems cannot copy directly. Others,
        // such as a full disk, are real failures and would only come back in the fallback.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(src, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAllTo(dst, buf, static_cast<size_t>(n))) return false;
    }
}

// Creates the temporary file, lets fill write it and then sets its metadata. On success the file
// stays under *tmpOut and the caller must rename or remove it; keepOpen, when given, receives the
// open descriptor. On failure neither output is touched and the temporary is removed. A fill that
// returns false must leave its reason in errno.
bool WriteTempBeneath(int dir, const std::string& name, const std::function<bool(int fd)>& fill,
                      const struct stat* like, const DWORD* attrs, bool sync, std::string* tmpOut,
                      Fd* keepOpen = nullptr) {
    // Shared by all threads, so that simultaneous writers of the same name try different temporary
    // names.
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    Fd fd;
    for (int tries = 0; tries < 100 && !fd; ++tries) {
        tmp = SaveTempName(name, counter++);
        // O_EXCL and O_NOFOLLOW make sure that a new file is created and that an existing file or
        // link is not written to. EEXIST, for instance from a leftover temporary, moves on to the
        // next number, up to 100 tries. Mode 0600 applies while the content is incomplete.
        fd = Fd(openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) return false;
    }
    if (!fd) return false;
    bool ok = fill(fd.get());
    if (ok && sync && fsync(fd.get()) != 0) ok = false;
    // Saved now because the metadata calls and the clean-up below may overwrite errno.
    const int e = ok ? 0 : errno;
    fchmod(fd.get(), like ? (like->st_mode & 0777) : 0644);
    if (like) {
        // Set after the content, because each write would change the modification time again.
        struct timespec times[2] = {like->st_atim, like->st_mtim};
        futimens(fd.get(), times);
    }
    // The result is ignored on purpose of the contract: a host file system without extended
    // attributes still gets the file, just without these bits.
    if (attrs) fsetxattr(fd.get(), kAttribXattr, attrs, sizeof *attrs, 0);
    if (ok && keepOpen) *keepOpen = std::move(fd);
    // Closes the descriptor unless keepOpen has taken it over.
    fd = Fd();
    if (!ok) {
        unlinkat(dir, tmp.c_str(), 0);
        errno = e;
        return false;
    }
    *tmpOut = tmp;
    return true;
}

bool WriteTempBeneath(int dir, const std::string& name, const std::string& data, const struct stat* like,
                      const DWORD* attrs, bool sync, std::string* tmpOut, Fd* keepOpen = nullptr) {
    return WriteTempBeneath(
        dir, name, [&](int fd) { return WriteAllTo(fd, data.data(), data.size()); }, like, attrs, sync,
        tmpOut, keepOpen);
}

// Renames dir/tmp to dir/name (only when name is free with noReplace); the temporary goes on failure.
bool RenameTempBeneath(int dir, const std::string& tmp, const std::string& name, bool noReplace) {
    // With RENAME_NOREPLACE the kernel checks and renames in one step and answers EEXIST when the
    // name is taken. Without it an existing file is replaced at once, with no moment at which the
    // name is absent.
    if (renameat2(dir, tmp.c_str(), dir, name.c_str(), noReplace ? RENAME_NOREPLACE : 0) == 0) return true;
    const int e = errno;
    unlinkat(dir, tmp.c_str(), 0);
    errno = e;
    return false;
}

// Writes bytes into dir/name through a temporary name in the same folder, fsync and rename, with
// the mode, times and stored attributes of like (a copy's source) when given.
bool WriteBeneathAtomically(int dir, const std::string& name, const std::string& data,
                            const struct stat* like, const DWORD* attrs, bool noReplace = false) {
    // The content is synced before the rename, so the name is switched only to a file whose data
    // has been written out completely.
    std::string tmp;
    return WriteTempBeneath(dir, name, data, like, attrs, true, &tmp) &&
           RenameTempBeneath(dir, tmp, name, noReplace);
}

// Reads a whole regular file; false with errno.
bool ReadAll(int fd, std::string* data) {
    // Appends to *data, so callers start with an empty string. After a failure it holds what was
    // read so far.
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        data->append(buf, static_cast<size_t>(n));
    }
}

// Copies the entry of src over dst's name (a link there is replaced, never written through).
bool CopyBeneath(const BeneathPath& src, const BeneathPath& dst) {
    // O_NONBLOCK keeps the open from hanging if the entry has become a FIFO. The type is then
    // judged on the open descriptor, so the file checked is the file read.
    Fd in(OpenEntry(src, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!in) return false;
    struct stat st;
    if (fstat(in.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    // The whole source is held in memory, and the target is touched only after it has been read
    // completely.
    std::string data;
    if (!ReadAll(in.get(), &data)) return false;
    DWORD attrs = 0;
    // A missing or wrongly sized attribute is passed on as null, so the copy has none either and
    // falls back to the same defaults.
    const bool has =
        fgetxattr(in.get(), kAttribXattr, &attrs, sizeof attrs) == static_cast<ssize_t>(sizeof attrs);
    // Replaces whatever has the target name; CopyFile and MoveFile decide beforehand whether that
    // is allowed.
    return WriteBeneathAtomically(dst.parent.get(), dst.name, data, &st, has ? &attrs : nullptr);
}

// Drops O_NONBLOCK (set so that opening a FIFO swapped in never blocks) once the entry is known to
// be a regular file; false (EACCES) for anything else.
bool KeepRegular(int fd, struct stat* st) {
    if (fstat(fd, st) != 0) return false;
    if (!S_ISREG(st->st_mode)) {
        errno = EACCES;
        return false;
    }
    // Reads the flags first and clears a single bit, so that others, such as O_APPEND from
    // plat_wfopen, survive. On success *st describes the opened file, which callers use for
    // permissions and the share check.
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

} // namespace

// The path and st must belong to the same entry, as the type and write permission come from st and
// the rest from the path.
DWORD AttributesOf(const std::string& host, const struct stat& st) {
    bool has = false;
    const DWORD stored = StoredAttributes(host, &has);
    return AttributesFrom(st, stored, has);
}

void ForceUnknownEntryTypes(bool force) {
    g_unknownEntryTypes.store(force);
}

// Passing false also clears what an earlier ENOSYS or EPERM recorded; the next lookup then tries
// the system call again and sets the mark itself if needed.
void ForceProcXattrPath(bool force) {
    g_noXattrAt.store(force);
}

// Joins the host mode with the stored bits. A writable file with nothing stored is ARCHIVE, one
// with a stored 0 is NORMAL, and one stored as HIDDEN (0x2) without owner write permission gives
// 0x3, HIDDEN with READONLY. Folders lose ARCHIVE and do not report READONLY, whatever their mode.
DWORD AttributesFrom(const struct stat& st, DWORD stored, bool has) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) {
        a = FILE_ATTRIBUTE_DIRECTORY | (stored & ~FILE_ATTRIBUTE_ARCHIVE);
    } else {
        a = has ? stored : FILE_ATTRIBUTE_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    }
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Creates the file with its full content or not at all. If the name is taken, even by an entry
// that appeared during the write, it fails with EEXIST and leaves that entry alone.
bool WriteNewUnitFile(const ResolvedPath& rp, const std::string& data) {
    if (rp.readOnly) {
        errno = EROFS;
        return false;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return false;
    return WriteBeneathAtomically(bp.parent.get(), bp.name, data, nullptr, nullptr, true);
}

// First stage of a write in steps: the content goes to a temporary name and is not yet synced.
// SyncPendingUnitFiles can then sync several files together, and Commit gives each its final name.
// An earlier pending file of this object is discarded first.
bool PendingUnitFile::Write(const ResolvedPath& rp, const std::string& data) {
    Discard();
    if (rp.readOnly) {
        errno = EROFS;
        return false;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return false;
    Fd file;
    if (!WriteTempBeneath(bp.parent.get(), bp.name, data, nullptr, nullptr, false, &m_temp, &file))
        return false;
    // The object takes over both descriptors only after everything has worked, so a failed Write
    // leaves it empty. A non-negative m_dir marks a pending file.
    m_file = file.release();
    m_dir = bp.parent.release();
    m_name = bp.name;
    return true;
}

// Like Write, but the content comes from a host path, opened directly and not resolved as a unit
// path. Mode, times and attributes of the source are not carried over: the new file gets 0644.
bool PendingUnitFile::WriteCopy(const ResolvedPath& rp, const std::string& hostSource) {
    Discard();
    if (rp.readOnly) {
        errno = EROFS;
        return false;
    }
    Fd src(open(hostSource.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!src || fstat(src.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return false;
    Fd file;
    if (!WriteTempBeneath(
            bp.parent.get(), bp.name, [&](int fd) { return CopyAllTo(fd, src.get()); }, nullptr, nullptr,
            false, &m_temp, &file))
        return false;
    m_file = file.release();
    m_dir = bp.parent.release();
    m_name = bp.name;
    return true;
}

// Gives the temporary its final name without replacing anything. Success or failure, the object is
// empty afterwards, as RenameTempBeneath removes the temporary when the rename fails. It does not
// sync, so SyncPendingUnitFiles belongs before it where the data must be on disk first.
bool PendingUnitFile::Commit() {
    if (m_dir < 0) {
        errno = EBADF;
        return false;
    }
    const bool ok = RenameTempBeneath(m_dir, m_temp, m_name, true);
    // Closing the descriptors may change errno, so the result of the rename is kept for the
    // caller.
    const int e = errno;
    CloseAll();
    errno = e;
    return ok;
}

// Removes the temporary file and closes the descriptors. Does nothing when no file is pending, so
// it may be called repeatedly.
void PendingUnitFile::Discard() {
    if (m_dir < 0) return;
    unlinkat(m_dir, m_temp.c_str(), 0);
    CloseAll();
}

// Unlike Discard, this leaves the temporary file in the folder under its temporary name.
void PendingUnitFile::Abandon() {
    CloseAll();
}

void PendingUnitFile::CloseAll() {
    if (m_file >= 0) close(m_file);
    if (m_dir >= 0) close(m_dir);
    // The strings keep their old values but mean nothing while m_dir is -1.
    m_file = m_dir = -1;
}

bool SyncPendingUnitFiles(const std::vector<PendingUnitFile*>& files) {
    // All at once: the file system commits them together, one wait instead of one per file (a sync
    // of the whole file system would also wait for every other writer of it).
    std::vector<int> results(files.size(), 0);
    // Each thread writes its own int. A vector<bool> would pack neighbours into shared words, and
    // the threads would race on them.
    std::vector<std::thread> syncs;
    for (size_t i = 0; i < files.size(); ++i)
        syncs.emplace_back([&, i] { results[i] = files[i]->m_file >= 0 && fsync(files[i]->m_file) == 0; });
    // Results are read, and the captured references go out of scope, only after all threads have
    // ended.
    for (std::thread& t : syncs)
        t.join();
    // An empty list counts as success, while an object without a pending file counts as a failure.
    return std::all_of(results.begin(), results.end(), [](int ok) { return ok != 0; });
}

// The counterpart of WriteNewUnitFile for a name that may be taken. The new file gets mode 0644
// and no stored attributes, whatever the old one had. A handle open on the old file keeps the old
// content, because the rename swaps the name and not the bytes.
bool ReplaceUnitFile(const ResolvedPath& rp, const std::string& data) {
    if (rp.readOnly) {
        errno = EROFS;
        return false;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return false;
    return WriteBeneathAtomically(bp.parent.get(), bp.name, data, nullptr, nullptr, false);
}

bool CreateUnitFolder(const ResolvedPath& rp) {
    if (rp.readOnly) {
        errno = EROFS;
        return false;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return false;
    // EEXIST counts as success, so the call can be repeated.
    return mkdirat(bp.parent.get(), bp.name.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace files

namespace detail {
// CreateFile hands device names over here before it looks at a path at all.
HANDLE OpenDeviceHandle(const WCHAR* name, DWORD access, DWORD share, DWORD creation);
} // namespace detail

} // namespace plat

using plat::files::FailWith;
using plat::files::ResolvedPath;
using Kind = plat::files::ResolvedPath::Kind;

// Rejects bad arguments, resolves the path, opens the parent folder and then works under the share
// lock. There the file is opened or created, checked for permission and sharing, truncated if
// asked, and entered in the table. The security attributes and the template handle are not used.
HANDLE CreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    using namespace plat::files;
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (plat::IsDeviceName(lpFileName))
        return plat::detail::OpenDeviceHandle(lpFileName, dwDesiredAccess, dwShareMode,
                                              dwCreationDisposition);
    // Relies on the five dispositions being consecutive numbers, from CREATE_NEW as 1 to
    // TRUNCATE_EXISTING as 5.
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The disposition is split into two questions: may a missing file be created, and is an
    // existing one emptied. CREATE_ALWAYS answers yes to both, OPEN_ALWAYS only to the first, and
    // OPEN_EXISTING to neither.
    const bool creates = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                         dwCreationDisposition == OPEN_ALWAYS;
    const bool truncates =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath rp;
    DWORD err = Resolve(lpFileName, &rp);
    // Each test runs only while err is 0, so the first reason found is the one reported.
    if (err == 0 && (rp.kind == Kind::Root || rp.kind == Kind::VolumeRoot)) err = ERROR_ACCESS_DENIED;
    if (err == 0 && rp.kind == Kind::RootEntry) err = creates ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // On a read-only volume only opens that change nothing pass. OPEN_ALWAYS with GENERIC_READ
    // works for an existing file but gives ERROR_WRITE_PROTECT for a missing one.
    if (err == 0 && rp.readOnly &&
        ((dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) || truncates || (creates && !rp.exists)))
        err = ERROR_WRITE_PROTECT;
    if (err != 0) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }

    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> g(t.lock); // one open at a time: the share check and the open agree
    Fd fd;
    struct stat st {};
    bool existed = rp.exists;
    if (rp.exists) {
        // Only plain files open: a FIFO or device node on a stick would block or reach hardware.
        if (!S_ISREG(rp.st.st_mode))
            err = ERROR_ACCESS_DENIED;
        else if (dwCreationDisposition == CREATE_NEW)
            err = ERROR_FILE_EXISTS;
        if (err == 0) {
            // Writing opens the descriptor for reading too, which a shared writable mapping needs.
            // HostFile still refuses reads that were not asked for.
            int mode = (dwDesiredAccess & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
            fd = Fd(OpenEntry(bp, mode | O_NOCTTY | O_NONBLOCK));
            // The entry may have changed since Resolve, so everything from here on is judged by st
            // of the opened descriptor. Truncation comes last in the chain: an open refused for
            // permission or sharing must not have emptied the file.
            if (!fd || !KeepRegular(fd.get(), &st))
                err = ErrnoToError(errno);
            else if (((dwDesiredAccess & GENERIC_WRITE) || truncates) && !(st.st_mode & S_IWUSR))
                err = ERROR_ACCESS_DENIED;
            else if (ConflictsLocked(st.st_dev, st.st_ino, dwDesiredAccess, dwShareMode))
                err = ERROR_SHARING_VIOLATION;
            else if (truncates && ftruncate(fd.get(), 0) != 0)
                err = ErrnoToError(errno);
        }
    } else {
        if (!creates) {
            err = ERROR_FILE_NOT_FOUND;
        } else {
            // A mode of 0444 limits later opens only; the handle that creates the file can still
            // write it.
            mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
            // O_EXCL makes a file that appeared since Resolve an error instead of opening it
            // without the checks of the other branch.
            fd = Fd(OpenEntry(bp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode));
            if (!fd) err = errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno);
            DWORD stored = dwFlagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (fd && stored) {
                // A stored value replaces the ARCHIVE default of AttributesFrom, so the bit has to
                // be stored along with the others: HIDDEN 0x2 is written as 0x22.
                stored |= FILE_ATTRIBUTE_ARCHIVE;
                fsetxattr(fd.get(), kAttribXattr, &stored, sizeof stored, 0);
            }
            // The row needs the device and inode of the new file. No share check is needed, as
            // nobody can have had a file opened that did not exist.
            if (fd) fstat(fd.get(), &st);
        }
    }
    if (err != 0) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    uint64_t id = t.nextId++;
    // Added while the lock from the share check is still held, so the next open sees this one.
    t.open.push_back({st.st_dev, st.st_ino, dwDesiredAccess, dwShareMode, id});
    HANDLE h = plat::NewHandle(std::make_shared<HostFile>(fd.release(), dwDesiredAccess, id));
    // A successful open sets the last error as well: callers learn from ERROR_ALREADY_EXISTS that
    // CREATE_ALWAYS or OPEN_ALWAYS met an existing file, although the handle is valid.
    SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// Reads from the current position and returns when done; the overlapped argument is ignored. The
// count is zeroed before the checks, so a call with a bad handle reports 0 bytes.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED) {
    DWORD dummy = 0;
    DWORD* read = lpNumberOfBytesRead ? lpNumberOfBytesRead : &dummy;
    *read = 0;
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) return FailWith(ERROR_INVALID_HANDLE);
    // A null buffer is accepted only for a length of 0.
    if (!lpBuffer && nNumberOfBytesToRead) return FailWith(ERROR_INVALID_PARAMETER);
    return obj->Read(lpBuffer, nNumberOfBytesToRead, read);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
    DWORD dummy = 0;
    DWORD* written = lpNumberOfBytesWritten ? lpNumberOfBytesWritten : &dummy;
    *written = 0;
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) return FailWith(ERROR_INVALID_HANDLE);
    if (!lpBuffer && nNumberOfBytesToWrite) return FailWith(ERROR_INVALID_PARAMETER);
    return obj->Write(lpBuffer, nNumberOfBytesToWrite, written);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LPLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, both halves go through uint32_t so that the sign of the low one cannot
    // spill into the upper bits: high 1 and low 0x80000000 give 6 GiB. High -1 with low -16 still
    // gives -16. Without a high part, the low one is a signed distance by itself.
    int64_t dist = lpDistanceToMoveHigh
                       ? static_cast<int64_t>(
                             (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                             static_cast<uint32_t>(lDistanceToMove))
                       : static_cast<int64_t>(lDistanceToMove);
    uint64_t pos = 0;
    if (!obj->Seek(dist, dwMoveMethod, &pos)) return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(pos >> 32);
    SetLastError(ERROR_SUCCESS); // a position of 0xFFFFFFFF is told from a failure by the last error
    return static_cast<DWORD>(pos & 0xFFFFFFFFu);
}

// A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so success clears the last error and lets
// callers tell the two apart.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = 0;
    if (!obj->GetSize(&size)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) return FailWith(ERROR_INVALID_HANDLE);
    return obj->Flush();
}

BOOL SetEndOfFile(HANDLE hFile) {
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) return FailWith(ERROR_INVALID_HANDLE);
    return obj->SetEnd();
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime) {
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hFile);
    if (!obj) return FailWith(ERROR_INVALID_HANDLE);
    return obj->GetTimes(lpCreationTime, lpLastAccessTime, lpLastWriteTime);
}

// ---- searching ---------------------------------------------------------------------------------------

HANDLE FindFirstFile(LPCWSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData) {
    using namespace plat::files;
    // Gathers all matches at once, sorted, and then hands out the first. Root searches list
    // volumes; others read one folder and look at each entry by descriptor.
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    size_t len = wcsnlen16(lpFileName, MAX_PATH + 1);
    // A lone separator is the root and lists the volumes, so it is exempt from the rule on
    // trailing separators.
    const bool rootOnly = len == 1 && (lpFileName[0] == u'\\' || lpFileName[0] == u'/');
    if (!rootOnly && len > 0 && (lpFileName[len - 1] == u'\\' || lpFileName[len - 1] == u'/')) {
        SetLastError(ERROR_FILE_NOT_FOUND); // "folder\" names no entry
        return INVALID_HANDLE_VALUE;
    }
    ResolvedPath rp;
    DWORD err = Resolve(lpFileName, &rp, kAllowWildcardLeaf);
    if (err != 0) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    if (rp.kind == Kind::Root || rp.kind == Kind::RootEntry || rp.kind == Kind::VolumeRoot) {
        // Under the root: the present volumes, matched against the pattern.
        std::u16string pattern = rp.kind == Kind::Root && rp.leaf.empty() ? std::u16string(u"*") : rp.leaf;
        for (const std::u16string& vol : plat::UnitVolumeNames()) {
            if (!WildcardMatch(pattern, vol)) continue;
            ResolvedPath vp;
            std::u16string p = u"\\" + vol;
            // A volume that no longer resolves or exists is skipped without failing the search.
            if (Resolve(p.c_str(), &vp) != 0 || vp.kind != Kind::VolumeRoot || !vp.exists) continue;
            WIN32_FIND_DATA fd;
            FillFindData(vol, AttributesOf(vp.host, vp.st), vp.st,
                         vol == u"Windows" ? 0 : FILE_ATTRIBUTE_TEMPORARY, &fd);
            find->entries.push_back(fd);
        }
    } else {
        BeneathPath bp;
        Fd dirFd;
        // fdopendir takes over its descriptor, so the folder is opened a second time and the one
        // in bp stays with bp.
        if (OpenBeneathPath(rp, &bp)) dirFd = Fd(OpenBeneath(bp.parent.get(), "", O_RDONLY | O_DIRECTORY));
        DIR* d = dirFd ? fdopendir(dirFd.get()) : nullptr;
        if (!d) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        dirFd.release(); // the DIR owns it now
        // Borrowed from the DIR and valid only until closedir, which is why the entries are
        // examined before that call.
        const int dfd = dirfd(d);
        const bool typesKnown = !g_unknownEntryTypes.load(std::memory_order_relaxed);
        struct Name {
            std::u16string wide;
            std::string utf8;
            unsigned char type;
        };
        // Names that turn back into exactly the host's bytes go into the first list, the others
        // into decoded, where they must give way to a name already taken.
        std::vector<Name> names, decoded;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            // A name that is not UTF-8 is listed as the unit's code page spells it; opening it by
            // that name finds these bytes again. Names no unit path could reach are left out.
            std::u16string wide;
            if (!plat::HostNameToUnit(e->d_name, &wide) || wide.size() >= MAX_PATH) continue;
            if (!WildcardMatch(rp.leaf, wide)) continue;
            const unsigned char type = typesKnown ? e->d_type : static_cast<unsigned char>(DT_UNKNOWN);
            (plat::ToUtf8(wide) == e->d_name ? names : decoded).push_back({std::move(wide), e->d_name, type});
        }
        // A decoded name another entry already has would open that entry: it is left out.
        for (auto& n : decoded) {
            // Accepted entries move into names at once, so of two decoded names with the same
            // spelling only the first is listed.
            bool taken = false;
            for (const auto& other : names)
                taken = taken || NamesEqualNoCase(other.wide, n.wide);
            if (!taken) names.push_back(std::move(n));
        }
        // readdir gives no useful order, so entries are sorted by folded characters and then by
        // length: "ab" comes before "abc", and case makes no difference.
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            size_t n = std::min(a.wide.size(), b.wide.size());
            for (size_t i = 0; i < n; ++i) {
                WCHAR x = FoldChar(a.wide[i]), y = FoldChar(b.wide[i]);
                if (x != y) return x < y;
            }
            return a.wide.size() < b.wide.size();
        });
        // Folder part of the path relative to the volume, needed to open links from the volume
        // down: "a/b/x" gives "a/b", and "x" gives an empty string.
        const std::string parentRel = bp.rel.find('/') == std::string::npos
                                          ? std::string()
                                          : bp.rel.substr(0, bp.rel.find_last_of('/'));
        for (const Name& n : names) {
            // Files and folders are looked at in the folder just read, the name itself and never
            // what a link swapped in since would lead to. Anything else a FAT volume never holds.
            if (n.type != DT_REG && n.type != DT_DIR && n.type != DT_LNK && n.type != DT_UNKNOWN) continue;
            struct stat st;
            DWORD attributes = 0;
            bool isLink = n.type == DT_LNK;
            if (!isLink) {
                // An entry that has vanished since readdir is skipped, as if it had not been
                // listed.
                if (fstatat(dfd, n.utf8.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                // Catches links that readdir reported as unknown, and entries replaced by a link
                // since then.
                isLink = S_ISLNK(st.st_mode);
                if (!isLink) {
                    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
                    bool has = false;
                    const DWORD stored = StoredAttributesAt(dfd, n.utf8, &has);
                    attributes = AttributesFrom(st, stored, has);
                }
            }
            if (isLink) {
                // Through a descriptor opened beneath the volume: a link that leads out (or
                // nowhere, or round in a loop) is left out, and its target is never looked at.
                Fd entry(OpenBeneath(bp.volume.get(), parentRel.empty() ? n.utf8 : parentRel + "/" + n.utf8,
                                     O_PATH));
                if (!entry || fstat(entry.get(), &st) != 0) continue;
                if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
                // An O_PATH descriptor cannot be read with fgetxattr, so the attributes are
                // fetched through its /proc path.
                attributes = AttributesOf(FdPath(entry.get()), st);
            }
            WIN32_FIND_DATA fd;
            FillFindData(n.wide, attributes, st, 0, &fd);
            find->entries.push_back(fd);
        }
        closedir(d);
    }
    // No handle is made for an empty result, so a FindObject behind a handle has at least one
    // entry.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = find->entries[0];
    find->next = 1;
    HANDLE h = plat::NewHandle(find);
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData) {
    auto find = plat::LookupHandleAs<plat::files::FindObject>(hFindFile);
    if (!find) return FailWith(ERROR_INVALID_HANDLE);
    if (!lpFindFileData) return FailWith(ERROR_INVALID_PARAMETER);
    // Two threads sharing one search handle each get a different entry. At the end next stays put,
    // so further calls keep giving ERROR_NO_MORE_FILES.
    std::lock_guard<std::mutex> g(find->lock);
    if (find->next >= find->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
    *lpFindFileData = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    // Checks the kind of object first, so a file handle passed by mistake is refused and not
    // released.
    if (!plat::LookupHandleAs<plat::files::FindObject>(hFindFile)) return FailWith(ERROR_INVALID_HANDLE);
    return plat::ReleaseHandle(hFindFile) ? TRUE : FailWith(ERROR_INVALID_HANDLE);
}

// ---- folders and names ---------------------------------------------------------------------------------

namespace {

// Resolves for a call that changes the entry itself: the root and volume roots are not changeable.
DWORD ResolveEntry(LPCWSTR path, ResolvedPath* rp) {
    DWORD err = plat::files::Resolve(path, rp);
    if (err != 0) return err;
    if (rp->kind == Kind::Root || rp->kind == Kind::VolumeRoot) return ERROR_ACCESS_DENIED;
    if (rp->kind == Kind::RootEntry) return ERROR_FILE_NOT_FOUND;
    return 0;
}

} // namespace

BOOL CreateDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    using namespace plat::files;
    ResolvedPath rp;
    DWORD err = plat::files::Resolve(lpPathName, &rp);
    if (err != 0) return FailWith(err);
    // Tested before write protection, so an existing folder on a read-only volume gives
    // ERROR_ALREADY_EXISTS.
    if (rp.kind == Kind::Root || rp.kind == Kind::VolumeRoot || rp.exists)
        return FailWith(ERROR_ALREADY_EXISTS);
    if (rp.kind == Kind::RootEntry) return FailWith(ERROR_ACCESS_DENIED);
    if (rp.readOnly) return FailWith(ERROR_WRITE_PROTECT);
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return FailWith(ErrnoToError(errno));
    if (mkdirat(bp.parent.get(), bp.name.c_str(), 0755) != 0) return FailWith(ErrnoToError(errno));
    return TRUE;
}

BOOL RemoveDirectory(LPCWSTR lpPathName) {
    using namespace plat::files;
    ResolvedPath rp;
    DWORD err = ResolveEntry(lpPathName, &rp);
    if (err != 0) return FailWith(err);
    if (!rp.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (!S_ISDIR(rp.st.st_mode)) return FailWith(ERROR_DIRECTORY);
    if (rp.readOnly) return FailWith(ERROR_WRITE_PROTECT);
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return FailWith(ErrnoToError(errno));
    // Removes an empty folder only; nothing inside is deleted. ENOTDIR can still come if the entry
    // was replaced since Resolve, and the host may report a filled folder with either of two
    // codes.
    if (unlinkat(bp.parent.get(), bp.name.c_str(), AT_REMOVEDIR) != 0) {
        int e = errno;
        return FailWith(e == ENOTDIR                    ? ERROR_DIRECTORY
                        : e == EEXIST || e == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY
                                                        : ErrnoToError(e));
    }
    return TRUE;
}

BOOL DeleteFile(LPCWSTR lpFileName) {
    using namespace plat::files;
    ResolvedPath rp;
    DWORD err = ResolveEntry(lpFileName, &rp);
    if (err != 0) return FailWith(err);
    if (!rp.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    // Unlinking on the host depends on the folder's permission and not on the file's, so the
    // read-only rule has to be applied here.
    if (S_ISDIR(rp.st.st_mode) || !(rp.st.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);
    if (rp.readOnly) return FailWith(ERROR_WRITE_PROTECT);
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return FailWith(ErrnoToError(errno));
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> g(t.lock);
    // The host would also unlink an open file. The lock stays held until the unlink is done, so
    // that CreateFile cannot open the file in between.
    if (IsOpenLocked(rp.st.st_dev, rp.st.st_ino)) return FailWith(ERROR_SHARING_VIOLATION);
    if (unlinkat(bp.parent.get(), bp.name.c_str(), 0) != 0)
        return FailWith(errno == EISDIR ? ERROR_ACCESS_DENIED : ErrnoToError(errno));
    return TRUE;
}

BOOL CopyFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    using namespace plat::files;
    ResolvedPath src, dst;
    DWORD err = ResolveEntry(lpExistingFileName, &src);
    if (err != 0) return FailWith(err);
    if (!src.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(src.st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    err = plat::files::Resolve(lpNewFileName, &dst);
    if (err == 0 && dst.kind != Kind::Inside) err = ERROR_ACCESS_DENIED;
    if (err == 0 && dst.readOnly) err = ERROR_WRITE_PROTECT;
    if (err != 0) return FailWith(err);
    BeneathPath from, to;
    if (!OpenBeneathPath(src, &from) || !OpenBeneathPath(dst, &to)) return FailWith(ErrnoToError(errno));
    ShareTable& t = Shares();
    // Held for the whole copy, so other opens in this process wait until it ends.
    std::lock_guard<std::mutex> g(t.lock);
    if (dst.exists) {
        if (bFailIfExists) return FailWith(ERROR_FILE_EXISTS);
        if (S_ISDIR(dst.st.st_mode) || !(dst.st.st_mode & S_IWUSR)) return FailWith(ERROR_ACCESS_DENIED);
        // Both names lead to the same file, perhaps by a different spelling, so there is nothing
        // to copy.
        if (dst.st.st_ino == src.st.st_ino && dst.st.st_dev == src.st.st_dev)
            return FailWith(ERROR_SHARING_VIOLATION);
        if (IsOpenLocked(dst.st.st_dev, dst.st.st_ino)) return FailWith(ERROR_SHARING_VIOLATION);
    }
    // Treats the copy as an open for reading that shares only reading. A source held open for
    // writing is thus refused even if that handle shares everything.
    if (ConflictsLocked(src.st.st_dev, src.st.st_ino, GENERIC_READ, FILE_SHARE_READ))
        return FailWith(ERROR_SHARING_VIOLATION);
    if (!CopyBeneath(from, to)) return FailWith(ErrnoToError(errno));
    return TRUE;
}

BOOL MoveFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    using namespace plat::files;
    ResolvedPath src, dst;
    DWORD err = ResolveEntry(lpExistingFileName, &src);
    if (err != 0) return FailWith(err);
    if (!src.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    err = plat::files::Resolve(lpNewFileName, &dst);
    if (err == 0 && dst.kind != Kind::Inside)
        err = dst.kind == Kind::RootEntry ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS;
    if (err == 0 && (src.readOnly || dst.readOnly)) err = ERROR_WRITE_PROTECT;
    if (err != 0) return FailWith(err);
    // A rename that differs only in case finds the source itself as the target. That must not
    // count as an existing file, or "a.txt" could not become "A.TXT".
    const bool sameEntry = dst.exists && dst.st.st_ino == src.st.st_ino && dst.st.st_dev == src.st.st_dev;
    if (dst.exists && !sameEntry) return FailWith(ERROR_ALREADY_EXISTS);
    BeneathPath from, to;
    if (!OpenBeneathPath(src, &from) || !OpenBeneathPath(dst, &to)) return FailWith(ErrnoToError(errno));
    std::string target = to.name;
    if (sameEntry) {
        // Only the case changes: the new name as given.
        std::u16string given(lpNewFileName);
        // Keeps what follows the last separator of the caller's spelling; a name without one is
        // used whole.
        size_t cut = given.find_last_of(u"\\/");
        target = plat::ToUtf8(cut == std::u16string::npos ? given : given.substr(cut + 1));
    }
    // A folder cannot move into itself or below itself. The target's parent is compared, so moving
    // "a" to "a/b" is caught by equality and "a/b/c" by the prefix.
    if (S_ISDIR(src.st.st_mode) && IsInsideDir(dst.parentHost, src.host))
        return FailWith(ERROR_ACCESS_DENIED);
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> g(t.lock);
    // Only regular files have rows in the table, so there is nothing to look up for a folder.
    if (!S_ISDIR(src.st.st_mode) && IsOpenLocked(src.st.st_dev, src.st.st_ino))
        return FailWith(ERROR_SHARING_VIOLATION);
    // No replacing: an entry that appeared at the target meanwhile stays.
    if (!sameEntry) {
        struct stat there;
        // Looks at the name without following it, so a link that leads nowhere also counts as
        // taken.
        if (fstatat(to.parent.get(), target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            return FailWith(ERROR_ALREADY_EXISTS);
    }
    if (renameat(from.parent.get(), from.name.c_str(), to.parent.get(), target.c_str()) == 0) return TRUE;
    // Only a regular file goes on to be copied between file systems; a folder fails here. EINVAL
    // is the host's answer to moving a folder into itself.
    if (errno != EXDEV || S_ISDIR(src.st.st_mode))
        return FailWith(errno == EINVAL ? ERROR_ACCESS_DENIED : ErrnoToError(errno));
    // Another volume on another host file system: copy, then remove the original.
    to.name = target;
    if (!CopyBeneath(from, to)) return FailWith(ErrnoToError(errno));
    // The original goes only after the copy is complete, so a failure on the way leaves the source
    // in place.
    if (unlinkat(from.parent.get(), from.name.c_str(), 0) != 0) return FailWith(ErrnoToError(errno));
    return TRUE;
}

DWORD GetFileAttributes(LPCWSTR lpFileName) {
    ResolvedPath rp;
    DWORD err = plat::files::Resolve(lpFileName, &rp);
    if (err == 0 && rp.kind == Kind::RootEntry) err = ERROR_FILE_NOT_FOUND;
    if (err == 0 && !rp.exists) err = ERROR_FILE_NOT_FOUND;
    if (err != 0) {
        SetLastError(err);
        return INVALID_FILE_ATTRIBUTES;
    }
    // The root lists volumes and has no attributes to look up, so it is answered without touching
    // the host.
    if (rp.kind == Kind::Root) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD a = plat::files::AttributesOf(rp.host, rp.st);
    // Must agree with FindFirstFile, which adds the same bit to volumes other than Windows.
    if (rp.kind == Kind::VolumeRoot && rp.volume != u"Windows") a |= FILE_ATTRIBUTE_TEMPORARY;
    return a;
}

BOOL SetFileAttributes(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    using namespace plat::files;
    ResolvedPath rp;
    DWORD err = ResolveEntry(lpFileName, &rp);
    if (err != 0) return FailWith(err);
    if (!rp.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (rp.readOnly) return FailWith(ERROR_WRITE_PROTECT);
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) return FailWith(ErrnoToError(errno));
    // O_PATH is enough to identify the entry and needs no read permission on it.
    Fd entry(OpenEntry(bp, O_PATH));
    struct stat st;
    if (!entry || fstat(entry.get(), &st) != 0) return FailWith(ErrnoToError(errno));
    // The path calls below reach exactly the entry opened beneath the volume.
    const std::string at = FdPath(entry.get());
    mode_t mode = st.st_mode & 07777;
    if (!S_ISDIR(st.st_mode)) {
        // Setting READONLY removes every write bit, 0644 to 0444, while clearing it restores only
        // the owner's, 0444 to 0644. Folders skip this, so READONLY has no effect on them.
        if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            mode &= ~static_cast<mode_t>(0222);
        else
            mode |= S_IWUSR;
        if (chmod(at.c_str(), mode) != 0) return FailWith(ErrnoToError(errno));
    }
    // Bits outside the stored set are dropped without an error. A result of 0 is written as well,
    // otherwise a file with all attributes cleared would show up as ARCHIVE again.
    DWORD stored = dwFileAttributes & kStoredAttributes;
    if (S_ISDIR(st.st_mode)) stored &= ~FILE_ATTRIBUTE_ARCHIVE;
    // Where the host file system has no extended attributes only READONLY is kept.
    setxattr(at.c_str(), kAttribXattr, &stored, sizeof stored, 0);
    return TRUE;
}

// Opens a stdio stream under the same path, permission and share rules as CreateFile. The
// descriptor is opened here and passed to fdopen, because fopen would follow the host path on its
// own.
FILE* plat_wfopen(const WCHAR* path, const WCHAR* mode) {
    using namespace plat::files;
    if (!path || !mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string m = plat::ToUtf8(mode);
    if (m.empty() || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a') ||
        m.find_first_not_of("rwab+tce") != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Text and binary are the same here; the descriptor never reaches a child process.
    std::string hostMode;
    // Drops letters the host does not need and adds one e at the end: "rt+" becomes "r+e".
    for (char c : m)
        if (c != 't' && c != 'c' && c != 'e') hostMode.push_back(c);
    hostMode.push_back('e');
    ResolvedPath rp;
    DWORD err = plat::files::Resolve(path, &rp);
    if (err == 0 && (rp.kind == Kind::Root || rp.kind == Kind::VolumeRoot)) err = ERROR_ACCESS_DENIED;
    if (err == 0 && rp.kind == Kind::RootEntry)
        err = m[0] == 'r' ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    if (err == 0 && !rp.exists && m[0] == 'r') err = ERROR_FILE_NOT_FOUND;
    if (err == 0 && rp.exists && !S_ISREG(rp.st.st_mode)) err = ERROR_ACCESS_DENIED;
    // Any mode but a plain r changes the file, and so does r+.
    const bool writes = m[0] != 'r' || m.find('+') != std::string::npos;
    if (err == 0 && rp.exists && writes && !(rp.st.st_mode & S_IWUSR)) err = ERROR_ACCESS_DENIED;
    if (err == 0 && rp.readOnly && (writes || !rp.exists)) err = ERROR_WRITE_PROTECT;
    if (err != 0) {
        SetLastError(err);
        return nullptr;
    }
    BeneathPath bp;
    if (!OpenBeneathPath(rp, &bp)) {
        SetLastError(ErrnoToError(errno));
        return nullptr;
    }
    const bool plus = m.find('+') != std::string::npos;
    // Creating and truncating are left out of the flags. The first depends on whether the file
    // exists, the second has to wait for the share check.
    int flags = plus ? O_RDWR : (m[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (m[0] == 'a') flags |= O_APPEND;
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> g(t.lock);
    Fd fd;
    struct stat st {};
    if (rp.exists) {
        fd = Fd(OpenEntry(bp, flags | O_NOCTTY | O_NONBLOCK));
        if (!fd || !KeepRegular(fd.get(), &st)) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
        // Translates the mode for the share check: "r" is reading, "a" is writing, "w+" is both.
        DWORD access = (m[0] == 'r' || plus ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0);
        // The stream is checked against open handles but gets no row of its own; it ends with
        // fclose, which does not pass through HostFile's destructor.
        if (ConflictsLocked(st.st_dev, st.st_ino, access, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
        // Done by hand and not by O_TRUNC, so that a sharing violation leaves the content intact.
        if (m[0] == 'w' && ftruncate(fd.get(), 0) != 0) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
    } else {
        fd = Fd(OpenEntry(bp, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0644));
        if (!fd) {
            SetLastError(ErrnoToError(errno));
            return nullptr;
        }
    }
    FILE* f = fdopen(fd.get(), hostMode.c_str());
    if (!f) {
        SetLastError(ErrnoToError(errno));
        return nullptr;
    }
    // The stream owns the descriptor from here on, and fclose closes it. Releasing earlier would
    // leak it when fdopen fails; not releasing would close it twice.
    fd.release();
    return f;
}
