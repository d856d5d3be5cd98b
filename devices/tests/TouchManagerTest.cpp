// The touch-key manager against real key-event services: which packets give which keys on each
// model, slide-out releases, swipes on the virtual clock, slider levels and raw-data dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KeyEventManager.h"
#include "devices/TouchManager.h"
#include "devices/TouchSocFactory.h"
#include "platform/Windows.h"

namespace {

// One delivered key event. The equality operator lets a whole recorded vector be compared with the
// expected one, so an extra, missing or reordered event fails the test.
struct KeyEvent {
    DWORD key;
    DWORD event; // KEY_EVENT_PRESS or KEY_EVENT_RELEASE
    bool operator==(const KeyEvent& o) const { return key == o.key && event == o.event; }
};
// Where Record puts its events. The key-event service calls a free function, which has no access
// to the fixture, so SetUp points this at the fixture's vector and TearDown sets it back to null.
std::vector<KeyEvent>* g_events = nullptr;

// Callback registered for the key ids in kKeyIds. The null check drops events that arrive while no
// fixture is listening.
void Record(DWORD code, DWORD event, DWORD_PTR) {
    if (g_events) g_events->push_back({code, event});
}

// Value-initialised first, so the fields not set here are zero rather than stack garbage.
TouchShareData Packet(BYTE type, BYTE area, DWORD x, DWORD y) {
    TouchShareData p{};
    p.bType = type;
    p.bArea = area;
    p.x = x;
    p.y = y;
    return p;
}

// Every key id the layouts use, delivered as its own id with press and release only.
const DWORD kKeyIds[] = {32, 33, 34, 35, 36, 40, 44, 52, 113, 114, 115, 116, 119};

// Wires a real key-event service to the recorder. The manager is left without a layout here: a
// test either calls Init with the model it needs or registers its own objects.
class TouchManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Swipes are timed, so the clock stands still at 1000 until a test advances it; 799 and
        // 800 ms can then be told apart exactly.
        plat::UseVirtualClock(1000);
        g_events = &events;
        keys.Init(nullptr, 0);
        // The id is also the code handed to Record, so a recorded key can be compared directly
        // with the key ids in the tables. The mask limits delivery to press and release.
        for (DWORD id : kKeyIds)
            keys.Register({id, id, 0, KEY_EVENT_PRESS | KEY_EVENT_RELEASE, 0, 0, 0, Record, 0});
    }
    void TearDown() override {
        // Detached before the fixture's vector is destroyed, so the global does not keep pointing
        // at it.
        g_events = nullptr;
        plat::UseRealClock();
    }
    void Send(BYTE type, BYTE area, DWORD x, DWORD y) {
        TouchShareData p = Packet(type, area, x, y);
        mgr.OnTouchMsg(&p);
    }
    // Press and release at the same point, so the touch never leaves the key it starts on.
    void Tap(BYTE area, DWORD x, DWORD y) {
        Send(TOUCH_TYPE_PRESS, area, x, y);
        Send(TOUCH_TYPE_RELEASE, area, x, y);
    }

    // Members are destroyed in reverse order: the manager goes first, then the key service whose
    // address it got in Init, then the vector that Record writes to.
    std::vector<KeyEvent> events;
    CKeyEventManager keys;
    CTouchManager mgr;
};

// One touch point and the key it should give. Example: on model 5, area 2, the point 89,144 is the
// last one inside key 113, while x 90 or y 145 already gives none.
struct KeyCase {
    int model;
    BYTE area;
    DWORD x, y;
    DWORD key; // 0: no key
};

