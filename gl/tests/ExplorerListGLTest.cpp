// CExplorerListGL on a unit: the volumes at the root, nested folders, names beginning with ".",
// hidden and system files, upper-case extensions and the filter, an absent volume, a folder that
// vanishes while listed, a path that tries to leave its volume, going up, and taps on rows.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "gl/ExplorerListGL.h"
#include "gl/tests/WidgetSkin.h"
#include "platform/Files.h"
#include "platform/Unit.h"

namespace {

namespace fs = std::filesystem;
using Entry = std::tuple<std::u16string, int, int>; // name, key, icon kind

// Runs the file list against a temporary unit whose volumes are host folders, filled in SetUp with
// names that probe the listing rules. Show sets path and filter and rebuilds the rows at once,
// while OpenSelected and GoUp only change the path and leave a refresh pending, so the tests call
// Refresh or draw frames before they look at rows again. Rows turns the list into sorted tuples of
// name, key and icon kind, which the tests compare whole, so an extra or missing row fails too.
// Select picks a row by name, as the file system's order is not fixed.
class Explorer : public wskin::WidgetGlTest {
  protected:
    // Set in the constructor so that the size stands before any SetUp code runs.
    Explorer() {
        kW = 800;
        kH = 480;
    }
    void SetUp() override {
        WidgetGlTest::SetUp();
        Add(73, 48, 48, wskin::RECT, 0xF0F0F0);
        Add(74, 48, 48, wskin::RECT, 0xE0A020);
        Add(75, 48, 48, wskin::DISC, 0x40C0F0);
        Add(76, 48, 48, wskin::DISC, 0xF04080);
        Add(604, 128, 128, wskin::RECT, 0x202830);
        Add(289, 128, 80, wskin::RECT, 0x303848);
        Add(242, 128, 80, wskin::RECT, 0x305868);
        Add(61, 16, 64, wskin::RECT, 0x808080);
        Add(62, 16, 48, wskin::RECT, 0xC0C0C0);
        // The unit has to exist before volumes are switched on and before Host can turn unit paths
        // into host paths.
        unit = std::make_unique<plat::ScopedTempUnit>();
        // GPS CARD is left absent on purpose of the tests that switch it on or open it while it is
        // missing.
        for (const char* v : {"USB Disk", "USB Disk2", "MEDIA CARD"})
            plat::SetVolumePresent(fs::path(v).u16string(), true);
        // \USB Disk\: nested folders, files of every kind, a dot name, a hidden file, a system folder.
        for (const char* d : {"USB Disk/Music/Rock", "USB Disk/Video", "USB Disk/System Volume Information"})
            fs::create_directories(unit->Host(d));
        // The extensions mix upper and lower case, README has none, and long.ABCDEFGHIJ has ten
        // characters after its dot to go past the seven that the filter looks at.
        for (const char* f :
             {"USB Disk/song.mp3", "USB Disk/LOUD.MP3", "USB Disk/talk.Wma", "USB Disk/clip.AVI",
              "USB Disk/photo.JPG", "USB Disk/notes.txt", "USB Disk/README", "USB Disk/.secret.mp3",
              "USB Disk/hidden.mp3", "USB Disk/long.ABCDEFGHIJ", "USB Disk/Music/Rock/a.MP3"})
            std::ofstream(unit->Host(f)) << "x";
        // Attributes can only be set once the entries exist. If this failed, the listing test
        // would say nothing about hidden entries, hence the assertion.
        ASSERT_TRUE(SetFileAttributes(u"\\USB Disk\\hidden.mp3", FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributes(u"\\USB Disk\\System Volume Information", FILE_ATTRIBUTE_DIRECTORY |
                                                                                    FILE_ATTRIBUTE_HIDDEN |
                                                                                    FILE_ATTRIBUTE_SYSTEM));
        ASSERT_EQ(list.Initialize(0, nullptr, &skin), 1);
        list.SetTextObject(&text);
    }
    void TearDown() override {
        unit.reset();
        WidgetGlTest::TearDown();
    }
    // Finds the kind by comparing the address of the shown icon with both icons the list holds for
    // each kind, so the two states of a row give the same answer. The result is -1 when the row
    // shows none of them.
    int KindOf(CListItemGL* item) {
        const CImageGL* shown = item->GetShownLeftIcon();
        for (int k = 0; k < CExplorerListGL::kKinds; ++k)
            if (shown == &list.Icon(k, 0) || shown == &list.Icon(k, 1)) return k;
        return -1;
    }
    // The rows: ".." (when listed) first, the rest sorted (the file system's order is not fixed).
    std::vector<Entry> Rows() {
        std::vector<Entry> rows;
        for (int i = 0; i < list.List().GetItemCount(); ++i) {
            CListItemGL* item = list.List().GetItemAt(i);
            rows.emplace_back(item->GetName(), item->GetID(), KindOf(item));
        }
        // Only a ".." in the first row is kept out of the sort. One further down would be sorted
        // to the front as well, since "." comes before letters, so Rows cannot prove its place;
        // FolderContentsFilteredOrNot checks row 0 directly.
        auto from = rows.begin();
        if (from != rows.end() && std::get<0>(*from) == u"..") ++from;
        // The sort goes by character code, capitals before small letters, so the expected tables
        // have LOUD.MP3 and Video ahead of clip.AVI.
        std::sort(from, rows.end());
        return rows;
    }
    // A null filter, the default, lists files of every extension.
    void Show(const WCHAR* path, const WCHAR* filter = nullptr) {
        list.SetPath(path);
        list.SetFilter(filter);
        list.Refresh();
    }
    void Select(const std::u16string& name) {
        const int i = list.List().FindItemByName(name.c_str());
        // A fatal assertion leaves only this helper: the test is marked as failed but the caller
        // runs on with the old selection.
        ASSERT_GE(i, 0) << "no row " << std::string(name.begin(), name.end());
        list.List().SelectItem(i, 0, FALSE);
    }
    std::u16string Path() { return list.GetCurrentPath(); }

    std::unique_ptr<plat::ScopedTempUnit> unit;
    CExplorerListGL list;
};

constexpr int F = CExplorerListGL::kKeyFolder, K = CExplorerListGL::kKeyFile;
// The icon kinds in the numbering that KindOf returns.
constexpr int OTHER = CExplorerListGL::ICON_OTHER, FOLDER = CExplorerListGL::ICON_FOLDER,
              VOLUME = CExplorerListGL::ICON_VOLUME, AUDIO = CExplorerListGL::ICON_AUDIO,
              VIDEO = CExplorerListGL::ICON_VIDEO, PICTURE = CExplorerListGL::ICON_PICTURE;

TEST(ExplorerKinds, ExtensionsWithoutRegardToCase) {
    // Only the text after the last dot counts: "a.mp3.txt" is no audio file and "archive.jpg.bmp"
    // is a picture because of bmp. A bare "mp3" without a dot, an empty name and "a." belong to no
    // kind.
    struct {
        const WCHAR* name;
        bool audio, video, picture;
    } rows[] = {{u"a.mp3", true, false, false},      {u"A.WMA", true, false, false},
                {u"x.Mp4", false, true, false},      {u"x.rmvb", false, true, false},
                {u"x.wmv", false, true, false},      {u"p.tif", false, false, true},
                {u"p.GIF", false, false, true},      {u"mp3", false, false, false},
                {u"a.mp3.txt", false, false, false}, {u"archive.jpg.bmp", false, false, true},
                {u"", false, false, false},          {u"a.", false, false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name)));
        // The comparison with 0 turns the result into a bool, so any nonzero answer counts as
        // true.
        EXPECT_EQ(CExplorerListGL::IsAudioFile(r.name) != 0, r.audio);
        EXPECT_EQ(CExplorerListGL::IsVideoFile(r.name) != 0, r.video);
        EXPECT_EQ(CExplorerListGL::IsPictureFile(r.name) != 0, r.picture);
    }
    // A null name is accepted and belongs to no kind.
    EXPECT_FALSE(CExplorerListGL::IsAudioFile(nullptr));
}

