// CListBoxGL on a pbuffer: drag -> offset -> snap, overscroll limits, fast-swipe paging, selection
// and its notifications, removal and insertion of rows, rows added by another thread while the UI
// thread draws and scrolls, and letter search (search and sort keys, letter-key states, typing and
// tapping letters). Time is the virtual clock.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gl/ListBoxGL.h"
#include "gl/testing/GlTestContext.h"
#include "gl/tests/ToolkitTestHelpers.h"
#include "platform/Kernel.h"

namespace {

using tktest::ScreenScope;

// One notification as received. The tests compare whole vectors of these, so a surplus, absent or
// reordered notification fails as well as a wrong one.
struct Notice {
    int code, wPara, key;
    bool operator==(const Notice& o) const { return code == o.code && wPara == o.wPara && key == o.key; }
};
// The callback given to SetNotify, with the fixture's notices vector as user. The key is copied
// out of lpPara during the call, and a null lpPara is stored as -2, which differs both from the
// row keys and from the -1 that stands for no selection.
void Record(int, int code, int wPara, void* lpPara, void* user) {
    static_cast<std::vector<Notice>*>(user)->push_back(
        {code, wPara, lpPara ? *static_cast<int*>(lpPara) : -2});
}

std::u16string Name(int i) {
    std::u16string s = u"Row ";
    // to_string yields only ASCII digits here, so widening each char gives the same character in
    // UTF-16.
    for (char c : std::to_string(i))
        s += static_cast<char16_t>(c);
    return s;
}

// A 700 x 340 box of 85 px rows (page size 4) centred on an 800 x 480 screen: the box spans
// x 50..750 and y 70..410; row i at rest with offset o is centred at y = 112 + 85 i - o.
class ListBoxTest : public ::testing::Test {
  public:
    ListBoxTest() : screen(800, 480) {}
    void SetUp() override {
        ASSERT_TRUE(gl.Create(800, 480)) << gl.Error();
        gl.SetupUiProjection();
        plat::UseVirtualClock(100000);
    }
    // Runs before the fixture's members are destroyed, so the box and the shared shadow frames go
    // while the GL context still exists. The real clock comes back last, for tests that follow in
    // the same process.
    void TearDown() override {
        box.reset();
        CObjectGL::ReleaseShadowFrames();
        plat::UseRealClock();
    }
    // Replaces the current box, so a table test can call this once per case and start from rest.
    // Row i gets the key 100 + i, which lets a test tell a row's identity from its position after
    // rows move. The notices vector is not touched.
    void Make(int rows, bool letterSearch = true) {
        box = std::make_unique<CListBoxGL>();
        ListBoxParams p{};
        p.width = 700;
        p.height = 340;
        p.backgroundWidth = 700;
        p.backgroundHeight = 340;
        p.itemHeight = 85;
        p.itemTextAlign = 1;
        p.letterSearch = letterSearch;
        ASSERT_TRUE(box->Initialize(5, nullptr, &p, nullptr));
        box->SetPos(0, 0, 0, FALSE);
        box->SetNotify(Record, &notices);
        for (int i = 0; i < rows; ++i)
            box->AddItem(new CListItemGL(Name(i).c_str(), nullptr, nullptr, 0), 100 + i);
        Settle();
    }
    // The clock moves before drawing, so the box renders at the new time. Frame(0) draws once more
    // without letting time pass.
    void Frame(DWORD ms = 20) {
        plat::AdvanceClock(ms);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -1600.0f);
        box->Render();
    }
    // Frames until the box rests (a new box and new rows settle their sizes in the first frames).
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Frame();
        // The cap keeps a box that never comes to rest from hanging the test: 300 frames of 20 ms
        // are 6 seconds of virtual time.
        for (int i = 0; i < 300 && !box->IsAnimationDone(); ++i)
            Frame();
    }
    // y of row i's centre on the screen at the current offset.
    LONG RowY(int i) const { return 112 + 85 * i - box->GetScrollOffset(); }
    // Presses and releases at one point. The hold time matters, because a release after only 5 ms
    // does not count as a tap.
    void Tap(POINT pt, DWORD hold = 50) {
        box->OnTouchDown(pt);
        plat::AdvanceClock(hold);
        box->OnTouchUp(pt);
    }

    // Members are destroyed in reverse order, so the box would go before the context and the
    // context before the screen scope; keep this order when adding members.
    ScreenScope screen;
    gltest::GlTestContext gl;
    std::unique_ptr<CListBoxGL> box;
    std::vector<Notice> notices;
};

