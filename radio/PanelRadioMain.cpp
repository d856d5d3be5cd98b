/*
 * Runs the page on which the user tunes the radio, and keeps it in step with what the tuner
 * reports. Taps, scale drags and gestures become SendRadioCommand calls, and the tuner's answer
 * comes back through OnMCUCmd, which updates region, band, frequency and indicators and passes
 * them to the home tile and media bar. The scale shares one position between touch, status and
 * drawing: m_fTarget is where it should stand, m_fDisplayed where it is drawn. Render is also the
 * clock: the glide, the scrolling radio text, the wheel's timeout and the delayed opening of the
 * station list advance only while frames are drawn. Initialize has to run before the setters,
 * since they write to controls it creates.
 */
#include "radio/PanelRadioMain.h"

#include <cmath>
#include <cstring>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/BarGL.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/SmartBar.h"
#include "platform/DisplayEscape.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioSettings.h"
#include "radio/RdsDecoder.h"

namespace {

// The frequency's line and the row of seek and step buttons (y up from the screen's centre).
constexpr float kFreqY = 125.0f;
constexpr float kButtonRowY = 0.0f;

// These ids come back in HandleControlMSG. kPreset0 starts a run of QUICK_FAV_SLOTS consecutive
// ids, so a new id must stay outside that run or it is taken for a preset button.
enum : int {
    kHome = 300,
    kFreq = 301,
    kStepUp = 311,
    kStepDown = 312,
    kBandFM = 313,
    kScan = 314,
    kBandAM = 316,
    kNext = 309,
    kPrev = 310,
    kUnit = 321,
    kRegion = 332,
    kStereo = 342,
    kFav = 347,
    kList = 348,
    kPreset0 = 362,
    kCancelTA = 554,
};
constexpr UINT kTimerRadioMain = TIMER_RADIO_MAIN;
const GLfloat kSelectedBand[4] = {0.015625f, 0.7421875f, 0.9921875f, 1.0f};
const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kGrey[4] = {0.703125f, 0.703125f, 0.703125f, 1};

// Compares only the class part of the stored panel id. Callers use it to leave the home tile and
// the media bar alone while another source is current.
bool RadioIsCurrentSource() {
    return GET_PANEL_CLASS_ID(RadioSettingWord(Settings::idCurSRC)) == UI_CLASS_RADIO;
}

// What value points to depends on op: op 1 takes a text, ops 3 and 16 the address of an int or
// BOOL, and op 4 an int that is read after the call. The one exception is control 390 with op 3,
// which takes the number itself.
void Forward(DWORD control, DWORD op, void* value) {
    if (g_pGUI) g_pGUI->ForwardToHome(61, control, op, value);
}

} // namespace

// ---- the scale's arithmetic -------------------------------------------------------------------

int RadioScale::Reference() const {
    // The round number the scale counts from: whole MHz on FM, hundreds of kHz on AM. A lower
    // limit of 87.5 MHz gives 87, one of 531 kHz gives 500.
    return band == 0 ? int(min / 1000000) : int(min / 100000 * 100);
}

// One position unit is 10 kHz on FM and 1 kHz on AM, and positions fall as the frequency rises, so
// posMax is the lower band end and posMin the upper. FM from 87.5 to 108 MHz gives posMax -50 and
// posMin -50 - 2050 = -2100; AM from 531 to 1620 kHz gives -31 and -1120. Has to run again after
// band, min or max change.
void RadioScale::UpdateLimits() {
    if (band == 0) {
        posMax = -float((min / 10000) % 100);
        posMin = posMax - float(max / 10000 - min / 10000);
    } else {
        posMax = -float((min / 1000) % 100);
        posMin = posMax - float((max - min) / 1000);
    }
}

// Turns a position into text, rounded down to a tuning step. FM counts steps from the lower band
// end: with step 5 and posMax -50, position -58 gives t = -1, hence -55 and "87.55". AM counts
// multiples of the step from zero: with step 9, position -35 is 535 kHz and shows "531". Positions
// beyond the ends show the band end.
void RadioScale::Caption(float p, WCHAR* out, int chars) const {
    if (p < posMin) p = posMin;
    if (p > posMax) p = posMax;
    // A step of 0 counts as 1, which avoids a division by zero below.
    const int s = int(step ? step : 1);
    if (band == 0) {
        const int t = int((p - posMax) / float(s));
        const double mhz = Reference() - (posMax + double(s) * t) / 100.0;
        // Win32's wsprintf has no floating-point format, so the number is printed as narrow text
        // and widened character by character; digits and the point are plain ASCII.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", mhz);
        int i = 0;
        for (; buf[i] && i < chars - 1; ++i)
            out[i] = WCHAR(buf[i]);
        out[i] = 0;
    } else {
        const int khz = -(s * int((p - float(Reference())) / float(s)));
        wsprintf(out, u"%d", khz);
    }
}

// The inverse of FreqOf, without clamping: 87.5 MHz gives 8700 - 8750 = -50, and 531 kHz gives
// -(531 - 500) = -31. Callers check the band limits first.
float RadioScale::PosOf(DWORD hz) const {
    return band == 0 ? float(Reference() * 100) - float(hz / 10000)
                     : -(float(hz / 1000) - float(Reference()));
}

// Position -50 on FM gives 87 + 0.5 MHz, or 87500000 Hz; -31 on AM gives 531000 Hz. Nothing is
// rounded to the step here; Caption does that for the display alone.
DWORD RadioScale::FreqOf(float p) const {
    if (band == 0) return DWORD((double(Reference()) - double(p) * 0.01) * 1000000.0);
    return DWORD((double(Reference()) - double(p)) * 1000.0);
}

// Returns the number printed at tick i, or -1 for none. Every second tick from
// RADIO_SCALE_FIRST_LABEL on has one, rising by 1 MHz or 100 kHz, so with a reference of 87 the
// tick four places after the first label shows 89. Labels stop shortly after the upper band end:
// the limit for an FM span of 20.5 MHz is 41 + 12 = 53, counted from tick 0.
int RadioScale::LabelOf(int i) const {
    if (i < RADIO_SCALE_FIRST_LABEL || (i - RADIO_SCALE_FIRST_LABEL) % 2) return -1;
    const long long span = (long long)max - (long long)min;
    const int limit = band == 0 ? int(span * 2 / 1000000 + 12) : int(span / 100000 * 2 + 13);
    if (i >= limit) return -1;
    return band == 0 ? Reference() + (i - RADIO_SCALE_FIRST_LABEL) / 2
                     : Reference() + ((i - RADIO_SCALE_FIRST_LABEL) / 2) * 100;
}

// ---- construction -------------------------------------------------------------------------------

CPanelRadioMain::CPanelRadioMain() {
    // Position limits are derived values, so they are computed from the scale's initial band and
    // range before anything clamps against them.
    m_scale.UpdateLimits();
}

CPanelRadioMain::~CPanelRadioMain() = default;

// x and y are in unscaled layout units with the origin at the screen's centre; the screen scale is
// applied here. Without a skin the button is still created, with null textures. The this pointer
// given to SetNotify is what OnNotify later casts back.
void CPanelRadioMain::MakeButton(CButtonGL& b, int id, int normal, int pressed, float x, float y) {
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, skin ? skin->GetTexture(normal) : nullptr, nullptr,
                 skin ? skin->GetTexture(pressed) : nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetNotify(&CPanelRadioMain::OnNotify, this);
    b.SetPos(x * ScreenMetrics::ScaleX(), y * ScreenMetrics::ScaleY(), 0, FALSE);
}

