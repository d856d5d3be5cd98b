// The media and radio tiles: what each operation shows, and what the media tile's play and pause
// buttons ask of the program for each device, source and video mode.
#include <string>
#include <vector>

#include "HomeFixtures.h"
#include "gl/tests/RefImages.h"
#include "home/WidgetMediaCore.h"
#include "home/WidgetRadioCore.h"
#include "platform/Text.h"

namespace {

// One message as the recording window got it, so that a test can compare the id and both
// parameters.
struct Sent {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// Global because a window procedure is a plain function with no access to the fixture. It outlives
// a test, so SetUp empties it, and the tests clear it again just before the action they measure.
std::vector<Sent> g_sent;

// Keeps the four command messages in order of arrival and answers 0. The tests read g_sent right
// after a click without dispatching anything, so commands have to reach this procedure directly;
// page switches are posted and wait in the queue for PeekMessage.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SWITCH_AUDIO_SRC || m == WM_MEDIA_PLAYER_CMD || m == WM_BLUETOOTH_CMD || m == WM_IPOD_CMD) {
        g_sent.push_back({m, w, l});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

std::string U8(const WCHAR* w) {
    return w ? plat::ToUtf8(w) : std::string("(null)");
}

// Puts a second window in the place of the UI window, so that what a tile asks of the program can
// be read back: commands from g_sent, page switches from RecSwitches.
class TileTest : public hometest::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"TileTestUI";
        RegisterClass(&wc);
        m_rec = CreateWindowEx(0, u"TileTestUI", u"rec", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_rec);
        // Tiles are created with m_hWnd, yet their commands and page switches are looked for at
        // m_rec, so the global has to point there before a tile acts.
        g_hUIWnd = m_rec;
        g_sent.clear();
    }
    void TearDown() override {
        // Put back first, so that the global does not name a destroyed window while the base class
        // cleans up.
        g_hUIWnd = m_hWnd;
        // Page switches were posted to the recording window.
        MSG m;
        // The receiver owns the request that TakePanelSwitchRequest returns, so leftovers are
        // freed before the window goes. A null needs no check here, as deleting null does nothing.
        while (PeekMessage(&m, m_rec, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE))
            delete TakePanelSwitchRequest(m.lParam);
        DestroyWindow(m_rec);
        HomeTest::TearDown();
    }
    // Takes the page switches posted since the last call, oldest first, and frees the requests
    // once their fields are copied. It empties the queue, so a test can also call it just to
    // discard earlier switches.
    std::vector<hometest::Switch> RecSwitches() {
        std::vector<hometest::Switch> out;
        MSG m;
        while (PeekMessage(&m, m_rec, WM_SWITCH_PAGE, WM_SWITCH_PAGE, PM_REMOVE)) {
            PanelSwitchRequest* r = TakePanelSwitchRequest(m.lParam);
            if (!r) continue;
            out.push_back({r->idClass, r->idPage, r->idAni, r->iParam, r->lpParam, r->dwParam});
            delete r;
        }
        return out;
    }
    // ASSERT_TRUE leaves just this function, not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to stop when the tile could not be created.
    template <class T> void Make(T& tile, int type) {
        ASSERT_TRUE(tile.Create(type, 399, 210, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                nullptr, 0));
    }
    HWND m_rec = nullptr;
};

