/*
 * Builds the top bar out of seven member controls placed in screen-centred coordinates. The
 * setters keep the reported state in fields and pass it to the gauges and icons at once, while
 * Render hands each child the bar's alpha and luminance and draws it. AddLiveKey collects the same
 * state as a key that shows whether the picture has changed, so the two must stay in step. The
 * pulse and clock timing are static, thus common to all bars.
 */
#include "home/StatusBarEx.h"

#include <cmath>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/HomeSettings.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

const GLfloat kWhite[4] = {1, 1, 1, 1};

constexpr auto Tex = &SkinTexture;

// Turns a button without images into a centred text label. The caller gives the button its text
// object beforehand, as Initialize does for the clock and the AM/PM label.
void MakeLabel(CButtonGL& b, CControlGL* parent, int w, int h, const WCHAR* text, int size, int small) {
    b.Initialize(0, parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetSizeWH(w, h, FALSE);
    b.SetLayoutSize(w, h);
    b.ShowBackground(0);
    b.SetCaptionSize(size, size);
    b.SetSubCaptionSize(small);
    b.SetCaptionAlign(5, 0, 0);
    b.SetCaptionColor(kWhite, nullptr);
    b.SetCaption(text, FALSE, nullptr);
}

// Overwrites the child's own alpha and luminance on each draw, so values set on a child elsewhere
// do not last past the next frame.
void Draw(CControlGL& c, float alpha, float luminance) {
    c.SetAlpha(alpha, FALSE);
    c.SetLuminance(luminance);
    c.Render();
}

} // namespace

// ---- gauge ------------------------------------------------------------------------------------------

void CStatusGauge::Create(int id, CControlGL* parent, CTextureGL* track, CTextureGL* fill, int maximum,
                          int value) {
    SetID(id);
    AttachTo(parent);
    // SetValue divides by the maximum, so zero or a negative number becomes 1.
    m_nMax = maximum > 0 ? maximum : 1;
    m_pFillTexture = fill;
    m_track.Initialize(0, this, track, nullptr, 0);
    m_track.SetOriginPos(0, 0, 0, FALSE);
    if (track) SetSizeWH(m_track.GetWidth(), m_track.GetHeight(), FALSE);
    // Comes last because SetValue needs both the maximum and the fill texture.
    SetValue(value);
}

void CStatusGauge::SetValue(int value) {
    // The level is clamped and stored before the texture checks, so GetValue is right even for a
    // gauge that has no fill picture. With a maximum of 5, a value of 7 is kept as 5 and -2 as 0.
    m_nValue = value < 0 ? 0 : (value > m_nMax ? m_nMax : value);
    if (!m_pFillTexture) return;
    // A picture may cover only part of its allocated texture, so coordinates are fractions of the
    // allocated size. A fill 100 wide in a texture 128 wide, at level 3 of 5, ends at 60 / 128 =
    // 0.469.
    int w = 0, h = 0, aw = 0, ah = 0;
    m_pFillTexture->GetSize(&w, &h);
    m_pFillTexture->GetAllocSize(&aw, &ah);
    if (aw <= 0 || ah <= 0) return;
    // The left part of the fill, as much of it as the level.
    const float u1 = static_cast<float>(w) * static_cast<float>(m_nValue) / static_cast<float>(m_nMax) /
                     static_cast<float>(aw);
    const float v1 = static_cast<float>(h) / static_cast<float>(ah);
    const GLfloat c[8] = {0, 0, 0, v1, u1, 0, u1, v1};
    m_fill.Initialize(0, this, m_pFillTexture, c, 0);
    // The quad is centred on its origin, so a shortened fill moves left by half of what was cut
    // off, which keeps its left edge in place. With 60 of 100 pixels left the shift is -20, and
    // the fill spans -50 to 10 inside a track from -50 to 50.
    m_fill.SetOriginPos(-static_cast<float>(w - m_fill.GetWidth()) / 2.0f, 0, 0, FALSE);
}

void CStatusGauge::Render() {
    if (!m_bShown) return;
    BeginRender();
    Draw(m_track, m_fAlpha, m_fLuminance);
    // At level 0 the fill's texture part has no width, so there is nothing to draw.
    if (m_nValue > 0) Draw(m_fill, m_fAlpha, m_fLuminance);
    EndRender();
}

// ---- status bar -------------------------------------------------------------------------------------

