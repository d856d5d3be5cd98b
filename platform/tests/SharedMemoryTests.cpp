/*
 * Checks named and unnamed shared memory made through CreateFileMapping and MapViewOfFile. Several
 * tests go beneath that layer: they take the POSIX name from SharedMemoryName and open it with
 * shm_open to see what another process would find. The cross-process test starts this same binary
 * again, with the mapping's name in an environment variable, and the two processes exchange
 * strings through the segment. Parent and child must agree on the offsets, 0 for the parent's text
 * and 1000 for the reply.
 */
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Kernel.h"
#include "platform/Unit.h"
#include "platform/detail/FileMapping.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// Carries the mapping's name to the child; its presence also tells a process that it is the child.
constexpr char kChildEnv[] = "MIREVO_SHM_CHILD";

// Appends the process id, so that test processes running at the same time do not meet in one
// segment.
std::u16string Unique(const char16_t* base) {
    std::u16string s = base;
    for (char c : std::to_string(getpid()))
        s += static_cast<char16_t>(c);
    return s;
}

TEST(SharedMemory, TwoHandlesOfOneNameShareTheMemory) {
    std::u16string name = Unique(u"TouchShare Data/");
    HANDLE a = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(b, nullptr);
    // The second create still returns a valid handle; only the last error tells that the name
    // existed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A length of 0 maps everything from the offset to the end.
    auto* pa = static_cast<char*>(MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* pb = static_cast<char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 4096));
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    std::strcpy(pa + 100, "shared");
    EXPECT_STREQ(pb + 100, "shared");
    // mmap takes only page-aligned offsets, so the pointer returned for offset 100 lies inside a
    // page, and UnmapViewOfFile must accept exactly that pointer.
    auto* off = static_cast<char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 100, 16)); // unaligned offset
    ASSERT_NE(off, nullptr);
    EXPECT_STREQ(off, "shared");
    // Offset 4096 leaves no bytes in a mapping of 4096, and a length of 4097 is one too many.
    EXPECT_EQ(MapViewOfFile(a, FILE_MAP_READ, 0, 4096, 0), nullptr) << "offset beyond the size";
    EXPECT_EQ(MapViewOfFile(a, FILE_MAP_READ, 0, 0, 4097), nullptr) << "longer than the mapping";
    EXPECT_TRUE(UnmapViewOfFile(off));
    EXPECT_FALSE(UnmapViewOfFile(off)) << "already unmapped";
    EXPECT_TRUE(UnmapViewOfFile(pa));
    EXPECT_TRUE(UnmapViewOfFile(pb));
    CloseHandle(a);
    CloseHandle(b);
    // The last handle removed the shared memory.
    std::string shm = plat::detail::SharedMemoryName(name);
    // The mapping's name holds a space and a slash, which must not reach the POSIX name as they
    // are.
    EXPECT_EQ(shm.find_first_not_of("/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
              std::string::npos);
    // Without O_CREAT the open succeeds only if the segment still exists.
    int fd = shm_open(shm.c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0);
    if (fd >= 0) close(fd);
}

// Turning each forbidden character into an underscore would give these pairs one name and so one
// segment.
TEST(SharedMemory, NamesThatDifferOnlyInPunctuationStayApart) {
    EXPECT_NE(plat::detail::SharedMemoryName(u"A.B"), plat::detail::SharedMemoryName(u"A_B"));
    EXPECT_NE(plat::detail::SharedMemoryName(u"A B"), plat::detail::SharedMemoryName(u"A_B"));
}