// Packs a number into the pointer argument itself. Controls 207 and 390 get their SET value this
// way, while 138 and 391 are given the address of an int, and a GET needs an address to write
// into. Mixing the two forms up would make a tile read a small number as an address.
void* Value(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST_F(TileTest, MediaTileShowsTheDeviceTextsAndButtons) {
    CWidgetMediaCore tile;
    ASSERT_NO_FATAL_FAILURE(Make(tile, 60));
    EXPECT_EQ("Media", U8(tile.DeviceLabel()));
    EXPECT_TRUE(tile.IsPlayShown());
    EXPECT_FALSE(tile.IsPauseShown());
    // Devices 0 and 7 share the general label, but the number is kept as given: after 7, both
    // GetClickValue and the GET operation return 7, not 0.
    const struct {
        int device;
        const char* label;
    } devices[] = {{6, "iPod"},  {8, "USB"},  {9, "SD1"},   {11, "BT"},
                   {14, "USB2"}, {15, "SD2"}, {0, "Media"}, {7, "Media"}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.device);
        tile.OperateControl(207, WIDGET_OP_SET, Value(d.device));
        EXPECT_EQ(d.label, U8(tile.DeviceLabel()));
        EXPECT_EQ(d.device, tile.GetClickValue());
        // -1 is no device in the table, so a GET that wrote nothing would fail even for device 0.
        int read = -1;
        tile.OperateControl(207, WIDGET_OP_GET, &read);
        EXPECT_EQ(d.device, read);
    }
    // Texts are copies; a null text empties the line.
    std::u16string title = u"A very long title that cannot fit on the tile's first line at all";
    tile.OperateControl(130, WIDGET_OP_TEXT, title.data());
    tile.OperateControl(129, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"Artist"));
    title[0] = u'X';
    EXPECT_EQ("A very long title that cannot fit on the tile's first line at all", U8(tile.FirstText()));
    // FirstText keeps the whole title, FirstCaption its shortened form. The title has 65
    // characters, so a caption under 60 that ends in three dots has been cut.
    const std::string shown = U8(tile.FirstCaption());
    EXPECT_LT(shown.size(), 60u);
    EXPECT_EQ("...", shown.substr(shown.size() - 3));
    EXPECT_EQ("Artist", U8(tile.SecondCaption()));
    tile.OperateControl(129, WIDGET_OP_TEXT, nullptr);
    EXPECT_EQ("", U8(tile.SecondText()));
    EXPECT_EQ("", U8(tile.SecondCaption()));
    // Play and pause: shown (16) and enabled (17) one by one.
    int on = 1, off = 0;
    tile.OperateControl(121, WIDGET_OP_PLUGIN, &off);
    tile.OperateControl(165, WIDGET_OP_PLUGIN, &on);
    EXPECT_FALSE(tile.IsPlayShown());
    EXPECT_TRUE(tile.IsPauseShown());
    // Disabling pause must leave play enabled, even though play is hidden at this point.
    tile.OperateControl(165, WIDGET_OP_ENABLE, &off);
    EXPECT_FALSE(tile.IsPauseEnabled());
    EXPECT_TRUE(tile.IsPlayEnabled());
    // Control 138: 16 switches the video mode (0 = video), 3 keeps a value.
    tile.OperateControl(207, WIDGET_OP_SET, Value(8));
    // Device and mode together decide the picture, so a device other than Bluetooth is set before
    // video mode goes on.
    tile.OperateControl(138, WIDGET_OP_PLUGIN, &off);
    tile.Render();
    EXPECT_TRUE(tile.IsVideoMode());
    EXPECT_TRUE(tile.IsVideoPictureShown());
    EXPECT_FALSE(tile.IsMusicPictureShown());
    // Bluetooth always shows the music picture.
    tile.OperateControl(207, WIDGET_OP_SET, Value(11));
    // Video mode is still on from control 138, so the music picture here is due to the device
    // alone.
    tile.Render();
    EXPECT_TRUE(tile.IsMusicPictureShown());
    EXPECT_FALSE(tile.IsVideoPictureShown());
    tile.OperateControl(138, WIDGET_OP_PLUGIN, &on);
    EXPECT_FALSE(tile.IsVideoMode());
    tile.OperateControl(138, WIDGET_OP_SET, &on);
    EXPECT_EQ(1, tile.GetControl138Value());
}

// An Arabic title and artist in the English interface read right to left, their letters joined;
// a title too long for the line is cut at its reading end.
TEST_F(TileTest, MediaTileShowsArabicTextsInTheEnglishInterface) {
    CWidgetMediaCore tile;
    ASSERT_NO_FATAL_FAILURE(Make(tile, 60));
    tile.OperateControl(207, WIDGET_OP_SET, Value(8));
    // "Songs of Fairuz from the concert in Beirut", "Fairuz".
    std::u16string title = u"\u0623\u063A\u0627\u0646\u064A \u0641\u064A\u0631\u0648\u0632 \u0645\u0646 "
                           u"\u062D\u0641\u0644\u0629 \u0628\u064A\u0631\u0648\u062A";
    tile.OperateControl(130, WIDGET_OP_TEXT, title.data());
    tile.OperateControl(129, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"\u0641\u064A\u0631\u0648\u0632"));
    // The screen is cleared before each frame, so the picture compared is the last frame by itself
    // and not three drawn over one another.
    for (int i = 0; i < 3; ++i) {
        Clear();
        tile.Render();
    }
    reftest::ExpectMatchesReference(m_gl.ReadImage(), "tile_media_arabic_en");
}

