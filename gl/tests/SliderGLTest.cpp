// CSliderGL: value <-> thumb position at both ends and in the middle for the four orientations,
// ranges that are empty or reversed, sliders without length, notification on release and while
// dragging, switch mode, thumb ratio, and the step buttons (tap, hold, auto-hide) on the virtual
// clock.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gl/SkinGL.h"
#include "gl/SliderGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Kernel.h"

namespace {

using tktest::ScreenScope;

struct Note {
    int id, code, value;
};
void RecordNote(int id, int code, int wPara, void*, void* user) {
    static_cast<std::vector<Note>*>(user)->push_back({id, code, wPara});
}

SliderParams Params(int w, int h, int orientation, int stepButtons = 0, int switchMode = 0) {
    SliderParams p{};
    p.width = w;
    p.height = h;
    p.orientation = orientation;
    p.stepButtons = stepButtons;
    p.switchMode = switchMode;
    return p;
}

// A slider centred on an 800 x 480 screen (no skin: the thumb is 64 x 64 without an image).
class SliderTest : public ::testing::Test {
  protected:
    SliderTest() : screen(800, 480) {}
    void SetUp() override { plat::UseVirtualClock(10000); }
    void TearDown() override { plat::UseRealClock(); }
    std::unique_ptr<CSliderGL> Make(const SliderParams& p, int min = 0, int max = 100) {
        auto s = std::make_unique<CSliderGL>();
        s->Initialize(3, nullptr, &p, nullptr);
        s->SetRange(min, max);
        s->SetPos(0, 0, 0, FALSE);
        s->SetNotify(RecordNote, &notes);
        return s;
    }
    ScreenScope screen;
    std::vector<Note> notes;
};

TEST_F(SliderTest, RangesAreNeverEmptyAndValuesStayInside) {
    CSliderGL s;
    EXPECT_EQ(s.GetMin(), 0);
    EXPECT_EQ(s.GetMax(), 100);
    struct {
        int min, max, value;
        int wantMin, wantMax, wantValue;
    } rows[] = {
        {0, 100, 500, 0, 100, 100}, {0, 100, -3, 0, 100, 0},    {10, 10, 0, 10, 11, 10},
        {5, 2, 9, 5, 6, 6},         {-10, 10, -4, -10, 10, -4}, {0, 1, 1, 0, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.min << ".." << r.max << " value " << r.value);
        s.SetRange(r.min, r.max);
        s.SetValue(r.value, FALSE);
        EXPECT_EQ(s.GetMin(), r.wantMin);
        EXPECT_EQ(s.GetMax(), r.wantMax);
        EXPECT_EQ(s.GetValue(), r.wantValue);
    }
    // A value outside a new, narrower range is pulled in.
    s.SetRange(0, 100);
    s.SetValue(80, FALSE);
    s.SetRange(0, 50);
    EXPECT_EQ(s.GetValue(), 50);
}

TEST_F(SliderTest, ThumbPositionFromTheValue) {
    struct {
        const char* what;
        int orientation, w, h, min, max, value;
        float ratio; // 0: no thumb-ratio mode
        int x, y;
    } rows[] = {
        {"horizontal middle", 0, 300, 40, 0, 100, 50, 0, 0, 0},
        {"horizontal start", 0, 300, 40, 0, 100, 0, 0, -150, 0},
        {"horizontal end", 0, 300, 40, 0, 100, 100, 0, 150, 0},
        {"centred left end", 1, 200, 40, -10, 10, -10, 0, -100, 0},
        {"centred middle", 1, 200, 40, -10, 10, 0, 0, 0, 0},
        {"centred right end", 1, 200, 40, -10, 10, 10, 0, 100, 0},
        {"vertical bottom", 2, 40, 300, 0, 100, 0, 0, 0, -150},
        {"vertical quarter", 2, 40, 320, 0, 100, 25, 0, 0, -80},
        {"vertical top", 2, 40, 300, 0, 100, 100, 0, 0, 150},
        {"vertical centred", 3, 40, 200, -50, 50, 50, 0, 0, 100},
        // Thumb ratio 0.5 of 300: the thumb is 150 long and stays inside the track.
        {"ratio start", 0, 300, 40, 0, 100, 0, 0.5f, 0, 0},
        {"ratio end", 0, 300, 40, 0, 100, 100, 0.5f, 0, 0},
        {"zero width", 0, 0, 40, 0, 100, 70, 0, 0, 0},
        {"zero height", 2, 40, 0, 0, 100, 70, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto s = Make(Params(r.w, r.h, r.orientation), r.min, r.max);
        if (r.ratio > 0) s->SetThumbRatio(r.ratio, FALSE);
        s->SetValue(r.value, FALSE);
        int x = r.x, y = r.y;
        if (r.ratio > 0) x = r.value == 0 ? -75 : 75;
        EXPECT_EQ(s->Thumb().GetPosX(), static_cast<float>(x));
        EXPECT_EQ(s->Thumb().GetPosY(), static_cast<float>(y));
    }
}

TEST_F(SliderTest, ValueFromATouch) {
    // Without a track texture the thumb's length (64) is taken off the track.
    struct {
        const char* what;
        int orientation, w, h;
        POINT pt;
        int value;
    } rows[] = {
        {"left end", 0, 300, 40, {282, 240}, 0},
        {"before the left end", 0, 300, 40, {246, 240}, 0},
        {"middle", 0, 300, 40, {400, 240}, 50},
        {"right end", 0, 300, 40, {518, 240}, 100},
        {"past the right end", 0, 300, 40, {553, 240}, 100},
        {"bottom", 2, 40, 300, {400, 358}, 0},
        {"top", 2, 40, 300, {400, 122}, 100},
        {"vertical middle", 2, 40, 300, {400, 240}, 50},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto s = Make(Params(r.w, r.h, r.orientation));
        s->SetValue(37, FALSE);
        ASSERT_TRUE(s->OnTouchDown(r.pt));
        EXPECT_EQ(s->GetValue(), r.value);
    }
}

TEST_F(SliderTest, SlidersWithoutLengthRefuseTouchValues) {
    // Zero width, and a thumb as long as the track: no length to measure along, the value stays.
    auto zero = Make(Params(0, 40, 0));
    zero->SetValue(30, FALSE);
    zero->OnTouchDown(POINT{400, 240});
    zero->OnTouchMove(POINT{401, 240});
    EXPECT_EQ(zero->GetValue(), 30);
    auto full = Make(Params(300, 40, 0));
    full->SetThumbRatio(1.0f, FALSE);
    full->SetValue(30, FALSE);
    full->OnTouchDown(POINT{300, 240});
    EXPECT_EQ(full->GetValue(), 30);
    auto flat = Make(Params(40, 0, 2));
    flat->SetValue(30, FALSE);
    flat->OnTouchDown(POINT{400, 240});
    EXPECT_EQ(flat->GetValue(), 30);
}

TEST_F(SliderTest, ChangesAreReportedOnReleaseOrWhileDragging) {
    auto s = Make(Params(300, 40, 0));
    s->SetValue(0, TRUE); // unchanged: nothing pending
    EXPECT_FALSE(s->IsNotifyPendingValue());
    s->SetValue(20, TRUE);
    EXPECT_TRUE(s->IsNotifyPendingValue());
    s->OnTouchUp(POINT{0, 0}); // reported on the next release, wherever it is
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, 3);
    EXPECT_EQ(notes[0].code, NOTIFY_VALUE_CHANGED);
    EXPECT_EQ(notes[0].value, 20);

    notes.clear();
    s->OnTouchDown(POINT{282, 240}); // 0
    s->OnTouchMove(POINT{400, 240}); // 50
    s->OnTouchMove(POINT{518, 240}); // 100
    EXPECT_TRUE(notes.empty());
    s->OnTouchUp(POINT{518, 240});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 100);
    s->OnTouchMove(POINT{282, 240}); // not pressed any more
    EXPECT_EQ(s->GetValue(), 100);