// A button without textures serves as a label, so some labels, such as FM, AM and the frequency,
// can also be tapped. The caller sets the position. Id 0 is for pure display: HandleControlMSG has
// no case for it and plays no sound.
void CPanelRadioMain::MakeLabel(CButtonGL& b, int id, int w, int h, const WCHAR* text, int size) {
    b.Initialize(id, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetSizeWH(w, h, FALSE);
    b.SetLayoutSize(w, h);
    b.ShowBackground(0);
    b.SetCaptionSize(size, size);
    b.SetCaptionAlign(5, 0, 0); // on its place, not under it
    b.SetCaptionColor(kWhite, nullptr);
    b.SetCaption(text ? text : u"", FALSE, nullptr);
    b.SetNotify(&CPanelRadioMain::OnNotify, this);
}

BOOL CPanelRadioMain::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    ShowStatusBar(TRUE);
    // From the top: the status bar, home and list with the indicators between them, the index
    // line, the frequency, one row of buttons with the favourite star, the radio text, the scale.
    MakeButton(m_btnHome, kHome, 205, 204, -360, 170);
    MakeButton(m_btnList, kList, 216, 215, 360, 170);
    MakeButton(m_btnScan, kScan, 272, 273, 300, kButtonRowY);
    MakeLabel(m_btnFM, kBandFM, 80, 40, u"FM", 26);
    m_btnFM.SetPos(-340 * ScreenMetrics::ScaleX(), 100 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_btnAM, kBandAM, 80, 40, u"AM", 26);
    m_btnAM.SetPos(-340 * ScreenMetrics::ScaleX(), 50 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeButton(m_btnNext, kNext, 1306, 1307, 200, kButtonRowY);
    MakeButton(m_btnPrev, kPrev, 1304, 1305, -200, kButtonRowY);
    // A click on these two goes to the next or previous station and a long press starts a seek, so
    // they need the long-press message that the step buttons do without.
    for (CButtonGL* b : {&m_btnNext, &m_btnPrev}) {
        b->SetLongPressNotify(TRUE);
        b->SetClickAnimation(FALSE);
    }
    MakeButton(m_btnStepUp, kStepUp, 1310, 1311, 120, kButtonRowY);
    MakeButton(m_btnStepDown, kStepDown, 1308, 1309, -120, kButtonRowY);
    MakeButton(m_btnFav, kFav, 1403, 1404, 0, -62);
    MakeLabel(m_btnFreq, kFreq, 300, 90, u"87.50", 72);
    m_btnFreq.SetPos(0, kFreqY * ScreenMetrics::ScaleY(), 0, FALSE);
    {
        // The hit rectangle stops short of the unit label.
        RECT r{-110, -45, 70, 45};
        m_btnFreq.SetHitRect(&r);
    }
    // Shares kFreq with the frequency label: the station name is drawn in its place, and a tap on
    // either opens or closes the wheel.
    MakeLabel(m_btnPS, kFreq, 420, 110, u"", 48);
    m_btnPS.SetSubCaptionSize(24);
    m_btnPS.SetSubCaptionAlign(5, 0, 8); // the frequency under the name, above the index line
    m_btnPS.SetPos(0, (kFreqY + 10) * ScreenMetrics::ScaleY(), 0, FALSE);
    m_btnPS.Show(FALSE, FALSE);
    MakeLabel(m_lblUnit, kUnit, 80, 40, GetResourceStringOr(336, u"MHz"), 24);
    m_lblUnit.SetPos(175 * ScreenMetrics::ScaleX(), (kFreqY - 12) * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_btnRegion, kRegion, 200, 36, GetResourceStringOr(191, u"Europe"), 20);
    m_btnRegion.SetPos(300 * ScreenMetrics::ScaleX(), 60 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblIndex, 0, 200, 30, u"", 20);
    m_lblIndex.SetPos(0, (240 - 176) * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblStereo, kStereo, 140, 28, u"TA  Mono", 18);
    m_lblStereo.SetPos(-250 * ScreenMetrics::ScaleX(), 170 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblLoc, 0, 80, 28, GetResourceStringOr(136, u"LOC"), 18);
    m_lblLoc.SetPos(-150 * ScreenMetrics::ScaleX(), 170 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblTA, 0, 120, 28, u"TA : ON", 18);
    m_lblTA.SetPos(140 * ScreenMetrics::ScaleX(), 170 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblAF, 0, 120, 28, u"AF : ON", 18);
    m_lblAF.SetPos(250 * ScreenMetrics::ScaleX(), 170 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblRT, 0, 600, 30, u"", 22);
    m_lblRT.SetPos(0, -110 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblPTY, 0, 200, 30, u"", 18);
    MakeButton(m_btnCancelTA, kCancelTA, 553, 512, 0, -20);
    {
        WCHAR caption[64];
        wsprintf(caption, u"%s TA", GetResourceStringOr(57, u"Cancel"));
        m_btnCancelTA.SetCaption(caption, FALSE, nullptr);
    }
    // Hidden until SetTAMode shows it; PointInCancelTA relies on the shown state.
    m_btnCancelTA.Show(FALSE, FALSE);
    MakeLabel(m_lblDebugPI, 0, 300, 24, u"", 16);
    m_lblDebugPI.SetPos(-240 * ScreenMetrics::ScaleX(), 190 * ScreenMetrics::ScaleY(), 0, FALSE);
    MakeLabel(m_lblDebugAF, 0, 300, 200, u"", 14);
    m_lblDebugAF.SetPos(-240 * ScreenMetrics::ScaleX(), 60 * ScreenMetrics::ScaleY(), 0, FALSE);
    // The presets start as ShowQuickFavWheel leaves them when closed: far back, transparent and
    // without notifications. The first opening then animates from the same place as later ones, so
    // keep both sets of values equal.
    for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
        MakeButton(m_btnPreset[i], kPreset0 + i, 1313, 1313, 0, 20);
        m_btnPreset[i].SetLongPressNotify(TRUE);
        m_btnPreset[i].SetCaptionSize(18, 18);
        m_btnPreset[i].SetSubCaptionSize(14);
        m_btnPreset[i].SetPos(0, 20 * ScreenMetrics::ScaleY(), -1600, FALSE);
        m_btnPreset[i].SetAlpha(0, FALSE);
        m_btnPreset[i].EnableNotify(FALSE);
    }
    CSkinGL* skin2 = GetSkin();
    for (int i = 0; i < RADIO_SCALE_TICKS; ++i) {
        const int tex = i % 2 ? 426 : 425;
        m_ticks[i].Initialize(0, this, skin2 ? skin2->GetTexture(tex) : nullptr, nullptr, nullptr, nullptr,
                              skin2 ? skin2->GetTexture(tex) : nullptr, nullptr, nullptr, nullptr);
        m_ticks[i].SetCaptionSize(16, 16);
        m_ticks[i].SetCaptionColor(kWhite, nullptr);
        m_ticks[i].SetCaptionAlign(5, 0, -36);
    }
    if (skin2) {
        m_imgNeedle.Initialize(0, this, skin2->GetTexture(1312), nullptr, TRUE);
        m_imgSpinner.Initialize(0, this, skin2->GetTexture(713), nullptr, TRUE);
        // In the index line's place, which a scan hides: clear of the texts and the buttons.
        m_imgSpinner.SetUniformScale(0.6f);
        m_imgSpinner.SetPos(0, (240 - 176) * ScreenMetrics::ScaleY(), 0, FALSE);
    }
    // Needs the ticks and the frequency label to exist, because both calls write captions.
    // UpdateScaleLabels goes first, since it computes the posMax that the next line uses to rest
    // the scale at the lower end of FM.
    UpdateScaleLabels(0);
    SetScalePos(m_scale.posMax, FALSE);
    m_quick.GetQuickFavData();
    m_quick.GetRdsListData();
    return 1;
}

// ---- quick favourites view --------------------------------------------------------------------

void CPanelRadioMain::SetPresetButton(int slot, LPCWSTR caption, LPCWSTR subCaption, DWORD tag) {
    // The tag is the slot's frequency in Hz, and 0 marks an empty slot. HandleControlMSG decides
    // from it whether a click tunes or stores. Slots out of range are ignored and null texts
    // become empty ones.
    if (slot < 0 || slot >= QUICK_FAV_SLOTS) return;
    m_btnPreset[slot].SetCaption(caption ? caption : u"", FALSE, nullptr);
    m_btnPreset[slot].SetSubCaption(subCaption ? subCaption : u"");
    m_btnPreset[slot].SetTag(int(tag));
}

// Changes only the caption; the tag and the second line stay, so the slot keeps its station.
void CPanelRadioMain::SetPresetCaption(int slot, LPCWSTR caption) {
    if (slot >= 0 && slot < QUICK_FAV_SLOTS)
        m_btnPreset[slot].SetCaption(caption ? caption : u"", FALSE, nullptr);
}

LPCWSTR CPanelRadioMain::UnknownText() {
    return GetResourceStringOr(32, u"Unknown");
}

// ---- texts from the controller ------------------------------------------------------------------

void CPanelRadioMain::FormatFreq(int band, DWORD hz, WCHAR* out) const {
    // Splits Hz as the MCU status bytes do: 87500000 gives 87 and 50, hence "87.50", and 531000
    // gives 5 and 31, hence "531". out carries no length, so the caller has to provide room; the
    // callers here pass 16 characters.
    if (band == 0)
        wsprintf(out, u"%d.%02d", int(hz / 1000000), int(hz / 10000 % 100));
    else
        wsprintf(out, u"%d%02d", int(hz / 100000), int(hz / 1000 % 100));
}

