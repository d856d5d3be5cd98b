// On a GL ES pbuffer: a shown bar composed over a finished GL frame (blended at its rectangle, the
// frame's GL state put back), and the idle page's analogue and digital faces at a fixed time.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/testing/GlTestContext.h"
#include "home/PanelIdle.h"
#include "home/SmartBar.h"
#include "platform/DDraw.h"
#include "platform/Metrics.h"
#include "platform/Unit.h"
#include "platform/testing/WindowTest.h"

namespace {

// The tests need a window only as a handle to notify, so its messages all get the default
// handling.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Screen, metrics and pbuffer are all 800 x 480, so a pixel read back has the same coordinates as
// on the screen.
class OnGl : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT inside the helper returns from the helper alone; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(u"GlBarNotify", Proc));
        plat::SetScreenSize(800, 480);
        ScreenMetrics::SetForTesting(800, 480);
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
    }
    // The metrics override and the clock are shared by the process, and the idle tests set the
    // local time, so both are put back for the tests that follow.
    void TearDown() override {
        ScreenMetrics::ResetForTesting();
        plat::UseRealClock();
    }
    gltest::GlTestContext gl;
};

TEST_F(OnGl, AShownBarIsBlendedOverTheGlFrameAtItsRectangleOnly) {
    char tmpl[] = "/tmp/glbar-XXXXXX";
    // mkdtemp writes the real name over the X's, so from here on tmpl is the path of the new
    // directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_TRUE(plat::OpenUnit(tmpl));
    // The skin is copied before the bar is created. MIREVO_BAR_SKINS_DIR has to be a string
    // literal, since it is joined to its neighbours at compile time.
    const std::string skins = std::string(tmpl) + "/ResidentFlash/MirevoUI/Skins";
    ASSERT_EQ(system(("mkdir -p '" + skins + "' && cp " MIREVO_BAR_SKINS_DIR "/skin_vol.skn '" + skins + "/'")
                         .c_str()),
              0);
    HWND notify = CreateWindowEx(0, u"GlBarNotify", u"n", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    {
        // The bar lives in its own block so that it is gone before its notify window is destroyed
        // and the unit is closed.
        CSmartBarVolume bar;
        bar.Init(nullptr, 0, notify, nullptr);
        bar.SetVolume(24, 0);
        ASSERT_EQ(bar.Show(TRUE, 4000), 1);

        // The frame: a green scene, then the overlays as the present step adds them.
        glClearColor(0.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The values found beforehand are the yardstick, so the test doesn't depend on which blend
        // function the frame happens to use.
        GLint srcBefore = 0, dstBefore = 0;
        glGetIntegerv(GL_BLEND_SRC, &srcBefore);
        glGetIntegerv(GL_BLEND_DST, &dstBefore);
        plat::ComposeOverlays(800, 480);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, srcBefore);
        EXPECT_EQ(dst, dstBefore);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "the frame's state is put back";

        const std::vector<uint8_t> shot = gl.ReadPixels();
        // What the screen must show: the bar's premultiplied pixels over the green frame.
        std::vector<uint8_t> want(800 * 480 * 4);
        // Red and blue stay 0 from the vector's construction. Green is read at (20, 20), outside
        // the bar, because 0.5 may be stored as 127 or 128.
        for (size_t i = 0; i < want.size(); i += 4) {
            want[i + 1] = shot[(20 * 800 + 20) * 4 + 1]; // the cleared green as the pbuffer stores it
            want[i + 3] = 255;
        }
        // The same overlays are composed a second time, now in memory, to give the picture that
        // the GL result is held against.
        plat::ComposeOverlaysOnto(want, 800, 480);
        int bad = 0, insideDiffersFromFrame = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 800; ++x) {
                const size_t i = (static_cast<size_t>(y) * 800 + x) * 4;
                // Alpha is not compared. A difference of up to 3 per channel is allowed for
                // rounding between the two ways of blending.
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(shot[i + c]) - int(want[i + c])) > 3) ++bad;
                // A 256 x 256 square in the middle of the screen: (800 - 256) / 2 = 272 and (480 -
                // 256) / 2 = 112.
                const bool inside = x >= 272 && x < 528 && y >= 112 && y < 368;
                // Counts the pixels whose green is no longer that of the frame. The limit below is
                // 256 * 200 = 51200 of the 65536 in the square, so corners may stay see-through.
                if (inside && shot[i + 1] != want[(20 * 800 + 20) * 4 + 1]) ++insideDiffersFromFrame;
                // The frame has no red or blue, so either one out here is a spill. This would show
                // even if both ways of composing spilled alike.
                if (!inside && (shot[i] != 0 || shot[i + 2] != 0)) ++bad;
            }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(insideDiffersFromFrame, 256 * 200) << "the bar covers its rectangle";

        ASSERT_EQ(bar.Show(FALSE, 5000), 1);
        // The clear colour is still the green set above, so this starts a new frame of the same
        // scene.
        glClear(GL_COLOR_BUFFER_BIT);
        plat::ComposeOverlays(800, 480);
        // The shift drops alpha, the lowest byte, and leaves red, green and blue to compare.
        EXPECT_EQ(gl.PixelAt(400, 240) >> 8, gl.PixelAt(20, 20) >> 8) << "hidden: the frame alone";
    }
    plattest::DrainMessages(true);
    DestroyWindow(notify);
    plat::CloseUnit();
    system((std::string("rm -rf '") + tmpl + "'").c_str());
}