float CStatusBarEx::s_fPulseAngle = 0.0f;
// Time of the last pulse step. Since it is shared like the angle, two pulsing bars do not advance
// the pulse twice as fast.
DWORD CStatusBarEx::s_dwPulseTime = 0;
DWORD CStatusBarEx::s_dwClockTime = 0;
BOOL CStatusBarEx::s_bClockValid = 0;

CStatusBarEx::CStatusBarEx() = default;

CStatusBarEx::~CStatusBarEx() {
    // The children are members and are destroyed before the base class destructor runs, so they
    // leave the child list here, while they still exist.
    for (CControlGL* c : std::initializer_list<CControlGL*>{&m_btIcon, &m_phoneIcon, &m_battery, &m_signal,
                                                            &m_clock, &m_ampm, &m_eqIcon})
        RemoveChild(c);
}

void CStatusBarEx::ResetClock() {
    s_bClockValid = 0;
}

BOOL CStatusBarEx::Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CControlGL::Initialize(id, parent, skin, text, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    const float x = ScreenMetrics::ScaleX(), y = ScreenMetrics::ScaleY();
    const float W = static_cast<float>(ScreenMetrics::Width()),
                H = static_cast<float>(ScreenMetrics::Height());
    // The origin is the screen centre and y grows upwards. On a 480 pixel high screen at scale 1
    // the row lies at 240 - 25 = 215, which is 25 pixels below the top edge.
    const float row = H / 2.0f - 25.0f * y;
    SetSizeWH(ScreenMetrics::Width(), static_cast<int>(40.0f * y), FALSE);

    m_btIcon.Initialize(952, this, Tex(skin, 142), nullptr, 0);
    m_btIcon.SetOriginPos(-W / 2.0f + 94.0f * x, row, 0, FALSE);
    // The link icon, the phone icon and both gauges start hidden; SetBTStatus shows them when a
    // state arrives.
    m_btIcon.Show(0, FALSE);
    m_phoneIcon.Initialize(0, this, Tex(skin, 35), nullptr, 0);
    m_phoneIcon.SetOriginPos(-W / 2.0f + 61.0f * x, row, 0, FALSE);
    m_phoneIcon.Show(0, FALSE);

    m_battery.Create(950, this, Tex(skin, 37), Tex(skin, 38), 5, 3);
    m_battery.SetUniformScale(0.6875f * x);
    m_battery.SetOriginPos(-W / 2.0f + 59.0f * x, row, 0, FALSE);
    m_battery.Show(0, FALSE);
    m_signal.Create(951, this, Tex(skin, 141), Tex(skin, 135), 5, 3);
    m_signal.SetUniformScale(0.9f);
    m_signal.SetOriginPos(-W / 2.0f + 16.0f + 10.0f * x, row, 0, FALSE);
    m_signal.Show(0, FALSE);

    m_clock.SetTextObject(text);
    // Our font's digits are wider than the unit's: at 20 px "00:00" fits the 70 px label and keeps
    // clear of the screen's right edge.
    MakeLabel(m_clock, this, 70, 33, u"00:00", 20, 16);
    m_ampm.SetTextObject(text);
    MakeLabel(m_ampm, this, 170, 40, u"AM", 16, 12);
    m_ampm.SetOriginPos(W / 2.0f - 22.0f, row - 5.0f, 0, FALSE);

    m_eqIcon.Initialize(0, this, Tex(skin, 1515), nullptr, 0);
    m_eqIcon.SetUniformScale(0.6f * x);

    // Also places the clock and the equaliser icon, which have no position until now, so both must
    // be initialized before this call.
    SetLayoutMode(static_cast<int>(HomeSettingWord(this, Settings::idTimeMode)));
    return TRUE;
}

BOOL CStatusBarEx::IsAnimationDone() {
    // The pulse has no end of its own, so the bar counts as animating until SetBTStatus leaves
    // state 1.
    if (m_bPulse) return FALSE;
    return CControlGL::IsAnimationDone();
}

// The animate argument is ignored: the bar appears and disappears at once.
void CStatusBarEx::Show(BOOL shown, BOOL) {
    CObjectGL::Show(shown, FALSE);
}

void CStatusBarEx::SetTitle(const WCHAR* text) {
    size_t i = 0;
    // Copies at most 63 characters and leaves room for the terminator; a null text gives an empty
    // title.
    for (; text && text[i] && i + 1 < sizeof(m_szTitle) / sizeof(m_szTitle[0]); ++i)
        m_szTitle[i] = text[i];
    m_szTitle[i] = 0;
}

