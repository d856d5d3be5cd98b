// The library's walk, folder view, stepping, failed files and search on generated sticks.
#include <algorithm>
#include <chrono>
#include <set>
#include <sys/xattr.h>

#include "MediaFixture.h"

namespace mediatest {
namespace {

class BrowsingTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        m_lib = new CPanelMediaLibrary;
        m_lib->SetSettings(m_settings.get());
        m_lib->Initialize(0x20001, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0);
        m_lib->SetControllerWindow(m_ui);
        m_lib->SetCurrentSource(8);
    }
    void Attr(const std::u16string& unitPath, DWORD attr) {
        ASSERT_TRUE(SetFileAttributes(unitPath.c_str(), attr));
    }
    // Walks the stick to its end; the walk's messages to the controller window are recorded.
    void Walk(int category) {
        m_lib->SetCategory(category);
        m_lib->StartBrowsing();
        ASSERT_TRUE(WalkEnds());
    }
    // The walk runs on real time between its sleeps: the limit is real time too.
    bool WalkEnds() {
        const auto start = std::chrono::steady_clock::now();
        while (m_lib->IsBrowsing() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
            plat::AdvanceClock(20);
            plattest::DrainMessages(true);
        }
        Advance(20);
        return !m_lib->IsBrowsing();
    }
    // The rows in list order (walked under the box's lock, each row once).
    static std::vector<CListItemGL*> Rows(CListBoxGL& l) {
        EnterCriticalSection(l.GetRowLock());
        std::vector<CListItemGL*> out;
        for (int i = 0; i < l.GetItemCount(); ++i)
            out.push_back(l.GetItemAt(i));
        LeaveCriticalSection(l.GetRowLock());
        return out;
    }
    static std::vector<std::u16string> Names(CListBoxGL& l) {
        std::vector<std::u16string> out;
        for (CListItemGL* r : Rows(l))
            out.push_back(r->GetName());
        return out;
    }
    static void Hold(CListBoxGL& l) { EnterCriticalSection(l.GetRowLock()); }
    static void Release(CListBoxGL& l) { LeaveCriticalSection(l.GetRowLock()); }
    // StopBrowsing on a platform thread, so that the test steps the clock of its bounded wait;
    // settled: the stop flag is set and the wait polls. The handle is the caller's.
    HANDLE StopOnAThread() {
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID self) -> DWORD {
                auto* t = static_cast<BrowsingTest*>(self);
                t->m_lib->StopBrowsing();
                t->m_stopReturned = plat::NowMs();
                return 0;
            },
            this, 0, nullptr);
        plat::SettleThreads();
        return h;
    }
    uint64_t m_stopReturned = 0;
    std::vector<LPARAM> BrowseStates() {
        std::vector<LPARAM> out;
        for (const Sent& s : Of(WM_MEDIA_BROWSING_STATE))
            out.push_back(s.l);
        return out;
    }
};

