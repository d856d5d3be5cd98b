// The Bluetooth music page: entry and the audio source, auto-resume, texts and times, the buttons
// and the fling, the media tile and smart bar, the track slide, and a picture of the page.
#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/tests/BtPageFixture.h"
#include "core/testing/RecordingGUI.h"
#include "gl/testing/Wallpaper.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "home/SmartBar.h"
#include "home/WidgetGL.h"
#include "platform/DisplayEscape.h"

using namespace btpagetest;

namespace {

// A null text reads as empty, so a comparison with an empty string accepts both and no string is
// built from a null pointer.
std::u16string U(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

// The application object as far as the page reaches it: the media tile's state.
class TileGUI : public CRecordingGUI {
  public:
    // One forwarded call as it came. The value is the raw data argument: the number itself for a
    // SET, an address for the other operations. The text is filled for TEXT operations alone.
    struct Op {
        DWORD control, op;
        intptr_t value;
        std::u16string text;
    };
    std::vector<Op> ops;
    // 0 is a tile that shows no device, and 11 is the number the page writes when it takes the
    // tile.
    int device = 0;
    int play = 1, pause = 0;
    std::u16string line130, line129;
    // What data means depends on the operation: GET writes its answer through it, SET carries the
    // number in the pointer itself, TEXT points to a string and PLUGIN to an int. Control 207
    // holds the device. A text for a control other than 130 lands in line129, and a plugin value
    // for one other than 121 lands in pause.
    void ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) override {
        if (type != WIDGET_MEDIA) return;
        Op o{id, op, reinterpret_cast<intptr_t>(data), {}};
        if (op == WIDGET_OP_GET && id == 207 && data) *static_cast<int*>(data) = device;
        if (op == WIDGET_OP_SET && id == 207) device = int(reinterpret_cast<intptr_t>(data));
        if (op == WIDGET_OP_TEXT) {
            o.text = U(static_cast<const WCHAR*>(data));
            (id == 130 ? line130 : line129) = o.text;
        }
        if (op == WIDGET_OP_PLUGIN && data) (id == 121 ? play : pause) = *static_cast<int*>(data);
        // Reads are recorded too, which lets a test prove that the page looked at the tile's
        // device and then wrote nothing.
        ops.push_back(o);
    }
};

BtTrackAttributes Track(const char16_t* title, const char16_t* artist, const char16_t* third) {
    BtTrackAttributes t{};
    BtCopyText(t.title, title);
    BtCopyText(t.artist, artist);
    BtCopyText(t.third, third);
    return t;
}

// Packs a fling the way the page unpacks it: velocity in the low word of the upper half, direction
// in the high word. Velocity 1500 (0x05DC) with direction 2 gives 0x000205DC in the upper 32 bits.
GESTUREINFO Fling(short y, int velocity, int direction) {
    GESTUREINFO g{};
    g.cbSize = sizeof g;
    g.dwID = 8;
    g.ptsLocation = {400, y};
    // The cast through an unsigned 16-bit value keeps a negative velocity in its own word: -1500
    // becomes 0xFA24. Without it the sign bits would fill the upper word and overwrite the
    // direction.
    const DWORD upper = DWORD(uint16_t(int16_t(velocity))) | (DWORD(direction) << 16);
    g.ullArguments = ULONGLONG(upper) << 32;
    return g;
}

} // namespace

