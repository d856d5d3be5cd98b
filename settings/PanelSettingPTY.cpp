/*
 * Builds a list whose row keys are the programme type numbers, with one icon shared by all rows,
 * and an OK and a Cancel button. A double click on a row or a press on OK sends the key with
 * RADIO_CMD_PTY, while a single click only plays the sound. Both ways of choosing, and Cancel too,
 * leave through BackToRadio, so the page keeps no state of its own beyond the list's selection.
 */
#include "settings/PanelSettingPTY.h"

#include <new>
#include <tuple>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ListItemGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RdsDecoder.h"
#include "settings/SettingRows.h"

using namespace settingrows;

namespace {
const GLfloat kWhite[4] = {1, 1, 1, 1};
// The skin's item and button faces [606] are dark: dark grey letters on them could not be read.
const GLfloat kText[4] = {0.85f, 0.85f, 0.85f, 1};
constexpr float kIconOffset = 30.0f, kNameOffset = 50.0f;
constexpr auto Tex = &SkinTexture;
} // namespace

CPanelSettingPTY::~CPanelSettingPTY() {
    m_list.RemoveAll(); // the items point to the shared icon
}

BOOL CPanelSettingPTY::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                  HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                  int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    // This page's sizes are plain pixels of the screen, not scaled by the layout factors.
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    m_imgIcon.Initialize(0, nullptr, Tex(skin, 623), nullptr, FALSE);

    ListBoxParams p{};
    p.idBackground = 66;
    p.idItemNormal = 606;
    p.idItemSelected = 607;
    p.idSliderThumb = 661;
    p.sliderXOffset = -15.0f;
    p.itemBackgroundXOffset = 10.0f;
    p.width = p.backgroundWidth = W - 240;
    p.height = p.backgroundHeight = 390;
    // Five rows of 78 pixels fill the 390-pixel height exactly, so a change to one number needs a
    // matching change to the other.
    p.itemHeight = 78;
    p.itemTextAlign = 1;
    p.noDivider = 1;
    p.itemGlow = 1;
    m_list.Initialize(IDC_PTY_LIST, this, &p, skin);
    m_list.SetNotify(&PanelOnNotify, this);
    m_list.SetPos(0, 40, 0, FALSE);
    m_list.SetTextObject(text);
    CObjectGL::ShowFlip(&m_list, TRUE, FALSE);
    m_list.SetAlpha(1.0f, FALSE);
    m_list.SetItemTextColors(kText, kWhite, kWhite);
    // The key is the type number itself, so a row left out by a failed allocation does not shift
    // the numbers of the rows after it.
    for (int pty = 0; pty < kPtyTypes; ++pty) {
        // The name starts after the icon, which would otherwise stand over its first letters.
        auto* item = new (std::nothrow) CListItemGL(GetPtyName(pty), nullptr, nullptr, kNameOffset);
        if (!item) continue;
        item->SetIcons(&m_imgIcon, nullptr, kIconOffset, 0);
        // An accepted item stays with the list; a refused one still belongs to this loop and would
        // leak without the delete.
        if (!m_list.AddItem(item, pty)) delete item;
    }

    // Each button takes half of W - 260 and stands a quarter of it left or right of the centre, so
    // the two meet in the middle. At W = 800 they are 270 wide and stand at -135 and 135.
    const int bw = (W - 260) / 2;
    for (auto [b, bid, textId, fallback, x] :
         {std::tuple{&m_btnOK, IDC_PTY_OK, 56u, u"OK", -((W - 260) / 4)},
          std::tuple{&m_btnCancel, IDC_PTY_CANCEL, 57u, u"Cancel", (W - 260) / 4}}) {
        b->Initialize(bid, this, Tex(skin, 606), nullptr, Tex(skin, 607), nullptr, nullptr, nullptr, nullptr,
                      nullptr);
        b->SetSizeWH(bw, 80, FALSE);
        b->SetCaptionAlign(5, 0, 0);
        b->SetCaptionColor(kText, kWhite);
        b->SetCaptionSize(32, 32);
        b->SetSubCaptionSize(25);
        b->SetCaption(Text(textId, fallback), FALSE, nullptr);
        b->SetTextObject(text);
        b->SetNotify(&PanelOnNotify, this);
        // Half the button's 80 pixels is 40, so an offset of 45 leaves 5 pixels to the screen's
        // lower edge: at H = 480 the centre is at -195.
        b->SetPos(static_cast<float>(x), static_cast<float>(45 - H / 2), 0, FALSE);
    }
    return 1;
}

void CPanelSettingPTY::BackToRadio() {
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, 4, nullptr, 0);
    PlaySoundEffect(0);
}

void CPanelSettingPTY::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    switch (idControl) {
    case IDC_PTY_LIST: {
        // A notice without a key becomes -1, which the double-click branch refuses.
        const int key = lpPara ? *static_cast<const int*>(lpPara) : -1;
        DebugPrintf(u"==PTY,index: %d, id_item: %d\r\n", wPara, key);
        if (wMsg == NOTIFY_CLICK) {
            PlaySoundEffect(0);
        } else if (wMsg == NOTIFY_DOUBLE_CLICK && key >= 0) {
            SendRadioCommand(RADIO_CMD_PTY, key & 0xFF);
            BackToRadio();
        }
        break;
    }
    case IDC_PTY_OK: {
        const int key = m_list.GetSelectedItemID();
        // With nothing selected OK still sends a command, with type 0.
        SendRadioCommand(RADIO_CMD_PTY, key < 0 ? 0 : key & 0xFF);
        BackToRadio();
        break;
    }
    case IDC_PTY_CANCEL:
        BackToRadio();
        break;
    default:
        break;
    }
}

void CPanelSettingPTY::Render() {
    // When BeginRender declines, nothing is drawn and EndRender must not run either.
    if (!BeginRender()) return;
    const float a = GetAlpha();
    Draw(m_list, a);
    Draw(m_btnOK, a);
    Draw(m_btnCancel, a);
    EndRender();
}