// Two units running at once (two test processes, each on a unit of its own) do not share the
// memory of one name: a process of the other unit finds no segment under the name.
TEST(SharedMemory, OneNameOnTwoUnitsIsTwoSegments) {
    const std::u16string name = Unique(u"TOUCH_SHARE_MEM_NAME");
    // The name outside both temporary units, for comparison with the two inside.
    const std::string none = plat::detail::SharedMemoryName(name);
    std::string first, second;
    HANDLE m = nullptr;
    char* p = nullptr;
    {
        // The unit ends with this block, but the mapping and its view stay open for the checks
        // further down.
        plat::ScopedTempUnit unit;
        first = plat::detail::SharedMemoryName(name);
        m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
        ASSERT_NE(m, nullptr);
        p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(p, nullptr);
        std::strcpy(p, "first unit");
    }
    {
        plat::ScopedTempUnit unit;
        // Only the name is computed here. No mapping is created, so opening it below must fail.
        second = plat::detail::SharedMemoryName(name);
    }
    EXPECT_NE(first, second);
    EXPECT_NE(first, none);
    EXPECT_NE(second, none);
    // What another process sees under each name.
    int other = shm_open(second.c_str(), O_RDONLY, 0);
    EXPECT_LT(other, 0) << "the other unit would share the first unit's memory";
    if (other >= 0) close(other);
    int same = shm_open(first.c_str(), O_RDONLY, 0);
    ASSERT_GE(same, 0);
    void* seen = mmap(nullptr, 64, PROT_READ, MAP_SHARED, same, 0);
    // The view stays valid after its descriptor is closed.
    close(same);
    ASSERT_NE(seen, MAP_FAILED);
    EXPECT_STREQ(static_cast<const char*>(seen), "first unit");
    munmap(seen, 64);
    UnmapViewOfFile(p);
    CloseHandle(m);
}

TEST(SharedMemory, UnnamedMappingAndBadArguments) {
    HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(m, nullptr);
    auto* p = static_cast<BYTE*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // Fresh memory reads as zero; 99 is the last index of the 100 bytes.
    EXPECT_EQ(p[99], 0);
    p[99] = 1;
    EXPECT_TRUE(UnmapViewOfFile(p));
    CloseHandle(m);
    // With no file behind the mapping nothing else supplies a size, so 0 is refused.
    EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    // An open handle of the wrong kind, to show that the kind is checked too.
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(CreateFileMapping(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr) << "not a file";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MapViewOfFile(e, FILE_MAP_READ, 0, 0, 0), nullptr);
    CloseHandle(e);
}

// The child half of the next test: runs only in the process that test starts.
TEST(SharedMemory, ChildWriter) {
    const char* name = std::getenv(kChildEnv);
    if (!name) GTEST_SKIP() << "runs as the child of SeenByAnotherProcess";
    // Widens byte by byte, which is right only for ASCII names such as the parent's.
    std::u16string wname(name, name + std::strlen(name));
    HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wname.c_str());
    ASSERT_NE(m, nullptr);
    // Proves that the child opened the parent's segment and did not create one of its own.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "made by the parent";
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    ASSERT_STREQ(p, "from parent");
    std::strcpy(p + 1000, "from child");
    UnmapViewOfFile(p);
    CloseHandle(m);
}

TEST(SharedMemory, SeenByAnotherProcess) {
    // Keeps a child from starting children of its own.
    if (std::getenv(kChildEnv)) GTEST_SKIP();
    std::u16string name = Unique(u"CrossProcess");
    std::string name8(name.begin(), name.end());
    HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(m, nullptr);
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "from parent");

    std::string env = std::string(kChildEnv) + "=" + name8;
    // Holds pointers only, so env must live until the spawn. The list ends with a null, as
    // posix_spawn requires.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SharedMemory.ChildWriter";
    char* argv[] = {const_cast<char*>("platform_tests"), filter.data(), nullptr};
    pid_t pid = 0;
    // /proc/self/exe is this running binary, and the filter limits the child to ChildWriter.
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    // The parent keeps its handle and view open while it waits, so the segment exists for the
    // child's whole run.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A skipped test also exits with 0, so only this text proves that the child did its part.
    EXPECT_STREQ(p + 1000, "from child");
    UnmapViewOfFile(p);
    CloseHandle(m);
}

} // namespace
