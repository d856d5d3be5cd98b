// Modules loaded by their unit path, and programs started on the unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Windows.h"

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    // Puts a built test binary at a unit path, making the directories on the way and replacing a
    // file already there. The copy keeps the permissions of its source, which a program needs to
    // be started.
    void Install(const char* from, const std::string& rel) {
        fs::create_directories(fs::path(unit.Host(rel)).parent_path());
        fs::copy_file(from, unit.Host(rel), fs::copy_options::overwrite_existing);
    }
    // Waits for the process (a real child: the wait is on its end, with a generous limit).
    static DWORD ExitCodeOf(HANDLE h) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(h, 60000));
        // A start value that no test expects, so a call that failed to fill it in would show up in
        // the comparison.
        DWORD code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(h, &code));
        return code;
    }
    plat::ScopedTempUnit unit;
};

TEST_F(ProcessTest, ADllNameLoadsTheSharedObjectBesideIt) {
    // The file is lower case with ".so", while the request differs in case in both directory and
    // name and ends in ".DLL". The load succeeds only if both differences are bridged.
    Install(MIREVO_TEST_MODULE, "ResidentFlash/BT/aud2_sdk.so");
    HMODULE m = LoadLibrary(u"\\ResidentFlash\\bt\\AUD2_SDK.DLL");
    ASSERT_NE(nullptr, m);
    using AddFn = int (*)(int, int);
    auto add = reinterpret_cast<AddFn>(GetProcAddress(m, u"TestModule_Add"));
    ASSERT_NE(nullptr, add);
    EXPECT_EQ(1005, add(2, 3));
    // The wide and the narrow form of the name must find the same address.
    EXPECT_EQ(reinterpret_cast<FARPROC>(add), GetProcAddress(m, "TestModule_Add"));
    EXPECT_EQ(nullptr, GetProcAddress(m, u"BT_NoSuchFunction"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());

    // A loaded module is found by its bare file name, in another case and with or without the
    // extension.
    EXPECT_EQ(m, GetModuleHandle(u"aud2_sdk.dll"));
    EXPECT_EQ(m, GetModuleHandle(u"AUD2_SDK"));
    WCHAR name[MAX_PATH];
    // The count leaves out the terminator: 14 for "\ResidentFlash", 3 for "\bt" and 13 for
    // "\AUD2_SDK.DLL". The name is the one asked for, not that of the ".so" on disk.
    EXPECT_EQ(30u, GetModuleFileName(m, name, MAX_PATH));
    EXPECT_EQ(u"\\ResidentFlash\\bt\\AUD2_SDK.DLL", std::u16string(name));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(nullptr, GetModuleHandle(u"aud2_sdk.dll"));
    // The one load has been given back, so the handle no longer names a module.
    EXPECT_FALSE(FreeLibrary(m));
}

// Two files loaded one after the other are two modules, even though the loader opens both through
// a descriptor whose number the second could reuse.
TEST_F(ProcessTest, TwoLibrariesLoadedOneAfterTheOtherAreTwoModules) {
    // Both are copies of one binary, so just their paths tell them apart.
    Install(MIREVO_TEST_MODULE, "ResidentFlash/BT/first.so");
    Install(MIREVO_TEST_MODULE, "ResidentFlash/Other/second.so");
    HMODULE a = LoadLibrary(u"\\ResidentFlash\\BT\\first.dll");
    HMODULE b = LoadLibrary(u"\\ResidentFlash\\Other\\second.dll");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    WCHAR name[MAX_PATH];
    GetModuleFileName(b, name, MAX_PATH);
    EXPECT_EQ(u"\\ResidentFlash\\Other\\second.dll", std::u16string(name));
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(b));
}

