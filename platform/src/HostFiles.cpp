// Whole-file replacement of the program's own host files (the unit's state folder), which no
// unit path reaches: a temporary file beside the target, fsync, rename; and the clean-up of the
// temporary files a kill during a save left.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "FilesInternal.h"

namespace plat::files {

// Saves a host file by writing a hidden temporary file next to it and renaming that over the
// target, and deletes temporary files whose writing process is gone. WriteHostFileAtomically puts
// the process id and a counter into the temporary name; RemoveSaveLeftovers walks the folders,
// parses that name back and asks the system about the id. Name builder and parser must therefore
// change together. For example, process 1234 saves state.bin through .state.bin.1234.5; the name
// is cut at 200 characters so that the numbers still fit into a file name.
std::string SaveTempName(const std::string& name, unsigned n) {
    return "." + name.substr(0, 200) + "." + std::to_string(getpid()) + "." + std::to_string(n);
}

bool ParseSaveTempName(const std::string& entry, long* pid) {
    // "." name "." digits "." digits, name not empty.
    const size_t last = entry.rfind('.');
    // The shortest name that can pass has six characters, such as .a.1.2.
    if (entry.size() < 6 || entry[0] != '.' || last == std::string::npos || last + 1 >= entry.size())
        return false;
    const size_t mid = entry.rfind('.', last - 1);
    // mid below 2 would mean an empty name between the first two dots.
    if (mid == std::string::npos || mid < 2 || mid + 1 >= last) return false;
    auto digits = [&](size_t from, size_t to) {
        if (to - from > 10) return false;
        for (size_t i = from; i < to; ++i)
            if (entry[i] < '0' || entry[i] > '9') return false;
        return true;
    };
    if (!digits(mid + 1, last) || !digits(last + 1, entry.size())) return false;
    *pid = std::strtol(entry.c_str() + mid + 1, nullptr, 10);
    // Zero is refused because kill with id 0 addresses the caller's own process group.
    return *pid > 0;
}

namespace {

// A writer that is gone: no process of that id (one we may not signal is alive).
bool WriterGone(long pid) {
    // A file of this very process may belong to a save still running on another thread.
    if (pid == static_cast<long>(getpid())) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Takes over dirfd and closes it on both paths; depth 0 clears this folder without entering
// subfolders.
int RemoveLeftoversBelow(int dirfd, int depth) {
    DIR* d = fdopendir(dirfd);
    if (!d) {
        close(dirfd);
        return 0;
    }
    int removed = 0;
    std::vector<std::string> folders;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        long pid = 0;
        if (S_ISREG(st.st_mode) && ParseSaveTempName(name, &pid) && WriterGone(pid)) {
            if (unlinkat(dirfd, name.c_str(), 0) == 0) ++removed;
        } else if (S_ISDIR(st.st_mode) && depth > 0) {
            folders.push_back(name);
        }
    }
    for (const std::string& f : folders) {
        const int sub = openat(dirfd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) removed += RemoveLeftoversBelow(sub, depth - 1);
    }
    // This also closes dirfd, so it must wait until the subfolders have been opened relative to
    // it.
    closedir(d);
    return removed;
}

} // namespace

int RemoveSaveLeftovers(const std::string& dir, int depth) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : RemoveLeftoversBelow(fd, depth);
}

bool WriteHostFileAtomically(const std::string& host, const void* data, size_t size) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = host.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
    std::string tmp;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        tmp = dir + SaveTempName(base, counter++);
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A taken name leads to the next number; other errors end the save at once.
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target name on
    // incomplete contents.
    if (ok && fsync(fd) != 0) ok = false;
    fchmod(fd, 0644);
    close(fd);
    if (ok && rename(tmp.c_str(), host.c_str()) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

} // namespace plat::files
