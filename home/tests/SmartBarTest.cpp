// The smart bars on the virtual clock: showing, hiding and auto-hide with their notices, the touch
// areas and the key ids they press, skins that are missing or damaged, and the composed pictures.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Messages.h"
#include "gl/SkinFile.h"
#include "gl/testing/ImageCompare.h"
#include "home/SmartBar.h"
#include "platform/DDraw.h"
#include "platform/Log.h"
#include "platform/Metrics.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace fs = std::filesystem;

namespace {

// One message as NotifyProc received it. For a shown notice w is the index the bar got from Init
// and l is 1 for shown, 0 for hidden; for a command w is the bar to open and l is 1.
struct Notice {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// Global because a window procedure is a plain function without access to the fixture. It outlives
// a test, so SetUp empties it.
std::vector<Notice> g_notices;

// Keeps the two bar messages in order of arrival and lets DefWindowProc handle the others. Bars
// post their notices, so a test has to drain the message queue before it reads g_notices.
LRESULT NotifyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SMARTBAR_SHOWN || m == WM_SMARTBAR_CMD) {
        g_notices.push_back({m, w, l});
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A press has outside 0. For a release, outside tells that the finger left the button's area
// first. The equality operator lets a whole sequence be compared with one EXPECT_EQ, so missing,
// extra or reordered events fail too.
struct KeyEvent {
    bool press;
    DWORD id;
    BOOL outside;
    bool operator==(const KeyEvent& o) const {
        return press == o.press && id == o.id && outside == o.outside;
    }
};

// A bar whose key presses are recorded instead of reaching the key-event service.
template <class Bar> class Recording : public Bar {
  public:
    std::vector<KeyEvent> keys;
    // Filled by RecordingBanner only; it sits in the template so that both recordings are read
    // from the bar in the same way.
    std::vector<DWORD> requested;
    using Bar::m_rect;

  protected:
    void PressKey(DWORD id) override { keys.push_back({true, id, 0}); }
    void ReleaseKey(DWORD id, BOOL outside) override { keys.push_back({false, id, outside}); }
};

// Adds the banner's panel request to the recorded calls, so a tap can be checked without a page
// switch taking place.
class RecordingBanner : public Recording<CSmartBarTopBanner> {
  protected:
    void RequestPanel(DWORD id) override { requested.push_back(id); }
};

// Writes a skin file of solid-colour 4-byte records (R, G, B, A premultiplied).
struct SolidRecord {
    // w and h are in pixels; WriteSkin repeats the one colour w * h times.
    int id, w, h;
    uint8_t rgba[4];
};
// Lays out a zeroed header with the record count, then for each record 16 bytes of id, depth 4,
// width and height followed by its pixels. A negative claimedCount writes the true count; another
// value makes the header disagree with the data. cutBytes shortens the file from its end, so the
// last record suffers first.
void WriteSkin(const fs::path& path, const std::vector<SolidRecord>& recs, int claimedCount = -1,
               size_t cutBytes = 0) {
    std::vector<uint8_t> f(skinfile::kHeaderSize, 0);
    const uint32_t n =
        claimedCount < 0 ? static_cast<uint32_t>(recs.size()) : static_cast<uint32_t>(claimedCount);
    std::memcpy(&f[skinfile::kCountOffset], &n, 4);
    for (const SolidRecord& r : recs) {
        const int32_t hdr[4] = {r.id, 4, r.w, r.h};
        // An offset rather than a pointer, because the resize and the inserts below may move the
        // vector's storage. A 36 x 80 record takes 16 + 36 * 80 * 4 = 11536 bytes.
        const size_t at = f.size();
        f.resize(at + 16);
        std::memcpy(&f[at], hdr, 16);
        for (int i = 0; i < r.w * r.h; ++i)
            f.insert(f.end(), r.rgba, r.rgba + 4);
    }
    // cutBytes must not exceed the size built so far, or the unsigned subtraction wraps to a huge
    // value.
    f.resize(f.size() - cutBytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// Overlay pixel as 0xRRGGBBAA (premultiplied).
uint32_t OverlayPixel(IDirectDrawSurface* s, int x, int y) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    // The lock is read-only and must be paired with Unlock on the way out. A null surface or a
    // failed lock gives a marker value that differs from the colours the tests expect.
    if (!s || FAILED(s->Lock(nullptr, &d, DDLOCK_READONLY, nullptr))) return 0xDEADBEEF;
    // Rows are lPitch bytes apart, which may be more than width * 4, so y is never multiplied by
    // the width.
    const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4;
    // The surface stores blue, green, red, alpha in memory order; the shifts put red on top, so
    // opaque green reads as 0x00FF00FF.
    const uint32_t v = (uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8) | p[3];
    s->Unlock(nullptr);
    return v;
}

// Copies the whole surface into RGBA order for the picture comparison. When the surface is null or
// cannot be locked the image stays without pixels, which ExpectLooksLike catches by its width
// check.
gltest::Image OverlayImage(IDirectDrawSurface* s) {
    gltest::Image img;
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    if (!s || FAILED(s->Lock(nullptr, &d, DDLOCK_READONLY, nullptr))) return img;
    img.width = static_cast<int>(d.dwWidth);
    img.height = static_cast<int>(d.dwHeight);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4;
            img.rgba.insert(img.rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    s->Unlock(nullptr);
    return img;
}

// Gives each test a fresh unit directory with the five bar skins, an 800 x 480 screen and a window
// that collects notices. Time moves only when a test advances the clock, so timeouts can be
// checked to the millisecond.
class SmartBars : public ::testing::Test {
  protected:
    // The order matters: the window class is registered before a window of it is created, and the
    // skins are in the opened unit before a test calls Init on a bar.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"BarTestNotify", NotifyProc));
        plat::SetScreenSize(800, 480);
        char tmpl[] = "/tmp/smartbar-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so tmpl has to be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_TRUE(plat::OpenUnit(m_dir));
        m_skins = fs::path(m_dir) / "ResidentFlash" / "MirevoUI" / "Skins";
        fs::create_directories(m_skins);
        for (const char* f :
             {"skin_vol.skn", "Skin_phone.skn", "skin_media.skn", "Skin_drop.skn", "skin_topbanner.skn"})
            fs::copy_file(fs::path(MIREVO_BAR_SKINS_DIR) / f, m_skins / f,
                          fs::copy_options::overwrite_existing);
        m_notify =
            CreateWindowEx(0, u"BarTestNotify", u"n", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        g_notices.clear();
    }
    // Pending messages are delivered while the notify window still exists. The DirectDraw, overlay
    // and alignment settings are shared by the process, so they return to their defaults here for
    // tests that changed them.
    void TearDown() override {
        plattest::DrainMessages(true);
        DestroyWindow(m_notify);
        plat::SetDirectDrawAvailable(true);
        plat::SetOverlaySupported(true);
        plat::SetOverlayAlignSizeSrc(0);
        plat::CloseUnit();
        plat::UseRealClock();
        // With an error_code the removal reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Moves the clock in one step and then delivers what became due, so handlers see the time at
    // the end of the step. Tests that depend on when a tick is handled therefore call this in
    // small steps.
    void Run(uint64_t ms) {
        plat::AdvanceClock(ms);
        plattest::DrainMessages(true);
    }
    // Filters the notices down to shown and hidden ones, in order, as a copy that later messages
    // do not change.
    std::vector<Notice> Shown() {
        std::vector<Notice> v;
        for (const Notice& n : g_notices)
            if (n.msg == WM_SMARTBAR_SHOWN) v.push_back(n);
        return v;
    }

    std::string m_dir;
    fs::path m_skins;
    HWND m_notify = nullptr;
};

// ---- show, hide, auto-hide -----------------------------------------------------------------------

TEST_F(SmartBars, ShowPostsOneNoticeARepeatRestartsTheTimeoutAndTheBarHidesAfterIt) {
    CSmartBarVolume bar;
    bar.Init(nullptr, 0, m_notify, nullptr);
    ASSERT_TRUE(bar.HasSurfaces());
    EXPECT_EQ(bar.Show(TRUE, 4000), 1);
    plattest::DrainMessages(true);
    EXPECT_TRUE(bar.m_bShown);
    EXPECT_EQ(plat::ShownOverlayCount(), 1);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].w, 0u);
    EXPECT_EQ(Shown()[0].l, 1);

    Run(3000);
    EXPECT_EQ(bar.Show(TRUE, 4000), 1) << "a repeated show only restarts the timeout";
    // The second show was at 3000 ms, so this reaches 6999 ms, one short of the new end at 7000.
    Run(3999);
    EXPECT_TRUE(bar.m_bShown) << "4000 ms count from the second show";
    EXPECT_EQ(Shown().size(), 1u) << "no second shown notice";
    Run(1);
    EXPECT_FALSE(bar.m_bShown);
    EXPECT_EQ(plat::ShownOverlayCount(), 0);
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[1].l, 0);
    EXPECT_EQ(bar.GetOverlay(), nullptr) << "the overlay is released on hide";
}

TEST_F(SmartBars, AHiddenBarLeavesNoAutoHideTimerBehind) {
    CSmartBarMedia bar;
    bar.Init(nullptr, 2, m_notify, nullptr);
    // Covers a show with timeout 0 as well as an ordinary one, since both must leave no timer
    // after the hide.
    for (int timeout : {0, 4000}) {
        ASSERT_EQ(bar.Show(TRUE, timeout), 1);
        plattest::DrainMessages(true);
        ASSERT_EQ(bar.Show(FALSE, 5000), 1); // hidden by a tap before its timeout
        EXPECT_FALSE(bar.m_bShown);
        // Only the clock moves here, without delivering messages, so a timer still running would
        // be due and visible to the peek below.
        plat::AdvanceClock(5000);
        MSG m;
        EXPECT_FALSE(PeekMessage(&m, bar.GetWindow(), WM_TIMER, WM_TIMER, PM_NOREMOVE))
            << "timeout " << timeout << ": timer " << m.wParam << " still runs";
        plattest::DrainMessages(true);
    }
}

TEST_F(SmartBars, AnEarlyAutoHideTickDoesNotHideAndKeepAliveHoldsTheBar) {
    CSmartBarDrop bar;
    bar.Init(nullptr, 3, m_notify, nullptr);
    ASSERT_EQ(bar.Show(TRUE, 5000), 1);
    // The auto-hide timer delivered early (as a late one would be, 1 ms short).
    Run(1000);
    // Sent straight to the window, so it is handled at once, with 1000 of the 5000 ms passed. The
    // handler has to check the elapsed time and not trust the tick alone.
    SendMessage(bar.GetWindow(), WM_TIMER, TIMER_SMARTBAR_AUTOHIDE, 0);
    EXPECT_TRUE(bar.m_bShown);

    bar.m_bKeepAlive = 1;
    // 40 steps of 500 ms take the clock from 1000 to 21000 ms, four times the timeout.
    for (int i = 0; i < 40; ++i)
        Run(500);
    EXPECT_TRUE(bar.m_bShown) << "keep alive moves the show time on every refresh tick";
    // Released at 21000 ms: the ticks of the 5000 ms timer at 25000 (4000 ms after the last
    // refresh) and before leave it; the one at 30000 hides it.
    // Ticks are delivered on time here (small steps).
    bar.m_bKeepAlive = 0;
    // 89 steps of 100 ms end at 29900 ms, just before the tick that hides the bar.
    for (int i = 0; i < 89; ++i)
        Run(100);
    EXPECT_TRUE(bar.m_bShown);
    Run(100);
    EXPECT_FALSE(bar.m_bShown);
}

TEST_F(SmartBars, DisablingHidesWithANoticeAndRefusesShowsUntilEnabled) {
    CSmartBarPhone bar;
    bar.Init(nullptr, 1, m_notify, nullptr);
    // The endless timeout makes SetEnabled the only possible cause of the hide that follows.
    ASSERT_EQ(bar.Show(TRUE, 0xFFFFFFFF), 1);
    bar.SetEnabled(FALSE);
    plattest::DrainMessages(true);
    EXPECT_FALSE(bar.m_bShown);
    // One notice for the show and one for the hide; w is 1 because Init was given index 1.
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_EQ(Shown()[1].w, 1u);
    EXPECT_EQ(Shown()[1].l, 0);
    EXPECT_EQ(bar.Show(TRUE, 4000), 0);
    EXPECT_FALSE(bar.m_bShown);
    bar.SetEnabled(TRUE);
    EXPECT_EQ(bar.Show(TRUE, 4000), 1);
}

TEST_F(SmartBars, WithoutDirectDrawOrOverlaysABarNeverShowsAndPostsNothing) {
    plat::LogCapture log;
    plat::SetDirectDrawAvailable(false);
    CSmartBarVolume noDD;
    // Create is called directly to check its return value, which does not report the lack of
    // surfaces; HasSurfaces does.
    EXPECT_EQ(noDD.Create(nullptr, 0, m_notify, nullptr, 0, 0, 256, 256, 1, u"_SMARTBAR_VOLUME_", 0, 0, 0, 0),
              1)
        << "the result stays 1";
    EXPECT_FALSE(noDD.HasSurfaces());
    EXPECT_TRUE(log.Contains("no DirectDraw surfaces"));
    EXPECT_EQ(noDD.Show(TRUE, 4000), 0);
    noDD.SetVolume(20, 0); // setters still work
    EXPECT_EQ(noDD.m_iLevel, 20);

    plat::SetDirectDrawAvailable(true);
    plat::SetOverlaySupported(false);
    CSmartBarMedia noOverlay;
    noOverlay.Init(nullptr, 2, m_notify, nullptr);
    // The surfaces exist in this case, so the refusal comes from Show when no overlay can be had.
    EXPECT_TRUE(noOverlay.HasSurfaces());
    EXPECT_EQ(noOverlay.Show(TRUE, 4000), 0);
    EXPECT_FALSE(noOverlay.m_bShown);
    plattest::DrainMessages(true);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(SmartBars, OverlayWidthFollowsTheDriversSourceAlignment) {
    plat::SetOverlayAlignSizeSrc(64);
    CSmartBarDrop bar; // 36 wide
    bar.Init(nullptr, 3, m_notify, nullptr);
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    // The width of 36 is rounded up to the next multiple of 64.
    EXPECT_EQ(bar.m_rect.right, 64);
}

TEST_F(SmartBars, VolumeBarLevelsMuteAndTheEndlessTimeout) {
    CSmartBarVolume bar;
    bar.Init(nullptr, 0, m_notify, nullptr);
    bar.SetVolume(40, 1);
    // Levels stop at 32, so 40 is stored as 32.
    EXPECT_EQ(bar.m_iLevel, 32);
    bar.SetMute(TRUE);
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    EXPECT_EQ(bar.m_dwTimeout, 0xFFFFFFFFu) << "a muted bar shows without timeout";
    Run(60000);
    EXPECT_TRUE(bar.m_bShown);
    bar.SetMute(FALSE);
    bar.SetVolume(12, 0);
    // Unmuting and setting a level bring back a finite timeout. It counts from now and not from
    // the show 60 s earlier, or the bar would vanish at the first tick.
    EXPECT_EQ(bar.m_dwTimeout, 4000u);
    Run(3999);
    EXPECT_TRUE(bar.m_bShown);
    Run(1);
    EXPECT_FALSE(bar.m_bShown);
}

// ---- touch areas and key ids ---------------------------------------------------------------------

TEST_F(SmartBars, MediaButtonsPressTheirKeysWhereTheyAreDrawnAtAnyScreenHeight) {
    for (int h : {480, 600, 720}) {
        SCOPED_TRACE(h);
        plat::SetScreenSize(800, h);
        Recording<CSmartBarMedia> bar;
        bar.Init(nullptr, 2, m_notify, nullptr);
        // Centre of each drawn button: play/pause at (cx, H - (h113/2 + 70)), previous 80 to the
        // left, next 80 to the right (the buttons are 72 x 72 in the built skin).
        const int cx = (250 - 72) / 2 + 36, cy = h - (36 + 70) + 36;
        // At height 480 cx is 89 + 36 = 125 and cy is 480 - 106 + 36 = 410, so the three centres
        // lie at x 45, 125 and 205. The middle button gives key 80 when stopped and 81 when
        // playing; the outer two keep their keys in either state.
        struct Case {
            int x, y;
            BOOL playing;
            DWORD key;
        } cases[] = {{cx, cy, 0, 80}, {cx, cy, 1, 81}, {cx - 80, cy, 0, 83}, {cx + 80, cy, 1, 84}};
        for (const Case& c : cases) {
            bar.keys.clear();
            bar.m_bPlaying = c.playing;
            bar.OnTouchDown(POINT{c.x, c.y});
            bar.OnTouchUp(POINT{c.x, c.y});
            const std::vector<KeyEvent> want = {{true, c.key, 0}, {false, c.key, 0}};
            EXPECT_EQ(bar.keys, want) << c.x << "," << c.y;
        }
        bar.keys.clear();
        bar.OnTouchDown(POINT{125, 100}); // the text lines: no button
        EXPECT_TRUE(bar.keys.empty());
    }
}

// A media bar that counts its compositions.
class CountingMediaBar : public Recording<CSmartBarMedia> {
  public:
    // Counts calls of Draw, so a test can tell a refresh tick that composed from one that found
    // nothing to do.
    int draws = 0;
    void Draw() override {
        ++draws;
        CSmartBarMedia::Draw();
    }
};

// The pages write the bar's fields, its dirty flag and its show time directly; the bar's own refresh
// and auto-hide read those very members.
TEST_F(SmartBars, MediaBarWritesOfThePagesRedrawItAndRestartItsDelay) {
    CountingMediaBar bar;
    bar.Init(nullptr, 2, m_notify, nullptr);
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    plattest::DrainMessages(true);
    // The count is 1 right after the show, before the clock has moved.
    ASSERT_EQ(bar.draws, 1) << "the first picture at once";
    Run(100);
    EXPECT_EQ(bar.draws, 1) << "nothing changed, nothing composed";

    // A page's change of what plays, as the radio and media pages write it.
    bar.m_iKind = 4;
    bar.m_strTitle.SetText(u"FM1");
    bar.m_bDirty = 1;
    Run(60);
    EXPECT_EQ(bar.draws, 2) << "the next refresh tick composes the change";
    EXPECT_FALSE(bar.m_bDirty);

    // A press on a button shows its pressed look.
    const RECT next = bar.AreaOf(2);
    bar.OnTouchDown(POINT{(next.left + next.right) / 2, (next.top + next.bottom) / 2});
    Run(60);
    EXPECT_EQ(bar.draws, 3);
    bar.OnTouchUp(POINT{(next.left + next.right) / 2, (next.top + next.bottom) / 2});
    Run(60);
    EXPECT_EQ(bar.draws, 4) << "and its release the normal look";

    // Shown at 0 for 4 s; a page restarts the delay at 3 s: the bar stays up past 4 s.
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    // Small steps let the refresh and auto-hide ticks be handled near their due times.
    for (int t = 0; t < 3000; t += 100)
        Run(100);
    bar.m_dwShowTime = GetTickCount();
    for (int t = 3000; t < 6900; t += 100)
        Run(100);
    EXPECT_TRUE(bar.m_bShown) << "4000 ms count from the page's write at 3000 ms";
    // The loop runs past 8000 ms because hiding waits for a tick: the one at 4000 finds only 1000
    // ms since the write, the one at 8000 finds 5000.
    for (int t = 6900; t < 8100; t += 100)
        Run(100);
    EXPECT_FALSE(bar.m_bShown) << "hidden at the auto-hide tick after 7000 ms";
}

TEST_F(SmartBars, MediaNextReleasedOutsideItsAreaReleasesWithTheOutsideFlag) {
    Recording<CSmartBarMedia> bar;
    bar.Init(nullptr, 2, m_notify, nullptr);
    const RECT next = bar.AreaOf(2);
    bar.OnTouchDown(POINT{(next.left + next.right) / 2, (next.top + next.bottom) / 2});
    // Same column but y 10, far above the button. The key is still released exactly once, so no
    // press is left open.
    bar.OnTouchUp(POINT{(next.left + next.right) / 2, 10});
    const std::vector<KeyEvent> want = {{true, 84, 0}, {false, 84, 1}};
    EXPECT_EQ(bar.keys, want);
}

TEST_F(SmartBars, PhoneButtonsPressTheKeyOfTheirState) {
    Recording<CSmartBarPhone> bar;
    bar.Init(nullptr, 1, m_notify, nullptr);
    // Buttons 160 x 80 at the left and right edges, vertically centred in the bar at H - 100.
    const POINT left{80, 430}, right{720, 430}, middle{400, 430};
    // The same area presses different keys by call state: the left one gives 75 in state 1 but 77
    // in states 2 and 3. State 0 and the gap between the buttons give none.
    struct Case {
        int state;
        POINT at;
        DWORD key; // 0: none
    } cases[] = {{1, left, 75},  {1, right, 76}, {2, left, 77}, {3, left, 77},
                 {3, right, 76}, {1, middle, 0}, {0, left, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        bar.keys.clear();
        bar.SetCallState(c.state);
        bar.OnTouchDown(c.at);
        bar.OnTouchUp(c.at);
        std::vector<KeyEvent> want;
        if (c.key) want = {{true, c.key, 0}, {false, c.key, 0}};
        EXPECT_EQ(bar.keys, want) << c.at.x;
    }
    bar.keys.clear();
    bar.SetCallState(1);
    bar.OnTouchDown(right);
    // This point lies above the bar, whose top is at 380. The release goes to the key that was
    // pressed, not to what is under the finger.
    bar.OnTouchUp(POINT{400, 300});
    const std::vector<KeyEvent> outside = {{true, 76, 0}, {false, 76, 1}};
    EXPECT_EQ(bar.keys, outside);
}

TEST_F(SmartBars, DropTabOpensTheMediaBarOnlyOnATapShorterThanASecond) {
    CSmartBarDrop bar;
    bar.Init(nullptr, 3, m_notify, nullptr);
    // The tab is 36 x 80 with its top at 480 / 2 + 64 = 304, so this is its centre, (18, 344).
    const POINT tab{18, 480 / 2 + 64 + 40};
    struct Case {
        uint64_t holdMs;
        bool opens;
    } cases[] = {{100, true}, {999, true}, {1000, false}, {2500, false}};
    // 999 and 1000 ms pin the limit: a hold of exactly one second no longer counts as a tap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdMs);
        g_notices.clear();
        bar.OnTouchDown(tab);
        Run(c.holdMs);
        bar.OnTouchUp(tab);
        plattest::DrainMessages(true);
        std::vector<Notice> cmds;
        for (const Notice& n : g_notices)
            if (n.msg == WM_SMARTBAR_CMD) cmds.push_back(n);
        ASSERT_EQ(cmds.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            // 2 is the index the media bar is given in these tests, and 1 asks for it to be shown.
            EXPECT_EQ(cmds[0].w, 2u);
            EXPECT_EQ(cmds[0].l, 1);
        }
    }
    g_notices.clear();
    bar.OnTouchDown(POINT{200, 300}); // beside the tab
    bar.OnTouchUp(POINT{200, 300});
    plattest::DrainMessages(true);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(SmartBars, BannerTapOpensItsTargetAndHidesWithOrWithoutOne) {
    plat::LogCapture log;
    RecordingBanner bar;
    bar.Init(nullptr, 5, m_notify, nullptr);
    bar.SetText(u"Apple CarPlay Connected");
    ASSERT_EQ(bar.Show(TRUE, 10000), 1);
    bar.OnTouchDown(POINT{400, 60});
    // A finger on the banner holds it open; the release ends that hold and hides the banner.
    EXPECT_TRUE(bar.m_bKeepAlive);
    bar.OnTouchUp(POINT{400, 60});
    EXPECT_TRUE(bar.requested.empty()) << "no target";
    EXPECT_FALSE(bar.m_bShown);
    EXPECT_FALSE(bar.m_bKeepAlive);
    EXPECT_TRUE(log.Contains("**CSmartBarTopBanner::OnTouchDown :400,60"));

    bar.SetTargetPanel(0xEFFFF);
    // The first tap hid the banner, so it must be shown again before the second.
    ASSERT_EQ(bar.Show(TRUE, 10000), 1);
    bar.OnTouchDown(POINT{400, 60});
    bar.OnTouchUp(POINT{400, 60});
    EXPECT_EQ(bar.requested, std::vector<DWORD>{0xEFFFF});
    EXPECT_FALSE(bar.m_bShown);
    bar.requested.clear();
    bar.OnTouchDown(POINT{400, 300}); // below the banner
    bar.OnTouchUp(POINT{400, 300});
    EXPECT_TRUE(bar.requested.empty());
}

// ---- skins ---------------------------------------------------------------------------------------

TEST_F(SmartBars, AMissingOrForeignSkinLeavesABarThatDrawsNothingAndLogs) {
    plat::LogCapture log;
    // Removed before Init, which is where the bar loads its skin and logs the failure.
    fs::remove(m_skins / "skin_vol.skn");
    CSmartBarVolume missing;
    missing.Init(nullptr, 0, m_notify, nullptr);
    EXPECT_TRUE(log.Contains("cannot open"));
    EXPECT_FALSE(missing.HasSkin());
    ASSERT_EQ(missing.Show(TRUE, 4000), 1);
    missing.Draw();
    EXPECT_EQ(OverlayPixel(missing.GetOverlay(), 128, 75), 0u) << "not even the level text";

    // Records of other depths and ids only.
    WriteSkin(m_skins / "Skin_drop.skn", {{7, 4, 4, {255, 0, 0, 255}}});
    std::ofstream(m_skins / "skin_topbanner.skn") << "not a skin";
    // Drops the lines about the missing volume skin, so the checks below can only match the two
    // damaged files.
    log.Clear();
    CSmartBarDrop foreign;
    foreign.Init(nullptr, 3, m_notify, nullptr);
    CSmartBarTopBanner junk;
    junk.Init(nullptr, 5, m_notify, nullptr);
    EXPECT_FALSE(foreign.HasSkin());
    EXPECT_FALSE(junk.HasSkin());
    // A well-formed file without a usable record and a file that is no skin at all are logged
    // differently, so the log tells which case occurred.
    EXPECT_TRUE(log.Contains("holds no image of this bar"));
    EXPECT_TRUE(log.Contains("is no skin file"));
}

TEST_F(SmartBars, ASkinWhoseCountExceedsItsDataLoadsTheCompleteRecords) {
    plat::LogCapture log;
    // Tab normal (green) complete; the pressed record cut short; a count of 5.
    WriteSkin(m_skins / "Skin_drop.skn", {{1, 36, 80, {0, 255, 0, 255}}, {2, 36, 80, {255, 0, 0, 255}}}, 5,
              100);
    CSmartBarDrop bar;
    bar.Init(nullptr, 3, m_notify, nullptr);
    EXPECT_TRUE(bar.HasSkin());
    // Records count from 0, so record 1 is the second: its 16-byte header is whole, but only 11420
    // of its 11520 pixel bytes are left.
    EXPECT_TRUE(log.Contains("ends inside record 1 of 5"));
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    EXPECT_EQ(OverlayPixel(bar.GetOverlay(), 10, 40), 0x00FF00FFu);
    // Pressed has no image: the tab area stays empty rather than showing garbage.
    bar.OnTouchDown(POINT{10, 480 / 2 + 64 + 40});
    // Composes at once instead of waiting for a refresh tick. Overlay row 40 is the touched screen
    // row, 344 - 304.
    bar.Draw();
    EXPECT_EQ(OverlayPixel(bar.GetOverlay(), 10, 40), 0u);
}

TEST_F(SmartBars, VolumeFillIsCutToTheLevel) {
    // Track blue 200 x 16, fill red 200 x 16, background transparent.
    WriteSkin(
        m_skins / "skin_vol.skn",
        {{55, 256, 256, {0, 0, 0, 0}}, {52, 200, 16, {0, 0, 255, 255}}, {53, 200, 16, {255, 0, 0, 255}}});
    CSmartBarVolume bar;
    bar.Init(nullptr, 0, m_notify, nullptr);
    ASSERT_EQ(bar.Show(TRUE, 4000), 1);
    // The cut rounds down: level 31 gives 200 * 31 / 32 = 193.75, so 193 columns. Level 40 is
    // limited to 32 and fills all 200.
    struct Case {
        int level;
        int cut; // 200 * level / 32
    } cases[] = {{0, 0}, {8, 50}, {31, 193}, {40, 200}};
    // The track starts at row 256 - 16 - 56 = 184 and is 16 high, so row 192 is its middle. The 28
    // used below is its left edge, (256 - 200) / 2.
    const int ty = 256 - 16 - 56 + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        bar.SetVolume(c.level, 0);
        bar.Draw();
        // At level 0 there is no filled column to look at, and at a full bar there is no track
        // column after the fill. Otherwise the last red and the first blue column are neighbours,
        // which fixes the cut exactly.
        if (c.cut > 0) {
            EXPECT_EQ(OverlayPixel(bar.GetOverlay(), 28 + c.cut - 1, ty), 0xFF0000FFu);
        }
        if (c.cut < 200) {
            EXPECT_EQ(OverlayPixel(bar.GetOverlay(), 28 + c.cut, ty), 0x0000FFFFu);
        }
    }
}

// ---- composed pictures ---------------------------------------------------------------------------

void ExpectLooksLike(IDirectDrawSurface* overlay, const std::string& name) {
    const gltest::Image actual = OverlayImage(overlay);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next picture.
    ASSERT_GT(actual.width, 0);
    const std::string ref = std::string(MIREVO_HOME_REF_DIR) + "/" + name + ".png";
    // Setting the variable to any value rewrites the reference first, and the comparison below
    // then runs against the file just written.
    if (getenv("MIREVO_UPDATE_REFS")) {
        ASSERT_TRUE(gltest::WritePng(ref, actual));
    }
    gltest::Image expected;
    ASSERT_TRUE(gltest::ReadPng(ref, expected)) << ref;
    // Text rasterisation may differ slightly between FreeType versions.
    EXPECT_TRUE(gltest::ImagesMatch(actual, expected, 24, 0.01, "/tmp/" + name + "-actual.png")) << name;
}

TEST_F(SmartBars, EachBarComposesItsReferencePicture) {
    CSmartBarVolume vol;
    vol.Init(nullptr, 0, m_notify, nullptr);
    // Values are set before Show, because Show composes the first picture. The overlay is fetched
    // after it, since it is released on hide.
    vol.SetVolume(20, 0);
    ASSERT_EQ(vol.Show(TRUE, 4000), 1);
    ExpectLooksLike(vol.GetOverlay(), "bar-volume-20");
    vol.SetMute(TRUE);
    vol.SetVolume(0, 2);
    // The bar is already shown, so the new values reach the overlay only through a further
    // composition.
    vol.Draw();
    ExpectLooksLike(vol.GetOverlay(), "bar-volume-muted-call");

    CSmartBarPhone phone;
    phone.Init(nullptr, 1, m_notify, nullptr);
    phone.SetCallState(1);
    phone.SetCallerText(u"Anna 0171 555");
    ASSERT_EQ(phone.Show(TRUE, 4000), 1);
    ExpectLooksLike(phone.GetOverlay(), "bar-phone-incoming");

    CSmartBarMedia media;
    media.Init(nullptr, 2, m_notify, nullptr);
    media.m_iKind = 4;
    media.m_bPlaying = 1;
    media.m_strTitle.Assign(u"FM 3");
    media.m_strArtist.Assign(u"101.10");
    ASSERT_EQ(media.Show(TRUE, 4000), 1);
    ExpectLooksLike(media.GetOverlay(), "bar-media-radio");

    CSmartBarDrop drop;
    drop.Init(nullptr, 3, m_notify, nullptr);
    ASSERT_EQ(drop.Show(TRUE, 4000), 1);
    ExpectLooksLike(drop.GetOverlay(), "bar-drop");

    CSmartBarTopBanner banner;
    banner.Init(nullptr, 5, m_notify, nullptr);
    banner.SetText(u"Android Auto Connected");
    ASSERT_EQ(banner.Show(TRUE, 10000), 1);
    ExpectLooksLike(banner.GetOverlay(), "bar-banner");
}

TEST_F(SmartBars, ShownBarsComposeOverTheScreenAtTheirRectangles) {
    CSmartBarVolume vol;
    vol.Init(nullptr, 0, m_notify, nullptr);
    ASSERT_EQ(vol.Show(TRUE, 4000), 1);
    std::vector<uint8_t> screen(800 * 480 * 4);
    for (size_t i = 0; i < screen.size(); i += 4) {
        screen[i + 2] = 200; // blue screen
        screen[i + 3] = 255;
    }
    plat::ComposeOverlaysOnto(screen, 800, 480);
    const uint32_t bar = OverlayPixel(vol.GetOverlay(), 128, 20);
    // The 256 x 256 bar is centred on the screen, so its top left is at (272, 112) and bar pixel
    // (128, 20) lands on screen pixel (400, 132).
    const uint8_t* inside = &screen[(static_cast<size_t>(240 - 128 + 20) * 800 + 400) * 4];
    const uint8_t a = bar & 0xFF;
    // Premultiplied over: bar + screen * (1 - alpha).
    EXPECT_NEAR(inside[0], (bar >> 24), 1);
    // Blue at alpha 0 stays 200, and at alpha 255 only the bar's own blue is left. The tolerance
    // of 1 allows for rounding in the integer division.
    EXPECT_NEAR(inside[2], ((bar >> 8) & 0xFF) + 200 * (255 - a) / 255, 1);
    // Screen pixel (20, 20) lies outside the bar's rectangle and must keep its blue.
    const uint8_t* outside = &screen[(static_cast<size_t>(20) * 800 + 20) * 4];
    EXPECT_EQ(outside[2], 200);
    EXPECT_EQ(outside[0], 0);
}

} // namespace