TEST_F(ProcessTest, LibrariesThatAreMissingOrOutsideAreNotLoaded) {
    EXPECT_EQ(nullptr, LoadLibrary(u"\\ResidentFlash\\BT\\missing.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    // A path on the host, outside the unit: the file exists, yet it is not loaded.
    std::u16string host = plat::FromUtf8(MIREVO_TEST_MODULE);
    EXPECT_EQ(nullptr, LoadLibrary(host.c_str()));
    Install(MIREVO_TEST_CHILD, "ResidentFlash/BT/notalib.so"); // an executable, not a library
    EXPECT_EQ(nullptr, LoadLibrary(u"\\ResidentFlash\\BT\\notalib.dll"));
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
}

TEST_F(ProcessTest, TheProgramItselfIsAModule) {
    HMODULE self = GetModuleHandle(nullptr);
    ASSERT_NE(nullptr, self);
    // The buffer is too short on purpose. The call then returns the buffer size, 8, and stores 7
    // characters and a terminator, so the cut name can still be read as a string.
    WCHAR name[8];
    EXPECT_EQ(8u, GetModuleFileName(self, name, 8));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(u"\\Reside", std::u16string(name));
    EXPECT_TRUE(FreeLibrary(self));
}

TEST_F(ProcessTest, AStartedProgramsExitCodeIsSeen) {
    Install(MIREVO_TEST_CHILD, "ResidentFlash/Velsor/HMI/VelsorClient.exe");
    // A writable array, because CreateProcess takes the command line as a pointer to non-const.
    // The program is named separately here, so the line holds nothing but its arguments.
    WCHAR args[] = u"exit 7";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(u"\\ResidentFlash\\Velsor\\HMI\\VelsorClient.exe", args, nullptr, nullptr,
                              FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_NE(0u, pi.dwProcessId);
    EXPECT_EQ(pi.dwProcessId, GetProcessId(pi.hProcess));
    EXPECT_EQ(7u, ExitCodeOf(pi.hProcess));
    EXPECT_EQ(7u, ExitCodeOf(pi.hThread));          // the second handle is the same process
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1)); // already ended
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The line mixes quotes, an escaped quote and characters that a shell would act on. The child
// writes down what it received, one argument to a line, so its file shows how the line was split.
TEST_F(ProcessTest, ArgumentsAreSplitWithoutAShell) {
    Install(MIREVO_TEST_CHILD, "ResidentFlash/NubRel/NubRelClientApp");
    std::string out = unit.Host("ResidentFlash/args.txt");
    // The program named by the first token; ".exe" finds the file without it.
    std::u16string line = u"\\ResidentFlash\\NubRel\\NubRelClientApp.exe args \"" + plat::FromUtf8(out) +
                          u"\" \"two words\" $(touch /tmp/x) a\\\"b ;ls";
    PROCESS_INFORMATION pi{};
    // With no program name given, the first token of the line names the program.
    ASSERT_TRUE(
        CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(0u, ExitCodeOf(pi.hProcess));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Read after the wait above, when the child has ended and its output is complete.
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    // "$(touch /tmp/x)" arrives as two plain words and ";ls" as one, so no shell ran. The
    // backslash before the quote is gone, and the last line shows that the child was told the unit
    // directory.
    EXPECT_EQ("two words\n$(touch\n/tmp/x)\na\"b\n;ls\nunit=" + unit.Dir() + "\n", ss.str());
}

TEST_F(ProcessTest, ARunningProgramCanBeTerminated) {
    Install(MIREVO_TEST_CHILD, "ResidentFlash/ferrimo/Ferrimo.exe");
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    // Without this flag ShellExecuteEx hands back no process handle, and the rest of the test
    // depends on one.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = u"\\ResidentFlash\\ferrimo\\Ferrimo.exe";
    sei.lpParameters = u"wait";
    ASSERT_TRUE(ShellExecuteEx(&sei));
    ASSERT_NE(nullptr, sei.hProcess);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(sei.hProcess, &code));
    // While the child runs, the exit code reads STILL_ACTIVE, and a wait of 0 ms returns at once
    // with WAIT_TIMEOUT.
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sei.hProcess, 0));
    EXPECT_TRUE(TerminateProcess(sei.hProcess, 42));
    // The end is waited for before the code is read, since a request to terminate need not have
    // taken effect when the call returns.
    EXPECT_EQ(42u, ExitCodeOf(sei.hProcess));
    CloseHandle(sei.hProcess);
}