// Centres and edges of the layouts' keys (left/top inclusive, right/bottom exclusive).
const KeyCase kKeyCases[] = {
    {5, 2, 45, 100, 113},  {5, 3, 45, 100, 40},  {5, 2, 45, 250, 33},   {5, 2, 45, 400, 32},
    {5, 3, 45, 250, 36},   {5, 3, 45, 400, 35},  {5, 2, 0, 70, 113},    {5, 2, 89, 144, 113},
    {5, 2, 90, 100, 0},    {5, 2, 45, 145, 0},   {5, 2, 45, 69, 0},     {5, 4, 45, 100, 0},
    {5, 1, 45, 100, 0},    {5, 2, 45, 479, 32},  {5, 2, 45, 480, 0},    {4, 2, 45, 100, 114},
    {4, 3, 45, 100, 44},   {4, 3, 45, 250, 40},  {4, 3, 45, 400, 52},   {1, 4, 50, 25, 113},
    {1, 4, 180, 25, 40},   {1, 4, 300, 25, 116}, {1, 4, 120, 25, 0},    {8, 2, 45, 60, 114},
    {8, 2, 45, 200, 40},   {8, 3, 45, 300, 35},  {8, 3, 45, 500, 52},   {9, 2, 35, 100, 113},
    {9, 2, 35, 500, 32},   {10, 4, 50, 40, 113}, {10, 4, 300, 69, 116}, {11, 4, 140, 50, 114},
    {11, 4, 440, 50, 115}, {11, 4, 640, 50, 33}, {12, 2, 15, 60, 114},  {12, 3, 65, 400, 52},
    {12, 3, 40, 400, 0},   {13, 2, 30, 50, 119}, {13, 2, 30, 470, 34},  {13, 3, 50, 470, 114},
    {14, 2, 45, 60, 114},  {14, 3, 45, 60, 0},   {2, 2, 45, 100, 0},    {3, 2, 45, 100, 0},
};

// Every key of every layout at its top-left corner and at the last point inside its bottom-right.
const KeyCase kKeyCorners[] = {
    {5, 2, 0, 70, 113}, {5, 2, 89, 144, 113}, {5, 2, 0, 220, 33}, {5, 2, 89, 294, 33},
    {5, 2, 0, 370, 32}, {5, 2, 89, 479, 32}, {5, 3, 0, 70, 40}, {5, 3, 89, 144, 40},
    {5, 3, 0, 220, 36}, {5, 3, 89, 294, 36}, {5, 3, 0, 370, 35}, {5, 3, 89, 479, 35},
    {4, 2, 0, 70, 114}, {4, 2, 89, 144, 114}, {4, 2, 0, 220, 33}, {4, 2, 89, 294, 33},
    {4, 2, 0, 370, 32}, {4, 2, 89, 479, 32}, {4, 3, 0, 70, 44}, {4, 3, 89, 144, 44},
    {4, 3, 0, 220, 40}, {4, 3, 89, 294, 40}, {4, 3, 0, 370, 52}, {4, 3, 89, 479, 52},
    {1, 4, 0, 0, 113}, {1, 4, 99, 49, 113}, {1, 4, 130, 0, 40}, {1, 4, 229, 49, 40},
    {1, 4, 250, 0, 116}, {1, 4, 349, 49, 116}, {8, 2, 0, 30, 114}, {8, 2, 89, 99, 114},
    {8, 2, 0, 140, 40}, {8, 2, 89, 239, 40}, {8, 2, 0, 280, 33}, {8, 2, 89, 379, 33},
    {8, 2, 0, 420, 32}, {8, 2, 89, 519, 32}, {8, 3, 0, 30, 44}, {8, 3, 89, 99, 44},
    {8, 3, 0, 140, 36}, {8, 3, 89, 239, 36}, {8, 3, 0, 280, 35}, {8, 3, 89, 379, 35},
    {8, 3, 0, 420, 52}, {8, 3, 89, 519, 52}, {9, 2, 0, 75, 113}, {9, 2, 69, 158, 113},
    {9, 2, 0, 210, 40}, {9, 2, 69, 289, 40}, {9, 2, 0, 340, 33}, {9, 2, 69, 419, 33},
    {9, 2, 0, 481, 32}, {9, 2, 69, 560, 32}, {10, 4, 0, 25, 113}, {10, 4, 99, 69, 113},
    {10, 4, 130, 25, 40}, {10, 4, 229, 69, 40}, {10, 4, 250, 25, 116}, {10, 4, 349, 69, 116},
    {11, 4, 119, 34, 114}, {11, 4, 170, 77, 114}, {11, 4, 219, 34, 40}, {11, 4, 270, 77, 40},
    {11, 4, 319, 34, 44}, {11, 4, 370, 77, 44}, {11, 4, 419, 34, 115}, {11, 4, 470, 77, 115},
    {11, 4, 519, 34, 32}, {11, 4, 570, 77, 32}, {11, 4, 619, 34, 33}, {11, 4, 670, 77, 33},
    {12, 2, 0, 30, 114}, {12, 2, 29, 99, 114}, {12, 2, 0, 140, 40}, {12, 2, 29, 219, 40},
    {12, 2, 0, 260, 33}, {12, 2, 29, 339, 33}, {12, 2, 0, 380, 32}, {12, 2, 29, 459, 32},
    {12, 3, 50, 30, 44}, {12, 3, 79, 99, 44}, {12, 3, 50, 140, 36}, {12, 3, 79, 219, 36},
    {12, 3, 50, 260, 35}, {12, 3, 79, 339, 35}, {12, 3, 50, 380, 52}, {12, 3, 79, 459, 52},
    {13, 2, 0, 35, 119}, {13, 2, 59, 108, 119}, {13, 2, 0, 170, 33}, {13, 2, 59, 239, 33},
    {13, 2, 0, 300, 32}, {13, 2, 59, 369, 32}, {13, 2, 0, 441, 34}, {13, 2, 59, 510, 34},
    {13, 3, 20, 35, 44}, {13, 3, 79, 108, 44}, {13, 3, 20, 170, 40}, {13, 3, 79, 239, 40},
    {13, 3, 20, 300, 52}, {13, 3, 79, 369, 52}, {13, 3, 20, 441, 114}, {13, 3, 79, 510, 114},
    {14, 2, 0, 30, 114}, {14, 2, 89, 99, 114},
};

