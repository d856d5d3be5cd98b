/*
 * Holds the key areas of each supported model as constant tables and builds live touch objects
 * from them. A model type selects a layout definition, and the layout's constructor turns its key
 * rows into buttons and its extra entry into a swipe zone or slider. The layout owns these objects
 * and lends them out by index. The key-event service and manager are passed through to the
 * objects, so nothing is sent or registered while a layout is built.
 */
#include "devices/TouchSocFactory.h"

#include "platform/Log.h"

namespace {

// The three flags are separate bits that together make up TOUCH_FLAG_FOLLOW_MASK (0x04 | 0x08 |
// 0x01 = 0x0D); none of them sets TOUCH_FLAG_RAW_DATA.
constexpr BYTE kSwipeFlags = 0x04;
constexpr BYTE kSliderFlags = 0x08;
constexpr BYTE kKeyFlags = 0x01;
constexpr DWORD kSwipeKey = 34;
constexpr DWORD kSwipeLimit = 800;
constexpr DWORD kSliderValue = 636;
constexpr DWORD kSliderSteps = 32;

// The state starts at 0, which is TOUCH_STATE_IDLE, and the padding is zeroed.
TouchObjectDescriptor Descriptor(DWORD id, BYTE area, BYTE flags, LONG left, LONG top, LONG right,
                                 LONG bottom, DWORD value) {
    return {id, area, flags, {}, left, top, right, bottom, 0, value};
}

// Swipe zones share id 5, so a key row with that id in the same layout competes for one place in
// the manager's map.
constexpr TouchSocExtra Swipe(BYTE area, RECT rc, RECT first, RECT second) {
    return {TOUCH_EXTRA_SWIPE, 5, area, kSwipeFlags, rc, kSwipeKey, first, second, kSwipeLimit, 0};
}
// Sliders share id 13 and area 4, so models differ in the rectangle alone. The swipe fields stay
// empty.
constexpr TouchSocExtra Slider(RECT rc) {
    return {TOUCH_EXTRA_SLIDER, 13, 4, kSliderFlags, rc, kSliderValue, {}, {}, 0, kSliderSteps};
}

// Row order is id, area, left, top, right, bottom, key id. Ids must be unique within a table,
// because the manager refuses a taken one, but they don't fix the key: id 9 gives key 114 in kPelm
// and 113 in kHask. Right and bottom are exclusive, so the first key here ends at x = 99.
const TouchSocKeyRow kVarn[] = {
    {1, 4, 0, 0, 100, 50, 113}, {2, 4, 130, 0, 230, 50, 40}, {5, 4, 250, 0, 350, 50, 116}};
// Areas 2 and 3 use the same rectangles for different keys, so a position means nothing without
// its area.
const TouchSocKeyRow kPelm[] = {{9, 2, 0, 70, 90, 145, 114}, {3, 2, 0, 220, 90, 295, 33},
                                {4, 2, 0, 370, 90, 480, 32}, {1, 3, 0, 70, 90, 145, 44},
                                {2, 3, 0, 220, 90, 295, 40}, {10, 3, 0, 370, 90, 480, 52}};
const TouchSocKeyRow kHask[] = {{9, 2, 0, 70, 90, 145, 113},  {3, 2, 0, 220, 90, 295, 33},
                                {4, 2, 0, 370, 90, 480, 32},  {2, 3, 0, 70, 90, 145, 40},
                                {12, 3, 0, 220, 90, 295, 36}, {11, 3, 0, 370, 90, 480, 35}};
const TouchSocKeyRow kWelb[] = {{9, 2, 0, 30, 90, 100, 114},  {2, 2, 0, 140, 90, 240, 40},
                                {3, 2, 0, 280, 90, 380, 33},  {4, 2, 0, 420, 90, 520, 32},
                                {1, 3, 0, 30, 90, 100, 44},   {12, 3, 0, 140, 90, 240, 36},
                                {11, 3, 0, 280, 90, 380, 35}, {10, 3, 0, 420, 90, 520, 52}};
const TouchSocKeyRow kJurn[] = {{1, 2, 0, 75, 70, 159, 113},
                                {2, 2, 0, 210, 70, 290, 40},
                                {3, 2, 0, 340, 70, 420, 33},
                                {4, 2, 0, 481, 70, 561, 32}};
const TouchSocKeyRow kFisk[] = {
    {1, 4, 0, 25, 100, 70, 113}, {2, 4, 130, 25, 230, 70, 40}, {5, 4, 250, 25, 350, 70, 116}};
const TouchSocKeyRow kGorm[] = {{9, 4, 119, 34, 171, 78, 114}, {2, 4, 219, 34, 271, 78, 40},
                                {1, 4, 319, 34, 371, 78, 44},  {14, 4, 419, 34, 471, 78, 115},
                                {4, 4, 519, 34, 571, 78, 32},  {3, 4, 619, 34, 671, 78, 33}};
const TouchSocKeyRow kTesk[] = {{9, 2, 0, 30, 30, 100, 114},   {2, 2, 0, 140, 30, 220, 40},
                                {3, 2, 0, 260, 30, 340, 33},   {4, 2, 0, 380, 30, 460, 32},
                                {1, 3, 50, 30, 80, 100, 44},   {12, 3, 50, 140, 80, 220, 36},
                                {11, 3, 50, 260, 80, 340, 35}, {10, 3, 50, 380, 80, 460, 52}};
const TouchSocKeyRow kLunt[] = {{9, 2, 0, 35, 60, 109, 119},   {3, 2, 0, 170, 60, 240, 33},
                                {4, 2, 0, 300, 60, 370, 32},   {5, 2, 0, 441, 60, 511, 34},
                                {1, 3, 20, 35, 80, 109, 44},   {2, 3, 20, 170, 80, 240, 40},
                                {10, 3, 20, 300, 80, 370, 52}, {15, 3, 20, 441, 80, 511, 114}};
const TouchSocKeyRow kObran[] = {{9, 2, 0, 30, 90, 100, 114}};

// Expands to two initialisers, the row pointer and the row count. It must be given the array
// itself, since sizeof on a pointer would yield a wrong count.
#define MIREVO_ROWS(t) t, static_cast<int>(sizeof(t) / sizeof(t[0]))

const TouchSocLayoutDef kVarnDef = {u"CTouchSocVarn", MIREVO_ROWS(kVarn), Slider({340, 0, 800, 50})};
// The zone spans y 220 to 480 and so covers the keys with ids 3 and 4. Its first and second
// rectangles equal those two keys' rectangles, which makes the gesture a slide from key 3 to key
// 4.
const TouchSocLayoutDef kPelmDef = {u"CTouchSocPelm", MIREVO_ROWS(kPelm),
                                    Swipe(2, {0, 220, 90, 480}, {0, 220, 90, 295}, {0, 370, 90, 480})};
const TouchSocLayoutDef kHaskDef = {u"CTouchSocHask", MIREVO_ROWS(kHask),
                                    Swipe(2, {0, 220, 90, 480}, {0, 220, 90, 295}, {0, 370, 90, 480})};
const TouchSocLayoutDef kWelbDef = {u"CTouchSocWelb", MIREVO_ROWS(kWelb),
                                    Swipe(2, {0, 280, 90, 520}, {0, 280, 90, 380}, {0, 420, 90, 520})};
const TouchSocLayoutDef kJurnDef = {u"CTouchSocJurn", MIREVO_ROWS(kJurn),
                                    Swipe(2, {0, 340, 70, 561}, {0, 340, 70, 420}, {0, 481, 70, 561})};
const TouchSocLayoutDef kFiskDef = {u"CTouchSocFisk", MIREVO_ROWS(kFisk), Slider({340, 25, 700, 70})};
// This swipe runs towards smaller x: it starts at 630 to 699 and ends at 500 to 559.
const TouchSocLayoutDef kGormDef = {u"CTouchSocGorm", MIREVO_ROWS(kGorm),
                                    Swipe(4, {500, 40, 700, 77}, {630, 40, 700, 77}, {500, 40, 560, 77})};
const TouchSocLayoutDef kTeskDef = {u"CTouchSocTesk", MIREVO_ROWS(kTesk),
                                    Swipe(2, {0, 260, 30, 460}, {0, 260, 300, 340}, {0, 380, 300, 460})};
// Its swipe zone has the id of the fourth key: the manager keeps the key.
const TouchSocLayoutDef kLuntDef = {u"CTouchSocLunt", MIREVO_ROWS(kLunt),
                                    Swipe(2, {0, 340, 70, 561}, {0, 340, 70, 420}, {0, 481, 70, 561})};
const TouchSocLayoutDef kObranDef = {u"CTouchSocObran", MIREVO_ROWS(kObran),
                                     Swipe(2, {0, 280, 90, 520}, {0, 280, 90, 380}, {0, 420, 90, 520})};

#undef MIREVO_ROWS

} // namespace

