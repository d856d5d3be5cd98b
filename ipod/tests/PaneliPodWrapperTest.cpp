// The iPod controller: its command, event and key tables against a controller double that records
// what would go to the iPod, the pages it writes, calls, speech and recognition, device arrival
// and removal, and the start of the session.
#include "ipod/PaneliPodWrapper.h"

#include <array>
#include <functional>

#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/SmartBar.h"
#include "ipod/IPodController.h"
#include "ipod/IapEvents.h"
#include "ipod/PaneliPodLibrary.h"
#include "ipod/PaneliPodMain.h"
#include "ipod/iap/IapPlayer.h"
#include "ipod/tests/IPodPageFixture.h"

using namespace ipodtest;

namespace {

// What the controller would send to the iPod, as text; queries answer what the test set.
class RecordingController : public CIPodController {
  public:
    // Commands and requests are recorded in the order they are made. Queries such as the play
    // status or the leaf check leave no entry, so the expected lists hold just what would be sent.
    std::vector<std::string> calls;
    BOOL connects = TRUE;
    BOOL stopped = FALSE;
    int leaf = 0, tracks = 0;
    // This is the answer to the status query, apart from the state the wrapper stores from events.
    // In the tables below 1 is playing, 2 paused, 3 winding forward and 4 rewinding.
    uint32_t status = 2;
    uint16_t format = 0x0102;

    // The callbacks are dropped, so nothing arrives by itself; the tests feed each event straight
    // to the wrapper's OnIapMsg.
    BOOL Setup(int transport, IapGeneralListener*, IapBrowserCallback*, IapPlayerCallback*,
               IapDataTransferCallback*, IapRemoteControlCallback*) override {
        Add("Setup " + std::to_string(transport));
        return TRUE;
    }
    BOOL Connect() override {
        Add("Connect");
        return connects;
    }
    void ClearHandlers() override { Add("ClearHandlers"); }
    BOOL IsStopped() override { return stopped; }
    void StartIdentification() override { Add("StartIdentification"); }
    void BrowserStart() override { Add("BrowserStart"); }
    void BrowserSelect(uint32_t i) override { Add("Select " + std::to_string(i)); }
    void BrowserBack() override { Add("Back"); }
    void BrowserResetToRoot() override { Add("ResetToRoot"); }
    void BrowserRequestItems(uint32_t f, uint32_t n) override {
        Add("RequestItems " + std::to_string(f) + " " + std::to_string(n));
    }
    int BrowserIsAtLeaf() override { return leaf; }
    int BrowserIsAtTracks() override { return tracks; }
    int BrowserGetHierarchy() override { return 1; }
    void PlayerStart() override { Add("PlayerStart"); }
    void PlayItem(int kind, uint32_t i) override {
        Add("PlayItem " + std::to_string(kind) + " " + std::to_string(i));
    }
    void Play() override { Add("Play"); }
    void Pause() override { Add("Pause"); }
    void NextTrack() override { Add("Next"); }
    void PreviousTrack() override { Add("Previous"); }
    void StartFastForward() override { Add("StartFF"); }
    void StartRewind() override { Add("StartRW"); }
    void EndFastForwardRewind() override { Add("EndFFRW"); }
    uint32_t GetPlayStatus() override { return status; }
    void SetShuffle(uint8_t m) override { Add("Shuffle " + std::to_string(m)); }
    void SetRepeat(uint8_t m) override { Add("Repeat " + std::to_string(m)); }
    void RequestTrackTitle(uint32_t i) override { Add("Title " + std::to_string(i)); }
    void RequestTrackArtist(uint32_t i) override { Add("Artist " + std::to_string(i)); }
    void RequestTrackAlbum(uint32_t i) override { Add("Album " + std::to_string(i)); }
    void RequestTrackIndex() override { Add("TrackIndex?"); }
    void RequestPlayStatus() override { Add("PlayStatus?"); }
    void RequestNumPlayingTracks() override { Add("NumTracks?"); }
    uint16_t GetArtworkFormatId(size_t) override { return format; }
    void RequestArtwork(uint32_t i) override {
        // As the real one: only when the iPod announced a format.
        if (format != 0xFFFF) Add("Artwork " + std::to_string(i));
    }
    // The list is handed over and left empty, so each check covers just the calls since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