TEST_F(BrowsingTest, WalkListsTheCategorysFilesSortedAndSkipsHiddenOnes) {
    Put("b.mp3");
    Put("A.MP3");
    Put("sub/deeper/c.flac");
    Put("sub/movie.MKV");
    Put("clip.mp4");
    Put("notes.txt");
    Put("noext");
    Put("trailing.");
    Put(".dot.mp3");
    Attr(Put("hidden.mp3"), FILE_ATTRIBUTE_HIDDEN);
    Attr(Put("system.mp3"), FILE_ATTRIBUTE_SYSTEM);
    Put(".trash/x.mp3");
    Put("音乐/歌.mp3");
    Put("أغنية.ogg");
    struct Case {
        int category;
        std::vector<std::u16string> names;
        std::vector<int> keys;
    };
    const Case cases[] = {
        // The list box's order: initials first (歌 is G), names without initials last.
        {1, {u"A.MP3", u"b.mp3", u"c.flac", u"歌.mp3", u"أغنية.ogg"}, {1, 1, 1, 1, 1}},
        {2, {u"clip.mp4", u"movie.MKV"}, {2, 2}},
        {4,
         {u"A.MP3", u"b.mp3", u"c.flac", u"clip.mp4", u"歌.mp3", u"movie.MKV", u"أغنية.ogg"},
         {1, 1, 1, 2, 1, 2, 1}},
        {3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        Record().clear();
        ASSERT_NO_FATAL_FAILURE(Walk(c.category));
        EXPECT_EQ(c.names, Names(m_lib->GetTrackList()));
        std::vector<int> keys;
        for (CListItemGL* r : Rows(m_lib->GetTrackList()))
            keys.push_back(r->GetID());
        EXPECT_EQ(c.keys, keys);
        EXPECT_EQ((std::vector<LPARAM>{0, 1}), BrowseStates());
        if (c.category == 2) {
            CListItemGL* r = m_lib->GetTrackList().GetItemAt(1);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(u"\\USB Disk\\sub\\movie.MKV", std::u16string(r->GetValueText()));
            EXPECT_EQ(-1, m_lib->GetTrackList().FindItemByValueText(u"movie.MKV")); // the full path only
        }
    }
}

// Links on a stick: each folder is entered once, whatever points back at it or at a sibling.
TEST_F(BrowsingTest, LinksIntoFoldersTheWalkIsInsideOrHasSeenListEachFileOnce) {
    struct Link {
        std::string at, target;
    };
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<Link> links;
        std::set<std::u16string> paths;
    };
    const Case cases[] = {
        {"two links to their own folder",
         {"Music/a.mp3", "Music/b.mp3"},
         {{"Music/l1", "."}, {"Music/l2", "."}},
         {u"\\USB Disk\\Music\\a.mp3", u"\\USB Disk\\Music\\b.mp3"}},
        {"a link up to the stick's root",
         {"top.mp3", "Music/a.mp3"},
         {{"Music/up", ".."}, {"Music/deep/upper", "../.."}},
         {u"\\USB Disk\\top.mp3", u"\\USB Disk\\Music\\a.mp3"}},
        {"a link to a sibling folder",
         {"Album/x.mp3", "Album/y.mp3", "Other/z.mp3"},
         {{"Other/toAlbum", "../Album"}, {"Zlast", "Album"}},
         {u"\\USB Disk\\Album\\x.mp3", u"\\USB Disk\\Album\\y.mp3", u"\\USB Disk\\Other\\z.mp3"}},
        {"a link out of the stick", {"in.mp3"}, {{"out", "/usr/share"}}, {u"\\USB Disk\\in.mp3"}},
    };
    const std::filesystem::path stick = m_unit->Host("USB Disk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(stick))
            std::filesystem::remove_all(e.path());
        for (const std::string& f : c.files)
            Put(f);
        for (const Link& l : c.links) {
            std::filesystem::create_directories((stick / l.at).parent_path());
            std::filesystem::create_directory_symlink(l.target, stick / l.at);
        }
        Record().clear();
        ASSERT_NO_FATAL_FAILURE(Walk(1));
        std::multiset<std::u16string> listed;
        for (CListItemGL* r : Rows(m_lib->GetTrackList()))
            listed.insert(r->GetValueText());
        EXPECT_EQ(std::multiset<std::u16string>(c.paths.begin(), c.paths.end()), listed);
        EXPECT_EQ((std::vector<LPARAM>{0, 1}), BrowseStates());
    }
}

TEST_F(BrowsingTest, PathsUpTo260CharactersAreKept) {
    // "\USB Disk\" (10) + folders of 50 + "\" until the file name makes the length wanted.
    std::string dirs;
    while (10 + dirs.size() + 51 < 230)
        dirs += std::string(50, 'd') + "/";
    const size_t used = 10 + dirs.size();
    const std::string keep = std::string(260 - used - 4, 'k') + ".mp3"; // 260 characters
    const std::string drop = std::string(261 - used - 4, 'l') + ".mp3"; // 261
    ASSERT_EQ(260u, Put(dirs + keep).size());
    ASSERT_EQ(261u, Put(dirs + drop).size());
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    EXPECT_EQ(std::vector<std::u16string>{U(keep)}, Names(m_lib->GetTrackList()));
}

TEST_F(BrowsingTest, EmptyStickFinishesWithNoRows) {
    ASSERT_NO_FATAL_FAILURE(Walk(4));
    EXPECT_EQ(0, m_lib->GetTrackList().GetItemCount());
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), BrowseStates());
    int playable = 7;
    EXPECT_EQ(nullptr, m_lib->GetNextFile(&playable));
}

