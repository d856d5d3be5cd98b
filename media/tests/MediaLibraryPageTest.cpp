// The library page around its lists: the device column, the device choice with its partners, the
// category bar and the views on a generated tree, the search through the keyboard page, the taps
// that become media commands, and the return to the playing page.
#include <chrono>

#include "MediaFixture.h"
#include "platform/Log.h"

namespace mediatest {
namespace {

class LibraryPageTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        m_lib = new CPanelMediaLibrary;
        m_lib->SetSettings(m_settings.get());
        ASSERT_TRUE(
            m_lib->Initialize(0x20001, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
        m_lib->SetControllerWindow(m_ui);
    }
    // The walk runs on real time between its sleeps: the limit is real time too.
    bool WalkEnds() {
        const auto start = std::chrono::steady_clock::now();
        while (m_lib->IsBrowsing() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            plat::AdvanceClock(20);
            plattest::DrainMessages(true);
        }
        Advance(20);
        return !m_lib->IsBrowsing();
    }
    // A stick chosen and walked.
    void Choose(int id = 8) {
        m_lib->SetSourceAvailable(id, 1);
        m_lib->SelectMediaType(id);
        ASSERT_TRUE(WalkEnds());
    }
    static std::vector<std::u16string> Names(CListBoxGL& l) {
        std::vector<std::u16string> out;
        EnterCriticalSection(l.GetRowLock());
        for (int i = 0; i < l.GetItemCount(); ++i)
            out.push_back(l.GetItemAt(i)->GetName());
        LeaveCriticalSection(l.GetRowLock());
        return out;
    }
    std::vector<std::pair<WPARAM, LPARAM>> Commands() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Sent& s : Of(WM_MEDIA_PLAYER_CMD))
            out.emplace_back(s.w, s.l);
        return out;
    }
    bool SwitchedTo(int cls, int page) {
        for (const Sent& s : Of(WM_SWITCH_PAGE))
            if (s.cls == cls && s.page == page) return true;
        return false;
    }
    void Tap(int id, int row = 0, int code = NOTIFY_CLICK, void* para = nullptr) {
        m_lib->HandleControlMSG(id, code, row, para);
        plattest::DrainMessages(true);
    }
};

TEST_F(LibraryPageTest, DeviceColumnListsTheAvailableSourcesInItsOrderPaddedToFourRows) {
    struct Case {
        std::vector<int> available;
        std::vector<int> keys; // rows top down, 0 a blank
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{8}, {8, 0, 0, 0}},
        {{6, 11, 14, 8, 9}, {9, 8, 14, 11, 6}},
        {{14, 9}, {9, 14, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.size());
        for (int id : {6, 8, 9, 11, 14})
            m_lib->SetSourceAvailable(id, 0);
        for (int id : c.available)
            m_lib->SetSourceAvailable(id, 1);
        CListBoxGL& l = m_lib->GetDeviceList();
        std::vector<int> keys;
        for (int i = 0; i < l.GetItemCount(); ++i)
            keys.push_back(l.GetItemAt(i)->GetID());
        EXPECT_EQ(c.keys, keys);
    }
    // Index 23 and above are not sources.
    m_lib->SetSourceAvailable(23, 1);
    EXPECT_EQ(0, m_lib->GetSourceAvailable(23));
}