// The type numbers have gaps (2, 3, 6 and 7 give null). The result points to a constant of static
// lifetime, so callers don't free it.
const TouchSocLayoutDef* FindTouchSocLayout(int modelType) {
    switch (modelType) {
    case 1:
        return &kVarnDef;
    case 4:
        return &kPelmDef;
    case 5:
        return &kHaskDef;
    case 8:
        return &kWelbDef;
    case 9:
        return &kJurnDef;
    case 10:
        return &kFiskDef;
    case 11:
        return &kGormDef;
    case 12:
        return &kTeskDef;
    case 13:
        return &kLuntDef;
    case 14:
        return &kObranDef;
    default:
        return nullptr;
    }
}

// The definition is kept by reference and must outlive the layout, which the static tables do.
CTouchSocLayout::CTouchSocLayout(const TouchSocLayoutDef& def, CKeyEventManager* keys, CTouchManager* manager)
    : m_def(def) {
    std::u16string name = std::u16string(def.name) + u"::" + def.name;
    DebugPrintf(u"MSG:[%s]: \r\n", name.c_str());
    // Buttons take indexes 0 to keyCount - 1 in row order and the extra object follows at
    // keyCount. Registering by ascending index therefore lets a key win over an extra object with
    // the same id.
    for (int i = 0; i < def.keyCount; ++i) {
        const TouchSocKeyRow& r = def.keys[i];
        const TouchObjectDescriptor d =
            Descriptor(r.id, r.area, kKeyFlags, r.left, r.top, r.right, r.bottom, r.keyId);
        auto button = std::make_unique<CTouchObjectButton>(keys);
        button->SetDescriptor(&d);
        m_objects.push_back(std::move(button));
    }
    const TouchSocExtra& x = def.extra;
    const TouchObjectDescriptor d =
        Descriptor(x.id, x.area, x.flags, x.rect.left, x.rect.top, x.rect.right, x.rect.bottom, x.value);
    // With TOUCH_EXTRA_NONE neither branch runs and the layout holds just its buttons. A swipe
    // zone also needs setSliderParam, as its initial empty rectangles contain no point.
    if (x.kind == TOUCH_EXTRA_SWIPE) {
        auto swipe = std::make_unique<CTouchObjectSliderButton>(keys);
        swipe->SetDescriptor(&d);
        swipe->setSliderParam(&x.first, &x.second, x.limitMs);
        m_objects.push_back(std::move(swipe));
    } else if (x.kind == TOUCH_EXTRA_SLIDER) {
        auto slider = std::make_unique<CTouchObjectSlider>(x.steps, manager);
        slider->SetDescriptor(&d);
        m_objects.push_back(std::move(slider));
    }
}