class MusicPageTest : public BtPageTest {
  protected:
    void SetUp() override {
        BtPageTest::SetUp();
        // A fatal failure in the base set-up returns from that function only, so it is checked
        // here before the skin and window are used.
        if (HasFatalFailure()) return;
        // Set before the page is built, since the page reaches the media tile through this global.
        g_pGUI = &m_gui;
        m_page = std::make_unique<CPanelBluetoothA2dp>();
        ASSERT_TRUE(m_page->Initialize(0x40002, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        m_page->SetSmartBarMedia(&m_bar);
        plat::AdvanceClock(1000);
    }
    void TearDown() override {
        // The page goes first, while the application object and the base fixture it uses still
        // exist. The global is then cleared because m_gui dies with the test.
        m_page.reset();
        g_pGUI = nullptr;
        BtPageTest::TearDown();
    }
    // Music codes of command 3, in order; other commands as 100 + the command.
    std::vector<int> Music() {
        // Reading also empties the recorded commands, so each call reports what was sent since the
        // last one. A command 9 followed by command 3 with 15 and then 1 reads as {109, 15, 1}.
        std::vector<int> out;
        for (auto [c, p] : Commands())
            out.push_back(c == 3 ? p : 100 + c);
        return out;
    }
    // The page takes itself as shown when this setting holds its id; the slide and the jump home
    // on a lost link depend on it.
    void ShowPage() { m_settings->SetWord(Settings::idCurPanel, 0x40002); }
    void Enter(bool animated = false) {
        ShowPage();
        m_page->OnEnterPanel(0, animated ? 1 : 0, nullptr);
    }

    TileGUI m_gui;
    CSmartBarMedia m_bar;
    std::unique_ptr<CPanelBluetoothA2dp> m_page;
};

TEST_F(MusicPageTest, EnteringFromAnotherSourceTakesItAndPlaysAtOnceWhenThePhoneStreams) {
    // Source 1 is Bluetooth here: tests that begin with it expect no switch message, while 2 makes
    // the entry take the source over.
    Ui().audioSource = 2;
    Ui().streaming = 1;
    m_page->OnA2dpConnected(1);
    Enter();
    auto sw = Take(WM_SWITCH_AUDIO_SRC);
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].w, 1u);
    // The sum is 0x1019001: 1 in the low byte, 400 from bit 8 on and a single flag at bit 24.
    EXPECT_EQ(sw[0].l, LPARAM(1 + 400 * 256 + 0x1000000));
    EXPECT_EQ(Music(), (std::vector<int>{109, 15, 1}));
    auto media = Take(WM_MEDIA_PLAYER_CMD);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].w, 2u);
    EXPECT_EQ(media[0].l, 11);
    auto cls = Take(WM_SWITCH_MEDIA_CLASS_SRC);
    ASSERT_EQ(cls.size(), 1u);
    EXPECT_EQ(cls[0].w, 0x40002u);
    EXPECT_EQ(Posted(WM_VEHICLE_SOURCE_INFO), (std::vector<std::pair<WPARAM, LPARAM>>{{11, 64}}));
    EXPECT_EQ(m_bar.m_iKind, 3);
    EXPECT_EQ(U(m_bar.m_strTitle.GetText()), u"");
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"Bluetooth");
    EXPECT_TRUE(m_bar.m_bDirty);
    EXPECT_EQ(m_gui.device, 11);
    EXPECT_FALSE(m_page->ListButton().IsNotifyEnabled()) << "until the entry settles";

    // The phone reports playing; 500 ms later the auto-resume sends nothing more.
    m_page->SetPlayState(BT_PLAY_PLAYING);
    // Twenty frames of 50 ms are a full second, twice the auto-resume delay, so a late play
    // command would show up here.
    for (int i = 0; i < 20; ++i)
        Frame(*m_page, 50);
    EXPECT_FALSE(m_page->IsAutoResumePending());
    EXPECT_TRUE(Music().empty());
    EXPECT_TRUE(m_page->ListButton().IsNotifyEnabled());
}

TEST_F(MusicPageTest, AutoResumePlaysAPausedPhoneOnceAfterHalfASecond) {
    Ui().audioSource = 1;
    m_page->OnA2dpConnected(1);
    Enter(true);
    // Drops the commands of the entry itself, so the check below sees the auto-resume's own.
    Commands();
    Frame(*m_page, 100);
    EXPECT_TRUE(m_page->IsAutoResumePending());
    // Bounded to 30 frames so that an auto-resume that never ends fails the next check instead of
    // hanging the test.
    for (int i = 0; i < 30 && m_page->IsAutoResumePending(); ++i)
        Frame(*m_page, 50);
    EXPECT_FALSE(m_page->IsAutoResumePending());
    // The set-up moved the clock to 1000 ms before the entry, so 1500 means that at least half a
    // second has passed since.
    EXPECT_GE(GetTickCount(), 1500u);
    EXPECT_EQ(Music(), (std::vector<int>{15, 1}));
    for (int i = 0; i < 10; ++i)
        Frame(*m_page, 100);
    EXPECT_TRUE(Music().empty()) << "once per entry";
}

TEST_F(MusicPageTest, EnteringWithoutA2dpGoesHomeAfterTheTransition) {
    Ui().audioSource = 1;
    Enter();
    // No A2DP link was ever reported. At 300 ms the page still waits; the 500 ms added by the next
    // loop bring the jump home, exactly once.
    Frame(*m_page, 300);
    EXPECT_TRUE(Switches().empty());
    for (int i = 0; i < 10; ++i)
        Frame(*m_page, 50);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, 0xFFFF, 1, 0}}));
}