// Taps each table point once and compares the complete event list, so a point that hits two keys
// fails just as one that hits none.
TEST_F(TouchManagerTest, EachLayoutGivesItsKeysAndNothingOutside) {
    std::vector<KeyCase> all(std::begin(kKeyCases), std::end(kKeyCases));
    all.insert(all.end(), std::begin(kKeyCorners), std::end(kKeyCorners));
    for (const KeyCase& c : all) {
        // A new manager per case, so neither the layout nor the touch state of the previous case
        // carries over. The key service is shared, which is why the events are cleared before the
        // tap.
        CTouchManager m;
        m.Init(nullptr, 0, c.model, &keys);
        events.clear();
        TouchShareData down = Packet(TOUCH_TYPE_PRESS, c.area, c.x, c.y);
        TouchShareData up = Packet(TOUCH_TYPE_RELEASE, c.area, c.x, c.y);
        m.OnTouchMsg(&down);
        m.OnTouchMsg(&up);
        std::vector<KeyEvent> want;
        // With key 0 the expected list stays empty: a touch outside the keys must give neither a
        // press nor a release.
        if (c.key) want = {{c.key, KEY_EVENT_PRESS}, {c.key, KEY_EVENT_RELEASE}};
        EXPECT_EQ(events, want) << "model " << c.model << " area " << int(c.area) << " at " << c.x << ","
                                << c.y;
    }
}

// The counts cover more than the keys listed in kKeyCorners. Model 5 has six keys there and seven
// objects, the extra one being its swipe. Model 13 has eight keys and still eight objects, because
// its swipe zone uses an id that a key already holds and is not added. Models 2 and 0 have no
// layout and stay empty.
TEST_F(TouchManagerTest, LayoutsHoldTheirObjectsAndADuplicateIdKeepsTheKey) {
    struct Count {
        int model;
        size_t objects;
    } counts[] = {{1, 4},  {4, 7},  {5, 7},  {8, 9},  {9, 5}, {10, 4},
                  {11, 7}, {12, 9}, {13, 8}, {14, 2}, {2, 0}, {0, 0}};
    for (auto c : counts) {
        CTouchManager m;
        m.Init(nullptr, 0, c.model, &keys);
        EXPECT_EQ(m.GetObjectCount(), c.objects) << "model " << c.model;
    }
    // Model 13 is the layout with the repeated id: id 5 must still find the key that was
    // registered first, recognised by its touch flag 0x01 and its key value 34.
    CTouchManager lunt;
    lunt.Init(nullptr, 0, 13, &keys);
    ASSERT_NE(lunt.Find(5), nullptr);
    EXPECT_EQ(lunt.Find(5)->GetDescriptor()->bFlags, 0x01) << "the fourth key, not the swipe zone";
    EXPECT_EQ(lunt.Find(5)->GetDescriptor()->dwValue, 34u);
}