void CPanelRadioMain::SetFreqCaption(const WCHAR* text) {
    m_btnFreq.SetCaption(text, FALSE, nullptr);
}

// A text is kept, shown with the frequency as its second line, and recorded for the current
// frequency, so that GetFreqPS can offer it on a later visit. Null removes the name, but acts only
// if one is held; repeated nulls therefore do not lay out the page or update the tile again.
void CPanelRadioMain::SetPS(LPCWSTR text) {
    if (text) {
        DebugPrintf(u"####: CPanelRadioMain::SetPS: %s\r\n", text);
        m_strPS.Assign(text);
        m_btnPS.SetCaption(text, FALSE, nullptr);
        m_btnPS.SetSubCaption(m_btnFreq.GetCaption());
        m_quick.SetRdsListEntry(m_dwCurFreq, text, 0);
        ShowPSForCurrentFreq(1, 0);
    } else if (!m_strPS.IsEmpty()) {
        DebugPrintf(u"####: CPanelRadioMain::SetPS: NULL\r\n");
        m_strPS.Free();
        ShowPSForCurrentFreq(0, 0);
    }
}

// Returns 0 only when the text equals the one shown, in which case the scrolling goes on
// undisturbed. A new text starts again from its first character.
BOOL CPanelRadioMain::SetRT(LPCWSTR text) {
    if (text) {
        const WCHAR* cur = m_strRT.GetText();
        if (cur && std::u16string_view(cur) == std::u16string_view(text)) return 0;
        DebugPrintf(u"####: CPanelRadioMain::SetRT: %s\r\n", text);
        m_strRT.Assign(text);
        // SetCaption reports through cut whether the text was too long for the label. Such a text
        // is scrolled by ScrollRadioText and gets a different alignment; the first move waits 3000
        // ms so that the beginning can be read.
        BOOL cut = FALSE;
        m_lblRT.SetCaption(text, TRUE, &cut);
        m_bRTScroll = cut;
        m_lblRT.SetCaptionAlign(cut ? 2 : 5, 0, 0);
        m_iRTOffset = 0;
        m_dwRTStepTime = GetTickCount();
        m_dwRTDelay = 3000;
        m_bRTShown = 1;
        return 1;
    }
    if (!m_strRT.IsEmpty()) {
        DebugPrintf(u"####: CPanelRadioMain::SetRT: NULL\r\n");
        m_strRT.Free();
        m_lblRT.SetCaption(u"", FALSE, nullptr);
        m_bRTShown = 0;
    }
    return 1;
}

// Only types 1 to 31 have a text; other values, 0 among them, empty the label. The last value is
// kept so that a repeated report of the same type does not set the caption again.
void CPanelRadioMain::SetPTY(int pty) {
    if (pty >= 1 && pty <= 31) {
        if (pty == m_iLastPTY) return;
        m_iLastPTY = pty;
        WCHAR text[64];
        wsprintf(text, u"PTY: %s", GetPtyName(pty));
        m_lblPTY.SetCaption(text, FALSE, nullptr);
        return;
    }
    m_iLastPTY = pty;
    m_lblPTY.SetCaption(u"", FALSE, nullptr);
}

// The media bar takes the text as its title only while its kind is 4, the kind OnEnterPanel gives
// it for the radio. This keeps the text out of the bar when it shows something else.
void CPanelRadioMain::SetFavoriteIndexText(LPCWSTR text) {
    m_lblIndex.SetCaption(text ? text : u"", TRUE, nullptr);
    if (m_pMediaBar && m_pMediaBar->m_iKind == 4) {
        m_pMediaBar->m_strTitle.Assign(text ? text : u"");
        m_pMediaBar->m_dwShowTime = GetTickCount();
        m_pMediaBar->m_bDirty = 1;
    }
}

void CPanelRadioMain::SetFavoriteState(BOOL favorite) {
    m_btnFav.SetState(favorite ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
}

// Lets go of a seek or step button that is still held. The touch-up is sent with a point far off
// the screen, so the release does not fall on the button, and the state is then set back to
// normal.
void CPanelRadioMain::StopPlayNextFFStatus() {
    DebugPrintf(u"MSG:[%s]\r\n", u"CPanelRadioMain::StopPlayNextFFStatus");
    for (CButtonGL* b : {&m_btnPrev, &m_btnNext, &m_btnStepDown, &m_btnStepUp}) {
        const int s = b->GetState();
        if (s == CButtonGL::STATE_PRESSED || s == CButtonGL::STATE_SELECTED) {
            POINT far{-10000, -10000};
            b->OnTouchUp(far);
            b->SetState(CButtonGL::STATE_NORMAL, FALSE);
        }
    }
}

// While this is on, the touch handlers pass touches to the cancel button alone, gestures are
// ignored and the page cannot be left.
void CPanelRadioMain::SetTAMode(BOOL on) {
    m_bTA = on;
    m_btnCancelTA.Show(on, FALSE);
    SetCanQuit(!on);
}

// Switches between the station name and the plain frequency. The name with its second line is
// taller, so the index line moves up by 8 units and the star down by 12. Without a name the tile's
// name is cleared even when another source plays; the rest of the tile is updated only if the
// radio is the source, or with force, which the full status package uses.
void CPanelRadioMain::ShowPSForCurrentFreq(BOOL ps, BOOL force) {
    DebugPrintf(u"####: ShowPSForCurrentFreq: %d\r\n", int(ps));
    m_bPSShown = ps;
    m_btnPS.Show(ps, FALSE); // the name replaces the frequency, which is drawn otherwise
    const float sy = ScreenMetrics::ScaleY();
    const float h = float(ScreenMetrics::Height()) / 2;
    if (ps) {
        m_lblIndex.SetPos(0, h - 168 * sy, 0, FALSE);
        m_btnFav.SetPos(0, -74 * sy, 0, FALSE);
    } else {
        m_lblIndex.SetPos(0, h - 176 * sy, 0, FALSE);
        m_btnFav.SetPos(0, -62 * sy, 0, FALSE);
        Forward(379, 1, (void*)u"");
    }
    if (force || (RadioIsCurrentSource() && m_bRadioIsSource)) UpdateTile(ps);
}

// The name is sent only when one is shown; frequency and unit go along each time, because the unit
// changes with the band.
void CPanelRadioMain::UpdateTile(BOOL ps) {
    if (ps) Forward(379, 1, (void*)m_strPS.GetText());
    Forward(301, 1, (void*)m_btnFreq.GetCaption());
    Forward(321, 1,
            (void*)(m_iBand == 0 ? GetResourceStringOr(336, u"MHz") : GetResourceStringOr(337, u"KHz")));
}

// ---- play information -----------------------------------------------------------------------------

BOOL CPanelRadioMain::OnUpdateRadioPlayInfo() {
    // Does the work that waits until tuning has come to rest: the favourite index, the vehicle
    // information and the remembered station name. Returns 0 if nothing is pending or it is still
    // too early, leaving the timer running, and 1 once done, when the timer is stopped. The next
    // frequency change or page entry arms it again.
    DebugPrintf(u"#### CPanelRadioMain::OnUpdateRadioPlayInfo\r\n");
    if (!m_bUpdatePending) return 0;
    // A change at tick 1000 is held back at 1499 and let through at 1500; a selected favourite
    // does not wait. The unsigned difference stays right when GetTickCount wraps.
    if (GetTickCount() - m_dwFreqChangeTime <= 499 && !IsFavoriteSelected()) return 0;
    m_bUpdatePending = 0;
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_VEHICLE_RADIO_INFO, 0, 0);
    if (g_hUIWnd) KillTimer(g_hUIWnd, kTimerRadioMain);
    WCHAR ps[RADIO_NAME_CHARS];
    // The name comes from the remembered list, so a known station can show it before SetPS
    // delivers one.
    if (m_quick.GetFreqPS(m_dwCurFreq, ps)) {
        m_btnPS.SetCaption(ps, FALSE, nullptr);
        m_btnPS.SetSubCaption(m_btnFreq.GetCaption());
        ShowPSForCurrentFreq(1, 0);
    } else {
        ShowPSForCurrentFreq(0, 0);
    }
    return 1;
}

// ---- debug display --------------------------------------------------------------------------------