    notes.clear();
    s->SetNotifyOnDrag(1);
    s->OnTouchDown(POINT{400, 240});
    s->OnTouchMove(POINT{282, 240});
    s->OnTouchMove(POINT{282, 240}); // same value: nothing new
    ASSERT_EQ(notes.size(), 1u);     // the down's change is sent with the first move
    EXPECT_EQ(notes[0].value, 0);
    s->OnTouchUp(POINT{282, 240});
    EXPECT_EQ(notes.size(), 1u);
    // Outside the touch rectangle (6 px left and right, 32 up and down) nothing is taken.
    EXPECT_FALSE(s->OnTouchDown(POINT{243, 240}));
    EXPECT_FALSE(s->OnTouchDown(POINT{400, 187}));
    EXPECT_TRUE(s->OnTouchDown(POINT{245, 209}));
}

TEST_F(SliderTest, SwitchModeSnapsToAnEndOnRelease) {
    struct {
        int max, value, snapped;
    } rows[] = {{1, 0, 0}, {1, 1, 1}, {100, 60, 100}, {100, 40, 0}, {100, 50, 100}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        auto s = Make(Params(120, 40, 0, 0, 1), 0, r.max);
        s->SetValue(r.value, FALSE);
        s->OnTouchUp(POINT{0, 0});
        EXPECT_EQ(s->GetValue(), r.snapped);
    }
}

TEST_F(SliderTest, ThumbRatioLimits) {
    auto s = Make(Params(300, 40, 0));
    s->SetThumbRatio(0.1f, TRUE);
    EXPECT_FLOAT_EQ(s->GetThumbScale(), 300 * 0.15f / 64);
    s->SetThumbRatio(0.1f, FALSE);
    EXPECT_FLOAT_EQ(s->GetThumbScale(), 300 * 0.1f / 64);
    s->SetThumbRatio(1.5f, FALSE);
    EXPECT_FLOAT_EQ(s->GetThumbScale(), 300.0f / 64);
    auto v = Make(Params(40, 320, 2));
    v->SetThumbRatio(0.25f, FALSE);
    EXPECT_FLOAT_EQ(v->GetThumbScale(), 80.0f / 64);
    EXPECT_FLOAT_EQ(v->Thumb().GetCurrentTransform().sy, 80.0f / 64);
}