TEST_F(TileTest, MediaTilePlayAndPauseActInPlaceOrOpenThePage) {
    // The first fields set the scene: the tile's device, the class of the current source, the
    // media category and the button clicked (121 play, 165 pause). A msg of 0 means that no
    // command is expected.
    struct Row {
        const char* what;
        int device, srcClass, category, button;
        // Expected: the audio source switch first, then the command (msg, param) or a page switch.
        bool audio;
        UINT msg;
        WPARAM cmd;
        LPARAM param;
        hometest::Switch page;
    };
    // A negative idClass marks a row that must not switch the page.
    const hometest::Switch none{-1, 0, 0, 0, nullptr, 0};
    // Play acts in place when the current source already fits the device: 11 with class 4 sends a
    // command, 11 with class 2 opens page {4, 2}. For USB the category counts too, as 2 opens the
    // media page. Pause does not depend on these: it goes out for USB in category 2 and for
    // Bluetooth under class 3, with no audio switch before it.
    const Row rows[] = {
        {"USB2 playing from media, music", 14, 2, 1, 121, true, WM_MEDIA_PLAYER_CMD, 4, 1, none},
        {"USB from media, video opens the page", 8, 2, 2, 121, false, 0, 0, 0, {2, 0, 7, -1, nullptr, 1}},
        {"SD1 while the radio plays opens the page", 9, 3, 1, 121, false, 0, 0, 0, {2, 0, 7, -1, nullptr, 1}},
        {"no device opens the media page", 0, 2, 1, 121, false, 0, 0, 0, {2, 0, 7, -1, nullptr, 1}},
        {"Bluetooth from Bluetooth", 11, 4, 1, 121, true, WM_BLUETOOTH_CMD, 3, 1, none},
        {"Bluetooth from media opens its page", 11, 2, 1, 121, false, 0, 0, 0, {4, 2, 7, -1, nullptr, 1}},
        {"iPod from iPod", 6, 13, 1, 121, true, WM_IPOD_CMD, 2, 1, none},
        {"iPod from media opens its page", 6, 2, 1, 121, false, 0, 0, 0, {13, 0, 7, -1, nullptr, 1}},
        {"pause USB", 8, 2, 2, 165, false, WM_MEDIA_PLAYER_CMD, 4, 2, none},
        {"pause Bluetooth", 11, 3, 1, 165, false, WM_BLUETOOTH_CMD, 3, 2, none},
        {"pause iPod", 6, 3, 1, 165, false, WM_IPOD_CMD, 2, 2, none},
        {"pause without a device does nothing", 0, 2, 1, 165, false, 0, 0, 0, none},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        m_settings->SetWord(Settings::idMediaCategory, static_cast<DWORD>(r.category));
        // The source class sits above the low 16 bits, so class 13 is stored as 0xD0000.
        m_settings->SetWord(Settings::idCurSRC, static_cast<DWORD>(r.srcClass) << 16);
        CWidgetMediaCore tile;
        ASSERT_NO_FATAL_FAILURE(Make(tile, 60));
        tile.OperateControl(207, WIDGET_OP_SET, Value(r.device));
        // Whatever creating the tile or choosing its device caused is dropped here, so the checks
        // below count the click's effects alone.
        g_sent.clear();
        RecSwitches();
        tile.HandleControlMSG(r.button, NOTIFY_CLICK, 0);
        // Counts the messages accounted for so far. Comparing it with the size of g_sent at the
        // end catches an extra command as well as a missing one.
        size_t i = 0;
        if (r.audio) {
            ASSERT_LT(i, g_sent.size());
            EXPECT_EQ(static_cast<UINT>(WM_SWITCH_AUDIO_SRC), g_sent[i].msg);
            EXPECT_EQ(1u, g_sent[i].w);
            // The three parts add up to 0x1019001: 1 in the low byte, 400 (0x190) from bit 8 and 1
            // from bit 24.
            EXPECT_EQ(1 + 400 * 256 + 0x1000000, g_sent[i].l); // flag 1, 400 ms, mode 1
            ++i;
        }
        if (r.msg) {
            ASSERT_LT(i, g_sent.size());
            EXPECT_EQ(r.msg, g_sent[i].msg);
            EXPECT_EQ(r.cmd, g_sent[i].w);
            EXPECT_EQ(r.param, g_sent[i].l);
            ++i;
        }
        EXPECT_EQ(i, g_sent.size());
        const std::vector<hometest::Switch> got = RecSwitches();
        if (r.page.idClass < 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(1u, got.size());
            hometest::Switch want = r.page;
            // The switch carries the address of the tile that asked for it, which is not known
            // when the table is built.
            want.lpParam = &tile;
            EXPECT_EQ(want, got[0]);
        }
    }
}

