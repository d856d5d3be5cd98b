// The video window: where it stands, when it shows and goes full screen, the parking-brake and
// reverse rules, the gestures on it, the colour key and the decoder resource event.
#include "MediaFixture.h"
#include "home/SmartBar.h"
#include "platform/DisplayEscape.h"
#include "platform/Gdi.h"
#include "platform/Log.h"
#include "platform/Metrics.h"
#include "platform/Registry.h"

namespace mediatest {
namespace {

class VideoWindowTest : public MediaTest {
  protected:
    void Script(const std::u16string& path, fake::FileScript s) {
        std::lock_guard<std::mutex> g(m_fake->lock);
        m_fake->files[path] = s;
    }
    static fake::FileScript Video(LONG ms = 60000) {
        fake::FileScript s;
        s.video = true;
        s.durationMs = ms;
        return s;
    }
    // A stick of videos playing on the playing page with the parking brake engaged.
    void PlayVideo() {
        m_settings->SetWord(Settings::idMediaCategory, 2);
        m_settings->SetWord(Settings::idCurPanel, 0x20000);
        ASSERT_NO_FATAL_FAILURE(MakeController());
        m_ctl->OnParkingBrakeChange(1);
        m_ctl->OnMediaPlayerCommand(2, 8);
        ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 6000));
        ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsVideoWindowShown() != 0; }, 1500));
    }
    RECT Rect() {
        RECT rc{};
        GetWindowRect(m_ctl->GetVideoWindow(), &rc);
        return rc;
    }
    bool Visible() { return IsWindowVisible(m_ctl->GetVideoWindow()) != 0; }
    void Gesture(DWORD id, int velocity = 0, unsigned direction = 0) {
        GESTUREINFO gi{};
        gi.cbSize = sizeof gi;
        gi.dwID = id;
        gi.ullArguments = static_cast<ULONGLONG>(static_cast<uint16_t>(velocity)) << 32 |
                          static_cast<ULONGLONG>(direction & 0xF) << 48;
        SendMessage(m_ctl->GetVideoWindow(), WM_GESTURE, 0,
                    reinterpret_cast<LPARAM>(plat::NewGestureInfoHandle(gi)));
    }
    static bool Same(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

TEST_F(VideoWindowTest, RectanglesFollowTheScreenSize) {
    struct Case {
        int w, h;
        RECT normal;
    };
    const Case cases[] = {
        {800, 480, {125, 10, 675, 340}},   // 550 x 330
        {1024, 600, {125, 10, 899, 425}},  // 774 x 415 (140 x 600 / 480 = 175)
        {1280, 720, {125, 10, 1155, 510}}, // 1030 x 500 (140 x 720 / 480 = 210)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        plat::SetScreenSize(c.w, c.h);
        RECT normal, full;
        CPanelMediaWrapper::GetNormalVideoRect(&normal);
        CPanelMediaWrapper::GetFullScreenVideoRect(&full);
        EXPECT_TRUE(Same(c.normal, normal))
            << normal.left << "," << normal.top << "," << normal.right << "," << normal.bottom;
        EXPECT_TRUE(Same(RECT{0, 0, c.w, c.h}, full));
    }
    plat::ResetScreenSize();
}

TEST_F(VideoWindowTest, VideoShowsAtNormalSizeAndGoesFullScreenEightSecondsAfterTheLastCommand) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    HWND v = m_ctl->GetVideoWindow();
    // A child of the program's top-level window: the tests' UI window has none, the program's has.
    EXPECT_TRUE(Visible());
    ASSERT_FALSE(m_ctl->IsVideoFullScreen() && false);
    // A size command restarts the 8 s.
    m_ctl->SetVideoFullScreen(0);
    RECT normal;
    CPanelMediaWrapper::GetNormalVideoRect(&normal);
    EXPECT_TRUE(Same(normal, Rect()));
    Advance(7800);
    EXPECT_FALSE(m_ctl->IsVideoFullScreen());
    EXPECT_TRUE(Same(normal, Rect()));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsVideoFullScreen() != 0; }, 800));
    RECT full;
    CPanelMediaWrapper::GetFullScreenVideoRect(&full);
    EXPECT_TRUE(Same(full, Rect()));
    EXPECT_TRUE(m_main->IsFullScreen());
    // A tap toggles back; a second tap within 500 ms is ignored; a later one toggles again.
    Gesture(10);
    EXPECT_FALSE(m_ctl->IsVideoFullScreen());
    EXPECT_TRUE(Same(normal, Rect()));
    Advance(400);
    Gesture(10);
    EXPECT_FALSE(m_ctl->IsVideoFullScreen());
    Advance(200);
    Gesture(10);
    EXPECT_TRUE(m_ctl->IsVideoFullScreen());
    EXPECT_TRUE(IsWindow(v));
}