TEST_F(BrowsingTest, FactoryTestAddsTestMp4) {
    m_settings->SetWord(Settings::bActiveFactory, 1);
    Put("a.mp3");
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    EXPECT_EQ((std::vector<std::u16string>{u"a.mp3", u"Test.mp4"}), Names(m_lib->GetTrackList()));
    EXPECT_EQ(m_lib->GetTrackList().FindItemByValueText(u"\\ResidentFlash\\Media\\Test.mp4"), 1);
}

TEST_F(BrowsingTest, TwentyThousandNestedFilesAllListedInOrder) {
    for (int d = 0; d < 20; ++d)
        for (int s = 0; s < 10; ++s)
            for (int f = 0; f < 100; ++f) {
                char p[64];
                // First letters spread over the alphabet, so the walk's order is not the list's.
                snprintf(p, sizeof p, "d%02d/s%d/%c%03d_%d_%d.mp3", d, s, 'a' + (f * 7 + d * 3 + s) % 26, f,
                         d, s);
                Put(p);
            }
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    const std::vector<CListItemGL*> rows = Rows(m_lib->GetTrackList());
    ASSERT_EQ(20000u, rows.size());
    // In the list box's sort order (the initials' key), each row's index its place.
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(static_cast<int>(i), rows[i]->GetIndex());
        if (i) {
            ASSERT_LE(rows[i - 1]->GetSortKey(), rows[i]->GetSortKey()) << i;
        }
    }
    EXPECT_EQ(u'a', rows.front()->GetName()[0]);
    EXPECT_EQ(u'z', rows.back()->GetName()[0]);
    const std::vector<std::u16string> names = Names(m_lib->GetTrackList());
    EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), 20000u);
}

TEST_F(BrowsingTest, StickRemovedDuringTheWalkEndsIt) {
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 50; ++f)
            Put("d" + std::to_string(d) + "/f" + std::to_string(f) + ".mp3");
    m_lib->SetCategory(1);
    // The walk is held at its first row while the stick goes.
    Hold(m_lib->GetTrackList());
    m_lib->StartBrowsing();
    plat::AdvanceClock(200);
    plat::SetVolumePresent(u"USB Disk", false);
    Release(m_lib->GetTrackList());
    ASSERT_TRUE(WalkEnds());
    EXPECT_LT(m_lib->GetTrackList().GetItemCount(), 100);
    EXPECT_EQ((std::vector<LPARAM>{0, 1}), BrowseStates());
}

TEST_F(BrowsingTest, StopEndsADeepWalkAtTheEntryBeingHandled) {
    std::string deep;
    for (int i = 0; i < 30; ++i) {
        deep += "L" + std::to_string(i) + "/";
        for (int f = 0; f < 20; ++f)
            Put(deep + "f" + std::to_string(f) + ".mp3");
    }
    m_lib->SetCategory(1);
    // Held at its first row, told to stop, then let go: it ends at that entry, every level unwound.
    Hold(m_lib->GetTrackList());
    m_lib->StartBrowsing();
    plat::AdvanceClock(200);
    // The stop waits for the walk, so it runs on a thread of its own; settled, it has set the flag
    // and polls on the clock.
    HANDLE stopper = StopOnAThread();
    ASSERT_NE(stopper, nullptr);
    Release(m_lib->GetTrackList());
    for (int i = 0; i < 1000 && (m_lib->IsBrowsing() || WaitForSingleObject(stopper, 0) == WAIT_TIMEOUT); ++i)
        plat::AdvanceClock(10);
    EXPECT_EQ(WaitForSingleObject(stopper, 0), WAIT_OBJECT_0) << "the stop returned";
    CloseHandle(stopper);
    ASSERT_FALSE(m_lib->IsBrowsing());
    const int rows = m_lib->GetTrackList().GetItemCount();
    EXPECT_LE(rows, 1);
    Advance(200);
    EXPECT_EQ(rows, m_lib->GetTrackList().GetItemCount()); // nothing more comes
    EXPECT_EQ((std::vector<LPARAM>{0, 2}), BrowseStates());
}