TEST_F(ListBoxTest, DragOffsetAndSnap) {
    // dragged is the offset while the finger is still down, rest the offset after release and
    // settling. At rest the offset is the nearest whole row within the list's range: 200 / 85 is
    // about 2.4 and gives 170, 230 / 85 is about 2.7 and gives 255. Ten rows with four in view
    // allow at most 6 x 85 = 510, so the overscroll stops at 570; three rows allow 0, so it stops
    // at 60.
    struct {
        const char* what;
        int rows;
        int startIndex;
        int dy; // finger movement, negative = up
        DWORD ms;
        int dragged;
        int rest;
    } table[] = {
        {"25 px after 1500 ms moves", 10, 0, -25, 1500, 25, 0},
        {"15 px in the first second is ignored", 10, 0, -15, 500, 0, 0},
        {"15 px after a second moves", 10, 0, -15, 1100, 15, 0},
        {"down past the first row stops at 60", 10, 0, 100, 1100, -60, 0},
        {"a quick pull down past the first row snaps back", 10, 0, 100, 100, -60, 0},
        {"up 200 snaps to two rows", 10, 0, -200, 1100, 200, 170},
        {"up 230 snaps to three rows", 10, 0, -230, 1100, 230, 255},
        {"a drag moves at most three rows", 10, 0, -300, 1100, 255, 255},
        {"up past the last row stops at 60", 10, 6, -100, 1100, 570, 510},
        {"a list shorter than a page", 3, 0, -100, 1100, 60, 0},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        Make(r.rows);
        // A new box already rests at row 0, so only other starting rows need a scroll.
        if (r.startIndex) {
            ASSERT_TRUE(box->ScrollToIndex(r.startIndex, 0));
            Settle();
            ASSERT_EQ(box->GetScrollOffset(), r.startIndex * 85);
        }
        // Up from near the bottom of the box, down from near its top: the finger stays inside.
        const LONG y0 = r.dy < 0 ? 395 : 85;
        // The longest drags end at 395 - 300 = 95 and 85 + 100 = 185, both within the box's y
        // 70..410.
        ASSERT_TRUE(box->OnTouchDown(POINT{400, y0}));
        plat::AdvanceClock(r.ms);
        box->OnTouchMove(POINT{400, y0 + r.dy});
        EXPECT_EQ(box->GetScrollOffset(), r.dragged);
        // No time passes in this frame, so the 10 ms below are the whole gap between the move and
        // the release.
        Frame(0);
        plat::AdvanceClock(10);
        box->OnTouchUp(POINT{400, y0 + r.dy});
        Settle();
        EXPECT_EQ(box->GetScrollOffset(), r.rest);
        EXPECT_TRUE(box->IsAnimationDone());
    }
}

TEST_F(ListBoxTest, FastSwipePagesWhenTheEndIsNotInView) {
    // Press to release takes 100 ms, which makes the movement a swipe rather than a slow drag. The
    // distance decides how far it pages: 100 px give five rows, 60 px give three. With 20 rows and
    // four in view, row 16 is the last possible top row, so a swipe up from there has nowhere to
    // go. A speed of -1 marks the cases that snap back, where the speed is not compared.
    struct {
        const char* what;
        int startIndex;
        int dy;
        int target;
        int speed;
    } table[] = {
        {"100 px up pages forward five rows", 0, -100, 5 * 85, 30},
        {"100 px down pages back five rows", 10, 100, 5 * 85, 30},
        {"60 px up pages three rows", 0, -60, 3 * 85, 30},
        {"up with the last row in view snaps back", 16, -100, 16 * 85, -1},
        {"down with the first row in view snaps back", 0, 100, 0, -1},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        Make(20);
        if (r.startIndex) {
            box->ScrollToIndex(r.startIndex, 0);
            Settle();
        }
        // Starting at 250 leaves room for 100 px either way inside the box.
        box->OnTouchDown(POINT{400, 250});
        plat::AdvanceClock(50);
        box->OnTouchMove(POINT{400, 250 + r.dy});
        plat::AdvanceClock(50);
        box->OnTouchUp(POINT{400, 250 + r.dy});
        // The release itself sets the target and the speed, so both are read before any further
        // frame runs.
        EXPECT_EQ(box->GetScrollTarget(), r.target);
        if (r.speed > 0) {
            EXPECT_EQ(box->GetScrollSpeed(), r.speed);
        }
        Settle();
        EXPECT_EQ(box->GetScrollOffset(), r.target);
        // notices is not cleared between the cases, so a notification from an earlier case, its
        // setup or its scrolling would show up here too.
        EXPECT_TRUE(notices.empty()) << "a swipe selects nothing";
    }
}

