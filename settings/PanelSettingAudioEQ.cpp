/*
 * Runs the ten-band equaliser: one slider per band and a sideways strip of preset names, with the
 * choice kept as iEQType in the settings store. Initialize starts a timer that calls
 * RestoreGEQSetting until the codec is ready to take the stored preset. Later the touch methods
 * set a target offset, Render moves the strip towards it, and SetEQType runs once the strip is at
 * rest. Dragging a slider goes through HandleControlMSG and switches to type 1, the user curve.
 * SetBandSlider looks at the stored iEQType, so the type has to be written before the sliders are
 * set.
 */
#include "settings/PanelSettingAudioEQ.h"

#include <cstdlib>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "devices/audio/AudioCodec.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "settings/SettingRows.h"

using namespace settingrows;

// Gain for each slider position. Position 7 is the middle with gain 0, and the steps are uneven: 9
// gives 2.5 and 13 gives 8. An index must lie within 0..14.
const float kEQPositionGain[15] = {-9, -8,   -6.5f, -5.5f, -3.5f, -2.5f, -1, 0,
                                   1,  2.5f, 3.5f,  5.5f,  6.5f,  8,     9};

// Slider positions shown for each preset, with iEQType as the row and the band as the column. The
// gain and Q tables use the same order.
const BYTE kEQPresetPosition[kEQPresets][kEQBands] = {
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7},       {7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {7, 9, 10, 13, 7, 3, 7, 9, 13, 9},    {3, 4, 6, 7, 11, 13, 11, 7, 5, 3},
    {7, 13, 10, 9, 7, 5, 7, 13, 10, 9},   {7, 9, 11, 13, 9, 1, 14, 7, 3, 7},
    {13, 13, 9, 3, 5, 7, 11, 13, 11, 13}, {7, 11, 11, 11, 11, 7, 1, 11, 13, 7},
    {7, 11, 7, 1, 11, 11, 3, 7, 11, 9},
};

// The gains the codec gets, which are not always those of the positions shown. In preset 2, band 1
// stands at position 9, worth 2.5 in kEQPositionGain, but the codec gets 2. A changed curve
// therefore needs both tables changed.
const float kEQPresetGain[kEQPresets][kEQBands] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 3, 8, 0, -4, 0, 2, 8, 2},    {-4, -3, -1, 0, 4, 8, 4, 0, -2, -4},
    {0, 6, 2.5f, 2, 0, -2, 0, 6, 3, 2}, {0, 2, 4, 6, 1.5f, -8, 7, 0, -4, 0},
    {6, 6, 2, -4, -2, 0, 4, 6, 4, 8},   {0, 3.5f, 3.5f, 3.5f, 4, 0, -6, 4, 6, 0},
    {0, 4, 0, -6, 4, 4, -4, 0, 4, 2},
};

// Row 1 also supplies the Q for a band the user drags, which is 1 for each band.
const float kEQPresetQ[kEQPresets][kEQBands] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1.414f, 1, 0.707f, 0.707f, 1, 0.707f, 1, 0.707f, 0.707f, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 0.707f, 0.707f},
    {1.414f, 1, 1, 1, 1, 0.707f, 1, 1, 0.707f, 1},
    {1.414f, 0.707f, 0.707f, 1, 1, 1, 1, 1.414f, 1, 4},
    {1, 1, 1, 1, 1, 1, 1, 0.707f, 0.707f, 0.5f},
    {1.414f, 1, 1, 1, 1, 2.5f, 1, 1.414f, 0.707f, 2},
    {1.414f, 1, 1, 1, 1, 1, 1, 1.414f, 0.707f, 2},
};

namespace {

const WCHAR* const kBandLabels[kEQBands] = {u"32", u"63", u"125", u"250", u"500",
                                            u"1K", u"2k", u"4K",  u"8K",  u"16K"};
// An id of 0 means there is no resource text and the literal is used.
struct PresetText {
    UINT id;
    const WCHAR* english;
};
// "Classical" is the fixed text in every language.
constexpr PresetText kPresetTexts[kEQPresets] = {{344, u"Close"},      {175, u"User"},    {172, u"Pop"},
                                                 {345, u"Blues"},      {0, u"Classical"}, {174, u"Jazz"},
                                                 {348, u"Electronic"}, {173, u"Rock"},    {349, u"Country"}};
const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kLineTop[4] = {0.7421875f, 0.7421875f, 0.7421875f, 1};
const GLfloat kLineZero[4] = {0.5859375f, 0.5859375f, 0.5859375f, 0.6f};

// The page the UI window's timer reaches.
CPanelSettingAudioEQ* g_pEQPage = nullptr;

constexpr auto Tex = &SkinTexture;

} // namespace

