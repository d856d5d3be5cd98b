// Tiles: the click rules of the tile base on the virtual clock (press, release inside and outside,
// the 1000 ms and 20 px edges, the select-gesture wobble) and what each tile's operations change.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "home/Widgets.h"
#include "home/tests/HomeFixtures.h"

namespace {

// One notification as the tile sent it. The pointer argument is kept as an integer, because the
// tests compare its value and do not follow it.
struct Click {
    int id, code, wPara;
    intptr_t lpPara;
};

void RecordClick(int id, int code, int wPara, void* lpPara, void* user) {
    static_cast<std::vector<Click>*>(user)->push_back({id, code, wPara, reinterpret_cast<intptr_t>(lpPara)});
}

class WidgetTest : public hometest::HomeTest {
  protected:
    std::unique_ptr<CWidgetGL> Make(int type, int w = 133, int h = 140) {
        std::unique_ptr<CWidgetGL> tile(NewWidget(type));
        EXPECT_NE(tile, nullptr) << type;
        if (!tile) return tile;
        tile->Create(type, w, h, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
        // The tile gets the address of the fixture's vector, so it must not outlive the fixture.
        tile->SetNotify(RecordClick, &clicks);
        tile->SetPos(0, 0, 0, FALSE); // screen rectangle 334..467 x 170..310
        return tile;
    }
    // Draws one frame. A pending click goes out while frames are drawn, so a test that expects one
    // has to call this after the touch or gesture.
    void Frame(CWidgetGL& tile) {
        Clear();
        tile.Render();
    }
    // Down at `down`, `held` ms later up at `up`, then one frame.
    void Tap(CWidgetGL& tile, POINT down, DWORD held, POINT up) {
        plat::AdvanceClock(200); // the key click guard
        tile.OnTouchDown(down);
        // The clock moves by exactly this amount between down and up, so the rows with 999 and
        // 1000 ms hit the edge precisely.
        plat::AdvanceClock(held);
        tile.OnTouchUp(up);
        Frame(tile);
    }
    std::vector<Click> clicks;
};

// The middle of the tile placed by Make: 334 + 133 / 2 is 400 and 170 + 140 / 2 is 240. A move of
// 20 px ends at 420, still inside the right edge at 467, so the 20 px rows test the distance and
// not the edge; a move of 100 px ends at 500, outside.
const POINT kCentre{400, 240};

// Each row makes a fresh tile, sets its plug and enable state, taps it once and compares what was
// heard with what was sent. The two are separate: the key click belongs to the touch-down, so it
// is expected even where the release is then rejected.
TEST_F(WidgetTest, ClickRulesOfTheTileBase) {
    struct Row {
        const char* what;
        int type;
        int plug;   // -1: no operation 16, else its value
        int enable; // -1: no operation 17
        DWORD held;
        int dx, dy;
        int keyClicks, sent, wPara;
    };
    const Row rows[] = {
        {"quick tap on a plugged phone tile: its plugged state is the click value", 62, 1, -1, 50, 0, 0, 1, 1,
         1},
        {"unplugged phone tile still clicks, with value 0", 62, 0, -1, 50, 0, 0, 1, 1, 0},
        {"999 ms and 19 px in both axes: one click", 68, -1, -1, 999, 19, 19, 1, 1, 0},
        {"1000 ms: none", 68, -1, -1, 1000, 0, 0, 1, 0, 0},
        {"20 px across: none", 68, -1, -1, 10, 20, 0, 1, 0, 0},
        {"20 px down: none", 68, -1, -1, 10, 0, 20, 1, 0, 0},
        {"-20 px: none", 68, -1, -1, 10, -20, -20, 1, 0, 0},
        {"released outside: none", 68, -1, -1, 10, 100, 0, 1, 0, 0},
        {"never plugged USB: key click, no click", 73, -1, -1, 10, 0, 0, 1, 0, 0},
        {"plugged USB clicks with 0", 73, 1, -1, 10, 0, 0, 1, 1, 0},
        {"USB plugged then unplugged: no click", 73, 0, -1, 10, 0, 0, 1, 0, 0},
        {"never plugged iPod", 70, -1, -1, 10, 0, 0, 1, 0, 0},
        {"plugged CarPlay", 71, 1, -1, 10, 0, 0, 1, 1, 0},
        {"plugged memory card", 72, 1, -1, 10, 0, 0, 1, 1, 0},
        {"never plugged memory card", 72, -1, -1, 10, 0, 0, 1, 0, 0},
        {"never plugged Ferrimo", 75, -1, -1, 10, 0, 0, 1, 0, 0},
        {"never plugged NubRel", 81, -1, -1, 10, 0, 0, 1, 0, 0},
        {"plugged NubRel", 81, 1, -1, 10, 0, 0, 1, 1, 0},
        {"Velsor tile is always clickable", 64, -1, -1, 10, 0, 0, 1, 1, 0},
        {"disabled phone tile: no key click, no click", 62, 1, 0, 10, 0, 0, 0, 0, 0},
        {"settings tile ignores operation 17", 68, -1, 0, 10, 0, 0, 1, 1, 0},
        {"disabled then enabled Bluetooth tile", 74, -1, 1, 10, 0, 0, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        clicks.clear();
        // The result is dropped: reading the counter restarts it, so the count after the tap
        // belongs to this row alone.
        Clicks();
        auto tile = Make(r.type);
        ASSERT_NE(tile, nullptr);
        // The tile is plugged first and then given the row's value, so 0 tests an unplug after a
        // plug. That differs from -1, where the tile keeps the state it was made with.
        if (r.plug >= 0) {
            int one = 1, v = r.plug;
            tile->OperateControl(0, WIDGET_OP_PLUGIN, &one);
            tile->OperateControl(0, WIDGET_OP_PLUGIN, &v);
        }
        // Disabled first, so that a row with 1 shows that enabling undoes it and not merely that a
        // new tile is enabled.
        if (r.enable >= 0) {
            int zero = 0, v = r.enable;
            tile->OperateControl(0, WIDGET_OP_ENABLE, &zero);
            tile->OperateControl(0, WIDGET_OP_ENABLE, &v);
        }
        Tap(*tile, kCentre, r.held, POINT{kCentre.x + r.dx, kCentre.y + r.dy});
        EXPECT_EQ(Clicks(), r.keyClicks);
        // ASSERT and not EXPECT, since the lines below read clicks[0], which does not exist in an
        // empty vector.
        ASSERT_EQ(static_cast<int>(clicks.size()), r.sent);
        if (r.sent) {
            EXPECT_EQ(clicks[0].id, r.type);
            EXPECT_EQ(clicks[0].code, NOTIFY_CLICK);
            EXPECT_EQ(clicks[0].wPara, r.wPara);
            EXPECT_EQ(clicks[0].lpPara, 1);
        }
        EXPECT_FALSE(tile->IsTouched());
        // Nothing is sent twice.
        Frame(*tile);
        EXPECT_EQ(static_cast<int>(clicks.size()), r.sent);
    }
}

// The pressed look and the click are separate: the look ends inside OnTouchUp, while the click
// waits for a frame. No frame is drawn in this test, so what it sees comes from the touch handlers
// alone.
TEST_F(WidgetTest, PressedLookLastsFromTouchDownToRelease) {
    auto tile = Make(68);
    auto* s = static_cast<CWidgetStandard*>(tile.get());
    tile->OnTouchDown(kCentre);
    EXPECT_TRUE(tile->IsTouched());
    EXPECT_EQ(s->FrameState(), CButtonGL::STATE_PRESSED);
    tile->OnTouchUp(POINT{10, 10}); // outside
    EXPECT_FALSE(tile->IsTouched()) << "the pressed look goes at once, before any frame";
    EXPECT_EQ(s->FrameState(), CButtonGL::STATE_NORMAL);
    // A touch-down outside the tile does not press it and plays no click.
    Clicks();
    // Gets past the key click guard, so that a count of 0 below is due to the miss and not to a
    // click suppressed for coming too soon.
    plat::AdvanceClock(200);
    tile->OnTouchDown(POINT{10, 10});
    EXPECT_FALSE(tile->IsTouched());
    EXPECT_EQ(Clicks(), 0);
}

TEST_F(WidgetTest, SelectGestureWobblesThenClicks) {
    auto tile = Make(62);
    BYTE record[GESTURE_RECORD_MIN_SIZE] = {};
    const DWORD id = GID_SELECT;
    // The id is at byte 8 of the record and the position, two 16-bit values, at byte 16. memcpy
    // writes them without assuming that the byte array is aligned.
    std::memcpy(record + 8, &id, 4);
    const int16_t xy[2] = {400, 240};
    std::memcpy(record + 16, xy, 4);
    ASSERT_TRUE(tile->OnGesture(record));
    // A tile narrower than tall rocks about x: 10 degrees (at least) times cos(k pi / 4).
    ASSERT_EQ(tile->GetPathCount(), 17);
    const Transform* path = tile->GetPath();
    // The 17 keyframes are 16 steps of 45 degrees in phase, two full swings: k = 0 gives -10, k =
    // 2 gives 0, k = 4 gives +10 and k = 8 is back at -10.
    for (int k = 0; k < 17; ++k) {
        EXPECT_NEAR(path[k].rx, -10.0f * std::cos(k * 3.14159265f / 4.0f), 1e-4f) << k;
        EXPECT_EQ(path[k].ry, 0.0f);
    }
    Frame(*tile);
    EXPECT_TRUE(clicks.empty()) << "the click waits for the wobble";
    // Bounded, so that a click that never comes fails the assertion below instead of hanging the
    // test.
    for (int i = 0; i < 40 && clicks.empty(); ++i)
        Frame(*tile);
    ASSERT_EQ(clicks.size(), 1u);
    // The path ends at k = 16 with rx -10, so zero here shows that the tile is put back to rest
    // and not left on the last keyframe.
    const Transform& t = tile->GetCurrentTransform();
    EXPECT_EQ(t.rx, 0.0f);
    EXPECT_EQ(t.sx, 1.0f);

    // A wide tile rocks about y; a hold gesture only resets the tile.
    auto wide = Make(60, 399, 210);
    ASSERT_TRUE(wide->OnGesture(record));
    EXPECT_NEAR(wide->GetPath()[0].ry, -10.0f, 1e-4f);
    BYTE hold[GESTURE_RECORD_MIN_SIZE] = {};
    const DWORD holdId = GID_HOLD;
    std::memcpy(hold + 8, &holdId, 4);
    clicks.clear();
    auto other = Make(68);
    other->OnGesture(hold);
    // A hold marks a notification as pending too, but the next frame drops the mark without
    // sending anything.
    EXPECT_TRUE(other->IsNotifyPending());
    Frame(*other);
    EXPECT_FALSE(other->IsNotifyPending());
    EXPECT_TRUE(clicks.empty());
}

// One operation on a fresh tile, then four readings. Since nothing else has touched the tile, the
// rows also pin starting states: types 62 and 74 begin unplugged but clickable, while 73 and 70
// begin unplugged and not clickable.
TEST_F(WidgetTest, OperationsOfTheStandardTiles) {
    struct Row {
        int type;
        int op, value;
        // The state expected after the operation. The last row sends 99 and expects the same
        // values as a phone tile that was never plugged.
        int plugged, clickable, clickValue, iconState;
    };
    // iconState: 3 unplugged look, 2 focused, 0 normal.
    const Row rows[] = {
        {62, 16, 1, 1, 1, 1, 0}, {62, 16, 0, 0, 1, 0, 3}, {62, 12, 1, 0, 1, 0, 3}, {74, 16, 1, 1, 1, 1, 0},
        {74, 12, 1, 0, 1, 0, 3}, {73, 16, 1, 1, 1, 0, 0}, {73, 12, 1, 0, 0, 0, 3}, {70, 16, 1, 1, 1, 0, 0},
        {70, 12, 1, 0, 0, 0, 3}, {71, 16, 1, 1, 1, 0, 0}, {80, 16, 1, 1, 1, 0, 0}, {75, 16, 1, 1, 1, 0, 0},
        {69, 12, 1, 1, 1, 0, 2}, {76, 12, 1, 1, 1, 0, 2}, {66, 12, 1, 1, 1, 0, 2}, {68, 12, 1, 1, 1, 0, 2},
        {63, 12, 1, 1, 1, 0, 0}, {65, 12, 1, 1, 1, 0, 0}, {77, 16, 0, 1, 1, 0, 0}, {68, 16, 0, 1, 1, 0, 0},
        {62, 99, 1, 0, 1, 0, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " op " << r.op << " value " << r.value);
        auto tile = Make(r.type);
        auto* s = static_cast<CWidgetStandard*>(tile.get());
        int v = r.value;
        tile->OperateControl(0, r.op, &v);
        EXPECT_EQ(s->IsPlugged(), r.plugged);
        EXPECT_EQ(tile->IsClickable(), r.clickable);
        EXPECT_EQ(tile->GetClickValue(), r.clickValue);
        EXPECT_EQ(s->Icon().GetState(), r.iconState);
    }
}

TEST_F(WidgetTest, FocusedButUnpluggedTileLooksUnplugged) {
    auto tile = Make(74);
    auto* s = static_cast<CWidgetStandard*>(tile.get());
    int one = 1;
    // The focus is remembered but not shown while the tile is unplugged. Plugging it below brings
    // out the selected frame without a second focus operation.
    tile->OperateControl(0, WIDGET_OP_FOCUS, &one);
    EXPECT_TRUE(tile->IsFocused());
    EXPECT_EQ(s->FrameState(), CButtonGL::STATE_NORMAL);
    EXPECT_EQ(s->Icon().GetState(), CButtonGL::STATE_DISABLED);
    EXPECT_FLOAT_EQ(s->CaptionAlpha(), 0.5f);
    tile->OperateControl(0, WIDGET_OP_PLUGIN, &one);
    EXPECT_EQ(s->FrameState(), CButtonGL::STATE_SELECTED);
    EXPECT_FLOAT_EQ(s->CaptionAlpha(), 1.0f);
    // The settings tile has no plugged state: its frame follows the focus alone.
    auto settings = Make(68);
    settings->OperateControl(0, WIDGET_OP_FOCUS, &one);
    EXPECT_EQ(static_cast<CWidgetStandard*>(settings.get())->FrameState(), CButtonGL::STATE_SELECTED);
}

TEST_F(WidgetTest, CaptionsComeFromTheStringTableOrTheirOwnText) {
    struct Row {
        int type;
        std::u16string caption;
    };
    const Row rows[] = {{62, u"Phone"},        {74, u"Bluetooth"},     {63, u"Navigation"}, {69, u"DTV"},
                        {66, u"Disk"},         {68, u"Settings"},      {76, u"AUX"},        {73, u"USB"},
                        {70, u"iPod"},         {71, u"Apple CarPlay"}, {65, u"Vehicle"},    {77, u"Camera"},
                        {75, u"Android Link"}, {80, u"Android Auto"},  {67, u"MHL/HDMI"},   {79, u"Settings"},
                        {72, u"SD"},           {64, u"Android Link"},  {81, u"NubRel"},     {60, u"Media"},
                        {61, u"FM Radio"}};
    for (const Row& r : rows) {
        auto tile = Make(r.type);
        ASSERT_NE(tile->GetCaptionControl(), nullptr) << r.type;
        const WCHAR* c = tile->GetCaptionControl()->GetCaption();
        EXPECT_EQ(std::u16string(c ? c : u""), r.caption) << r.type;
        // Only the MHL tile names its parts: icon 1351, caption 1350.
        if (auto* framed = dynamic_cast<CWidgetFramed*>(tile.get())) {
            EXPECT_EQ(framed->Icon().GetID(), r.type == 67 ? 1351 : 0) << r.type;
            EXPECT_EQ(tile->GetCaptionControl()->GetID(), r.type == 67 ? 1350 : 0) << r.type;
        }
    }
    // 59 and 82 lie just outside the range of types, 60 to 81, and give a null pointer.
    EXPECT_EQ(NewWidget(59), nullptr);
    EXPECT_EQ(NewWidget(82), nullptr);
}

TEST_F(WidgetTest, MediaRadioAndDabTilesKeepTheValuesTheTilePageReads) {
    auto media = Make(60, 399, 210);
    int device = -1;
    media->OperateControl(207, WIDGET_OP_GET, &device);
    EXPECT_EQ(device, 0);
    // A set passes the value itself in the pointer argument, while a get passes the address to
    // write to.
    media->OperateControl(207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t{15}));
    media->OperateControl(207, WIDGET_OP_GET, &device);
    EXPECT_EQ(device, 15);
    EXPECT_EQ(media->GetClickValue(), 15);
    EXPECT_EQ(std::u16string(media->GetCaptionControl()->GetCaption()), u"SD2");

    auto radio = Make(61, 399, 210);
    int kind = 0;
    radio->OperateControl(390, WIDGET_OP_GET, &kind);
    EXPECT_EQ(kind, 3);
    radio->OperateControl(390, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t{21}));
    radio->OperateControl(390, WIDGET_OP_GET, &kind);
    EXPECT_EQ(kind, 21);
    radio->OperateControl(390, WIDGET_OP_GET, nullptr); // no target: nothing