TEST_F(LibraryPageTest, ChosenDeviceFallsToItsPartnerAndMissingOnesChangeNothing) {
    std::filesystem::create_directories(m_unit->Host("USB Disk2"));
    plat::SetVolumePresent(u"USB Disk2", true);
    Put("a.mp3");
    struct Case {
        const char* name;
        std::vector<int> available;
        int request, chosen; // 0: nothing changes
        const char16_t* folder;
    };
    const Case cases[] = {
        {"USB Disk itself", {8, 14}, 8, 8, u"\\USB Disk\\"},
        {"USB Disk missing: the second stick", {14}, 8, 14, u"\\USB Disk2\\"},
        {"second stick missing: the first", {8}, 14, 8, u"\\USB Disk\\"},
        {"card missing: the navigation card, not walked", {15}, 9, 15, u""},
        {"neither", {}, 9, 0, nullptr},
        {"factory test without its file", {}, 20, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete m_lib;
        m_lib = new CPanelMediaLibrary;
        m_lib->SetSettings(m_settings.get());
        ASSERT_TRUE(
            m_lib->Initialize(0x20001, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
        for (int id : c.available)
            m_lib->SetSourceAvailable(id, 1);
        plat::LogCapture log;
        m_lib->SelectMediaType(c.request);
        ASSERT_TRUE(WalkEnds());
        if (!c.chosen) {
            EXPECT_EQ(0, m_lib->GetCurrentSource());
            EXPECT_TRUE(log.Contains("no valid src selected"));
            continue;
        }
        EXPECT_EQ(c.chosen, m_lib->GetCurrentSource());
        EXPECT_EQ(std::u16string(c.folder), m_lib->GetCurrentFolder());
        EXPECT_EQ(102u, m_lib->GetHintString()); // "No Supported File Found" for storage
        // The check mark stands on the chosen row only.
        CListBoxGL& l = m_lib->GetDeviceList();
        for (int i = 0; i < l.GetItemCount(); ++i)
            EXPECT_EQ(l.GetItemAt(i)->GetID() == c.chosen, l.GetItemAt(i)->IsChecked() != 0);
        if (c.chosen == 15) {
            EXPECT_EQ(0, m_lib->GetFolderList().GetItemCount());
        }
    }
    plat::SetVolumePresent(u"USB Disk2", false);
}

TEST_F(LibraryPageTest, FactoryTestSelectsTheFirstStickWhenItsFileExists) {
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/Media"));
    std::ofstream(m_unit->Host("ResidentFlash/Media/Test.mp4")) << "x";
    m_settings->SetWord(Settings::bActiveFactory, 1);
    m_lib->SelectMediaType(20);
    ASSERT_TRUE(WalkEnds());
    EXPECT_EQ(8, m_lib->GetCurrentSource());
    EXPECT_EQ(1, m_lib->GetSourceAvailable(8));
    m_lib->SelectCategory(2);
    ASSERT_TRUE(WalkEnds());
    EXPECT_EQ((std::vector<std::u16string>{u"Test.mp4"}), Names(m_lib->GetTrackList()));
}

TEST_F(LibraryPageTest, CategoriesAndViewsOnAGeneratedTree) {
    // A tree of three levels: music and video files in each folder.
    for (const char* dir : {"", "rock/", "rock/live/", "films/"}) {
        Put(std::string(dir) + "song.mp3");
        Put(std::string(dir) + "clip.mp4");
    }
    Put("rock/notes.txt");
    ASSERT_NO_FATAL_FAILURE(Choose());
    EXPECT_EQ(0, m_lib->GetViewMode());
    EXPECT_EQ(4, m_lib->GetTrackList().GetItemCount()); // the music of every level
    EXPECT_EQ(m_lib->GetVisibleList(), &m_lib->GetTrackList());
    EXPECT_TRUE(m_lib->GetTrackList().IsShown());
    EXPECT_EQ(u"Tracks", std::u16string(m_lib->GetControl(CPanelMediaLibrary::ID_VIEW)->GetCaption()));

    // The view button: folders, and the choice is stored.
    Tap(CPanelMediaLibrary::ID_VIEW);
    EXPECT_EQ(1, m_lib->GetViewMode());
    EXPECT_EQ(1u, m_settings->GetWord(Settings::idMediaLibraryType));
    EXPECT_TRUE(m_lib->GetFolderList().IsShown());
    EXPECT_FALSE(m_lib->GetTrackList().IsShown());
    EXPECT_EQ(u"Folders", std::u16string(m_lib->GetControl(CPanelMediaLibrary::ID_VIEW)->GetCaption()));
    EXPECT_EQ((std::vector<std::u16string>{u"films", u"rock", u"song.mp3"}), Names(m_lib->GetFolderList()));
    // Into a folder, deeper, and back up with "..".
    Tap(CPanelMediaLibrary::ID_FOLDERS, 1);
    EXPECT_EQ(u"\\USB Disk\\rock\\", m_lib->GetCurrentFolder());
    EXPECT_EQ((std::vector<std::u16string>{u"..", u"live", u"song.mp3"}), Names(m_lib->GetFolderList()));
    Tap(CPanelMediaLibrary::ID_FOLDERS, 1);
    EXPECT_EQ(u"\\USB Disk\\rock\\live\\", m_lib->GetCurrentFolder());
    Tap(CPanelMediaLibrary::ID_FOLDERS, 0);
    EXPECT_EQ(u"\\USB Disk\\rock\\", m_lib->GetCurrentFolder());
    // A file of the folder plays as the row of the view (no page change for music).
    Record().clear();
    Tap(CPanelMediaLibrary::ID_FOLDERS, 2);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{7, 2}}), Commands());
    EXPECT_FALSE(SwitchedTo(2, 0));
    Tap(CPanelMediaLibrary::ID_VIEW);
    EXPECT_EQ(0, m_lib->GetViewMode());
    EXPECT_EQ(0u, m_settings->GetWord(Settings::idMediaLibraryType));

    // Video: the walk lists the videos; the view stored is restored; a tap plays on the playing page.
    m_settings->SetWord(Settings::idMediaLibraryType, 1);
    m_lib->SelectCategory(2);
    ASSERT_TRUE(WalkEnds());
    EXPECT_EQ(2u, m_settings->GetWord(Settings::idMediaCategory));
    EXPECT_EQ(1, m_lib->GetViewMode());
    EXPECT_EQ(4, m_lib->GetTrackList().GetItemCount());
    EXPECT_EQ(2, m_lib->GetControl(CPanelMediaLibrary::ID_VIDEO)->GetState());
    EXPECT_EQ(0, m_lib->GetControl(CPanelMediaLibrary::ID_MUSIC)->GetState());
    EXPECT_EQ((std::vector<std::u16string>{u"films", u"rock", u"clip.mp4"}), Names(m_lib->GetFolderList()));
    Record().clear();
    Tap(CPanelMediaLibrary::ID_FOLDERS, 2);
    EXPECT_TRUE(SwitchedTo(2, 0));
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{7, 2}}), Commands());

    // Pictures (category 3): nothing listed, the hint says so.
    m_settings->SetWord(Settings::idMediaLibraryType, 0);
    m_lib->SelectCategory(3);
    ASSERT_TRUE(WalkEnds());
    EXPECT_EQ(0, m_lib->GetTrackList().GetItemCount());
    m_lib->StepPage();
    EXPECT_FALSE(m_lib->IsHintShown()); // the controller enables the play UI once it is done
    m_lib->SetPlayUIEnabled(1);
    m_lib->StepPage();
    EXPECT_TRUE(m_lib->IsHintShown());
    EXPECT_EQ(102u, m_lib->GetHintString());
}