// State 0 is no link, 1 connecting (the icon pulses) and 2 connected (gauges and phone icon show).
// For signal, battery and service, -1 means no news and keeps the last value.
void CStatusBarEx::SetBTStatus(int state, int signal, int battery, int service) {
    // Runs before the arguments are applied, so values passed together with state 0 still replace
    // the zeros.
    if (state == 0 && m_nBTState != 0) {
        DebugPrintf(u"<%s>:: reset status\r\n", u"CStatusBarEx::SetBTStatus");
        m_nSignal = 0;
        m_nBattery = 0;
    }
    m_bPulse = state == 1;
    if (service != -1) m_bService = service;
    m_nBTState = state;
    if (battery != -1) {
        m_nBattery = battery;
        m_battery.SetValue(battery);
    }
    if (signal != -1) m_nSignal = signal;
    // Without service the gauge shows 0 but m_nSignal keeps the reported level. After signal 4
    // with service 0, a later call with signal -1 and service 1 brings the 4 back.
    m_signal.SetValue(m_bService ? m_nSignal : 0);
    m_btIcon.Show(state != 0, FALSE);
    const BOOL connected = state == 2;
    m_battery.Show(connected, FALSE);
    m_signal.Show(connected, FALSE);
    m_phoneIcon.Show(connected, FALSE);
}

void CStatusBarEx::SetEQStatus(BOOL phoneCallActive) {
    m_bPhoneCallActive = phoneCallActive;
    DebugPrintf(u"MSG:[%s]: m_bPhoneCallActive %d \r\n", u"CStatusBarEx::SetEQStatus", m_bPhoneCallActive);
    m_eqIcon.SetEnable(!phoneCallActive);
}

void CStatusBarEx::SetVolume(int volume) {
    m_nVolume = volume;
    wsprintf(m_szVolume, u"%02d", volume);
}

void CStatusBarEx::SetStatusValue(int value) {
    // Only 0 has an effect: it empties the volume text and leaves m_nVolume as it is.
    if (value == 0) m_szVolume[0] = 0;
}

void CStatusBarEx::SetLayoutMode(int mode) {
    m_nLayoutMode = mode;
    PlaceForMode();
}

void CStatusBarEx::PlaceForMode() {
    const float x = ScreenMetrics::ScaleX(), y = ScreenMetrics::ScaleY();
    const float W = static_cast<float>(ScreenMetrics::Width()),
                H = static_cast<float>(ScreenMetrics::Height());
    const float row = H / 2.0f - 25.0f * y;
    // Mode 1 is the 12-hour clock. It moves the clock and the equaliser icon 32 design pixels to
    // the left (77 - 45 and 177 - 145), which makes room for AM/PM and keeps the two 100 apart.
    const bool twelve = m_nLayoutMode == 1;
    m_clock.SetOriginPos(W / 2.0f - (twelve ? 77.0f : 45.0f) * x, row, 0, FALSE);
    m_eqIcon.SetOriginPos(W / 2.0f - (twelve ? 177.0f : 145.0f) * x, row, 0, FALSE);
}