  private:
    void Add(std::string s) { calls.push_back(std::move(s)); }
};

using Calls = std::vector<std::string>;

class IPodWrapperTest : public IPodPageTest {
  protected:
    void SetUp() override {
        IPodPageTest::SetUp();
        if (HasFatalFailure()) return;
        auto c = std::make_unique<RecordingController>();
        // The wrapper takes ownership of the double, and this raw pointer is good for as long as
        // the wrapper lives.
        m_ctl = c.get();
        m_wrapper = std::make_unique<CPaneliPodWrapper>(std::move(c));
        m_main = std::make_unique<CPaneliPodMain>();
        m_library = std::make_unique<CPaneliPodLibrary>();
        ASSERT_TRUE(m_library->Initialize(0xD0001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                          nullptr, 0));
        ASSERT_TRUE(m_main->Initialize(0xD0000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        m_main->SetSmartBarMedia(&m_bar);
        ASSERT_TRUE(m_wrapper->Initialize(0xDFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                          nullptr, 0));
        m_wrapper->SetPanels(m_main.get(), m_library.get());
        EXPECT_EQ(m_ctl->Take(), (Calls{"Setup 0"}));
        plat::AdvanceClock(5000);
    }
    void TearDown() override {
        // The wrapper goes first, since it was given raw pointers to both pages. m_ctl is not to
        // be used after this line.
        m_wrapper.reset();
        m_main.reset();
        m_library.reset();
        IPodPageTest::TearDown();
    }
    // A started session: the first key command connects.
    void Start() {
        m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_CLEAR);
        ASSERT_TRUE(m_wrapper->IsSessionStarted());
        m_ctl->Take();
        Ui().sent.clear();
    }
    void Event(int code, intptr_t value) { m_wrapper->OnIapMsg(code, value); }
    // Texts travel as a pointer inside the event's integer value, and so do the artwork, index and
    // record entries further down.
    void Text(int code, const char16_t* t) { Event(code, reinterpret_cast<intptr_t>(t)); }
    // The source is what is being heard and the panel is what is on screen. The two settings are
    // independent, and the tests below set them apart on purpose.
    void Source(DWORD id) { m_settings->SetWord(Settings::idCurSRC, id); }
    void Shown(DWORD id) { m_settings->SetWord(Settings::idCurPanel, id); }
    std::u16string Caption(int id) { return U(m_main->GetControl(id)->GetCaption()); }

    RecordingController* m_ctl = nullptr;
    std::unique_ptr<CPaneliPodWrapper> m_wrapper;
    std::unique_ptr<CPaneliPodMain> m_main;
    std::unique_ptr<CPaneliPodLibrary> m_library;
    CSmartBarMedia m_bar;
    // It numbers the pictures written by the artwork test, so that a later sample does not
    // overwrite an earlier one.
    int m_dumps = 0;
};

TEST_F(IPodWrapperTest, TheFirstKeyCommandStartsTheSessionAndIdentifies) {
    EXPECT_FALSE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_main->GetAvailable(), 0);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_TRUE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_main->GetAvailable(), 1);
    // The key that starts the session is not lost: it is carried out after the connection and the
    // identification, which is why Play comes last.
    EXPECT_EQ(m_ctl->Take(), (Calls{"Connect", "StartIdentification", "Play"}));
    // Started: no second connect.
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PAUSE);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
}

TEST_F(IPodWrapperTest, AStartThatFailsSendsNothingAndLeavesForHomeWhenTheIPodIsTheSource) {
    m_ctl->connects = FALSE;
    Source(0xD0000);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Connect"}));
    EXPECT_EQ(Switches(), (std::vector<Switch>{{1, -1, 1, 0}}));
    // The audio is ducked for a play that is really sent, so a failed start must not mute
    // anything.
    EXPECT_TRUE(Take(WM_MUTE_MSG).empty());
    // Another source: the page stays; the next key tries again; play mode needs a session.
    Source(0x30000);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    // Two commands lead to one Connect: the key tries again, while the play mode does not open a
    // session by itself.
    m_wrapper->OnIpodCommand(IPOD_CMD_PLAY_MODE, 1);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Connect"}));
    EXPECT_TRUE(Switches().empty());
}

TEST_F(IPodWrapperTest, CommandTable) {
    Start();
    struct Row {
        const char* what;
        int type, param;
        uint32_t status;
        Calls expected;
    };
    // The order of the rows matters. A release ends the wind only if a long press came before it,
    // and it uses that press up, so "its release" sends EndFFRW and "a second release" sends
    // nothing.
    const Row rows[] = {
        {"play", 2, 1, 2, {"Play"}},
        {"play while winding ends the wind", 2, 1, 3, {"EndFFRW"}},
        {"pause", 2, 2, 1, {"Pause"}},
        {"pause while rewinding", 2, 2, 4, {"EndFFRW", "Pause"}},
        {"pause when paused", 2, 2, 2, {"Pause"}},
        {"next click", 2, IpodKeyParam(1, 3), 1, {"Next"}},
        {"previous click", 2, IpodKeyParam(1, 4), 1, {"Previous"}},
        {"release without a long press", 2, IpodKeyParam(8, 3), 1, {}},
        {"next long press", 2, IpodKeyParam(2, 3), 1, {"StartFF"}},
        {"its release", 2, IpodKeyParam(8, 3), 3, {"EndFFRW"}},
        {"a second release", 2, IpodKeyParam(8, 3), 1, {}},
        {"previous long press", 2, IpodKeyParam(2, 4), 1, {"StartRW"}},
        {"its release", 2, IpodKeyParam(8, 4), 4, {"EndFFRW"}},
        {"another kind", 2, IpodKeyParam(4, 3), 1, {}},
        {"another key", 2, 9, 1, {}},
        {"play mode off", 5, 0, 1, {"Repeat 0", "Shuffle 0"}},
        {"repeat all", 5, 1, 1, {"Repeat 2", "Shuffle 0"}},
        {"repeat one", 5, 2, 1, {"Repeat 1", "Shuffle 0"}},
        {"shuffle", 5, 3, 1, {"Repeat 0", "Shuffle 1"}},
        {"no such mode", 5, 4, 1, {}},
        {"back at the root", 4, 0, 1, {}},
        {"unknown type", 3, 0, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The status steers both keys: while winding, play just ends the wind, and pause ends the
        // wind before it pauses.
        m_ctl->status = r.status;
        m_wrapper->OnIpodCommand(r.type, r.param);
        EXPECT_EQ(m_ctl->Take(), r.expected);
    }
    // Play ducks the audio for 300 ms first; pause does not.
    Take(WM_MUTE_MSG);
    m_wrapper->OnIpodCommand(2, 1);
    // The second parameter holds the 300 ms in its low 16 bits and a 1 in the bits above.
    EXPECT_EQ(Take(WM_MUTE_MSG), (std::vector<std::pair<WPARAM, LPARAM>>{{43 + (1 << 24), 300 + (1 << 16)}}));
    m_wrapper->OnIpodCommand(2, 2);
    EXPECT_TRUE(Take(WM_MUTE_MSG).empty());
}

// A cleared display shows the names of the fields, not "Unknown", which stands for a track whose
// text is empty.
TEST_F(IPodWrapperTest, KeyCommandZeroClearsTheTrackDisplay) {
    Start();
    Text(IPOD_EVT_TITLE, u"Night Signal");
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_CLEAR);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), u"Tracks");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_ARTIST), u"Artists");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_ALBUM), u"Albums");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"");
    EXPECT_FALSE(m_main->IsPlaying());
}