TEST_F(MusicPageTest, EnteringWhilePlayingAndMutedAsksToUnmute) {
    Ui().audioSource = 1;
    Ui().muted = 1;
    // Reported before the entry, so the page enters with music already playing but silenced.
    m_page->SetPlayState(BT_PLAY_PLAYING);
    Enter();
    auto mute = Take(WM_MUTE_MSG);
    ASSERT_EQ(mute.size(), 1u);
    EXPECT_EQ(mute[0].w, 0x0001002Bu);
    EXPECT_EQ(mute[0].l, 0x00010064);
    EXPECT_TRUE(Take(WM_SWITCH_AUDIO_SRC).empty());
}

TEST_F(MusicPageTest, EnteringTakesTheMediaTileOnlyWhenItShowsNoDeviceOrBluetooth) {
    Ui().audioSource = 1;
    BtTrackAttributes t = Track(u"Song", u"Singer", u"");
    // Set once before the loop. Each row then resets the tile's device and text, so an untouched
    // "USB title" can be told from a rewritten one.
    m_page->SetTrackInfo(&t);
    struct Row {
        int before, after;
        const char16_t* line130;
    } rows[] = {{0, 11, u"Song"}, {11, 11, u"Song"}, {3, 3, u"USB title"}, {6, 6, u"USB title"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before);
        m_gui.device = r.before;
        m_gui.line130 = u"USB title";
        Enter();
        EXPECT_EQ(m_gui.device, r.after);
        EXPECT_EQ(m_gui.line130, r.line130);
    }
}

TEST_F(MusicPageTest, TimesAreMinutesAndSeconds) {
    struct Row {
        int seconds;
        const char16_t* text;
    };
    // Minutes are not folded into hours: 359999 s is 5999 * 60 + 59. A negative time counts as
    // zero, in the label and in the stored value alike.
    const Row rows[] = {{0, u"00:00"},  {59, u"00:59"},    {61, u"01:01"},
                        {-5, u"00:00"}, {6000, u"100:00"}, {359999, u"5999:59"}};
    for (const Row& r : rows) {
        m_page->SetElapsedTime(r.seconds);
        m_page->SetRemainingTime(r.seconds);
        EXPECT_EQ(U(m_page->ElapsedLabel().GetCaption()), r.text) << r.seconds;
        EXPECT_EQ(U(m_page->RemainingLabel().GetCaption()), r.text) << r.seconds;
        EXPECT_GE(m_page->GetElapsed(), 0);
    }
}

TEST_F(MusicPageTest, ProgressFollowsTheReportedTimes) {
    // The bar runs from 0 to 512 as elapsed / (elapsed + remaining): 30 of 120 s gives 512 / 4 =
    // 128.
    m_page->SetElapsedTime(30);
    m_page->SetRemainingTime(90);
    EXPECT_EQ(m_page->GetProgressBar()->GetValue(), 128);
    m_page->SetElapsedTime(120);
    m_page->SetRemainingTime(0);
    EXPECT_EQ(m_page->GetProgressBar()->GetValue(), 512);
    // The remaining time is still 0 from the step above, so the total is 0 and the page must not
    // divide by it.
    m_page->SetElapsedTime(0);
    EXPECT_EQ(m_page->GetProgressBar()->GetValue(), 0) << "no length known: the bar is empty";
    // The two times add up to 4000000000, more than a signed 32-bit int holds, so the sum and the
    // product need a wider type.
    m_page->SetElapsedTime(2000000000);
    m_page->SetRemainingTime(2000000000);
    EXPECT_EQ(m_page->GetProgressBar()->GetValue(), 256) << "no overflow on long times";
}