void CStatusBarEx::UpdateClock() {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps. The time of the last read is
    // shared, so a read by one bar also holds back the others until ResetClock or the next second.
    if (s_bClockValid && now - s_dwClockTime < 1001) return;
    s_bClockValid = 1;
    s_dwClockTime = now;
    SYSTEMTIME st{};
    GetLocalTime(&st);
    int hour = st.wHour;
    if (m_nLayoutMode == 1) {
        // Must use the 24-hour value, before the hour is reduced. 0 becomes AM 12, 12 stays PM 12
        // and 13 becomes PM 01.
        m_ampm.SetCaption(hour > 11 ? u"PM" : u"AM", FALSE, nullptr);
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    WCHAR text[16];
    wsprintf(text, u"%02d:%02d", hour, static_cast<int>(st.wMinute));
    m_clock.SetCaption(text, FALSE, nullptr);
}

BOOL CStatusBarEx::AddLiveKey(CFrameKeyGL& key) {
    // The icon's alpha changes with time during the pulse, so no key could stand for a still
    // picture.
    if (m_bPulse) return FALSE;
    key.Add((m_bShown ? 1u : 0u) | (m_bInView ? 2u : 0u));
    // Render draws nothing in this case, so the two flags describe the picture completely.
    if (!m_bShown || !m_bInView) return TRUE;
    // The clock as the next Render would show it.
    UpdateClock();
    key.AddFloat(m_fAlpha);
    key.AddFloat(m_fLuminance);
    key.Add(static_cast<uint64_t>(m_nLayoutMode));
    key.Add(m_bPhoneCallActive ? 1 : 0);
    for (const CObjectGL* o : std::initializer_list<const CObjectGL*>{&m_btIcon, &m_phoneIcon, &m_battery,
                                                                      &m_signal, &m_clock, &m_ampm, &m_eqIcon}) {
        key.Add((o->IsShown() ? 1u : 0u) | (o->IsEnabled() ? 2u : 0u));
        key.AddFloat(o->GetAlpha());
    }
    key.Add(static_cast<uint64_t>(m_battery.GetValue()));
    key.Add(static_cast<uint64_t>(m_signal.GetValue()));
    key.AddText(m_clock.GetCaption());
    key.AddText(m_ampm.GetCaption());
    return TRUE;
}

// Whatever this draws from the bar's own fields is in AddLiveKey too: a still frame is kept on
// screen only while that key stays the same.
void CStatusBarEx::Render() {
    if (!m_bShown || !m_bInView) return;
    if (!BeginRender()) return;
    float btAlpha = 1.0f;
    if (m_bPulse) {
        const DWORD now = GetTickCount();
        // A step of 15 degrees at most every 40 ms makes a full turn of 24 steps in about a
        // second. The sine is negative in the second half, so the icon fades in and out and then
        // stays away equally long: alpha 1 at 90 degrees, not drawn at 210.
        if (now - s_dwPulseTime > 39) {
            s_dwPulseTime = now;
            s_fPulseAngle += 15.0f;
            if (s_fPulseAngle >= 360.0f) s_fPulseAngle = 0.0f;
        }
        btAlpha = std::sin(s_fPulseAngle * 3.14159265f / 180.0f);
    } else {
        s_fPulseAngle = 0.0f;
    }
    if (btAlpha > 0.0f) Draw(m_btIcon, btAlpha * m_fAlpha, m_fLuminance);
    Draw(m_phoneIcon, m_fAlpha, m_fLuminance);
    Draw(m_battery, m_fAlpha, m_fLuminance);
    Draw(m_signal, m_fAlpha, m_fLuminance);
    UpdateClock();
    Draw(m_clock, m_fAlpha, m_fLuminance);
    // The label is never hidden by a mode change; it is this test that keeps it off the 24-hour
    // clock.
    if (m_nLayoutMode == 1) Draw(m_ampm, m_fAlpha, m_fLuminance);
    Draw(m_eqIcon, m_bPhoneCallActive ? 0.5f : m_fAlpha, m_fLuminance);
    EndRender();
}

BOOL CStatusBarEx::OnTouchDown(POINT pt) {
    // The touch areas are in screen pixels from the top left corner, unlike the children's centred
    // positions. They are worked out once, at the first touch, from the scales of that moment.
    if (!m_bAreasReady) {
        const float x = ScreenMetrics::ScaleX(), y = ScreenMetrics::ScaleY();
        auto px = [](float v) { return static_cast<LONG>(std::lround(v)); };
        m_rcClock = RECT{px(700 * x), 0, px(800 * x), px(40 * y)};
        m_rcEQ = RECT{px(620 * x), 0, px(688 * x), px(40 * y)};
        m_bAreasReady = 1;
    }
    m_bTouchInClock = PointInRectGL(m_rcClock, pt);
    m_bTouchInEQ = PointInRectGL(m_rcEQ, pt);
    return m_bTouchInClock || m_bTouchInEQ;
}

// The release point is not looked at: the area where the touch began decides. During a phone call
// a touch on the equaliser is dropped and reported as not handled.
BOOL CStatusBarEx::OnTouchUp(POINT) {
    if (m_bTouchInClock) {
        m_bTouchInClock = 0;
        SwitchPage(UI_CLASS_IDLE, 0, 0, 2, nullptr, 0);
        PlaySoundEffect(0);
        return TRUE;
    }
    if (m_bTouchInEQ && !m_bPhoneCallActive) {
        m_bTouchInEQ = 0;
        SwitchPage(UI_CLASS_SETTING, -1, 1, 27, nullptr, 0);
        PlaySoundEffect(0);
        return TRUE;
    }
    m_bTouchInEQ = 0;
    return FALSE;
}