TEST_F(IPodWrapperTest, KeyTable) {
    Start();
    struct Row {
        const char* what;
        DWORD code, event;
        int playState; // the stored state before the key (255: as it is)
        uint32_t status;
        Calls expected;
        int audioSwitches;
    };
    // Key 164 decides by the state stored from events: 1 sends Pause, 2 sends Play. For the skip
    // keys event 8 is a short press, 16 a long one and 1 the release, which again does nothing
    // without a long press before it.
    const Row rows[] = {
        {"mute-pause key", 119, 1, 255, 1, {"Pause"}, 0},
        {"pause key", 128, 1, 255, 1, {"Pause"}, 0},
        {"pause key pressed", 128, 2, 255, 1, {}, 0},
        {"play/pause while playing", 164, 1, 1, 1, {"Pause"}, 0},
        {"play/pause while paused", 164, 1, 2, 2, {"Play"}, 1},
        {"play key", 207, 1, 255, 2, {"Play"}, 1},
        {"play key 255", 255, 1, 255, 2, {"Play"}, 1},
        {"next short", 407, 8, 255, 1, {"Next"}, 0},
        {"previous short", 412, 8, 255, 1, {"Previous"}, 0},
        {"next release alone", 407, 1, 255, 1, {}, 0},
        {"next long", 407, 16, 255, 1, {"StartFF"}, 0},
        {"next release", 407, 1, 255, 3, {"EndFFRW"}, 0},
        {"previous long", 412, 16, 255, 1, {"StartRW"}, 0},
        {"previous release", 412, 1, 255, 4, {"EndFFRW"}, 0},
        {"other key", 5, 1, 255, 1, {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The event that sets the stored state can itself send commands or switch the audio, so
        // both lists are emptied before the key is pressed.
        if (r.playState != 255) Event(IPOD_EVT_PLAY_STATUS, r.playState);
        m_ctl->Take();
        Take(WM_SWITCH_AUDIO_SRC);
        m_ctl->status = r.status;
        // OnKey reports TRUE for every row, including the keys and events it does nothing with.
        EXPECT_TRUE(m_wrapper->OnKey(r.code, r.event));
        EXPECT_EQ(m_ctl->Take(), r.expected);
        const auto sw = Take(WM_SWITCH_AUDIO_SRC);
        ASSERT_EQ(int(sw.size()), r.audioSwitches);
        // A play from a key also asks for the audio path. The value is the one the page sends on
        // entry without the 1 in its low byte: 400 << 8 plus 1 << 24 is 0x01019000.
        if (!sw.empty()) EXPECT_EQ(sw[0], (std::pair<WPARAM, LPARAM>{1, 400 * 256 + (1 << 24)}));
    }
}

TEST_F(IPodWrapperTest, PlayingMakesTheIPodTheSourceAndShowsItsPageFromElsewhere) {
    Start();
    struct Row {
        const char* what;
        DWORD shown;
        bool pageSwitch;
    };
    const Row rows[] = {{"from the radio page", 0x30000, true},
                        {"from home", 0x1FFFF, false},
                        {"from the browse page", 0xD0001, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Shown(r.shown);
        // Each row first goes back to paused, because only a change of status has an effect, and
        // what this step sends is then dropped.
        Event(IPOD_EVT_PLAY_STATUS, 2);
        Ui().sent.clear();
        Switches();
        Event(IPOD_EVT_PLAY_STATUS, 1);
        EXPECT_TRUE(m_main->IsPlaying());
        EXPECT_EQ(Take(WM_MUTE_MSG).size(), 1u);
        // The two ways exclude each other. From another source's page the now-playing page is
        // opened; from home or the iPod's own browse page the screen stays and just the media
        // source is announced.
        if (r.pageSwitch) {
            EXPECT_EQ(Switches(), (std::vector<Switch>{{13, 0, 0, 0}}));
            EXPECT_TRUE(Take(WM_SWITCH_MEDIA_CLASS_SRC).empty());
        } else {
            EXPECT_TRUE(Switches().empty());
            EXPECT_EQ(Take(WM_SWITCH_MEDIA_CLASS_SRC),
                      (std::vector<std::pair<WPARAM, LPARAM>>{{0xD0000, 0}}));
        }
        // The same status again changes nothing.
        Event(IPOD_EVT_PLAY_STATUS, 1);
        EXPECT_TRUE(Take(WM_MUTE_MSG).empty());
        EXPECT_TRUE(Switches().empty());
    }
    EXPECT_TRUE(m_wrapper->IsPlaying());
    Event(IPOD_EVT_PLAY_STATUS, 3);
    EXPECT_TRUE(m_wrapper->IsPlaying()) << "fast forward counts as playing";
    // The wrapper and the page answer differently while winding: the wrapper counts status 3 as
    // playing, the page does not.
    EXPECT_FALSE(m_main->IsPlaying());
    Event(IPOD_EVT_PLAY_STATUS, 0);
    EXPECT_FALSE(m_wrapper->IsPlaying());
}

TEST_F(IPodWrapperTest, TrackIndexAndCountMakeTheTrackNumberAndTheVehicleNotice) {
    Start();
    Event(IPOD_EVT_TRACK_INDEX, 2);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"3");
    // The first index of the session asks for the texts and the artwork.
    EXPECT_EQ(m_ctl->Take(), (Calls{"Title 2", "Album 2", "Artist 2", "Artwork 2"}));
    // The first parameter holds the index in its upper half and the count in its lower half, each
    // low byte first. Index 2 gives 02 00, and FF FF stands for a count not known yet.
    EXPECT_EQ(Posted(WM_VEHICLE_TRACK_INFO),
              (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(0x02000000u | 0xFFFFu), 18}}));
    Event(IPOD_EVT_PLAYING_TRACKS, 12);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"3/12");
    EXPECT_EQ(U(m_bar.m_strTitle.GetText()), u"3/12") << "the media bar's first text";
    Event(IPOD_EVT_TRACK_INDEX, 2);
    // This check also covers the count event above, so a new count alone sends no vehicle notice
    // either.
    EXPECT_TRUE(Posted(WM_VEHICLE_TRACK_INFO).empty()) << "the same index again";
    Event(IPOD_EVT_TRACK_INDEX, -1);
    EXPECT_EQ(m_wrapper->GetTrackIndex(), 2) << "a negative index is ignored";
    Event(IPOD_EVT_TRACK_INDEX, 300);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"301/12");
    EXPECT_TRUE(m_ctl->Take().empty()) << "only the first index asks at once";
    // Index 300 is 0x012C, low byte first 2C 01, and the count 12 becomes 0C 00, together
    // 0x2C010C00. An index above 255 is used so that a wrong byte order would show.
    EXPECT_EQ(Posted(WM_VEHICLE_TRACK_INFO),
              (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(0x2C010C00u), 18}}));
}

