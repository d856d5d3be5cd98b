// A month calendar: year and month captions with increase and decrease arrows, the weekday row in
// the user's language and up to 31 day buttons laid out by weekday. A tap picks a day; a tap on
// the year or the month caption chooses what the arrows step. ApplyDate writes the shown date to
// the unit's clock, keeping the time of day.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

struct CalendarParams {
    int width;
    int height;
    int idButton;
    int idButtonPressed;
    int idIncreaseIcon;
    int idDecreaseIcon;
    float captionColor[4]; // also the weekday captions
    float captionColorPressed[4];
};

class CCalendarGL : public CControlGL {
  public:
    static constexpr int kMinYear = 1900;
    static constexpr int kMaxYear = 2056;
    static constexpr int kSettingLanguage = 0;

    CCalendarGL();
    ~CCalendarGL() override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    void SetTextObject(CTextGL* textObject) override;

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const CalendarParams* params, CSkinGL* skin,
                    CTextGL* textObject);
    void SetDate(const SYSTEMTIME* date);
    void SetToday();
    // The local time with the shown date; false when the clock refused it.
    BOOL ApplyDate();
    void SetMonthAndYearExchange(BOOL flag) { m_bMonthAndYearExchange = flag; }

    // 0 = Sunday .. 6 = Saturday.
    static int GetDayOfWeek(int year, int month, int day);
    static int GetDaysInMonth(int year, int month);
    // The seven weekday names, Sunday first, for a language index.
    static const WCHAR* const* WeekdayNames(int language);

    const SYSTEMTIME& GetShownDate() const { return m_stShown; }
    const SYSTEMTIME& GetGivenDate() const { return m_stGiven; }
    int GetFirstWeekday() const { return m_nFirstWeekday; }
    CButtonGL& DayButton(int index) { return m_btnDays[index]; }
    CButtonGL& IncreaseButton() { return m_btnIncrease; }
    CButtonGL& DecreaseButton() { return m_btnDecrease; }
    CButtonGL& YearCaption() { return m_btnYear; }
    CButtonGL& MonthCaption() { return m_btnMonth; }

  private:
    // After the shown month changed: the day clamped to its length, first weekday, buttons.
    void MonthChanged();
    void MarkShownDay();

    SYSTEMTIME m_stShown;
    SYSTEMTIME m_stGiven;
    CButtonGL m_btnDays[31];
    int m_nFirstWeekday;
    GLfloat m_weekdayColor[4];
    CImageGL m_imgIncrease;
    CImageGL m_imgDecrease;
    CButtonGL m_btnIncrease;
    CButtonGL m_btnDecrease;
    CButtonGL m_btnYear;
    CButtonGL m_btnMonth;
    BOOL m_bMonthAndYearExchange;
};