TEST_F(ListBoxTest, NotificationsWithCodesAndParameters) {
    // Each act works on a fresh box of eight rows with row 0 selected. want is the complete list
    // of notifications expected from it, in order, and selected is the index afterwards.
    struct {
        const char* what;
        std::function<void(ListBoxTest&)> act;
        std::vector<Notice> want;
        int selected;
    } table[] = {
        {"adding the first row selects it silently", [](ListBoxTest&) {}, {}, 0},
        {"tap another row",
         [](ListBoxTest& t) {
             t.Tap(POINT{400, t.RowY(2)});
         },
         {{NOTIFY_CLICK, 2, 102}},
         2},
        {"tap the selected row",
         [](ListBoxTest& t) {
             t.Tap(POINT{400, t.RowY(0)});
         },
         {{NOTIFY_DOUBLE_CLICK, 0, 100}},
         0},
        {"second tap on a row",
         [](ListBoxTest& t) {
             // The first tap selects row 1, so the second one lands on a row that is already
             // selected and is reported as a double click.
             t.Tap(POINT{400, t.RowY(1)});
             t.Tap(POINT{400, t.RowY(1)});
         },
         {{NOTIFY_CLICK, 1, 101}, {NOTIFY_DOUBLE_CLICK, 1, 101}},
         1},
        {"a release within 5 ms is no tap",
         [](ListBoxTest& t) {
             t.Tap(POINT{400, t.RowY(2)}, 5);
         },
         {},
         0},
        {"a tap beside the rows",
         [](ListBoxTest& t) {
             // y 30 lies above the box, whose top edge is at 70.
             t.Tap(POINT{400, 30});
         },
         {},
         0},
        {"SelectItem sends the previous index and the new key",
         [](ListBoxTest& t) { t.box->SelectItem(3, 0, FALSE); },
         {{NOTIFY_VALUE_CHANGED, 0, 103}},
         3},
        {"SelectItem of the selected index says nothing",
         [](ListBoxTest& t) { t.box->SelectItem(0, 0, FALSE); },
         {},
         0},
        {"SelectItem out of range",
         [](ListBoxTest& t) { EXPECT_FALSE(t.box->SelectItem(8, 0, FALSE)); },
         {},
         0},
        {"a drag that ends on a row boundary selects with VALUE_CHANGED",
         [](ListBoxTest& t) {
             // The finger moves 300 - 215 = 85 px, exactly one row, so there is nothing left to
             // snap. Row 2 covers y 240..325 before the drag and 155..240 after it, so the same
             // row is under the finger at press and release, and it becomes the selected one.
             t.box->OnTouchDown(POINT{400, 300});
             plat::AdvanceClock(1100);
             t.box->OnTouchMove(POINT{400, 215});
             t.Frame(0);
             t.box->OnTouchUp(POINT{400, 215});
         },
         {{NOTIFY_VALUE_CHANGED, 2, 102}},
         2},
        {"the action area of a row",
         [](ListBoxTest& t) {
             // Being static, the icon outlives both this call and the box that is given its
             // address. The tap reports an action and leaves row 0 selected.
             static CImageGL icon;
             t.box->SetItemRightIconsByKey(102, &icon, nullptr, 0, 0);
             t.Tap(POINT{700, t.RowY(2)}); // the rightmost 70 px, left of the slider
         },
         {{NOTIFY_ITEM_ACTION, 2, 102}},
         0},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        Make(8); // the last row stays out of view after a one-row drag
        // The vector belongs to the fixture and still holds the notifications of the case before.
        notices.clear();
        r.act(*this);
        EXPECT_EQ(notices, r.want);
        EXPECT_EQ(box->GetSelectedIndex(), r.selected);
    }
}

// The gesture record: id at byte 8, x and y as 16-bit values at bytes 16 and 18.
std::vector<uint8_t> Gesture(DWORD id, POINT pt) {
    // Bytes that are not set below stay 0. memcpy writes the values without relying on the
    // buffer's alignment.
    std::vector<uint8_t> g(GESTURE_RECORD_MIN_SIZE, 0);
    std::memcpy(&g[8], &id, 4);
    const int16_t xy[2] = {static_cast<int16_t>(pt.x), static_cast<int16_t>(pt.y)};
    std::memcpy(&g[16], xy, 4);
    return g;
}

TEST_F(ListBoxTest, GesturesSelectAndPan) {
    Make(10);
    const POINT row2{400, RowY(2)};
    // The temporary vector lives until the end of the statement, so the pointer is good only
    // during the OnGesture call. The four records together must give one click and one double
    // click: begin and end add nothing.
    box->OnGesture(Gesture(GID_BEGIN, row2).data());
    box->OnGesture(Gesture(GID_SELECT, row2).data());
    box->OnGesture(Gesture(GID_DOUBLESELECT, row2).data());
    box->OnGesture(Gesture(GID_END, row2).data());
    EXPECT_EQ(notices, (std::vector<Notice>{{NOTIFY_CLICK, 2, 102}, {NOTIFY_DOUBLE_CLICK, 2, 102}}));
    EXPECT_EQ(box->GetSelectedIndex(), 2);
    EXPECT_FALSE(box->IsNotifyPending());
    // A pan follows the finger by at most one row; the end snaps back.
    notices.clear();
    box->OnGesture(Gesture(GID_BEGIN, POINT{400, 300}).data());
    box->OnGesture(Gesture(4, POINT{400, 270}).data()); // 30 px within a second: ignored
    EXPECT_EQ(box->GetScrollOffset(), 0);
    box->OnGesture(Gesture(4, POINT{400, 240}).data());
    EXPECT_EQ(box->GetScrollOffset(), 60);
    // The finger is now 300 - 100 = 200 px above where the pan began, but the offset stops at one
    // row, 85.
    box->OnGesture(Gesture(4, POINT{400, 100}).data());
    EXPECT_EQ(box->GetScrollOffset(), 85);
    Frame(0);
    box->OnGesture(Gesture(GID_END, POINT{400, 100}).data());
    Settle();
    EXPECT_EQ(box->GetScrollOffset(), 85); // the top row's edge lies on the box's edge
    // Scrolled by one row, the point 405 lies on row 4.
    box->OnGesture(Gesture(GID_SELECT, POINT{400, 405}).data());
    // At offset 85 row 4 covers y 325..410, so y 405 is just inside it. Without the scroll the
    // same point would be on row 3.
    EXPECT_EQ(box->GetSelectedIndex(), 4);
    EXPECT_EQ(notices, (std::vector<Notice>{{NOTIFY_CLICK, 4, 104}}));
}