TEST_F(ProcessTest, ProgramsThatCannotStart) {
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcess(u"\\Windows\\explorer.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // The error tells the cases apart: an absent program is "not found", while a host path outside
    // the unit and a file that is no program are both "access denied".
    EXPECT_FALSE(
        CreateProcess(u"/bin/sh", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    std::ofstream(unit.Host("ResidentFlash/data.exe")) << "not a program";
    EXPECT_FALSE(CreateProcess(u"\\ResidentFlash\\data.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(CommandLine, SplitsAsTheRuntimeDoes) {
    // Backslashes count as escapes only in front of a quote: three and a quote give one backslash
    // and a literal quote, two and a quote give one backslash and open a quoted part. In "a\b" the
    // backslash stays. Two quotes inside a quoted part give one quote, and an empty pair is an
    // empty argument.
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"", {}},
        {u"  a  b\tc ", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"\"\"", {u""}},
        {u"a\\\\\\\"b", {u"a\\\"b"}},
        {u"a\\\\\"b c\"", {u"a\\b c"}},
        {u"a\\b", {u"a\\b"}},
        {u"\"a\"\"b\"", {u"a\"b"}},
        {u"-lang 5 -hide", {u"-lang", u"5", u"-hide"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.args, plat::SplitCommandLine(c.line)) << plat::ToUtf8(c.line);
}

} // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHeap = true; // its allocator is not the one malloc_trim trims
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerHeap = true;
#else
constexpr bool kSanitizerHeap = false;
#endif
#else
constexpr bool kSanitizerHeap = false;
#endif

// Resident anonymous memory of this process in kB, from the kernel's status file. The 8 skips the
// letters of "RssAnon:"; atol then passes the blanks and stops at the unit. It returns -1 when
// there is no such line.
long AnonymousKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

struct HeapReturn : ::testing::Test {
    void SetUp() override { plat::UseVirtualClock(0); }
    void TearDown() override {
        // A period of 0 stops the rounds, so none stay scheduled when the real clock returns.
        plat::ReturnFreeHeapMemoryEvery(0);
        plat::UseRealClock();
    }
};

// The free pages go back on the period given, on the one clock, until stopped; a new period
// replaces the old one; and holes freed inside the heap stop being resident.
TEST_F(HeapReturn, FreePagesGoBackOnTheirPeriodUntilStopped) {
    // The counter runs for the whole process, so the test looks at the difference from here.
    const unsigned start = plat::HeapReturnRounds();
    auto rounds = [&] { return plat::HeapReturnRounds() - start; };
    // Holes: blocks below the mmap threshold, every other one freed, the last kept so the heap's
    // top cannot simply shrink.
    std::vector<char*> blocks;
    for (int i = 0; i < 256; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(48 * 1024)));
        // Writing to the blocks makes their pages resident; pages merely allocated would not show
        // in the measurement.
        std::memset(blocks.back(), 1, 48 * 1024);
    }
    // Frees blocks 0, 2 and so on up to 254: 128 blocks of 48 KB, or 6 MB. Block 255 stays.
    for (size_t i = 0; i + 1 < blocks.size(); i += 2) {
        std::free(blocks[i]);
        blocks[i] = nullptr;
    }
    const long before = AnonymousKb();

    plat::ReturnFreeHeapMemoryEvery(1000);
    plat::AdvanceClock(999);
    EXPECT_EQ(rounds(), 0u);
    plat::AdvanceClock(1);
    EXPECT_EQ(rounds(), 1u);
    // Asks for 4 MB of the 6 MB, which leaves room for pages shared with neighbouring blocks and
    // for other allocations.
    if (!kSanitizerHeap) EXPECT_LT(AnonymousKb(), before - 4 * 1024) << "about 6 MB of holes were resident";
    plat::AdvanceClock(3000);
    EXPECT_EQ(rounds(), 4u);
    plat::ReturnFreeHeapMemoryEvery(250);
    plat::AdvanceClock(1000);
    // Four rounds of 250 ms on top of the 4 before. Had the old period gone on as well, there
    // would be 9.
    EXPECT_EQ(rounds(), 8u) << "the new period replaced the old";
    plat::ReturnFreeHeapMemoryEvery(0);
    plat::AdvanceClock(5000);
    EXPECT_EQ(rounds(), 8u) << "stopped";
    // The freed entries were set to null, which free ignores.
    for (char* b : blocks)
        std::free(b);
}

} // namespace