// ---- idle page -----------------------------------------------------------------------------------

SYSTEMTIME At(int y, int mo, int d, int dow, int h, int mi, int s = 0) {
    // The weekday is taken as given and not worked out from the date, so the caller must pass the
    // matching one, with 0 for Sunday.
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(dow);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

// The rows cover the edges of the 12-hour clock: hour 0 reads 12 AM, hour 12 stays 12 PM and 13
// becomes 1 PM. Hours have no leading zero, minutes do. The weekday id is 33 plus the day, so
// Saturday (6) gives 39.
TEST(IdleClockTexts, TwelveAndTwentyFourHourTimesDatesAndWeekdays) {
    struct Case {
        SYSTEMTIME st;
        bool twelve;
        const char16_t* time;
        const char16_t* meridiem;
        const char16_t* date;
        int weekday;
    } cases[] = {
        {At(2024, 3, 3, 0, 0, 7), true, u"12:07", u"AM", u"03-03-2024", 33},
        {At(2024, 3, 3, 0, 12, 0), true, u"12:00", u"PM", u"03-03-2024", 33},
        {At(2024, 3, 3, 0, 13, 5), true, u"1:05", u"PM", u"03-03-2024", 33},
        {At(2024, 3, 9, 6, 11, 59), true, u"11:59", u"AM", u"09-03-2024", 39},
        {At(2024, 12, 31, 2, 9, 5), false, u"9:05", nullptr, u"31-12-2024", 35},
        {At(2025, 1, 1, 3, 0, 0), false, u"0:00", nullptr, u"01-01-2025", 36},
    };
    for (const Case& c : cases) {
        const IdleClockTexts t = MakeIdleClockTexts(c.st, c.twelve);
        EXPECT_EQ(std::u16string(t.time), c.time);
        if (c.meridiem) {
            // Must be fatal: building a string from a null pointer on the next line would be
            // undefined behaviour.
            ASSERT_NE(t.meridiem, nullptr);
            EXPECT_EQ(std::u16string(t.meridiem), c.meridiem);
        } else {
            EXPECT_EQ(t.meridiem, nullptr);
        }
        EXPECT_EQ(std::u16string(t.date), c.date);
        EXPECT_EQ(t.weekdayStringId, c.weekday);
    }
}

class IdlePage : public OnGl {
  protected:
    void SetUp() override {
        OnGl::SetUp();
        // A fatal failure in the base SetUp returns only from there, and the textures below need
        // its GL context.
        if (HasFatalFailure()) return;
        skin = std::make_unique<CSkinGL>(nullptr, nullptr);
        // Dial grey; hands: a 10 px bar from the centre up, red (hour), green (minute), blue (second).
        std::vector<uint8_t> dial(256 * 256 * 4, 0);
        for (size_t i = 0; i < dial.size(); i += 4)
            dial[i] = dial[i + 1] = dial[i + 2] = 60, dial[i + 3] = 255;
        // The ids are 91 for the dial and 92, 93 and 94 for the hour, minute and second hands. The
        // dial's grey of 60 is the 0x3C3C3C expected further down.
        ASSERT_TRUE(skin->AddTexture(91, dial.data(), 256, 256, 4, FALSE, GL_NEAREST, 0));
        const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int h = 0; h < 3; ++h) {
            std::vector<uint8_t> hand(256 * 256 * 4, 0);
            // The bar covers rows 128 to 227 and columns 123 to 132, so it starts at the centre of
            // the texture and points to 12 when unturned. The rest has alpha 0 and lets the dial
            // show through.
            for (int y = 128; y < 228; ++y) // rows bottom first: the upper half
                for (int x = 123; x < 133; ++x) {
                    uint8_t* p = &hand[(static_cast<size_t>(y) * 256 + x) * 4];
                    p[0] = colours[h][0], p[1] = colours[h][1], p[2] = colours[h][2], p[3] = 255;
                }
            ASSERT_TRUE(skin->AddTexture(92 + h, hand.data(), 256, 256, 4, FALSE, GL_NEAREST, 0));
        }
        ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
        page.Initialize(0x100000, nullptr, skin.get(), &text, nullptr, nullptr, nullptr, nullptr, 0);
        page.SetPos(0, 0, 0, FALSE);
    }
    // Starts from the identity matrix, so that the translation doesn't add up from one frame to
    // the next.
    void Frame() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -2.0f * 800);
        page.Render();
    }
    // Members are destroyed in reverse order: the page goes before the text and skin it was given
    // pointers to, and the base's GL context goes last.
    std::unique_ptr<CSkinGL> skin;
    CTextGL text;
    CPanelIdle page;
};