TEST_F(MusicPageTest, TrackTextsReachTheTileAndTheBar) {
    BtTrackAttributes t = Track(u"Song", u"Singer", u"");
    m_page->SetTrackInfo(&t);
    EXPECT_EQ(U(m_page->Line(1).GetCaption()), u"Song");
    EXPECT_EQ(U(m_page->Line(2).GetCaption()), u"Singer");
    EXPECT_EQ(U(m_page->Line(3).GetCaption()), u"Unknown");
    EXPECT_EQ(m_gui.device, 11) << "an empty tile becomes Bluetooth's";
    EXPECT_EQ(m_gui.line130, u"Song");
    EXPECT_EQ(m_gui.line129, u"Singer");
    // The smart bar's artist field carries the track's title while Bluetooth plays.
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"Song");

    // A title filling its whole array without a terminator is read only to its end.
    BtTrackAttributes full{};
    // Fills all 30 places of the array and leaves no room for a terminator. A plain string read
    // would run on into the artist behind it.
    for (WCHAR& c : full.title)
        c = u'x';
    BtCopyText(full.artist, u"A");
    m_page->SetTrackInfo(&full);
    EXPECT_EQ(m_gui.line130, std::u16string(30, u'x'));
    // The line shows it cut to its width; the tile and the bar get it whole.
    EXPECT_EQ(U(m_page->Line(1).GetCaption()).substr(0, 10), std::u16string(10, u'x'));
    EXPECT_EQ(U(m_page->Line(1).GetCaption()).substr(U(m_page->Line(1).GetCaption()).size() - 3), u"...");
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), std::u16string(30, u'x'));

    // Another source's tile is left alone.
    m_gui.device = 8;
    m_gui.ops.clear();
    BtTrackAttributes other = Track(u"Next", u"B", u"C");
    m_page->SetTrackInfo(&other);
    EXPECT_EQ(m_gui.line130, std::u16string(30, u'x'));
    // The page may ask whose tile it is, but every recorded operation has to be a read.
    for (const auto& o : m_gui.ops)
        EXPECT_EQ(o.op, DWORD(WIDGET_OP_GET));
}

TEST_F(MusicPageTest, PlayStateShowsOneButtonAndMirrorsTheTileAndBar) {
    // The smart bar is mirrored only while this page is the current source, and the tile only
    // while its device is 11. Both hold here and both are changed at the end.
    m_settings->SetWord(Settings::idCurSRC, 0x40002);
    m_gui.device = 11;
    m_page->SetPlayState(BT_PLAY_PLAYING);
    EXPECT_TRUE(m_page->m_bPlayingFlag);
    EXPECT_FALSE(m_page->PlayButton().IsShown());
    EXPECT_TRUE(m_page->PauseButton().IsShown());
    EXPECT_EQ(m_gui.play, 0);
    EXPECT_EQ(m_gui.pause, 1);
    EXPECT_TRUE(m_bar.m_bPlaying);
    m_page->SetPlayState(BT_PLAY_PAUSED);
    EXPECT_TRUE(m_page->PlayButton().IsShown());
    EXPECT_FALSE(m_page->PauseButton().IsShown());
    EXPECT_EQ(m_gui.play, 1);
    EXPECT_FALSE(m_bar.m_bPlaying);
    m_page->SetPlayState(BT_PLAY_SEEK_FORWARD);
    EXPECT_FALSE(m_page->m_bPlayingFlag) << "only 2 is playing";
    // Another source's tile and bar are left alone.
    m_gui.device = 8;
    m_settings->SetWord(Settings::idCurSRC, 0x20000);
    m_gui.ops.clear();
    m_bar.m_bDirty = 0;
    m_page->SetPlayState(BT_PLAY_PLAYING);
    // The single operation is the read of the tile's device.
    EXPECT_EQ(m_gui.ops.size(), 1u);
    EXPECT_FALSE(m_bar.m_bDirty);
}

TEST_F(MusicPageTest, ButtonsAndTheFlingReachThePhone) {
    const std::pair<int, int> buttons[] = {
        {IDC_BTM_PLAY, 1}, {IDC_BTM_PAUSE, 2}, {IDC_BTM_NEXT, 3}, {IDC_BTM_PREV, 4}};
    for (auto [id, code] : buttons) {
        m_page->HandleControlMSG(id, NOTIFY_CLICK, 0, nullptr);
        EXPECT_EQ(Music(), std::vector<int>{code}) << id;
        EXPECT_EQ(Clicks(), 1);
        plat::AdvanceClock(200);
    }
    m_page->HandleControlMSG(IDC_BTM_HOME, NOTIFY_CLICK, 0, nullptr);
    plat::AdvanceClock(200);
    m_page->HandleControlMSG(IDC_BTM_LIST, NOTIFY_CLICK, 0, nullptr);
    // List opens the media page with 11, the number that stands for Bluetooth on the tile as well.
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, 0xFFFF, 1, 0}, {UI_CLASS_MEDIA, 1, 1, 11}}));
    EXPECT_EQ(Clicks(), 2);

    struct Row {
        short y;
        int velocity, direction;
        std::vector<int> codes;
    };
    // Direction 2 sends next (3) and direction 4 previous (4). The other rows each break one
    // condition: a start too low at y 450, a speed of 1000, a negative speed, and a direction that
    // is neither.
    const Row rows[] = {{200, 1500, 2, {3}}, {200, 1500, 4, {4}}, {450, 1500, 2, {}},
                        {200, 1000, 2, {}},  {200, -1500, 2, {}}, {200, 1500, 1, {}}};
    for (const Row& r : rows) {
        GESTUREINFO g = Fling(r.y, r.velocity, r.direction);
        m_page->OnGesture(&g);
        EXPECT_EQ(Music(), r.codes) << r.y << " " << r.velocity << " " << r.direction;
    }
}