TEST_F(LibraryPageTest, TapsBecomeMediaCommands) {
    Put("a.mp3");
    Put("b.mp3");
    std::filesystem::create_directories(m_unit->Host("MEDIA CARD"));
    m_lib->SetSourceAvailable(9, 1);
    ASSERT_NO_FATAL_FAILURE(Choose());
    struct Case {
        const char* name;
        int id, row, code;
        std::vector<std::pair<WPARAM, LPARAM>> commands;
    };
    const int sd = m_lib->GetDeviceList().IndexOfKey(9), usb = m_lib->GetDeviceList().IndexOfKey(8);
    const Case cases[] = {
        {"track", CPanelMediaLibrary::ID_TRACKS, 1, NOTIFY_CLICK, {{7, 1}}},
        {"track double", CPanelMediaLibrary::ID_TRACKS, 1, NOTIFY_DOUBLE_CLICK, {{10, 0}}},
        {"current device", CPanelMediaLibrary::ID_DEVICES, usb, NOTIFY_CLICK, {}},
        {"blank device row", CPanelMediaLibrary::ID_DEVICES, 3, NOTIFY_CLICK, {}},
        {"music", CPanelMediaLibrary::ID_MUSIC, 0, NOTIFY_CLICK, {{1, 1}}},
        {"video", CPanelMediaLibrary::ID_VIDEO, 0, NOTIFY_CLICK, {{1, 2}}},
        {"playing mark", CPanelMediaLibrary::ID_MARK, 0, NOTIFY_CLICK, {{10, 0}}},
        {"other device", CPanelMediaLibrary::ID_DEVICES, sd, NOTIFY_CLICK, {{2, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record().clear();
        Tap(c.id, c.row, c.code);
        EXPECT_EQ(c.commands, Commands());
    }
    // A failed file's row only clicks.
    m_lib->MarkFileFailed(u"\\USB Disk\\b.mp3");
    Record().clear();
    Tap(CPanelMediaLibrary::ID_TRACKS, 1);
    EXPECT_TRUE(Commands().empty());
    // The buttons of the left column and the pictures.
    Record().clear();
    Tap(CPanelMediaLibrary::ID_PLAYING);
    Tap(CPanelMediaLibrary::ID_HOME);
    Tap(CPanelMediaLibrary::ID_IMAGE);
    EXPECT_TRUE(SwitchedTo(2, 0));
    EXPECT_TRUE(SwitchedTo(1, -1));
    EXPECT_TRUE(SwitchedTo(17, 1));
    // While the controller picks a device the lists are quiet.
    m_lib->SetPlayerState(3);
    EXPECT_FALSE(m_lib->GetTrackList().IsNotifyEnabled());
    m_lib->SetPlayerState(4);
    EXPECT_TRUE(m_lib->GetTrackList().IsNotifyEnabled());
}

TEST_F(LibraryPageTest, SearchGoesThroughTheKeyboardPageAndAnEmptyResultReturnsAfterThreeSeconds) {
    Put("Abba - Waterloo.mp3");
    Put("zzz.mp3");
    Put("sub/Cabaret.mp3");
    ASSERT_NO_FATAL_FAILURE(Choose());
    struct Layout {
        DWORD language;
        int mode;
    };
    for (const Layout l : {Layout{0, 1}, Layout{LANGUAGE_TURKISH, 6}}) {
        m_settings->SetWord(Settings::idLanguage, l.language);
        Record().clear();
        Tap(CPanelMediaLibrary::ID_SEARCH);
        const std::vector<Sent> asked = Of(WM_SHOW_KEYBOARD);
        ASSERT_EQ(1u, asked.size());
        EXPECT_EQ(CPanelMediaLibrary::ID_KEYBOARD, asked[0].keyboard.idControl);
        EXPECT_EQ(l.mode, asked[0].keyboard.iMode);
        EXPECT_EQ(20, asked[0].keyboard.iMaxLength);
        EXPECT_EQ(1, asked[0].keyboard.bReturnAfterOK);
        EXPECT_EQ(m_lib, asked[0].keyboard.lpUserPara);
    }
    m_settings->SetWord(Settings::idLanguage, 0);
    // The answer comes back as the keyboard's notification.
    std::u16string typed = u"ab";
    Tap(CPanelMediaLibrary::ID_KEYBOARD, 0, NOTIFY_RESULT, typed.data());
    EXPECT_EQ(2, m_lib->GetViewMode());
    EXPECT_TRUE(m_lib->GetSearchList().IsShown());
    EXPECT_EQ((std::vector<std::u16string>{u"Abba - Waterloo.mp3", u"Cabaret.mp3"}),
              Names(m_lib->GetSearchList()));
    // A result row plays its track-list row and leaves the search view.
    const int trackRow = m_lib->GetSearchList().GetItemAt(1)->GetID();
    Record().clear();
    Tap(CPanelMediaLibrary::ID_RESULTS, 1);
    EXPECT_EQ((std::vector<std::pair<WPARAM, LPARAM>>{{7, trackRow}}), Commands());
    EXPECT_EQ(0, m_lib->GetViewMode());
    // An empty answer changes nothing.
    std::u16string empty;
    Tap(CPanelMediaLibrary::ID_KEYBOARD, 0, NOTIFY_RESULT, empty.data());
    EXPECT_EQ(0, m_lib->GetViewMode());
    // No match: an empty list that goes back to the tracks after 3 s.
    std::u16string none = u"qqq";
    Tap(CPanelMediaLibrary::ID_KEYBOARD, 0, NOTIFY_RESULT, none.data());
    EXPECT_EQ(2, m_lib->GetViewMode());
    EXPECT_EQ(0, m_lib->GetSearchList().GetItemCount());
    Advance(2900);
    m_lib->StepPage();
    EXPECT_EQ(2, m_lib->GetViewMode());
    Advance(200);
    m_lib->StepPage();
    EXPECT_EQ(0, m_lib->GetViewMode());
}

TEST_F(LibraryPageTest, ReturnsToThePlayingPageThirtySecondsAfterTheLastTouchWhilePlaying) {
    Put("a.mp3");
    ASSERT_NO_FATAL_FAILURE(Choose());
    m_lib->SetPlayUIEnabled(1); // as the controller does when it plays
    m_lib->SetPlaying(1);
    struct Case {
        const char* name;
        int category;
        bool touch; // a touch after entering
        bool returns;
    };
    const Case cases[] = {
        {"music, untouched", 1, false, true},
        {"music, touched: disarmed", 1, true, false},
        {"video, touched: from the touch", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lib->SetCategory(c.category);
        m_lib->OnEnterPanel(0, 0, nullptr);
        EXPECT_TRUE(m_lib->IsAutoReturnArmed());
        if (c.touch) {
            Advance(5000);
            m_lib->OnTouchDown(POINT{400, 240}); // the time counts from here
        }
        Record().clear();
        Advance(29900);
        m_lib->StepPage();
        plattest::DrainMessages(true);
        EXPECT_FALSE(SwitchedTo(2, 0));
        Advance(200);
        m_lib->StepPage();
        plattest::DrainMessages(true);
        EXPECT_EQ(c.returns, SwitchedTo(2, 0));
        m_lib->OnQuitPanel(0, 0, nullptr);
        EXPECT_FALSE(m_lib->IsAutoReturnArmed());
    }
    // Not while paused, nor while the play UI is off.
    m_lib->SetCategory(1);
    m_lib->OnEnterPanel(0, 0, nullptr);
    m_lib->SetPlaying(0);
    Record().clear();
    Advance(31000);
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_FALSE(SwitchedTo(2, 0));
    m_lib->SetPlaying(1);
    m_lib->SetPlayUIEnabled(0);
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_FALSE(SwitchedTo(2, 0));
    m_lib->SetPlayUIEnabled(1);
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_TRUE(SwitchedTo(2, 0));
}

TEST_F(LibraryPageTest, TheEndOfAWalkArmsTheReturn) {
    Put("a.mp3");
    m_lib->SetPlaying(1);
    m_lib->SetCategory(3); // entering in pictures arms nothing
    m_lib->OnEnterPanel(0, 0, nullptr);
    EXPECT_FALSE(m_lib->IsAutoReturnArmed());
    m_lib->SetCategory(1);
    ASSERT_NO_FATAL_FAILURE(Choose());
    m_lib->StepPage();
    EXPECT_TRUE(m_lib->IsAutoReturnArmed());
}

// The stick was walked while the playing page was shown; opening the library a minute later must not
// send the user straight back: the wait counts from the entry, not from the walk's end.
TEST_F(LibraryPageTest, AWalkThatEndedBeforeTheEntryDoesNotCutTheVisitShort) {
    Put("a.mp3");
    m_lib->SetCategory(1);
    ASSERT_NO_FATAL_FAILURE(Choose()); // no frame drawn: the page is not shown
    m_lib->SetPlayUIEnabled(1);
    m_lib->SetPlaying(1);
    Advance(60000);
    m_lib->OnEnterPanel(0, 0, nullptr);
    Record().clear();
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_FALSE(SwitchedTo(2, 0)) << "left at the first frame";
    Advance(29900);
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_FALSE(SwitchedTo(2, 0));
    Advance(200);
    m_lib->StepPage();
    plattest::DrainMessages(true);
    EXPECT_TRUE(SwitchedTo(2, 0)) << "30 s after the entry";
}

TEST_F(LibraryPageTest, BusyWhileWalkingAndTouchesFollowTheState) {
    Put("a.mp3");
    m_lib->SetSourceAvailable(8, 1);
    m_lib->SelectMediaType(8);
    m_lib->StepPage();
    EXPECT_TRUE(m_lib->IsBusy());
    EXPECT_FALSE(m_lib->GetTrackList().IsNotifyEnabled());
    EXPECT_FALSE(m_lib->GetDeviceList().IsNotifyEnabled());
    EXPECT_EQ(30, m_lib->GetRefreshInterval());
    ASSERT_TRUE(WalkEnds());
    m_lib->SetPlayUIEnabled(1);
    m_lib->StepPage();
    EXPECT_FALSE(m_lib->IsBusy());
    EXPECT_TRUE(m_lib->GetTrackList().IsNotifyEnabled());
    EXPECT_TRUE(m_lib->GetControl(CPanelMediaLibrary::ID_VIDEO)->IsNotifyEnabled());
    EXPECT_EQ(100, m_lib->GetRefreshInterval());
    m_lib->SetVideoAllowed(0);
    m_lib->StepPage();
    EXPECT_FALSE(m_lib->GetControl(CPanelMediaLibrary::ID_VIDEO)->IsNotifyEnabled());
    EXPECT_TRUE(m_lib->GetControl(CPanelMediaLibrary::ID_MUSIC)->IsNotifyEnabled());
}

} // namespace
} // namespace mediatest