TEST_F(Explorer, RootListsThePresentStorageVolumesOnly) {
    EXPECT_TRUE(list.IsAtRoot());
    // No Refresh was called yet: Initialize has already listed the root.
    EXPECT_EQ(Rows(), (std::vector<Entry>{
                          {u"MEDIA CARD", F, VOLUME}, {u"USB Disk", F, VOLUME}, {u"USB Disk2", F, VOLUME}}))
        << "no \"..\", no ResidentFlash or Windows, no absent GPS CARD";
    plat::SetVolumePresent(u"GPS CARD", true);
    plat::SetVolumePresent(u"USB Disk2", false);
    // Volumes that come or go show up with the next Refresh; here GPS CARD enters and USB Disk2
    // leaves.
    list.Refresh();
    EXPECT_EQ(Rows(), (std::vector<Entry>{
                          {u"GPS CARD", F, VOLUME}, {u"MEDIA CARD", F, VOLUME}, {u"USB Disk", F, VOLUME}}));
}

TEST_F(Explorer, FolderContentsFilteredOrNot) {
    Show(u"\\USB Disk\\");
    // Without a filter every file gets the OTHER icon, even song.mp3 and photo.JPG; the same files
    // get their own kinds under the filters below.
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER},
                                          {u"LOUD.MP3", K, OTHER},
                                          {u"Music", F, FOLDER},
                                          {u"README", K, OTHER},
                                          {u"System Volume Information", F, FOLDER},
                                          {u"Video", F, FOLDER},
                                          {u"clip.AVI", K, OTHER},
                                          {u"hidden.mp3", K, OTHER},
                                          {u"long.ABCDEFGHIJ", K, OTHER},
                                          {u"notes.txt", K, OTHER},
                                          {u"photo.JPG", K, OTHER},
                                          {u"song.mp3", K, OTHER},
                                          {u"talk.Wma", K, OTHER}}))
        << "names beginning with \".\" are left out; hidden and system entries are listed";
    EXPECT_EQ(list.List().GetItemAt(0)->GetName(), std::u16string(u"..")) << "\"..\" comes first";

    // Extensions in a filter need no separator: "mp3wma" and "JPG;AVI" each let two through,
    // whatever the case on either side. A file passed by the filter may still have the OTHER icon,
    // as notes.txt does.
    struct {
        const WCHAR* filter;
        std::vector<Entry> files;
    } rows[] = {
        {u"mp3wma",
         {{u"LOUD.MP3", K, AUDIO},
          {u"hidden.mp3", K, AUDIO},
          {u"song.mp3", K, AUDIO},
          {u"talk.Wma", K, AUDIO}}},
        {u"JPG;AVI", {{u"clip.AVI", K, VIDEO}, {u"photo.JPG", K, PICTURE}}},
        {u"TXT", {{u"notes.txt", K, OTHER}}},
        {u"ABCDEFG", {{u"long.ABCDEFGHIJ", K, OTHER}}}, // the extension counts with 7 characters
        {u"EXE", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.filter, r.filter + std::char_traits<char16_t>::length(r.filter)));
        Show(u"\\USB Disk\\", r.filter);
        // Folders and ".." pass every filter, so "EXE", which matches no file, leaves just these
        // four rows.
        std::vector<Entry> want{{u"..", F, FOLDER},
                                {u"Music", F, FOLDER},
                                {u"System Volume Information", F, FOLDER},
                                {u"Video", F, FOLDER}};
        want.insert(want.end(), r.files.begin(), r.files.end());
        // Sorted from the second row on, to match the order in which Rows returns them.
        std::sort(want.begin() + 1, want.end());
        EXPECT_EQ(Rows(), want);
    }
    EXPECT_EQ(std::u16string(list.GetFilter()), u"EXE") << "the filter is kept in upper case";
}