void CPanelRadioMain::SetDebugRadioSignalData(int index, const BYTE* record) {
    // The record must hold at least 18 bytes. Its byte order is mixed: bytes 0-1 and the signed
    // value in bytes 4-5 have the high byte first, bytes 16-17 the low byte first.
    if (index < 0 || index >= 256 || !record) return;
    std::memcpy(m_debugSignal[index], record, 18);
    DebugPrintf(u"***SetDebugRadioSignalData: %d, %X, s=%d\n", index + 875,
                unsigned(record[0] << 8 | record[1]), int(int16_t(record[4] << 8 | record[5])));
    // Byte 1 of the list is the number of entries, which start at byte 2. With no entries the
    // record is only stored.
    if (m_debugAF[1] == 0) return;
    WCHAR text[257] = {};
    int len = 0;
    for (int n = 0; n < m_debugAF[1] && n < 25; ++n) {
        const int c = m_debugAF[2 + n];
        const BYTE* e = m_debugSignal[c];
        WCHAR line[64];
        wsprintf(line, u"AF%d:%d,%X,%d,%d\n", n + 1, c + 875, unsigned(e[0] << 8 | e[1]),
                 int(int16_t(e[4] << 8 | e[5])), int(e[16] | e[17] << 8));
        // Stops at 256 characters, leaving the last place of the buffer for the terminating zero,
        // so a long list is cut off rather than overrun.
        for (int k = 0; line[k] && len < 256; ++k)
            text[len++] = line[k];
    }
    text[len] = 0;
    m_lblDebugAF.SetCaption(text, FALSE, nullptr);
}

void CPanelRadioMain::SetDebugAFList(const BYTE* list) {
    // Copies 27 bytes whatever the count says: 2 leading bytes and up to 25 entries, all of which
    // the caller must provide. The count is then limited to 25 to stay within them. Null keeps the
    // old list.
    if (list) std::memcpy(m_debugAF, list, 27);
    if (m_debugAF[1] > 25) m_debugAF[1] = 25;
}

void CPanelRadioMain::SetDebugPIData(WORD pi, WORD userPi) {
    // m_bDebugPIShown tells "nothing shown yet" apart from a real value of 0, so the first report
    // is displayed whatever it is. Later ones are compared by pi alone.
    if (m_bDebugPIShown && pi == m_wDebugPI) return;
    m_bDebugPIShown = 1;
    m_wDebugPI = pi;
    DebugPrintf(u"***SetDebugPIData: %X, userPI: %X\n", unsigned(pi), unsigned(userPi));
    WCHAR text[64];
    if (pi == 0 || pi == 0xFFFF)
        wsprintf(text, u"INVALID PI, USER = %X", unsigned(userPi));
    else
        wsprintf(text, u"PI = %X, USER = %X", unsigned(pi), unsigned(userPi));
    m_lblDebugPI.SetCaption(text, FALSE, nullptr);
}

// Clearing m_bDebugPIShown lets the next station show its PI even if it equals the last one. The
// stored signal records are kept; only the list that selects them is emptied.
void CPanelRadioMain::ClearDebugData() {
    std::memset(m_debugAF, 0, sizeof m_debugAF);
    m_wDebugPI = 0;
    m_bDebugPIShown = 0;
    m_lblDebugPI.SetCaption(u"", FALSE, nullptr);
    m_lblDebugAF.SetCaption(u"", FALSE, nullptr);
}

// ---- region, band, scale ----------------------------------------------------------------------------

void CPanelRadioMain::SetRegion(int region) {
    // Values outside 0 to 16 change nothing, and a region without an entry in the band table keeps
    // the previous limits. The scale takes over new limits at the next UpdateScaleLabels. Only
    // regions 0 and 2 set a caption, as these are the two the region button switches between.
    if (region < 0 || region > 16) return;
    m_iRegion = region;
    if (const RadioRegionBand* b = RadioRegionBandOf(region)) m_limits = *b;
    if (region == 0) m_btnRegion.SetCaption(GetResourceStringOr(191, u"Europe"), FALSE, nullptr);
    if (region == 2) m_btnRegion.SetCaption(GetResourceStringOr(193, u"Eastern Europe"), FALSE, nullptr);
}

// Any value but 0 means AM. UpdateScaleLabels has to come before MoveScaleToFreq, which checks the
// frequency against the scale's limits. The move is forced because the same frequency lies at
// another position once the limits differ.
void CPanelRadioMain::SetBand(int band) {
    m_iBand = band ? 1 : 0;
    m_btnFM.Show(TRUE, FALSE);
    m_btnAM.Show(TRUE, FALSE);
    m_btnFM.SetCaptionColor(m_iBand == 0 ? kSelectedBand : kWhite, nullptr);
    m_btnAM.SetCaptionColor(m_iBand == 1 ? kSelectedBand : kWhite, nullptr);
    int b = m_iBand;
    Forward(391, 3, &b);
    m_lblUnit.SetCaption(m_iBand == 0 ? GetResourceStringOr(336, u"MHz") : GetResourceStringOr(337, u"KHz"),
                         FALSE, nullptr);
    m_lblUnit.SetPos((m_iBand == 0 ? 175 : 150) * ScreenMetrics::ScaleX(),
                     (kFreqY - 12) * ScreenMetrics::ScaleY(), 0, FALSE);
    UpdateScaleLabels(m_iBand);
    MoveScaleToFreq(m_dwCurFreq, TRUE);
    m_quick.RefreshQuickFavButtons();
}

// Copies the band's limits into the scale, derives its positions and renames the ticks. The ticks
// themselves are reused for both bands, so those without a number get an empty caption to remove
// the old one.
void CPanelRadioMain::UpdateScaleLabels(int band) {
    m_scale.band = band ? 1 : 0;
    m_scale.min = band ? m_limits.dwAMMin : m_limits.dwFMMin;
    m_scale.max = band ? m_limits.dwAMMax : m_limits.dwFMMax;
    m_scale.step = band ? m_limits.dwAMStep : m_limits.dwFMStep;
    m_scale.UpdateLimits();
    for (int i = 0; i < RADIO_SCALE_TICKS; ++i) {
        const int n = m_scale.LabelOf(i);
        WCHAR text[16] = {};
        if (n >= 0) wsprintf(text, u"%d", n);
        m_ticks[i].SetCaption(text, FALSE, nullptr);
    }
    LayoutTicks();
}

// The target may pass a band end by 100 units, 1 MHz on FM or 100 kHz on AM, which lets a drag
// overshoot. With animate, only the target changes and GlideScale brings the drawn position after
// it; without, both jump. The caption follows p at once, ahead of the glide.
void CPanelRadioMain::SetScalePos(float p, BOOL animate) {
    float t = p;
    if (t < m_scale.posMin - 100) t = m_scale.posMin - 100;
    if (t > m_scale.posMax + 100) t = m_scale.posMax + 100;
    m_fTarget = t;
    if (animate)
        m_bAnimating = 1;
    else
        m_fDisplayed = t;
    WCHAR text[32];
    m_scale.Caption(p, text, 32);
    SetFreqCaption(text);
    LayoutTicks();
}

// Ignores frequencies outside the current band's range, for example one left over from the other
// band. Each band remembers its own last frequency; an unchanged one is skipped so that a repeated
// report does not start the glide again.
void CPanelRadioMain::MoveScaleToFreq(DWORD hz, BOOL force) {
    if (hz < m_scale.min || hz > m_scale.max) return;
    DWORD& cur = m_scale.band == 0 ? m_dwFreqFM : m_dwFreqAM;
    if (hz == cur && !force) return;
    cur = hz;
    SetScalePos(m_scale.PosOf(hz), TRUE);
}

// Uses the target and not the drawn position, which may still be gliding. The frequency is stored
// before the tune command, so when the tuner reports the same value back, MoveScaleToFreq finds
// nothing to move.
void CPanelRadioMain::ApplyCurrentScaleFreq() {
    float p = m_fTarget;
    if (p < m_scale.posMin) p = m_scale.posMin;
    if (p > m_scale.posMax) p = m_scale.posMax;
    const DWORD hz = m_scale.FreqOf(p);
    if (m_scale.band == 0) {
        m_dwFreqFM = hz;
        DebugPrintf(u"MSG:RADIO:RadioMain:ApplyCurrentScaleFreq m_dwFreqFM[%d]\r\n", int(hz));
    } else {
        m_dwFreqAM = hz;
        DebugPrintf(u"MSG:RADIO:RadioMain:ApplyCurrentScaleFreq m_dwFreqAM[%d]\r\n", int(hz));
    }
    SendRadioCommand(RADIO_CMD_TUNE, LPARAM(hz));
}

