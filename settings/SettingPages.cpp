/*
 * Maps each settings sub-page index to its log name and to the function that creates its page.
 * Three tables work together: the slots decide which indexes exist, kBuiltPages gives their normal
 * makers, and g_testMakers can override those. GetSettingPageMaker combines them, and the maker it
 * returns allocates a page that the caller then owns, or gives null when memory runs out.
 */
#include "settings/SettingPages.h"

#include <new>
#include <type_traits>

#include "settings/PanelSettingAudio.h"
#include "settings/PanelSettingAudioEQ.h"
#include "settings/PanelSettingBluetooth.h"
#include "settings/PanelSettingDisplay.h"
#include "settings/PanelSettingPTY.h"
#include "settings/PanelSettingPage.h"
#include "settings/PanelSettingRadio.h"
#include "settings/PanelSettingRadioRegion.h"
#include "settings/PanelPassword.h"
#include "settings/PanelSettingAbout.h"
#include "settings/PanelSettingAdvanced.h"
#include "settings/PanelSettingBackground.h"
#include "settings/PanelSettingDate.h"
#include "settings/PanelSettingConnectTest.h"
#include "settings/PanelSettingFactory.h"
#include "settings/PanelSettingIperf.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/PanelSettingLanguage.h"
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

// Must hold the same indexes as the slot table, each once. The order differs from it: 1 comes
// before 2, 9 before 8, and 25 before 19. An entry left out would not fail to compile but become a
// trailing 0, which has no slot.
const int kSettingPageInitOrder[kSettingPageCount] = {1,  2,  3,  9,  8,  4,  5,  11, 12, 6,  13,
                                                      14, 15, 16, 17, 25, 19, 20, 21, 22, 23, 27};

namespace {

// Sizes g_testMakers, so it must be at least the largest index in the slot table; a slot 28 added
// without raising it would be read past the end of the array.
constexpr int kMaxIndex = 27;

CPanelSettingPage* MakeEmptyPage(int index) {
    const SettingPageSlot* slot = FindSettingPageSlot(index);
    return new (std::nothrow) CPanelSettingEmpty(index, slot ? slot->name : u"");
}

// Pages that serve one index are made without it; the others are told theirs.
template <class Page> CPanelSettingPage* MakePage(int index) {
    // The choice is made at compile time, and the branch not taken is never instantiated, so a
    // page needs only one of the two constructors. A page made without the index must know its
    // own.
    if constexpr (std::is_constructible_v<Page, int>)
        return new (std::nothrow) Page(index);
    else
        return new (std::nothrow) Page;
}

// The pages built so far, by index: the maker an index has when no test replaced it.
struct BuiltPage {
    int index;
    SettingPageMaker make;
};
// Looked up by index, so the order of rows does not matter.
const BuiltPage kBuiltPages[] = {
    {2, &MakePage<CPanelSettingAudio>},     {3, &MakePage<CPanelSettingDisplay>},
    {4, &MakePage<CPanelSettingRadio>},     {5, &MakePage<CPanelSettingBluetooth>},
    {15, &MakePage<CPanelSettingPTY>},      {25, &MakePage<CPanelSettingRadioRegion>},
    {27, &MakePage<CPanelSettingAudioEQ>},  {11, &MakePage<CPanelSettingAbout>},
    {13, &MakePage<CPanelSettingAdvanced>}, {17, &MakePage<CPanelPassword>},
    {1, &MakePage<CPanelSettingGeneral>},
    {6, &MakePage<CPanelSettingLanguage>},
    {8, &MakePage<CPanelSettingTime>},
    {9, &MakePage<CPanelSettingDate>},
    {12, &MakePage<CPanelSettingBackground>},
    {14, &MakePage<CPanelSettingTimeZone>},
    {16, &MakePage<CPanelSettingFactory>},
    {23, &MakePage<CPanelSettingConnectTest>},
    {19, &MakePage<CPanelSettingIperfServer>},
    {20, &MakePage<CPanelSettingIperfClient>},
    {21, &MakePage<CPanelSettingIperfTCPClient>},
    {22, &MakePage<CPanelSettingIperfUDPClient>},
};

SettingPageMaker BuiltMaker(int index) {
    for (const BuiltPage& b : kBuiltPages)
        if (b.index == index) return b.make;
    return nullptr;
}

// Makers that tests put in place of the built ones, by index.
SettingPageMaker g_testMakers[kMaxIndex + 1] = {};

} // namespace

const SettingPageSlot* FindSettingPageSlot(int index) {
    for (const SettingPageSlot& s : kSettingPagesByMember)
        if (s.index == index) return &s;
    return nullptr;
}

SettingPageMaker GetSettingPageMaker(int index) {
    // This check also guards the array access below, so it has to come first. Index 7 has no slot
    // and gives null; 27 passes, and without a test maker yields the one for CPanelSettingAudioEQ.
    if (!FindSettingPageSlot(index)) return nullptr;
    if (g_testMakers[index]) return g_testMakers[index];
    SettingPageMaker built = BuiltMaker(index);
    return built ? built : &MakeEmptyPage;
}

SettingPageMaker SetSettingPageMaker(int index, SettingPageMaker maker) {
    if (!FindSettingPageSlot(index)) return nullptr;
    // Takes the maker in effect, not the raw override, so the result is never null for an index
    // with a slot. Passing it back later restores the earlier behaviour.
    SettingPageMaker old = GetSettingPageMaker(index);
    g_testMakers[index] = maker;
    return old;
}