TEST_F(IPodWrapperTest, PositionTimesAndProgress) {
    Start();
    struct Row {
        int length, position;
        int progress;
        std::u16string elapsed, remaining;
    };
    // The bar runs from 0 to 512: 50 of 200 s is 50 * 512 / 200 = 128, with 150 s left, shown as
    // 02:30. Without a usable length the elapsed time is shown as zero too, although a position
    // came in.
    const Row rows[] = {
        {200, 50, 128, u"00:50", u"02:30"},
        {0, 50, 0, u"00:00", u"00:00"},
        {3725, 3725, 512, u"62:05", u"00:00"},
        {0x400000, 10, 0, u"00:00", u"00:00"}, // a length that large counts as unknown
        {100, 150, 512, u"02:30", u"00:00"},   // past the end: the bar full, nothing left
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        Event(IPOD_EVT_TRACK_LENGTH, r.length);
        Event(IPOD_EVT_POSITION, r.position);
        EXPECT_EQ(m_main->GetProgressBar().GetValue(), r.progress);
        EXPECT_EQ(U(m_main->ElapsedLabel().GetCaption()), r.elapsed);
        EXPECT_EQ(U(m_main->RemainingLabel().GetCaption()), r.remaining);
    }
}

TEST_F(IPodWrapperTest, TextsReachThePageTheTileAndTheBarOnceEach) {
    Start();
    // Both lines are needed before the texts arrive: the source is the iPod, and kind 5 lets the
    // bar take its texts.
    Source(0xD0000);
    m_bar.m_iKind = 5;
    Text(IPOD_EVT_TITLE, u"Night Signal");
    Text(IPOD_EVT_ARTIST, u"Carrier Wave");
    Text(IPOD_EVT_ALBUM, u"Open Road");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), u"Night Signal");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_ARTIST), u"Carrier Wave");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_ALBUM), u"Open Road");
    EXPECT_EQ(m_gui.device, 6) << "the free tile becomes the iPod's";
    EXPECT_EQ(m_gui.line130, u"Night Signal");
    EXPECT_EQ(m_gui.line129, u"Carrier Wave");
    EXPECT_EQ(U(m_bar.m_strArtist.GetText()), u"Night Signal") << "the bar's second text is the title";
    // The count of text operations on the tile shows whether a text was passed on; comparing the
    // tile's text would not reveal a needless second write.
    const int ops = m_gui.textOps;
    Text(IPOD_EVT_TITLE, u"Night Signal");
    EXPECT_EQ(m_gui.textOps, ops) << "the same text again is ignored";
    Event(IPOD_EVT_TITLE, 0);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), u"Night Signal") << "a null text is ignored";
    // Empty: the page says it does not know.
    Text(IPOD_EVT_ARTIST, u"");
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_ARTIST), u"Unknown");
    // A tile that shows another device keeps its texts.
    m_gui.device = 8;
    m_gui.line130 = u"usb song";
    Text(IPOD_EVT_TITLE, u"Second");
    EXPECT_EQ(m_gui.line130, u"usb song");
    EXPECT_EQ(m_gui.device, 8);
}