// Moves one step per drawn frame: a sixth of the remaining distance, but between 0.5 and 40 units.
// A distance of 300 moves 40, 60 moves 10 and 2 moves 0.5. The lower bound makes the glide arrive;
// within half a unit it lands exactly and ends the animation.
void CPanelRadioMain::GlideScale() {
    const float d = m_fTarget - m_fDisplayed;
    if (std::fabs(d) >= 0.5f) {
        float stepPx = d / 6;
        if (std::fabs(stepPx) < 0.5f) stepPx = d > 0 ? 0.5f : -0.5f;
        if (std::fabs(stepPx) > 40) stepPx = d > 0 ? 40 : -40;
        m_fDisplayed += stepPx;
    } else {
        m_fDisplayed = m_fTarget;
        m_bAnimating = 0;
    }
    LayoutTicks();
}

// Finishes a glide at once. OnQuitPanel needs this because the glide advances only while the scale
// is drawn.
void CPanelRadioMain::SnapScaleTicks() {
    m_fDisplayed = m_fTarget;
    m_bAnimating = 0;
    LayoutTicks();
}

// Ticks stand 50 units apart and move with the drawn position, the tuned frequency being at x = 0.
// At 87.5 MHz the position is -50, so the label 87 stands at -50 and 88 at +50.
void CPanelRadioMain::LayoutTicks() {
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const float w = float(ScreenMetrics::Width()) / 2 - 120 - RADIO_SCALE_MARGIN;
    for (int i = 0; i < RADIO_SCALE_TICKS; ++i) {
        const float x = float((i - RADIO_SCALE_FIRST_LABEL) * 50) + m_fDisplayed;
        const float d = std::fabs(x);
        // Fades with the distance from the centre and reaches zero at about 0.91 of w, before the
        // tick is hidden. The page's own alpha is the upper bound, so the ticks fade in and out
        // with the page.
        float a = 1 - 1.1f * d / w;
        if (a < 0) a = 0;
        if (a > GetAlpha()) a = GetAlpha();
        m_ticks[i].SetPos(x * sx, (-float(ScreenMetrics::Height()) / 2 + 54) * sy, 0, FALSE);
        m_ticks[i].SetAlpha(a, FALSE);
        m_ticks[i].Show(d < w, FALSE);
    }
}

// ---- wheel --------------------------------------------------------------------------------------

void CPanelRadioMain::ShowQuickFavWheel(BOOL open, BOOL animate) {
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
        CButtonGL& b = m_btnPreset[i];
        if (open) {
            // Places are 30 degrees apart, counted from the right-hand side. Slots 0 to 2 take
            // places 0 to 2, slots 3 to 7 places 4 to 8, and slots from 8 on begin at place 10,
            // which leaves the top (90 degrees) and the bottom (270 degrees) free.
            const int k = i + (i >= 3 && i <= 7 ? 1 : 0) + (i >= 8 ? 2 : 0);
            const double a = k * 30.0 * 3.14159265358979 / 180.0;
            float dx = 0, dy = 0;
            // The four slots beside the two gaps move 30 units towards the middle and 20 outwards.
            // Slot 2, for example, sits at 60 degrees and goes left and up.
            if (i == 2) dx = -30, dy = 20;
            if (i == 3) dx = 30, dy = 20;
            if (i == 7) dx = 30, dy = -20;
            if (i == 8) dx = -30, dy = -20;
            b.EnableNotify(TRUE);
            b.SetPos(float(230 * std::cos(a) + dx) * sx, float(180 * std::sin(a) + dy) * sy, -1, animate);
            b.SetAlpha(1, animate);
        } else {
            // Closed presets remain in the panel, only transparent and far back, so their
            // notifications have to be off.
            b.EnableNotify(FALSE);
            b.SetPos(0, 20 * sy, -1600, animate);
            b.SetAlpha(0, animate);
        }
    }
    // Starts the 30 seconds after which Render closes the wheel; each message from a preset starts
    // them afresh.
    if (open) m_dwWheelTime = GetTickCount();
    m_bWheelOpen = open;
    for (CButtonGL* b : {&m_btnHome, &m_btnList, &m_btnScan, &m_btnFM, &m_btnAM, &m_btnNext, &m_btnPrev,
                         &m_btnStepUp, &m_btnStepDown})
        b->Show(!open, FALSE);
    // Setting values 4 and 15 are the ones the region button itself writes. Render tests the same
    // pair, so change both places together.
    const DWORD region = RadioSettingWord(Settings::idRadioRegion);
    m_btnRegion.Show(!open && m_iBand == 0 && (region == 4 || region == 15), FALSE);
}

// ---- entering and leaving -----------------------------------------------------------------------

void CPanelRadioMain::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    m_bRadioIsSource = 1;
    // The source is switched only if it is not already the tuner, so coming back to the page while
    // the radio plays does not select it again.
    if (GetCurrentAudioSRC() != AUDIO_SRC_TUNER) {
        SendRadioCommand(RADIO_CMD_SELECT_RADIO_SOURCE, 0);
        DebugPrintf(u"MSG:[CPanelRadioMain::OnEnterPanel]: Switch to Radio audio SRC \r\n");
    }
    SendRadioCommand(RADIO_CMD_PAUSE, 0);
    // The upper half of param carries a value for this command. When it is not zero, the media bar
    // below is left as it is.
    SendRadioCommand(RADIO_CMD_TA_RETURN, LPARAM(DWORD(param) >> 16));
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, 1, 1);
    if (m_pMediaBar && DWORD(param) < 0x10000) {
        m_pMediaBar->m_iKind = 4;
        m_pMediaBar->m_strArtist.Assign(m_btnFreq.GetCaption());
        m_pMediaBar->m_strTitle.Assign(m_lblIndex.GetCaption());
        m_pMediaBar->m_bPlaying = 1;
        m_pMediaBar->m_dwShowTime = GetTickCount();
        m_pMediaBar->m_bDirty = 1;
    }
    if (g_pGUI) {
        // Asks the tile for its present kind. Only if it is not yet 3 is it switched and filled
        // with frequency, unit and name; otherwise the later updates keep it current.
        int kind = 0;
        Forward(390, 4, &kind);
        DebugPrintf(u"MSG:[CPanelRadioMain::OnEnterPanel]: idWidgetType=%d \r\n", kind);
        if (kind != 3) {
            // The tile takes the kind as the value itself, not through a pointer.
            Forward(390, 3, reinterpret_cast<void*>(intptr_t{3}));
            Forward(301, 1, (void*)m_btnFreq.GetCaption());
            Forward(
                321, 1,
                (void*)(m_iBand == 0 ? GetResourceStringOr(336, u"MHz") : GetResourceStringOr(337, u"KHz")));
            Forward(379, 1, (void*)m_btnPS.GetCaption());
        }
    }
    // Arms OnUpdateRadioPlayInfo as a frequency change would, so the name and favourite index are
    // brought up to date shortly after entry.
    if (g_hUIWnd) SetTimer(g_hUIWnd, kTimerRadioMain, 500, nullptr);
    m_bUpdatePending = 1;
}

// Both animations are brought to their end without frames: the scale jumps to its target and the
// wheel closes at once, which also shows the hidden buttons again for the next entry.
void CPanelRadioMain::OnQuitPanel(int param, int type, CObjectGL* reference) {
    SnapScaleTicks();
    FadeOutOnQuit(param, type, reference);
    if (m_bWheelOpen) ShowQuickFavWheel(FALSE, FALSE);
}

void CPanelRadioMain::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    // Only state 0 saves; the quick favourites and the remembered station names are both written
    // then.
    if (state != 0) return;
    m_quick.SaveQuickFavData();
    m_quick.SaveRdsListData();
}

// ---- MCU status ---------------------------------------------------------------------------------

DWORD CPanelRadioMain::FreqFromStatus(CCommanderEx* link) const {
    // FM reports whole MHz and units of 10 kHz: 87 and 50 give 87500000. AM reports hundreds of
    // kHz and single kHz: 5 and 31 give 531000. The band byte decides, so it has to be current in
    // the link's status.
    const DWORD h = link->GetMcuStatus(MCU_CUR_FREQ_HIGH), l = link->GetMcuStatus(MCU_CUR_FREQU);
    return link->GetMcuStatus(MCU_RADIO_BAND) == 0 ? h * 1000000u + l * 10000u : h * 100000u + l * 1000u;
}

