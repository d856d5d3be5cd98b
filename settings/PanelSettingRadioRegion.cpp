/*
 * Lists the radio regions with OK and Cancel below, and puts the picked one into effect. Each row
 * carries its region number as key; a list notice leaves that key in m_nKey, and OK or a double
 * click hands it to SetRadioRegion. That method writes the settings store and sends the radio
 * command, with the number mapped by RadioRegionSent. All ways out go through Leave, back to the
 * radio page.
 */
#include "settings/PanelSettingRadioRegion.h"

#include <new>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ListItemGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "settings/PanelSettingRadio.h"
#include "settings/SettingRows.h"

using namespace settingrows;

namespace {
const GLfloat kWhite[4] = {1, 1, 1, 1};
constexpr auto Tex = &SkinTexture;
} // namespace

// Other values are cut to their low byte, so they cannot spill into bit 16, which SetRadioRegion
// sets in the same argument.
int RadioRegionSent(int region) {
    if (region == 4) return 0;
    if (region == 15) return 2;
    return region & 0xFF;
}

// The icons are declared after the list and so are destroyed before it. Emptying the list here,
// ahead of any member's destruction, leaves no row pointing to a dead icon.
CPanelSettingRadioRegion::~CPanelSettingRadioRegion() {
    m_list.RemoveAll(); // the rows point to the icons
}

BOOL CPanelSettingRadioRegion::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                          HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                          int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const int H = ScreenMetrics::Height();
    const int cw = ContentWidth();
    const int h = static_cast<int>(SY(80));

    m_imgIcon.Initialize(0, nullptr, Tex(skin, 1507), nullptr, TRUE);
    m_imgIconSelected.Initialize(0, nullptr, Tex(skin, 1508), nullptr, TRUE);

    ListBoxParams p{};
    p.idBackground = 65;
    p.idItemNormal = 66;
    p.idItemSelected = 240;
    p.width = p.backgroundWidth = cw;
    p.height = p.backgroundHeight = H - h;
    // Five rows fill the list exactly or nearly so: with H = 480 and h = 80 the list is 400 high
    // and a row 80.
    p.itemHeight = (H - h) / 5;
    // The list's own column dividers would cut through the region names.
    p.noDivider = 1;
    m_list.Initialize(IDC_REGION_LIST, this, &p, skin);
    m_list.SetTextObject(text);
    m_list.SetNotify(&PanelOnNotify, this);
    // Positions count from the screen centre, upwards positive. Moving the list up by half the
    // button height puts its top edge at the screen's top and leaves the strip below for the
    // buttons.
    m_list.SetPos(0, SY(40), 0, FALSE);
    CObjectGL::ShowFlip(&m_list, TRUE, FALSE);
    m_list.SetAlpha(1.0f, FALSE);
    m_list.SetItemTextColors(kWhite, kWhite, kWhite);
    const int font = static_cast<int>(SX(24));
    m_list.SetItemFontSizes(font, font, font);
    // The keys run from 0 to 13, so region 15 has no row of its own; OnEnterPanel shows it on row
    // 4 instead.
    for (int key = 0; key < kRadioRegionItems; ++key) {
        WCHAR name[128];
        // The combined item reads the same in every language.
        if (!RadioRegionName(key, key, LANGUAGE_ENGLISH, name, 128)) continue;
        auto* item = new (std::nothrow)
            CListItemGL(name, nullptr, nullptr, static_cast<float>(static_cast<int>(SX(34))));
        if (!item) continue;
        item->SetIcons(&m_imgIcon, &m_imgIconSelected, static_cast<float>(static_cast<int>(SX(24))), 0);
        // A row the list refuses still belongs to this loop and has to be deleted here.
        if (!m_list.AddItem(item, key)) delete item;
    }

    // At scale 1 with cw = 540, bw is (540 - 12 + 5) / 2 = 266.5, cut to 266 below, and dx is 5 +
    // 528 / 4 = 137. The buttons' centres are then 274 apart, which leaves 8 between them.
    const float bw = (static_cast<float>(cw) - SX(12) + SX(5)) / 2;
    const float dx = SX(5) + (static_cast<float>(cw) - SX(12)) / 4;
    struct Btn {
        CButtonGL* b;
        int bid;
        UINT textId;
        const WCHAR* fallback;
        float x;
    };
    for (const Btn& d : {Btn{&m_btnOK, IDC_REGION_OK, 56, u"OK", -dx},
                         Btn{&m_btnCancel, IDC_REGION_CANCEL, 57, u"Cancel", dx}}) {
        d.b->Initialize(d.bid, this, Tex(skin, 1101), nullptr, Tex(skin, 1102), nullptr, Tex(skin, 1101),
                        nullptr, nullptr, nullptr);
        d.b->SetTextObject(text);
        d.b->SetSizeWH(static_cast<int>(bw), h, FALSE);
        d.b->SetCaption(Text(d.textId, d.fallback), FALSE, nullptr);
        d.b->SetCaptionAlign(5, 0, 0);
        d.b->SetCaptionColor(kWhite, kWhite);
        d.b->SetCaptionSize(font, font);
        d.b->SetSubCaptionSize(static_cast<int>(font * 0.8f));
        d.b->SetNotify(&PanelOnNotify, this);
        d.b->SetPos(d.x, static_cast<float>(h) / 2 - static_cast<float>(H) / 2, 0, FALSE);
    }

    CSkinGL* sk = GetSkin();
    auto* s = sk ? static_cast<CSettingsStore*>(sk->GetUIContext()) : nullptr;
    // This goes out during set-up, whether or not the page is ever opened. Without a store it is
    // region 0.
    SetRadioRegion(s ? s->GetInt(Settings::idRadioRegion) : 0);
    return 1;
}

