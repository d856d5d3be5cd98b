// CButtonGL: press, click, long press, hold-repeat, click animation and gestures on the virtual
// clock; caption fitting; the built-in look; captions in Latin, Chinese and Arabic (reference
// images).
#include <cstring>
#include <string>

#include "gl/ButtonGL.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/WidgetFixtures.h"
#include "platform/Kernel.h"

namespace {

using widgettest::CountCode;
using widgettest::Gradient;
using widgettest::Notice;
using widgettest::WidgetTest;

// The size of both state textures, and so of the button, which takes its size from the normal one.
constexpr int kBtnW = 120;
constexpr int kBtnH = 48;

// Gives each test two state textures, a text object and a list of recorded notifications. The
// clock is virtual, so press times are exact and depend only on what the test adds.
class ButtonTest : public WidgetTest {
  protected:
    void SetUp() override {
        // The base class goes first, because the textures and fonts below need its GL context.
        WidgetTest::SetUp();
        plat::UseVirtualClock(10000);
        const uint8_t top[3] = {70, 110, 190}, bottom[3] = {20, 40, 90}, border[3] = {200, 210, 230};
        const std::vector<uint8_t> n = Gradient(kBtnW, kBtnH, top, bottom, border);
        ASSERT_TRUE(normalTex.CreateFromPixels(n.data(), kBtnW, kBtnH, 4, GL_NEAREST, 0));
        const uint8_t ptop[3] = {200, 120, 30}, pbottom[3] = {120, 60, 10};
        const std::vector<uint8_t> p = Gradient(kBtnW, kBtnH, ptop, pbottom, border);
        ASSERT_TRUE(pressedTex.CreateFromPixels(p.data(), kBtnW, kBtnH, 4, GL_NEAREST, 0));
        ASSERT_EQ(text.InitFonts(nullptr, 6, 1.0f), 1);
    }
    void TearDown() override {
        // The real clock is put back so that later tests do not run on a clock that stands still.
        plat::UseRealClock();
        WidgetTest::TearDown();
    }
    // Sets up b with id 7 in the middle of the picture, reporting into notices. The button refers
    // to the fixture's text object and list, which outlive it.
    void Make(CButtonGL& b, bool pressedImage = true) {
        ASSERT_EQ(b.Initialize(7, nullptr, &normalTex, nullptr, pressedImage ? &pressedTex : nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
                  1);
        b.SetTextObject(&text);
        b.SetNotify(widgettest::Record, &notices);
        b.SetPos(0, 0, 0, FALSE); // screen rectangle 68..188 x 24..72
    }
    // Time moves before the drawing because the button checks its press timers while it renders. A
    // frame of 300 ms therefore already sees those 300 ms as held.
    void Frame(CButtonGL& b, DWORD ms) {
        plat::AdvanceClock(ms);
        Clear();
        b.Render();
    }
    // Channel sums over the button's rectangle.
    void Sums(long rgb[3]) {
        // Sums are compared instead of single pixels, so a test can tell brighter from fainter
        // without relying on the exact look.
        const gltest::Image img = Read();
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int y = 24; y < 72; ++y)
            for (int x = 68; x < 188; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[c] += img.rgba[(static_cast<size_t>(y) * kW + x) * 4 + c];
    }

    CTextureGL normalTex, pressedTex;
    CTextGL text;
    std::vector<Notice> notices;
};

// Left of the centre but well inside the button's rectangle.
const POINT kInside{100, 48};

TEST_F(ButtonTest, SizeFromTheNormalTexture) {
    CButtonGL b;
    Make(b);
    EXPECT_EQ(b.GetWidth(), kBtnW);
    EXPECT_EQ(b.GetHeight(), kBtnH);
    EXPECT_TRUE(b.HasImage());
    // Two images were handed over, yet there are 4 children: the count does not depend on how many
    // states have a texture.
    EXPECT_EQ(b.GetChildCount(), 4); // the state images are children
    CButtonGL none;
    // Without a normal texture Initialize returns 0, but the button stays usable with a default
    // width of 64.
    EXPECT_EQ(
        none.Initialize(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(none.GetWidth(), 64);
    EXPECT_FALSE(none.HasImage());
}

// The press starts at x 128, the button's centre, so 50 pixels either way (78 and 178) are still
// inside 68..188. It is the distance moved that refuses the click there, not the button's edge.
TEST_F(ButtonTest, ReleaseWithinFiftyPixelsClicks) {
    struct {
        int dx;
        bool click;
    } cases[] = {{0, true}, {49, true}, {50, false}, {-49, true}, {-50, false}};
    for (auto c : cases) {
        CButtonGL b;
        Make(b);
        // With release notices on, a refused click arrives as a release, so each case must give
        // exactly one of the two.
        b.SetReleaseNotify(1);
        notices.clear();
        b.SetPos(0, 0, 0, FALSE);
        const POINT down{128, 48};
        ASSERT_TRUE(b.OnTouchDown(down));
        EXPECT_EQ(b.GetState(), CButtonGL::STATE_PRESSED);
        b.OnTouchUp(POINT{down.x + c.dx, down.y});
        EXPECT_EQ(b.GetState(), CButtonGL::STATE_NORMAL);
        EXPECT_EQ(CountCode(notices, NOTIFY_CLICK), c.click ? 1 : 0) << c.dx;
        EXPECT_EQ(CountCode(notices, NOTIFY_RELEASE), c.click ? 0 : 1) << c.dx;
    }
    // Released outside the button: no click.
    CButtonGL b;
    Make(b);
    notices.clear();
    b.OnTouchDown(kInside);
    b.OnTouchUp(POINT{10, 10});
    EXPECT_EQ(CountCode(notices, NOTIFY_CLICK), 0);
}

TEST_F(ButtonTest, PressNotificationAndIgnoredNormalStateWhileDown) {
    CButtonGL b;
    Make(b);
    b.SetPressNotify(1);
    // A press outside is not taken: the call returns false and nothing is sent, although press
    // notices are on.
    EXPECT_FALSE(b.OnTouchDown(POINT{5, 5}));
    EXPECT_TRUE(notices.empty());
    b.OnTouchDown(kInside);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, NOTIFY_PRESS);
    EXPECT_EQ(notices[0].id, 7);
    b.SetState(CButtonGL::STATE_NORMAL, FALSE); // the finger is still down
    EXPECT_EQ(b.GetState(), CButtonGL::STATE_PRESSED);
    // Once the finger is up, state changes are accepted again.
    b.OnTouchUp(kInside);
    b.SetState(CButtonGL::STATE_SELECTED, FALSE);
    EXPECT_TRUE(b.IsSelected());
    // A selected button returns to selected after a click.
    b.OnTouchDown(kInside);
    b.OnTouchUp(kInside);
    EXPECT_EQ(b.GetState(), CButtonGL::STATE_SELECTED);
}

// The limit is strict: 600 ms held is not a long press, 601 ms is. The notice goes out from the
// frame that first sees the time exceeded, and further frames do not repeat it.
TEST_F(ButtonTest, LongPressIsSentOnceAndNeverClicks) {
    CButtonGL b;
    Make(b);
    b.SetLongPressNotify(1);
    b.OnTouchDown(kInside);
    Frame(b, 300);
    Frame(b, 300); // 600 ms: not yet
    EXPECT_EQ(CountCode(notices, NOTIFY_LONG_PRESS), 0);
    EXPECT_FALSE(b.IsLongPressed());
    Frame(b, 1); // 601 ms
    EXPECT_EQ(CountCode(notices, NOTIFY_LONG_PRESS), 1);
    EXPECT_TRUE(b.IsLongPressed());
    EXPECT_EQ(b.GetHeldTime(), 601u);
    Frame(b, 100);
    Frame(b, 100);
    EXPECT_EQ(CountCode(notices, NOTIFY_LONG_PRESS), 1);
    b.OnTouchUp(kInside);
    EXPECT_EQ(CountCode(notices, NOTIFY_CLICK), 0);

    // Without long-press notification nothing is sent, and still no click.
    CButtonGL quiet;
    Make(quiet);
    notices.clear();
    quiet.OnTouchDown(kInside);
    // 700 ms is past the limit, so the release no longer counts as a click even though nobody
    // asked for the long-press notice.
    Frame(quiet, 700);
    quiet.OnTouchUp(kInside);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ButtonTest, AutoRepeatSendsEveryFrameAfter600ms) {
    CButtonGL b;
    Make(b);
    b.SetAutoRepeat(1);
    b.OnTouchDown(kInside);
    EXPECT_FALSE(b.IsAnimationDone()); // held: frames keep coming
    int expected = 0;
    // Frames come every 40 ms, so the first one past 600 is at 640. From 640 to 2000 there are
    // (2000 - 640) / 40 + 1 = 35 frames, each with one notice.
    for (DWORD t = 40; t <= 2000; t += 40) {
        Frame(b, 40);
        if (t > 600) ++expected;
        ASSERT_EQ(CountCode(notices, NOTIFY_HOLD_REPEAT), expected) << t;
    }
    EXPECT_EQ(expected, 35);
    b.OnTouchUp(kInside);
    EXPECT_EQ(CountCode(notices, NOTIFY_CLICK), 0);
    // After the release one more frame must add nothing, which shows the repeat stops with the
    // finger.
    Frame(b, 40);
    EXPECT_EQ(CountCode(notices, NOTIFY_HOLD_REPEAT), expected);
    // A disabled auto-repeat button is not repeated.
    CButtonGL off;
    Make(off);
    off.SetAutoRepeat(1);
    off.OnTouchDown(kInside);
    // Disabled while the finger is still down, so the button must check its enabled state in the
    // frame and not only at the press.
    off.SetEnable(0);
    notices.clear();
    Frame(off, 700);
    EXPECT_EQ(CountCode(notices, NOTIFY_HOLD_REPEAT), 0);
}

TEST_F(ButtonTest, ClickAnimationSendsTheClickWhenTheBounceEnds) {
    CButtonGL b;
    Make(b);
    b.SetClickAnimation(1);
    b.OnTouchDown(kInside);
    b.OnTouchUp(kInside);
    // The release is a valid click, but its notice is held back until the animation has played.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(b.GetPathCount(), 11);
    // The bounce has 11 keys and widens the button to 1.2 at the middle key; the height stays as
    // it is.
    EXPECT_FLOAT_EQ(b.GetPath()[5].sx, 1.2f);
    EXPECT_FLOAT_EQ(b.GetPath()[0].sx, 1.0f);
    EXPECT_FLOAT_EQ(b.GetPath()[5].sy, 1.0f);
    EXPECT_FALSE(b.IsAnimationDone());
    int frames = 0;
    // The limit of 30 frames lets a click that never comes fail the checks below instead of
    // hanging the test.
    while (notices.empty() && frames < 30) {
        Frame(b, 20);
        ++frames;
    }
    EXPECT_GE(frames, 11);
    EXPECT_LE(frames, 12);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, NOTIFY_CLICK);
    EXPECT_EQ(b.GetState(), CButtonGL::STATE_NORMAL);
}

// Builds a raw gesture record: the id at byte 8, x and y as 16-bit numbers from byte 16, the rest
// zero. The vector owns the bytes; passing data() of a temporary works because it lives until the
// call has returned.
std::vector<uint8_t> Gesture(DWORD id, int x, int y) {
    std::vector<uint8_t> g(GESTURE_RECORD_MIN_SIZE, 0);
    std::memcpy(&g[8], &id, 4);
    const int16_t xy[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    std::memcpy(&g[16], xy, 4);
    return g;
}

// OnGesture only marks a notice as pending, and a later frame sends it once more than 10 ms have
// passed since the gesture began. Frames of 5 and 6 ms land at 5 and 11, one on each side of that
// limit.
TEST_F(ButtonTest, GesturesBecomePendingNotifications) {
    struct {
        DWORD id;
        int code;
    } cases[] = {
        {GID_HOLD, NOTIFY_LONG_PRESS}, {GID_SELECT, NOTIFY_CLICK}, {GID_DOUBLESELECT, NOTIFY_DOUBLE_CLICK}};
    for (auto c : cases) {
        CButtonGL b;
        Make(b);
        notices.clear();
        b.OnGesture(Gesture(GID_BEGIN, 100, 48).data());
        // A miss changes nothing.
        b.OnGesture(Gesture(c.id, 5, 5).data());
        EXPECT_FALSE(b.IsNotifyPending());
        b.OnGesture(Gesture(c.id, 100, 48).data());
        EXPECT_TRUE(b.IsNotifyPending());
        Frame(b, 5); // not 10 ms since the gesture began
        EXPECT_TRUE(notices.empty());
        Frame(b, 6);
        ASSERT_EQ(notices.size(), 1u) << c.id;
        EXPECT_EQ(notices[0].code, c.code);
        EXPECT_EQ(b.GetState(), CButtonGL::STATE_NORMAL);
    }
    // Any other gesture: pending without a code, which sends a release when asked for.
    CButtonGL b;
    Make(b);
    b.SetReleaseNotify(1);
    notices.clear();
    b.OnGesture(Gesture(GID_BEGIN, 100, 48).data());
    // The id is none of those in the table above.
    b.OnGesture(Gesture(4, 100, 48).data());
    Frame(b, 20);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, NOTIFY_RELEASE);
}

TEST_F(ButtonTest, HitRectangleScaleAndVisibility) {
    CButtonGL b;
    Make(b);
    // The rectangle includes its left and top edges but not its right one: 68 hits, 188 does not.
    EXPECT_TRUE(b.HitTest(POINT{68, 24}));
    EXPECT_FALSE(b.HitTest(POINT{67, 48}));
    EXPECT_FALSE(b.HitTest(POINT{188, 48}));
    // Half of the extra width goes to each side: 120 * 0.5 / 2 = 30 and 48 * 0.5 / 2 = 12. The
    // left edge moves from 68 to 38 and the top from 24 to 12.
    b.SetHitScale(1.5f, 1.5f); // grown by 30 x 12 on each side
    EXPECT_TRUE(b.HitTest(POINT{38, 12}));
    EXPECT_FALSE(b.HitTest(POINT{37, 48}));
    const RECT r{0, 0, 10, 10};
    // An explicit rectangle takes the place of the scaled one, so a point on the visible button no
    // longer hits.
    b.SetHitRect(&r);
    EXPECT_TRUE(b.HitTest(POINT{5, 5}));
    EXPECT_FALSE(b.HitTest(POINT{100, 48}));
    b.SetHitRect(nullptr); // ignored
    EXPECT_TRUE(b.HitTest(POINT{5, 5}));
    // Hiding and disabling each refuse the touch on their own, whatever the hit rectangle says.
    b.Show(0, FALSE);
    EXPECT_FALSE(b.HitTest(POINT{5, 5}));
    b.Show(1, FALSE);
    b.SetEnable(0);
    EXPECT_FALSE(b.HitTest(POINT{5, 5}));
}

TEST_F(ButtonTest, CaptionIsBoundedAndFittedWithAnEllipsis) {
    CButtonGL b;
    Make(b);
    std::u16string huge(300, u'x');
    // Starts at a value the call does not give, so a flag that was never written would show up.
    BOOL cut = -1;
    b.SetCaption(huge.c_str(), FALSE, &cut);
    EXPECT_EQ(std::u16string(b.GetCaption()).size(), 255u);
    // The flag reports only fitting with an ellipsis. Shortening 300 characters to the buffer's
    // 255 leaves it at 0.
    EXPECT_EQ(cut, 0);

    b.SetCaption(u"Navigation settings", TRUE, &cut);
    EXPECT_EQ(cut, 1);
    const std::u16string fitted = b.GetCaption();
    ASSERT_GT(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), u"...");
    EXPECT_EQ(fitted.substr(0, fitted.size() - 3),
              std::u16string(u"Navigation settings").substr(0, fitted.size() - 3));
    // The kept part fits the button less 40 pixels at the caption's size (24 on base 32 = size 24).
    int w = 0;
    CTextGL::MeasureTextAtSize(24, fitted.substr(0, fitted.size() - 3).c_str(), &w, nullptr);
    EXPECT_LE(w + 40, kBtnW);
    // This is the kept part plus the first dot of the ellipsis. It already needs more than 120 -
    // 40 = 80 pixels, so the kept part fills its room to within a dot's width.
    std::u16string longer = fitted.substr(0, fitted.size() - 2);
    CTextGL::MeasureTextAtSize(24, longer.c_str(), &w, nullptr);
    EXPECT_GT(w + 40, kBtnW);