TEST_F(MusicPageTest, LosingA2dpResetsTheTextsTheTileAndGoesHome) {
    m_settings->SetWord(Settings::idCurSRC, 0x40002);
    m_page->OnA2dpConnected(1);
    Enter();
    BtTrackAttributes t = Track(u"Song", u"Singer", u"Album");
    m_page->SetTrackInfo(&t);
    m_page->SetElapsedTime(75);
    // Set by hand because no remaining time was reported; the reset to 0 must have something to
    // undo.
    m_page->GetProgressBar()->SetValue(300, FALSE);
    m_page->SetPlayState(BT_PLAY_PLAYING);
    Switches();
    m_page->OnA2dpConnected(0);
    EXPECT_EQ(m_page->GetProgressBar()->GetValue(), 0);
    EXPECT_EQ(U(m_page->ElapsedLabel().GetCaption()), u"00:00");
    EXPECT_EQ(U(m_page->Line(0).GetCaption()), u"Bluetooth");
    EXPECT_EQ(U(m_page->Line(1).GetCaption()), u"Unknown Tracks");
    EXPECT_EQ(U(m_page->Line(2).GetCaption()), u"Unknown Tracks");
    EXPECT_EQ(U(m_page->Line(3).GetCaption()), u"Albums");
    EXPECT_EQ(m_gui.device, 0);
    EXPECT_EQ(m_gui.line130, u"");
    EXPECT_EQ(m_gui.play, 1);
    EXPECT_EQ(m_gui.pause, 0);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, 0xFFFF, 1, 0}}));
    EXPECT_EQ(m_bar.m_iKind, 0);
    EXPECT_FALSE(m_bar.m_bPlaying);

    // Not shown and another tile: nothing but the texts.
    m_settings->SetWord(Settings::idCurPanel, 0x10000);
    m_gui.device = 8;
    m_page->OnA2dpConnected(0);
    EXPECT_TRUE(Switches().empty());
    EXPECT_EQ(m_gui.device, 8);
}

TEST_F(MusicPageTest, TrackSlideLeavesAndComesBackFromTheOtherSide) {
    m_page->OnA2dpConnected(1);
    Enter();
    const float home = m_page->Cover().GetPosX();
    m_settings->SetWord(Settings::idCurPanel, 0x10000);
    m_page->SlideTrack(1);
    EXPECT_FALSE(m_page->IsSlideRunning()) << "only on the shown page";
    ShowPage();
    m_page->SlideTrack(1);
    EXPECT_TRUE(m_page->IsSlideRunning());
    // A request for the other direction during a slide is dropped, not queued: the running slide
    // stays forward.
    m_page->SlideTrack(0);
    EXPECT_TRUE(m_page->IsSlideForward()) << "one slide at a time";
    float maxX = home;
    for (int i = 0; i < 100 && m_page->IsSlideRunning(); ++i) {
        Frame(*m_page);
        // The furthest drawn offset is followed, not GetPosX, because the slide moves the cover's
        // transform away from its home position.
        maxX = std::max(maxX, m_page->Cover().GetCurrentTransform().tx);
    }
    EXPECT_FALSE(m_page->IsSlideRunning());
    EXPECT_GT(maxX, home + 500) << "out to the right";
    // Back in from the left.
    Frame(*m_page);
    EXPECT_LT(m_page->Cover().GetCurrentTransform().tx, home);
    // Waits for the incoming half, again with a bound, before the cover must be back within one
    // pixel of its home.
    for (int i = 0; i < 100 && !m_page->IsAnimationDone(); ++i)
        Frame(*m_page);
    EXPECT_NEAR(m_page->Cover().GetCurrentTransform().tx, home, 1.0f);
}

