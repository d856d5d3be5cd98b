// The iPod's now-playing and browse pages: texts (long, missing, right-to-left), play state and
// play modes, buttons and the swipe, the play on entry and the return home without the iPod, the
// skip slide; the browse page's device column, levels and captions, the way back and empty
// levels; and pictures of both pages in English, Persian and Chinese.
#include <cstdlib>

#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/SmartBar.h"
#include "ipod/IapEvents.h"
#include "ipod/PaneliPodLibrary.h"
#include "ipod/PaneliPodMain.h"
#include "ipod/tests/IPodPageFixture.h"
#include "platform/DisplayEscape.h"

using namespace ipodtest;

namespace {

// The upper half of ullArguments holds the velocity in its low word and the direction in its high
// word: 1500 and 2 give 0x000205DC, shifted up by 32 bits. The velocity passes through a 16-bit
// type so that a negative one cannot spread its sign into the direction.
GESTUREINFO Fling(short y, int velocity, int direction) {
    GESTUREINFO g{};
    g.cbSize = sizeof g;
    g.dwID = 8;
    g.ptsLocation = {400, y};
    const DWORD upper = DWORD(uint16_t(int16_t(velocity))) | (DWORD(direction) << 16);
    g.ullArguments = ULONGLONG(upper) << 32;
    return g;
}

class IPodMainPageTest : public IPodPageTest {
  protected:
    void SetUp() override {
        IPodPageTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the skin and the window are used.
        if (HasFatalFailure()) return;
        m_page = std::make_unique<CPaneliPodMain>();
        ASSERT_TRUE(m_page->Initialize(0xD0000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        m_page->SetSmartBarMedia(&m_bar);
        plat::AdvanceClock(1000);
    }
    void TearDown() override {
        // The page was initialised with the base fixture's skin, texts and window, so it has to go
        // before the base takes them down.
        m_page.reset();
        IPodPageTest::TearDown();
    }
    // The page is made the current one in the settings before it is entered; the skip slide, for
    // one, refuses to run on a page that is not current.
    void Enter(int param = 0) {
        m_settings->SetWord(Settings::idCurPanel, 0xD0000);
        m_page->OnEnterPanel(param, 0, nullptr);
    }
    // Taking the commands also removes them, so each check sees just what was sent since the last
    // one.
    std::vector<std::pair<WPARAM, LPARAM>> Commands() { return Take(WM_IPOD_CMD); }
    std::u16string Caption(int id) { return U(m_page->GetControl(id)->GetCaption()); }

    std::unique_ptr<CPaneliPodMain> m_page;
    CSmartBarMedia m_bar;
};

using Cmds = std::vector<std::pair<WPARAM, LPARAM>>;

TEST_F(IPodMainPageTest, TextsLongMissingAndRightToLeft) {
    struct Row {
        const char* what;
        std::u16string text;
        std::u16string shown; // empty: as given
    };
    const Row rows[] = {
        {"plain", u"Night Signal", u""},
        {"empty", u"", u"Unknown"},
        {"Persian", u"شب مهتاب", u""},
        {"Chinese", u"夜曲", u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_page->SetTitle(r.text.c_str());
        m_page->SetArtist(r.text.c_str());
        m_page->SetAlbum(r.text.c_str());
        // A row with an empty shown text expects its own text back. The "empty" row is the one
        // that differs: it gives "" and expects "Unknown".
        const std::u16string expected = r.shown.empty() ? r.text : r.shown;
        EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), expected);
        EXPECT_EQ(Caption(CPaneliPodMain::IDC_ARTIST), expected);
        EXPECT_EQ(Caption(CPaneliPodMain::IDC_ALBUM), expected);
    }
    // A null text is handled like an empty one on this page, unlike in the controller, which
    // ignores a null text event.
    m_page->SetTitle(nullptr);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), u"Unknown");
    // A title longer than the line is cut to fit with an ellipsis.
    const std::u16string longTitle = u"An Extraordinarily Long Title That Cannot Possibly Fit On One Line";
    m_page->SetTitle(longTitle.c_str());
    const std::u16string cut = Caption(CPaneliPodMain::IDC_TITLE);
    // The exact length of the cut is left open, since it follows from the width of the glyphs.
    // What is pinned is that the text got shorter, kept its beginning and ends in three dots.
    EXPECT_LT(cut.size(), longTitle.size());
    EXPECT_EQ(cut.substr(cut.size() - 3), u"...");
    EXPECT_EQ(cut.substr(0, 10), longTitle.substr(0, 10));
}