// A package below 0x10000 means the whole status is to be read again. Otherwise the upper half
// must be 1 and the lower half names the one item that changed; 0x10000 plus MCU_RADIO_BAND, for
// instance, updates only the band.
void CPanelRadioMain::OnMCUCmd(WPARAM package, CCommanderEx* link) {
    if (!link) return;
    if (package < 0x10000) {
        DebugPrintf(u"MSG:RADIO:RadioMain: update data package:%x\r\n", unsigned(package));
        // The region goes before the band, because SetBand builds the scale from the limits
        // SetRegion has chosen. The frequency caption comes after both, since moving the scale
        // writes that caption too.
        SetRegion(link->GetMcuStatus(MCU_RADIO_REGION));
        SetBand(link->GetMcuStatus(MCU_RADIO_BAND) != 0);
        WCHAR text[16];
        const DWORD hz = FreqFromStatus(link);
        FormatFreq(m_iBand, hz, text);
        SetFreqCaption(text);
        DebugPrintf(u"MSG:RADIO:RadioMain:OnMCUCmd: (package)curFreq[%s]\r\n", text);
        WCHAR ps[RADIO_NAME_CHARS];
        const BOOL found = m_quick.GetFreqPS(hz, ps);
        if (found) {
            m_btnPS.SetCaption(ps, FALSE, nullptr);
            m_btnPS.SetSubCaption(text);
        }
        ShowPSForCurrentFreq(found, 1);
        const BYTE st = link->GetMcuStatus(MCU_RADIO_STATE);
        m_bSearching = st == 3 || st == 4;
        m_iStereo = link->GetMcuStatus(MCU_RADIO_STEREO);
        m_bLocal = link->GetMcuStatus(MCU_RADIO_LOCAL) != 0;
        UpdateScaleLabels(m_iBand);
        // The tile has two controls for this, one for running and one for paused, so both are sent
        // with opposite values.
        BOOL running = link->GetMcuStatus(MCU_RADIO_PAUSED) == 0, paused = !running;
        Forward(346, 16, &running);
        Forward(354, 16, &paused);
        return;
    }
    if ((package >> 16) != 1) return;
    const UINT id = UINT(package & 0xFFFF);
    // Status items are read only for ids below 256; larger ones count as value 0 and end in the
    // default case.
    const BYTE value = id < 256 ? link->GetMcuStatus(id) : 0;
    switch (id) {
    case MCU_RADIO_STATE: {
        m_bSearching = value == 3 || value == 4;
        const DWORD now = GetTickCount();
        // Leaving state 3 schedules the station list, unless state 3 was last left no more than
        // 3000 ms before. Left at ticks 10000 and 12000, it opens the list for the first at most.
        // Any other state report cancels a list that Render has not opened yet.
        if (m_iLastState9 == 3 && value != 3) {
            if (now - m_dwState9Time > 3000) {
                m_bOpenList = 1;
                m_dwOpenListTime = now;
            }
            m_dwState9Time = now;
        } else {
            m_bOpenList = 0;
        }
        m_iLastState9 = value;
        break;
    }
    case MCU_RADIO_REGION:
        SetRegion(value);
        break;
    case MCU_RADIO_STEREO:
        m_iStereo = value;
        break;
    case MCU_RADIO_LOCAL:
        m_bLocal = value != 0;
        break;
    case MCU_RADIO_PAUSED: {
        BOOL running = value == 0, paused = value != 0;
        Forward(346, 16, &running);
        Forward(354, 16, &paused);
        if (RadioIsCurrentSource() && m_pMediaBar) {
            m_pMediaBar->m_bPlaying = value == 0;
            m_pMediaBar->m_dwShowTime = GetTickCount();
            m_pMediaBar->m_bDirty = 1;
        }
        break;
    }
    case MCU_RADIO_BAND:
        SetBand(value != 0);
        break;
    // This item alone triggers the update. The higher part of the frequency is read from the
    // status at the same moment, so it must have arrived before.
    case MCU_CUR_FREQU: {
        const DWORD hz = FreqFromStatus(link);
        if (hz == m_dwCurFreq) break;
        m_dwCurFreq = hz;
        WCHAR text[16];
        FormatFreq(link->GetMcuStatus(MCU_RADIO_BAND) ? 1 : 0, hz, text);
        SetFreqCaption(text);
        // The name belongs to the old station, so the plain frequency is drawn at once.
        // OnUpdateRadioPlayInfo looks for a new name when tuning has come to rest.
        m_bPSShown = 0;
        if (RadioIsCurrentSource() && m_pMediaBar) m_pMediaBar->m_strArtist.Assign(text);
        MoveScaleToFreq(hz, FALSE);
        // Needed a second time: MoveScaleToFreq may have replaced the caption with one rounded to
        // the tuning step, and the reported frequency has to win.
        SetFreqCaption(text);
        // Each change starts the wait again, so stepping quickly through frequencies looks up a
        // name only for the one where it stops. The timer is set only if no update is pending, as
        // it is already running then.
        m_dwFreqChangeTime = GetTickCount();
        if (!m_bUpdatePending && g_hUIWnd) SetTimer(g_hUIWnd, kTimerRadioMain, 500, nullptr);
        m_bUpdatePending = 1;
        ClearDebugData();
        break;
    }
    default:
        break;
    }
}

// ---- controls -----------------------------------------------------------------------------------

void CPanelRadioMain::OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara) {
    auto* self = static_cast<CPanelRadioMain*>(lpUserPara);
    DebugPrintf(u"CPanelRadioMain OnNotify id:%d,msg:%d,para:%d\r\n", idControl, wMsg, wPara);
    if (self) self->HandleControlMSG(idControl, wMsg, wPara, lpPara);
}

// Handled controls end with the click sound. Unknown ids clear acted and stay silent, and the list
// button returns early during a search, so it neither opens the list nor sounds.
void CPanelRadioMain::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    bool acted = true;
    switch (idControl) {
    case kHome:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case kList:
        if (m_bSearching) return;
        m_bOpenList = 0;
        SwitchPage(UI_CLASS_RADIO, 1, 1, 0, nullptr, 0);
        break;
    case kScan:
        SendRadioCommand(RADIO_CMD_SCAN, 1);
        break;
    case kBandFM:
        SendRadioCommand(RADIO_CMD_BAND, 0);
        break;
    case kBandAM:
        SendRadioCommand(RADIO_CMD_BAND, 1);
        break;
    case kNext:
    case kPrev: {
        const bool next = idControl == kNext;
        if (wMsg == NOTIFY_CLICK)
            SendRadioCommand(next ? RADIO_CMD_NEXT_STATION : RADIO_CMD_PREV_STATION, 0);
        else if (wMsg == NOTIFY_LONG_PRESS)
            SendRadioCommand(RADIO_CMD_SEEK, next ? MCU_RADIO_UP : MCU_RADIO_DOWN);
        break;
    }
    case kStepUp:
        SendRadioCommand(RADIO_CMD_STEP, MCU_RADIO_UP);
        break;
    case kStepDown:
        SendRadioCommand(RADIO_CMD_STEP, MCU_RADIO_DOWN);
        break;
    case kFav:
        SendRadioCommand(RADIO_CMD_TOGGLE_FAVORITE, LPARAM(m_dwCurFreq));
        break;
    case kFreq:
        ShowQuickFavWheel(!m_bWheelOpen, TRUE);
        break;
    case kRegion:
        // Switches between two regions. The number in the settings differs from the tuner's: from
        // region 0 the setting becomes 15 and the command names region 2, from region 2 the
        // setting becomes 4 and the command names region 0.
        if (m_iRegion == 0) {
            SetRadioSettingWord(Settings::idRadioRegion, 15);
            SendRadioCommand(RADIO_CMD_REGION, 0x10002);
        } else if (m_iRegion == 2) {
            SetRadioSettingWord(Settings::idRadioRegion, 4);
            SendRadioCommand(RADIO_CMD_REGION, 0x10000);
        }
        break;
    case kCancelTA:
        SendRadioCommand(RADIO_CMD_CANCEL_TA, 0);
        break;
    default:
        if (idControl >= kPreset0 && idControl < kPreset0 + QUICK_FAV_SLOTS) {
            const int slot = idControl - kPreset0;
            m_dwWheelTime = GetTickCount();
            const DWORD tag = DWORD(m_btnPreset[slot].GetTag());
            // A copy, so the commands sent below cannot change the record while it is still being
            // used.
            const RadioStationRecord rec = m_quick.Slot(m_iBand, slot);
            if (wMsg == NOTIFY_CLICK && tag) {
                // The region is sent before the frequency, so that the stored station is tuned
                // under the region it was saved with.
                if (int(rec.dwRegion) != m_iRegion) SendRadioCommand(RADIO_CMD_REGION, LPARAM(rec.dwRegion));
                if (tag != m_dwCurFreq) {
                    SendRadioCommand(RADIO_CMD_TUNE, LPARAM(tag));
                    // Packs two values into one parameter: the PI in the lower 16 bits and the
                    // frequency in units of 100 kHz above them, so 87.5 MHz contributes 875 << 16.
                    // RDS exists on FM only, so AM skips this.
                    if (m_iBand == 0)
                        SendRadioCommand(RADIO_CMD_SET_PI, LPARAM(rec.dwPI + ((tag / 100000) << 16)));
                }
                ShowQuickFavWheel(FALSE, TRUE);
            } else if (wMsg == NOTIFY_CLICK) {
                // Clicking an empty slot stores the current station there and leaves the wheel
                // open, whereas tuning a filled one closes it.
                SendRadioCommand(RADIO_CMD_ADD_FAVORITE, LPARAM(m_dwCurFreq));
                m_quick.StoreQuickFav(m_dwCurFreq, slot);
            } else if (wMsg == NOTIFY_LONG_PRESS) {
                // A long press on the slot of the station now playing removes that favourite. On
                // any other slot, empty or filled, it puts the current station there in place of
                // the old one.
                if (tag && tag == m_dwCurFreq) {
                    SendRadioCommand(RADIO_CMD_REMOVE_FAVORITE, LPARAM(m_dwCurFreq));
                } else {
                    SendRadioCommand(RADIO_CMD_ADD_FAVORITE, LPARAM(m_dwCurFreq));
                    m_quick.StoreQuickFav(m_dwCurFreq, slot);
                }
            }
        } else {
            acted = false;
        }
        break;
    }
    if (acted) PlaySoundEffect(0);
}