// Key 113 covers y 70 to 144 here, so y 160 is outside. Coming back to y 100 is still the same
// touch, so it does not press again, and the final release finds nothing held.
TEST_F(TouchManagerTest, SlidingOutReleasesWithTheOutsideFlagAndNeverPressesAgain) {
    mgr.Init(nullptr, 0, 5, &keys);
    Send(TOUCH_TYPE_PRESS, 2, 45, 100);
    Send(TOUCH_TYPE_CONTACT, 2, 45, 160); // out of key 113
    Send(TOUCH_TYPE_CONTACT, 2, 45, 100); // back inside
    Send(TOUCH_TYPE_RELEASE, 2, 45, 100);
    // The outside release is a cancelled one: no release event; the key is free for the next press.
    EXPECT_EQ(events, (std::vector<KeyEvent>{{113, KEY_EVENT_PRESS}}));
    // Adds a press and a release to the one press already recorded, which makes three. Two would
    // mean the cancelled touch had left the key stuck.
    Tap(2, 45, 100);
    EXPECT_EQ(events.size(), 3u);
}

// Records what the manager calls on one object.
class RecordingObject : public CTouchObject {
  public:
    // Covers 0 to 99 in both directions; left and top are zero from the initialisation. The flags
    // choose the dispatch: 0x01 follows touches, 0x02 takes raw packets.
    RecordingObject(DWORD id, BYTE flags, BYTE area = 2) {
        TouchObjectDescriptor d{};
        d.id = id;
        d.bArea = area;
        d.bFlags = flags;
        d.right = 100;
        d.bottom = 100;
        SetDescriptor(&d);
    }
    void OnTouchDown(POINT pt) override { calls.push_back("down " + std::to_string(pt.x)); }
    // Keeps the outside flag in the text, so a normal release and a slide-out can be told apart in
    // the call list.
    void OnTouchUp(POINT, BOOL outside) override { calls.push_back(outside ? "up outside" : "up"); }
    void OnTouchMove(POINT pt) override { calls.push_back("move " + std::to_string(pt.x)); }
    void OnRawData(const TouchShareData* p) override { calls.push_back("raw " + std::to_string(p->bType)); }
    std::vector<std::string> calls;
};

// A contact packet has no fixed meaning: it presses when no touch is down and moves when one is.
// The press type presses even while a touch is already down, which is why "down 30" follows "move
// 20" with no release between them.
TEST_F(TouchManagerTest, PacketTypesDecidePressMoveAndRelease) {
    RecordingObject obj(1, 0x01);
    ASSERT_TRUE(mgr.Register(&obj));
    Send(TOUCH_TYPE_CONTACT, 2, 10, 10); // no touch down: a press
    Send(TOUCH_TYPE_CONTACT, 2, 20, 10); // now a move
    Send(TOUCH_TYPE_PRESS, 2, 30, 10);   // '/' always presses
    Send(0x41, 2, 40, 10);               // any other type moves
    Send(TOUCH_TYPE_RELEASE_3, 2, 40, 10);
    Send(TOUCH_TYPE_CONTACT, 2, 50, 10); // a press again after the release
    // x 150 is beyond the object's right edge of 100, so this release is reported as outside.
    Send(TOUCH_TYPE_RELEASE_2, 2, 150, 10);
    EXPECT_EQ(obj.calls, (std::vector<std::string>{"down 10", "move 20", "down 30", "move 40", "up",
                                                   "down 50", "up outside"}));
    // The object is a local and the manager is a fixture member that outlives it, so it is taken
    // out before it goes out of scope.
    mgr.Unregister(&obj);
}

