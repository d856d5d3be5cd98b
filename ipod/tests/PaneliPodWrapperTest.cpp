// The iPod controller: its command, event and key tables against a controller double that records
// what would go to the iPod, the pages it writes, calls, speech and recognition, device arrival
// and removal, and the start of the session.
#include "ipod/PaneliPodWrapper.h"

#include <functional>

#include "gl/SkinGL.h"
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
    std::vector<std::string> calls;
    BOOL connects = TRUE;
    BOOL stopped = FALSE;
    int leaf = 0, tracks = 0;
    uint32_t status = 2;
    uint16_t format = 0x0102;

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
    void Text(int code, const char16_t* t) { Event(code, reinterpret_cast<intptr_t>(t)); }
    void Source(DWORD id) { m_settings->SetWord(Settings::idCurSRC, id); }
    void Shown(DWORD id) { m_settings->SetWord(Settings::idCurPanel, id); }
    std::u16string Caption(int id) { return U(m_main->GetControl(id)->GetCaption()); }

    RecordingController* m_ctl = nullptr;
    std::unique_ptr<CPaneliPodWrapper> m_wrapper;
    std::unique_ptr<CPaneliPodMain> m_main;
    std::unique_ptr<CPaneliPodLibrary> m_library;
    CSmartBarMedia m_bar;
};

TEST_F(IPodWrapperTest, TheFirstKeyCommandStartsTheSessionAndIdentifies) {
    EXPECT_FALSE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_main->GetAvailable(), 0);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
    EXPECT_TRUE(m_wrapper->IsSessionStarted());
    EXPECT_EQ(m_main->GetAvailable(), 1);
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
    EXPECT_TRUE(Take(WM_MUTE_MSG).empty());
    // Another source: the page stays; the next key tries again; play mode needs a session.
    Source(0x30000);
    m_wrapper->OnIpodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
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
    const Row rows[] = {
        {"play", 2, 1, 2, {"Play"}},
        {"play while winding ends the wind", 2, 1, 3, {"EndFFRW"}},
        {"pause", 2, 2, 1, {"Pause"}},
        {"pause while rewinding", 2, 2, 4, {"EndFFRW"}},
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
        m_ctl->status = r.status;
        m_wrapper->OnIpodCommand(r.type, r.param);
        EXPECT_EQ(m_ctl->Take(), r.expected);
    }
    // Play ducks the audio for 300 ms first; pause does not.
    Take(WM_MUTE_MSG);
    m_wrapper->OnIpodCommand(2, 1);
    EXPECT_EQ(Take(WM_MUTE_MSG), (std::vector<std::pair<WPARAM, LPARAM>>{{43 + (1 << 24), 300 + (1 << 16)}}));
    m_wrapper->OnIpodCommand(2, 2);
    EXPECT_TRUE(Take(WM_MUTE_MSG).empty());
}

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
        if (r.playState != 255) Event(IPOD_EVT_PLAY_STATUS, r.playState);
        m_ctl->Take();
        Take(WM_SWITCH_AUDIO_SRC);
        m_ctl->status = r.status;
        EXPECT_TRUE(m_wrapper->OnKey(r.code, r.event));
        EXPECT_EQ(m_ctl->Take(), r.expected);
        const auto sw = Take(WM_SWITCH_AUDIO_SRC);
        ASSERT_EQ(int(sw.size()), r.audioSwitches);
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
        Event(IPOD_EVT_PLAY_STATUS, 2);
        Ui().sent.clear();
        Switches();
        Event(IPOD_EVT_PLAY_STATUS, 1);
        EXPECT_TRUE(m_main->IsPlaying());
        EXPECT_EQ(Take(WM_MUTE_MSG).size(), 1u);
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
    EXPECT_EQ(Posted(WM_VEHICLE_TRACK_INFO),
              (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(0x02000000u | 0xFFFFu), 18}}));
    Event(IPOD_EVT_PLAYING_TRACKS, 12);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"3/12");
    EXPECT_EQ(U(m_bar.m_strTitle.GetText()), u"3/12") << "the media bar's first text";
    Event(IPOD_EVT_TRACK_INDEX, 2);
    EXPECT_TRUE(Posted(WM_VEHICLE_TRACK_INFO).empty()) << "the same index again";
    Event(IPOD_EVT_TRACK_INDEX, -1);
    EXPECT_EQ(m_wrapper->GetTrackIndex(), 2) << "a negative index is ignored";
    Event(IPOD_EVT_TRACK_INDEX, 300);
    EXPECT_EQ(Caption(CPaneliPodMain::IDC_TRACK_NUMBER), u"301/12");
    EXPECT_TRUE(m_ctl->Take().empty()) << "only the first index asks at once";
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

} // namespace
