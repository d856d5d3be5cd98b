#include "settings/SettingPages.h"

#include <new>

#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingDate.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/PanelSettingLanguage.h"
#include "settings/PanelSettingPage.h"
#include "settings/PanelSettingTime.h"
#include "settings/PanelSettingTimeZone.h"

const SettingPageSlot kSettingPagesByMember[kSettingPageCount] = {
    {2, u"Audio"},
    {1, u"General"},
    {3, u"Display"},
    {8, u"Time"},
    {9, u"Date"},
    {4, u"Radio"},
    {5, u"Bluetooth"},
    {11, u"About"},
    {12, u"Wallpaper"},
    {6, u"Language"},
    {13, u"Advanced"},
    {14, u"Time zone"},
    {15, u"Programme type"},
    {16, u"Factory"},
    {17, u"Password"},
    {19, u"Network test server"},
    {20, u"Network test client"},
    {21, u"Network test TCP client"},
    {22, u"Network test UDP client"},
    {23, u"Connection test"},
    {25, u"Radio region"},
    {27, u"Equaliser"},
};

const int kSettingPageInitOrder[kSettingPageCount] = {1,  2,  3,  9,  8,  4,  5,  11, 12, 6,  13,
                                                      14, 15, 16, 17, 25, 19, 20, 21, 22, 23, 27};

namespace {

constexpr int kMaxIndex = 27;

CPanelSettingPage* MakeEmptyPage(int index) {
    const SettingPageSlot* slot = FindSettingPageSlot(index);
    return new (std::nothrow) CPanelSettingEmpty(index, slot ? slot->name : u"");
}

template <class Page> CPanelSettingPage* Make(int) {
    return new (std::nothrow) Page;
}

struct BuiltPage {
    int index;
    SettingPageMaker make;
};

// The pages built so far have their maker here, by index.
// One page a line.
// clang-format off
const BuiltPage g_makers[] = {
    {1, &Make<CPanelSettingGeneral>},
    {6, &Make<CPanelSettingLanguage>},
    {8, &Make<CPanelSettingTime>},
    {9, &Make<CPanelSettingDate>},
    {12, &Make<CPanelSettingBackground>},
    {14, &Make<CPanelSettingTimeZone>},
};
// clang-format on

SettingPageMaker BuiltMaker(int index) {
    for (const BuiltPage& p : g_makers)
        if (p.index == index) return p.make;
    return nullptr;
}

// A test's replacements, over the table above.
SettingPageMaker g_testMakers[kMaxIndex + 1] = {};

} // namespace

const SettingPageSlot* FindSettingPageSlot(int index) {
    for (const SettingPageSlot& s : kSettingPagesByMember)
        if (s.index == index) return &s;
    return nullptr;
}

SettingPageMaker GetSettingPageMaker(int index) {
    if (!FindSettingPageSlot(index)) return nullptr;
    if (g_testMakers[index]) return g_testMakers[index];
    SettingPageMaker built = BuiltMaker(index);
    return built ? built : &MakeEmptyPage;
}

SettingPageMaker SetSettingPageMaker(int index, SettingPageMaker maker) {
    if (!FindSettingPageSlot(index)) return nullptr;
    SettingPageMaker old = GetSettingPageMaker(index);
    g_testMakers[index] = maker;
    return old;
}