TEST_F(IPodWrapperTest, ALongTitleIsKeptToTheBufferAndNotShownTwice) {
    Start();
    const std::u16string longTitle(400, u'a');
    Text(IPOD_EVT_TITLE, longTitle.c_str());
    // Of the 400 characters 255 are kept. A repeat has to be compared over that kept part, or each
    // repeat of a long title would look like a new one.
    EXPECT_EQ(std::u16string(m_wrapper->GetTitle()), std::u16string(255, u'a'));
    const int ops = m_gui.textOps;
    Text(IPOD_EVT_TITLE, longTitle.c_str());
    EXPECT_EQ(m_gui.textOps, ops) << "the same long text: its kept part compares equal";
}

TEST_F(IPodWrapperTest, PlayModeIconTable) {
    Start();
    struct Row {
        int repeat, shuffle, icon;
    };
    // Repeat one wins over shuffle (1 and 1 give icon 2), and shuffle wins over repeat all (2 and
    // 1 give 3). Both shuffle values 1 and 2 count as on. The numbers differ from the icons:
    // repeat 2 is mode 1 and repeat 1 is mode 2.
    const Row rows[] = {{1, 1, 2}, {2, 0, 1}, {0, 2, 3}, {0, 0, 0}, {2, 1, 3}, {1, 0, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.repeat << "/" << r.shuffle);
        Event(IPOD_EVT_REPEAT, r.repeat);
        Event(IPOD_EVT_SHUFFLE, r.shuffle);
        EXPECT_EQ(m_main->GetPlayMode(), r.icon);
    }
}

