/*
 * Builds and draws the common body of a settings page: a list of choices with an OK and Cancel
 * pair under it. A derived page calls BuildControls with its skin, then fills m_list with rows
 * from NewItem, which share the two icons held by the page. Control notices go to PanelOnNotify
 * with the page as user pointer.
 */
#include "settings/SettingListPage.h"

#include <new>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "settings/PanelSettingWrapper.h"

namespace {
constexpr int kTexButton = 1101, kTexButtonPressed = 1102;
constexpr int kTexIcon = 1507, kTexIconSelected = 1508;
const GLfloat kWhite[4] = {1, 1, 1, 1};

constexpr auto Texture = &SkinTexture;
} // namespace

void BuildOkCancel(CControlGL* page, CSkinGL* skin, CButtonGL& ok, int okId, CButtonGL& cancel, int cancelId,
                   const OkCancelLayout& l) {
    // Positions are centres measured from the middle of the page. With sx 1, contentWidth 800 and
    // margin 12, m is 5, width is 793 / 2 = 396 and x is 5 + 788 / 4 = 202, which leaves 8 pixels
    // between the buttons.
    const int m = static_cast<int>(5 * ScreenMetrics::ScaleX());
    const int width = (m + l.contentWidth - l.margin) / 2;
    const float x = static_cast<float>(m + (l.contentWidth - l.margin) / 4);
    struct One {
        CButtonGL& b;
        int id;
        UINT text;
        const WCHAR* fallback;
        float x;
    } buttons[] = {{ok, okId, 56, u"OK", -x}, {cancel, cancelId, 57, u"Cancel", x}};
    for (One& o : buttons) {
        o.b.Initialize(o.id, page, Texture(skin, kTexButton), nullptr, Texture(skin, kTexButtonPressed),
                       nullptr, Texture(skin, kTexButton), nullptr, nullptr, nullptr);
        o.b.SetSizeWH(width, l.height, FALSE);
        o.b.SetCaption(GetResourceStringOr(o.text, o.fallback), FALSE, nullptr);
        o.b.SetCaptionAlign(5, 0, 0);
        o.b.SetCaptionColor(kWhite, kWhite);
        o.b.SetCaptionSize(l.font, l.font);
        o.b.SetSubCaptionSize(l.subFont);
        o.b.SetPos(o.x, l.y, 0, FALSE);
        o.b.SetNotify(PanelOnNotify, page);
    }
}

CSettingListPage::~CSettingListPage() {
    // Members are destroyed in reverse order, so the icons go before m_list; rows left in it would
    // then hold dangling pointers.
    m_list.RemoveAll(); // the rows point to the icons
}

// Null without a skin, so callers must check the result.
CSettingsStore* CSettingListPage::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

void CSettingListPage::ToGeneralPage() {
    SwitchPage(UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_GENERAL, nullptr, 0);
}

void CSettingListPage::BuildControls(CSkinGL* skin, CTextGL* textObject, const ListBoxParams& params,
                                     int listWidth) {
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const int H = ScreenMetrics::Height();
    const int cw = InitFrame(H, FALSE);
    const int h = static_cast<int>(80 * sy);
    m_imgIcon.Initialize(0, nullptr, Texture(skin, kTexIcon), nullptr, TRUE);
    m_imgIconSelected.Initialize(0, nullptr, Texture(skin, kTexIconSelected), nullptr, TRUE);
    m_imgIcon.SetScale(sx, sy, 1, FALSE);
    m_imgIconSelected.SetScale(sx, sy, 1, FALSE);

    // The copy keeps the caller's textures while the sizes are replaced. With H 480 and h 80 the
    // list is 400 high, shows five rows of 80 and is centred at y 40; the buttons take the bottom
    // 80, centred at y -200.
    ListBoxParams p = params;
    p.width = p.backgroundWidth = listWidth;
    p.height = p.backgroundHeight = H - h;
    p.itemHeight = (H - h) / 5;
    m_list.Initialize(kListId, this, &p, skin);
    m_list.SetNotify(PanelOnNotify, this);
    m_list.SetPos(0, static_cast<float>(h) / 2, 0, FALSE);
    m_list.SetTextObject(textObject);
    m_list.Show(TRUE, FALSE);
    m_list.SetAlpha(1, FALSE);
    m_list.SetItemTextColors(kWhite, kWhite, kWhite);
    const int font = static_cast<int>(22 * sx);
    m_list.SetItemFontSizes(font, font, font);

    const int caption = static_cast<int>(22 * sx);
    BuildOkCancel(this, skin, m_btnOK, kOkId, m_btnCancel, kCancelId,
                  {cw, static_cast<int>(12 * sx), h, static_cast<float>(h) / 2 - static_cast<float>(H) / 2,
                   caption, static_cast<int>(static_cast<float>(caption) * 0.8f)});
}

CListItemGL* CSettingListPage::NewItem(const WCHAR* name, const WCHAR* value, float nameOffset) {
    auto* item = new (std::nothrow) CListItemGL(name, value, nullptr, nameOffset);
    if (!item) return nullptr;
    // The rows borrow these icons from the page. Until the item is added to the list, the caller
    // has to free it.
    item->SetIcons(&m_imgIcon, &m_imgIconSelected,
                   static_cast<float>(static_cast<int>(24 * ScreenMetrics::ScaleX())), 0);
    return item;
}

void CSettingListPage::Render() {
    if (!BeginRender()) return;
    for (CControlGL* c : {static_cast<CControlGL*>(&m_list), static_cast<CControlGL*>(&m_btnOK),
                          static_cast<CControlGL*>(&m_btnCancel)}) {
        // Repeated on each draw so that the controls fade together with the page.
        c->SetAlpha(m_fAlpha, FALSE);
        c->Render();
    }
    EndRender();
}