// The timer callback finds the page through g_pEQPage, so the timer and the pointer must both go
// when the page does. The pointer is cleared only if it still names this page, since a later
// Initialize on another page would have replaced it.
CPanelSettingAudioEQ::~CPanelSettingAudioEQ() {
    if (m_bTimerStarted && g_hUIWnd && IsWindow(g_hUIWnd)) KillTimer(g_hUIWnd, kRestoreGEQTimer);
    if (g_pEQPage == this) g_pEQPage = nullptr;
}

CSettingsStore* CPanelSettingAudioEQ::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

BOOL CPanelSettingAudioEQ::Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                                      HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                      int nCmdShow) {
    CPanelGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    g_pEQPage = this;
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // The content is SX(186) narrower than the screen. The backdrop is shifted by half of that,
    // and the touch methods subtract the full SX(186) to turn a screen x into a content x.
    const float cw = static_cast<float>(W) - SX(186);
    const float step = cw / 10;

    SetBackdrop(skin, SX(93), 0, static_cast<float>(W), static_cast<float>(H));
    InitFrame(H, FALSE);

    m_btnClose.Initialize(IDC_EQ_CLOSE, this, Tex(skin, 12), nullptr, Tex(skin, 95), nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    m_btnClose.SetScale(0.9f, 0.9f, 1, FALSE);
    m_btnClose.SetHitScale(2.0f, 1.5f);
    m_btnClose.SetPos(cw / 2 - SX(40), static_cast<float>(H) / 2 - SY(40), 0, FALSE);
    m_btnClose.SetNotify(&CPanelSettingAudioEQ::OnNotify, this);

    // Lower edge of the slider tracks: their centre is at y = 20 and they are SY(200) high. The
    // band labels and the marker are placed from here.
    const float trackBottom = 20 - SY(100);
    for (int k = 0; k < kEQBands; ++k) {
        SliderParams p{};
        p.idTrackTexture = 662;
        p.idFillTexture = 661;
        p.idThumbTexture = 640;
        p.width = static_cast<int>(SX(16));
        p.height = static_cast<int>(SY(200));
        p.orientation = 2;
        CSliderGL& s = m_slBands[k];
        s.Initialize(IDC_EQ_BAND_FIRST + k, this, &p, skin);
        s.SetTextObject(text);
        s.SetRange(0, 14);
        s.SetValue(7, FALSE);
        s.SetTrackStretch(TRUE);
        s.SetNotifyOnDrag(TRUE);
        s.SetThumbOnlyTouch(TRUE);
        s.SetNotify(&CPanelSettingAudioEQ::OnNotify, this);
        // Band 5 is the one next to the middle. With step = 100 and SX(30) = 30, band 0 is at -470
        // and band 9 at 430.
        const float x = static_cast<float>(k - 5) * step + SX(30);
        s.SetPos(x, 20, 0, FALSE);

        CButtonGL& l = m_lblBands[k];
        l.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        l.SetTextObject(text);
        l.ShowBackground(0);
        l.SetSizeWH(static_cast<int>(step), static_cast<int>(SY(30)), FALSE);
        l.SetCaption(kBandLabels[k], FALSE, nullptr);
        l.SetCaptionAlign(5, 0, 0);
        l.SetCaptionColor(kWhite, kWhite);
        l.SetCaptionSize(18, 18);
        l.SetSubCaptionSize(14);
        l.EnableNotify(FALSE);
        l.SetPos(x, trackBottom - SY(30), 0, FALSE);
    }

    m_imgMarker.Initialize(0, this, Tex(skin, 675), nullptr, FALSE);
    m_imgMarker.SetScale(SX(0.3f), SY(0.3f), 1, FALSE);
    m_imgMarker.SetPos(0, trackBottom - SY(140), 0, FALSE);

    const int font = static_cast<int>(SY(18));
    for (int i = 0; i < kEQPresets; ++i) {
        CButtonGL& b = m_btnPresets[i];
        b.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetTextObject(text);
        b.ShowBackground(0);
        b.SetSizeWH(kPresetPitch, static_cast<int>(SY(50)), FALSE);
        const WCHAR* name = kPresetTexts[i].id ? GetResourceString(kPresetTexts[i].id) : nullptr;
        b.SetCaption(name && *name ? name : kPresetTexts[i].english, FALSE, nullptr);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetCaptionSize(font, font);
        b.SetSubCaptionSize(static_cast<int>(font * 0.8f));
        b.EnableNotify(FALSE);
        // Render repeats this sum on each frame with the moving m_nCurrent, so the two must stay
        // alike.
        b.SetPos(static_cast<float>(m_nCurrent + (i - m_nCentreIndex) * kPresetPitch),
                 -static_cast<float>(H) / 2 + SY(50), 0, FALSE);
    }

    CSettingsStore* s = Store();
    for (int j = 0; j < kEQBands; ++j) {
        int p = s ? s->GetByte(Settings::kGEQByte + j) : 7;
        // A stored byte above 14 would index past the 15 gains, so it is taken as the middle
        // position.
        if (p > 14) p = 7;
        m_nUserPos[j] = p;
        m_fUserGain[j] = kEQPositionGain[p];
    }

    if (g_hUIWnd) {
        // The codec may not be ready yet, so the stored preset is applied from the timer, which
        // stops itself after the first success.
        SetTimer(g_hUIWnd, kRestoreGEQTimer, kRestoreGEQPeriodMs, &CPanelSettingAudioEQ::RestoreGEQTimerProc);
        m_bTimerStarted = 1;
    }
    return 1;
}

void CPanelSettingAudioEQ::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    DebugPrintf(u"MSG:PanelSettingAudioEQ::OnEnterPanel, iParam=%d\r\n", param);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    // Decides where the close button leads: back to the audio page, or to the previous panel.
    m_bFromAudio = param == 1;
}