// The picture on screen: the artwork's colour where the artwork sits (184, 186 from the top left),
// and the default picture again once the iPod says the track has none.
TEST_F(IPodWrapperTest, ArtworkReplacesTheDefaultPictureOnScreenAndItsLossRestoresIt) {
    Start();
    Shown(0xD0000);
    m_main->OnEnterPanel(0, 0, nullptr);
    // The sample draws three frames before it reads the screen, then takes the pixel at x 184 in
    // row y. Pixels are four bytes each, and the fourth is left out of the result.
    auto sample = [this](int y = 186) {
        for (int i = 0; i < 3; ++i)
            Frame(*m_main);
        const gltest::Image img = m_gl.ReadImage();
        if (const char* dir = getenv("MIREVO_DUMP_FRAMES"))
            gltest::WritePng(std::string(dir) + "/ipod-art" + std::to_string(m_dumps++) + ".png", img);
        const uint8_t* p = &img.rgba[(size_t(y) * img.width + 184) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> plain = sample();
    IapRefPtr<ArtworkImage> art(new ArtworkImage);
    art->pixelFormat = IAP_PIXEL_RGB565_LE;
    art->width = 64;
    art->height = 48;
    // The row size is in bytes, two per pixel: 64 * 2 = 128. With 48 rows that makes 6144 bytes,
    // and the colour changes at byte 3072, the start of row 24.
    art->rowSize = 64 * 2;
    art->data.assign(size_t(art->rowSize) * art->height, 0);
    // The top half pure red, the bottom half pure blue (RGB565, little-endian), first row first.
    for (size_t i = 0; i < art->data.size(); i += 2) {
        const bool top = i < art->data.size() / 2;
        // Pure red is 0xF800 in RGB565, stored as 00 F8, and pure blue is 0x001F, stored as 1F 00.
        art->data[i] = top ? 0x00 : 0x1F;
        art->data[i + 1] = top ? 0xF8 : 0x00;
    }
    Event(IPOD_EVT_ARTWORK, reinterpret_cast<intptr_t>(art.Get()));
    EXPECT_TRUE(m_main->IsArtworkShown());
    EXPECT_TRUE(m_wrapper->IsArtworkShown());
    EXPECT_EQ(m_gui.artwork, 1) << "the tile learns it";
    // The two rows lie above and below the middle at 186, one in each colour. A picture drawn
    // upside down would swap them and fail the limits below.
    const std::array<int, 3> red = sample(130), blue = sample(240);
    EXPECT_GT(red[0], 200) << "the picture's first row at the top";
    EXPECT_LT(red[1], 40);
    EXPECT_LT(red[2], 40);
    EXPECT_LT(blue[0], 40);
    EXPECT_GT(blue[2], 200);
    // A record without pixels changes nothing.
    IapRefPtr<ArtworkImage> empty(new ArtworkImage);
    empty->pixelFormat = IAP_PIXEL_RGB565_LE;
    empty->width = 32;
    empty->height = 32;
    empty->rowSize = 64;
    Event(IPOD_EVT_ARTWORK, reinterpret_cast<intptr_t>(empty.Get()));
    EXPECT_EQ(sample(130), red);
    Event(IPOD_EVT_ARTWORK_AVAILABLE, 1);
    EXPECT_TRUE(m_main->IsArtworkShown()) << "only a 0 changes anything";
    Event(IPOD_EVT_ARTWORK_AVAILABLE, 0);
    EXPECT_FALSE(m_main->IsArtworkShown());
    EXPECT_FALSE(m_wrapper->IsArtworkShown());
    EXPECT_EQ(m_gui.artwork, 0);
    // The comparison is exact, against the sample taken before the artwork came, so a trace of the
    // artwork left at this spot would show.
    EXPECT_EQ(sample(), plain) << "the default picture is back";
}

TEST_F(IPodWrapperTest, TrackInformationIsAskedAgainAtMostThreeTimesEveryTwoSeconds) {
    Start();
    Event(IPOD_EVT_TRACK_INDEX, 1);
    m_ctl->Take();
    // The title and the length are given, but the artist, the album and the artwork are left open;
    // that is what keeps the wrapper asking.
    Text(IPOD_EVT_TITLE, u"Known Title");
    Event(IPOD_EVT_TRACK_LENGTH, 100);
    std::vector<Calls> refreshes;
    // The position events drive the repeat. Twenty of them, a second apart, would leave room for
    // more than three requests two seconds apart, so the three found below show the limit and not
    // the end of the loop.
    for (int s = 0; s < 20; ++s) {
        plat::AdvanceClock(1000);
        Event(IPOD_EVT_POSITION, s);
        Calls c = m_ctl->Take();
        if (!c.empty()) refreshes.push_back(c);
    }
    ASSERT_EQ(refreshes.size(), 3u);
    EXPECT_EQ(refreshes[0], (Calls{"NumTracks?", "PlayStatus?", "Album 1", "Artist 1", "Artwork 1"}))
        << "the known title is not asked for";
    // A new track starts the count again.
    Event(IPOD_EVT_TRACK_INDEX, 2);
    plat::AdvanceClock(2500);
    Event(IPOD_EVT_POSITION, 0);
    EXPECT_EQ(m_ctl->Take(),
              (Calls{"NumTracks?", "PlayStatus?", "Title 2", "Album 2", "Artist 2", "Artwork 2"}));
    // No announced artwork format: no artwork asked.
    m_ctl->format = 0xFFFF;
    plat::AdvanceClock(2500);
    Event(IPOD_EVT_POSITION, 1);
    EXPECT_EQ(m_ctl->Take(), (Calls{"NumTracks?", "PlayStatus?", "Title 2", "Album 2", "Artist 2"}));
}

TEST_F(IPodWrapperTest, TheSessionStartsBrowsingByItselfDownToTheAudioMenu) {
    Start();
    // A failed authentication must not start the browsing; the calls that follow depend on the
    // answer 1.
    Event(IPOD_EVT_AUTHENTICATION, 0);
    EXPECT_TRUE(m_ctl->Take().empty());
    Event(IPOD_EVT_AUTHENTICATION, 1);
    EXPECT_EQ(m_ctl->Take(), (Calls{"BrowserStart"}));
    Event(IPOD_EVT_EXTENDED_MODE, 1);
    EXPECT_EQ(m_ctl->Take(), (Calls{"PlayerStart", "ResetToRoot"}));
    // The root's two entries, then its end: the audio menu is entered.
    Event(IPOD_EVT_RECORD_COUNT, 2);
    EXPECT_EQ(m_ctl->Take(), (Calls{"RequestItems 0 2", "Play", "TrackIndex?"}));
    const IapIndexValue root0{0, 0}, root1{1, 1};
    Event(IPOD_EVT_ROOT_ITEM, reinterpret_cast<intptr_t>(&root0));
    Event(IPOD_EVT_ROOT_ITEM, reinterpret_cast<intptr_t>(&root1));
    EXPECT_EQ(m_library->GetItemList().GetItemCount(), 0) << "the root is not listed";
    // The end of the list is what triggers the step into entry 0, and only at depth 0. The same
    // event at the end of the top menu leaves the depth as it is.
    Event(IPOD_EVT_LIST_END, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Select 0"}));
    EXPECT_EQ(m_wrapper->GetBrowseDepth(), 1);
    EXPECT_EQ(m_library->GetLevel(), 1);
    // The top menu: eight categories; its end does not descend further.
    Event(IPOD_EVT_RECORD_COUNT, 8);
    EXPECT_EQ(m_ctl->Take(), (Calls{"RequestItems 0 8", "Play", "TrackIndex?"}));
    for (int i = 0; i < 8; ++i) {
        const IapIndexValue top{i, i};
        Event(IPOD_EVT_TOP_ITEM, reinterpret_cast<intptr_t>(&top));
    }
    Event(IPOD_EVT_LIST_END, 0);
    EXPECT_TRUE(m_ctl->Take().empty());
    ASSERT_EQ(m_library->GetItemList().GetItemCount(), 8);
    EXPECT_EQ(U(m_library->GetItemList().GetItemNameAt(1)), u"Artists");
    // A category, then a record level, then a track plays.
    m_wrapper->OnIpodCommand(IPOD_CMD_SELECT_ITEM, 1);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Select 1"}));
    EXPECT_EQ(m_library->GetItemList().GetItemCount(), 0) << "emptied for the next level";
    EXPECT_EQ(m_library->GetLevel(), 2);
    const IapRecordEntry artist{0, u"Carrier Wave"};
    Event(IPOD_EVT_RECORD_COUNT, 1);
    m_ctl->Take();
    Event(IPOD_EVT_RECORD, reinterpret_cast<intptr_t>(&artist));
    EXPECT_EQ(U(m_library->GetItemList().GetItemNameAt(0)), u"Carrier Wave");
    // At a leaf a selection plays instead of descending. Whether the leaf lists tracks decides the
    // kind passed on: 0 for tracks, 1 otherwise.
    m_ctl->leaf = 1;
    m_ctl->tracks = 1;
    m_wrapper->OnIpodCommand(IPOD_CMD_SELECT_ITEM, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"PlayItem 0 0"}));
    EXPECT_EQ(m_wrapper->GetBrowseDepth(), 2) << "playing a leaf keeps the depth";
    m_ctl->tracks = 0;
    m_wrapper->OnIpodCommand(IPOD_CMD_SELECT_ITEM, 4);
    EXPECT_EQ(m_ctl->Take(), (Calls{"PlayItem 1 4"})) << "an audiobook";
    // Back up: one level per command, none past the root.
    m_ctl->leaf = 0;
    m_wrapper->OnIpodCommand(IPOD_CMD_BACK, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Back"}));
    EXPECT_EQ(m_library->GetLevel(), 1);
    m_wrapper->OnIpodCommand(IPOD_CMD_BACK, 0);
    m_wrapper->OnIpodCommand(IPOD_CMD_BACK, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Back"}));
    EXPECT_EQ(m_wrapper->GetBrowseDepth(), 0);
}

TEST_F(IPodWrapperTest, AnEmptyListAsksForNoRecords) {
    Start();
    Event(IPOD_EVT_RECORD_COUNT, 0);
    // With a count of zero there is no range to request, but Play and the index request still go
    // out.
    EXPECT_EQ(m_ctl->Take(), (Calls{"Play", "TrackIndex?"}));
    EXPECT_TRUE(m_library->IsEmptyHintShown());
}

TEST_F(IPodWrapperTest, ACallPausesTheIPodAndItsEndResumesWhatPlayed) {
    Start();
    // The call acts on the iPod only while it is the source; the end of this test shows the
    // opposite case.
    Source(0xD0000);
    Event(IPOD_EVT_PLAY_STATUS, 1);
    m_ctl->Take();
    m_wrapper->OnPhoneCallState(1, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
    // Play is refused during the call.
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_TRUE(m_ctl->Take().empty());
    // The double does not answer a Pause, so the test reports the paused status itself. The
    // wrapper has to remember that the iPod was playing when the call began, since its stored
    // state now says paused.
    Event(IPOD_EVT_PLAY_STATUS, 2);
    m_wrapper->OnPhoneCallState(0, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Play"}));
    // A call during a wind: the wind ends and the iPod pauses; the wind button's late release
    // sends nothing.
    Event(IPOD_EVT_PLAY_STATUS, 1);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IpodKeyParam(IPOD_PRESS_LONG, IPOD_KEY_NEXT));
    m_ctl->status = 3;
    m_ctl->Take();
    m_wrapper->OnPhoneCallState(1, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"EndFFRW", "Pause"}));
    // The call has already ended the wind and forgotten the long press, so the lifted finger must
    // not send a second EndFFRW.
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IpodKeyParam(IPOD_PRESS_RELEASE, IPOD_KEY_NEXT));
    EXPECT_TRUE(m_ctl->Take().empty());
    m_ctl->status = 2;
    Event(IPOD_EVT_PLAY_STATUS, 2);
    m_wrapper->OnPhoneCallState(0, 0);
    m_ctl->Take();
    // Paused before the call: it stays paused.
    m_wrapper->OnPhoneCallState(1, 0);
    m_wrapper->OnPhoneCallState(0, 0);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
    // Another source: the call leaves the iPod alone.
    Event(IPOD_EVT_PLAY_STATUS, 1);
    Source(0x30000);
    m_ctl->Take();
    m_wrapper->OnPhoneCallState(1, 0);
    m_wrapper->OnPhoneCallState(0, 0);
    EXPECT_TRUE(m_ctl->Take().empty());
}

TEST_F(IPodWrapperTest, SpeechRecognitionAndSourceChangesPause) {
    Start();
    Source(0xD0000);
    Event(IPOD_EVT_PLAY_STATUS, 1);
    m_ctl->Take();
    m_wrapper->OnSRStart();
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
    Event(IPOD_EVT_PLAY_STATUS, 2);
    m_wrapper->OnSRTerminate();
    EXPECT_EQ(m_ctl->Take(), (Calls{"Play"}));
    m_wrapper->OnSpeechStart();
    // The play key is dropped while speech runs, in the same way as during a call.
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_TRUE(m_ctl->Take().empty()) << "no play while speech runs";
    m_wrapper->OnSpeechTerminate();
    Event(IPOD_EVT_PLAY_STATUS, 1);
    // A change to the iPod itself is no reason to pause; a change to another source is.
    m_wrapper->OnSRCChanged(0xD0000);
    EXPECT_TRUE(m_ctl->Take().empty());
    m_wrapper->OnSRCChanged(0x30000);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
    // Power state 3 pauses the iPod, while state 1 sends nothing.
    m_wrapper->OnSystemPowerStatePrepare(3);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Pause"}));
    m_wrapper->OnSystemPowerStatePrepare(1);
    EXPECT_TRUE(m_ctl->Take().empty());
}

TEST_F(IPodWrapperTest, ArrivalShowsTheIPodAndRemovalAfterALostLinkResetsTheSession) {
    Source(0x30000);
    // The device name decides: DSK1: is not taken for the iPod and changes nothing, ZRV1: makes it
    // available and brings up its page.
    m_wrapper->OnDeviceArrivedReady(u"DSK1:");
    EXPECT_TRUE(Switches().empty());
    m_wrapper->OnDeviceArrivedReady(u"ZRV1:");
    EXPECT_EQ(m_main->GetAvailable(), 1);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{13, 0, 1, 0}}));
    Start();
    Event(IPOD_EVT_TRACK_INDEX, 3);
    Event(IPOD_EVT_PLAY_STATUS, 1);
    Text(IPOD_EVT_TITLE, u"Night Signal");
    m_gui.device = 6;
    m_gui.line130 = u"Night Signal";
    m_ctl->Take();
    // Removed while the manager still runs: the session stays, the tile lets go.
    m_wrapper->OnDeviceRemovedReady(u"ZRV1:");
    EXPECT_TRUE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_main->GetAvailable(), 0);
    EXPECT_EQ(m_gui.device, 0);
    EXPECT_EQ(m_gui.line130, u"");
    EXPECT_EQ(m_gui.artwork, 0);
    // After the link was lost: everything of the track and the browse goes.
    m_ctl->stopped = TRUE;
    m_wrapper->OnDeviceRemovedReady(u"ZRV1:");
    EXPECT_FALSE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_ctl->Take(), (Calls{"ClearHandlers"}));
    // 255 and -1 are the values for "nothing known yet". With the index back at -1, the first
    // index of the next session asks for the texts at once again.
    EXPECT_EQ(m_wrapper->GetPlayState(), 255);
    EXPECT_EQ(m_wrapper->GetTrackIndex(), -1);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TITLE), u"Tracks");
    EXPECT_EQ(std::u16string(m_wrapper->GetTitle()), u"");
    // Another device's removal does nothing.
    m_gui.device = 6;
    m_wrapper->OnDeviceRemovedReady(u"DSK1:");
    EXPECT_EQ(m_gui.device, 6);
    // Plugged again: the page's next entry asks to play, which starts the new session.
    m_main->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(m_main->IsAutoPlayPending());
    m_wrapper->SetSourceAvailable(6, 1);
    EXPECT_TRUE(m_main->IsAutoPlayPending());
    // The next key starts a new session.
    m_ctl->stopped = FALSE;
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_EQ(m_ctl->Take(), (Calls{"Connect", "StartIdentification", "Play"}));
}