// Builds the box by hand because Make draws frames until the box rests, and this test needs one
// that has never been drawn.
TEST_F(ListBoxTest, TouchesBeforeTheFirstFrameAreIgnored) {
    box = std::make_unique<CListBoxGL>();
    ListBoxParams p{};
    p.width = 700;
    p.height = 340;
    p.itemHeight = 85;
    box->Initialize(5, nullptr, &p, nullptr);
    box->SetPos(0, 0, 0, FALSE);
    box->SetNotify(Record, &notices);
    box->AddItem(new CListItemGL(u"a", nullptr, nullptr, 0), 1);
    box->AddItem(new CListItemGL(u"b", nullptr, nullptr, 0), 2);
    // y 197 is the centre of row 1. The press is refused and the release that follows it must not
    // select either, while the same point works once frames have been drawn.
    EXPECT_FALSE(box->OnTouchDown(POINT{400, 197}));
    box->OnTouchUp(POINT{400, 197});
    EXPECT_TRUE(notices.empty());
    Settle();
    Tap(POINT{400, 197});
    EXPECT_EQ(notices, (std::vector<Notice>{{NOTIFY_CLICK, 1, 2}}));
}

TEST_F(ListBoxTest, SelectionMovesAndWraps) {
    Make(10);
    // The return value tells whether the selection moved on without wrapping. On a wrap it is
    // false, although the selection does change to the other end.
    EXPECT_TRUE(box->SelectNext(FALSE));
    EXPECT_EQ(box->GetSelectedIndex(), 1);
    box->SelectItem(9, 0, FALSE);
    // Ten rows with four in view make row 6 the last possible top row, so selecting row 9 scrolls
    // to 510 and not to 765. The offset is there at once, with no frame drawn in between.
    EXPECT_EQ(box->GetScrollOffset(), 6 * 85); // the last full row
    EXPECT_FALSE(box->SelectNext(FALSE));      // wrapped
    EXPECT_EQ(box->GetSelectedIndex(), 0);
    EXPECT_EQ(box->GetScrollOffset(), 0);
    EXPECT_FALSE(box->SelectPrevious(FALSE));
    EXPECT_EQ(box->GetSelectedIndex(), 9);
    EXPECT_EQ(box->GetSelectedItemID(), 109);
    EXPECT_EQ(std::u16string(box->GetSelectedItemName()), u"Row 9");
    box->SetSelectedIndex(42); // clamped, silent
    EXPECT_EQ(box->GetSelectedIndex(), 9);
    // Without a selection the getters answer with null, -1 and 0 instead of failing.
    box->ClearSelection();
    EXPECT_EQ(box->GetSelectedItem(), nullptr);
    EXPECT_EQ(box->GetSelectedItemID(), -1);
    EXPECT_EQ(box->GetSelectedItemUserData(), 0);
    // ScrollToIndex keeps a full last page.
    EXPECT_TRUE(box->ScrollToIndex(8, 10));
    // Row 8 as top row would leave two empty places, so the target is held at row 10 - 4 = 6. The
    // target is compared, not the offset, since no frame has run since the call.
    EXPECT_EQ(box->GetScrollTarget(), 6 * 85);
}

TEST_F(ListBoxTest, SelectionAfterRemovalAndInsertion) {
    // Removing the selected row 0 passes the selection to the row that takes its place, key 101;
    // removing the selected row 3 passes it to the row above, key 102. Removing an earlier row
    // keeps the selected key and lowers its index, 4 to 3. A row inserted at 0 becomes the
    // selected one, while an insertion below the selected row changes nothing.
    struct {
        const char* what;
        int select;                  // selected index before
        std::vector<int> removeKeys; // rows 100..105
        int insertAt;                // -1: none; else a new row with key 200 inserted there
        int wantIndex;
        int wantKey;
    } table[] = {
        {"remove the selected first row", 0, {100}, -1, 0, 101},
        {"remove the selected third row", 3, {103}, -1, 2, 102},
        {"remove a row before the selected one", 4, {101}, -1, 3, 104},
        {"remove a row after the selected one", 1, {104}, -1, 1, 101},
        {"remove a missing key", 2, {999}, -1, 2, 102},
        {"remove every row", 0, {100, 101, 102, 103, 104, 105}, -1, -1, -1},
        {"insert at 0 while row 3 is selected", 3, {}, 0, 0, 200},
        {"insert at 2 while row 0 is selected", 0, {}, 2, 0, 100},
        {"insert at 0 while row 0 is selected", 0, {}, 0, 0, 200},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        Make(6);
        box->SelectItem(r.select, 0, FALSE);
        // Keys are removed one at a time, so when all six go, the selection passes from row to row
        // until none is left and both index and key read -1.
        for (int k : r.removeKeys)
            box->RemoveItemByKey(k);
        if (r.insertAt >= 0) box->InsertItem(new CListItemGL(u"new", nullptr, nullptr, 0), r.insertAt, 200);
        Settle();
        EXPECT_EQ(box->GetSelectedIndex(), r.wantIndex);
        EXPECT_EQ(box->GetSelectedItemID(), r.wantKey);
        // Positions stay contiguous and keys findable.
        for (int i = 0; i < box->GetItemCount(); ++i)
            EXPECT_EQ(box->GetItemAt(i)->GetIndex(), i);
    }
    Make(6);
    // Keys are matched exactly, while the name search ignores case: "ROW 4" finds "Row 4". A null
    // name is answered with -1.
    EXPECT_EQ(box->IndexOfKey(103), 3);
    EXPECT_EQ(box->FindItemByName(u"ROW 4"), 4);
    EXPECT_EQ(box->FindItemByName(nullptr), -1);
    // An emptied box hides its slider and has no selection, and the next row added becomes
    // selected as it does in a new box.
    box->RemoveAll();
    EXPECT_EQ(box->GetItemCount(), 0);
    EXPECT_EQ(box->GetSelectedIndex(), -1);
    EXPECT_FALSE(box->Slider().IsShown());
    box->AddItem(new CListItemGL(u"again", nullptr, nullptr, 0), 1);
    EXPECT_EQ(box->GetSelectedIndex(), 0);
}