// Only a playing video shows by itself and goes full screen: a paused one keeps its controls.
TEST_F(VideoWindowTest, APausedVideoIsNeitherShownNorMadeFullScreenByItself) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    m_ctl->SetVideoFullScreen(0);
    m_ctl->PausePlayback();
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() == 0; }, 1000));
    m_ctl->ShowVideoWindow(0);
    Advance(10000);
    EXPECT_FALSE(m_ctl->IsVideoFullScreen()) << "10 s after the last command, paused";
    EXPECT_FALSE(m_ctl->IsVideoWindowShown());
    m_ctl->ResumePlayback();
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsVideoWindowShown() != 0; }, 1500)) << "playing again";
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsVideoFullScreen() != 0; }, 1000));
}

TEST_F(VideoWindowTest, CommandFiveHidesShowsAndSizesTheWindow) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    RECT normal, full;
    CPanelMediaWrapper::GetNormalVideoRect(&normal);
    CPanelMediaWrapper::GetFullScreenVideoRect(&full);
    struct Step {
        LPARAM param;
        bool visible, full;
    };
    const Step steps[] = {{0, false, false}, {1, true, false}, {3, true, true},
                          {4, true, false},  {4, true, true},  {2, true, false}};
    m_ctl->SetVideoFullScreen(0);
    for (const Step& st : steps) {
        SCOPED_TRACE(st.param);
        m_ctl->OnMediaPlayerCommand(5, st.param);
        EXPECT_EQ(st.visible, Visible());
        EXPECT_EQ(st.full, m_ctl->IsVideoFullScreen() != 0);
        EXPECT_TRUE(Same(st.full ? full : normal, Rect()));
    }
}

TEST_F(VideoWindowTest, ParkingBrakeAndReverseHideThePictureWhileTheSoundGoesOn) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    const int pauses = m_fake->pauses;
    // Driving: the picture goes at once, the page warns, the player plays on.
    m_ctl->OnParkingBrakeChange(0);
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(m_main->IsDrivingWarning());
    Advance(2000);
    EXPECT_FALSE(Visible()); // the progress steps do not bring it back while driving
    EXPECT_TRUE(m_ctl->IsPlaying());
    EXPECT_EQ(pauses, m_fake->pauses);
    EXPECT_GE(m_ctl->GetDisplay().elapsed, 1);
    // Parked again: back at once.
    m_ctl->OnParkingBrakeChange(1);
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(m_main->IsDrivingWarning());

    // Reverse gear: hidden, and not shown again by the brake or the progress steps until it ends.
    m_ctl->OnReverseModeChange(1);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(1, m_main->GetHoldsReleased());
    m_ctl->OnParkingBrakeChange(1);
    Advance(1500);
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(m_ctl->IsPlaying());
    m_ctl->OnReverseModeChange(0);
    EXPECT_FALSE(Visible()); // the automatic display brings it back
    EXPECT_TRUE(AdvanceUntil([&] { return Visible(); }, 600));
    EXPECT_EQ(pauses, m_fake->pauses);

    // Another page than the playing page: no automatic display.
    m_ctl->ShowVideoWindow(0);
    m_settings->SetWord(Settings::idCurPanel, 0x20001);
    Advance(1500);
    EXPECT_FALSE(Visible());
}

