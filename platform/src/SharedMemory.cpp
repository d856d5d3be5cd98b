// File mappings: named shared memory (POSIX shared memory, reachable from other processes by the
// same name), unnamed memory and mapped files.
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KernelInternal.h"
#include "platform/detail/FileMapping.h"
#include "platform/Unit.h"

namespace plat::detail {
namespace {

class MappingObject : public KernelObject {
public:
    ~MappingObject() override {
        if (fd_ >= 0) close(fd_);
        if (!shmName_.empty()) shm_unlink(shmName_.c_str());
    }
    int fd_ = -1;
    uint64_t size_ = 0;
    bool writable_ = true;
    std::string shmName_; // set when this process created the shared memory: it unlinks it
};

struct View {
    void* mapBase;
    size_t mapLength;
    std::shared_ptr<MappingObject> mapping; // a view keeps its mapping alive
};

std::mutex& ViewLock() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<uintptr_t, View>& Views() {
    static auto* v = new std::map<uintptr_t, View>;
    return *v;
}

} // namespace

// "/mirevo_<uid>_<unit>_<name>": <unit> is a hash of the open unit's folder, "0" without one, so
// that the processes of one unit share a segment and two units running at once (tests running in
// parallel) do not. Letters and digits of the name stay, every other UTF-16 unit becomes _xxxx, so
// different names never share a segment.
std::string SharedMemoryName(const std::u16string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "/mirevo_" + std::to_string(static_cast<unsigned>(geteuid())) + "_";
    const std::string unit = UnitDir();
    if (unit.empty()) {
        out += '0';
    } else {
        uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every process
        for (unsigned char c : unit)
            hash = (hash ^ c) * 1099511628211ull;
        for (int shift = 60; shift >= 0; shift -= 4)
            out += kHex[(hash >> shift) & 0xF];
    }
    out += '_';
    for (char16_t c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
    return out;
}

} // namespace plat::detail

using namespace plat;
using namespace plat::detail;

namespace {

HANDLE Fail(DWORD error, int fd = -1) {
    if (fd >= 0) close(fd);
    SetLastError(error);
    return nullptr;
}

DWORD ErrnoToError(int e) {
    switch (e) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Opens or creates the process-shared memory of a name. *created tells which.
int OpenShared(const std::string& shmName, uint64_t size, bool* created, uint64_t* actual) {
    *created = false;
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        *created = true;
    } else if (errno == EEXIST) {
        fd = shm_open(shmName.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) { // someone else's segment: never trusted
        if (*created) shm_unlink(shmName.c_str());
        close(fd);
        errno = EACCES;
        return -1;
    }
    // A creator that has not sized it yet (or we created it) gets the size asked for.
    if (st.st_size == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int e = errno;
        if (*created) shm_unlink(shmName.c_str());
        close(fd);
        errno = e;
        return -1;
    }
    *actual = st.st_size ? static_cast<uint64_t>(st.st_size) : size;
    return fd;
}

} // namespace

HANDLE CreateFileMapping(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                         DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    bool wantWrite = (flProtect & PAGE_READWRITE) != 0;
    if (!wantWrite && !(flProtect & PAGE_READONLY)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string name = lpName ? std::u16string(lpName) : std::u16string();

    std::lock_guard<std::mutex> g(WaitLock()); // the name table; creation is rare
    if (!name.empty()) {
        if (auto found = FindNamedLocked(name)) {
            auto m = std::dynamic_pointer_cast<MappingObject>(found);
            if (!m) return Fail(ERROR_INVALID_HANDLE);
            HANDLE h = NewHandle(m);
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
    }
    auto m = std::make_shared<MappingObject>();
    bool existed = false;
    if (hFile == INVALID_HANDLE_VALUE) {
        if (size == 0) return Fail(ERROR_INVALID_PARAMETER);
        m->writable_ = true;
        if (name.empty()) {
            int fd = memfd_create("mirevo_mapping", MFD_CLOEXEC);
            if (fd < 0) return Fail(ErrnoToError(errno));
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) return Fail(ErrnoToError(errno), fd);
            m->fd_ = fd;
            m->size_ = size;
        } else {
            std::string shmName = SharedMemoryName(name);
            if (shmName.size() > 250) return Fail(ERROR_FILENAME_EXCED_RANGE);
            bool created = false;
            int fd = OpenShared(shmName, size, &created, &m->size_);
            if (fd < 0) return Fail(ErrnoToError(errno));
            m->fd_ = fd;
            if (created) m->shmName_ = shmName;
            existed = !created; // made by another process
        }
    } else {
        auto obj = LookupHandle(hFile);
        auto* file = dynamic_cast<MappableFile*>(obj.get());
        if (!file) return Fail(ERROR_INVALID_HANDLE);
        if (wantWrite && !file->MappingWritable()) return Fail(ERROR_ACCESS_DENIED);
        int fd = fcntl(file->MappingFd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return Fail(ErrnoToError(errno));
        struct stat st {};
        if (fstat(fd, &st) != 0) return Fail(ErrnoToError(errno), fd);
        uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        if (size == 0) size = fileSize;
        if (size == 0) return Fail(ERROR_INVALID_PARAMETER, fd); // an empty file cannot be mapped
        if (size > fileSize) {
            if (!wantWrite) return Fail(ERROR_INVALID_PARAMETER, fd);
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) return Fail(ErrnoToError(errno), fd);
        }
        m->fd_ = fd;
        m->size_ = size;
        m->writable_ = wantWrite;
    }
    if (!name.empty()) AddNamedLocked(name, m);
    HANDLE h = NewHandle(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, size_t dwNumberOfBytesToMap) {
    auto m = LookupHandleAs<MappingObject>(hFileMappingObject);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !m->writable_) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    if (offset >= m->size_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : m->size_ - offset;
    if (length > m->size_ - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t aligned = offset / page * page;
    size_t mapLength = static_cast<size_t>(length + (offset - aligned));
    void* base = mmap(nullptr, mapLength, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m->fd_,
                      static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        SetLastError(ErrnoToError(errno));
        return nullptr;
    }
    auto* view = static_cast<uint8_t*>(base) + (offset - aligned);
    std::lock_guard<std::mutex> g(ViewLock());
    Views()[reinterpret_cast<uintptr_t>(view)] = View{base, mapLength, m};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    View v;
    {
        std::lock_guard<std::mutex> g(ViewLock());
        auto it = Views().find(reinterpret_cast<uintptr_t>(lpBaseAddress));
        if (it == Views().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        v = std::move(it->second);
        Views().erase(it);
    }
    munmap(v.mapBase, v.mapLength);
    return TRUE; // v.mapping may close the mapping now, outside the view lock
}
