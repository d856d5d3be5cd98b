// Whole-file replacement of the program's own host files (the unit's state folder), which no
// unit path reaches: a temporary file beside the target, fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "FilesInternal.h"

namespace plat::files {

bool WriteHostFileAtomically(const std::string& host, const void* data, size_t size) {
    std::string tmpl = host + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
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
    if (ok && fsync(fd) != 0) ok = false;
    fchmod(fd, 0644);
    close(fd);
    if (ok && rename(name.data(), host.c_str()) != 0) ok = false;
    if (!ok) unlink(name.data());
    return ok;
}

} // namespace plat::files