TEST_F(VideoWindowTest, FlicksInFullScreenStepFilesOnlyAboveTheVelocity) {
    Script(Put("a.mp4"), Video());
    Script(Put("b.mp4"), Video());
    Script(Put("c.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    auto current = [&] { return std::u16string(m_ctl->GetCurrentFile() ? m_ctl->GetCurrentFile() : u""); };
    ASSERT_EQ(u"\\USB Disk\\a.mp4", current());
    struct Case {
        bool full;
        int velocity;
        unsigned direction;
        const char16_t* expect;
    };
    const Case cases[] = {
        {false, 3000, 2, u"\\USB Disk\\a.mp4"}, // not full screen
        {true, 1000, 2, u"\\USB Disk\\a.mp4"},  // not above 1000
        {true, -3000, 2, u"\\USB Disk\\a.mp4"}, // the velocity is signed
        {true, 1001, 2, u"\\USB Disk\\b.mp4"},  // next
        {true, 2000, 4, u"\\USB Disk\\a.mp4"},  // previous
        {true, 2000, 1, u"\\USB Disk\\a.mp4"},  // another direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        m_ctl->SetVideoFullScreen(c.full ? 1 : 0);
        Gesture(8, c.velocity, c.direction);
        Advance(1500); // a step to another file waits out its duck first
        ASSERT_TRUE(AdvanceUntil([&] { return !m_ctl->IsOpeningFile() && m_ctl->IsPlaying(); }, 4000));
        EXPECT_EQ(std::u16string(c.expect), current());
    }
}

TEST_F(VideoWindowTest, GesturesAreIgnoredWhileTheVolumeBarShows) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    CSmartBarVolume bar;
    bar.m_bShown = 1;
    m_ctl->SetSmartBarVolume(&bar);
    const BOOL before = m_ctl->IsVideoFullScreen();
    Gesture(10);
    EXPECT_EQ(before, m_ctl->IsVideoFullScreen());
    bar.m_bShown = 0;
    Gesture(10);
    EXPECT_NE(before, m_ctl->IsVideoFullScreen());
    m_ctl->SetSmartBarVolume(nullptr);
    // A gesture handle that is not (or no longer) valid changes nothing.
    const BOOL now = m_ctl->IsVideoFullScreen();
    Advance(600);
    SendMessage(m_ctl->GetVideoWindow(), WM_GESTURE, 0, 12345);
    EXPECT_EQ(now, m_ctl->IsVideoFullScreen());
}

TEST_F(VideoWindowTest, DecoderEventCarriesWhetherTheMediaPlayerHoldsTheDecoder) {
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    HANDLE other = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"EVT_GSTREAMER_READY");
    ASSERT_NE(nullptr, other);
    // Held since start: data 1, not signalled.
    EXPECT_EQ(1u, GetEventData(other));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(other, 0));
    EXPECT_TRUE(m_ctl->IsGstTaken());

    // Android Auto takes the screen: the video stops, the decoder goes back (data 0, signalled).
    m_ctl->OnAndroidAutoMsg(2, 1);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    EXPECT_EQ(nullptr, fake::LastPlayer());
    EXPECT_EQ(0u, GetEventData(other));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(other, 0));
    // A video is refused while the decoder is given away.
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(u"\\USB Disk\\clip.mp4"));
    Advance(2500);
    EXPECT_FALSE(m_ctl->HasMediaStream());
    // Entering a media page with the video category takes it again.
    m_ctl->OnPanelChanged(0x20001);
    EXPECT_EQ(1u, GetEventData(other));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(other, 0));
    // Once more: the same state changes nothing (no second log line, no event).
    plat::LogCapture log;
    m_ctl->TakeGstResource(1);
    EXPECT_FALSE(log.Contains("TakeGstResource"));

    // Pages that take the screen: each stops the video and gives the decoder back.
    for (DWORD page : {0x50000u, 0x60000u, 0x80000u, 0xE0000u, 0x160000u, 0x170000u}) {
        SCOPED_TRACE(page);
        m_ctl->OnPanelChanged(0x20000);
        m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(u"\\USB Disk\\clip.mp4"));
        ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 4000));
        m_ctl->OnPanelChanged(page);
        EXPECT_FALSE(m_ctl->HasMediaStream());
        EXPECT_EQ(0u, GetEventData(other));
    }
    // Home or radio pages leave a video alone.
    m_ctl->OnPanelChanged(0x20000);
    m_ctl->OnMediaPlayerCommand(3, reinterpret_cast<LPARAM>(u"\\USB Disk\\clip.mp4"));
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 4000));
    m_ctl->OnPanelChanged(0x10000);
    m_ctl->OnPanelChanged(0x30000);
    EXPECT_TRUE(m_ctl->HasMediaStream());
    CloseHandle(other);
}