TEST_F(IPodMainPageTest, TimesPlayStateAndPlayModes) {
    WCHAR t[16];
    // Minutes are not carried into hours: 3725 s is 62 * 60 + 5, shown as 62:05. A negative time
    // is shown as zero.
    const std::pair<int, std::u16string> times[] = {
        {3725, u"62:05"}, {-5, u"00:00"}, {0, u"00:00"}, {59, u"00:59"}};
    for (const auto& [s, text] : times) {
        CPaneliPodMain::FormatTime(s, t);
        EXPECT_EQ(std::u16string(t), text);
        m_page->SetElapsedTime(s);
        EXPECT_EQ(U(m_page->ElapsedLabel().GetCaption()), text);
    }
    m_page->SetPlayState(1);
    // The button shown is the action on offer, not the state: while playing it is Pause, and while
    // paused it is Play.
    EXPECT_TRUE(m_page->GetControl(CPaneliPodMain::IDC_PAUSE)->IsShown());
    EXPECT_FALSE(m_page->GetControl(CPaneliPodMain::IDC_PLAY)->IsShown());
    EXPECT_EQ(m_gui.play, 0);
    EXPECT_EQ(m_gui.pause, 1) << "the free tile mirrors it";
    m_page->SetPlayState(0);
    EXPECT_TRUE(m_page->GetControl(CPaneliPodMain::IDC_PLAY)->IsShown());
    // The play-mode button shown per mode, and the command each sends: off -> all -> one -> shuffle -> off.
    struct Row {
        int mode, shown;
        LPARAM next;
    };
    // Modes 0 and 1 share one button, so the button clicked does not tell which mode comes next.
    // The page has to go by the mode last set: the same button sends 1 from mode 0 and 2 from mode
    // 1.
    const Row rows[] = {{0, CPaneliPodMain::IDC_MODE_NORMAL, 1},
                        {1, CPaneliPodMain::IDC_MODE_NORMAL, 2},
                        {2, CPaneliPodMain::IDC_MODE_REPEAT_ONE, 3},
                        {3, CPaneliPodMain::IDC_MODE_SHUFFLE, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        m_page->SetPlayModeIcon(r.mode);
        for (int id : {CPaneliPodMain::IDC_MODE_NORMAL, CPaneliPodMain::IDC_MODE_REPEAT_ONE,
                       CPaneliPodMain::IDC_MODE_SHUFFLE})
            EXPECT_EQ(m_page->GetControl(id)->IsShown(), id == r.shown) << id;
        plat::AdvanceClock(150); // one key click per 100 ms
        m_page->HandleControlMSG(r.shown, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Commands(), (Cmds{{5, r.next}}));
    }
    // The clicks are counted once after the loop, one for each of the four rows.
    EXPECT_EQ(Clicks(), 4);
}

TEST_F(IPodMainPageTest, ButtonsAndSwipe) {
    struct Row {
        int id, code;
        Cmds cmds;
        std::vector<Switch> switches;
    };
    // Next and previous carry the notice code in the top byte and the key in the low bits, so code
    // 2 on Next gives 2 << 24 | 3 = 0x2000003. Play and pause send the bare key. Home and browse
    // send a page switch and no command to the controller.
    const Row rows[] = {
        {CPaneliPodMain::IDC_PLAY, 1, {{2, 1}}, {}},
        {CPaneliPodMain::IDC_PAUSE, 1, {{2, 2}}, {}},
        {CPaneliPodMain::IDC_NEXT, 1, {{2, 0x1000003}}, {}},
        {CPaneliPodMain::IDC_NEXT, 2, {{2, 0x2000003}}, {}},
        {CPaneliPodMain::IDC_NEXT, 8, {{2, 0x8000003}}, {}},
        {CPaneliPodMain::IDC_PREV, 1, {{2, 0x1000004}}, {}},
        {CPaneliPodMain::IDC_PREV, 2, {{2, 0x2000004}}, {}},
        {CPaneliPodMain::IDC_HOME, 1, {}, {{1, -1, 1, 0}}},
        {CPaneliPodMain::IDC_BROWSE, 1, {}, {{13, 1, 1, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.code);
        plat::AdvanceClock(150); // one key click per 100 ms
        m_page->HandleControlMSG(r.id, r.code, 0, nullptr);
        EXPECT_EQ(Commands(), r.cmds);
        EXPECT_EQ(Switches(), r.switches);
        EXPECT_EQ(Clicks(), 1);
    }
    m_page->HandleControlMSG(CPaneliPodMain::IDC_TITLE, 1, 0, nullptr);
    EXPECT_EQ(Clicks(), 0) << "a text line is no button";
    // A quick swipe above the bottom bar: left is next, right previous; slow or low ones do nothing.
    struct Fl {
        short y;
        int velocity, direction;
        Cmds cmds;
    };
    // A swipe sends the same command as a click on the matching button. The rows that do nothing
    // each fail one condition: 900 is too slow, y 420 is in the bottom bar, and direction 1 is
    // neither left nor right.
    const Fl flings[] = {{200, 1500, 2, {{2, 0x1000003}}},
                         {200, 1500, 4, {{2, 0x1000004}}},
                         {200, 900, 2, {}},
                         {420, 1500, 2, {}},
                         {200, 1500, 1, {}}};
    for (const Fl& f : flings) {
        SCOPED_TRACE(testing::Message() << f.y << "/" << f.velocity << "/" << f.direction);
        plat::AdvanceClock(150);
        const GESTUREINFO g = Fling(f.y, f.velocity, f.direction);
        // The return value tells whether the page used the gesture, and the key click has to agree
        // with it.
        EXPECT_EQ(m_page->OnGesture(&g), !f.cmds.empty());
        EXPECT_EQ(Commands(), f.cmds);
        EXPECT_EQ(Clicks(), f.cmds.empty() ? 0 : 1);
    }
}

TEST_F(IPodMainPageTest, EnteringPlaysOnceAfterASecondAndWithoutTheIPodGoesHome) {
    // Without this the page would take the iPod for absent and leave for home instead of asking it
    // to play.
    m_page->SetAvailable(1);
    Ui().audioSource = 2;
    Enter(-1);
    // The second parameter packs three values: 1 in the low byte, 400 in the 16 bits above it and
    // 1 in the top byte, together 0x01019001.
    EXPECT_EQ(Take(WM_SWITCH_AUDIO_SRC), (Cmds{{1, 1 + 400 * 256 + (1 << 24)}}));
    EXPECT_EQ(Posted(WM_VEHICLE_SOURCE_INFO), (Cmds{{6, 64}}));
    EXPECT_EQ(m_bar.m_iKind, 5);
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"iPod");
    EXPECT_EQ(m_gui.device, 6);
    Frame(*m_page, 500);
    EXPECT_TRUE(Commands().empty()) << "not before a second";
    // Five frames of 300 ms on top of the 500 ms make 2000 ms since the entry, well past the
    // second that the page waits.
    for (int i = 0; i < 5; ++i)
        Frame(*m_page, 300);
    EXPECT_EQ(Commands(), (Cmds{{2, 1}}));
    for (int i = 0; i < 5; ++i)
        Frame(*m_page, 300);
    EXPECT_TRUE(Commands().empty()) << "once";
    // Left while playing: back on the page nothing is sent again.
    m_page->SetPlayState(1);
    m_page->OnQuitPanel(0, 0, nullptr);
    Enter();
    // Six frames of 300 ms are 1800 ms, long enough for a play request still pending to be sent,
    // so the empty list afterwards shows that none was waiting.
    for (int i = 0; i < 6; ++i)
        Frame(*m_page, 300);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(Switches().empty());
    // The iPod gone: the page leaves for home.
    m_page->SetAvailable(0);
    m_page->OnQuitPanel(0, 0, nullptr);
    Enter();
    for (int i = 0; i < 6; ++i)
        Frame(*m_page, 300);
    const std::vector<Switch> s = Switches();
    ASSERT_FALSE(s.empty());
    // Just the first switch is compared, since the frames after it go on running the page and the
    // list may hold more than one.
    EXPECT_EQ(s[0], (Switch{1, -1, 1, 0}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(IPodMainPageTest, TheSkipSlideRunsOnlyOnTheShownPage) {
    m_page->ShowSkipAnimation(1);
    EXPECT_FALSE(m_page->IsSkipRunning()) << "not the current page";
    Enter();
    // The resting position is read after ten frames, because the checks that follow measure the
    // slide against it.
    for (int i = 0; i < 10; ++i)
        Frame(*m_page);
    const float home = m_page->DefaultFront().GetCurrentTransform().tx;
    m_page->ShowSkipAnimation(1);
    EXPECT_TRUE(m_page->IsSkipRunning());
    EXPECT_TRUE(m_page->IsSkipNext());
    float maxX = home;
    // The limit of 100 frames keeps a slide that does not end from hanging the test; the check
    // after the loop then reports it.
    for (int i = 0; i < 100 && m_page->IsSkipRunning(); ++i) {
        Frame(*m_page);
        maxX = std::max(maxX, m_page->DefaultFront().GetCurrentTransform().tx);
    }
    EXPECT_FALSE(m_page->IsSkipRunning());
    EXPECT_GT(maxX, home + 500) << "out to the right";
    // The slide has two halves. Once the picture has left to the right, the next frame puts it
    // left of its resting place, and from there it moves home, to within one pixel.
    Frame(*m_page);
    EXPECT_LT(m_page->DefaultFront().GetCurrentTransform().tx, home) << "back in from the left";
    for (int i = 0; i < 100 && !m_page->IsAnimationDone(); ++i)
        Frame(*m_page);
    EXPECT_NEAR(m_page->DefaultFront().GetCurrentTransform().tx, home, 1.0f);
}

// Reverse gear or a call while a wind button is held: the button lets go without a notice (the
// controller's own pause ends the wind).
TEST_F(IPodMainPageTest, AHeldWindButtonIsLetGoWithoutANotice) {
    Enter();
    for (int i = 0; i < 5; ++i)
        Frame(*m_page);
    CButtonGL* next = m_page->GetControl(CPaneliPodMain::IDC_NEXT);
    RECT r;
    next->GetRect(&r);
    // The centre of the button's own rectangle is touched, so the test holds even if the layout
    // moves the button.
    const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ASSERT_TRUE(m_page->OnTouchDown(mid));
    EXPECT_EQ(next->GetState(), CButtonGL::STATE_PRESSED);
    m_page->StopPlayNextFFStatus();
    EXPECT_EQ(next->GetState(), CButtonGL::STATE_NORMAL);
    // The finger's own lift later: at most a release, never a click (the controller ignores a
    // release without a wind).
    m_page->OnTouchUp(mid);
    // The loop accepts an empty list as well as releases of Next. A click would carry another
    // press kind in its top byte and fail the comparison.
    for (const auto& c : Commands())
        EXPECT_EQ(c, (std::pair<WPARAM, LPARAM>{2, IpodKeyParam(IPOD_PRESS_RELEASE, IPOD_KEY_NEXT)}));
}

TEST_F(IPodMainPageTest, TheBarAndTheTileFollowTheTitleAndTheTrackNumber) {
    // Kind 5 is what the page itself gives the bar on entry; here it is set by hand because the
    // page is not entered.
    m_bar.m_iKind = 5;
    m_page->SetTitle(u"Night Signal");
    m_page->SetArtist(u"Carrier Wave");
    m_page->UpdateMediaTile();
    EXPECT_EQ(m_gui.device, 6);
    EXPECT_EQ(m_gui.line130, u"Night Signal");
    EXPECT_EQ(m_gui.line129, u"Carrier Wave");
    m_page->SetTrackNumberText(u"2/5");
    // With a track number the bar's title line carries the number and its artist line the song's
    // title, so the artist's name is not on the bar.
    EXPECT_EQ(U(m_bar.m_strTitle.GetText()), u"2/5");
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"Night Signal");
    // The bar of another source is left alone.
    m_bar.m_iKind = 3;
    m_page->SetTitle(u"Other");
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"Night Signal");
    // The bar's playing flag follows only while the iPod is the source.
    m_page->SetPlayState(1);
    EXPECT_EQ(m_bar.m_bPlaying, 0);
    m_settings->SetWord(Settings::idCurSRC, 0xD0000);
    m_page->SetPlayState(1);
    EXPECT_EQ(m_bar.m_bPlaying, 1);
}

// ---- the browse page ------------------------------------------------------------------------------

class IPodLibraryPageTest : public IPodPageTest {
  protected:
    void SetUp() override {
        IPodPageTest::SetUp();
        if (HasFatalFailure()) return;
        m_page = std::make_unique<CPaneliPodLibrary>();
        ASSERT_TRUE(m_page->Initialize(0xD0001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
    }
    void TearDown() override {
        m_page.reset();
        IPodPageTest::TearDown();
    }
    // The blank rows that fill up the column are returned too, so the expected lists spell them
    // out as a single space.
    std::vector<std::u16string> Devices() {
        std::vector<std::u16string> out;
        CListBoxGL& l = m_page->GetDeviceList();
        for (int i = 0; i < l.GetItemCount(); ++i)
            out.push_back(U(l.GetItemNameAt(i)));
        return out;
    }
    // This stands for a tap on a row: the row is selected first, then the click is sent with its
    // index and a pointer to its key. The key is a local, so the pointer holds for the length of
    // the call.
    void Choose(int index) {
        plat::AdvanceClock(150);
        CListBoxGL& l = m_page->GetItemList();
        l.SetSelectedIndex(index);
        int key = index;
        m_page->HandleControlMSG(CPaneliPodLibrary::IDC_ITEM_LIST, NOTIFY_CLICK, index, &key);
    }
    // Position and category number are the same here, which gives the eight categories in their
    // own order.
    void TopMenu() {
        for (int i = 0; i < 8; ++i)
            m_page->AddCategoryItem(i, i);
    }
    std::unique_ptr<CPaneliPodLibrary> m_page;
};

TEST_F(IPodLibraryPageTest, TheDeviceColumnListsWhatIsThereInItsOrder) {
    struct Row {
        const char* what;
        std::vector<int> present;
        std::vector<std::u16string> shown;
    };
    // The order is fixed and does not follow the order of arrival: {6, 11, 9} is shown as SD,
    // Bluetooth, iPod. Up to four devices the column is filled with blanks to four rows; a fifth
    // makes it longer.
    const Row rows[] = {
        {"only the iPod", {6}, {u"iPod", u" ", u" ", u" "}},
        {"card and Bluetooth", {6, 11, 9}, {u"SD", u"Bluetooth", u"iPod", u" "}},
        {"all five", {6, 11, 9, 8, 14}, {u"SD", u"USB", u"USB", u"Bluetooth", u"iPod"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // One page serves all the rows, so what the row before made available has to be withdrawn
        // first.
        for (int d : {6, 8, 9, 11, 14})
            m_page->SetSourceAvailable(d, 0);
        for (int d : r.present)
            m_page->SetSourceAvailable(d, 1);
        EXPECT_EQ(Devices(), r.shown);
        CListBoxGL& l = m_page->GetDeviceList();
        EXPECT_EQ(l.GetSelectedItemID(), 6) << "the iPod's entry is selected";
    }
    m_page->SetSourceAvailable(23, 1); // no such device
    EXPECT_EQ(Devices().size(), 5u);
    // Choosing another device opens its page; the iPod's or a blank one does nothing.
    struct Pick {
        int key;
        std::vector<Switch> switches;
        Cmds media;
    };
    // The key decides and not the index, which is 0 throughout. Devices 8 and 9 open the same
    // page, so the media message has to name the one chosen.
    const Pick picks[] = {{11, {{4, 2, 3, 0}}, {{2, 11}}},
                          {8, {{2, 0, 3, 0}}, {{2, 8}}},
                          {9, {{2, 0, 3, 0}}, {{2, 9}}},
                          {6, {}, {}},
                          {0, {}, {}}};
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.key);
        int key = p.key;
        m_page->HandleControlMSG(CPaneliPodLibrary::IDC_DEVICE_LIST, NOTIFY_CLICK, 0, &key);
        EXPECT_EQ(Switches(), p.switches);
        EXPECT_EQ(Take(WM_MEDIA_PLAYER_CMD), p.media);
    }
}

TEST_F(IPodLibraryPageTest, LevelsCaptionsAndTheWayBack) {
    EXPECT_EQ(U(m_page->GetTitle()), u"iPod");
    m_page->SetBrowserLevel(1);
    TopMenu();
    m_page->SetItemCount(8, 0);
    ASSERT_EQ(m_page->GetItemList().GetItemCount(), 8);
    const std::u16string names[8] = {u"Playlists", u"Artists",   u"Albums",     u"Genres",
                                     u"Tracks",    u"Composers", u"Audiobooks", u"Podcasts"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(U(m_page->GetItemList().GetItemNameAt(i)), names[i]);
    m_page->AddCategoryItem(8, 9); // not a category
    EXPECT_EQ(m_page->GetItemList().GetItemCount(), 8);
    // Both icons are kept for later, since the rows they are read from are removed below. They
    // have to differ, or the icon checks at the deeper levels would prove nothing.
    CImageGL* artistsIcon = m_page->GetItemList().GetItemAt(1)->GetShownLeftIcon();
    CImageGL* tracksIcon = m_page->GetItemList().GetItemAt(4)->GetShownLeftIcon();
    ASSERT_NE(artistsIcon, tracksIcon);
    // Artists: the caption names it, the command goes to the controller.
    Choose(1);
    EXPECT_EQ(U(m_page->GetTitle()), u"Artists");
    EXPECT_EQ(Take(WM_IPOD_CMD), (Cmds{{1, 1}}));
    EXPECT_EQ(Clicks(), 1);
    // The controller empties the list and descends; the records take the level's icon.
    m_page->GetItemList().RemoveAll();
    m_page->SetBrowserLevel(2);
    m_page->SetItemCount(2, 0);
    m_page->AddRecordItem(0, u"Carrier Wave");
    m_page->AddRecordItem(1, u"");
    EXPECT_EQ(U(m_page->GetItemList().GetItemNameAt(0)), u"Carrier Wave");
    EXPECT_EQ(U(m_page->GetItemList().GetItemNameAt(1)), u"Unknown");
    EXPECT_EQ(m_page->GetItemList().GetItemAt(0)->GetShownLeftIcon(), artistsIcon) << "the level's icon";
    Choose(0);
    EXPECT_EQ(U(m_page->GetTitle()), u"Carrier Wave");
    // The name chosen at level 2 is stored as the name of level 3, which is where the caption
    // finds it.
    EXPECT_EQ(U(m_page->GetLevelName(3)), u"Carrier Wave");
    Take(WM_IPOD_CMD);
    // Level 3 lists tracks: a choice plays and shows the now-playing page.
    m_page->GetItemList().RemoveAll();
    m_page->SetBrowserLevel(3);
    // The second argument is 1 here and was 0 for the levels above. With it a choice also switches
    // to the now-playing page and leaves the caption alone.
    m_page->SetItemCount(1, 1);
    m_page->AddRecordItem(0, u"Night Signal");
    EXPECT_EQ(m_page->GetItemList().GetItemAt(0)->GetShownLeftIcon(), tracksIcon)
        << "below level 2: the record icon";
    Choose(0);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{13, 0, 3, 0}}));
    EXPECT_EQ(Take(WM_IPOD_CMD), (Cmds{{1, 0}}));
    EXPECT_EQ(U(m_page->GetTitle()), u"Carrier Wave") << "a track names no level";
    // Return above level 1 goes up one level; the caption follows the controller's level.
    Clicks();
    plat::AdvanceClock(150);
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_RETURN, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Take(WM_IPOD_CMD), (Cmds{{4, 0}}));
    // The level names are kept on the way down, so stepping back to level 2 brings "Artists" back
    // without a new choice.
    m_page->SetBrowserLevel(2);
    EXPECT_EQ(U(m_page->GetTitle()), u"Artists");
    m_page->SetBrowserLevel(1);
    EXPECT_EQ(U(m_page->GetTitle()), u"iPod");
    // At level 1 Return shows the now-playing page instead.
    plat::AdvanceClock(150);
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_RETURN, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(Take(WM_IPOD_CMD).empty());
    EXPECT_EQ(Switches(), (std::vector<Switch>{{13, 0, 3, 0}}));
    plat::AdvanceClock(150);
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_PLAYING, NOTIFY_CLICK, 0, nullptr);
    plat::AdvanceClock(150);
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_HOME, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{13, 0, 3, 0}, {1, -1, 1, 0}}));
    EXPECT_EQ(Clicks(), 4);
    // Neither a click nor a double click: nothing, no key click.
    int key = 0;
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_ITEM_LIST, NOTIFY_LONG_PRESS, 0, &key);
    m_page->HandleControlMSG(CPaneliPodLibrary::IDC_DEVICE_LIST, NOTIFY_VALUE_CHANGED, 0, &key);
    EXPECT_TRUE(Take(WM_IPOD_CMD).empty());
    EXPECT_EQ(Clicks(), 0);
    // A reset returns to level 0 and its caption.
    m_page->SetBrowserLevel(0);
    EXPECT_EQ(U(m_page->GetTitle()), u"iPod");
}

