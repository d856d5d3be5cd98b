// A write-protected volume: every call that would change it fails with ERROR_WRITE_PROTECT and
// leaves the folder as it was; reading works; removing the stick clears the protection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/Windows.h"

namespace {

namespace fs = std::filesystem;

// Takes a snapshot that two points in the test can compare. A folder becomes "dir/" and a file its
// name and size, so the stick starts as {"a.txt=3", "dir/"}. The set sorts the entries, because
// directory iteration has no fixed order. A change of content that keeps the size would not show.
std::set<std::string> Tree(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string() +
                   (e.is_directory() ? "/" : "=" + std::to_string(e.file_size())));
    return out;
}

TEST(WriteProtect, EveryChangeOnAProtectedVolumeIsRefusedAndReadsWork) {
    plat::ScopedTempUnit unit;
    // Made through host paths and before the protection goes on, as the calls under test could not
    // create them afterwards.
    fs::create_directories(unit.Host("USB Disk/dir"));
    std::ofstream(unit.Host("USB Disk/a.txt")) << "abc";
    plat::SetVolumePresent(u"USB Disk", true);
    plat::SetVolumeReadOnly(u"USB Disk", true);
    // Set as "USB Disk" and asked as "usb disk": the lookup must ignore case.
    EXPECT_TRUE(plat::IsVolumeReadOnly(u"usb disk"));
    const auto before = Tree(unit.Host("USB Disk"));

    // Builds a call to run later. The inner lambda copies p, access and disp, since the parameters
    // are gone by then. A handle that opens against expectation is closed, or its share mode of 0
    // could make the following cases fail for the wrong reason.
    auto open = [](const WCHAR* p, DWORD access, DWORD disp) {
        return [=] {
            HANDLE h = CreateFile(p, access, 0, nullptr, disp, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            return h != INVALID_HANDLE_VALUE;
        };
    };
    // Each call returns true for success, whatever its API's own convention, so one loop can check
    // them all.
    struct Case {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"open for writing", open(u"\\USB Disk\\a.txt", GENERIC_WRITE, OPEN_EXISTING)},
        {"truncate", open(u"\\USB Disk\\a.txt", GENERIC_WRITE, TRUNCATE_EXISTING)},
        {"create a new file", open(u"\\USB Disk\\b.txt", GENERIC_WRITE, CREATE_NEW)},
        {"create for reading", open(u"\\USB Disk\\c.txt", GENERIC_READ, OPEN_ALWAYS)},
        {"replace", open(u"\\USB Disk\\a.txt", GENERIC_READ, CREATE_ALWAYS)},
        {"folder", [] { return CreateDirectory(u"\\USB Disk\\temp\\", nullptr) != 0; }},
        {"remove folder", [] { return RemoveDirectory(u"\\USB Disk\\dir") != 0; }},
        {"delete", [] { return DeleteFile(u"\\USB Disk\\a.txt") != 0; }},
        {"copy onto", [] { return CopyFile(u"\\ResidentFlash\\x.txt", u"\\USB Disk\\x.txt", FALSE) != 0; }},
        {"move off", [] { return MoveFile(u"\\USB Disk\\a.txt", u"\\ResidentFlash\\a.txt") != 0; }},
        {"attributes", [] { return SetFileAttributes(u"\\USB Disk\\a.txt", FILE_ATTRIBUTE_HIDDEN) != 0; }},
        {"stdio append",
         [] {
             FILE* f = plat_wfopen(u"\\USB Disk\\a.txt", u"a");
             if (f) fclose(f);
             return f != nullptr;
         }},
        {"stdio new",
         [] {
             FILE* f = plat_wfopen(u"\\USB Disk\\n.txt", u"wb");
             if (f) fclose(f);
             return f != nullptr;
         }},
        {"atomic save", [] { return plat::WriteUnitFileAtomically(u"\\USB Disk\\s.bin", "x", 1) != 0; }},
    };
    // The source of "copy onto" must exist, or that case could fail for a missing file instead of
    // the protection. The table only holds the calls, so creating it here is early enough.
    std::ofstream(unit.Host("ResidentFlash/x.txt")) << "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the code left by the case before; otherwise a call that fails without setting an
        // error would still pass.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    }
    // Catches a call that reports failure but has already acted, such as a truncation leaving
    // "a.txt=0" or a stray "b.txt=0".
    EXPECT_EQ(Tree(unit.Host("USB Disk")), before);

    HANDLE h =
        CreateFile(u"\\USB Disk\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    // The string is built from the count read, 3 here, and not from a terminator.
    EXPECT_EQ(std::string(buf, n), "abc");
    CloseHandle(h);
    EXPECT_TRUE(CopyFile(u"\\USB Disk\\a.txt", u"\\ResidentFlash\\a.txt", FALSE)) << "copying off is a read";

    // Another volume is not affected; a stick taken out and put back is writable again.
    EXPECT_TRUE(CreateDirectory(u"\\ResidentFlash\\temp", nullptr));
    plat::SetVolumePresent(u"USB Disk", false);
    plat::SetVolumePresent(u"USB Disk", true);
    EXPECT_FALSE(plat::IsVolumeReadOnly(u"USB Disk"));
    // The same call as the "folder" case above, so the protection is shown to be gone in practice
    // and not just in the query.
    EXPECT_TRUE(CreateDirectory(u"\\USB Disk\\temp\\", nullptr));
    plat::SetVolumePresent(u"USB Disk", false);
}

} // namespace