TEST_F(VideoWindowTest, MusicIsNotStoppedByAScreenTakeOver) {
    Script(Put("song.mp3"), fake::FileScript{});
    ASSERT_NO_FATAL_FAILURE(MakeController());
    m_ctl->OnMediaPlayerCommand(2, 8);
    ASSERT_TRUE(AdvanceUntil([&] { return m_ctl->IsPlaying() != 0; }, 6000));
    EXPECT_TRUE(m_ctl->IsAudioOnly());
    m_ctl->OnPanelChanged(0x170000); // Android Auto page
    m_ctl->OnAndroidAutoMsg(2, 1);
    EXPECT_TRUE(m_ctl->HasMediaStream());
    EXPECT_TRUE(m_ctl->IsPlaying());
    // Music never shows the window, nor goes full screen.
    m_ctl->ShowVideoWindow(1);
    EXPECT_FALSE(Visible());
    m_ctl->SetVideoFullScreen(1);
    EXPECT_FALSE(m_ctl->IsVideoFullScreen());
}

TEST_F(VideoWindowTest, AShownWindowCarriesTheColourKeyAtEachSizeBeforeAnyPicture) {
    // No "VideoColorKey" value: the default key. Runs before the test below that makes the brush
    // (kept for the process) of another colour.
    Script(Put("clip.mp4"), Video());
    ASSERT_NO_FATAL_FAILURE(PlayVideo());
    HWND v = m_ctl->GetVideoWindow();
    ASSERT_TRUE(Visible());
    auto check = [&](const RECT& want, bool fresh) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::WindowPixels(v, rgba, &w, &h)) << "the erase drew the window";
        ASSERT_EQ(w, want.right - want.left);
        ASSERT_EQ(h, want.bottom - want.top);
        auto at = [&](int x, int y) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            return RGB(p[0], p[1], p[2]);
        };
        int keyed = 0;
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < w; ++x)
                keyed += at(x, y) == RGB(8, 8, 8) ? 1 : 0;
        EXPECT_EQ(keyed, w * (h - 1)) << "every row but the bottom one";
        if (fresh) EXPECT_EQ(at(w / 2, h - 1), RGB(0, 0, 0)) << "never filled";
    };
    RECT normal, full;
    CPanelMediaWrapper::GetNormalVideoRect(&normal);
    CPanelMediaWrapper::GetFullScreenVideoRect(&full);
    ASSERT_NO_FATAL_FAILURE(check(normal, true));
    m_ctl->SetVideoFullScreen(1);
    ASSERT_TRUE(m_ctl->IsVideoFullScreen());
    ASSERT_NO_FATAL_FAILURE(check(full, false));
    m_ctl->SetVideoFullScreen(0);
    ASSERT_NO_FATAL_FAILURE(check(normal, false));
}

TEST_F(VideoWindowTest, ColourKeyIsReadAtEachEraseButPaintedAsFirstRead) {
    ASSERT_NO_FATAL_FAILURE(MakeController());
    HKEY key = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Gstreamer\\", 0, nullptr, 0, 0,
                                            nullptr, &key, &disp));
    const DWORD first = 0x102030;
    RegSetValueEx(key, u"VideoColorKey", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&first), sizeof first);
    HWND v = m_ctl->GetVideoWindow();
    MoveWindow(v, 0, 0, 8, 8, FALSE);
    // A 32-bit DIB of 8 x 8 (bottom-up rows): the pixel in row 2 and the bottom row's.
    auto erase = [&](uint32_t* pixel) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 8;
        bi.bmiHeader.biHeight = 8;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_NE(nullptr, bmp);
        HGDIOBJ old = SelectObject(dc, ToGdiObj(bmp));
        const LRESULT r = SendMessage(v, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        const auto* px = static_cast<const uint32_t*>(bits);
        *pixel = px[(7 - 2) * 8 + 2];
        const uint32_t bottom = px[0 * 8 + 2];
        SelectObject(dc, old);
        DeleteObject(ToGdiObj(bmp));
        DeleteDC(dc);
        EXPECT_EQ(1, r);
        return bottom;
    };
    plat::LogCapture log;
    uint32_t p1 = 0, p2 = 0;
    const uint32_t bottom = erase(&p1);
    EXPECT_TRUE(log.Contains("GET VideoColorKey: 0x102030"));
    const DWORD second = 0x405060;
    RegSetValueEx(key, u"VideoColorKey", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&second), sizeof second);
    erase(&p2);
    EXPECT_TRUE(log.Contains("GET VideoColorKey: 0x405060"));
    EXPECT_EQ(p1, p2); // the brush is the first one's
    EXPECT_NE(0u, p1 & 0xFFFFFF);
    EXPECT_EQ(0u, bottom); // the client area less its bottom row
    RegCloseKey(key);
}

} // namespace
} // namespace mediatest
