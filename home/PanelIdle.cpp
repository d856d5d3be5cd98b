/*
 * Draws a full-screen clock, either as a dial with hands or as digital text, depending on the mode
 * given on entry. Render refreshes one stored local time about once a second, and the digital view
 * formats its texts from that copy in each frame. The digital texts go through the page's text
 * object, which is set up anew for every string. The dial is a control of its own that only
 * receives the page's alpha.
 */
#include "home/PanelIdle.h"

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace {
constexpr int kDial = 91;
constexpr DWORD kReadEveryMs = 1000;
constexpr int kWeekdayFirstId = 33; // "Sunday"
const GLfloat kDigitalColour[4] = {0.38f, 0.74f, 0.89f, 1.0f};
} // namespace

IdleClockTexts MakeIdleClockTexts(const SYSTEMTIME& st, bool twelveHour) {
    IdleClockTexts t{};
    int hour = st.wHour;
    t.meridiem = nullptr;
    // AM or PM is chosen from the 24-hour value before it is converted. 0:05 becomes 12:05 AM,
    // 12:05 stays 12:05 PM and 13:07 becomes 1:07 PM; in 24-hour form the hour is not padded, as
    // in 0:05.
    if (twelveHour) {
        t.meridiem = hour < 12 ? u"AM" : u"PM";
        if (hour == 0)
            hour = 12;
        else if (hour > 12)
            hour -= 12;
    }
    wsprintf(t.time, u"%d:%02d", hour, st.wMinute);
    wsprintf(t.date, u"%02d-%02d-%d", st.wDay, st.wMonth, st.wYear);
    // SYSTEMTIME counts from Sunday as 0, so the ids run from 33 to 39 for Saturday and the seven
    // strings must lie in that order.
    t.weekdayStringId = kWeekdayFirstId + (st.wDayOfWeek % 7);
    return t;
}

// ---- page ----------------------------------------------------------------------------------------

BOOL CPanelIdle::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                            HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    ClockParams params{};
    params.width = GetSystemMetrics(SM_CXSCREEN) - 260;
    params.height = GetSystemMetrics(SM_CYSCREEN) - 20;
    params.readOnly = 1;
    // The dial and its three hands are consecutive textures, 91 to 94.
    params.idFace = kDial;
    params.idHourHand = kDial + 1;
    params.idMinuteHand = kDial + 2;
    params.idSecondHand = kDial + 3;
    params.faceScale = 1.4f;
    m_clock.Initialize(0, this, &params, skin, textObject);
    m_clock.SetPos(0.0f, 0.0f, 0.0f, FALSE);
    ShowStatusBar(FALSE); // the screen saver covers everything
    return TRUE;
}

void CPanelIdle::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    DebugPrintf(u"MSG:[%s] \r\n", u"CPanelIdle::OnEnterPanel");
    // Zero keeps the mode of the last entry. Render knows 1 for the dial and 2 for digital; with
    // another value it draws neither.
    if (param != 0) m_iMode = param;
}

void CPanelIdle::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(0.0f, FALSE);
}

void CPanelIdle::OnBack() {
    if (g_pGUI) g_pGUI->ReturnToPrevPanel(0);
}

void CPanelIdle::Render() {
    if (!BeginRender()) return;
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: 5 minus 0xFFFFFFFB is 10.
    // m_bTimeRead forces the first read, which the difference alone would not do in the first
    // second of the count.
    if (!m_bTimeRead || now - m_dwLastRead > kReadEveryMs) {
        GetLocalTime(&m_time);
        m_dwLastRead = now;
        m_bTimeRead = 1;
    }
    if (m_iMode == 1) {
        m_clock.SetAlpha(GetAlpha(), FALSE);
        m_clock.Render();
    } else if (m_iMode == 2)
        RenderDigital();
    EndRender();
}

void CPanelIdle::DrawAt(const WCHAR* text, int size, float scale, float x, float y, const GLfloat* colour) {
    CTextGL* t = GetTextObject();
    if (!t || !text) return;
    // The text object also serves the clock control, so every property is set here instead of
    // relying on what the last user left.
    t->SetParent(this);
    t->SetFontSize(size);
    t->SetTextScale(scale, scale);
    t->SetText(text);
    t->SetPos(x, y, 0.0f, FALSE);
    t->SetColor(colour, FALSE);
    t->SetAlpha(GetAlpha(), FALSE);
    t->SetLuminance(GetLuminance());
    t->Render();
}

void CPanelIdle::DrawCentred(const WCHAR* text, int size, float scale, float y, const GLfloat* colour) {
    CTextGL* t = GetTextObject();
    if (!t || !text) return;
    // Size, scale and text have to be set before the extent is measured, or the width would belong
    // to an earlier string.
    t->SetFontSize(size);
    t->SetTextScale(scale, scale);
    t->SetText(text);
    int w = 0, h = 0;
    t->GetTextExtent(&w, &h);
    // x is the left edge and 0 is the screen centre, so a text 300 wide starts at -150.
    DrawAt(text, size, scale, static_cast<float>(-w / 2), y, colour);
}

void CPanelIdle::RenderDigital() {
    const bool twelve = g_pGUI && g_pGUI->GetSettingWord(2) == 1;
    const IdleClockTexts t = MakeIdleClockTexts(m_time, twelve);
    DrawCentred(t.time, 90, 1.0f, 100.0f, kDigitalColour);
    if (t.meridiem) {
        // Uses the raw 24-hour value, as the formatted hour no longer tells the halves apart. AM
        // is drawn 50 units higher than PM.
        const bool am = m_time.wHour < 12;
        DrawAt(t.meridiem, 90, 0.8f, 150.0f, am ? 68.0f : 18.0f, kDigitalColour);
    }
    DrawCentred(t.date, 34, 1.0f, -120.0f, kDigitalColour);
    DrawCentred(GetResourceString(static_cast<UINT>(t.weekdayStringId)), 34, 1.0f, -60.0f, kDigitalColour);
}