TEST_F(ListBoxTest, SliderFollowsTheRows) {
    // Three rows fit in a page of four, so there is nothing to scroll.
    Make(3);
    EXPECT_FALSE(box->Slider().IsEnabled()); // all rows fit
    for (int i = 3; i < 20; ++i)
        box->AddItem(new CListItemGL(Name(i).c_str(), nullptr, nullptr, 0), 100 + i);
    EXPECT_TRUE(box->Slider().IsEnabled());
    // 20 rows less the 4 in view leave 16 steps. The factor 0.2 in the thumb scale is the visible
    // share, 4 / 20.
    EXPECT_EQ(box->Slider().GetMax(), 16);
    EXPECT_FLOAT_EQ(box->Slider().GetThumbScale(), 332 * 0.2f / 64);
    Frame();
    // The slider counts the opposite way to the rows: its value is 16 less the top row, so row 0
    // gives 16 and row 16 gives 0.
    EXPECT_EQ(box->Slider().GetValue(), 16); // the top row: the slider's top end
    box->ScrollToIndex(16, 0);
    Settle();
    EXPECT_EQ(box->Slider().GetValue(), 0);
    // Dragging the slider's thumb to its top jumps to the first row.
    const RECT rc = box->Slider().GetScreenRect();
    const POINT bottom{(rc.left + rc.right) / 2, rc.bottom - 5};
    const POINT top{bottom.x, rc.top + 5};
    ASSERT_TRUE(box->OnTouchDown(bottom));
    box->OnTouchMove(top);
    // The list follows the thumb during the move, before the finger is lifted.
    EXPECT_EQ(box->GetScrollOffset(), 0);
    box->OnTouchUp(top);
    EXPECT_TRUE(box->SearchButton().IsShown()); // the letter bubble
}

// Rows come from a scan thread while the UI thread draws, drags and removes; the box's lock keeps
// both sides apart (run under ThreadSanitizer too).
TEST_F(ListBoxTest, RowsAddedFromAnotherThreadWhileScrolling) {
    Make(0);
    constexpr int kRows = 1500;
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (int i = 0; i < kRows; ++i) {
            // Numbers run downwards, but every name begins with R and O, and the order depends
            // only on the first two initials. All rows therefore compare equal, and new ones keep
            // landing among equals.
            auto* item = new CListItemGL(Name(kRows - i).c_str(), nullptr, nullptr, 0);
            if (!box->AddItemSorted(item, i, FALSE, i % 2 == 0)) delete item;
        }
        done = true;
    });
    int frames = 0;
    // At least five passes run even when the scanner finishes first, so the drawing side always
    // gets its share of work.
    while (!done || frames < 5) {
        Frame();
        // Each pass mixes drawing, a slow drag, a selection step and a search while rows may be
        // arriving, so the calls meet the list at many different lengths, including empty.
        box->OnTouchDown(POINT{400, 300});
        plat::AdvanceClock(1100);
        box->OnTouchMove(POINT{400, 200});
        Frame();
        box->OnTouchUp(POINT{400, 200});
        box->SelectNext(TRUE);
        box->ScrollToSearchWord(u"RO");
        ++frames;
    }
    // The checks below read row objects through plain pointers, so the thread that adds rows must
    // have ended first.
    scanner.join();
    Settle();
    // Stops the test when rows are absent, because the loop below follows the pointer for each of
    // the 1500 positions.
    ASSERT_EQ(box->GetItemCount(), kRows);
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(box->GetItemAt(i)->GetIndex(), i);
    // Every row counts once under R as first initial and once under O as second, so an update lost
    // between the threads would show as a smaller number.
    EXPECT_EQ(box->GetLetterCount(0, 'R' - 'A'), kRows);
    EXPECT_EQ(box->GetLetterCount(1, 'O' - 'A'), kRows);
}

// ---- letter search ------------------------------------------------------------------------------

TEST(ListBoxSearchKeys, InitialsAndSortKeys) {
    // The expected keys fit a reading of the first six characters with spaces counted but dropped:
    // "The Wall" gives T, H, E, W, A, and "Abcdefgh" stops at F. Chinese characters give the first
    // letter of their pinyin, an accented letter gives its base letter, and each of the four
    // Arabic letters gives 0xFFFF.
    struct {
        const char16_t* text;
        std::u16string key;
    } table[] = {
        {u"The Wall", u"THEWA"},
        {u"abc", u"ABC"},
        {u"Abcdefgh", u"ABCDEF"},
        {u"123 go", u"123GO"},
        {u"王伟", u"WW"},
        {u"张 三丰", u"ZSF"},
        {u"Ab中文", u"ABZW"},
        {u"Émile", u"EMILE"},
        {u"محمد", std::u16string(4, u'\xFFFF')},
        {u" ", u""},
    };
    for (const auto& r : table) {
        CWString key;
        uint32_t sort = 0;
        CListBoxGL::BuildSearchKey(r.text, &key, &sort, FALSE);
        // GetText can be null for an empty key, and a u16string must not be built from null.
        EXPECT_EQ(std::u16string(key.GetText() ? key.GetText() : u""), r.key)
            << std::string(r.text, r.text + 0) << static_cast<int>(r.text[0]);
    }
    // The sort key: (u0 + i0 x 65536) x 256 + i1.
    uint32_t ab = 0, z = 0, zFlagged = 0, none = 0, digit = 0, empty = 1;
    // A null key pointer is accepted when only the sort key is wanted.
    CListBoxGL::BuildSearchKey(u"AB", nullptr, &ab, FALSE);
    CListBoxGL::BuildSearchKey(u"Z", nullptr, &z, FALSE);
    CListBoxGL::BuildSearchKey(u"A", nullptr, &zFlagged, TRUE);
    CListBoxGL::BuildSearchKey(u"محمد", nullptr, &none, FALSE);
    CListBoxGL::BuildSearchKey(u"9", nullptr, &digit, FALSE);
    CListBoxGL::BuildSearchKey(u"", nullptr, &empty, FALSE);
    // For "AB" this is (0x41 + 0x41 x 65536) x 256 + 0x42 = 0x41004142. "Z" has no second initial,
    // so its lowest byte is 0.
    EXPECT_EQ(ab, 0x41004142u);
    EXPECT_EQ(z, 0x5A005A00u);
    EXPECT_GT(zFlagged, z);       // flagged rows after every unflagged one
    EXPECT_EQ(none, 0xFFFFFEFFu); // no initials: 0xFF, 0xFF (-1, -1)
    EXPECT_LT(digit, ab);
    EXPECT_EQ(empty, 0u);
}

