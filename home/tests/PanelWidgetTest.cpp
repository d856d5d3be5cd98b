// The tile page: the fixed layout at two screen sizes, the tap matrix (tile x no call / call /
// CarPlay / Android Auto) into page-switch requests, and the state it keeps for those rules.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gl/ScreenMetrics.h"
#include "home/PanelWidget.h"
#include "home/Widgets.h"
#include "home/tests/HomeFixtures.h"
#include "platform/Log.h"

namespace {

using hometest::Switch;

// Builds tile pages on a hidden-from-user test window and reads them back through the page's own
// list, where a node's key is the tile type and its data the tile. Rect holds one expected row,
// and the layout tests compare rows by position, so table order counts as well as pixels. The tap
// tests set the page's state first (call, availability entries, settings word, tile device), empty
// the queue with Switches(), send a click to HandleControlMSG and compare the page-switch requests
// that come out. The smaller tests check one rule at a time on a fresh page.
struct Rect {
    int type;
    LONG left, top, right, bottom;
};

// Gives the tests the skin, text and window a page needs, and the checks they share. The
// screen-size variants further down derive from it, so the helpers run at 800x480, 1024x600 and
// 640x480.
class PanelWidgetTest : public hometest::HomeTest {
  protected:
    // Runs the page's full Initialize, which also builds the fixed layout. ASSERT_TRUE returns
    // from this helper only, so after a failure the calling test goes on with a page that was not
    // set up.
    void Build(CPanelWidget& page) {
        ASSERT_TRUE(page.Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    }
    // Compares the page with the table row by row and finds each tile three ways: by list key, by
    // its own ID and by GetWidget. The page size at the end is fixed at 800x480, so use this only
    // at that screen size.
    void CheckLayout(CPanelWidget& page, const std::vector<Rect>& want) {
        // This has to be an ASSERT: the loop indexes want by list position, and a longer list
        // would read past the vector's end.
        ASSERT_EQ(page.Widgets().GetCount(), static_cast<int>(want.size()));
        size_t i = 0;
        for (KeyedListNode* n = page.Widgets().GetHead(); n; n = n->pNext, ++i) {
            auto* w = static_cast<CWidgetGL*>(n->pData);
            SCOPED_TRACE(testing::Message() << "row " << i << " type " << want[i].type);
            EXPECT_EQ(n->nKey, want[i].type);
            EXPECT_EQ(w->GetID(), want[i].type);
            EXPECT_EQ(page.GetWidget(want[i].type), w);
            const RECT& r = w->GetScreenRect();
            EXPECT_EQ(r.left, want[i].left);
            EXPECT_EQ(r.top, want[i].top);
            EXPECT_EQ(r.right, want[i].right);
            EXPECT_EQ(r.bottom, want[i].bottom);
            // The vehicle tile waits for a CAN box.
            EXPECT_EQ(w->IsShown(), want[i].type != WIDGET_VEHICLE);
            EXPECT_EQ(w->IsEnabled(), want[i].type != WIDGET_VEHICLE);
        }
        EXPECT_EQ(page.GetWidth(), 800);
        EXPECT_EQ(page.GetHeight(), 480);
    }
    // Every tile lies on the page, which fills the screen, and its caption inside the tile.
    void CheckTilesAndCaptionsFit(CPanelWidget& page) {
        EXPECT_EQ(page.GetWidth(), ScreenMetrics::Width());
        EXPECT_EQ(page.GetHeight(), ScreenMetrics::Height());
        // The tiles' rectangles are in screen pixels, so the page is taken to start at 0,0. The
        // limits are inclusive: a tile may end exactly on the screen's edge.
        const RECT p{0, 0, ScreenMetrics::Width(), ScreenMetrics::Height()};
        for (KeyedListNode* n = page.Widgets().GetHead(); n; n = n->pNext) {
            auto* w = static_cast<CWidgetGL*>(n->pData);
            SCOPED_TRACE(testing::Message() << "type " << n->nKey);
            const RECT& t = w->GetScreenRect();
            EXPECT_GE(t.left, p.left);
            EXPECT_LE(t.right, p.right);
            EXPECT_GE(t.top, p.top);
            EXPECT_LE(t.bottom, p.bottom);
            // Stops the helper before the caption is dereferenced below.
            ASSERT_NE(w->GetCaptionControl(), nullptr);
            const RECT& c = w->GetCaptionControl()->GetScreenRect();
            // An empty rectangle at the tile's corner would satisfy the four containment checks,
            // so the caption's width is checked first.
            EXPECT_GT(c.right - c.left, 0);
            EXPECT_GE(c.left, t.left);
            EXPECT_LE(c.right, t.right);
            EXPECT_GE(c.top, t.top);
            EXPECT_LE(c.bottom, t.bottom);
        }
    }
};

// Window pixels of each tile, in table order.
const std::vector<Rect> kLayout800 = {
    {60, 0, 50, 399, 260},    {61, 0, 261, 399, 471},   {71, 399, 191, 532, 331}, {70, 665, 191, 798, 331},
    {80, 399, 331, 532, 471}, {62, 399, 51, 532, 191},  {74, 532, 51, 665, 191},  {73, 532, 191, 665, 331},
    {68, 665, 51, 798, 191},  {65, 532, 331, 665, 471},
};

TEST_F(PanelWidgetTest, LayoutAt800x480) {
    CPanelWidget page;
    Build(page);
    CheckLayout(page, kLayout800);
    CheckTilesAndCaptionsFit(page);
    EXPECT_FALSE(page.IsHorizontalDragEnabled());
}

// Runs the same fixture at 1024x600; 1024 / 800 = 1.28 and 600 / 480 = 1.25 are the scales the
// test expects.
class PanelWidgetWideTest : public hometest::AtScreenSize<PanelWidgetTest, 1024, 600> {};

// The design layout scaled by the screen's scales (1.28, 1.25): each rectangle within 1.5 px
// (positions are truncated to whole pixels).
TEST_F(PanelWidgetWideTest, LayoutAt1024x600) {
    CPanelWidget page;
    Build(page);
    // Keeps kLayout800[i] in range, since the index follows the page's list and not the table.
    ASSERT_EQ(page.Widgets().GetCount(), static_cast<int>(kLayout800.size()));
    size_t i = 0;
    for (KeyedListNode* n = page.Widgets().GetHead(); n; n = n->pNext, ++i) {
        const Rect& d = kLayout800[i];
        SCOPED_TRACE(testing::Message() << "type " << d.type);
        EXPECT_EQ(n->nKey, d.type);
        const RECT& r = static_cast<CWidgetGL*>(n->pData)->GetScreenRect();
        // For tile 62 this expects left near 399 * 1.28 = 510.72 and top near 51 * 1.25 = 63.75,
        // so whole pixels 510 and 63 pass.
        EXPECT_NEAR(r.left, d.left * 1.28, 1.5);
        EXPECT_NEAR(r.right, d.right * 1.28, 1.5);
        EXPECT_NEAR(r.top, d.top * 1.25, 1.5);
        EXPECT_NEAR(r.bottom, d.bottom * 1.25, 1.5);
    }
    EXPECT_FALSE(page.IsHorizontalDragEnabled());
    EXPECT_EQ(page.GetWidth(), 1024) << "the page is scaled as its tiles are";
    EXPECT_EQ(page.GetHeight(), 600);
    CheckTilesAndCaptionsFit(page);
    auto* phone = static_cast<CWidgetStandard*>(page.GetWidget(62));
    const Transform& icon = phone->Icon().GetCurrentTransform();
    EXPECT_FLOAT_EQ(icon.sx, 1.28f);
    // The icon's vertical scale is not the plain 1.25: the expression comes to about 1.3115.
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so the expected value is worked
    // out in float too.
    EXPECT_FLOAT_EQ(icon.sy, 1.25f * 600.0f * 1.7906977f / 1024.0f);
    const Transform& frame = phone->Frame().GetCurrentTransform();
    // Scale times picture width is the drawn width. The tile is 532 - 399 = 133 wide in the
    // design, and 133 * 1.28 = 170.24 is cut to 170; the height is 140 * 1.25 = 175 exactly.
    EXPECT_FLOAT_EQ(frame.sx * static_cast<float>(phone->Frame().GetWidth()), 170.0f)
        << "the frame fits the tile";
    EXPECT_FLOAT_EQ(frame.sy * static_cast<float>(phone->Frame().GetHeight()), 175.0f);
}

// Here only the width shrinks: 640 / 800 = 0.8, while the height keeps the scale 480 / 480 = 1.
class PanelWidgetNarrowTest : public hometest::AtScreenSize<PanelWidgetTest, 640, 480> {};

// On a narrow screen the tiles shrink with the page, which then fits the screen: nothing to drag
// and no empty strip beside the tiles.
TEST_F(PanelWidgetNarrowTest, ANarrowScreenShrinksThePageWithItsTiles) {
    CPanelWidget page;
    Build(page);
    EXPECT_FALSE(page.IsHorizontalDragEnabled());
    EXPECT_EQ(page.GetWidth(), 640);
    EXPECT_EQ(page.GetHeight(), 480);
    CheckTilesAndCaptionsFit(page);
    // Takes the largest right edge of the tiles, whichever tile has it. The design's right column
    // ends at 798, and 798 * 0.8 = 638.4, so 637 to 639 pass.
    LONG right = 0;
    for (KeyedListNode* n = page.Widgets().GetHead(); n; n = n->pNext)
        right = std::max(right, static_cast<CWidgetGL*>(n->pData)->GetScreenRect().right);
    EXPECT_NEAR(right, 798 * 0.8, 1.5) << "the right column ends where the scaled layout puts it";
}

// The vehicle screen's only way in: its tile in the grid's free cell shows while a CAN box is
// fitted, takes the touch there and opens class 9; without the box the cell is empty.
TEST_F(PanelWidgetTest, TheVehicleTileShowsWhileACanBoxIsFitted) {
    CPanelWidget page;
    Build(page);
    CWidgetGL* vehicle = page.GetWidget(WIDGET_VEHICLE);
    ASSERT_NE(vehicle, nullptr);
    // The middle of the cell between x 532 and 665 and y 331 and 471, the place of type 65 in
    // kLayout800.
    const POINT cell{598, 401};
    // Going back to FALSE after TRUE checks that the tile is hidden again and stops taking
    // touches, not just that it starts hidden.
    for (BOOL fitted : {FALSE, TRUE, FALSE}) {
        SCOPED_TRACE(fitted ? "fitted" : "not fitted");
        page.SetCanBusPresent(fitted);
        EXPECT_EQ(vehicle->IsShown(), fitted);
        page.OnTouchDown(cell);
        // With the box absent the touch must find no tile at all: a hidden tile may not catch it.
        EXPECT_EQ(page.GetTouchedWidget(), fitted ? vehicle : nullptr);
        page.OnTouchUp(cell);
    }
    page.SetCanBusPresent(TRUE);
    // Reading the requests also removes them, so anything queued by the touches above cannot be
    // counted with the click's own request.
    Switches();
    page.HandleControlMSG(WIDGET_VEHICLE, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{9, -1, 7, 0, vehicle, 1}}));
    // A page built after the box reported itself shows the tile at once.
    CPanelWidget later;
    // The order is the point here: the flag is set before there is a tile to show, so the page has
    // to keep it and apply it while building.
    later.SetCanBusPresent(TRUE);
    Build(later);
    EXPECT_TRUE(later.GetWidget(WIDGET_VEHICLE)->IsShown());
}