void CPanelSettingAudioEQ::OnPhoneCallState(BOOL active, LPARAM) {
    m_bPhoneCallActive = active;
    DebugPrintf(u"MSG:[%s]: m_bPhoneCallActive %d \r\n", u"CPanelSettingAudioEQ::OnPhoneCallState", active);
}

void CPanelSettingAudioEQ::OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara) {
    DebugPrintf(u"CPanelSettingAudioEQ::OnNotify id:%d,msg:%d,para:%d,lpUserPara:%x\r\n", idControl, wMsg,
                wPara, static_cast<UINT>(reinterpret_cast<uintptr_t>(lpUserPara)));
    if (auto* page = static_cast<CPanelGL*>(lpUserPara))
        page->HandleControlMSG(idControl, wMsg, wPara, lpPara);
}

// The position is stored as part of the user curve only while iEQType is 1. Showing another preset
// moves the sliders but leaves the stored bytes alone.
void CPanelSettingAudioEQ::SetBandSlider(int band, int position) {
    if (band < 0 || band >= kEQBands) return;
    m_slBands[band].SetValue(position, FALSE);
    CSettingsStore* s = Store();
    if (s && s->GetInt(Settings::iEQType) == 1)
        s->SetByte(Settings::kGEQByte + band, static_cast<BYTE>(position));
}

// The offset is clamped so that the strip can't be pulled beyond its end presets. With animate the
// strip is left where it is and Render moves it; without, it jumps at once.
void CPanelSettingAudioEQ::SetCarouselTarget(int offset, BOOL animate) {
    m_nTarget = offset < kMinOffset ? kMinOffset : offset > kMaxOffset ? kMaxOffset : offset;
    if (animate) {
        m_bMoving = 1;
        SetRefreshInterval(30);
    } else {
        m_nCurrent = m_nTarget;
    }
}

