// Test page with a long list: a skin of plain procedural images for the list box, its slider,
// letter keys and bubble, names in Latin, Chinese and Arabic, and a page that holds a letter-search
// list and records what its list reports. Needs a current GL context for the skin.
#pragma once

#include <string>
#include <vector>

#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"
#include "gl/SkinGL.h"

namespace gltest {

// Skin ids of the list images made by MakeListSkin.
enum ListSkinId {
    kListBackground = 900,
    kListItemNormal = 901,
    kListItemSelected = 902,
    kListItemPressed = 903,
    kListIcon = 904,
    kListIconSelected = 905,
};

// Fills the skin with the images a letter-search list uses: background, row looks, slider track
// and thumb (61, 62), letter keys (44, 43), bubble (85, 86), OK and delete icons (13, 14) and a
// 48 x 48 row icon pair.
bool MakeListSkin(CSkinGL& skin);

// count names cycling through Latin, Chinese and Arabic, numbered so that they are all different.
std::vector<std::u16string> LongListNames(int count);

struct ListNotice {
    int idControl;
    int code;
    int wPara;
    int key;
};

class CListTestPage : public CPanelGL {
  public:
    static constexpr int kListId = 7;

    ~CListTestPage() override;
    // The list (700 x 340 box, 85 px rows, slider, letter search) filled with rows of the names:
    // name, a sub line and the row icon; keys 0..n-1, inserted sorted.
    bool Build(CSkinGL* skin, CTextGL* text, const std::vector<std::u16string>& names, bool icons = true,
               int rowHeight = 85, int boxHeight = 340);
    void Render() override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    CListBoxGL list;
    std::vector<ListNotice> notices;
    CImageGL icon;
    CImageGL iconSelected;
};

} // namespace gltest