// Follows one page through its entries: 2 at the start, 1 on request, still 1 after a quit and an
// entry with 0, then 2 without a quit in between.
TEST_F(IdlePage, EntryParameterPicksTheFaceAndZeroKeepsIt) {
    EXPECT_EQ(page.GetClockMode(), 2);
    EXPECT_FALSE(page.IsStatusBarShown());
    page.OnEnterPanel(1, 0, nullptr);
    EXPECT_EQ(page.GetClockMode(), 1);
    page.OnQuitPanel(0, 0, nullptr);
    EXPECT_EQ(page.GetAlpha(), 0.0f);
    page.OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(page.GetClockMode(), 1) << "0 keeps the analogue clock";
    EXPECT_FLOAT_EQ(page.GetAlpha(), 0.1f) << "fades in from 0.1";
    page.OnEnterPanel(2, 0, nullptr);
    EXPECT_EQ(page.GetClockMode(), 2);
}

// The analogue face is the toolkit's clock, read-only, with the page's parameter block.
TEST_F(IdlePage, TheAnalogueFaceIsAReadOnlyToolkitClockOfThePagesSize) {
    CClockGL& clock = page.GetClock();
    EXPECT_FALSE(clock.IsEditable());
    EXPECT_EQ(clock.GetWidth(), 800 - 260);
    EXPECT_EQ(clock.GetHeight(), 480 - 20);
    // Pointers are compared, so the hands must use the skin's own textures and not copies of them.
    EXPECT_EQ(clock.HourHand().GetTexture(), skin->GetTexture(92));
    EXPECT_EQ(clock.MinuteHand().GetTexture(), skin->GetTexture(93));
    EXPECT_EQ(clock.SecondHand().GetTexture(), skin->GetTexture(94));
    // A touch on the face changes no time.
    page.OnEnterPanel(1, 0, nullptr);
    // (400, 240) is the middle of the face, so the touch is refused although it hits the clock.
    EXPECT_FALSE(clock.OnTouchDown(POINT{400, 240}));
    EXPECT_FALSE(clock.OnTouchUp(POINT{400, 240}));
    EXPECT_EQ(clock.GetSelectedField(), CClockGL::FIELD_NONE);
}