TEST_F(BrowsingTest, StopWaitsBoundedForAWalkThatHangs) {
    for (int f = 0; f < 50; ++f)
        Put("f" + std::to_string(f) + ".mp3");
    m_lib->SetCategory(1);
    // The walk blocks on the track list (as in a hanging directory read) until the test lets go.
    CListBoxGL& tracks = m_lib->GetTrackList();
    Hold(tracks);
    m_lib->StartBrowsing(); // its list is the locked one
    plat::AdvanceClock(200);
    const uint64_t start = plat::NowMs();
    HANDLE stopper = StopOnAThread(); // returns although the walk still runs
    ASSERT_NE(stopper, nullptr);
    plat::AdvanceClock(CPanelMediaLibrary::kStopWaitMs - 10);
    EXPECT_EQ(WaitForSingleObject(stopper, 0), WAIT_TIMEOUT) << "the stop waits up to its bound";
    plat::AdvanceClock(20);
    ASSERT_EQ(WaitForSingleObject(stopper, 0), WAIT_OBJECT_0) << "and no longer";
    CloseHandle(stopper);
    const uint64_t waited = m_stopReturned - start;
    EXPECT_GE(waited, CPanelMediaLibrary::kStopWaitMs);
    EXPECT_LE(waited, CPanelMediaLibrary::kStopWaitMs + 10);
    EXPECT_EQ(0, m_lib->GetTrackList().GetItemCount()); // the page has a list of its own again
    Release(tracks); // the walk goes on, sees the stop and frees its own data
    for (int i = 0; i < 500 && BrowseStates().size() < 2; ++i) {
        plat::AdvanceClock(20);
        plattest::DrainMessages(true);
    }
    EXPECT_EQ(0, m_lib->GetTrackList().GetItemCount());
    EXPECT_EQ((std::vector<LPARAM>{0, 2}), BrowseStates());
}

TEST_F(BrowsingTest, FolderViewListsFoldersThenFilesAndMovesBetweenThem) {
    Put("zeta/z.mp3");
    Put("alpha/a1.mp3");
    Put("alpha/a2.mp3");
    Put("alpha/inner/i.mp3");
    Put("root2.mp3");
    Put("root1.mp3");
    Put("skip.txt");
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    m_lib->SetViewMode(1);
    m_lib->ShowPlayingFile(u"\\USB Disk\\root2.mp3"); // the device root, its second file
    EXPECT_TRUE(m_lib->IsAtRoot());
    EXPECT_EQ((std::vector<std::u16string>{u"alpha", u"zeta", u"root1.mp3", u"root2.mp3"}),
              Names(m_lib->GetFolderList()));
    EXPECT_EQ(2, m_lib->GetFolderRowCount());
    EXPECT_EQ(2, m_lib->GetFolderFileCount());
    EXPECT_EQ(1, m_lib->GetCurFileIndex());
    m_lib->OpenParentFolder(); // at the root: nothing
    EXPECT_EQ(u"\\USB Disk\\", m_lib->GetCurrentFolder());

    m_lib->GetFolderList().SetSelectedIndex(0);
    m_lib->OpenSelectedFolder();
    EXPECT_EQ(u"\\USB Disk\\alpha\\", m_lib->GetCurrentFolder());
    EXPECT_FALSE(m_lib->IsAtRoot());
    EXPECT_EQ((std::vector<std::u16string>{u"..", u"inner", u"a1.mp3", u"a2.mp3"}),
              Names(m_lib->GetFolderList()));
    m_lib->OpenParentFolder();
    EXPECT_EQ(u"\\USB Disk\\", m_lib->GetCurrentFolder());
    EXPECT_EQ(4, m_lib->GetFolderList().GetItemCount());
}