TEST_F(PanelWidgetTest, EmptyTableLogsAndBuildsNothing) {
    std::vector<std::string> lines;
    // The hook holds a reference to the local lines, so it must be taken off before the test
    // returns. Between here and its removal use EXPECT, not ASSERT, which would leave early with
    // the hook still set.
    plat::SetLogHook([&](const std::string& l) { lines.push_back(l); });
    CPanelWidget page;
    // The two bad inputs are tried apart: a null table with a count, then a real table with a
    // count of 0. Each must fail and log one line, which gives the two errors counted below.
    EXPECT_FALSE(page.InitializeWidget(nullptr, 9));
    EXPECT_FALSE(page.InitializeWidget(HomeWidgetLayout, 0));
    plat::SetLogHook(nullptr);
    EXPECT_EQ(page.Widgets().GetCount(), 0);
    int errors = 0;
    for (const std::string& l : lines)
        errors += l.find("ERR:[CPanelWidget::InitializeWidget]: Param check failed.") != std::string::npos;
    EXPECT_EQ(errors, 2);
    // Unknown types are skipped, the rest of the table is still built; hidden rows are hidden and
    // disabled.
    const HomeWidgetRow rows[] = {
        {99, 10, 10, 0, 0, 1}, {63, 133, 140, 0, 0, 0x100}, {65, 133, 140, 0, 0, 1}};
    EXPECT_TRUE(page.InitializeWidget(rows, 3));
    // Three rows go in and two tiles come out, as type 99 has no tile. The call still returns
    // TRUE.
    ASSERT_EQ(page.Widgets().GetCount(), 2);
    // The row's shown value is 0x100, not zero as a whole but with a low byte of 0.
    EXPECT_FALSE(page.GetWidget(63)->IsShown()) << "only the low byte of shown counts";
    EXPECT_FALSE(page.GetWidget(63)->IsEnabled());
    EXPECT_TRUE(page.GetWidget(65)->IsShown());
    page.OperateWidget(99, 0, WIDGET_OP_PLUGIN, nullptr); // no such tile: nothing
}