// A level has three states: no count yet, a count of zero and a count above zero. Just the second
// shows the hint, and a change of level goes back to the first, so that a list still loading is
// not called empty.
TEST_F(IPodLibraryPageTest, AnEmptyLevelSaysSo) {
    m_page->SetBrowserLevel(1);
    EXPECT_FALSE(m_page->IsEmptyHintShown()) << "not before the iPod answered";
    m_page->SetItemCount(0, 0);
    EXPECT_TRUE(m_page->IsEmptyHintShown());
    m_page->SetBrowserLevel(2);
    EXPECT_FALSE(m_page->IsEmptyHintShown()) << "a new level waits for its count";
    m_page->SetItemCount(3, 0);
    EXPECT_FALSE(m_page->IsEmptyHintShown());
}

// ---- pictures -------------------------------------------------------------------------------------

struct Language {
    int index;
    const char* name;
};
const Language kLanguages[] = {
    {LANGUAGE_ENGLISH, "en"}, {LANGUAGE_PERSIAN, "fa"}, {LANGUAGE_CHINESE_SIMPLIFIED, "zh"}};

// Pictures are written only when the environment variable names a directory; without it the test
// just compares.
void Dump(const gltest::Image& img, const std::string& name) {
    if (const char* dir = std::getenv("MIREVO_DUMP_FRAMES"))
        gltest::WritePng(std::string(dir) + "/" + name + ".png", img);
}

