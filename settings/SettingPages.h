// The settings screen's sub-pages: which index names which page, in which order the wrapper makes
// and initialises them, and the maker that builds each. A page joins the screen by giving its index
// a maker here; an index without one gets the empty page.
#pragma once

#include "platform/Windows.h"

class CPanelSettingPage;

struct SettingPageSlot {
    int index;
    const WCHAR* name; // for the log
};

constexpr int kSettingPageCount = 22;
// In member order: the order the wrapper makes them (and destroys them backwards).
extern const SettingPageSlot kSettingPagesByMember[kSettingPageCount];
// The order of indexes in which the wrapper initialises them.
extern const int kSettingPageInitOrder[kSettingPageCount];

// The slot of an index, null for an index that names no page (7, 10, 18, 24, 26, ...).
const SettingPageSlot* FindSettingPageSlot(int index);

// Builds the page of an index (null when it cannot be made).
typedef CPanelSettingPage* (*SettingPageMaker)(int index);
// The maker of an index: its page's, or the empty page's while it has none.
SettingPageMaker GetSettingPageMaker(int index);
// Replaces the maker of an index (tests); returns the one it replaced. Null restores the default.
SettingPageMaker SetSettingPageMaker(int index, SettingPageMaker maker);
