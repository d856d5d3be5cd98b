/*
 * Lays out the radio settings in ten rows and links them to the radio controller. User input goes
 * out through HandleControlMSG as radio commands, and the controller's values come back through
 * OnMCUCmd, which updates the region caption and the two level sliders. The switches get their
 * first state from the settings store, and AF and TA can be operated only while RDS is on.
 * RadioRegionName turns region numbers into captions and depends on the region in force as well as
 * the one asked for.
 */
#include "settings/PanelSettingRadio.h"

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "settings/SettingRows.h"

using namespace settingrows;

namespace {

struct RegionText {
    UINT id;
    const WCHAR* english;
};
// By region number; 4 and 7 are made of others.
constexpr RegionText kRegions[14] = {
    {191, u"Europe"},
    {192, u"America"},
    {193, u"Eastern Europe"},
    {194, u"Japan"},
    {0, nullptr},
    {275, u"Korea"},
    {306, u"Taiwan"},
    {0, nullptr},
    {307, u"South America"},
    {308, u"S.Arabia,Australia"},
    {309, u"Latin America"},
    {310, u"Middle East"},
    {311, u"Aust"},
    {312, u"Brazil"},
};

// Copies at most size - 1 characters and terminates.
void CopyText(WCHAR* out, const WCHAR* text, int size) {
    // A null text gives an empty string.
    int i = 0;
    for (; text && text[i] && i < size - 1; ++i)
        out[i] = text[i];
    out[i] = 0;
}

// The region must be 0 to 13 and not 4 or 7, whose entries hold no text; RadioRegionName sorts
// those out first.
const WCHAR* RegionText(int region) {
    return Text(kRegions[region].id, kRegions[region].english);
}

} // namespace

// The region is the one to name, chosen the one in force. Region 0 reads "Europe" when chosen is
// 1, but "Europe & Eastern Europe" when chosen is 4 or 15, because the two then count as one.
// Region 7 reads "America 2".
bool RadioRegionName(int region, int chosen, int language, WCHAR* out, int size) {
    if (!out || size <= 0) return false;
    const bool combined = chosen == 4 || chosen == 15;
    // Tested before the range check below, since 15 lies beyond the table and 4 has an empty entry
    // in it.
    if (region == 4 || region == 15 || ((region == 0 || region == 2) && combined)) {
        WCHAR text[128];
        wsprintf(text, language == LANGUAGE_RUSSIAN ? u"%s и %s" : u"%s & %s", RegionText(0), RegionText(2));
        CopyText(out, text, size);
        return true;
    }
    if (region == 7) {
        WCHAR text[128];
        wsprintf(text, u"%s 2", RegionText(1));
        CopyText(out, text, size);
        return true;
    }
    // On false the buffer is left untouched, so the caller must not use it.
    if (region < 0 || region >= 14) return false;
    CopyText(out, RegionText(region), size);
    return true;
}

// The store hangs on the skin as its UI context, so without a skin there is none, and callers fall
// back to 0 or skip the write.
CSettingsStore* CPanelSettingRadio::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