TEST_F(Explorer, IntoNestedFoldersAndBackUp) {
    Show(u"\\");
    Select(u"USB Disk");
    EXPECT_FALSE(list.IsFileSelected());
    // The path changes at once, but the rows still belong to the old folder until Refresh, which
    // is why the list reports a pending refresh.
    list.OpenSelected();
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    EXPECT_TRUE(list.IsRefreshPending());
    list.GoUp(); // nothing while the refresh is pending
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    list.Refresh();
    Select(u"Music");
    list.OpenSelected();
    list.Refresh();
    Select(u"Rock");
    list.OpenSelected();
    list.Refresh();
    EXPECT_EQ(Path(), u"\\USB Disk\\Music\\Rock\\");
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}, {u"a.MP3", K, OTHER}}));
    // A file keeps the path and becomes the selected file.
    Select(u"a.MP3");
    EXPECT_TRUE(list.IsFileSelected());
    list.OpenSelected();
    EXPECT_EQ(Path(), u"\\USB Disk\\Music\\Rock\\");
    EXPECT_EQ(std::u16string(list.GetSelectedFile()), u"a.MP3");
    // Opening a file leaves the folder as it is, so there is nothing to rebuild.
    EXPECT_FALSE(list.IsRefreshPending());
    // ".." goes up, then GoUp to the volume and the root; at the root nothing.
    Select(u"..");
    list.OpenSelected();
    EXPECT_EQ(Path(), u"\\USB Disk\\Music\\");
    list.Refresh();
    // Going up cuts the last folder name off the path: "\USB Disk\Music\" becomes "\USB Disk\",
    // and the next step from there gives "\".
    list.GoUp();
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    list.Refresh();
    list.GoUp();
    EXPECT_EQ(Path(), u"\\");
    list.Refresh();
    EXPECT_TRUE(list.IsAtRoot());
    list.GoUp();
    EXPECT_EQ(Path(), u"\\");
    // At the root the call has no effect at all; it does not even ask for a refresh.
    EXPECT_FALSE(list.IsRefreshPending());
    // A path given without its "\" gets one.
    list.SetPath(u"\\USB Disk\\Video");
    EXPECT_EQ(Path(), u"\\USB Disk\\Video\\");
}