TEST_F(ListBoxTest, SortedInsertOfMixedNames) {
    Make(0);
    const char16_t* names[] = {u"zoe",  u"Adam", u"张伟", u"محمد", u"123",
                               u"anna", u"Adam", u"李娜", u"",     nullptr};
    // Only 李娜 is flagged. Its initial L would put it between anna and zoe, but the flag sends it
    // behind all the others, even the Arabic row.
    const bool groups[] = {false, false, false, false, false, false, false, true, false, false};
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        auto* item = new CListItemGL(names[i], nullptr, nullptr, 0);
        if (!box->AddItemSorted(item, i, groups[i], TRUE)) {
            ++refused; // no name: stays with the caller
            delete item;
        }
    }
    EXPECT_EQ(refused, 2);
    // Equal keys keep their order of arrival (the two "Adam" rows: keys 1 then 6).
    const int order[] = {4, 1, 6, 5, 0, 2, 3, 7};
    ASSERT_EQ(box->GetItemCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(box->GetItemAt(i)->GetID(), order[i]) << i;
    // The first argument is the position of the initial, the second the letter from 0 for A. Slot
    // 26 collects everything that is not a letter.
    EXPECT_EQ(box->GetLetterCount(0, 0), 3);  // Adam, anna, Adam
    EXPECT_EQ(box->GetLetterCount(0, 25), 2); // zoe, 张
    EXPECT_EQ(box->GetLetterCount(0, 26), 2); // 1, the Arabic row
    EXPECT_EQ(box->GetLetterCount(1, 'D' - 'A'), 2);
    // Key 1 is the first Adam, so one row leaves both the count for A and the count for D in
    // second place.
    box->RemoveItemByKey(1);
    EXPECT_EQ(box->GetLetterCount(0, 0), 2);
    EXPECT_EQ(box->GetLetterCount(1, 'D' - 'A'), 1);
    box->RemoveAll();
    EXPECT_EQ(box->GetLetterCount(0, 0), 0);
}