BOOL CPanelSettingRadio::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const int H = ScreenMetrics::Height();
    // This first call is for the content width; the height is set again at the end, once the last
    // row's place is known.
    const int cw = InitFrame(H, TRUE);
    CSettingsStore* s = Store();
    auto word = [&](int w) { return s ? s->GetInt(w) : 0; };

    // Centred one screen height down and four tall, the ground reaches well past the screen, so
    // dragging the page does not uncover its edge. At H = 480 it runs from 480 to -1440.
    SetBackdrop(skin, 0, static_cast<float>(-H), static_cast<float>(cw), static_cast<float>(4 * H));
    // An indented label is 40 units narrower and moved 20 to the right, so its right edge stays in
    // line with the full rows: at cw = 614 and a factor of 1 it runs from -267 to 307.
    const int indented = static_cast<int>(static_cast<float>(cw) - SX(40));
    const float sliderX = static_cast<float>(cw) / 2 - SX(126);
    const float switchX = static_cast<float>(cw) / 2 - SX(70);
    auto label = [&](CButtonGL& b, int bid, const WCHAR* caption, int row, bool indent, bool pressable) {
        InitLabel(b, bid, this, skin, caption, indent ? indented : cw, 22, pressable);
        b.SetPos(indent ? SX(20) : 0, RowY(row), 0, FALSE);
    };
    label(m_lblSeek, 0, Text(186, u"Seek Quality"), 0, false, false);
    label(m_lblFM, 0, Text(187, u"FM"), 1, true, false);
    InitSlider(m_slFM, IDC_RADIO_FM_LEVEL, this, skin, -5, 5, true);
    m_slFM.SetPos(sliderX, RowY(1), 0, FALSE);
    label(m_lblAM, 0, Text(188, u"AM"), 2, true, false);
    InitSlider(m_slAM, IDC_RADIO_AM_LEVEL, this, skin, -5, 5, true);
    m_slAM.SetPos(sliderX, RowY(2), 0, FALSE);
    label(m_btnReset, IDC_RADIO_RESET_LEVEL, Text(189, u"Reset Seek Quality"), 3, true, true);
    label(m_lblRegion, 0, Text(190, u"Region"), 4, false, false);
    label(m_btnRegion, IDC_RADIO_REGION, u"", 5, true, true);
    label(m_lblRDS, 0, u"RDS", 6, false, false);
    label(m_lblEnableRDS, 0, Text(195, u"Enable RDS"), 7, true, false);
    InitSwitch(m_swRDS, IDC_RADIO_SW_RDS, this, skin);
    m_swRDS.SetPos(switchX, RowY(7), 0, FALSE);
    label(m_lblAF, 0, u"AF", 8, true, false);
    InitSwitch(m_swAF, IDC_RADIO_SW_AF, this, skin);
    m_swAF.SetPos(switchX, RowY(8), 0, FALSE);
    label(m_lblTA, 0, u"TA", 9, true, false);
    InitSwitch(m_swTA, IDC_RADIO_SW_TA, this, skin);
    m_swTA.SetPos(switchX, RowY(9), 0, FALSE);

    // Fills the caption left empty above, so it has to follow the set-up of m_btnRegion.
    UpdateRegionDisplay(word(Settings::idRadioRegion));
    m_swRDS.SetValue(word(Settings::bRadioRDS) ? 10 : 0, FALSE);
    // Also enables or disables AF and TA, so both switches must exist by now.
    UpdateRDS(word(Settings::bRadioRDS));
    m_swAF.SetValue(word(Settings::bRadioAF) ? 10 : 0, FALSE);
    m_swTA.SetValue(word(Settings::bRadioTA) ? 10 : 0, FALSE);
    // A stored 0 counts as not set and becomes 70, the same level the reset button writes.
    if (s && s->GetWord(Settings::dwStopLevelAF) == 0) s->SetWord(Settings::dwStopLevelAF, 70);

    // Measures from the screen's top edge at H / 2 down to 40 scaled units below the last row,
    // plus 20 pixels of margin. With H = 480, a last row at -400 and a factor of 1 this is 240 +
    // 440 + 20 = 700.
    const float bottom = static_cast<float>(H) / 2 - (RowY(9) - SY(40)) + 20;
    InitFrame(static_cast<int>(bottom), TRUE);
    return 1;
}

void CPanelSettingRadio::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    CSettingsStore* s = Store();
    // The region may have changed since the page was built, for example after the region button
    // led away from here.
    UpdateRegionDisplay(s ? s->GetInt(Settings::idRadioRegion) : 0);
}

void CPanelSettingRadio::UpdateRegionDisplay(int region) {
    DebugPrintf(u"MSG:[CPanelSettingRadio::UpdateRegionDisplay]: dwRegion%d\r\n", region);
    CSettingsStore* s = Store();
    WCHAR name[128];
    // The stored region serves as the chosen one, so a notice of region 0 still shows the combined
    // name while 4 is stored. A number without a name leaves the old caption.
    if (RadioRegionName(region, s ? s->GetInt(Settings::idRadioRegion) : 0,
                        s ? s->GetInt(Settings::idLanguage) : 0, name, 128))
        m_btnRegion.SetCaption(name, FALSE, nullptr);
}

// Shows a state without sending a command; SetRDS is the way that sends one.
void CPanelSettingRadio::UpdateRDS(BOOL state) {
    DebugPrintf(u"MSG:[CPanelSettingRadio::UpdateRDS]: %d\r\n", state);
    m_swRDS.SetValue(state ? 10 : 0, FALSE);
    m_swAF.SetEnable(state != 0);
    m_swTA.SetEnable(state != 0);
}

