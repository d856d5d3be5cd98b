/*
 * Builds a test page around one list box, with plain coloured pictures for its skin and names in
 * three scripts for its rows. When a skin is used, MakeListSkin runs before Build, which takes the
 * icon textures from it, sets up the list and adds one item per name. Afterwards Render draws the
 * page, and control messages that arrive are kept in notices for a test to check.
 */
#include "gl/testing/ListTestPage.h"

#include <cstdint>

#include "gl/TextGL.h"

namespace gltest {

namespace {

// A w x h RGBA picture of one colour with a lighter 2-pixel border.
bool AddPlain(CSkinGL& skin, int id, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            // Halving and adding 120 stays within a byte: 30 becomes 135, and 255 becomes 247, the
            // highest possible.
            p[0] = edge ? static_cast<uint8_t>(r / 2 + 120) : r;
            p[1] = edge ? static_cast<uint8_t>(g / 2 + 120) : g;
            p[2] = edge ? static_cast<uint8_t>(b / 2 + 120) : b;
            p[3] = a;
        }
    return skin.AddTexture(id, px.data(), w, h, 4, FALSE, GL_NEAREST, 0) != 0;
}

// The lengths of the three name tables, 26, 14 and 10, are repeated as divisors in LongListNames
// and must change together with them.
const char16_t* const kLatin[] = {u"Adam",  u"Bella",  u"Carlos", u"Diana", u"Emil",  u"Fiona", u"George",
                                  u"Hanna", u"Ivan",   u"Julia",  u"Karl",  u"Laura", u"Marco", u"Nina",
                                  u"Oscar", u"Paula",  u"Quinn",  u"Rosa",  u"Sven",  u"Tina",  u"Ulrich",
                                  u"Vera",  u"Walter", u"Xenia",  u"Yusuf", u"Zoe"};
const char16_t* const kChinese[] = {u"王伟", u"李娜", u"张敏", u"刘洋", u"陈静", u"杨磊", u"黄丽",
                                    u"赵军", u"吴芳", u"周强", u"徐涛", u"孙燕", u"马超", u"朱红"};
const char16_t* const kArabic[] = {u"محمد", u"أحمد", u"علي",  u"حسن",   u"عمر",
                                   u"يوسف", u"خالد", u"سارة", u"فاطمة", u"ليلى"};

} // namespace

bool MakeListSkin(CSkinGL& skin) {
    bool ok = true;
    // The &= does not short-circuit, so each picture is tried even after one has failed.
    ok &= AddPlain(skin, kListBackground, 64, 64, 30, 34, 48);
    ok &= AddPlain(skin, kListItemNormal, 64, 64, 44, 50, 70);
    ok &= AddPlain(skin, kListItemSelected, 64, 64, 30, 110, 160);
    ok &= AddPlain(skin, kListItemPressed, 64, 64, 160, 110, 30);
    ok &= AddPlain(skin, 61, 16, 64, 70, 70, 80);
    ok &= AddPlain(skin, 62, 16, 32, 220, 220, 230);
    ok &= AddPlain(skin, 44, 64, 64, 60, 60, 90);
    ok &= AddPlain(skin, 43, 64, 64, 200, 120, 40);
    ok &= AddPlain(skin, 85, 32, 32, 20, 120, 100);
    ok &= AddPlain(skin, 86, 32, 32, 20, 180, 150);
    ok &= AddPlain(skin, 13, 32, 32, 40, 200, 60);
    ok &= AddPlain(skin, 14, 32, 32, 200, 50, 50);
    ok &= AddPlain(skin, kListIcon, 48, 48, 230, 180, 40);
    ok &= AddPlain(skin, kListIconSelected, 48, 48, 250, 250, 250);
    return ok;
}

std::vector<std::u16string> LongListNames(int count) {
    std::vector<std::u16string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The scripts take turns and round moves on after every three names: i = 7 gives round 2
        // and so the third Chinese name, followed by 7. The index keeps names distinct once a
        // table wraps.
        const int round = i / 3;
        std::u16string s;
        switch (i % 3) {
        case 0:
            s = kLatin[round % 26];
            break;
        case 1:
            s = kChinese[round % 14];
            break;
        default:
            s = kArabic[round % 10];
            break;
        }
        s += u' ';
        for (char c : std::to_string(i))
            s += static_cast<char16_t>(c);
        names.push_back(s);
    }
    return names;
}

CListTestPage::~CListTestPage() {
    // Done in the destructor body, while the icons whose addresses Build gave to the items still
    // exist.
    list.RemoveAll();
}

bool CListTestPage::Build(CSkinGL* skin, CTextGL* text, const std::vector<std::u16string>& names, bool icons,
                          int rowHeight, int boxHeight) {
    Initialize(0x20001, nullptr, skin, text, nullptr, nullptr, nullptr, nullptr, 0);
    ListBoxParams p{};
    p.idBackground = kListBackground;
    p.idItemNormal = kListItemNormal;
    p.idItemSelected = kListItemSelected;
    p.idItemPressed = kListItemPressed;
    p.sliderXOffset = 10;
    p.width = 700;
    p.height = boxHeight;
    p.backgroundWidth = 720;
    p.backgroundHeight = boxHeight + 10;
    p.itemHeight = rowHeight;
    p.itemTextAlign = 1;
    p.letterSearch = 1;
    if (!list.Initialize(kListId, this, &p, skin)) return false;
    list.SetTextObject(text);
    list.SetNotify(PanelOnNotify, this);
    // Only a box height of 340 moves the list, to y = 40; other heights leave it at 0.
    list.SetPos(0, boxHeight == 340 ? 40.0f : 0.0f, 0, FALSE);
    if (skin) {
        icon.Initialize(0, nullptr, skin->GetTexture(kListIcon), nullptr, 0);
        iconSelected.Initialize(0, nullptr, skin->GetTexture(kListIconSelected), nullptr, 0);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        auto* item = new CListItemGL(names[i].c_str(), nullptr, u"sub line", 12.0f);
        // Without a skin the icons were never initialised here, so items get none even if icons is
        // set.
        if (icons && skin) item->SetIcons(&icon, &iconSelected, 4, 0);
        // Keeps the index into names with the item, whatever row the list gives it.
        item->SetUserData(static_cast<intptr_t>(i));
        if (!list.AddItemSorted(item, static_cast<int>(i), FALSE, TRUE)) {
            // A refused item is still owned here; those already added stay in the list until the
            // destructor empties it.
            delete item;
            return false;
        }
    }
    SetPos(0, 0, 0, FALSE);
    return true;
}

void CListTestPage::Render() {
    if (!m_bShown) return;
    BeginRender();
    list.Render();
    EndRender();
}

void CListTestPage::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    // The int behind lpPara is copied at once, so a notice does not depend on the pointer later;
    // -2 stands for null. A non-null lpPara must point to an int.
    notices.push_back({idControl, wMsg, wPara, lpPara ? *static_cast<int*>(lpPara) : -2});
}

} // namespace gltest
