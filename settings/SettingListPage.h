// What the language and time-zone pages share: a list of choices over the page, OK and Cancel
// under it, the two row icons, and the drawing of the three. Each page fills the list and answers
// its controls itself. Also the OK and Cancel pair the date, time and wallpaper pages place.
//
// UI thread only; the page owns its controls, the list its items.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "settings/PanelSettingPage.h"

class CSettingsStore;

// An OK and Cancel pair at the bottom of a page cw wide: each (m + cw - margin) / 2 wide, OK left
// and Cancel right of the centre by m + (cw - margin) / 4, with m = (int)(5 sx).
struct OkCancelLayout {
    int contentWidth;
    int margin;
    int height;
    float y;
    int font;
    int subFont;
};
void BuildOkCancel(CControlGL* page, CSkinGL* skin, CButtonGL& ok, int okId, CButtonGL& cancel, int cancelId,
                   const OkCancelLayout& layout);

class CSettingListPage : public CPanelSettingPage {
  public:
    static constexpr int kListId = 1006;
    static constexpr int kOkId = 20;
    static constexpr int kCancelId = 21;

    explicit CSettingListPage(int index) : CPanelSettingPage(index) {}
    ~CSettingListPage() override;
    void Render() override;

    CListBoxGL& List() { return m_list; }
    CButtonGL& OkButton() { return m_btnOK; }
    CButtonGL& CancelButton() { return m_btnCancel; }

  protected:
    // The list, its icons and OK / Cancel; listWidth in pixels, p the page's list textures.
    void BuildControls(CSkinGL* skin, CTextGL* textObject, const ListBoxParams& p, int listWidth);
    // An item with the row icons; the list owns it. Null when no memory.
    CListItemGL* NewItem(const WCHAR* name, const WCHAR* value, float nameOffset);
    CSettingsStore* Store() const;
    // Back to the General tab.
    static void ToGeneralPage();

    CListBoxGL m_list;
    CButtonGL m_btnOK;
    CButtonGL m_btnCancel;
    CImageGL m_imgIcon;
    CImageGL m_imgIconSelected;
};