TEST_F(SliderTest, DisabledOrHiddenSliderTakesNoTouch) {
    auto s = Make(Params(300, 40, 0));
    s->SetEnable(0);
    EXPECT_FLOAT_EQ(s->GetLuminance(), 0.5f);
    EXPECT_FALSE(s->Thumb().IsEnabled());
    EXPECT_FALSE(s->OnTouchDown(POINT{400, 240}));
    EXPECT_FALSE(s->HitTest(POINT{400, 240}));
    EXPECT_TRUE(s->IsAnimationDone());
    s->SetEnable(1);
    s->Show(0, FALSE);
    EXPECT_FALSE(s->OnTouchDown(POINT{400, 240}));
    s->Show(1, FALSE);
    s->SetThumbOnlyTouch(1); // the thumb has no image: nothing takes a touch
    EXPECT_FALSE(s->HitTest(POINT{400, 240}));
}

// The step buttons and a textured track need drawing.
class SliderDrawTest : public SliderTest {
  protected:
    void SetUp() override {
        SliderTest::SetUp();
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
        const std::vector<uint8_t> px(64 * 64 * 4, 200);
        ASSERT_TRUE(skin.AddTexture(10, px.data(), 64, 64, 4, FALSE, GL_NEAREST, 0));
        ASSERT_TRUE(skin.AddTexture(11, px.data(), 32, 32, 4, FALSE, GL_NEAREST, 0));
    }
    void TearDown() override {
        CObjectGL::ReleaseShadowFrames();
        SliderTest::TearDown();
    }
    void Frame(CSliderGL& s, DWORD ms) {
        plat::AdvanceClock(ms);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
        s.Render();
    }
    gltest::GlTestContext gl;
    CSkinGL skin{nullptr, nullptr};
};

TEST_F(SliderDrawTest, TexturedCentredSliderMeasuresFromTheMiddle) {
    SliderParams p = Params(200, 40, 1);
    p.idTrackTexture = 10;
    p.idThumbTexture = 11;
    CSliderGL s;
    s.Initialize(3, nullptr, &p, &skin);
    s.SetRange(-10, 10);
    s.SetPos(0, 0, 0, FALSE);
    ASSERT_TRUE(s.Thumb().HasImage());
    struct {
        LONG x;
        int value;
    } rows[] = {{400, 0}, {300, -10}, {500, 10}, {350, -5}};
    for (const auto& r : rows) {
        s.OnTouchDown(POINT{r.x, 240});
        EXPECT_EQ(s.GetValue(), r.value) << r.x;
        s.OnTouchUp(POINT{r.x, 240});
    }
}

TEST_F(SliderDrawTest, StepButtonsTapHoldAndAutoHide) {
    auto s = Make(Params(300, 40, 0, 1));
    // With step buttons the slider sits 64 px left; plus at 188 px right of it, minus mirrored.
    EXPECT_EQ(s->GetPosX(), -64.0f);
    const POINT plus{400 - 64 + 188, 240}, minus{400 - 64 - 188, 240};
    s->SetValue(50, FALSE);
    s->OnTouchDown(plus);
    Frame(*s, 100);
    s->OnTouchUp(plus);
    EXPECT_EQ(s->GetValue(), 51);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, 51);
    s->OnTouchDown(minus);
    s->OnTouchUp(minus);
    EXPECT_EQ(s->GetValue(), 50);

    // Held: no step before the long press, one per frame after it, none on release.
    s->OnTouchDown(plus);
    Frame(*s, 300);
    Frame(*s, 300);
    EXPECT_EQ(s->GetValue(), 50);
    Frame(*s, 100); // 700 ms: long press reached
    Frame(*s, 20);
    Frame(*s, 20);
    const int held = s->GetValue();
    EXPECT_EQ(held, 53);
    s->OnTouchUp(plus);
    EXPECT_EQ(s->GetValue(), held);

    // Auto-hide: gone 5000 ms after the last use, back with the next touch on the track.
    s->SetAutoHideButtons(1);
    EXPECT_FALSE(s->PlusButton().IsShown());
    s->OnTouchDown(POINT{336, 240});
    s->OnTouchUp(POINT{336, 240});
    EXPECT_TRUE(s->PlusButton().IsShown());
    Frame(*s, 4000);
    EXPECT_TRUE(s->PlusButton().IsShown());
    Frame(*s, 1001);
    EXPECT_FALSE(s->PlusButton().IsShown());
    EXPECT_FALSE(s->OnTouchDown(plus)); // hidden buttons take nothing
    s->OnTouchUp(plus);
}

} // namespace
