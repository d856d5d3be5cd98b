/*
 * Builds the audio page row by row, passes each control change on to the codec, the UI window or
 * the settings store, and keeps the controls in line with what the MCU reports. Initialize loads
 * the stored key beep and volumes, while loudness, subwoofer, balance and fade wait for OnMCUCmd,
 * which feeds them through UpdateAudioPara. User actions end in HandleControlMSG, which copes with
 * a missing codec or store. OnPhoneCallState locks part of the page during a call, and Render
 * renews the preset name when iEQType has changed.
 */
#include "settings/PanelSettingAudio.h"

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "devices/audio/AudioCodec.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "settings/SettingRows.h"

using namespace settingrows;

namespace {

constexpr int kTexPad = 670;

// The volumes by the page's order (which 0 media, 1 phone, 2 speech and navigation).
constexpr int kVolumeIds[3] = {IDC_AUDIO_VOL_MEDIA, IDC_AUDIO_VOL_PHONE, IDC_AUDIO_VOL_GPS};
// Runs parallel to kVolumeIds, and the same index is sent with WM_VOLUME_SETTING. The control ids
// are in another order (1136 media, 1138 phone, 1137 navigation), so the index can't be had by
// subtracting from an id.
constexpr int kVolumeWords[3] = {Settings::dwVolMedia, Settings::dwVolBluetooth, Settings::dwVolGPS};

struct PresetName {
    UINT id;
    const WCHAR* english;
};
// The row number is the stored iEQType, so the order must match kTurkishPresets and the rows of
// the equaliser page's tables.
constexpr PresetName kPresets[9] = {{344, u"Close"},      {175, u"User"},      {172, u"Pop"},
                                    {345, u"Blues"},      {171, u"Classical"}, {174, u"Jazz"},
                                    {348, u"Electronic"}, {173, u"Rock"},      {349, u"Country"}};
const WCHAR* const kTurkishPresets[9] = {u"Kapalı", u"Kullanıcı",  u"Pop",  u"Blues", u"Klasik",
                                         u"Caz",    u"Elektronik", u"Rock", u"Yerel"};

} // namespace

// The range is checked before either table is indexed. A missing or empty resource text falls back
// to the literal: type 5 asks for string 174 and otherwise gives "Jazz".
const WCHAR* EQPresetName(int type, int language) {
    if (type < 0 || type > 8) return nullptr;
    if (language == LANGUAGE_TURKISH) return kTurkishPresets[type];
    // The names are the English ones in every other language.
    const WCHAR* t = GetResourceString(kPresets[type].id, LANGUAGE_ENGLISH);
    return t && *t ? t : kPresets[type].english;
}

// The store travels as the skin's UI context, so without a skin there is none and callers check
// for null.
CSettingsStore* CPanelSettingAudio::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