// The press at x 150 already counts as the touch going down, although it hits no object. The
// contact at x 50 is therefore a move and not a new press, and the object sees neither it nor the
// release.
TEST_F(TouchManagerTest, ATouchStartingOutsideNeverReachesTheObject) {
    RecordingObject obj(1, 0x01);
    mgr.Register(&obj);
    Send(TOUCH_TYPE_PRESS, 2, 150, 10);
    Send(TOUCH_TYPE_CONTACT, 2, 50, 10);
    Send(TOUCH_TYPE_RELEASE, 2, 50, 10);
    EXPECT_TRUE(obj.calls.empty());
    mgr.Unregister(&obj);
}

TEST_F(TouchManagerTest, RawDataGoesToRawObjectsInIdOrderAfterTheTouchHandlers) {
    // raw1 sits in area 1 while the packet below is for area 2. It still gets the packet, because
    // raw dispatch does not depend on area or position.
    RecordingObject raw2(7, 0x02), raw1(0, 0x02, 1), follow(3, 0x01);
    mgr.Register(&raw2);
    mgr.Register(&raw1);
    mgr.Register(&follow);
    RecordingObject dup(3, 0x02);
    mgr.Register(&dup); // id taken: not added
    Send(TOUCH_TYPE_PRESS, 2, 10, 10);
    // 47 is the numeric value of the press type, the character '/'.
    EXPECT_EQ(raw1.calls, (std::vector<std::string>{"raw 47"}));
    EXPECT_EQ(raw2.calls, (std::vector<std::string>{"raw 47"}));
    EXPECT_EQ(follow.calls, (std::vector<std::string>{"down 10"})) << "raw flag alone never follows touches";
    EXPECT_TRUE(dup.calls.empty());
    EXPECT_EQ(mgr.Find(3), &follow);
    // Removal goes by object and not just by id: dup shares id 3 with follow, yet follow stays
    // registered.
    mgr.Unregister(&dup); // not the registered one: nothing removed
    EXPECT_EQ(mgr.Find(3), &follow);
}

// Model 5 has keys 33 and 32 under the swipe's two rectangles, so the expected lists mix key and
// swipe events. Key 33 covers y 220 to 294 and key 32 covers y 370 to 479.
TEST_F(TouchManagerTest, SwipeClicksOnceWithinTheLimitOnly) {
    mgr.Init(nullptr, 0, 5, &keys);
    // Start in the first rectangle (also key 33), slide into the second within 799 ms.
    Send(TOUCH_TYPE_PRESS, 2, 45, 250);
    plat::AdvanceClock(799);
    Send(TOUCH_TYPE_CONTACT, 2, 45, 400);
    // Further movement inside the second rectangle must not click 34 again. Key 32 stays silent as
    // well, because the touch did not start on it.
    Send(TOUCH_TYPE_CONTACT, 2, 45, 410);
    Send(TOUCH_TYPE_RELEASE, 2, 45, 410);
    const std::vector<KeyEvent> once = {
        {33, KEY_EVENT_PRESS}, {34, KEY_EVENT_PRESS}, {34, KEY_EVENT_RELEASE}};
    EXPECT_EQ(events, once) << "key 33 slid out (cancelled), then one click of 34";

    events.clear();
    Send(TOUCH_TYPE_PRESS, 2, 45, 250);
    // One millisecond more than above reaches the limit, so no click of 34 follows. The time
    // counts from the new press, not from the first swipe.
    plat::AdvanceClock(800);
    Send(TOUCH_TYPE_CONTACT, 2, 45, 400);
    Send(TOUCH_TYPE_RELEASE, 2, 45, 400);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{33, KEY_EVENT_PRESS}})) << "800 ms is too slow";

    events.clear();
    // An ordinary tap of key 32: y 410 is still inside the key, so its release is delivered and
    // not cancelled.
    Send(TOUCH_TYPE_PRESS, 2, 45, 400); // starting in the second rectangle is no swipe
    Send(TOUCH_TYPE_CONTACT, 2, 45, 410);
    Send(TOUCH_TYPE_RELEASE, 2, 45, 410);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{32, KEY_EVENT_PRESS}, {32, KEY_EVENT_RELEASE}}));
}