// ---- touches and gestures -------------------------------------------------------------------------

BOOL CPanelRadioMain::PointInCancelTA(POINT pt) {
    return m_btnCancelTA.IsShown() && m_btnCancelTA.HitTest(pt);
}

// Ten releases in a row within the 60 by 60 pixel corner at the top left turn the debug display
// on; one release elsewhere starts the count again. OnTouchUp does not get here in TA mode, so
// those touches are not counted.
void CPanelRadioMain::DebugTap(POINT pt) {
    if (pt.x < 60 && pt.y < 60) {
        ++m_iDebugTaps;
        DebugPrintf(u"MSG:RADIO:RadioMain:DebugClickRef: %d\r\n", m_iDebugTaps);
        if (m_iDebugTaps >= 10) {
            m_bDebug = 1;
            SendRadioCommand(RADIO_CMD_DEBUG, 1);
        }
    } else {
        m_iDebugTaps = 0;
    }
}

BOOL CPanelRadioMain::OnTouchDown(POINT pt) {
    if (m_bTA) return m_btnCancelTA.OnTouchDown(pt);
    if (!m_bWheelOpen) {
        m_bScaleCandidate = 0;
        m_bDragging = 0;
        m_ptDown = pt;
        // Taken from the drawn position and not the target, so a scale caught in mid-glide
        // continues from where the finger sees it.
        m_fPosAtDown = m_fDisplayed;
        m_dwDownTime = GetTickCount();
        const float w = float(ScreenMetrics::Width());
        // The scale's touch area is the bottom 120 pixels without the outer parts at both sides.
        // Returning here keeps the touch from the panel's controls until it is released. With the
        // wheel open the scale is not drawn and cannot be grabbed.
        if (pt.y > ScreenMetrics::Height() - 120 && pt.x > RADIO_SCALE_MARGIN + 160 &&
            pt.x < w - 160 - RADIO_SCALE_MARGIN) {
            m_bScaleCandidate = 1;
            return TRUE;
        }
    }
    return CPanelGL::OnTouchDown(pt);
}

BOOL CPanelRadioMain::OnTouchMove(POINT pt) {
    if (m_bTA) return m_btnCancelTA.OnTouchMove(pt);
    if (!m_bScaleCandidate) return CPanelGL::OnTouchMove(pt);
    // A touch becomes a drag after 200 ms or 30 pixels sideways; until then it can still end as a
    // tap.
    if (!m_bDragging && (GetTickCount() - m_dwDownTime > 200 || std::abs(pt.x - m_ptDown.x) > 30)) {
        m_bDragging = 1;
        for (CButtonGL& t : m_ticks)
            t.SetState(CButtonGL::STATE_SELECTED, FALSE);
    }
    if (m_bDragging) {
        m_dwLastDragMove = GetTickCount();
        // One pixel is one position unit, always measured from the touch-down point, so errors do
        // not add up. Dragging 100 pixels left from -50 leads to -150, or 88.5 MHz. Only the scale
        // and the caption follow; the tuner is set on release.
        SetScalePos(m_fPosAtDown + float(pt.x - m_ptDown.x), TRUE);
    }
    return TRUE;
}

BOOL CPanelRadioMain::OnTouchUp(POINT pt) {
    if (m_bTA) {
        // The hit is tested before the release is passed on, while the button is still in the
        // state the user touched.
        const BOOL hit = PointInCancelTA(pt);
        m_btnCancelTA.OnTouchUp(pt);
        if (hit) SendRadioCommand(RADIO_CMD_CANCEL_TA, 0);
        return TRUE;
    }
    DebugTap(pt);
    if (!m_bScaleCandidate) return CPanelGL::OnTouchUp(pt);
    if (m_bDragging) {
        for (CButtonGL& t : m_ticks)
            t.SetState(CButtonGL::STATE_NORMAL, FALSE);
        // The target may have passed the band end during the drag, so it is brought back inside
        // before the tune command is sent.
        float p = m_fTarget;
        if (p < m_scale.posMin) p = m_scale.posMin;
        if (p > m_scale.posMax) p = m_scale.posMax;
        SetScalePos(p, TRUE);
        ApplyCurrentScaleFreq();
    } else if (GetTickCount() - m_dwLastDragMove > 500 || m_dwLastDragMove == 0) {
        // A tap brings the tapped place to the centre: on a screen 800 wide, x = 500 moves -50 to
        // -150. A tap beyond one band end goes to the other end, so the scale wraps round. Within
        // 500 ms of a drag's last move a tap only tunes to the present target.
        float p = m_fPosAtDown - float(pt.x - ScreenMetrics::Width() / 2);
        if (p > m_scale.posMax)
            p = m_scale.posMin;
        else if (p < m_scale.posMin)
            p = m_scale.posMax;
        SetScalePos(p, TRUE);
        ApplyCurrentScaleFreq();
    } else {
        ApplyCurrentScaleFreq();
    }
    m_bScaleCandidate = 0;
    m_bDragging = 0;
    return TRUE;
}

BOOL CPanelRadioMain::OnGesture(const void* gesture) {
    if (m_bTA || !gesture) return FALSE;
    const auto* gi = static_cast<const GESTUREINFO*>(gesture);
    if (gi->dwID != 8 || gi->ptsLocation.y >= 400) return FALSE;
    // The upper 32 bits hold the velocity as a signed number in the low word and the direction in
    // the four bits above it. 0x000207D0 there means direction 2 at 2000, which goes to the next
    // station. Slower movements are left to others; fast ones count as handled even in another
    // direction.
    const DWORD upper = DWORD(gi->ullArguments >> 32);
    const int velocity = int(int16_t(upper & 0xFFFF));
    const int direction = int((upper >> 16) & 0xF);
    if (velocity <= 1000) return FALSE;
    if (direction == 2) {
        SendRadioCommand(RADIO_CMD_NEXT_STATION, 0);
        PlaySoundEffect(0);
    } else if (direction == 4) {
        SendRadioCommand(RADIO_CMD_PREV_STATION, 0);
        PlaySoundEffect(0);
    }
    return TRUE;
}

void CPanelRadioMain::OnGestureMsg(WPARAM gesture) {
    // Both gestures would leave the page, which TA mode does not allow.
    if (m_bTA) return;
    if (gesture == 52) SwitchPage(UI_CLASS_HOME, -1, 3, 0, nullptr, 0);
    if (gesture == 60) SwitchPage(UI_CLASS_RADIO, 1, 2, 0, nullptr, 0);
}