// The batch insert of a walk gives the rows, their numbering, the selection and the letter counts
// that one insert per row gives, over lists already holding rows (sorted or not) and batches with
// equal keys, rows for the group and rows without a name.
TEST_F(ListBoxTest, BatchInsertMatchesOneInsertPerRow) {
    // Each case is run twice, through AddItemSorted row by row and through AddItemsSorted in one
    // call, and the first box serves as the expected result. Keys from 100 mark rows that were
    // there before, keys from 0 those of the batch, so the two never clash.
    struct Case {
        const char* what;
        std::vector<std::u16string> before; // added unsorted first, keys 100...
        std::vector<std::u16string> batch;  // keys 0...
        bool group;
        int selectBefore; // row selected before the batch, -1 none
    } cases[] = {
        {"into an empty box", {}, {u"zoe", u"Adam", u"anna", u"Adam", u"123", u"张伟", u""}, false, -1},
        {"all after the last row", {u"Adam", u"Bob"}, {u"yak", u"zed", u"Zed"}, false, 0},
        {"between and above existing rows",
         {u"Bob", u"Mia", u"Tom"},
         {u"Zak", u"Al", u"Nia", u"Bo"},
         false,
         2},
        {"into an unsorted box", {u"Tom", u"Al", u"Mia"}, {u"Bo", u"Zed", u"Ann"}, false, 1},
        {"the flagged group", {u"Tom", u"Al"}, {u"Mia", u"Bo"}, true, 1},
        {"only rows without a name", {u"Tom"}, {u"", u""}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fill = [&c](CListBoxGL& b) {
            for (size_t i = 0; i < c.before.size(); ++i)
                b.AddItem(new CListItemGL(c.before[i].c_str(), nullptr, nullptr, 0),
                          100 + static_cast<int>(i));
            // With -1 nothing is selected explicitly and the box keeps whatever selection adding
            // the rows gave it.
            if (c.selectBefore >= 0) b.SetSelectedIndex(c.selectBefore);
        };
        Make(0);
        // Moved out of the fixture so that the next Make does not destroy it; both boxes are
        // needed side by side for the comparison.
        std::unique_ptr<CListBoxGL> one = std::move(box);
        fill(*one);
        int refusedOne = 0;
        for (size_t i = 0; i < c.batch.size(); ++i) {
            auto* item = new CListItemGL(c.batch[i].c_str(), nullptr, nullptr, 0);
            if (!one->AddItemSorted(item, static_cast<int>(i), c.group, TRUE)) {
                ++refusedOne;
                delete item;
            }
        }
        Make(0);
        fill(*box);
        std::vector<CListBoxGL::SortedRow> rows;
        for (size_t i = 0; i < c.batch.size(); ++i)
            rows.push_back({new CListItemGL(c.batch[i].c_str(), nullptr, nullptr, 0), static_cast<int>(i)});
        // Rows that were taken are removed from the vector, and what is left in it is still owned
        // by the caller. With two nameless rows nothing is added, both stay, and the loop below
        // deletes them.
        const int added = box->AddItemsSorted(rows, c.group);
        EXPECT_EQ(static_cast<int>(rows.size()), refusedOne); // refused rows stay with the caller
        for (const auto& r : rows)
            delete r.item;
        EXPECT_EQ(added, static_cast<int>(c.batch.size()) - refusedOne);
        // Equal counts are required first, since the loop reads the same position in both boxes.
        ASSERT_EQ(box->GetItemCount(), one->GetItemCount());
        for (int i = 0; i < box->GetItemCount(); ++i) {
            EXPECT_EQ(box->GetItemAt(i)->GetID(), one->GetItemAt(i)->GetID()) << i;
            EXPECT_EQ(box->IndexOfKey(box->GetItemAt(i)->GetID()), i); // numbered by position
        }
        EXPECT_EQ(box->GetSelectedIndex(), one->GetSelectedIndex());
        EXPECT_EQ(box->GetSelectedItem(), box->GetItemAt(box->GetSelectedIndex()));
        EXPECT_EQ(box->GetTopItem() ? box->GetTopItem()->GetID() : -1,
                  one->GetTopItem() ? one->GetTopItem()->GetID() : -1);
        // Covers the slot for non-letters as well as A to Z.
        for (int k = 0; k < CListBoxGL::kLetterKeys; ++k)
            EXPECT_EQ(box->GetLetterCount(0, k), one->GetLetterCount(0, k)) << k;
    }
}

// Adds the steps for the letter keys: Fill loads a sorted list, Enabled reads the state of the
// keys as text and TapKey presses one of them.
class LetterSearchTest : public ListBoxTest {
  protected:
    // A row's key is its position in names, not in the sorted list. Names must not be empty: such
    // a row would be refused, and nothing here would delete it.
    void Fill(const std::vector<std::u16string>& names) {
        Make(0);
        for (size_t i = 0; i < names.size(); ++i)
            box->AddItemSorted(new CListItemGL(names[i].c_str(), nullptr, nullptr, 0), static_cast<int>(i),
                               FALSE, TRUE);
        Frame();
    }
    // Letters come out in alphabetical order with "\" last, so an expected string has to be
    // written in that order too.
    std::u16string Enabled() {
        std::u16string s;
        for (int k = 0; k < CListBoxGL::kLetterKeys; ++k)
            if (box->LetterKey(k).IsEnabled()) s += static_cast<char16_t>(k < 26 ? u'A' + k : u'\\');
        return s;
    }
    // Press and release happen at the same moment, since a key, unlike a row, needs no minimum
    // hold. The frame afterwards lets the panel take its new state before the next tap.
    void TapKey(CButtonGL& key) {
        const RECT rc = key.GetScreenRect();
        const POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        box->OnTouchDown(pt);
        box->OnTouchUp(pt);
        Frame();
    }
};

TEST_F(LetterSearchTest, KeysEnabledByTheInitials) {
    // A key is enabled when some row continues the typed word with it. After B the rows BA and BC
    // allow A and C; after W the two 王 rows allow F and W, while 李娜 no longer counts. Digits and
    // symbols both enable "\".
    struct {
        const char* what;
        std::vector<std::u16string> names;
        std::u16string typed;
        std::u16string enabled;
        bool open;
    } table[] = {
        {"first initials", {u"Bob", u"Carl", u"王伟", u"7up"}, u"", u"BCW\\", true},
        {"only digits and symbols", {u"123", u"42", u"\u3001\u3002"}, u"", u"\\", true},
        {"B continues with A and C", {u"BA", u"BC", u"CA"}, u"B", u"AC", true},
        {"a word nothing continues closes", {u"BA", u"BC", u"CA"}, u"BA", u"", false},
        {"pinyin second initials", {u"王伟", u"王芳", u"李娜"}, u"W", u"FW", true},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        Fill(r.names);
        box->ShowSearchKeys(TRUE, nullptr);
        ASSERT_TRUE(box->IsSearchKeysShown());
        // The index is the distance from A, so typed may hold only capital letters.
        for (char16_t c : r.typed)
            TapKey(box->LetterKey(c - u'A'));
        EXPECT_EQ(box->IsSearchKeysShown() != 0, r.open);
        // Once the panel has closed, the state of its keys is not compared.
        if (r.open) {
            EXPECT_EQ(Enabled(), r.enabled);
        }
    }
}

TEST_F(LetterSearchTest, TappingLettersScrollsToTheFirstMatch) {
    std::vector<std::u16string> names;
    for (const char16_t* n : {u"AA", u"AB", u"AC", u"AD", u"AE", u"BA", u"BC", u"CA"})
        names.push_back(n);
    // DA to DT fill rows 8 to 27 behind the eight names above. They also make the list long enough
    // for row 8 to reach the top of the box.
    for (int i = 0; i < 20; ++i)
        names.push_back(u"D" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    names.push_back(u"محمد"); // no initial: sorts last and enables "\"
    Fill(names);
    box->ShowSearchKeys(TRUE, nullptr);
    TapKey(box->LetterKey('B' - 'A'));
    EXPECT_EQ(std::u16string(box->GetTypedWord().GetText()), u"B");
    EXPECT_EQ(box->GetScrollOffset(), 5 * 85); // BA
    EXPECT_EQ(Enabled(), u"AC");
    TapKey(box->LetterKey('C' - 'A'));
    EXPECT_EQ(box->GetScrollOffset(), 6 * 85); // BC: nothing continues it, the keys close
    EXPECT_FALSE(box->IsSearchKeysShown());

    // Opening the keys again starts with an empty word, although B and C were typed before they
    // closed.
    box->ShowSearchKeys(TRUE, nullptr);
    TapKey(box->DeleteKey()); // nothing typed: nothing happens
    EXPECT_TRUE(box->IsSearchKeysShown());
    TapKey(box->LetterKey('D' - 'A'));
    EXPECT_EQ(box->GetScrollOffset(), 8 * 85);
    TapKey(box->DeleteKey());
    EXPECT_TRUE(box->GetTypedWord().IsEmpty());
    // With the word empty again, the keys go back to the first initials of all rows, and the
    // Arabic row brings "\" back.
    EXPECT_EQ(Enabled(), u"ABCD\\");
    TapKey(box->LetterKey(26)); // "\": back to the top and closed
    EXPECT_EQ(box->GetScrollOffset(), 0);
    EXPECT_FALSE(box->IsSearchKeysShown());

    box->ShowSearchKeys(TRUE, nullptr);
    TapKey(box->LetterKey('C' - 'A'));
    // CA continues the typed C, so the panel stays open until OK closes it. The list keeps the
    // place the letter scrolled to.
    TapKey(box->OkKey());
    EXPECT_EQ(box->GetScrollOffset(), 7 * 85);
    EXPECT_FALSE(box->IsSearchKeysShown());

    // Searches on their own: exact, then prefix, then contained; -1 without a match.
    EXPECT_EQ(box->ScrollToSearchWord(u"dc"), 10);
    EXPECT_EQ(box->ScrollToSearchWord(u"A"), 0);
    // AC at row 2 contains a C, but CA at row 7 begins with it, and a prefix match wins over a
    // contained one.
    EXPECT_EQ(box->ScrollToSearchWord(u"C"), 7);
    EXPECT_EQ(box->ScrollToSearchWord(u"Q"), 24); // contained in DQ
    EXPECT_EQ(box->ScrollToSearchWord(u"Z"), -1);
    EXPECT_EQ(box->ScrollToSearchWord(nullptr), -1);
    // The second argument is the row to start from, so the answer is AC at row 2 and not AA. From
    // row 5 on no key begins with A, and BA does not count because only the beginning is compared.
    // A start past the end gives -1.
    EXPECT_EQ(box->FindItemBySearchKey(u"a", 2), 2);
    EXPECT_EQ(box->FindItemBySearchKey(u"A", 5), -1);
    EXPECT_EQ(box->FindItemBySearchKey(u"D", 99), -1);
}

TEST_F(LetterSearchTest, BubbleOpensTheKeysAndFollowsTheTopRow) {
    std::vector<std::u16string> names;
    // The alphabet runs once and then repeats A to D, so the sorted list starts with two rows "Ax"
    // and the bubble must show A.
    for (int i = 0; i < 30; ++i)
        names.push_back(std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"x");
    names.push_back(u"王伟");
    Fill(names);
    const RECT rc = box->Slider().GetScreenRect();
    const POINT pt{(rc.left + rc.right) / 2, rc.top + 5};
    box->OnTouchDown(pt);
    box->OnTouchUp(pt);
    Frame();
    ASSERT_TRUE(box->SearchButton().IsShown());
    EXPECT_EQ(std::u16string(box->SearchButton().GetCaption()), u"A");
    Frame(1000); // the bubble lasts a second
    EXPECT_FALSE(box->SearchButton().IsShown());
    // The bubble has timed out, so the slider is tapped again to bring it back.
    box->OnTouchDown(pt);
    box->OnTouchUp(pt);
    Frame();
    // Read after the frame above, when the bubble is shown and placed.
    const RECT b = box->SearchButton().GetScreenRect();
    const POINT bubble{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    box->OnTouchDown(bubble);
    box->OnTouchUp(bubble);
    EXPECT_TRUE(box->IsSearchKeysShown());
    EXPECT_FALSE(box->SearchButton().IsShown());
    // The button stays in the selected state for as long as the keys are open and returns to
    // normal when they close.
    EXPECT_EQ(box->SearchButton().GetState(), CButtonGL::STATE_SELECTED);
    // A release above the key panel closes it.
    box->OnTouchDown(POINT{400, 20});
    box->OnTouchUp(POINT{400, 20});
    EXPECT_FALSE(box->IsSearchKeysShown());
    EXPECT_EQ(box->SearchButton().GetState(), CButtonGL::STATE_NORMAL);
}

} // namespace