TEST_F(IdlePage, AnalogueFaceShowsTheHandsAtThreeOClock) {
    SYSTEMTIME st = At(2024, 3, 3, 0, 3, 0, 30);
    ASSERT_TRUE(SetLocalTime(&st));
    page.OnEnterPanel(1, 0, nullptr);
    // Entering starts the fade at 0.1, which would darken the colours; full alpha allows exact
    // comparisons.
    page.SetAlpha(1.0f, FALSE);
    Frame();
    const int cx = 400, cy = 240, r = 70; // 50 texture pixels out at scale 1.4
    auto rgb = [&](int x, int y) { return gl.PixelAt(x, y) >> 8; };
    EXPECT_EQ(rgb(cx + r, cy), 0xFF0000u) << "hour hand at 3";
    // The 30 seconds may turn this hand by 3 degrees, which is about 3.7 px at r = 70. The hand is
    // 14 px wide on the screen, so the sample still hits it.
    EXPECT_EQ(rgb(cx, cy - r), 0x00FF00u) << "minute hand at 12";
    EXPECT_EQ(rgb(cx, cy + r), 0x0000FFu) << "second hand at 6";
    EXPECT_EQ(rgb(cx - r, cy), 0x3C3C3Cu) << "dial where no hand is";
    // The dial reaches 128 * 1.4, about 179 px, from the centre, so this corner is well clear of
    // it.
    EXPECT_EQ(rgb(20, 20), 0u) << "outside the dial";
}

TEST_F(IdlePage, DigitalFaceDrawsTimeDateAndWeekdayInItsColourInTheirRows) {
    SYSTEMTIME st = At(2024, 3, 3, 0, 9, 5, 0);
    ASSERT_TRUE(SetLocalTime(&st));
    page.OnEnterPanel(2, 0, nullptr);
    page.SetAlpha(1.0f, FALSE);
    Frame();
    if (getenv("MIREVO_DUMP")) gltest::WritePng("/tmp/idle-digital.png", gl.ReadImage());
    EXPECT_EQ(page.GetShownTime().wHour, 9);
    EXPECT_EQ(page.GetShownTime().wMinute, 5);
    // Lit pixels per band of rows (GL y around the centre: time at 100, weekday at -60, date at -120).
    auto lit = [&](int y0, int y1) {
        // Rows run from y0 up to but not including y1. Every second column is read, so the counts
        // are about half of the lit pixels.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 800; x += 2) {
                const uint32_t p = gl.PixelAt(x, y);
                if ((p >> 8) != 0) {
                    ++n;
                    // rgba (0.38, 0.74, 0.89): blue above green above red.
                    EXPECT_GE((p >> 8) & 0xFF, (p >> 16) & 0xFF);
                    // Compared with >= and not by exact value, since smoothed glyph edges are
                    // dimmer but keep the order of the channels.
                    EXPECT_GE((p >> 16) & 0xFF, (p >> 24) & 0xFF);
                }
            }
        return n;
    };
    // (Text rows hang below their GL y, which is the text's top.)
    EXPECT_GT(lit(135, 195), 200) << "the time";
    // A GL y of 100 is screen row 240 - 100 = 140, -60 is row 300 and -120 is row 360. The bands
    // start at or a little above those rows.
    EXPECT_EQ(lit(200, 295), 0) << "nothing between time and weekday";
    EXPECT_GT(lit(300, 350), 100) << "the weekday";
    EXPECT_GT(lit(360, 410), 100) << "the date";
    EXPECT_EQ(lit(0, 130), 0);
    EXPECT_EQ(lit(415, 480), 0);
}

} // namespace