void CPanelSettingRadio::SetRDS(int value) {
    // Bit 16 is set in both cases and bit 0 carries the state: 0x10001 for on, 0x10000 for off.
    SendRadioCommand(RADIO_CMD_RDS, (1 << 16) | (value != 0 ? 1 : 0));
    m_swTA.SetEnable(value != 0);
    m_swAF.SetEnable(value != 0);
}

void CPanelSettingRadio::UpdateLevel(CSliderGL& slider, int status, int base, const WCHAR* name) {
    DebugPrintf(u"MSG:[CPanelSettingRadio::%s]: dwLevel:%d \r\n", name, status);
    // The reverse of HandleControlMSG, which adds the base before sending. With a base of 30, a
    // level of 33 would put the slider at 3.
    slider.SetValue(status - base, FALSE);
}

void CPanelSettingRadio::OnMCUCmd(WPARAM notice, CCommanderEx* commander) {
    if (!commander) return;
    // A notice below 0x10000 refreshes all three values. Otherwise the high word must be 1 and the
    // low word names the single value that changed; other notices are dropped.
    const bool package = notice < 0x10000;
    if (!package && (notice >> 16) != 1) return;
    const UINT id = static_cast<UINT>(notice & 0xFFFF);
    if (package || id == MCU_RADIO_REGION) UpdateRegionDisplay(commander->GetMcuStatus(MCU_RADIO_REGION));
    if (package || id == MCU_FM_STOP_LEVEL)
        UpdateLevel(m_slFM, commander->GetMcuStatus(MCU_FM_STOP_LEVEL), kFMStopLevelBase,
                    u"UpdateFMStopLevel");
    if (package || id == MCU_AM_STOP_LEVEL)
        UpdateLevel(m_slAM, commander->GetMcuStatus(MCU_AM_STOP_LEVEL), kAMStopLevelBase,
                    u"UpdateAMStopLevel");
}

void CPanelSettingRadio::HandleControlMSG(int idControl, int, int wPara, void*) {
    // The switches are set to 0 or 10, while the AF and TA commands take 0 or 1.
    const int on = wPara != 0;
    switch (idControl) {
    case IDC_RADIO_FM_LEVEL:
        DebugPrintf(u"MSG:[CPanelSettingRadio::SetFMStopLevel]: dwLevel:%d\r\n", wPara + kFMStopLevelBase);
        SendRadioCommand(RADIO_CMD_FM_SEEK_QUALITY, wPara + kFMStopLevelBase);
        break;
    case IDC_RADIO_AM_LEVEL:
        SendRadioCommand(RADIO_CMD_AM_SEEK_QUALITY, wPara + kAMStopLevelBase);
        break;
    case IDC_RADIO_RESET_LEVEL:
        SendRadioCommand(RADIO_CMD_RESET_SEEK_QUALITY, 0);
        DebugPrintf(u"MSG:[CPanelSettingRadio::SetAFStopLevel]: [%d] \r\n", 70);
        // The AF level is written to the store here, apart from the command. The FM and AM sliders
        // are not moved; they follow when OnMCUCmd reports levels.
        if (CSettingsStore* s = Store()) s->SetWord(Settings::dwStopLevelAF, 70);
        break;
    case IDC_RADIO_REGION:
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, 25, nullptr, 0);
        break;
    case IDC_RADIO_SW_RDS:
        SetRDS(wPara);
        break;
    case IDC_RADIO_SW_AF:
        SendRadioCommand(RADIO_CMD_AF, on);
        break;
    case IDC_RADIO_SW_TA:
        SendRadioCommand(RADIO_CMD_TA, on);
        break;
    default:
        // Leaves before the sound, so an unknown control stays silent.
        return;
    }
    PlaySoundEffect(0);
}

void CPanelSettingRadio::Render() {
    if (!BeginRender()) return;
    const float a = GetAlpha();
    DrawBackdrop();
    // Each slider and switch comes after the label of its row, which spans the same area and would
    // otherwise be drawn over it.
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_lblSeek, &m_lblFM, &m_slFM, &m_lblAM, &m_slAM, &m_btnReset, &m_lblRegion, &m_btnRegion,
             &m_lblRDS, &m_lblEnableRDS, &m_swRDS, &m_lblAF, &m_swAF, &m_lblTA, &m_swTA})
        Draw(*c, a);
    EndRender();
}