void CPanelSettingAudioEQ::SetEQType(int type) {
    DebugPrintf(u"CPanelSettingAudioEQ::SetEQType  %d\r\n", type);
    if (type < 0 || type >= kEQPresets) return; // the tables have nine rows
    // Must come before the slider loop. When the user curve gives way to preset 2, SetBandSlider
    // has to see type 2 already, or it would write the preset's positions over the stored user
    // bytes.
    if (CSettingsStore* s = Store()) s->SetWord(Settings::iEQType, static_cast<DWORD>(type));
    if (m_pCodec) m_pCodec->SetEQPreset(type);
    for (int i = 0; i < kEQBands; ++i) {
        SetBandSlider(i, kEQPresetPosition[type][i]);
        // The codec gets the exact gain and Q from the tables, not a gain worked out from the
        // slider.
        if (m_pCodec) m_pCodec->SetEQActual(i, kEQPresetGain[type][i], kEQPresetQ[type][i]);
    }
}

// An out-of-range type is brought to the nearest end and written back, so later readers see a
// valid one: 12 becomes 8 and -1 becomes 0. Without a store the type is 0.
int CPanelSettingAudioEQ::StoredType() {
    CSettingsStore* s = Store();
    if (!s) return 0;
    const int stored = s->GetInt(Settings::iEQType);
    if (stored >= 0 && stored < kEQPresets) return stored;
    const int clamped = stored < 0 ? 0 : kEQPresets - 1;
    DebugPrintf(
        u"WAR:[CPanelSettingAudioEQ::RestoreGEQSetting]: stored iEQType %d is out of range, using %d\r\n",
        stored, clamped);
    s->SetWord(Settings::iEQType, static_cast<DWORD>(clamped));
    return clamped;
}

// Returns 0 while the codec or the store is missing or the codec isn't initialised, which keeps
// the timer running. On success the codec, the sliders and the strip all take the stored type.
BOOL CPanelSettingAudioEQ::RestoreGEQSetting() {
    if (!m_pCodec || !Store() || !m_pCodec->IsInitialized()) return 0;
    const int type = StoredType();
    DebugPrintf(u"MSG:[%s]: iEQType[%d] \r\n", u"CPanelSettingAudioEQ::RestoreGEQSetting", type);
    SetEQType(type);
    // Type 0 rests at kMaxOffset and each following preset one kPresetPitch lower. No
    // m_bApplyOnRest is set, since SetEQType has already run.
    SetCarouselTarget(kMaxOffset - kPresetPitch * type, TRUE);
    return 1;
}

// Being static, it reaches the page through g_pEQPage. With no page, or an unsuccessful restore,
// the timer goes on and tries again.
void CPanelSettingAudioEQ::RestoreGEQTimerProc(HWND hWnd, UINT, UINT_PTR id, DWORD) {
    if (id != kRestoreGEQTimer) return;
    if (g_pEQPage && g_pEQPage->RestoreGEQSetting()) {
        KillTimer(hWnd ? hWnd : g_hUIWnd, kRestoreGEQTimer);
        g_pEQPage->m_bTimerStarted = 0;
    }
}

void CPanelSettingAudioEQ::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    if (idControl == IDC_EQ_CLOSE) {
        if (m_bFromAudio)
            SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 0, 2, nullptr, 0);
        else if (g_hUIWnd)
            PostMessage(g_hUIWnd, WM_RETURN_PREV_PANEL, 0, 0);
        m_bFromAudio = 0;
        PlaySoundEffect(0);
        return;
    }
    const int k = idControl - IDC_EQ_BAND_FIRST;
    if (k < 0 || k >= kEQBands) return;
    // The value indexes kEQPositionGain, so anything outside its 15 entries is dropped.
    if (wPara < 0 || wPara > 14) return;
    CSettingsStore* s = Store();
    const int previous = s ? s->GetInt(Settings::iEQType) : 1;
    // The user curve starts from the positions shown, those of the preset in use.
    if (previous >= 0 && previous < kEQPresets)
        for (int j = 0; j < kEQBands; ++j)
            m_nUserPos[j] = kEQPresetPosition[previous][j];
    // Written before SetBandSlider, which would otherwise not store the new position.
    if (s) s->SetWord(Settings::iEQType, 1);
    // Brings the "User" name to the centre. Unlike a touch release this doesn't set
    // m_bApplyOnRest, so the arrival doesn't itself call SetEQType and replace the dragged value
    // with a table row.
    SetCarouselTarget(kMaxOffset - kPresetPitch, TRUE);
    m_fUserGain[k] = kEQPositionGain[wPara];
    m_nUserPos[k] = wPara;
    SetBandSlider(k, wPara);
    // Just the moved band is sent; the codec is given nothing new for the other nine.
    if (m_pCodec) m_pCodec->SetEQActual(k, m_fUserGain[k], kEQPresetQ[1][k]);
    PlaySoundEffect(0);
}

