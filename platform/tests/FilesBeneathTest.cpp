// File calls stay inside their volume while the folders of a path are swapped for links that lead
// out of it, with openat2 and with the per-component walk that stands in where openat2 is missing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../src/FilesBeneath.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

const char kSecret[] = "outside the unit";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class FilesBeneath : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        plat::files::ForceComponentWalk(GetParam());
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::SetVolumePresent(u"USB Disk", true);
        m_outside = m_unit->Dir() + "-outside";
        std::filesystem::create_directories(m_outside);
        std::ofstream(m_outside + "/secret.txt") << kSecret;
        chmod((m_outside + "/secret.txt").c_str(), 0644);
        m_volume = m_unit->Host("USB Disk");
        ASSERT_EQ(mkdir((m_volume + "/d").c_str(), 0755), 0);
    }
    void TearDown() override {
        plat::files::ForceComponentWalk(false);
        std::error_code ec;
        std::filesystem::remove_all(m_outside, ec);
        m_unit.reset();
    }
    // Nothing outside was created, changed, renamed or removed.
    void ExpectOutsideUntouched() {
        EXPECT_EQ(Names(m_outside), std::set<std::string>{"secret.txt"});
        EXPECT_EQ(Slurp(m_outside + "/secret.txt"), kSecret);
        struct stat st {};
        ASSERT_EQ(stat((m_outside + "/secret.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::string m_outside, m_volume;
};

// Another thread keeps exchanging the folder "d" with a link to a folder outside the unit while the
// program writes, reads, lists, copies, moves and deletes in "d": every call either acts inside
// the volume or fails; nothing outside is ever read or touched.
TEST_P(FilesBeneath, ALinkSwappedInDuringTheCallsNeverLeadsOutOfTheVolume) {
    const std::string d = m_volume + "/d", swap = m_volume + "/swap";
    ASSERT_EQ(symlink(m_outside.c_str(), swap.c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });

    int done = 0, leaked = 0;
    for (int i = 0; i < 3000; ++i) {
        HANDLE h = CreateFile(u"\\USB Disk\\d\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            WriteFile(h, "x", 1, &put, nullptr);
            CloseHandle(h);
            ++done;
        }
        if (FILE* f = plat_wfopen(u"\\USB Disk\\d\\g.txt", u"wb")) {
            fputs("y", f);
            fclose(f);
        }
        // The secret exists only outside: no call may read it or list it.
        h = CreateFile(u"\\USB Disk\\d\\secret.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ++leaked;
            CloseHandle(h);
        }
        if (FILE* f = plat_wfopen(u"\\USB Disk\\d\\secret.txt", u"rb")) {
            ++leaked;
            fclose(f);
        }
        WIN32_FIND_DATA fd;
        HANDLE find = FindFirstFile(u"\\USB Disk\\d\\*", &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (std::u16string(fd.cFileName) == u"secret.txt") ++leaked;
            } while (FindNextFile(find, &fd));
            FindClose(find);
        }
        SetFileAttributes(u"\\USB Disk\\d\\secret.txt", FILE_ATTRIBUTE_READONLY);
        CopyFile(u"\\USB Disk\\d\\secret.txt", u"\\USB Disk\\copy.txt", FALSE);
        if (GetFileAttributes(u"\\USB Disk\\copy.txt") != INVALID_FILE_ATTRIBUTES) ++leaked;
        CopyFile(u"\\USB Disk\\d\\f.txt", u"\\USB Disk\\d\\c.txt", FALSE);
        CreateDirectory(u"\\USB Disk\\d\\sub", nullptr);
        RemoveDirectory(u"\\USB Disk\\d\\sub");
        MoveFile(u"\\USB Disk\\d\\g.txt", u"\\USB Disk\\d\\h.txt");
        DeleteFile(u"\\USB Disk\\d\\h.txt");
        DeleteFile(u"\\USB Disk\\d\\c.txt");
        DeleteFile(u"\\USB Disk\\d\\secret.txt");
        MoveFile(u"\\USB Disk\\d\\secret.txt", u"\\USB Disk\\moved.txt");
        if (GetFileAttributes(u"\\USB Disk\\moved.txt") != INVALID_FILE_ATTRIBUTES) ++leaked;
    }
    stop.store(true);
    swapper.join();

    EXPECT_GT(swaps.load(), 100) << "the folder was swapped while the calls ran";
    EXPECT_GT(done, 0) << "some calls found the real folder";
    EXPECT_EQ(leaked, 0) << "calls that reached outside the volume";
    ExpectOutsideUntouched();
}

// The ordinary paths still work through the volume descriptor, links inside the volume included.
TEST_P(FilesBeneath, CallsInsideTheVolumeStillWork) {
    ASSERT_EQ(mkdir((m_volume + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (m_volume + "/rel").c_str()), 0);
    ASSERT_EQ(symlink((m_volume + "/real").c_str(), (m_volume + "/abs").c_str()), 0);
    ASSERT_EQ(symlink(m_outside.c_str(), (m_volume + "/out").c_str()), 0);
    for (const char16_t* dir : {u"\\USB Disk\\real", u"\\USB Disk\\rel", u"\\USB Disk\\abs"}) {
        SCOPED_TRACE(std::string(dir, dir + std::char_traits<char16_t>::length(dir)));
        const std::u16string f = std::u16string(dir) + u"\\a.txt";
        HANDLE h = CreateFile(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(h, "abc", 3, &put, nullptr));
        CloseHandle(h);
        EXPECT_EQ(Slurp(m_volume + "/real/a.txt"), "abc");
        WIN32_FIND_DATA fd;
        const std::u16string pattern = std::u16string(dir) + u"\\*.txt";
        HANDLE find = FindFirstFile(pattern.c_str(), &fd);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        EXPECT_EQ(std::u16string(fd.cFileName), u"a.txt");
        EXPECT_EQ(fd.nFileSizeLow, 3u);
        FindClose(find);
        const std::u16string moved = std::u16string(dir) + u"\\b.txt";
        EXPECT_TRUE(MoveFile(f.c_str(), moved.c_str()));
        EXPECT_TRUE(CopyFile(moved.c_str(), f.c_str(), TRUE));
        EXPECT_TRUE(SetFileAttributes(f.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_NE(GetFileAttributes(f.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_TRUE(SetFileAttributes(f.c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_TRUE(DeleteFile(f.c_str()));
        EXPECT_TRUE(DeleteFile(moved.c_str()));
        const std::u16string sub = std::u16string(dir) + u"\\sub";
        EXPECT_TRUE(CreateDirectory(sub.c_str(), nullptr));
        EXPECT_TRUE(RemoveDirectory(sub.c_str()));
        EXPECT_EQ(Names(m_volume + "/real"), std::set<std::string>{});
    }
    // A link that leads out stays refused.
    EXPECT_EQ(CreateFile(u"\\USB Disk\\out\\secret.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(plat_wfopen(u"\\USB Disk\\out\\new.txt", u"wb"), nullptr);
    ExpectOutsideUntouched();
}

struct Listed {
    DWORD attributes;
    DWORD size;
    bool operator==(const Listed& o) const { return attributes == o.attributes && size == o.size; }
};

std::map<std::u16string, Listed> List(const char16_t* pattern) {
    std::map<std::u16string, Listed> out;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        out[fd.cFileName] = {fd.dwFileAttributes, fd.nFileSizeLow};
    } while (FindNextFile(h, &fd));
    FindClose(h);
    return out;
}

// A folder listing reads each entry's type from the folder and looks only at the entry itself:
// links that lead out of the volume, round in a loop or nowhere are left out, and so is anything a
// FAT volume never holds; links inside are listed as what they lead to (only where links may be
// followed at all). The same whether the file system reports entry types or not.
TEST_P(FilesBeneath, ListingLeavesOutLinksOutLoopsAndOddEntries) {
    const std::string d = m_volume + "/d";
    std::ofstream(d + "/a.txt") << "abc";
    std::ofstream(d + "/hidden.txt") << "12345";
    ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(SetFileAttributes(u"\\USB Disk\\d\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributes(u"\\USB Disk\\d\\sub", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_EQ(chmod((d + "/a.txt").c_str(), 0444), 0);
    // The outside file carries stored attributes of its own: they must never show.
    const DWORD outsideAttrs = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_EQ(setxattr((m_outside + "/secret.txt").c_str(), "user.mirevo.attrib", &outsideAttrs,
                       sizeof outsideAttrs, 0),
              0);
    const std::pair<const char*, std::string> links[] = {
        {"outdir", m_outside},
        {"outfile", m_outside + "/secret.txt"},
        {"outrel", "../../../" + std::filesystem::path(m_outside).filename().string() + "/secret.txt"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"self", "self"},
        {"dangling", "nothing-here"},
        {"insub", "sub"},
        {"infile", "a.txt"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), (d + "/" + name).c_str()), 0) << name;
    ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0644), 0);

    std::map<std::u16string, Listed> want = {
        {u"a.txt", {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 3}},
        {u"hidden.txt", {FILE_ATTRIBUTE_HIDDEN, 5}},
        {u"sub", {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, 0}},
    };
    if (!GetParam()) { // openat2 follows links inside the volume; the walk per component none
        want[u"insub"] = want[u"sub"];
        want[u"infile"] = want[u"a.txt"];
    }
    for (int mode = 0; mode < 4; ++mode) {
        const bool unknownTypes = mode & 1, procXattr = mode & 2;
        SCOPED_TRACE(unknownTypes ? "entry types unknown" : "entry types from the folder");
        SCOPED_TRACE(procXattr ? "attributes through /proc" : "attributes by getxattrat");
        plat::files::ForceUnknownEntryTypes(unknownTypes);
        plat::files::ForceProcXattrPath(procXattr);
        const auto listed = List(u"\\USB Disk\\d\\*");
        plat::files::ForceUnknownEntryTypes(false);
        plat::files::ForceProcXattrPath(false);
        EXPECT_EQ(listed.size(), want.size());
        for (const auto& [name, l] : listed) {
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            auto it = want.find(name);
            ASSERT_NE(it, want.end()) << "listed but should not be";
            EXPECT_EQ(l.attributes, it->second.attributes);
            EXPECT_EQ(l.size, it->second.size);
        }
    }
    ExpectOutsideUntouched();
}

// An entry that keeps changing between a plain file and a link to a file outside while the folder
// is listed never shows the outside file's size or stored attributes.
TEST_P(FilesBeneath, AnEntrySwappedForALinkWhileListedNeverShowsTheOutsideFile) {
    const std::string d = m_volume + "/d";
    std::ofstream(d + "/f") << "x";
    const DWORD outsideAttrs = FILE_ATTRIBUTE_HIDDEN;
    ASSERT_EQ(setxattr((m_outside + "/secret.txt").c_str(), "user.mirevo.attrib", &outsideAttrs,
                       sizeof outsideAttrs, 0),
              0);
    ASSERT_EQ(symlink((m_outside + "/secret.txt").c_str(), (d + "/swap").c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load())
            if (renameat2(AT_FDCWD, (d + "/f").c_str(), AT_FDCWD, (d + "/swap").c_str(), RENAME_EXCHANGE) ==
                0)
                ++swaps;
    });
    int leaked = 0, seen = 0;
    for (int i = 0; i < 3000; ++i) {
        plat::files::ForceUnknownEntryTypes(i % 2 == 1);
        plat::files::ForceProcXattrPath(i % 4 >= 2);
        for (const auto& [name, l] : List(u"\\USB Disk\\d\\*")) {
            ++seen;
            if (l.size != 1 || (l.attributes & FILE_ATTRIBUTE_HIDDEN)) ++leaked;
        }
    }
    plat::files::ForceUnknownEntryTypes(false);
    plat::files::ForceProcXattrPath(false);
    stop.store(true);
    swapper.join();
    EXPECT_GT(swaps.load(), 100) << "the entry was swapped while the folder was listed";
    EXPECT_GT(seen, 0) << "the plain file was listed at times";
    EXPECT_EQ(leaked, 0) << "listings that showed the outside file";
    ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(OpenModes, FilesBeneath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("ComponentWalk") : std::string("Openat2");
                         });

} // namespace