BOOL CPanelSettingAudio::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const int H = ScreenMetrics::Height();
    // This first call is needed for the content width, on which the x positions below depend. Its
    // height is provisional and is replaced at the end, once the pad's place is known.
    const int cw = InitFrame(H, TRUE);
    CSettingsStore* s = Store();
    auto word = [&](int w) { return s ? s->GetInt(w) : 0; };

    SetBackdrop(skin, 0, static_cast<float>(-H), static_cast<float>(cw), static_cast<float>(4 * H));
    // Positions count from the middle of the content, so half the width less a margin lands near
    // the right edge.
    const float switchX = static_cast<float>(cw) / 2 - SX(70);
    const float sliderX = static_cast<float>(cw) / 2 - SX(126);
    const int indented = static_cast<int>(static_cast<float>(cw) - SX(40));
    auto label = [&](CButtonGL& b, UINT textId, const WCHAR* fallback, int row, bool indent) {
        InitLabel(b, 0, this, skin, Text(textId, fallback), indent ? indented : cw, 22, false);
        b.SetPos(indent ? SX(20) : 0, RowY(row), 0, FALSE);
    };

    label(m_lblKeyBeep, 250, u"Key Beep", 0, false);
    InitSwitch(m_swKeyBeep, IDC_AUDIO_KEY_BEEP, this, skin);
    m_swKeyBeep.SetValue(word(Settings::bKeyBeep) ? 10 : 0, FALSE);
    m_swKeyBeep.SetPos(switchX, RowY(0), 0, FALSE);

    label(m_lblLoudness, 168, u"Loudness", 1, false);
    InitSwitch(m_swLoudness, IDC_AUDIO_LOUDNESS, this, skin);
    m_swLoudness.SetPos(switchX, RowY(1), 0, FALSE);

    label(m_lblSubwoofer, 234, u"Subwoofer", 2, false);
    InitSlider(m_slSubwoofer, IDC_AUDIO_SUBWOOFER, this, skin, 0, 14, false);
    m_slSubwoofer.SetPos(sliderX, RowY(2), 0, FALSE);

    label(m_lblVolume, 243, u"Volume", 3, false);
    static const UINT kVolumeTexts[3] = {12, 91, 261};
    static const WCHAR* const kVolumeFallbacks[3] = {u"Media", u"Phone", u"Speech and Navigation"};
    for (int i = 0; i < 3; ++i) {
        label(m_lblVolumes[i], kVolumeTexts[i], kVolumeFallbacks[i], 4 + i, true);
        InitSlider(m_slVolume[i], kVolumeIds[i], this, skin, 0, 32, false);
        m_slVolume[i].SetValue(word(kVolumeWords[i]), FALSE);
        m_slVolume[i].SetPos(sliderX, RowY(4 + i), 0, FALSE);
    }

    label(m_lblEffect, 170, u"Audio Effect", 7, false);
    // The caption is a placeholder: m_nShownPreset starts at -1, so the first Render puts in the
    // name of the stored preset.
    InitLabel(m_btnEQ, IDC_AUDIO_EQ, this, skin, EQPresetName(0, 0), indented, 22, true);
    m_btnEQ.SetPos(SX(20), RowY(8), 0, FALSE);

    label(m_lblBalance, 177, u"Balance/Fader", 9, false);
    InitValueText(m_lblBalanceValue, this, cw, static_cast<int>(SX(22)));
    m_lblBalanceValue.SetPos(0, RowY(9), 0, FALSE);

    // The pad is SY(280) high and placed by its centre, so its upper half of SY(140) leaves SY(40)
    // below the middle of row 9.
    const float padY = RowY(9) - SY(180);
    CTextureGL* padTexture = skin ? skin->GetTexture(kTexPad) : nullptr;
    m_imgPad.Initialize(0, this, padTexture, nullptr, FALSE);
    // Without a texture, or with a size of 0, the scale would divide by zero. The picture is
    // stretched to the same cw / 2 by SY(280) as the pad lying on it.
    if (padTexture && m_imgPad.GetWidth() > 0 && m_imgPad.GetHeight() > 0)
        m_imgPad.SetScale(static_cast<float>(cw / 2) / static_cast<float>(m_imgPad.GetWidth()),
                          SY(280) / static_cast<float>(m_imgPad.GetHeight()), 1, FALSE);
    m_imgPad.SetPos(0, padY, 0, FALSE);
    m_pad.Initialize(IDC_AUDIO_BALANCE_FADER, this, skin, text);
    m_pad.SetSizeWH(cw / 2, static_cast<int>(SY(280)), FALSE);
    m_pad.SetMargin(static_cast<int>(SY(80)));
    // Seven steps each way around zero. The codec and the MCU count the same steps as 0..14, hence
    // the offset of 7 in UpdateAudioPara and HandleControlMSG.
    m_pad.SetRange(-7, 7, -7, 7);
    m_pad.SetPos(0, padY, 0, FALSE);
    m_pad.SetNotify(&PanelOnNotify, this);
    RefreshPadCaption();

    // Distance from the top edge to the pad's lower edge, plus 20. With H = 720, padY = -600 and
    // SY(140) = 140 it is 360 + 740 + 20 = 1120.
    const float bottom = static_cast<float>(H) / 2 - (padY - SY(140)) + 20;
    InitFrame(static_cast<int>(bottom), TRUE);
    return 1;
}

// Reads the pad and not the reported value, so the text agrees with the pad even when a touch has
// held a report back.
void CPanelSettingAudio::RefreshPadCaption() {
    WCHAR text[24];
    wsprintf(text, u"%d/%d", m_pad.GetBalance(), m_pad.GetFade());
    m_lblBalanceValue.SetCaption(text, FALSE, nullptr);
}

void CPanelSettingAudio::SetVolumeSlider(int which, int value) {
    if (which < 0 || which > 2) return;
    m_slVolume[which].SetValue(value, FALSE);
}

// Reports for the subwoofer and the pad don't move a control the user is holding, which would
// otherwise jump under the finger. Balance and fade arrive as 0..14, so 10 becomes 3 and 7 is the
// middle.
void CPanelSettingAudio::UpdateAudioPara(int which, int value) {
    switch (which) {
    case 2:
        if (!m_slSubwoofer.IsPressed()) m_slSubwoofer.SetValue(value, FALSE);
        break;
    case 5:
        m_swLoudness.SetValue(value ? 10 : 0, FALSE);
        break;
    case 7:
        if (!m_pad.IsTouched()) m_pad.SetBalance(value - 7);
        RefreshPadCaption();
        break;
    case 8:
        if (!m_pad.IsTouched()) m_pad.SetFade(value - 7);
        RefreshPadCaption();
        break;
    default:
        break;
    }
}

void CPanelSettingAudio::OnMCUCmd(WPARAM notice, CCommanderEx* commander) {
    if (!commander) return;
    // A notice below 0x10000 refreshes all the audio values. Otherwise a high word of 1 marks one
    // changed value with its id in the low word, and just subwoofer and loudness are followed that
    // way.
    if (notice < 0x10000) {
        UpdateAudioPara(2, commander->GetMcuStatus(MCU_AUDIO_SUBWOOFER));
        const BYTE loudness = commander->GetMcuStatus(MCU_AUDIO_LOUDNESS);
        // During a call the switch keeps its position, while the codec is still given the reported
        // loudness.
        if (!m_bPhoneCallActive) UpdateAudioPara(5, loudness);
        if (m_pCodec) m_pCodec->SetLoudness(loudness);
        UpdateAudioPara(7, commander->GetMcuStatus(MCU_AUDIO_BALANCE));
        UpdateAudioPara(8, commander->GetMcuStatus(MCU_AUDIO_FADER));
        return;
    }
    if ((notice >> 16) != 1) return;
    const UINT id = static_cast<UINT>(notice & 0xFFFF);
    if (id == MCU_AUDIO_SUBWOOFER)
        UpdateAudioPara(2, commander->GetMcuStatus(id));
    else if (id == MCU_AUDIO_LOUDNESS && !m_bPhoneCallActive)
        UpdateAudioPara(5, commander->GetMcuStatus(id));
}