// ---- carousel -------------------------------------------------------------------------------------

BOOL CPanelSettingAudioEQ::OnTouchDown(POINT pt) {
    BOOL handled = CPanelGL::OnTouchDown(pt);
    const int H = ScreenMetrics::Height();
    m_dwTouchDown = GetTickCount();
    m_bTracking = m_bDragging = 0;
    m_ptDown = {pt.x - static_cast<LONG>(SX(186)), pt.y};
    // Taken from the current offset and not the target, so a strip caught in motion goes on from
    // where it is seen.
    m_nOffsetAtDown = m_nCurrent;
    // The strip answers to touches in the lowest 120 pixels, right of the left margin. With H =
    // 720 that means y above 600.
    if (pt.y > H - 120 && m_ptDown.x > 0) {
        m_bTracking = 1;
        PlaySoundEffect(0);
        handled = TRUE;
    }
    return handled;
}

BOOL CPanelSettingAudioEQ::OnTouchMove(POINT pt) {
    BOOL handled = CPanelGL::OnTouchMove(pt);
    const LONG x = pt.x - static_cast<LONG>(SX(186));
    // A touch becomes a drag after 200 ms or 30 pixels of sideways travel; until then it still
    // counts as a tap.
    if (m_bTracking && !m_bDragging &&
        (GetTickCount() - m_dwTouchDown > 200 || std::abs(static_cast<int>(x - m_ptDown.x)) > 30)) {
        m_bDragging = 1;
        for (CButtonGL& b : m_btnPresets)
            b.SetState(CButtonGL::STATE_SELECTED, FALSE);
    }
    if (m_bDragging) {
        m_dwLastDragMove = GetTickCount();
        // Always reckoned from the point of touch, so rounding doesn't add up over many moves.
        // Render makes the strip follow.
        SetCarouselTarget(m_nOffsetAtDown + static_cast<int>(x - m_ptDown.x), TRUE);
    }
    return handled;
}

BOOL CPanelSettingAudioEQ::OnTouchUp(POINT pt) {
    BOOL handled = CPanelGL::OnTouchUp(pt);
    if (m_bTracking) {
        const int cw = ContentWidth();
        const LONG x = pt.x - static_cast<LONG>(SX(186));
        bool snap = true;
        int v = 0;
        if (m_bDragging) {
            for (CButtonGL& b : m_btnPresets)
                b.SetState(CButtonGL::STATE_NORMAL, FALSE);
            // The target is used because the strip itself may still lag behind the finger.
            v = m_nTarget;
        } else if (GetTickCount() - m_dwLastDragMove <= 500) {
            snap = false; // a tap right after a drag is the drag's end
        } else {
            // Brings the tapped point to the centre. With cw = 1000, an offset of 0 and a tap at x
            // = 700, v is -200, so the strip moves left.
            v = (cw / 2 - static_cast<int>(x)) + m_nOffsetAtDown;
        }
        if (snap) {
            // Rounds to the nearest multiple of the pitch; the remainder has the sign of v, hence
            // the two directions. If the pitch were 150, -200 would leave -50 and give -150, while
            // -250 would leave -100 and give -300.
            const int r = v % kPresetPitch;
            if (std::abs(r) > kPresetPitch / 2)
                v = v > 0 ? v - r + kPresetPitch : v - r - kPresetPitch;
            else
                v -= r;
            SetCarouselTarget(v, TRUE);
            // The preset isn't applied yet: Render does it when the strip has stopped, so presets
            // passed on the way never reach the codec.
            m_bApplyOnRest = 1;
        }
        handled = TRUE;
    }
    m_bTracking = m_bDragging = 0;
    return handled;
}

// ---- drawing --------------------------------------------------------------------------------------