TEST_F(IPodMainPageTest, PictureInThreeLanguages) {
    // The language base is a global that outlives the test, so it is saved here and put back after
    // the loop.
    const DWORD savedBase = g_dwLanguageBase;
    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        m_settings->SetWord(Settings::idLanguage, DWORD(lang.index));
        g_dwLanguageBase = DWORD(lang.index) * 1000;
        // Each language gets a page of its own, created after the language setting and the base
        // have changed, so that its texts are loaded in that language.
        CPaneliPodMain page;
        ASSERT_TRUE(
            page.Initialize(0xD0000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        page.SetSmartBarMedia(&m_bar);
        page.SetAvailable(1);
        m_settings->SetWord(Settings::idCurPanel, 0xD0000);
        page.OnEnterPanel(0, 0, nullptr);
        page.SetTrackNumberText(u"2/5");
        page.SetTitle(lang.index == LANGUAGE_PERSIAN   ? u"شب مهتاب"
                      : lang.index == LANGUAGE_ENGLISH ? u"Night Signal"
                                                       : u"夜曲");
        // The empty artist and the overlong album put the "Unknown" text and the cut with dots
        // into the picture as well.
        page.SetArtist(u"");
        page.SetAlbum(u"An Extraordinarily Long Album Title That Cannot Fit");
        page.SetPlayState(1);
        page.SetPlayModeIcon(3);
        page.SetElapsedTime(95);
        page.SetRemainingTime(147);
        page.GetProgressBar().SetValue(202, FALSE);
        // The log is created before the frames are drawn, because the layout checks below work on
        // the text draws it has recorded.
        gltest::TextDrawLog log;
        for (int i = 0; i < 30; ++i)
            Frame(page, 100);
        // Each line reads from its icon: right to left the line is mirrored.
        const int lineIds[4] = {CPaneliPodMain::IDC_TRACK_NUMBER, CPaneliPodMain::IDC_TITLE,
                                CPaneliPodMain::IDC_ARTIST, CPaneliPodMain::IDC_ALBUM};
        // The helper returns a description of what is wrong, so an empty string means the line is
        // right. Its last argument asks for the mirrored order, which holds for Persian.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gltest::IconBeforeText(page.LineIcon(i).GetScreenRect(),
                                             gltest::LastDrawnBy(log.Records(), page.GetControl(lineIds[i])),
                                             lang.index == LANGUAGE_PERSIAN),
                      "")
                << "line " << i;
        EXPECT_EQ(gltest::TextOutsideControls(log.Records(), 800, 480), std::vector<std::string>{});
        const gltest::Image img = m_gl.ReadImage();
        Dump(img, std::string("ipod-main-") + lang.name);
        reftest::ExpectMatchesReference(img, std::string("ipod_main_") + lang.name);
        // The 30 frames cover three seconds, enough for the play request on entry to go out. What
        // was posted is removed here so that it does not carry over into the next language.
        Switches();
        Take(WM_IPOD_CMD);
    }
    g_dwLanguageBase = savedBase;
}

