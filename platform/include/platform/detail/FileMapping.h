// Inside the platform layer: what CreateFileMapping needs of a file handle. A file object that can
// be mapped derives from this as well as from KernelObject; any other handle is refused with
// ERROR_INVALID_HANDLE.
#pragma once

#include <string>

namespace plat {

class MappableFile {
  public:
    virtual ~MappableFile() = default;
    // The open descriptor (still owned by the file object; the mapping duplicates it).
    virtual int MappingFd() const = 0;
    // Was the file opened for writing?
    virtual bool MappingWritable() const = 0;
};

// The POSIX shared-memory name of a named mapping (the same in every process of this user).
namespace detail {
std::string SharedMemoryName(const std::u16string& name);
// The POSIX message-queue name of a named message queue.
std::string MsgQueueSystemName(const std::u16string& name);
} // namespace detail

} // namespace plat