// The phone volume, the pad and the key beep stay usable during a call.
void CPanelSettingAudio::OnPhoneCallState(BOOL active, LPARAM) {
    m_bPhoneCallActive = active;
    DebugPrintf(u"MSG:[%s]: m_bPhoneCallActive %d \r\n", u"CPanelSettingAudio::OnPhoneCallState", active);
    const BOOL usable = !active;
    m_swLoudness.SetEnable(usable);
    m_slSubwoofer.SetEnable(usable);
    m_slVolume[0].SetEnable(usable);
    m_slVolume[2].SetEnable(usable);
    m_btnEQ.SetEnable(usable);
}

// Cases that end in break play the click; an unknown id, or a pad message other than a value
// change, returns before it.
void CPanelSettingAudio::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    CSettingsStore* s = Store();
    switch (idControl) {
    case IDC_AUDIO_BALANCE_FADER: {
        if (wMsg != NOTIFY_VALUE_CHANGED) return;
        // Both halves are signed 16-bit numbers. Balance -3 with fade 2 arrives as 0xFFFD0002 and
        // goes to the codec as 4 and 9.
        const int balance = static_cast<SHORT>(static_cast<DWORD>(wPara) >> 16);
        const int fade = static_cast<SHORT>(wPara & 0xFFFF);
        if (m_pCodec && m_pCodec->SetBalFad(static_cast<BYTE>(balance + 7), static_cast<BYTE>(fade + 7)))
            RefreshPadCaption();
        break;
    }
    case IDC_AUDIO_SUBWOOFER:
        if (m_pCodec) m_pCodec->SetSubwoofer(wPara & 0xFF, wMsg);
        break;
    case IDC_AUDIO_LOUDNESS:
        if (m_pCodec) m_pCodec->SetLoudness(wPara != 0);
        break;
    case IDC_AUDIO_KEY_BEEP:
        // The store and the global flag are changed together so that they agree.
        if (s) s->SetWord(Settings::bKeyBeep, wPara != 0);
        g_bKeyBeep = wPara != 0;
        break;
    case IDC_AUDIO_VOL_MEDIA:
    case IDC_AUDIO_VOL_PHONE:
    case IDC_AUDIO_VOL_GPS: {
        const int which = idControl == IDC_AUDIO_VOL_MEDIA ? 0 : idControl == IDC_AUDIO_VOL_PHONE ? 1 : 2;
        // SendMessage waits for the answer, which decides whether the value is stored. Without a
        // UI window the result is 0 and counts as a refusal.
        const LRESULT accepted =
            g_hUIWnd ? SendMessage(g_hUIWnd, WM_VOLUME_SETTING, static_cast<WPARAM>(which), wPara) : 0;
        if (accepted) {
            if (s) s->SetWord(kVolumeWords[which], static_cast<DWORD>(wPara));
        } else {
            // Refused (a call holds the media volume, say): back to what is stored.
            m_slVolume[which].SetValue(s ? s->GetInt(kVolumeWords[which]) : 0, FALSE);
        }
        break;
    }
    case IDC_AUDIO_EQ:
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, 27 + (1 << 16), nullptr, 0);
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}

void CPanelSettingAudio::Render() {
    if (!BeginRender()) return;
    CSettingsStore* s = Store();
    const int type = s ? s->GetInt(Settings::iEQType) : 0;
    // The caption is set just when the type differs from the one last shown, not on each frame. A
    // type outside 0..8 gives an empty caption.
    if (type != m_nShownPreset) {
        m_nShownPreset = type;
        const WCHAR* name = EQPresetName(type, s ? s->GetInt(Settings::idLanguage) : 0);
        m_btnEQ.SetCaption(name ? name : u"", FALSE, nullptr);
    }
    const float a = GetAlpha();
    DrawBackdrop();
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_lblKeyBeep, &m_swKeyBeep, &m_lblLoudness, &m_swLoudness, &m_lblSubwoofer, &m_slSubwoofer,
             &m_lblVolume, &m_lblVolumes[0], &m_slVolume[0], &m_lblVolumes[1], &m_slVolume[1],
             &m_lblVolumes[2], &m_slVolume[2], &m_lblEffect, &m_btnEQ, &m_lblBalance, &m_lblBalanceValue})
        Draw(*c, a);
    // The picture is drawn first so that the pad lies over it.
    m_imgPad.SetAlpha(a, FALSE);
    m_imgPad.Render();
    Draw(m_pad, a);
    EndRender();
}