TEST_F(BrowsingTest, NextPreviousRandomAndNthWrapAndReportFailedFiles) {
    Put("a.mp3");
    Put("b.mp3");
    Put("c.mp3");
    Put("sub/d.mp3");
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    int playable = -5;
    // Track list: a b c d.
    EXPECT_EQ(u"\\USB Disk\\sub\\d.mp3", std::u16string(m_lib->GetFileAt(3, &playable)));
    EXPECT_EQ(u"\\USB Disk\\a.mp3", std::u16string(m_lib->GetNextFile(&playable))); // wraps
    EXPECT_EQ(1, playable);
    EXPECT_EQ(u"\\USB Disk\\sub\\d.mp3", std::u16string(m_lib->GetPrevFile(&playable)));
    m_lib->MarkFileFailed(u"\\USB Disk\\b.mp3");
    m_lib->GetFileAt(0, &playable);
    EXPECT_EQ(u"\\USB Disk\\b.mp3", std::u16string(m_lib->GetNextFile(&playable)));
    EXPECT_EQ(0, playable); // still returned, not playable
    CListItemGL* r = m_lib->GetTrackList().GetItemAt(1);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(-1, r->GetUserData());
    EXPECT_FLOAT_EQ(80.0f / 255.0f, r->GetNormalColor()[0]); // grey text
    EXPECT_FLOAT_EQ(80.0f / 255.0f, r->GetNormalColor()[2]);
    EXPECT_FALSE(r->IsHighlightEnabled());
    EXPECT_EQ(0, m_lib->GetFailedList().FindItemByName(u"\\USB Disk\\b.mp3"));
    for (int i = 0; i < 20; ++i) {
        const WCHAR* p = m_lib->GetRandomFile(&playable);
        ASSERT_NE(nullptr, p);
        EXPECT_GE(m_lib->GetTrackList().FindItemByValueText(p), 0);
    }
    // Folder view of the root: a, (b failed), c; the failed one is left out of later listings.
    m_lib->SetViewMode(1);
    m_lib->ShowPlayingFile(u"\\USB Disk\\c.mp3");
    EXPECT_EQ((std::vector<std::u16string>{u"sub", u"a.mp3", u"c.mp3"}), Names(m_lib->GetFolderList()));
    EXPECT_EQ(u"\\USB Disk\\a.mp3", std::u16string(m_lib->GetNextFile(&playable))); // c is last: wraps
    EXPECT_EQ(u"\\USB Disk\\c.mp3", std::u16string(m_lib->GetPrevFile(&playable)));
    m_lib->SelectFileInView(0);
    int n = 0, count = 0;
    m_lib->GetFileNumber(&n, &count);
    EXPECT_EQ(1, n);
    EXPECT_EQ(2, count);
    // A later walk leaves the failed file out too.
    ASSERT_NO_FATAL_FAILURE(Walk(1));
    EXPECT_EQ(-1, m_lib->GetTrackList().FindItemByValueText(u"\\USB Disk\\b.mp3"));
    // An empty folder in the folder view steps through the whole device instead.
    Put("empty/readme.txt");
    m_lib->SetViewMode(1);
    m_lib->OpenFolder(u"\\USB Disk\\empty\\");
    EXPECT_EQ(0, m_lib->GetFolderFileCount());
    EXPECT_NE(nullptr, m_lib->GetNextFile(&playable));
    EXPECT_EQ(0, m_lib->GetViewMode());
}

TEST_F(BrowsingTest, SearchMatchesNamesInAnyCaseAndInitials) {
    CListBoxGL source, result;
    int i = 0;
    for (const char16_t* n : {u"xAByz.mp3", u"other.mp3", u"阿布.mp3", u"abc.mp3", u"Alpha Beta.mp3"}) {
        // Unsorted adds keep this order; the search keys come with the add.
        ASSERT_TRUE(source.AddItemSorted(new CListItemGL(n, n, nullptr, 0), i++, FALSE, FALSE));
    }
    WCHAR text[] = u"ab";
    // "Alpha Beta": the list box's key holds the initials of its first characters, not of words.
    EXPECT_EQ(3, CPanelMediaLibrary::SearchListItems(text, &source, &result));
    EXPECT_EQ(std::u16string(u"AB"), text); // upper-cased in place
    std::vector<int> keys;
    for (CListItemGL* r : Rows(result))
        keys.push_back(r->GetID());
    EXPECT_EQ((std::vector<int>{0, 2, 3}), keys); // the source rows' indexes
    WCHAR none[] = u"zzz";
    EXPECT_EQ(0, CPanelMediaLibrary::SearchListItems(none, &source, &result));
    EXPECT_EQ(0, result.GetItemCount());
}

} // namespace
} // namespace mediatest