TEST_F(MusicPageTest, Picture) {
    m_page->OnA2dpConnected(1);
    Enter();
    BtTrackAttributes t = Track(u"Blue in Green", u"Miles Davis", u"Kind of Blue");
    m_page->SetTrackInfo(&t);
    m_page->SetPlayState(BT_PLAY_PLAYING);
    m_page->SetElapsedTime(95);
    m_page->SetRemainingTime(242);
    // The reported times alone would give 95 * 512 / 337, about 144; the pictured bar stands at
    // 145.
    m_page->GetProgressBar()->SetValue(145, FALSE);
    for (int i = 0; i < 30; ++i)
        Frame(*m_page, 100);
    reftest::ExpectMatchesReference(m_gl.ReadImage(), "bt_music");
}

// Each line reads from its icon: right of the texts in Persian, the line mirrored.
TEST_F(MusicPageTest, TheLineIconsStandOnTheReadingSideInThreeLanguages) {
    struct Language {
        int index;
        const char* name;
        const WCHAR* title;
    };
    const Language languages[] = {{LANGUAGE_ENGLISH, "en", u"Blue in Green"},
                                  {LANGUAGE_PERSIAN, "fa", u"\u0634\u0628 \u0645\u0647\u062a\u0627\u0628"},
                                  {LANGUAGE_CHINESE_SIMPLIFIED, "zh", u"\u591c\u66f2"}};
    const DWORD savedBase = g_dwLanguageBase;
    for (const Language& lang : languages) {
        SCOPED_TRACE(lang.name);
        g_dwLanguageBase = DWORD(lang.index) * 1000;
        m_settings->SetWord(Settings::idLanguage, DWORD(lang.index));
        // A page is built again for each language, after the base and the setting were changed,
        // and needs its smart bar and link set anew.
        m_page = std::make_unique<CPanelBluetoothA2dp>();
        ASSERT_TRUE(m_page->Initialize(0x40002, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        m_page->SetSmartBarMedia(&m_bar);
        m_page->OnA2dpConnected(1);
        Enter();
        // The third line is far too long for its label, so the checks below also prove that it is
        // cut instead of running out or over a neighbour.
        BtTrackAttributes t =
            Track(lang.title, u"Miles Davis", u"An Extraordinarily Long Album Title That Cannot Fit");
        m_page->SetTrackInfo(&t);
        m_page->SetPlayState(BT_PLAY_PLAYING);
        gltest::TextDrawLog log;
        for (int i = 0; i < 30; ++i)
            Frame(*m_page, 100);
        // The helper returns an empty string when the icon stands on the reading side; its last
        // argument asks for the right side in Persian.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gltest::IconBeforeText(m_page->LineIcon(i).GetScreenRect(),
                                             gltest::LastDrawnBy(log.Records(), &m_page->Line(i)),
                                             lang.index == LANGUAGE_PERSIAN),
                      "")
                << "line " << i;
        EXPECT_EQ(gltest::TextOutsideControls(log.Records(), 800, 480), std::vector<std::string>{});
        EXPECT_EQ(gltest::TextsOverlapping(log.Records()), std::vector<std::string>{});
        reftest::ExpectMatchesReference(m_gl.ReadImage(), std::string("bt_music_lines_") + lang.name);
    }
    g_dwLanguageBase = savedBase;
    m_settings->SetWord(Settings::idLanguage, 0);
}

// The wallpaper covers the whole screen behind the page, not only the part of its texture the
// picture fills (the left 625 px): the right edge shows it as the left edge does, under the vignette.
TEST_F(MusicPageTest, TheWallpaperCoversTheScreen) {
    // One flat colour makes any uncovered area stand out.
    ASSERT_NO_FATAL_FAILURE(gltest::AddUniformWallpaper(*m_skin, 40, 160, 200));
    m_page->OnA2dpConnected(1);
    Enter();
    for (int i = 0; i < 30; ++i)
        Frame(*m_page, 100);
    const gltest::Image img = m_gl.ReadImage();
    // With this variable set, the frame is also written to that directory for a look by eye; the
    // checks do not depend on it.
    if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
        gltest::WritePng(std::string(dir) + "/bt-music.png", img);
    // All sample points lie at x 770 to 790, well past the 625 px that the picture fills in its
    // texture.
    gltest::ExpectMirroredWallpaper(img, {{780, 300}, {780, 200}, {790, 150}, {770, 60}});
}
