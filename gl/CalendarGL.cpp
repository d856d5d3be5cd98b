/*
 * Keeps one shown date, m_stShown, and draws a month grid and a button bar from it. Initialize
 * creates and sizes the buttons and loads today's date; SetDate and the touch handlers then change
 * m_stShown and refresh the day buttons and the first weekday that the grid is laid out by. The
 * selected state of the year and month buttons doubles as the record of what the arrows step. The
 * system clock is written in ApplyDate alone. SetPos places the button bar from the current size,
 * so it has to follow Initialize.
 */
#include "gl/CalendarGL.h"

#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {
constexpr auto Texture = &SkinTexture;

// A valid date to hold until Initialize loads today's; a zeroed SYSTEMTIME would have month 0 and
// day 0.
SYSTEMTIME FirstOctober2010() {
    SYSTEMTIME st{};
    st.wYear = 2010;
    st.wMonth = 10;
    st.wDay = 1;
    return st;
}
} // namespace

CCalendarGL::CCalendarGL()
    : m_stShown(FirstOctober2010()), m_stGiven(FirstOctober2010()),
      m_nFirstWeekday(0), m_weekdayColor{1, 1, 1, 1}, m_bMonthAndYearExchange(0) {}

CCalendarGL::~CCalendarGL() = default;

// January and February count as months 13 and 14 of the year before, which puts the leap day at
// the end of the counted year. For 1 October 2010 the sum is 1 + 20 + 6 + 2010 + 502 - 20 + 5 =
// 2524, which leaves 4 (Friday, counted from Monday) and is returned as 5.
int CCalendarGL::GetDayOfWeek(int year, int month, int day) {
    if (month < 3) {
        month += 12;
        --year;
    }
    const int w = (day + 2 * month + (3 * (month + 1)) / 5 + year + year / 4 - year / 100 + year / 400) % 7;
    return w == 6 ? 0 : w + 1; // w: 0 Monday .. 6 Sunday
}

int CCalendarGL::GetDaysInMonth(int year, int month) {
    if (month == 2) return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    // Up to July the odd months have 31 days, from August the even ones, so July and August are
    // both long.
    if (month <= 7) return month % 2 == 1 ? 31 : 30;
    return month % 2 == 0 ? 31 : 30;
}