TEST_F(IPodWrapperTest, AvailabilityReachesBothPages) {
    m_wrapper->SetSourceAvailable(6, 1);
    m_wrapper->SetSourceAvailable(9, 1);
    EXPECT_EQ(m_main->GetAvailable(), 1);
    // The card arrived after the iPod but stands above it, since the column keeps its own order.
    EXPECT_EQ(U(m_library->GetDeviceList().GetItemNameAt(0)), u"SD");
    EXPECT_EQ(U(m_library->GetDeviceList().GetItemNameAt(1)), u"iPod");
    m_wrapper->SetSourceAvailable(6, 0);
    EXPECT_EQ(m_main->GetAvailable(), 0);
}

} // namespace

namespace {

// The first two values of a switch are the halves of the page's number: 0x40002 becomes 4 and 2,
// 0x30000 becomes 3 and 0. With nothing remembered, the way leads home.
TEST_F(IPodWrapperTest, UnpluggingTheSourceReturnsToWhatPlayedBefore) {
    struct Row {
        const char* what;
        DWORD before;
        Switch expected;
    };
    const Row rows[] = {{"the radio", 0x30000, {3, 0, 1, 0}},
                        {"Bluetooth music", 0x40002, {4, 2, 1, 0}},
                        {"nothing", 0, {1, -1, 1, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_settings->SetWord(Settings::idPreSRC, r.before);
        Source(0xD0000);
        // The source from before is picked up at this notice, so the setting has to be in place
        // first.
        m_wrapper->OnSRCChanged(0xD0000);
        // Chosen again: the iPod itself is not what came before.
        m_settings->SetWord(Settings::idPreSRC, 0xD0000);
        m_wrapper->OnSRCChanged(0xD0000);
        Switches();
        m_wrapper->OnDeviceRemovedReady(u"ZRV1:");
        EXPECT_EQ(Switches(), (std::vector<Switch>{r.expected}));
    }
    // Not the source: unplugging shows nothing else.
    Source(0x30000);
    m_wrapper->OnDeviceRemovedReady(u"ZRV1:");
    EXPECT_TRUE(Switches().empty());
}

TEST_F(IPodWrapperTest, AKeyAfterTheLinkWasLostStartsANewSession) {
    Start();
    m_wrapper->OnDeviceRemovedReady(u"ZRV1:"); // announced before the reader saw the loss
    EXPECT_TRUE(m_wrapper->IsSessionStarted());
    m_ctl->stopped = TRUE;
    m_ctl->Take();
    // The wrapper still counts the session as started, so the key has to notice the stopped link
    // itself: it clears the old handlers first, then connects and identifies anew, and finally
    // plays.
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_EQ(m_ctl->Take(), (Calls{"ClearHandlers", "Connect", "StartIdentification", "Play"}));
}

} // namespace