    auto dab = Make(78);
    EXPECT_EQ(std::u16string(static_cast<CWidgetDAB*>(dab.get())->GetLabel()), u"NONE");
    dab->OperateControl(301, WIDGET_OP_TEXT, const_cast<char16_t*>(u"Radio 1"));
    EXPECT_EQ(std::u16string(static_cast<CWidgetDAB*>(dab.get())->GetLabel()), u"Radio 1");
    // A null text empties the label; it does not bring back the initial NONE.
    dab->OperateControl(301, WIDGET_OP_TEXT, nullptr);
    EXPECT_EQ(std::u16string(static_cast<CWidgetDAB*>(dab.get())->GetLabel()), u"");
}

TEST_F(WidgetTest, ChildrenFollowTheTile) {
    auto tile = Make(62);
    auto* s = static_cast<CWidgetStandard*>(tile.get());
    const RECT before = s->Caption().GetScreenRect();
    tile->SetPos(100, -50, 0, FALSE);
    const RECT after = s->Caption().GetScreenRect();
    EXPECT_EQ(after.left - before.left, 100);
    // Positions grow upwards but screen coordinates grow downwards, so a y of -50 moves the
    // caption 50 px down. Only differences are compared, which leaves the caption's own place in
    // the tile out of the test.
    EXPECT_EQ(after.top - before.top, 50);
}

} // namespace