    b.SetCaption(u"OK", TRUE, &cut);
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(std::u16string(b.GetCaption()), u"OK");
    // A 255-character caption cut to fit still ends in "..." inside its buffer.
    b.SetCaption(huge.c_str(), TRUE, &cut);
    EXPECT_EQ(cut, 1);
    const std::u16string h = b.GetCaption();
    EXPECT_LE(h.size(), 255u);
    EXPECT_EQ(h.substr(h.size() - 3), u"...");
    // A null caption removes the text altogether, and the getter then returns null, not an empty
    // string.
    b.SetCaption(nullptr, FALSE, nullptr);
    EXPECT_EQ(b.GetCaption(), nullptr);
}

TEST_F(ButtonTest, CaptionSizesAndColours) {
    CButtonGL b;
    Make(b);
    b.SetCaptionSize(30, 0);
    b.SetCaption(u"Caption", FALSE, nullptr);
    b.SetCaptionAlign(5, 0, 0);
    const GLfloat red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    b.SetCaptionColor(red, green);
    // The button sets size, colour and alpha on the shared text object while it draws, so what the
    // frame used can be read back from that object afterwards.
    Frame(b, 10);
    EXPECT_EQ(text.GetFontSize(), 30);
    EXPECT_EQ(text.GetColor()[0], 1.0f);
    b.OnTouchDown(kInside);
    Frame(b, 10);
    EXPECT_EQ(text.GetColor()[1], 1.0f); // pressed colour
    EXPECT_EQ(text.GetColor()[0], 0.0f);
    b.OnTouchUp(kInside);

    // Disabled: caption at alpha 0.3, images at luminance 0.5.
    b.SetEnable(0);
    Frame(b, 10);
    EXPECT_FLOAT_EQ(text.GetAlpha(), 0.3f);
    EXPECT_FLOAT_EQ(b.NormalImage().GetLuminance(), 0.5f);
    EXPECT_FLOAT_EQ(text.GetLuminance(), 0.5f);
}

TEST_F(ButtonTest, BuiltInFrameWithoutImages) {
    long normal[3], pressed[3], disabled[3], empty[3];
    Clear();
    // The bare background is measured first, since "something is drawn" and "fainter" only make
    // sense as distances from it.
    Sums(empty);
    CButtonGL b;
    b.Initialize(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // There is no texture to take a size from, so it is set to match the rectangle that Sums
    // reads.
    b.SetSizeWH(kBtnW, kBtnH, FALSE);
    b.SetPos(0, 0, 0, FALSE);
    Frame(b, 10);
    Sums(normal);
    b.OnTouchDown(kInside);
    Frame(b, 10);
    Sums(pressed);
    b.OnTouchUp(kInside);
    // The state is set directly, without SetEnable, so this covers the look of the state alone.
    b.SetState(CButtonGL::STATE_DISABLED, FALSE);
    Frame(b, 10);
    Sums(disabled);
    // Pressed: cyan-tinted (green and blue rise, red does not).
    EXPECT_GT(pressed[1] - normal[1], 10000);
    // The sums run over 120 * 48 = 5760 pixels, so 10000 is less than 2 levels per pixel on
    // average, and the 2000 allowed for red is about a third of a level.
    EXPECT_GT(pressed[2] - normal[2], 10000);
    EXPECT_LT(std::abs(pressed[0] - normal[0]), 2000);
    // Normal: something is drawn; state 3 is fainter than the normal frame.
    EXPECT_NE(normal[0], empty[0]);
    EXPECT_LT(std::abs(disabled[0] - empty[0]), std::abs(normal[0] - empty[0]));
}

class ButtonCaptionImage : public ButtonTest {
  protected:
    // The button is gone when this returns, but its frame stays in the GL buffer, where the
    // comparison with the reference image finds it.
    void DrawCaption(const char16_t* caption) {
        CButtonGL b;
        Make(b);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaption(caption, FALSE, nullptr);
        Frame(b, 10);
    }
};

TEST_F(ButtonCaptionImage, LatinCaption) {
    DrawCaption(u"Radio");
    ExpectMatchesReference("button_latin");
}

TEST_F(ButtonCaptionImage, ChineseCaption) {
    DrawCaption(u"收音机");
    ExpectMatchesReference("button_chinese");
}

TEST_F(ButtonCaptionImage, ArabicCaption) {
    // Shaping has to be on before the caption is drawn. The text object then holds the reversed
    // presentation forms, which are checked ahead of the picture so that a shaping error can be
    // told from a drawing error.
    text.SetShapingDisabled(0);
    DrawCaption(u"\u0631\u0627\u062F\u064A\u0648"); // radio
    EXPECT_EQ(std::u16string(text.GetText()), u"\uFEEE\uFEF3\uFEA9\uFE8D\uFEAD");
    ExpectMatchesReference("button_arabic");
}

} // namespace

namespace {

// The text log of page tests: a caption inside its button passes; one wider than its button, or
// a button pushed past the screen's edge, is named with the reason.
TEST_F(ButtonTest, TheTextLogNamesCaptionsOutsideTheirButtonOrTheScreen) {
    struct Row {
        const char16_t* caption;
        float x;
        const char* reason; // nullptr: nothing named
    };
    const Row rows[] = {
        {u"OK", 0, nullptr},
        {u"A caption far wider than its button", 0, "outside its control"},
        {u"OK", 110, "off the screen"},
    };
    for (const Row& r : rows) {
        // Narrowing each character is enough for the trace, since the captions in the table are
        // plain ASCII.
        SCOPED_TRACE(std::string(r.caption, r.caption + std::char_traits<char16_t>::length(r.caption)));
        CButtonGL b;
        Make(b);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaption(r.caption, FALSE, nullptr);
        // At x 110 the button covers 178..298 and reaches past the right edge, so the same short
        // "OK" that passes at 0 is now cut off by the screen.
        b.SetPos(r.x, 0, 0, FALSE);
        // Created right before the frame, so it holds only this button's draws; it must stay alive
        // while the frame renders.
        gltest::TextDrawLog log;
        Frame(b, 20);
        // An empty log would let the first row pass without checking anything.
        ASSERT_FALSE(log.Records().empty());
        const std::vector<std::string> found = gltest::TextOutsideControls(log.Records(), kW, kH);
        if (!r.reason) {
            EXPECT_TRUE(found.empty()) << found[0];
        } else {
            ASSERT_EQ(1u, found.size());
            EXPECT_NE(std::string::npos, found[0].find(r.reason)) << found[0];
        }
    }
}

// The overlap check of page tests: two captions drawn over each other are named as a pair;
// captions side by side, and one caption drawn again in the next frame, are not.
TEST_F(ButtonTest, TheTextLogNamesCaptionsDrawnOverEachOther) {
    struct Row {
        float secondX;
        bool overlap;
    };
    // Moves of 0 and 6 pixels leave the two short captions on top of each other; 60 pixels set
    // them clearly side by side.
    for (const Row& r : {Row{0, true}, Row{6, true}, Row{60, false}}) {
        SCOPED_TRACE(r.secondX);
        CButtonGL a, b;
        Make(a);
        Make(b);
        a.SetCaptionAlign(5, 0, 0);
        b.SetCaptionAlign(5, 0, 0);
        a.SetCaption(u"OK", FALSE, nullptr);
        b.SetCaption(u"Go", FALSE, nullptr);
        b.SetPos(r.secondX, 0, 0, FALSE);
        gltest::TextDrawLog log;
        for (int frame = 0; frame < 2; ++frame) {
            Frame(a, 20);
            // Rendered directly, because Frame clears the picture and would wipe out the first
            // button.
            b.Render();
        }
        // Two captions in two frames. Each "OK" overlaps each "Go", also across the frames, which
        // makes four pairs; they must come out as one line because the line reads the same in
        // either order.
        ASSERT_EQ(4u, log.Records().size());
        const std::vector<std::string> found = gltest::TextsOverlapping(log.Records());
        if (!r.overlap) {
            EXPECT_TRUE(found.empty()) << found[0];
        } else {
            ASSERT_EQ(1u, found.size());
            EXPECT_NE(std::string::npos, found[0].find("\"OK\"")) << found[0];
            EXPECT_NE(std::string::npos, found[0].find("\"Go\"")) << found[0];
        }
    }
}

} // namespace