CTouchSocLayout::~CTouchSocLayout() = default;

// Returns a borrowed pointer that dies with the layout, so it has to leave the manager's map
// before then. An index out of range gives null, and the call is logged either way.
CTouchObject* CTouchSocLayout::GetObjectGroup(int index) {
    CTouchObject* obj = (index >= 0 && index < static_cast<int>(m_objects.size()))
                            ? m_objects[static_cast<size_t>(index)].get()
                            : nullptr;
    std::u16string name = std::u16string(m_def.name) + u"::GetObjectGroup";
    DebugPrintf(u"MSG:[%s]: pObj[0x%X]\r\n", name.c_str(),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(obj)));
    return obj;
}

CTouchSocFactory::CTouchSocFactory() {
    DebugPrintf(u"MSG:[%s]: \r\n", u"CTouchSocFactory::CTouchSocFactory");
}

// Null keys or a null manager are passed on as they are; the objects then pick the process-wide
// instance when they send.
std::unique_ptr<CTouchSocLayout> CTouchSocFactory::CreateLayout(int modelType, CKeyEventManager* keys,
                                                                CTouchManager* manager) {
    const TouchSocLayoutDef* def = FindTouchSocLayout(modelType);
    if (!def) return nullptr;
    return std::make_unique<CTouchSocLayout>(*def, keys, manager);
}
