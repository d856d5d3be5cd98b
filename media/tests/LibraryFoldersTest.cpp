// The walk and folder helpers the two library pages share, on a generated stick.
#include <set>

#include "MediaFixture.h"
#include "media/LibraryFolders.h"

namespace mediatest {
namespace {

TEST(LibraryFolders, ExtensionIsTheTextAfterTheLastDotCaseIgnored) {
    const WCHAR* const pictures[] = {u"bmp", u"jpg"};
    const struct {
        const WCHAR* name;
        bool listed;
    } cases[] = {
        {u"a.jpg", true},      {u"A.JPG", true}, {u"trip.2024.Bmp", true}, {u"a.jpg.txt", false},
        {u"a.jpeg", false},    {u"a.", false},   {u"jpg", false},          {u"", false},
        {u"a.tiff.jpg", true}, {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.listed, HasExtension(c.name, pictures)) << (c.name ? plat::ToUtf8(c.name) : "(null)");
}

TEST(LibraryFolders, ParentFolderAndRoot) {
    const struct {
        const char16_t* folder;
        const char16_t* parent;
    } cases[] = {
        {u"\\USB Disk\\trip\\inner\\", u"\\USB Disk\\trip\\"},
        {u"\\USB Disk\\trip\\", u"\\USB Disk\\"},
        {u"\\USB Disk\\", u"\\"},
        {u"\\", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(c.parent), ParentFolder(c.folder)) << plat::ToUtf8(c.folder);
    EXPECT_TRUE(IsAtRoot(u"\\USB Disk\\", u"\\USB Disk\\"));
    EXPECT_TRUE(IsAtRoot(u"", u"\\USB Disk\\"));
    EXPECT_TRUE(IsAtRoot(u"\\USB Disk\\trip\\", u"")); // no root: nothing to go up to
    EXPECT_FALSE(IsAtRoot(u"\\USB Disk\\trip\\", u"\\USB Disk\\"));
    EXPECT_EQ(nullptr, StorageRoot(15)); // "GPS CARD" has no root of its own
    // Up one level, never above the root.
    std::u16string folder = u"\\USB Disk\\trip\\inner\\";
    EXPECT_TRUE(StepUpFolder(folder, u"\\USB Disk\\"));
    EXPECT_EQ(u"\\USB Disk\\trip\\", folder);
    EXPECT_TRUE(StepUpFolder(folder, u"\\USB Disk\\"));
    EXPECT_FALSE(StepUpFolder(folder, u"\\USB Disk\\"));
    EXPECT_EQ(u"\\USB Disk\\", folder);
}

class LibraryFoldersTest : public MediaTest {};

TEST_F(LibraryFoldersTest, FilesBelowAFolderLeaveOutHiddenFilesAndStopWhenAsked) {
    Put("a.mp3");
    Put("trip/b.mp3");
    Put("trip/inner/c.mp3");
    Put(".dot/d.mp3"); // a folder whose name begins with "." is not entered
    const std::u16string hidden = Put("trip/h.mp3");
    ASSERT_TRUE(SetFileAttributes(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));

    std::set<std::u16string> seen;
    auto all = [&](const std::u16string& name, const std::u16string& path) {
        EXPECT_EQ(name, path.substr(path.rfind(u'\\') + 1));
        seen.insert(path);
        return true;
    };
    auto never = [] { return false; };
    EXPECT_TRUE(ForEachFileBelow(u"\\USB Disk\\", all, never));
    EXPECT_EQ((std::set<std::u16string>{u"\\USB Disk\\a.mp3", u"\\USB Disk\\trip\\b.mp3",
                                        u"\\USB Disk\\trip\\inner\\c.mp3"}),
              seen);

    // A stop asked for during the walk ends it before the next entry, also inside a sub-folder.
    int calls = 0;
    auto count = [&](const std::u16string&, const std::u16string&) { return ++calls > 0; };
    auto afterOne = [&] { return calls >= 1; };
    EXPECT_FALSE(ForEachFileBelow(u"\\USB Disk\\", count, afterOne));
    EXPECT_EQ(1, calls);
    // So does a file callback that answers false.
    calls = 0;
    auto first = [&](const std::u16string&, const std::u16string&) { return ++calls < 1; };
    EXPECT_FALSE(ForEachFileBelow(u"\\USB Disk\\", first, never));
    EXPECT_EQ(1, calls);
    // A folder that does not exist walks nothing and is no stop.
    calls = 0;
    EXPECT_TRUE(ForEachFileBelow(u"\\USB Disk\\none\\", count, never));
    EXPECT_EQ(0, calls);
}

} // namespace
} // namespace mediatest