// The order must match GetDayOfWeek, as Render puts entry k above grid column k. The arrays are
// static, so the returned pointer stays valid. An index without a table of its own gets the
// English names.
const WCHAR* const* CCalendarGL::WeekdayNames(int language) {
    static const WCHAR* const kChinese[7] = {u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
    static const WCHAR* const kSpanish[7] = {u"DOM", u"LUN", u"MAR", u"MIE", u"JUE", u"VIE", u"SAB"};
    static const WCHAR* const kRussian[7] = {u"Вс", u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб"};
    static const WCHAR* const kTurkish[7] = {u"PAZ", u"PZT", u"SAL", u"ÇAR", u"PER", u"CUM", u"CMT"};
    static const WCHAR* const kOther[7] = {u"SUN", u"MON", u"TUE", u"WED", u"THU", u"FRI", u"SAT"};
    switch (language) {
    case 2:
    case 3:
        return kChinese;
    case 6:
        return kSpanish;
    case 11:
        return kRussian;
    case 17:
        return kTurkish;
    default:
        return kOther;
    }
}

BOOL CCalendarGL::Initialize(int id, CControlGL* parent, const CalendarParams* params, CSkinGL* skin,
                             CTextGL* textObject) {
    if (!params) return 0;
    SetID(id);
    AttachTo(parent);
    const int W = params->width, H = params->height;
    SetSizeWH(W, H, FALSE);
    SetSkin(skin);
    m_pTextObject = textObject;
    for (int i = 0; i < 4; ++i)
        m_weekdayColor[i] = params->captionColor[i];
    CTextureGL* normal = Texture(skin, params->idButton);
    CTextureGL* pressed = Texture(skin, params->idButtonPressed);
    for (int d = 0; d < 31; ++d) {
        CButtonGL& b = m_btnDays[d];
        b.Initialize(100 + d, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Seven rows share the height above the 80-pixel bar: one for the weekday names and six
        // for the weeks. A 700 x 500 calendar gets cells of 100 x 60. SetPos and Render repeat
        // these divisions, so the three must change together.
        b.SetSizeWH(W / 7, (H - 80) / 7, FALSE);
        WCHAR text[4];
        wsprintf(text, u"%d", d + 1);
        b.SetCaption(text, FALSE, nullptr);
        b.ShowCaption(TRUE);
        b.SetCaptionAlign(5, 0.0f, 0.0f);
        b.SetCaptionColor(params->captionColor, params->captionColorPressed);
        b.SetCaptionSize(24, 24);
        b.SetSubCaptionSize(19);
    }
    m_imgIncrease.Initialize(0, nullptr, Texture(skin, params->idIncreaseIcon), nullptr, FALSE);
    m_imgDecrease.Initialize(0, nullptr, Texture(skin, params->idDecreaseIcon), nullptr, FALSE);
    m_btnIncrease.Initialize(1, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnDecrease.Initialize(2, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The buttons are given the addresses of member images. The class declares the images before
    // the buttons, so they are destroyed after them.
    m_btnIncrease.SetIcon(&m_imgIncrease, nullptr, 0.0f, 0.0f);
    m_btnDecrease.SetIcon(&m_imgDecrease, nullptr, 0.0f, 0.0f);
    m_btnYear.Initialize(3, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnMonth.Initialize(4, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (CButtonGL* b : {&m_btnIncrease, &m_btnDecrease, &m_btnYear, &m_btnMonth}) {
        b->SetSizeWH(W / 4, 80, FALSE);
        b->SetClickAnimation(FALSE);
    }
    for (CButtonGL* b : {&m_btnYear, &m_btnMonth}) {
        b->SetCaptionAlign(5, 0.0f, 0.0f);
        b->SetCaptionColor(params->captionColor, params->captionColorPressed);
        b->SetCaptionSize(32, 32);
        b->SetSubCaptionSize(25);
    }
    m_btnMonth.SetState(CButtonGL::STATE_SELECTED, FALSE);
    // Has to come after the day buttons are set up, since SetDate shows, hides and selects them.
    SetToday();
    SetTextObject(textObject);
    return 1;
}

// The arrow buttons carry icons and no caption, so they are not given the text object.
void CCalendarGL::SetTextObject(CTextGL* textObject) {
    m_pTextObject = textObject;
    m_btnYear.SetTextObject(textObject);
    m_btnMonth.SetTextObject(textObject);
    for (CButtonGL& b : m_btnDays)
        b.SetTextObject(textObject);
}

// Sets the state of all 31 buttons, so the former day loses its mark without having to be
// remembered.
void CCalendarGL::MarkShownDay() {
    for (int d = 0; d < 31; ++d)
        m_btnDays[d].SetState(d + 1 == m_stShown.wDay ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL,
                              FALSE);
}

// Needed after a year step too: the length of February and the weekday of the 1st both depend on
// the year.
void CCalendarGL::MonthChanged() {
    const int days = GetDaysInMonth(m_stShown.wYear, m_stShown.wMonth);
    // A day past the new month's end (31 into April, 29 February into a common year) would be
    // an invalid date for the clock: it becomes the month's last day.
    if (m_stShown.wDay > days) {
        m_stShown.wDay = static_cast<WORD>(days);
        MarkShownDay();
    }
    m_nFirstWeekday = GetDayOfWeek(m_stShown.wYear, m_stShown.wMonth, 1);
    // Days 1 to 28 exist in every month, so just the buttons for 29, 30 and 31 (indices 28 to 30)
    // can change. April hides index 30 alone.
    for (int d = 28; d < 31; ++d)
        m_btnDays[d].Show(d < days, FALSE);
}

// m_stGiven keeps the date as passed, while m_stShown is corrected. The month is put right first
// because the day's limit is taken from it: 31 February 2011 is shown as the 28th. A null date
// changes nothing.
void CCalendarGL::SetDate(const SYSTEMTIME* date) {
    if (!date) return;
    m_stShown = *date;
    m_stGiven = *date;
    if (m_stShown.wMonth < 1 || m_stShown.wMonth > 12) m_stShown.wMonth = 1;
    if (m_stShown.wDay < 1) m_stShown.wDay = 1;
    const int days = GetDaysInMonth(m_stShown.wYear, m_stShown.wMonth);
    if (m_stShown.wDay > days) m_stShown.wDay = static_cast<WORD>(days);
    m_nFirstWeekday = GetDayOfWeek(m_stShown.wYear, m_stShown.wMonth, 1);
    for (int d = 0; d < 31; ++d)
        m_btnDays[d].Show(d < days, FALSE);
    MarkShownDay();
}

void CCalendarGL::SetToday() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SetDate(&now);
}

// Reads the clock first, so the time written back is the current one and not the one stored with
// the date. A refusal is logged and leaves m_stShown as it is.
BOOL CCalendarGL::ApplyDate() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wYear = m_stShown.wYear;
    now.wMonth = m_stShown.wMonth;
    now.wDay = m_stShown.wDay;
    if (SetLocalTime(&now)) return TRUE;
    DebugPrintf(u"CCalendarGL::ApplyDate: the clock refused %04d-%02d-%02d\r\n", now.wYear, now.wMonth,
                now.wDay);
    return FALSE;
}

void CCalendarGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    const int W = m_nWidth, H = m_nHeight;
    const float c = static_cast<float>((H - 80) / 7);
    const float S = static_cast<float>(ScreenMetrics::Height());
    // The weekday row and the six week rows reach 7c down from S/2; the centre of the bar lies
    // half its height, 40, below that.
    const float row = S / 2.0f - 7.0f * c - 40.0f;
    const float q = static_cast<float>(W / 4);
    m_btnIncrease.SetPos(1.5f * q, row, 0.0f, FALSE);
    m_btnDecrease.SetPos(-1.5f * q, row, 0.0f, FALSE);
    const float eighth = static_cast<float>(W / 8);
    // The four bar buttons are W/4 wide, with centres at 1/8 and 3/8 of W on either side of the
    // middle. The flag swaps the inner two, and a change of it shows after the next SetPos.
    m_btnYear.SetPos(m_bMonthAndYearExchange ? eighth : -eighth, row, 0.0f, FALSE);
    m_btnMonth.SetPos(m_bMonthAndYearExchange ? -eighth : eighth, row, 0.0f, FALSE);
    DebugPrintf(u"APP:MSG:[%s] m_bMonthAndYearExchange=%d\r\n", u"CCalendarGL::SetPos",
                m_bMonthAndYearExchange);
}

void CCalendarGL::Render() {
    if (!m_bShown) return;
    BeginRender();
    const int W = m_nWidth, H = m_nHeight;
    const float a = static_cast<float>(W / 7);
    const float c = static_cast<float>((H - 80) / 7);
    const float S = static_cast<float>(ScreenMetrics::Height());
    if (m_pTextObject) {
        WCHAR text[8];
        // Captions are written from m_stShown on each draw, so code that changes the date need not
        // update them.
        wsprintf(text, u"%d", m_stShown.wYear);
        m_btnYear.SetCaption(text, FALSE, nullptr);
        wsprintf(text, u"%02d", m_stShown.wMonth);
        m_btnMonth.SetCaption(text, FALSE, nullptr);
        for (CButtonGL* b : {&m_btnYear, &m_btnMonth, &m_btnIncrease, &m_btnDecrease}) {
            b->SetAlpha(m_fAlpha, FALSE);
            b->Render();
        }
        if (m_pTextObject->IsReady()) {
            const int language = m_pSkin ? static_cast<int>(m_pSkin->GetSetting(kSettingLanguage)) : 0;
            const WCHAR* const* names = WeekdayNames(language);
            CTextGL* t = m_pTextObject;
            const GLfloat colour[4] = {m_weekdayColor[0], m_weekdayColor[1], m_weekdayColor[2],
                                       m_weekdayColor[3]};
            for (int k = 0; k < 7; ++k) {
                // The buttons draw through the same text object, so everything it needs is set
                // again here. The extent is read after SetText because it belongs to the current
                // text; half of it moves the name left and up to centre it on its column.
                t->SetParent(this);
                t->SetTextScale(0.625f, 0.625f);
                t->SetText(names[k]);
                int ew = 0, eh = 0;
                t->GetTextExtent(&ew, &eh);
                const float x = a * static_cast<float>(k - 3);
                const float y = S / 2.0f - static_cast<float>((H - 80) / 14) + 10.0f;
                t->SetPos(x - static_cast<float>(ew / 2), y + static_cast<float>(eh / 2), 0.0f, FALSE);
                t->SetColor(colour, FALSE);
                t->SetAlpha(m_weekdayColor[3] * m_fAlpha, FALSE);
                t->SetLuminance(1.0f);
                t->Render();
            }
        }
    }
    for (int d = 0; d < 31; ++d) {
        // The weekday of the 1st is the number of empty leading cells. If it is 5 (Friday), day 1
        // falls in column 5 of row 0 and day 3, cell 7, in column 0 of row 1. The highest cell, 30
        // + 6 = 36, is in row 5, the last of the six.
        const int cell = d + m_nFirstWeekday;
        const int column = cell % 7, row = cell / 7;
        CButtonGL& b = m_btnDays[d];
        b.SetPos(a * static_cast<float>(column - 3), S / 2.0f - 1.5f * c - c * static_cast<float>(row), 0.0f,
                 FALSE);
        b.SetAlpha(m_fAlpha, FALSE);
        b.Render();
    }
    EndRender();
}

BOOL CCalendarGL::OnTouchDown(POINT pt) {
    m_ptTouchDown = pt;
    for (CButtonGL* b : {&m_btnIncrease, &m_btnDecrease, &m_btnYear, &m_btnMonth})
        b->OnTouchDown(pt);
    for (CButtonGL& b : m_btnDays)
        b.OnTouchDown(pt);
    return TRUE;
}

BOOL CCalendarGL::OnTouchUp(POINT pt) {
    for (CButtonGL* b : {&m_btnIncrease, &m_btnDecrease, &m_btnYear, &m_btnMonth})
        b->OnTouchUp(pt);
    for (CButtonGL& b : m_btnDays)
        b.OnTouchUp(pt);
    for (int d = 0; d < 31; ++d) {
        // A day is picked when press and release both land on its button, so a finger sliding from
        // one day to another picks neither.
        if (m_btnDays[d].HitTest(pt) && m_btnDays[d].HitTest(m_ptTouchDown)) {
            m_stShown.wDay = static_cast<WORD>(d + 1);
            break;
        }
    }
    // Runs after the buttons have handled the release, so the marked day agrees with m_stShown
    // even when no day was picked.
    MarkShownDay();
    const bool yearSelected = m_btnYear.GetState() == CButtonGL::STATE_SELECTED;
    const bool monthSelected = m_btnMonth.GetState() == CButtonGL::STATE_SELECTED;
    if (m_btnIncrease.HitTest(pt)) {
        if (yearSelected) {
            if (m_stShown.wYear < kMaxYear) ++m_stShown.wYear;
        } else if (monthSelected) {
            if (++m_stShown.wMonth > 12) {
                m_stShown.wMonth = 1;
                ++m_stShown.wYear;
            }
        }
        MonthChanged();
    } else if (m_btnDecrease.HitTest(pt)) {
        if (yearSelected) {
            if (m_stShown.wYear > kMinYear) --m_stShown.wYear;
        } else if (monthSelected) {
            // wMonth is unsigned, but it is at least 1 before the step and so reaches 0 at the
            // lowest, which this test catches: January 2011 becomes December 2010.
            if (--m_stShown.wMonth < 1) {
                m_stShown.wMonth = 12;
                --m_stShown.wYear;
            }
        }
        MonthChanged();
    } else if (m_btnYear.HitTest(pt)) {
        m_btnYear.SetState(CButtonGL::STATE_SELECTED, FALSE);
        m_btnMonth.SetState(CButtonGL::STATE_NORMAL, FALSE);
    } else if (m_btnMonth.HitTest(pt)) {
        m_btnMonth.SetState(CButtonGL::STATE_SELECTED, FALSE);
        m_btnYear.SetState(CButtonGL::STATE_NORMAL, FALSE);
    }
    return TRUE;
}