BOOL CPanelRadioMain::IsAnimationDone() {
    // The wheel moves its presets together, so the first and the last stand for the whole group.
    return CPanelGL::IsAnimationDone() && m_btnPreset[0].IsAnimationDone() &&
           m_btnPreset[QUICK_FAV_SLOTS - 1].IsAnimationDone();
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelRadioMain::ScrollRadioText() {
    if (!m_bRTScroll) return;
    const DWORD now = GetTickCount();
    if (now - m_dwRTStepTime < m_dwRTDelay) return;
    m_dwRTStepTime = now;
    const WCHAR* text = m_strRT.GetText();
    const int len = m_strRT.GetLength();
    if (!text || m_iRTOffset >= len) m_iRTOffset = 0;
    BOOL cut = FALSE;
    m_lblRT.SetCaption(text ? text + m_iRTOffset : u"", TRUE, &cut);
    m_iRTOffset = cut ? m_iRTOffset + 1 : 0;
    m_dwRTDelay = m_iRTOffset <= 1 ? 3000 : 200;
}

void CPanelRadioMain::RenderScale() {
    // The glide moves once per frame, and it must do so before the ticks are drawn to have them at
    // their new places.
    GlideScale();
    for (CButtonGL& t : m_ticks)
        if (t.IsShown()) t.Render();
    if (m_imgNeedle.HasTexture()) {
        // Above the ticks' numbers, so the one under it stays readable.
        m_imgNeedle.SetScale(1.0f, 0.7f * ScreenMetrics::ScaleY(), 1.0f, FALSE);
        m_imgNeedle.SetPos(0, (-float(ScreenMetrics::Height()) / 2 + 71) * ScreenMetrics::ScaleY(), 0, FALSE);
        m_imgNeedle.Render();
    }
}

// Draws from back to front and also performs whatever falls due with time. Controls hidden by the
// wheel are skipped here as well, so a new one must be considered in both ShowQuickFavWheel and
// this method.
void CPanelRadioMain::Render() {
    if (!BeginRender()) return;
    const DWORD now = GetTickCount();
    const float alpha = GetAlpha();
    CSkinGL* skin = GetSkin();
    const DWORD blur = RadioSettingWord(Settings::bBlurEffect);
    float lum = 1.0f;
    if (CSettingsStore* s = RadioSettingsStore()) lum = s->GetFloat(Settings::fBackLuminance);
    // A missing or zero brightness would leave the wallpaper black, so it counts as full.
    if (lum <= 0) lum = 1.0f;
    if (skin) {
        // The wallpaper is decoded top row first.
        DrawScreenImage(m_imgWallpaper, this, skin->GetTexture(blur ? 2000 : 2001), -180.0f, alpha,
                        alpha * lum);
        DrawScreenImage(m_imgBackdrop, this, skin->GetTexture(460), 0.0f, alpha, 1.0f);
    }
    const DWORD rds = RadioSettingWord(Settings::bRadioRDS);
    const bool fm = m_iBand == 0;
    if (m_bWheelOpen) {
        if (now - m_dwWheelTime > 30000) ShowQuickFavWheel(FALSE, TRUE);
    } else {
        if (skin)
            if (CTextureGL* strip = skin->GetTexture(229)) {
                const GLfloat c[4] = {1, 1, 1, alpha};
                DrawTextureNinePatch(strip, 0,
                                     (-float(ScreenMetrics::Height()) / 2 + 48) * ScreenMetrics::ScaleY(),
                                     float(ScreenMetrics::Width() - 4), 80, 24, c, TRUE, GL_MODULATE, TRUE);
            }
        if (m_iStereo == 1 || m_iStereo == 2 || m_iStereo == -1) {
            m_lblStereo.SetCaption(m_iStereo == 1   ? GetResourceStringOr(134, u"STEREO")
                                   : m_iStereo == 2 ? GetResourceStringOr(135, u"MONO")
                                                    : u"TA  Mono",
                                   FALSE, nullptr);
            if (m_iStereo != -1) m_lblStereo.Render();
        }
        if (m_bLocal) m_lblLoc.Render();
        // The setting alone is not enough: RDS must be on and the band FM for either indicator to
        // be drawn.
        if (rds && RadioSettingWord(Settings::bRadioTA) && fm) m_lblTA.Render();
        if (rds && RadioSettingWord(Settings::bRadioAF) && fm) m_lblAF.Render();
        if (rds && fm && m_bRTShown) {
            ScrollRadioText();
            m_lblRT.Render();
        }
        m_btnStepUp.Render();
        m_btnStepDown.Render();
        const DWORD region = RadioSettingWord(Settings::idRadioRegion);
        if (fm && (region == 4 || region == 15)) m_btnRegion.Render();
        m_btnPrev.Render();
        m_btnNext.Render();
        m_btnScan.Render();
        m_btnFM.Render();
        m_btnAM.Render();
    }
    // While the wheel closes, m_bWheelOpen is already off, but the presets are drawn until their
    // animation has ended; otherwise they would vanish at once.
    if (m_bWheelOpen || !m_btnPreset[0].IsAnimationDone() ||
        !m_btnPreset[QUICK_FAV_SLOTS - 1].IsAnimationDone())
        for (CButtonGL& b : m_btnPreset)
            b.Render();
    if (skin)
        if (CTextureGL* band = skin->GetTexture(1303)) {
            // Through an image: its picture, not the texture's padding, spans the screen's width.
            if (m_imgBand.GetTexture() != band) m_imgBand.Initialize(0, this, band, nullptr, 0);
            int w = 0, h = 0;
            band->GetSize(&w, &h);
            // A texture that reports no size keeps the previous scale, which avoids a division by
            // zero.
            if (w > 0 && h > 0)
                m_imgBand.SetScale(float(ScreenMetrics::Width()) / float(w), 160.0f / float(h), 1.0f, FALSE);
            m_imgBand.SetPos(0, (-float(ScreenMetrics::Height()) / 2 + 80) * ScreenMetrics::ScaleY(), 0,
                             FALSE);
            m_imgBand.SetAlpha(alpha, FALSE);
            m_imgBand.Render();
        }
    if (!m_bWheelOpen && !m_bSearching) m_lblIndex.Render();
    // The name carries the frequency as its second line, so the large frequency and its unit are
    // left out with it. On AM the frequency is drawn in any case.
    if (m_bPSShown && fm) {
        m_btnPS.Render();
    } else {
        m_btnFreq.Render();
        m_lblUnit.Render();
    }
    m_btnFav.Render();
    if (!m_bWheelOpen) RenderScale();
    if (!m_bWheelOpen) {
        m_btnHome.Render();
        m_btnList.Render();
    }
    if (m_bDebug) {
        m_lblDebugPI.Render();
        m_lblDebugAF.Render();
    }
    if (m_bSearching && m_imgSpinner.HasTexture()) {
        // Turns 5 degrees per frame. At the 30 ms interval set below during a search, the 72
        // frames of a full turn take a little over two seconds.
        m_fSpinner -= 5;
        if (m_fSpinner <= -360) m_fSpinner = 0;
        Transform t;
        m_imgSpinner.GetTransform(&t);
        t.rz = m_fSpinner;
        m_imgSpinner.SetTransform(t);
        m_imgSpinner.Render();
    }
    if (!m_bWheelOpen) RenderStatusBar(m_fAlpha);
    if (m_bTA) m_btnCancelTA.Render();
    if (!m_bWheelOpen)
        DrawColorRect(0, float(ScreenMetrics::Height()) / 2 - 60 * ScreenMetrics::ScaleY(), 1, 24, kGrey);
    // The 200 ms delay gives a following state report time to cancel the change in OnMCUCmd. The
    // fourth argument picks the tab, with the numbers of RADIO_TAB_FM and RADIO_TAB_AM, so the
    // list opens on the band that was scanned.
    if (m_bOpenList && now - m_dwOpenListTime > 200) {
        SwitchPage(UI_CLASS_RADIO, 1, 1, m_iBand == 0 ? 1 : m_iBand == 1 ? 2 : 0, nullptr, 0);
        m_bOpenList = 0;
    }
    // Chosen anew in each frame by what is moving: 30 ms for the glide or the spinner, 200 ms to
    // match the radio text's step, and 500 ms when the page is at rest.
    SetRefreshInterval(m_bAnimating || m_bSearching ? 30 : m_bRTScroll ? 200 : 500);
    EndRender();
}