TEST_F(TileTest, MediaTileButtonsWorkByTouch) {
    // Class 2 with a USB device lets play act in place, so commands are expected here and not a
    // page switch.
    m_settings->SetWord(Settings::idCurSRC, 0x20000);
    CWidgetMediaCore tile;
    ASSERT_NO_FATAL_FAILURE(Make(tile, 60));
    tile.SetPos(0, 0, 0, FALSE);
    tile.OperateControl(207, WIDGET_OP_SET, Value(8));
    RECT r;
    tile.PlayButton().GetRect(&r);
    const POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    g_sent.clear();
    EXPECT_TRUE(tile.OnTouchDown(pt));
    plat::AdvanceClock(100);
    tile.OnTouchUp(pt);
    // The click may take some frames to come through after the release. The loop allows 60 frames
    // of 20 ms, 1200 ms on the virtual clock, and ends as soon as a message arrives.
    for (int i = 0; i < 60 && g_sent.empty(); ++i) {
        plat::AdvanceClock(20);
        tile.Render();
    }
    // The player command is the second message, behind the audio source switch, as in the table of
    // the test before.
    ASSERT_EQ(2u, g_sent.size());
    EXPECT_EQ(static_cast<UINT>(WM_MEDIA_PLAYER_CMD), g_sent[1].msg);
    EXPECT_EQ(4u, g_sent[1].w);
    EXPECT_EQ(1, g_sent[1].l);
    // The tile's own click does not come with the button's.
    EXPECT_TRUE(RecSwitches().empty());
    // A disabled button (a call) takes no touch.
    int off = 0;
    tile.OperateControl(121, WIDGET_OP_ENABLE, &off);
    g_sent.clear();
    tile.OnTouchDown(pt);
    tile.OnTouchUp(pt);
    for (int i = 0; i < 30; ++i)
        tile.Render();
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(TileTest, RadioTileTitleFrequencyAndStation) {
    CWidgetRadioCore tile;
    ASSERT_NO_FATAL_FAILURE(Make(tile, 61));
    EXPECT_EQ("FM Radio", U8(tile.TitleCaption()));
    EXPECT_EQ("87.50MHz", U8(tile.FrequencyCaption()));
    EXPECT_FALSE(tile.IsStationShown());
    // Taken while no station is shown. It is the base for both checks below: 11 less with a
    // station name, the same value again without one.
    const float top83 = tile.FrequencyLine().GetOriginY();
    tile.OperateControl(301, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"101.30"));
    EXPECT_EQ("101.30MHz", U8(tile.FrequencyCaption()));
    // A unit change alone keeps the digits, with no space between.
    tile.OperateControl(321, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"KHz"));
    EXPECT_EQ("101.30KHz", U8(tile.FrequencyCaption()));
    tile.OperateControl(321, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"MHz"));
    // A station name makes the frequency the small white line, 11 px lower.
    tile.OperateControl(379, WIDGET_OP_TEXT, const_cast<WCHAR*>(u"RADIO ONE"));
    EXPECT_TRUE(tile.IsStationShown());
    EXPECT_EQ("RADIO ONE", U8(tile.StationCaption()));
    EXPECT_FLOAT_EQ(top83 - 11.0f, tile.FrequencyLine().GetOriginY());
    tile.OperateControl(379, WIDGET_OP_TEXT, const_cast<WCHAR*>(u""));
    EXPECT_FALSE(tile.IsStationShown());
    EXPECT_FLOAT_EQ(top83, tile.FrequencyLine().GetOriginY());
    tile.OperateControl(379, WIDGET_OP_TEXT, nullptr);
    EXPECT_FALSE(tile.IsStationShown());
    // Kind and band make the title.
    int am = 1, fm = 0;
    // Control 391 reads the band through the pointer: 1 gives AM and 0 gives FM.
    tile.OperateControl(391, WIDGET_OP_SET, &am);
    EXPECT_EQ("AM Radio", U8(tile.TitleCaption()));
    // Kind 21 takes over the title whatever the band is, here AM.
    tile.OperateControl(390, WIDGET_OP_SET, Value(21));
    EXPECT_EQ("DAB Radio", U8(tile.TitleCaption()));
    int kind = 0;
    tile.OperateControl(390, WIDGET_OP_GET, &kind);
    EXPECT_EQ(21, kind);
    tile.OperateControl(390, WIDGET_OP_GET, nullptr); // nothing to write into
    // While DAB, the band is kept but the title stays.
    tile.OperateControl(391, WIDGET_OP_SET, &fm);
    EXPECT_EQ("DAB Radio", U8(tile.TitleCaption()));
    EXPECT_EQ(0, tile.GetBand());
    // Kind 3 goes back to a title made from the band. The band became 0 while DAB was showing, so
    // the title is FM and not the earlier AM.
    tile.OperateControl(390, WIDGET_OP_SET, Value(3));
    EXPECT_EQ("FM Radio", U8(tile.TitleCaption()));
    // Another kind changes no title; the radio page's other controls are ignored.
    tile.OperateControl(390, WIDGET_OP_SET, Value(5));
    EXPECT_EQ("FM Radio", U8(tile.TitleCaption()));
    // The value sent is 1, so if either control were taken for the kind, the type checked below
    // would no longer be 5.
    tile.OperateControl(346, 16, &am);
    tile.OperateControl(354, 16, &am);
    tile.Render();
    // The last kind set is stored even though it left the title as it was.
    EXPECT_EQ(5, tile.GetWidgetType());
}

} // namespace