// All 22 tiles, so that every row of the matrix has its tile as the anchor.
const HomeWidgetRow kAllTiles[] = {
    {60, 399, 210, -201, 85, 1}, {61, 399, 210, -201, -126, 1}, {62, 133, 140, 0, 0, 1},
    {63, 133, 140, 0, 0, 1},     {64, 133, 140, 0, 0, 1},       {65, 133, 140, 0, 0, 1},
    {66, 133, 140, 0, 0, 1},     {67, 133, 140, 0, 0, 1},       {68, 133, 140, 0, 0, 1},
    {69, 133, 140, 0, 0, 1},     {70, 133, 140, 0, 0, 1},       {71, 133, 140, 0, 0, 1},
    {72, 133, 140, 0, 0, 1},     {73, 133, 140, 0, 0, 1},       {74, 133, 140, 0, 0, 1},
    {75, 133, 140, 0, 0, 1},     {76, 133, 140, 0, 0, 1},       {77, 133, 140, 0, 0, 1},
    {78, 133, 140, 0, 0, 1},     {79, 133, 140, 0, 0, 1},       {80, 133, 140, 0, 0, 1},
    {81, 133, 140, 0, 0, 1},
};

// Taps each row's tile in four states and compares the one request, or none. Two pages serve the
// whole table, one with the radio tile and one without, so state carries over from pass to pass
// and has to be set anew before each tap.
TEST_F(PanelWidgetTest, TapMatrix) {
    CPanelWidget withRadio;
    // The qualified call runs only the base class's set-up, so the tiles come from kAllTiles and
    // not from the page's fixed layout.
    withRadio.CPanelGL::Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(withRadio.InitializeWidget(kAllTiles, 22));
    struct Want {
        int cls, page, param; // cls 0: refused
    };
    constexpr Want No{0, 0, 0};
    // Rows are filled by position, so a new field belongs at the end with a default, or the
    // existing rows shift. The four Want fields stand in the order in which the loop numbers its
    // states.
    struct Row {
        const char* what;
        int type, wPara;
        int bt;     // settings word 72
        int device; // the media tile's device
        int radioKind;
        Want noCall, call, carPlay, androidAuto;
        int carPlayEntry = 1;          // the value of availability entry 16 in the CarPlay state
        bool withoutRadioTile = false; // tapped on a page whose layout has no radio tile
    };
    // Two examples. The phone tile with Bluetooth on asks for class 4 page 0, but page 1 during a
    // call. With Bluetooth off it asks for class 10 with parameter 5, except in the CarPlay state,
    // where entry value 1 refuses the tap and value 2 lets the same request through.
    const Row rows[] = {
        {"media, no device", 60, 0, 0, 0, 3, {2, 0, -1}, No, {2, 0, -1}, {2, 0, -1}},
        {"media showing USB", 60, 8, 0, 0, 3, {2, 0, -1}, No, {2, 0, -1}, {2, 0, -1}},
        {"media showing Bluetooth", 60, 11, 0, 0, 3, {4, 2, -1}, No, {4, 2, -1}, {4, 2, -1}},
        {"media showing iPod", 60, 6, 0, 0, 3, {13, 0, -1}, No, {13, 0, -1}, {13, 0, -1}},
        {"radio FM/AM", 61, 0, 0, 0, 3, {3, 0, 0}, No, {3, 0, 0}, {3, 0, 0}},
        {"radio DAB", 61, 0, 0, 0, 21, {21, 0, 0}, No, {21, 0, 0}, {21, 0, 0}},
        {"radio, no radio tile", 61, 0, 0, 0, 3, No, No, No, No, 1, true},
        {"phone, Bluetooth off", 62, 0, 0, 0, 3, {10, -1, 5}, {10, -1, 5}, No, {10, -1, 5}},
        {"phone, Bluetooth on", 62, 0, 1, 0, 3, {4, 0, 0}, {4, 1, 0}, {4, 0, 0}, {4, 0, 0}},
        {"phone, Bluetooth off, CarPlay entry 2",
         62,
         0,
         0,
         0,
         3,
         {10, -1, 5},
         {10, -1, 5},
         {10, -1, 5},
         {10, -1, 5},
         2},
        {"navigation", 63, 0, 0, 0, 3, {7, 0, 0}, {7, 0, 0}, {7, 0, 0}, {7, 0, 0}},
        {"Velsor", 64, 0, 0, 0, 3, {11, -1, 0}, No, {11, -1, 0}, {11, -1, 0}},
        {"vehicle", 65, 0, 0, 0, 3, {9, -1, 0}, {9, -1, 0}, {9, -1, 0}, {9, -1, 0}},
        {"disc", 66, 0, 0, 0, 3, {6, -1, 0}, No, {6, -1, 0}, {6, -1, 0}},
        {"MHL", 67, 0, 0, 0, 3, {8, 0, 0}, No, {8, 0, 0}, {8, 0, 0}},
        {"settings", 68, 0, 0, 0, 3, {10, -1, 0}, {10, -1, 0}, {10, -1, 0}, {10, -1, 0}},
        {"TV", 69, 0, 0, 0, 3, {5, -1, 0}, No, {5, -1, 0}, {5, -1, 0}},
        {"iPod", 70, 0, 0, 0, 3, {13, 0, 6}, No, {13, 0, 6}, {13, 0, 6}},
        {"CarPlay", 71, 0, 0, 0, 3, No, No, {14, -1, 0}, No},
        {"memory card, media shows none", 72, 0, 0, 0, 3, {2, 0, 9}, No, {2, 0, 9}, {2, 0, 9}},
        {"memory card, media shows SD2", 72, 0, 0, 15, 3, {2, 0, 15}, No, {2, 0, 15}, {2, 0, 15}},
        {"memory card, media shows USB2", 72, 0, 0, 14, 3, {2, 0, 9}, No, {2, 0, 9}, {2, 0, 9}},
        {"USB, media shows none", 73, 0, 0, 0, 3, {2, 0, 8}, No, {2, 0, 8}, {2, 0, 8}},
        {"USB, media shows USB2", 73, 0, 0, 14, 3, {2, 0, 14}, No, {2, 0, 14}, {2, 0, 14}},
        {"Bluetooth music, Bluetooth off", 74, 0, 0, 0, 3, {10, -1, 5}, No, No, No},
        {"Bluetooth music plugged", 74, 1, 1, 0, 3, {4, 2, 0}, No, No, No},
        {"Bluetooth music not plugged", 74, 0, 1, 0, 3, {4, 0, 0x20001}, No, No, No},
        {"Ferrimo", 75, 0, 0, 0, 3, {18, -1, 0}, No, {18, -1, 0}, {18, -1, 0}},
        {"AUX", 76, 0, 0, 0, 3, {12, -1, 0}, No, {12, -1, 0}, {12, -1, 0}},
        {"camera", 77, 0, 0, 0, 3, {20, 0, 0}, No, {20, 0, 0}, {20, 0, 0}},
        {"DAB", 78, 0, 0, 0, 3, {21, 0, 0}, No, {21, 0, 0}, {21, 0, 0}},
        {"Android Auto", 80, 0, 0, 0, 3, No, No, No, {23, -1, 0}},
        {"NubRel", 81, 0, 0, 0, 3, {22, -1, 0}, No, {22, -1, 0}, {22, -1, 0}},
        {"unknown id", 90, 0, 0, 0, 3, No, No, No, No},
    };
    // The same tiles without the radio.
    CPanelWidget noRadio;
    noRadio.CPanelGL::Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    std::vector<HomeWidgetRow> withoutRadio;
    for (const HomeWidgetRow& row : kAllTiles)
        if (row.type != 61) withoutRadio.push_back(row);
    ASSERT_TRUE(noRadio.InitializeWidget(withoutRadio.data(), static_cast<int>(withoutRadio.size())));
    // Makes sure the page really lacks the radio, as the row tapped on it expects a refusal for
    // that reason.
    ASSERT_EQ(noRadio.GetWidget(61), nullptr);
    for (const Row& r : rows) {
        CPanelWidget& page = r.withoutRadioTile ? noRadio : withRadio;
        // Must stay in step with states and with the tests of s below: 1 is the call, 2 CarPlay, 3
        // Android Auto.
        const Want wants[4] = {r.noCall, r.call, r.carPlay, r.androidAuto};
        const char* states[4] = {"no call", "call", "CarPlay", "Android Auto"};
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << r.what << ", " << states[s]);
            m_settings->SetWord(Settings::bBluetoothPowerOn, static_cast<DWORD>(r.bt));
            // The device number travels in the pointer argument itself; it is not an address to
            // read from.
            page.OperateWidget(60, 207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t{r.device}));
            page.OperateWidget(61, 390, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t{r.radioKind}));
            // The call and both entries are set in each pass, to zero where they don't apply.
            // Otherwise the Android Auto entry of one row's last pass would still be set in the
            // next row's "no call" pass.
            page.OnPhoneCallState(s == 1, 0);
            page.OnAvailableSourceChanged(16, s == 2 ? r.carPlayEntry : 0);
            page.OnAvailableSourceChanged(21, s == 3);
            Switches();
            PeekMessage(nullptr, nullptr, 0, 0, PM_REMOVE);
            page.HandleControlMSG(r.type, NOTIFY_CLICK, r.wPara, reinterpret_cast<void*>(1));
            const std::vector<Switch> got = Switches();
            const Want& w = wants[s];
            if (!w.cls) {
                // A refusal means that nothing was queued. The message reads got[0] only if there
                // is one.
                EXPECT_TRUE(got.empty())
                    << got.size() << " switch(es), first " << (got.empty() ? Switch{} : got[0]);
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            // The anchor is the tapped tile itself. The memory card row with SD2, for example,
            // gives class 2, page 0, 7, parameter 15, tile 72, 1.
            EXPECT_EQ(got[0], (Switch{w.cls, w.page, 7, w.param, page.GetWidget(r.type), 1}));
        }
    }
}

