// Unit paths, volumes and the file calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include "../src/FilesInternal.h"
#include "platform/CodePages.h"
#include "platform/FileIdentity.h"
#include "platform/Windows.h"

namespace {

namespace fs = std::filesystem;

// Tests plant and inspect files through host paths (Put, Get, HostExists) and act on them through
// unit paths, so the calls under test are compared with the disk itself and not with their own
// answers. gtest builds a new fixture object for each test, so state kept in members does not pass
// from one test to the next.
class FilesTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on to build
    // host paths from an empty directory.
    void SetUp() override { ASSERT_FALSE(unit.Dir().empty()); }

    // Writes by the exact host spelling, with no case matching and no regard to share modes or to
    // whether the volume is present. Missing parent folders are made and an existing file is
    // replaced. The temporary stream closes at the end of the statement, so the content is on disk
    // when Put returns.
    void Put(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(unit.Host(rel)).parent_path());
        std::ofstream(unit.Host(rel), std::ios::binary) << content;
    }
    // A missing file reads as an empty string, just as an empty one does. Where absence matters,
    // tests ask HostExists instead.
    std::string Get(const std::string& rel) {
        std::ifstream in(unit.Host(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // symlink_status looks at the link and does not follow it, so a dangling link still counts as
    // existing and a deleted link counts as gone even when its target remains.
    bool HostExists(const std::string& rel) { return fs::exists(fs::symlink_status(unit.Host(rel))); }

    // Reads a whole file through the unit path, or "<error N>".
    static std::string ReadUnit(const WCHAR* path) {
        HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The error is folded into the text so that a single comparison shows either the content
        // or the reason, such as "<error 3>" for ERROR_PATH_NOT_FOUND.
        if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
        std::string out;
        char buf[256];
        DWORD n = 0;
        // ReadFile reports the end of a file as success with zero bytes, so both conditions are
        // needed to stop. A 600-byte file takes reads of 256, 256 and 88 bytes, then one of 0.
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
            out.append(buf, n);
        CloseHandle(h);
        return out;
    }

    // The set makes the result independent of the order of the listing. A search that cannot start
    // gives an empty set, with no failure reported here.
    static std::set<std::u16string> List(const WCHAR* pattern) {
        std::set<std::u16string> names;
        WIN32_FIND_DATA fd;
        HANDLE h = FindFirstFile(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) return names;
        // FindFirstFile has already filled in the first match, so the name is stored before
        // FindNextFile is asked for another.
        do
            names.insert(fd.cFileName);
        while (FindNextFile(h, &fd));
        // Running out of entries has to be the reason the loop ended. The code is read before
        // FindClose, which could replace it.
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
        EXPECT_TRUE(FindClose(h));
        return names;
    }

    plat::ScopedTempUnit unit;
};

TEST_F(FilesTest, EveryComponentMatchesWithoutRegardToCase) {
    Put("ResidentFlash/MirevoUI/Car logo/Logo1.BMP", "logo");
    // Besides case, the spellings vary the separators, double one of them and add "." and "..".
    // The last one passes through a folder "Other" that Put never made, so it resolves only if
    // "Other\.." is cancelled in the text before the disk is consulted.
    const char16_t* spellings[] = {
        u"\\ResidentFlash\\MirevoUI\\Car logo\\Logo1.BMP",
        u"\\RESIDENTFLASH\\MIREVOUI\\CAR LOGO\\LOGO1.BMP",
        u"\\residentflash\\mirevoui\\car logo\\logo1.bmp",
        u"/ResidentFlash/mirevoUI/CAR LOGO/logo1.Bmp",
        u"\\ResidentFlash\\\\MirevoUI\\.\\Car logo\\Logo1.BMP",
        u"\\ResidentFlash\\MirevoUI\\Other\\..\\Car logo\\Logo1.BMP",
    };
    for (const char16_t* p : spellings)
        EXPECT_EQ("logo", ReadUnit(p)) << plat::ToUtf8(p);
}

TEST_F(FilesTest, NewEntriesKeepTheirCaseInsideExistingMixedCaseFolders) {
    Put("ResidentFlash/MirevoUI/Car logo/Logo1.BMP", "logo");
    // The folders exist under another case and the file does not exist at all. Existing components
    // must take their spelling from the disk, while the new last component keeps the spelling
    // given here.
    HANDLE h = CreateFile(u"\\RESIDENTFLASH\\mirevoui\\CAR LOGO\\NewFile.Txt", GENERIC_WRITE, 0, nullptr,
                          CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ("abc", Get("ResidentFlash/MirevoUI/Car logo/NewFile.Txt"));
    // On a case-sensitive host, using the given spelling as it stands would leave a second folder
    // beside MirevoUI.
    EXPECT_FALSE(HostExists("ResidentFlash/MIREVOUI"));

    // The same name in another case is the same file.
    h = CreateFile(u"\\ResidentFlash\\MirevoUI\\Car logo\\NEWFILE.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                   0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_FALSE(CreateDirectory(u"\\ResidentFlash\\MIREVOUI\\car LOGO", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

    ASSERT_TRUE(CreateDirectory(u"\\ResidentFlash\\MirevoUI\\Skins", nullptr));
    EXPECT_TRUE(HostExists("ResidentFlash/MirevoUI/Skins"));
    std::string host;
    // Mapping succeeds although skin_mirevo.skn does not exist: "skins" turns into the "Skins"
    // found on disk, and the missing last name passes through unchanged.
    ASSERT_TRUE(plat::MapUnitPath(u"\\residentflash\\MIREVOUI\\skins\\skin_mirevo.skn", &host));
    EXPECT_EQ(unit.Host("ResidentFlash/MirevoUI/Skins/skin_mirevo.skn"), host);
}

TEST_F(FilesTest, PathsThatWouldLeaveTheirVolumeAreRefused) {
    // This sibling folder has the unit's own path as its beginning, so a comparison of leading
    // characters that ignores the separator would take it for a part of the unit.
    std::string outside = unit.Dir() + "-outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/secret") << "secret";
    Put("ResidentFlash/ok.txt", "ok");
    Put("USB Disk/stick.txt", "stick");
    // The stick has to be present, or the rows that lead to it would fail because the volume is
    // missing and not because the path leaves its own volume.
    plat::SetVolumePresent(u"USB Disk", true);
    // Four links cover the ways out: a folder outside, a file outside, a target that does not
    // exist yet and could be created through the link, and a folder that lies in the unit but on
    // another volume.
    fs::create_directory_symlink(outside, unit.Host("ResidentFlash/OutDir"));
    fs::create_symlink(outside + "/secret", unit.Host("ResidentFlash/secret.lnk"));
    fs::create_symlink(outside + "/new-file", unit.Host("ResidentFlash/dangling.lnk"));
    fs::create_directory_symlink("../USB Disk", unit.Host("ResidentFlash/ToStick"));
    std::u16string hostPath = plat::FromUtf8(unit.Host("ResidentFlash/ok.txt"));
    // The prefix has 15 characters, which makes 315 in all. That is beyond the 260 of MAX_PATH,
    // and the last name alone is longer than the 255 bytes common Linux file systems allow.
    std::u16string longPath = u"\\ResidentFlash\\" + std::u16string(300, u'a');

    // Each row gives a path and the error that both CreateFile and GetFileAttributes must report
    // for it. In "\ResidentFlash\a\..\..\USB Disk\stick.txt" the first ".." cancels "a" and the
    // second would cancel the volume, so the path is refused even though it ends on a present
    // volume.
    struct Case {
        std::u16string path;
        DWORD error;
    } cases[] = {
        {u"\\ResidentFlash\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {u"\\..\\ResidentFlash\\ok.txt", ERROR_ACCESS_DENIED},
        {u"..\\..\\x", ERROR_ACCESS_DENIED},
        {u"\\USB Disk\\..\\ResidentFlash\\ok.txt", ERROR_ACCESS_DENIED},
        {u"\\ResidentFlash\\a\\..\\..\\USB Disk\\stick.txt", ERROR_ACCESS_DENIED},
        {u"/etc/passwd", ERROR_ACCESS_DENIED},
        {hostPath, ERROR_ACCESS_DENIED},
        {u"C:\\Windows\\win.ini", ERROR_ACCESS_DENIED},
        {u"\\ResidentFlash\\OutDir\\secret", ERROR_ACCESS_DENIED},
        {u"\\ResidentFlash\\secret.lnk", ERROR_ACCESS_DENIED},
        {u"\\ResidentFlash\\dangling.lnk", ERROR_ACCESS_DENIED},
        {u"\\ResidentFlash\\ToStick\\stick.txt", ERROR_ACCESS_DENIED},
        {longPath, ERROR_FILENAME_EXCED_RANGE},
        {u"\\ResidentFlash\\bad|name", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.path));
        // OPEN_ALWAYS with write access opens what exists and creates what does not, so a failure
        // here cannot be put down to a missing file.
        HANDLE h =
            CreateFile(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, h);
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(c.path.c_str()));
        EXPECT_EQ(c.error, GetLastError());
        std::string host;
        EXPECT_FALSE(plat::MapUnitPath(c.path.c_str(), &host));
        // This call and the delete and copy after it would each change the disk if a path got
        // through: "wb" creates or truncates, and FALSE lets CopyFile overwrite. The checks after
        // the loop look for such traces.
        EXPECT_EQ(nullptr, plat_wfopen(c.path.c_str(), u"wb"));
        EXPECT_FALSE(DeleteFile(c.path.c_str()));
        EXPECT_FALSE(CopyFile(u"\\ResidentFlash\\ok.txt", c.path.c_str(), FALSE));
        WIN32_FIND_DATA fd;
        EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(c.path.c_str(), &fd));
    }
    // Nothing reached the outside, and the links themselves are still there.
    EXPECT_FALSE(fs::exists(outside + "/new-file"));
    EXPECT_EQ("secret", [&] {
        std::ifstream in(outside + "/secret");
        std::string s;
        in >> s;
        return s;
    }());
    EXPECT_TRUE(HostExists("ResidentFlash/secret.lnk"));
    // The listing leaves out what leads outside.
    EXPECT_EQ((std::set<std::u16string>{u"ok.txt"}), List(u"\\ResidentFlash\\*"));
    // The folder lies beside the unit and not in it, so it has to be removed here.
    fs::remove_all(outside);
}

TEST_F(FilesTest, LinksThatStayInsideTheirVolumeWork) {
    Put("ResidentFlash/Data/real.txt", "inside");
    // A relative target counts from the folder the link is in, so this resolves to
    // ResidentFlash/Data/real.txt on the same volume.
    fs::create_symlink("Data/real.txt", unit.Host("ResidentFlash/alias.txt"));
    EXPECT_EQ("inside", ReadUnit(u"\\ResidentFlash\\ALIAS.TXT"));
    ASSERT_TRUE(DeleteFile(u"\\ResidentFlash\\alias.txt"));
    EXPECT_FALSE(HostExists("ResidentFlash/alias.txt"));
    EXPECT_EQ("inside", Get("ResidentFlash/Data/real.txt")); // the link went, not its target
}

TEST_F(FilesTest, TheRootListsExactlyThePresentVolumes) {
    // ResidentFlash and Windows are present without a call to SetVolumePresent. The other volumes
    // show up only once they are switched on.
    EXPECT_EQ((std::set<std::u16string>{u"ResidentFlash", u"Windows"}), List(u"\\"));
    plat::SetVolumePresent(u"USB Disk", true);
    // The name is given in lower case but is listed as "MEDIA CARD" below: volumes are matched
    // without regard to case and keep their own spelling.
    plat::SetVolumePresent(u"media card", true);
    std::set<std::u16string> expected{u"ResidentFlash", u"USB Disk", u"MEDIA CARD", u"Windows"};
    EXPECT_EQ(expected, List(u"\\"));
    EXPECT_EQ(expected, List(u"\\*"));
    // By the Windows rule "*.*" also matches names that have no dot, and none of the volume names
    // has one.
    EXPECT_EQ(expected, List(u"/*.*"));
    EXPECT_EQ((std::set<std::u16string>{u"USB Disk"}), List(u"\\usb*"));

    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(u"\\USB Disk", &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The value is compared whole, because a volume's folder carries the temporary bit beside the
    // directory bit. The root "\" has the directory bit alone, as ReadOnlyAndHiddenAttributes
    // checks.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY), fd.dwFileAttributes);
    FindClose(h);

    plat::SetVolumePresent(u"USB Disk", false);
    EXPECT_EQ((std::set<std::u16string>{u"ResidentFlash", u"MEDIA CARD", u"Windows"}), List(u"\\*"));
}

TEST_F(FilesTest, AnAbsentVolumeDoesNotExist) {
    // Put writes to the host folder even while the volume is absent. The file is on disk all
    // along, and only the volume's state decides whether unit paths reach it.
    Put("USB Disk/MCU.bin", "fw");
    std::vector<std::pair<std::u16string, bool>> events;
    plat::SetVolumeHook([&](const std::u16string& v, bool present) { events.emplace_back(v, present); });

    // Error 3 is ERROR_PATH_NOT_FOUND, since the missing volume is a folder on the way to the
    // file. Asking for the volume itself, as in the next check, gives ERROR_FILE_NOT_FOUND because
    // there the last component is the missing one.
    EXPECT_EQ("<error 3>", ReadUnit(u"\\USB Disk\\MCU.bin"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(u"\\USB Disk"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // A volume cannot be brought into being by making a folder of its name in the root. Only
    // SetVolumePresent changes what is there.
    EXPECT_FALSE(CreateDirectory(u"\\USB Disk", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    WIN32_FIND_DATA fd;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(u"\\USB Disk\\*.*", &fd));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

    plat::SetVolumePresent(u"USB Disk", true);
    EXPECT_EQ("fw", ReadUnit(u"\\usb disk\\mcu.BIN"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY),
              GetFileAttributes(u"\\USB Disk"));
    plat::SetVolumePresent(u"USB Disk", true); // no change, no event
    // One event in all shows that neither the failed calls on the absent volume nor the repeated
    // SetVolumePresent reached the hook.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(u"USB Disk", events[0].first);
    EXPECT_TRUE(events[0].second);
}

TEST_F(FilesTest, SearchPatternsInAFolder) {
    Put("USB Disk/Music/a.mp3", "12345");
    Put("USB Disk/Music/B.MP3", "1");
    Put("USB Disk/Music/c.txt", "");
    Put("USB Disk/Music/readme", "");
    fs::create_directory(unit.Host("USB Disk/Music/Sub"));
    plat::SetVolumePresent(u"USB Disk", true);

    EXPECT_EQ((std::set<std::u16string>{u"a.mp3", u"B.MP3"}), List(u"\\USB Disk\\Music\\*.mp3"));
    // "?" stands for one character, so "?.TXT" takes c.txt but not readme. The folder and the
    // pattern are both given in another case than on disk.
    EXPECT_EQ((std::set<std::u16string>{u"c.txt"}), List(u"\\USB Disk\\music\\?.TXT"));
    // The comparison is exact, so it also shows that "." and ".." are not listed. The names
    // include readme, which has no extension, and the folder Sub.
    EXPECT_EQ((std::set<std::u16string>{u"a.mp3", u"B.MP3", u"c.txt", u"readme", u"Sub"}),
              List(u"\\USB Disk\\Music\\*.*"));
    // A pattern without wildcards finds at most the one entry and returns its spelling on disk,
    // not the one searched for.
    EXPECT_EQ((std::set<std::u16string>{u"B.MP3"}), List(u"\\USB Disk\\Music\\b.mp3"));

    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(u"\\USB Disk\\Music\\A.MP3", &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // a.mp3 was written as "12345", so the low half of the size is 5 and the high half 0.
    EXPECT_EQ(5u, fd.nFileSizeLow);
    EXPECT_EQ(0u, fd.nFileSizeHigh);
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), fd.dwFileAttributes);
    EXPECT_NE(0u, fd.ftLastWriteTime.dwHighDateTime);
    EXPECT_FALSE(FindNextFile(h, &fd));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(h));
    // The first FindClose ended the search, so its handle must no longer be accepted.
    EXPECT_FALSE(FindClose(h));

    h = FindFirstFile(u"\\USB Disk\\Music\\Sub", &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);

    // Two failures have to be told apart: a folder that exists without a match gives
    // ERROR_FILE_NOT_FOUND, a folder that does not exist gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(u"\\USB Disk\\Music\\*.wma", &fd));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(u"\\USB Disk\\Nothing\\*.*", &fd));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    // A trailing backslash with no pattern after it is no search, although "\" alone lists the
    // volumes.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFile(u"\\USB Disk\\Music\\", &fd));

    // A FIFO is nothing a stick holds: not listed, not opened (an open would block).
    ASSERT_EQ(0, mkfifo(unit.Host("USB Disk/Music/pipe.mp3").c_str(), 0644));
    EXPECT_EQ((std::set<std::u16string>{u"a.mp3", u"B.MP3"}), List(u"\\USB Disk\\Music\\*.mp3"));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFile(u"\\USB Disk\\Music\\pipe.mp3", GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(nullptr, plat_wfopen(u"\\USB Disk\\Music\\pipe.mp3", u"rb"));
}

// Names that are not UTF-8 are listed as the unit's code page spells them and open by that name;
// a folder reached twice through links has one identity.
TEST_F(FilesTest, NamesInTheUnitsCodePageListAndOpenWithTheirOwnBytes) {
    // An ASSERT inside the lambda leaves only the lambda, not the test. The lambda has to return
    // void for these macros to compile.
    auto setAcp = [](const std::u16string& acp) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                                 nullptr, 0, 0, nullptr, &key, nullptr));
        // The size of a REG_SZ value is counted in bytes and includes the terminator: "932" takes
        // (3 + 1) * 2 = 8 bytes.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueEx(key, u"ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(acp.c_str()),
                                DWORD((acp.size() + 1) * sizeof(WCHAR))));
        RegCloseKey(key);
    };
    EXPECT_EQ(1252u, GetACP()); // a unit that names none
    // In UTF-8 the byte E9 opens a longer sequence and "." cannot continue it, so this name is not
    // valid UTF-8 and has to be read through the code page.
    Put("ResidentFlash/cp/Caf\xE9.txt", "latin");
    // These ten bytes before the extension list as ten characters under 1252 and as five under
    // 932, so the same file must appear under two different names in the table below.
    Put("ResidentFlash/cp/\x83\x4E\x83\x89\x83\x56\x83\x62\x83\x4E.txt", "sjis");
    Put("ResidentFlash/cp/\xC3\xA9t\xC3\xA9.txt", "utf8"); // "été" in UTF-8
    Put("ResidentFlash/cp/\xE9t\xE9.txt", "latin again");  // "été" in Latin-1: a name already listed
    // Four host files give three names under 1252, because both spellings of "été" come out alike,
    // and two under 932, where the names holding a lone E9 byte cannot be converted and are left
    // out.
    const struct {
        const char16_t* acp;
        std::set<std::u16string> names;
        const char16_t* open;
        const char* content;
    } cases[] = {
        {u"1252", {u"Café.txt", u"ƒNƒ‰ƒVƒbƒN.txt", u"été.txt"}, u"\\ResidentFlash\\cp\\CAFÉ.TXT", "latin"},
        {u"932",
         {u"クラシック.txt", u"été.txt"}, // the Latin-1 names are no Shift-JIS
         u"\\ResidentFlash\\cp\\クラシック.txt",
         "sjis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.acp));
        // The code page changes between rounds while the unit stays open, so listing and opening
        // have to follow the current registry value and not one read earlier.
        setAcp(c.acp);
        EXPECT_EQ(c.names, List(u"\\ResidentFlash\\cp\\*.*"));
        // The first row opens "CAFÉ.TXT" for a file listed as "Café.txt", so ignoring case has to
        // work beyond ASCII, on a name that came through the code page.
        EXPECT_EQ(c.content, ReadUnit(c.open));
        EXPECT_EQ("utf8", ReadUnit(u"\\ResidentFlash\\cp\\été.txt")); // the UTF-8 name comes first
    }

    fs::create_directories(unit.Host("ResidentFlash/walk/in"));
    fs::create_directory_symlink("..", unit.Host("ResidentFlash/walk/in/up"));
    plat::FileIdentity a, b, file;
    // A trailing backslash is accepted here, unlike in FindFirstFile.
    ASSERT_TRUE(plat::GetFileIdentity(u"\\ResidentFlash\\walk\\", &a));
    ASSERT_TRUE(plat::GetFileIdentity(u"\\ResidentFlash\\walk\\in\\up\\", &b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(plat::GetFileIdentity(u"\\ResidentFlash\\walk\\in", &b));
    EXPECT_NE(a, b);
    ASSERT_TRUE(plat::GetFileIdentity(u"\\ResidentFlash\\cp\\été.txt", &file));
    EXPECT_NE(a, file);
    EXPECT_FALSE(plat::GetFileIdentity(u"\\ResidentFlash\\walk\\none", &b));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // The root "\" exists as far as attributes go but has no identity.
    EXPECT_FALSE(plat::GetFileIdentity(u"\\", &b));
}

TEST_F(FilesTest, CreationDispositionsAsOnWindows) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // The last error is checked after successful opens as well: CREATE_ALWAYS and OPEN_ALWAYS
        // report ERROR_ALREADY_EXISTS on success when the file was there before, and the other
        // successful opens report ERROR_SUCCESS.
        DWORD error;
        const char* contentAfter; // null: no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
        // The round before may have left f.dat behind, so each row starts from a removed file and
        // plants "old" only where the row asks for it.
        fs::remove(unit.Host("ResidentFlash/f.dat"));
        if (c.exists) Put("ResidentFlash/f.dat", "old");
        // A value no row expects. Rows that want ERROR_SUCCESS pass only if CreateFile resets the
        // last error itself and does not leave the old one standing.
        SetLastError(12345);
        HANDLE h = CreateFile(u"\\ResidentFlash\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.error, GetLastError());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.contentAfter)
            EXPECT_EQ(c.contentAfter, Get("ResidentFlash/f.dat"));
        else
            EXPECT_FALSE(HostExists("ResidentFlash/f.dat"));
    }
    // A missing folder on the way gives ERROR_PATH_NOT_FOUND even for a disposition that creates
    // files. The table's ERROR_FILE_NOT_FOUND is for a missing file in an existing folder.
    HANDLE h = CreateFile(u"\\ResidentFlash\\NoSuchDir\\f.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                          nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    h = CreateFile(u"\\ResidentFlash", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The name stands directly in the root, where only volumes live, so no file can be created
    // there.
    h = CreateFile(u"\\NotAVolume.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST_F(FilesTest, ShareModesOfOpenFiles) {
    Put("ResidentFlash/radio.dat", "data");
    HANDLE reader = CreateFile(u"\\ResidentFlash\\radio.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    // Both opens ask for reading and both allow others to read, so they get along.
    HANDLE second = CreateFile(u"\\ResidentFlash\\RADIO.DAT", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, second);
    CloseHandle(second);

    // The reader does not share writing, so this open has to fail. CREATE_ALWAYS makes the order
    // matter: the share check must come before the truncation, or the refused call would already
    // have emptied the file.
    HANDLE writer = CreateFile(u"\\ResidentFlash\\radio.dat", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ("data", Get("ResidentFlash/radio.dat")); // the refused open did not truncate
    // The reader did not grant FILE_SHARE_DELETE either, so its open handle blocks the delete.
    EXPECT_FALSE(DeleteFile(u"\\ResidentFlash\\radio.dat"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // Stdio opens obey the same share modes as CreateFile, so "wb" cannot get past the reader.
    EXPECT_EQ(nullptr, plat_wfopen(u"\\ResidentFlash\\radio.dat", u"wb"));

    CloseHandle(reader);
    // The same call that was refused above now succeeds, since closing the reader gave up its
    // claim on the file.
    writer = CreateFile(u"\\ResidentFlash\\radio.dat", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, writer);
    CloseHandle(writer);
    EXPECT_TRUE(DeleteFile(u"\\ResidentFlash\\radio.dat"));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
    HANDLE h = CreateFile(u"\\ResidentFlash\\x.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                          nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(10u, GetFileSize(h, nullptr));
    EXPECT_EQ(4u, SetFilePointer(h, 4, nullptr, FILE_BEGIN));
    char buf[16] = {};
    // Three bytes from offset 4 are "456", which leaves the position at 7.
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string("456"), std::string(buf, n));
    // Two back from the end of ten bytes is 8, and one further from there is 9, so the next read
    // finds a single byte however large its buffer is.
    EXPECT_EQ(8u, SetFilePointer(h, -2, nullptr, FILE_END));
    EXPECT_EQ(9u, SetFilePointer(h, 1, nullptr, FILE_CURRENT));
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(1u, n);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(0u, n);
    // The position is 10 after reading to the end, and 10 - 20 would fall before the start of the
    // file.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_CURRENT));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
    // The high half counts units of 4 GiB and is both input and output: with a low half of 0 the
    // new position is 1 * 2^32, returned as 0 in the low half and 1 in the high half.
    LONG high = 1;
    EXPECT_EQ(0u, SetFilePointer(h, 0, &high, FILE_BEGIN)); // 4 GiB: past the end is allowed
    EXPECT_EQ(1, high);
    EXPECT_EQ(6u, SetFilePointer(h, 6, nullptr, FILE_BEGIN));
    // The file is cut at the current position, so ten bytes become the six of "012345" that the
    // host file shows after the close.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(6u, GetFileSize(h, nullptr));
    EXPECT_TRUE(FlushFileBuffers(h));
    FILETIME c, a, w;
    EXPECT_TRUE(GetFileTime(h, &c, &a, &w));
    // FILETIME counts steps of 100 ns from 1601. One unit of the high half is about 429 seconds,
    // so a present-day time cannot have a zero there.
    EXPECT_NE(0u, w.dwHighDateTime);
    CloseHandle(h);
    EXPECT_EQ("012345", Get("ResidentFlash/x.bin"));

    h = CreateFile(u"\\ResidentFlash\\x.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(WriteFile(h, "z", 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(SetEndOfFile(h));
    CloseHandle(h);
    // A closed handle has to be recognised as invalid, with no read from whatever might have been
    // opened since.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(FilesTest, FoldersCopiesMovesAndDeletes) {
    // CreateDirectory makes one level at a time, so the missing parent A is an error and is not
    // created along the way.
    EXPECT_FALSE(CreateDirectory(u"\\ResidentFlash\\A\\B", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    ASSERT_TRUE(CreateDirectory(u"\\ResidentFlash\\A", nullptr));
    ASSERT_TRUE(CreateDirectory(u"\\ResidentFlash\\a\\B", nullptr));
    Put("ResidentFlash/A/B/f.txt", "f");
    EXPECT_FALSE(RemoveDirectory(u"\\ResidentFlash\\A\\B"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
    EXPECT_FALSE(RemoveDirectory(u"\\ResidentFlash\\A\\B\\f.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
    EXPECT_FALSE(RemoveDirectory(u"\\ResidentFlash"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    // TRUE means the copy fails if the target exists, and the target does not exist yet. The
    // second copy, to the same name in another case, has to be refused.
    ASSERT_TRUE(CopyFile(u"\\ResidentFlash\\A\\B\\F.TXT", u"\\ResidentFlash\\A\\copy.txt", TRUE));
    EXPECT_EQ("f", Get("ResidentFlash/A/copy.txt"));
    EXPECT_FALSE(CopyFile(u"\\ResidentFlash\\A\\B\\f.txt", u"\\ResidentFlash\\A\\COPY.TXT", TRUE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    // The source changes so that the overwriting copy can be told from the earlier one, which left
    // "f".
    Put("ResidentFlash/A/B/f.txt", "f2");
    EXPECT_TRUE(CopyFile(u"\\ResidentFlash\\A\\B\\f.txt", u"\\ResidentFlash\\A\\COPY.TXT", FALSE));
    EXPECT_EQ("f2", Get("ResidentFlash/A/copy.txt"));

    // MoveFile does not replace an existing target, unlike CopyFile with FALSE.
    EXPECT_FALSE(MoveFile(u"\\ResidentFlash\\A\\copy.txt", u"\\ResidentFlash\\A\\B\\f.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // Without regard to case the target already exists, being the source itself. That has to be
    // recognised as a rename of the same file, or it would fail with ERROR_ALREADY_EXISTS like the
    // move above.
    ASSERT_TRUE(
        MoveFile(u"\\ResidentFlash\\A\\copy.txt", u"\\ResidentFlash\\A\\Copy.TXT")); // only the case changes
    EXPECT_TRUE(HostExists("ResidentFlash/A/Copy.TXT"));
    EXPECT_FALSE(HostExists("ResidentFlash/A/copy.txt"));
    plat::SetVolumePresent(u"USB Disk", true);
    ASSERT_TRUE(MoveFile(u"\\ResidentFlash\\A\\Copy.TXT", u"\\USB Disk\\moved.txt"));
    EXPECT_EQ("f2", Get("USB Disk/moved.txt"));
    // A folder cannot move into its own subtree.
    EXPECT_FALSE(MoveFile(u"\\ResidentFlash\\A", u"\\ResidentFlash\\A\\B\\inside"));

    EXPECT_FALSE(DeleteFile(u"\\ResidentFlash\\A\\nothing.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_FALSE(DeleteFile(u"\\ResidentFlash\\A"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The order counts: B has to be empty before RemoveDirectory accepts it, as the refusal at the
    // start of the test shows.
    ASSERT_TRUE(DeleteFile(u"\\ResidentFlash\\A\\B\\f.txt"));
    ASSERT_TRUE(RemoveDirectory(u"\\ResidentFlash\\A\\B"));
    EXPECT_FALSE(HostExists("ResidentFlash/A/B"));
}

TEST_F(FilesTest, ReadOnlyAndHiddenAttributes) {
    Put("ResidentFlash/ro.txt", "keep");
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributes(u"\\ResidentFlash\\ro.txt"));
    ASSERT_TRUE(SetFileAttributes(u"\\ResidentFlash\\RO.TXT", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributes(u"\\ResidentFlash\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    // The attribute blocks writing and deleting but not reading. Append mode in stdio counts as
    // writing, so "ab" is refused as well.
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFile(u"\\ResidentFlash\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(DeleteFile(u"\\ResidentFlash\\ro.txt"));
    EXPECT_EQ(nullptr, plat_wfopen(u"\\ResidentFlash\\ro.txt", u"ab"));
    EXPECT_EQ("keep", ReadUnit(u"\\ResidentFlash\\ro.txt"));
    // FILE_ATTRIBUTE_NORMAL clears the read-only bit, after which the delete that was refused
    // above goes through.
    ASSERT_TRUE(SetFileAttributes(u"\\ResidentFlash\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributes(u"\\ResidentFlash\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFile(u"\\ResidentFlash\\ro.txt"));

    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributes(u"\\"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY),
              GetFileAttributes(u"\\ResidentFlash"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributes(u"\\ResidentFlash\\none"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FilesTest, StdioOnUnitPaths) {
    FILE* f = plat_wfopen(u"\\ResidentFlash\\Radio\\presets.dat", u"wb");
    EXPECT_EQ(nullptr, f); // the folder does not exist
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    ASSERT_TRUE(CreateDirectory(u"\\ResidentFlash\\Radio", nullptr));
    // Forward slashes and another case reach the folder made above, and the new file keeps the
    // spelling "Presets.dat" given here.
    f = plat_wfopen(u"/residentflash/radio/Presets.dat", u"wb");
    ASSERT_NE(nullptr, f);
    fputs("87.5", f);
    fclose(f);
    EXPECT_EQ("87.5", Get("ResidentFlash/Radio/Presets.dat"));
    f = plat_wfopen(u"\\ResidentFlash\\RADIO\\PRESETS.DAT", u"rb");
    ASSERT_NE(nullptr, f);
    char buf[8] = {};
    // The buffer has room for eight bytes, but the file holds only the four of "87.5".
    EXPECT_EQ(4u, fread(buf, 1, sizeof buf, f));
    fclose(f);
    EXPECT_EQ(nullptr, plat_wfopen(u"\\ResidentFlash\\Radio\\missing.dat", u"rb"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // A mode has to begin with r, w or a, so "q" opens nothing and creates nothing.
    EXPECT_EQ(nullptr, plat_wfopen(u"\\ResidentFlash\\Radio\\x", u"q"));
}

TEST_F(FilesTest, AFileCanBeMappedReadOnly) {
    Put("ResidentFlash/update.bin", "payload");
    HANDLE h = CreateFile(u"\\ResidentFlash\\update.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(nullptr,
              CreateFileMapping(h, nullptr, PAGE_READWRITE, 0, 0, nullptr)); // opened for reading only
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // A maximum size of 0 takes the file's current size, and a length of 0 in MapViewOfFile then
    // maps all of it.
    HANDLE map = CreateFileMapping(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(nullptr, map);
    CloseHandle(h); // the mapping keeps the file
    auto* view = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    // The mapped bytes carry no terminator of their own, so the length is given: "payload" has
    // seven characters.
    EXPECT_EQ(std::string("payload"), std::string(view, 7));
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(map);
}

TEST(UnitDirectory, OpenCreatesTheUnitAndInstallsMissingDefaults) {
    std::string dir;
    {
        char templ[] = "/tmp/mirevo-unit-open-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        // Neither "a" nor "a/unit" exists yet, so OpenUnit has to create the whole chain of
        // folders.
        dir = std::string(templ) + "/a/unit";
    }
    plat::RegisterUnitDefault(u"\\ResidentFlash\\MirevoUI\\Skins\\default-test.skn", [](std::string* bytes) {
        *bytes = "SKIN";
        return true;
    });
    ASSERT_TRUE(plat::OpenUnit(dir));
    // Every volume gets its host folder at once, including those that are not present until
    // SetVolumePresent switches them on.
    for (const char* sub :
         {"ResidentFlash", "USB Disk", "USB Disk2", "MEDIA CARD", "GPS CARD", "Windows", "log", "state"})
        EXPECT_TRUE(fs::is_directory(dir + "/" + sub)) << sub;
    // UnitDir gives the path with links resolved, and the temporary folder itself may be reached
    // through a link on some hosts.
    EXPECT_EQ(fs::canonical(dir).string(), plat::UnitDir());
    EXPECT_EQ(plat::UnitDir() + "/state/oemsector.bin", plat::UnitStatePath("oemsector.bin"));
    // The slash in the name turns into "_", so "../x" becomes the plain file name ".._x" and
    // cannot climb out of the state folder.
    EXPECT_EQ(plat::UnitDir() + "/state/.._x", plat::UnitStatePath("../x"));
    std::string skin = dir + "/ResidentFlash/MirevoUI/Skins/default-test.skn";
    std::ifstream in(skin);
    std::string content;
    in >> content;
    EXPECT_EQ("SKIN", content);
    DebugPrintf(u"MSG:[test]: into the unit's log\r\n");
    EXPECT_TRUE(fs::exists(dir + "/log/mirevoui.log"));

    // A file the unit holds is never overwritten by its default.
    std::ofstream(skin, std::ios::trunc) << "MINE";
    plat::CloseUnit();
    ASSERT_TRUE(plat::OpenUnit(dir));
    std::ifstream again(skin);
    // If the file could not be opened, content would still hold "SKIN" from before and the check
    // below would fail, so a missing file cannot pass for a kept one.
    again >> content;
    EXPECT_EQ("MINE", content);
    plat::CloseUnit();
    // Defaults are registered apart from any one unit, as the reopening above relied on. Left in
    // place, this one would be installed into units that later tests open.
    plat::UnregisterUnitDefault(u"\\ResidentFlash\\MirevoUI\\Skins\\default-test.skn");
    // dir is the temporary folder plus "/a/unit", so two steps up lead to the folder mkdtemp made.
    fs::remove_all(fs::path(dir).parent_path().parent_path());
}

// A fresh unit's defaults are synced once, before any of them gets its name. A power cut at any step
// of the copy (here: the copying process ends there) leaves the unit's own files as they were and
// each default either absent or whole; the next start removes the temporaries and completes it.
// The same holds when the copy runs on a worker while the program starts, and for a default copied
// from a host file.
TEST(UnitDirectory, DefaultsAreSyncedOnceAndAPowerCutLeavesEachAbsentOrWhole) {
    // One file under its two names: unitPath for registering it and rel for finding it on the
    // host. fromHostFile chooses registration by a source file to copy over registration by a
    // callback that supplies the bytes.
    struct Default {
        std::u16string unitPath;
        std::string rel, bytes;
        bool fromHostFile = false;
    };
    // Sizes run from one byte to 300000, so copies of several blocks can be cut as well. cut-d has
    // a run of zero bytes in the middle, so it comes out whole only if copied by length. Names
    // start with "cut-" so that temporaries() can recognise what a cut copy left behind.
    const std::vector<Default> defaults = {
        {u"\\ResidentFlash\\MirevoUI\\Skins\\cut-a.skn", "ResidentFlash/MirevoUI/Skins/cut-a.skn",
         std::string(300000, 'a')},
        {u"\\ResidentFlash\\MirevoUI\\cut-b.dat", "ResidentFlash/MirevoUI/cut-b.dat",
         std::string(70000, 'b')},
        {u"\\Windows\\cut-c.so", "Windows/cut-c.so", "c"},
        {u"\\ResidentFlash\\MirevoUI\\Skins\\cut-d.skn", "ResidentFlash/MirevoUI/Skins/cut-d.skn",
         std::string(200000, 'd') + std::string(1000, '\0') + "end", true},
        {u"\\ResidentFlash\\MirevoUI\\mine.dat", "ResidentFlash/MirevoUI/mine.dat", "default"},
    };
    char sourceDir[] = "/tmp/mirevo-defaults-src-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(sourceDir));
    for (const Default& d : defaults) {
        if (d.fromHostFile) {
            const std::string source = std::string(sourceDir) + "/" + fs::path(d.rel).filename().string();
            std::ofstream(source, std::ios::binary) << d.bytes;
            plat::RegisterUnitDefaultCopy(d.unitPath, source);
            continue;
        }
        plat::RegisterUnitDefault(d.unitPath, [b = d.bytes](std::string* bytes) {
            *bytes = b;
            return true;
        });
    }
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Counts entries whose name starts with ".cut-", which is how the temporary files of these
    // defaults begin.
    auto temporaries = [](const std::string& dir) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            n += e.path().filename().string().rfind(".cut-", 0) == 0 ? 1 : 0;
        return n;
    };
    struct Mode {
        const char* name;
        bool (*open)(const std::string& dir);
    };
    const Mode modes[] = {
        {"in place", [](const std::string& dir) { return plat::OpenUnit(dir); }},
        {"aside",
         [](const std::string& dir) {
             const bool ok = plat::OpenUnitInstallingDefaultsAside(dir);
             // Waiting here makes both modes alike: the install has ended when open returns. It
             // matters most in the forked child, which exits right afterwards and would otherwise
             // take an unfinished worker with it.
             plat::AwaitUnitDefaults();
             return ok;
         }},
    };

    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        // Every step in order, on a copy that is not cut.
        std::vector<std::string> steps;
        {
            plat::ScopedTempUnit probeUnit; // holds the defaults already: installs nothing
            plat::CloseUnit();
            // The whole folder goes, mine.dat included, so this run installs that default as well.
            // In the rounds with a cut the unit holds a mine.dat of its own.
            fs::remove_all(probeUnit.Host("ResidentFlash/MirevoUI"));
            fs::remove(probeUnit.Host("Windows/cut-c.so"));
            // The probe is called at each step of the copy. Returning true lets it go on, so this
            // run records every step name and cuts nothing.
            plat::SetDefaultsCopyProbeForTesting([&](const std::string& step) {
                steps.push_back(step);
                return true;
            });
            ASSERT_TRUE(mode.open(probeUnit.Host("")));
            plat::SetDefaultsCopyProbeForTesting(nullptr);
            for (const Default& d : defaults)
                if (d.rel.find("mine") == std::string::npos)
                    EXPECT_EQ(read(probeUnit.Host(d.rel)), d.bytes) << d.rel;
        }
        // Fatal, because the checks below index into the list and the loop over cut points would
        // test little or nothing on a short one.
        ASSERT_GE(steps.size(), 6u);
        EXPECT_EQ(steps[0], "sync") << "one sync, before the first rename";
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "sync"), 1);

        // The unit holds one file of its own, "mine.dat", that no step may touch.
        for (size_t cutAt = 0; cutAt < steps.size(); ++cutAt) {
            SCOPED_TRACE("power cut at " + steps[cutAt]);
            plat::ScopedTempUnit unit;
            // The unit is closed and stripped of its defaults, so the child meets a fresh unit in
            // which only mine.dat already exists.
            plat::CloseUnit();
            fs::remove_all(unit.Host("ResidentFlash/MirevoUI"));
            fs::remove(unit.Host("Windows/cut-c.so"));
            fs::create_directories(unit.Host("ResidentFlash/MirevoUI"));
            std::ofstream(unit.Host("ResidentFlash/MirevoUI/mine.dat"), std::ios::binary) << "MINE";
            // The copy runs in a process of its own so that it can end at any step while the
            // parent stays alive to look at what is on disk.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                size_t n = 0;
                // The first cutAt steps pass and the next is refused: with cutAt = 0 the copy
                // stops at its very first step, with cutAt = 2 it stops at the third.
                plat::SetDefaultsCopyProbeForTesting([&](const std::string&) { return n++ < cutAt; });
                mode.open(unit.Host(""));
                // _exit runs no destructors. An ordinary exit from this scope would destroy the
                // child's copy of the unit object, which stands for the same folder the parent is
                // about to examine.
                _exit(0); // the power goes: no clean-up of any kind
            }
            ASSERT_EQ(child, waitpid(child, nullptr, 0));
            EXPECT_EQ(read(unit.Host("ResidentFlash/MirevoUI/mine.dat")), "MINE");
            for (const Default& d : defaults) {
                if (d.rel.find("mine") != std::string::npos) continue;
                const std::string path = unit.Host(d.rel);
                if (fs::exists(path)) EXPECT_EQ(read(path), d.bytes) << d.rel << " whole when present";
            }
            // Step 0 is the sync, and cutAt = 1 stops at the step right after it, both before
            // cut-a.skn has its name. From cutAt = 2 on that step has passed, so the first default
            // must be in place.
            EXPECT_EQ(fs::exists(unit.Host(defaults[0].rel)), cutAt > 1) << "renamed only after the sync";

            // The next start: temporaries of the dead copy gone, every default whole.
            ASSERT_TRUE(plat::OpenUnit(unit.Host("")));
            EXPECT_EQ(temporaries(unit.Host("")), 0);
            EXPECT_EQ(read(unit.Host("ResidentFlash/MirevoUI/mine.dat")), "MINE");
            for (const Default& d : defaults)
                if (d.rel.find("mine") == std::string::npos)
                    EXPECT_EQ(read(unit.Host(d.rel)), d.bytes) << d.rel;
        }
    }
    for (const Default& d : defaults)
        plat::UnregisterUnitDefault(d.unitPath);
    fs::remove_all(sourceDir);
}

// While a fresh unit's defaults are installed on a worker, a file call on a default, or on a folder
// on the way to one, waits until the install and the work after it ended, so it never finds the
// default missing or half made; every other path is served at once.
TEST(UnitDirectory, DefaultsInstalledAsideMakeOnlyThePathsToThemWait) {
    const std::u16string defaultPath = u"\\ResidentFlash\\Aside\\Deep\\a.skn";
    auto readUnitFile = [](const WCHAR* path) {
        HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
        char buf[64];
        DWORD n = 0;
        ReadFile(h, buf, sizeof buf, &n, nullptr);
        CloseHandle(h);
        return std::string(buf, n);
    };
    // waits tells whether the call must be held until the install ends. access makes the call and
    // reports whether it saw the finished state.
    struct Case {
        const char* name;
        bool waits;
        std::function<bool()> access; // true when it saw what it should
    };
    const Case cases[] = {
        {"the default", true, [&] { return readUnitFile(defaultPath.c_str()) == "refreshed"; }},
        {"the default in other case", true,
         [&] { return readUnitFile(u"\\residentflash\\ASIDE\\deep\\A.SKN") == "refreshed"; }},
        {"a search of its folder", true,
         [] {
             WIN32_FIND_DATA fd;
             HANDLE h = FindFirstFile(u"\\ResidentFlash\\Aside\\Deep\\*.skn", &fd);
             if (h == INVALID_HANDLE_VALUE) return false;
             // Exactly one match is allowed: a second would mean that the search showed something
             // left over from the install.
             const bool found = std::u16string(fd.cFileName) == u"a.skn" && !FindNextFile(h, &fd);
             FindClose(h);
             return found;
         }},
        {"a folder on the way", true,
         [] {
             const DWORD a = GetFileAttributes(u"\\ResidentFlash\\Aside");
             return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
         }},
        {"a file of the same volume", false,
         [&] {
             // The array has a fifth byte for the terminator, so the length 4 is given to write
             // only "mine".
             const char bytes[] = "mine";
             return plat::WriteUnitFileAtomically(u"\\ResidentFlash\\settings.dat", bytes, 4) &&
                    readUnitFile(u"\\ResidentFlash\\settings.dat") == "mine";
         }},
        {"a missing file beside it", false,
         [] { return GetFileAttributes(u"\\ResidentFlash\\Aside\\Deep\\b.skn") == INVALID_FILE_ATTRIBUTES; }},
    };
    // The default holds "whole" and the work after the install rewrites it as "refreshed". A
    // reader that gets "whole" was therefore let through too early.
    plat::RegisterUnitDefault(defaultPath, [](std::string* bytes) {
        *bytes = "whole";
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ScopedTempUnit unit;
        plat::CloseUnit();
        fs::remove_all(unit.Host("ResidentFlash/Aside"));
        // The install stops before its sync until a file call has started waiting (or the case ended).
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        // letGo can run from the wait hook, perhaps more than once, and again after the access. A
        // promise accepts only one set_value and throws on a second, hence the call_once.
        auto letGo = [&] { std::call_once(once, [&] { release.set_value(); }); };
        std::vector<std::u16string> waited;
        plat::SetDefaultsCopyProbeForTesting([&](const std::string& step) {
            if (step == "sync") released.wait();
            return true;
        });
        // The first call that starts to wait releases the install. Without this the two would
        // block each other, the file call waiting for the install and the install for the release.
        plat::SetDefaultsWaitHookForTesting([&](const std::u16string& path) {
            waited.push_back(path);
            letGo();
        });
        bool thenRan = false;
        ASSERT_TRUE(plat::OpenUnitInstallingDefaultsAside(unit.Host(""), [&] {
            // Work after the install on its files (the program files' refresh) is waited for too.
            thenRan = true;
            // This writes to the very path others wait for, from within the work they wait on, so
            // it must not be held itself or neither would ever end.
            EXPECT_TRUE(plat::WriteUnitFileAtomically(defaultPath.c_str(), "refreshed", 9));
        }));
        // For the rows that must not wait, the install is still stopped at its sync during this
        // call, so returning at all shows that the path was served at once.
        const bool saw = c.access();
        // In those rows nothing has released the install yet. This has to come before the wait
        // below, which would otherwise never return.
        letGo();
        // The worker uses the local promise, flags and lambdas by reference, so it has to be
        // finished before the hooks are cleared, the results are read and the round's variables go
        // out of scope.
        plat::AwaitUnitDefaults();
        plat::SetDefaultsWaitHookForTesting(nullptr);
        plat::SetDefaultsCopyProbeForTesting(nullptr);
        EXPECT_TRUE(saw);
        EXPECT_EQ(!waited.empty(), c.waits);
        EXPECT_TRUE(thenRan);
        EXPECT_EQ(readUnitFile(defaultPath.c_str()), "refreshed");
    }
    plat::UnregisterUnitDefault(defaultPath);
}

// A kill during a save leaves the save's temporary file beside the saved one; the next start
// removes exactly those: the helpers' own names, plain files, written by a process that is gone.
TEST(UnitDirectory, OpenRemovesTheTemporaryFilesOfSavesThatDiedWithTheirProcess) {
    // A child that exits at once and is then reaped supplies a process id that was real but no
    // longer belongs to a running process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(child, waitpid(child, nullptr, 0)); // its id now names no process
    const std::string dead = std::to_string(child), mine = std::to_string(getpid());

    plat::ScopedTempUnit unit;
    plat::CloseUnit();
    auto put = [&](const std::string& rel, const std::string& bytes = "half") {
        fs::create_directories(fs::path(unit.Host(rel)).parent_path());
        std::ofstream(unit.Host(rel), std::ios::binary) << bytes;
    };
    put("ResidentFlash/MirevoUI/presets.dat", "whole");
    // The pattern is a dot, the saved file's name, the id of the writing process and a number. Two
    // leftovers for one file show that all of them are removed, not just the first.
    put("ResidentFlash/MirevoUI/.presets.dat." + dead + ".3");
    put("ResidentFlash/MirevoUI/.presets.dat." + dead + ".4");
    put("ResidentFlash/MirevoUI/.phonebook." + dead + ".0"); // a first save, no file beside it yet
    // Placed several folders deep, so the clean-up has to descend and not only look at the top of
    // each volume.
    put("Windows/a/b/c/.resume.dat." + dead + ".12");
    put("state/.clock.txt." + dead + ".1");
    put(".registry.reg." + dead + ".0");
    const std::vector<std::string> gone = {
        "ResidentFlash/MirevoUI/.presets.dat." + dead + ".3",
        "ResidentFlash/MirevoUI/.presets.dat." + dead + ".4",
        "ResidentFlash/MirevoUI/.phonebook." + dead + ".0",
        "Windows/a/b/c/.resume.dat." + dead + ".12",
        "state/.clock.txt." + dead + ".1",
        ".registry.reg." + dead + ".0",
    };
    // What stays: a save still running (this process, process 1), names that only look alike, a
    // folder and a link by such a name, and a stick's files (saves never write there).
    put("ResidentFlash/MirevoUI/.presets.dat." + mine + ".5");
    put("ResidentFlash/MirevoUI/.presets.dat.1.5");
    put("ResidentFlash/MirevoUI/presets.dat." + dead + ".3");
    put("ResidentFlash/MirevoUI/.presets.dat." + dead + "x.3");
    put("ResidentFlash/MirevoUI/.presets.dat." + dead);
    put("ResidentFlash/MirevoUI/.notes.txt");
    put("USB Disk/.song.mp3." + dead + ".2");
    fs::create_directories(unit.Host("ResidentFlash/.dir." + dead + ".1"));
    // The target is a plain file, so following the link would make the entry look removable. It
    // has to be judged as the link it is.
    fs::create_symlink("MirevoUI/presets.dat", unit.Host("ResidentFlash/.link." + dead + ".1"));
    // Every entry of the unit whose name begins with ".".
    auto dotted = [&] {
        std::set<std::string> out;
        // fs::relative resolves links, so the planted link is recorded under its target's path.
        // That path comes from no other dotted entry, so it still drops out of the set if the link
        // is removed.
        for (auto it = fs::recursive_directory_iterator(unit.Dir()); it != fs::recursive_directory_iterator();
             ++it)
            if (it->path().filename().string()[0] == '.')
                out.insert(fs::relative(it->path(), unit.Dir()).string());
        return out;
    };
    // What should survive is worked out from the disk before the unit opens: all dotted entries
    // less those in gone. Each erase must return 1, which proves that the file really was planted.
    std::set<std::string> kept = dotted();
    for (const std::string& g : gone)
        EXPECT_EQ(1u, kept.erase(g)) << g;

    ASSERT_TRUE(plat::OpenUnit(unit.Dir()));
    // Comparing whole sets catches both a leftover that stayed and an entry that was removed
    // wrongly.
    EXPECT_EQ(kept, dotted());
    std::ifstream saved(unit.Host("ResidentFlash/MirevoUI/presets.dat"));
    std::string text;
    saved >> text;
    EXPECT_EQ("whole", text);

    // The helpers name their temporary files so.
    long pid = 0;
    // A round trip through the real helpers ties the hand-written names above to the format in
    // use: a name made here must parse and give back this process's id.
    EXPECT_TRUE(plat::files::ParseSaveTempName(plat::files::SaveTempName("presets.dat", 7), &pid));
    EXPECT_EQ(long(getpid()), pid);
}

} // namespace