void CPanelSettingAudioEQ::Render() {
    if (!BeginRender()) return;
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const float cw = static_cast<float>(W) - SX(186);
    const float a = GetAlpha();
    DrawBackdrop();
    DrawColorRect(0, static_cast<float>(H) / 2 - SY(80), cw - SX(10), 1, kLineTop);
    DrawColorRect(0, 20, cw - SX(10), 1, kLineZero);

    if (CTextGL* t = GetTextObject(); t && t->IsReady()) {
        CSettingsStore* s = Store();
        const bool turkish = s && s->GetInt(Settings::idLanguage) == LANGUAGE_TURKISH;
        t->SetParent(this);
        t->SetColor(kWhite, FALSE);
        t->SetAlpha(a, FALSE);
        t->SetLuminance(GetLuminance());
        t->SetTextScale(SX(0.6f), SY(0.6f));
        t->SetText(turkish ? u"Ses Ayarları" : GetResourceStringOr(170, u"Audio Effect"));
        t->SetPos(-cw / 2 + SX(10), static_cast<float>(H) / 2 - SY(6) - (turkish ? 20.0f : 0.0f), 0, FALSE);
        t->Render();
        if (!turkish) {
            t->SetTextScale(SX(0.4f), SY(0.4f));
            t->SetText(u"Audio Effect Settings");
            t->SetPos(-cw / 2 + SX(10), static_cast<float>(H) / 2 - SY(44), 0, FALSE);
            t->Render();
        }
    }

    Draw(m_btnClose, a);
    for (int k = 0; k < kEQBands; ++k) {
        Draw(m_slBands[k], a);
        Draw(m_lblBands[k], a);
    }

    // One animation step per frame. Within 10 of the target the strip jumps onto it, so the
    // smallest step of 10 can't overshoot.
    if (m_nCurrent != m_nTarget) {
        if (std::abs(m_nCurrent - m_nTarget) <= 10) {
            m_nCurrent = m_nTarget;
            m_bMoving = 0;
        } else {
            // An eighth of the distance, at most one pitch, and 10 once the eighth falls below 30.
            // From 400 away the step is 50, then 43; under 240 it is 10 a frame. The distance is
            // over 10 here, so the quotient isn't 0 and keeps its sign.
            int step = (m_nTarget - m_nCurrent) / 8;
            if (std::abs(step) > kPresetPitch)
                step = step > 0 ? kPresetPitch : -kPresetPitch;
            else if (std::abs(step) < 30)
                step = step > 0 ? 10 : -10;
            m_nCurrent += step;
        }
    } else {
        m_bMoving = 0;
    }

    m_imgMarker.SetAlpha(a, FALSE);
    m_imgMarker.Render();

    const int big = static_cast<int>(SY(22)), small = static_cast<int>(SY(18));
    for (int i = 0; i < kEQPresets; ++i) {
        CButtonGL& b = m_btnPresets[i];
        const int x = m_nCurrent + (i - m_nCentreIndex) * kPresetPitch;
        b.SetPos(static_cast<float>(x), -static_cast<float>(H) / 2 + SY(50), 0, FALSE);
        if (std::abs(static_cast<float>(x)) >= cw / 2) continue;
        // Names fade towards the sides. With cw / 2 = 500, a name 250 from the centre gets 1 -
        // 1.05 * 0.5 = 0.475. The result is held between 0 and the page's own alpha, so names also
        // follow a fade of the page.
        float alpha = 1.0f - 1.05f * std::abs(static_cast<float>(x)) / (cw / 2);
        if (alpha < 0) alpha = 0;
        if (alpha > a) alpha = a;
        // The exact test for 0 works because offsets are snapped to whole pitches. The second
        // condition keeps a name that is just passing the centre from counting.
        const bool centred = x == 0 && m_nCurrent == m_nTarget;
        b.SetCaptionSize(centred ? big : small, centred ? big : small);
        if (centred && m_bApplyOnRest) {
            // Cleared first so that the preset is applied once and not on each frame at rest.
            m_bApplyOnRest = 0;
            SetEQType(i);
        }
        Draw(b, alpha);
    }
    // Redraws quickly while the strip moves and slowly otherwise. The frame that reaches the
    // target has already cleared m_bMoving.
    SetRefreshInterval(m_bMoving ? 30 : 500);
    EndRender();
}
