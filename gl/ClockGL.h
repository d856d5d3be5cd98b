// An analogue clock: face and hour, minute and second hands following the unit's local time.
// Unless read-only, a row of five buttons under the face sets the time: hours (AM/PM in 12-hour
// mode), minutes and seconds, with down and up buttons for the selected field. A release elsewhere
// on the clock writes the edited time to the unit's clock (SetLocalTime).
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

// The 20-word parameter block of CClockGL::Initialize.
struct ClockParams {
    int width;
    int height;
    int readOnly;
    int idFace;
    int idHourHand;
    int idMinuteHand;
    int idSecondHand;
    int idButton;
    int idButtonPressed;
    int idUpIcon;
    int idDownIcon;
    float captionColor[4];
    float captionColorSelected[4]; // pressed and selected looks
    float faceScale;
};
static_assert(sizeof(ClockParams) == 80);

class CClockGL : public CControlGL {
  public:
    enum Field { FIELD_NONE = 0, FIELD_SECONDS = 1, FIELD_MINUTES = 2, FIELD_HOURS = 3 };
    // Settings word of the time format; 2 is 24-hour.
    static constexpr int kSettingTimeMode = 2;

    CClockGL();
    ~CClockGL() override;
    BOOL IsAnimationDone() override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const ClockParams* params, CSkinGL* skin,
                    CTextGL* textObject);
    void SelectField(int field);
    void CommitTime();
    // Ends an edit without writing it: the hands follow the clock again.
    void CancelEdit();

    // The hour caption: "%02d" in 24-hour mode, else "AM %02d" / "PM %02d" with 0 and 12 as 12.
    static void FormatHour(int hour, bool hours24, WCHAR* out, int size);
    // Hand angles (degrees about z) of a time of day.
    static void HandAngles(int hour, int minute, int second, float* hourHand, float* minuteHand,
                           float* secondHand);

    BOOL IsEditable() const { return m_bEditable; }
    int GetSelectedField() const { return m_nSelected; }
    const SYSTEMTIME& GetEditedTime() const { return m_stEdited; }
    CButtonGL& UpButton() { return m_btnUp; }
    CButtonGL& DownButton() { return m_btnDown; }
    CButtonGL& HourButton() { return m_btnHour; }
    CButtonGL& MinuteButton() { return m_btnMinute; }
    CButtonGL& SecondButton() { return m_btnSecond; }
    CImageGL& HourHand() { return m_imgHour; }
    CImageGL& MinuteHand() { return m_imgMinute; }
    CImageGL& SecondHand() { return m_imgSecond; }

  private:
    // The selected field one up or down, wrapping within itself.
    void StepField(int delta);

    CImageGL m_imgFace;
    CImageGL m_imgHour;
    CImageGL m_imgMinute;
    CImageGL m_imgSecond;
    CImageGL m_imgUp;
    CImageGL m_imgDown;
    BOOL m_bEditable;
    int m_nSelected;
    GLfloat m_captionColor[4];
    float m_fFaceScale;
    CButtonGL m_btnUp;
    CButtonGL m_btnDown;
    CButtonGL m_btnHour;
    CButtonGL m_btnMinute;
    CButtonGL m_btnSecond;
    SYSTEMTIME m_stEdited;
};