// Covers what the matrix's common form cannot hold: tile 79's request has other values around the
// parameter, and tile 69 posts a second message.
TEST_F(PanelWidgetTest, SmallSettingsAndTvTiles) {
    CPanelWidget page;
    page.CPanelGL::Initialize(0, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(page.InitializeWidget(kAllTiles, 22));
    page.HandleControlMSG(79, NOTIFY_CLICK, 0, reinterpret_cast<void*>(1));
    // Unlike the matrix rows, this request carries no anchor tile, and its third and last values
    // are 1 and 0 instead of 7 and 1.
    EXPECT_EQ(Switches(), (std::vector<Switch>{{10, -1, 1, 2, nullptr, 0}}));
    page.OnPhoneCallState(1, 0);
    page.HandleControlMSG(79, NOTIFY_CLICK, 0, reinterpret_cast<void*>(1));
    EXPECT_TRUE(Switches().empty());
    // The call must end first, because the TV tile is refused during one.
    page.OnPhoneCallState(0, 0);
    // The TV tile first posts the source-cycled notice, then asks for its page.
    page.HandleControlMSG(69, NOTIFY_CLICK, 0, reinterpret_cast<void*>(1));
    MSG m;
    // Reading the queue by hand shows the order of the two messages. This peek removes the notice,
    // so the next one sees what was posted after it.
    ASSERT_TRUE(PeekMessage(&m, m_hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SOURCE_CYCLED));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
    ASSERT_TRUE(PeekMessage(&m, m_hWnd, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SWITCH_PAGE));
}

// Ending the call must give both buttons back; checking only the disabled state would miss a tile
// that stays locked.
TEST_F(PanelWidgetTest, PhoneCallDisablesTheMediaTilesButtons) {
    CPanelWidget page;
    Build(page);
    auto* media = static_cast<CWidgetMediaCore*>(page.GetWidget(60));
    page.OnPhoneCallState(1, 0);
    EXPECT_TRUE(page.IsPhoneCall());
    EXPECT_FALSE(media->IsPlayEnabled());
    EXPECT_FALSE(media->IsPauseEnabled());
    page.OnPhoneCallState(0, 0);
    EXPECT_TRUE(media->IsPlayEnabled());
    EXPECT_TRUE(media->IsPauseEnabled());
}

TEST_F(PanelWidgetTest, AvailabilityEntries) {
    CPanelWidget page;
    Build(page);
    auto* aa = static_cast<CWidgetStandard*>(page.GetWidget(80));
    EXPECT_FALSE(aa->IsPlugged());
    page.OnAvailableSourceChanged(21, 1);
    EXPECT_EQ(page.GetAndroidAutoEntry(), 1);
    EXPECT_TRUE(aa->IsPlugged()) << "entry 21 plugs the Android Auto tile";
    // The value is kept as a number, not as a flag: the phone tile's rule in the matrix depends on
    // telling 2 from 1.
    page.OnAvailableSourceChanged(16, 2);
    EXPECT_EQ(page.GetCarPlayEntry(), 2);
    page.OnAvailableSourceChanged(11, 1); // not kept
    page.OnAvailableSourceChanged(16, 0);
    EXPECT_EQ(page.GetCarPlayEntry(), 0);
}

TEST_F(PanelWidgetTest, TouchGoesToTheFirstTileInListOrder) {
    CPanelWidget page;
    // Offsets count from the screen's centre, so the 133 px wide tiles lie around x 400 and 420,
    // about 334 to 467 and 354 to 487. That puts x 420 in both and x 480 in the second alone.
    const HomeWidgetRow overlap[] = {{62, 133, 140, 0, 0, 1}, {68, 133, 140, 20, 0, 1}};
    ASSERT_TRUE(page.InitializeWidget(overlap, 2));
    page.OnTouchDown(POINT{420, 240}); // inside both
    EXPECT_EQ(page.GetTouchedWidget(), page.GetWidget(62));
    EXPECT_TRUE(page.GetWidget(62)->IsTouched());
    EXPECT_FALSE(page.GetWidget(68)->IsTouched());
    // Each touch is released before the next, so every lookup starts without a tile held from the
    // one before.
    page.OnTouchUp(POINT{420, 240});
    page.OnTouchDown(POINT{480, 240}); // only the second
    EXPECT_EQ(page.GetTouchedWidget(), page.GetWidget(68));
    page.OnTouchUp(POINT{480, 240});
    page.OnTouchDown(POINT{10, 10}); // none
    EXPECT_EQ(page.GetTouchedWidget(), nullptr);
}

// The page reports these keys as handled, yet none of them may lead to a page-switch request.
TEST_F(PanelWidgetTest, KeysAreHandledAndChangeNothing) {
    CPanelWidget page;
    Build(page);
    for (DWORD key : {1u, 113u, 119u, 629u})
        EXPECT_TRUE(page.OnKey(key, 8));
    EXPECT_TRUE(Switches().empty());
}

} // namespace