TEST_F(IPodLibraryPageTest, PictureInThreeLanguages) {
    const DWORD savedBase = g_dwLanguageBase;
    for (const Language& lang : kLanguages) {
        SCOPED_TRACE(lang.name);
        m_settings->SetWord(Settings::idLanguage, DWORD(lang.index));
        g_dwLanguageBase = DWORD(lang.index) * 1000;
        CPaneliPodLibrary page;
        ASSERT_TRUE(
            page.Initialize(0xD0001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        // Three of the five devices are made available, so the picture shows the column with SD,
        // Bluetooth, the iPod and one blank row.
        for (int d : {6, 9, 11})
            page.SetSourceAvailable(d, 1);
        page.OnEnterPanel(0, 0, nullptr);
        // The level is set before the categories and the count, in the order the controller uses;
        // a new level waits for its count before it can be called empty.
        page.SetBrowserLevel(1);
        for (int i = 0; i < 8; ++i)
            page.AddCategoryItem(i, i);
        page.SetItemCount(8, 0);
        for (int i = 0; i < 10; ++i)
            Frame(page, 100);
        const gltest::Image img = m_gl.ReadImage();
        Dump(img, std::string("ipod-library-") + lang.name);
        reftest::ExpectMatchesReference(img, std::string("ipod_library_") + lang.name);
    }
    g_dwLanguageBase = savedBase;
}

} // namespace