// Gives the target window default handling. The posted levels are taken from the queue with
// PeekMessage and are not dispatched here.
LRESULT SliderWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Feeds raw positions to the slider and reads the target's queue after each one, so both a missing
// and a surplus message are caught.
TEST_F(TouchManagerTest, SliderPostsEachNewLevelOnce) {
    plat::SetHeadless(true);
    WNDCLASS wc{};
    wc.lpfnWndProc = SliderWndProc;
    wc.lpszClassName = u"SliderTarget";
    RegisterClass(&wc);
    HWND target = CreateWindow(u"SliderTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The window and message number given here are where the slider's levels go; model 1 is the
    // layout that holds the slider, under id 13.
    mgr.Init(target, 0x8981, 1, &keys);
    CTouchObject* slider = mgr.Find(13);
    ASSERT_NE(slider, nullptr);
    struct Step {
        DWORD pos;
        int level; // 0: nothing posted
    } steps[] = {{340, 1},  {340, 0}, {354, 0},  {355, 2}, {570, 17},
                 {799, 32}, {800, 0}, {5000, 0}, {339, 0}, {400, 5}};
    for (auto s : steps) {
        TouchShareData p{};
        // The slider takes its position from the first four bytes of the raw packet, so the value
        // is written over the start of the structure and not into x or y.
        std::memcpy(&p, &s.pos, sizeof(s.pos));
        slider->OnRawData(&p);
        MSG msg;
        if (s.level) {
            // ASSERT rather than EXPECT: without a message msg would be uninitialised, and the
            // checks below read it.
            ASSERT_TRUE(PeekMessage(&msg, target, 0, 0, PM_REMOVE)) << s.pos;
            EXPECT_EQ(msg.message, 0x8981u);
            EXPECT_EQ(msg.wParam, 636u);
            EXPECT_EQ(msg.lParam, s.level) << s.pos;
        }
        // The expected message was removed above, so anything still queued is a surplus post. For
        // level 0 this is the whole check.
        EXPECT_FALSE(PeekMessage(&msg, target, 0, 0, PM_REMOVE)) << "nothing more after " << s.pos;
    }
    DestroyWindow(target);
}

// The manager is used without Init, so it has no target window and PostToTarget has to report
// failure. The log is captured before the first call so that no error line is missed.
TEST_F(TouchManagerTest, NullArgumentsAreLoggedAndIgnored) {
    plat::LogCapture log;
    mgr.OnTouchMsg(nullptr);
    EXPECT_FALSE(mgr.Register(nullptr));
    EXPECT_FALSE(mgr.IsObjectTouch(nullptr, nullptr));
    EXPECT_TRUE(log.Contains("ERR:[CTouchManager::OnTouchMsg]: param check failed!!!"));
    EXPECT_TRUE(log.Contains("ERR:[CTouchManager::Register]: Param check failed!!!"));
    EXPECT_TRUE(log.Contains("ERR:[CTouchManager::IsObjectTouch]: Param check failed!!!"));
    CTouchObjectSliderButton swipe;
    swipe.setSliderParam(nullptr, nullptr, 5);
    EXPECT_TRUE(log.Contains("ERR:[CTouchObjectSliderButton::setSliderParam]: Param check failed!!!"));
    EXPECT_FALSE(mgr.PostToTarget(1, 2)) << "no target window";
}

// The capture starts before the manager exists, so lines written while the layout is being built
// are included.
TEST_F(TouchManagerTest, LayoutsLogTheirNames) {
    plat::LogCapture log;
    CTouchManager m;
    m.Init(nullptr, 0, 5, &keys);
    EXPECT_TRUE(log.Contains("MSG:[CTouchSocFactory::CTouchSocFactory]: "));
    EXPECT_TRUE(log.Contains("MSG:[CTouchSocHask::CTouchSocHask]: "));
    // Stops after "0x" because the object's address differs from run to run.
    EXPECT_TRUE(log.Contains("MSG:[CTouchSocHask::GetObjectGroup]: pObj[0x"));
}

} // namespace