void CPanelSettingRadioRegion::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    CSkinGL* sk = GetSkin();
    auto* s = sk ? static_cast<CSettingsStore*>(sk->GetUIContext()) : nullptr;
    int region = s ? s->GetInt(Settings::idRadioRegion) : 0;
    if (region == 15) region = 4;
    const int at = m_list.IndexOfKey(region);
    if (at >= 0) m_list.SetSelectedIndex(at);
}

// The store gets the region as chosen, not as sent. Otherwise a stored 4 would come back as 0 and
// OnEnterPanel would select another row.
void CPanelSettingRadioRegion::SetRadioRegion(int region) {
    DebugPrintf(u"MSG:[CPanelSettingRadioRegion::SetRadioRegion]: dwRegion[%d]\r\n", region);
    CSkinGL* sk = GetSkin();
    if (auto* s = sk ? static_cast<CSettingsStore*>(sk->GetUIContext()) : nullptr)
        s->SetWord(Settings::idRadioRegion, static_cast<DWORD>(region));
    // Bit 16 is set above the region: 5 travels as 0x10005, 4 as 0x10000 and 15 as 0x10002.
    SendRadioCommand(RADIO_CMD_REGION, (1 << 16) | RadioRegionSent(region));
}

void CPanelSettingRadioRegion::Leave() {
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, 4, nullptr, 0);
    PlaySoundEffect(0);
}

void CPanelSettingRadioRegion::HandleControlMSG(int idControl, int wMsg, int, void* lpPara) {
    switch (idControl) {
    case IDC_REGION_LIST:
        // The key is taken before the message is looked at, so a double click applies the row it
        // hit. A notice without a key keeps the one remembered before.
        if (lpPara) m_nKey = *static_cast<const int*>(lpPara);
        if (wMsg == NOTIFY_CLICK) {
            PlaySoundEffect(0);
        } else if (wMsg == NOTIFY_DOUBLE_CLICK) {
            SetRadioRegion(m_nKey);
            Leave();
        }
        break;
    case IDC_REGION_OK:
        SetRadioRegion(m_nKey);
        Leave();
        break;
    case IDC_REGION_CANCEL:
        Leave();
        break;
    default:
        break;
    }
}

void CPanelSettingRadioRegion::Render() {
    if (!BeginRender()) return;
    const float a = GetAlpha();
    Draw(m_list, a);
    Draw(m_btnOK, a);
    Draw(m_btnCancel, a);
    EndRender();
}