TEST_F(Explorer, AbsentVolumeVanishedFolderAndPathsOutOfTheUnit) {
    Show(u"\\GPS CARD\\");
    // An absent volume opens as an empty folder rather than failing, with ".." as the way back.
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}}));
    // The stick goes while its folder is listed.
    Show(u"\\USB Disk2\\");
    plat::SetVolumePresent(u"USB Disk2", false);
    list.Refresh();
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}}));
    // A folder removed after it was listed opens empty, and ".." still leads back.
    Show(u"\\USB Disk\\");
    // The folder goes away behind the list's back. No Refresh follows, so the row "Music" is still
    // there to be selected.
    fs::remove_all(unit->Host("USB Disk/Music"));
    Select(u"Music");
    list.OpenSelected();
    list.Refresh();
    EXPECT_EQ(Path(), u"\\USB Disk\\Music\\");
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}}));
    Select(u"..");
    list.OpenSelected();
    list.Refresh();
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    // Paths that would leave the volume, or name a host folder, list nothing of the host.
    fs::create_directories(unit->Host("outside"));
    // If one of the climbing paths reached this folder, leak.mp3 would appear as a second row.
    std::ofstream(unit->Host("outside/leak.mp3")) << "x";
    for (const WCHAR* p : {u"\\USB Disk\\..\\..\\outside\\", u"\\USB Disk\\..\\", u"C:\\", u"/tmp/"}) {
        Show(p);
        EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}})) << std::string(p, p + 8);
    }
    // A folder path at the search pattern's limit lists nothing rather than a cut path.
    Show((u"\\USB Disk\\" + std::u16string(250, u'a') + u"\\").c_str());
    // The path has 10 + 250 + 1 = 261 characters. A shortened path could name some other folder,
    // so the list shows only "..".
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}}));
}

TEST_F(Explorer, TapsOpenFoldersSelectFilesAndGoUp) {
    Show(u"\\USB Disk\\", u"MP3");
    // The rows get their screen rectangles by being drawn, so one frame has to come before the
    // first tap.
    Frame(list);
    auto tap = [&](const std::u16string& name) {
        const int i = list.List().FindItemByName(name.c_str());
        ASSERT_GE(i, 0);
        // Rows below the first page are scrolled up first (without selecting them).
        list.List().ScrollToIndex(i, 0);
        // The limit of 30 frames keeps a motion that never ends from hanging the test.
        for (int k = 0; k < 30 && !list.IsAnimationDone(); ++k)
            Frame(list);
        // One more frame, so that the rectangle read next is that of the row at rest.
        Frame(list);
        const RECT& r = list.List().GetItemAt(i)->GetScreenRect();
        // The point is worked out before the touch and used for both press and release, because
        // opening a folder replaces the rows and r may not outlive that.
        const POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        list.OnTouchDown(pt);
        // The test moves the clock itself, so the time between press and release is the same on
        // every run.
        plat::AdvanceClock(40);
        list.OnTouchUp(pt);
        plat::AdvanceClock(40);
        // These frames let motion started by the tap finish, and they also carry out the pending
        // refresh, so no test line calls Refresh after a tap.
        for (int k = 0; k < 30 && !list.IsAnimationDone(); ++k)
            Frame(list);
    };
    tap(u"song.mp3");
    EXPECT_EQ(std::u16string(list.GetSelectedFile()), u"song.mp3");
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    tap(u"Music");
    EXPECT_EQ(Path(), u"\\USB Disk\\Music\\");
    EXPECT_FALSE(list.IsRefreshPending()) << "the frames rebuilt the list";
    EXPECT_EQ(Rows(), (std::vector<Entry>{{u"..", F, FOLDER}, {u"Rock", F, FOLDER}}));
    tap(u"..");
    EXPECT_EQ(Path(), u"\\USB Disk\\");
    // Down on one row and up on another opens nothing.
    const RECT& a = list.List().GetItemAt(list.List().FindItemByName(u"Video"))->GetScreenRect();
    const RECT& b = list.List().GetItemAt(list.List().FindItemByName(u".."))->GetScreenRect();
    list.OnTouchDown(POINT{(a.left + a.right) / 2, (a.top + a.bottom) / 2});
    plat::AdvanceClock(40);
    // The release lands on "..", so the unchanged path shows two things: Video was not opened, and
    // the list did not go up either.
    list.OnTouchUp(POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    Frame(list);
    EXPECT_EQ(Path(), u"\\USB Disk\\");
}

} // namespace
