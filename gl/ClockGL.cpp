/*
 * Draws an analogue face with three hands and, when editable, a row of buttons for setting the
 * time. m_nSelected decides the source of the time: with no field selected Render reads the system
 * clock, otherwise it shows the frozen copy m_stEdited. Tapping a field starts an edit, the up and
 * down buttons change the copy through StepField, and a tap elsewhere writes it to the clock
 * through CommitTime. CancelEdit drops it.
 */
#include "gl/ClockGL.h"

#include "gl/SkinGL.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {
CTextureGL* Texture(CSkinGL* skin, int id) {
    return skin ? skin->GetTexture(id) : nullptr;
}
} // namespace

CClockGL::CClockGL()
    : m_bEditable(1), m_nSelected(FIELD_NONE), m_captionColor{1, 1, 1, 1}, m_fFaceScale(1.0f), m_stEdited{} {
    // The face takes the control's scale itself (Render); the button row keeps its size.
    m_bApplyScale = 0;
}

CClockGL::~CClockGL() = default;

BOOL CClockGL::Initialize(int id, CControlGL* parent, const ClockParams* params, CSkinGL* skin,
                          CTextGL* textObject) {
    if (!params) return 0;
    SetID(id);
    AttachTo(parent);
    SetSizeWH(params->width, params->height, FALSE);
    SetSkin(skin);
    m_pTextObject = textObject;
    for (int i = 0; i < 4; ++i)
        m_captionColor[i] = params->captionColor[i];
    m_fFaceScale = params->faceScale;
    m_imgFace.Initialize(0, this, Texture(skin, params->idFace), nullptr, FALSE);
    m_imgHour.Initialize(0, this, Texture(skin, params->idHourHand), nullptr, FALSE);
    m_imgMinute.Initialize(0, this, Texture(skin, params->idMinuteHand), nullptr, FALSE);
    m_imgSecond.Initialize(0, this, Texture(skin, params->idSecondHand), nullptr, FALSE);
    // A read-only clock stops here with its buttons not set up, which is why Render and the touch
    // handlers check m_bEditable before using them.
    if (params->readOnly) {
        m_bEditable = 0;
        return 1;
    }
    m_bEditable = 1;
    m_imgUp.Initialize(0, nullptr, Texture(skin, params->idUpIcon), nullptr, FALSE);
    m_imgDown.Initialize(0, nullptr, Texture(skin, params->idDownIcon), nullptr, FALSE);
    CButtonGL* buttons[5] = {&m_btnUp, &m_btnDown, &m_btnHour, &m_btnMinute, &m_btnSecond};
    for (int i = 0; i < 5; ++i) {
        CButtonGL& b = *buttons[i];
        b.Initialize(i + 1, this, Texture(skin, params->idButton), nullptr,
                     Texture(skin, params->idButtonPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetSizeWH(params->width / 5, 80, FALSE);
        b.SetTextObject(textObject);
    }
    m_btnUp.SetIcon(&m_imgUp, nullptr, 0.0f, 0.0f);
    m_btnDown.SetIcon(&m_imgDown, nullptr, 0.0f, 0.0f);
    // Held past the long press they step every frame.
    m_btnUp.SetAutoRepeat(1);
    m_btnDown.SetAutoRepeat(1);
    for (CButtonGL* b : {&m_btnHour, &m_btnMinute, &m_btnSecond}) {
        b->SetCaptionAlign(5, 0.0f, 0.0f);
        b->SetCaptionColor(params->captionColor, params->captionColorSelected);
        b->SetCaptionSize(26, 26);
        b->SetSubCaptionSize(20);
    }
    return 1;
}

void CClockGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    const int u = m_nWidth / 5;
    // The buttons are 80 high, so a centre 45 above the lower edge leaves 5 pixels beneath them.
    // With a height of 400 the row is at -155 and the edge at -200.
    const float row = static_cast<float>(45 - m_nHeight / 2);
    m_btnDown.SetPos(static_cast<float>(-2 * u), row, 0.0f, FALSE);
    m_btnHour.SetPos(static_cast<float>(-u), row, 0.0f, FALSE);
    m_btnMinute.SetPos(0.0f, row, 0.0f, FALSE);
    m_btnSecond.SetPos(static_cast<float>(u), row, 0.0f, FALSE);
    m_btnUp.SetPos(static_cast<float>(2 * u), row, 0.0f, FALSE);
}

// Changes the look of the three buttons and not m_nSelected, which callers set themselves.
// FIELD_NONE clears all three marks.
void CClockGL::SelectField(int field) {
    m_btnHour.SetState(field == FIELD_HOURS ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
    m_btnMinute.SetState(field == FIELD_MINUTES ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
    m_btnSecond.SetState(field == FIELD_SECONDS ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
}

void CClockGL::StepField(int delta) {
    // Adding n keeps the sum from going negative, where % would give a negative result: 0 - 1 + 60
    // leaves 59, and 59 + 1 + 60 leaves 0. Nothing carries over, so minutes passing 59 leave the
    // hour alone.
    auto wrap = [delta](WORD& v, int n) { v = static_cast<WORD>((v + delta + n) % n); };
    switch (m_nSelected) {
    case FIELD_SECONDS:
        wrap(m_stEdited.wSecond, 60);
        break;
    case FIELD_MINUTES:
        wrap(m_stEdited.wMinute, 60);
        break;
    case FIELD_HOURS:
        wrap(m_stEdited.wHour, 24);
        break;
    default:
        break;
    }
}

// Without a selected field the clock is not written, so a tap beside the buttons outside an edit
// is harmless. The edit ends even if the clock refuses the time, and Render goes back to the
// running clock.
void CClockGL::CommitTime() {
    if (!m_bEditable) return;
    if (m_nSelected != FIELD_NONE && !SetLocalTime(&m_stEdited))
        DebugPrintf(u"CClockGL::CommitTime: the clock refused %02d:%02d:%02d\r\n", m_stEdited.wHour,
                    m_stEdited.wMinute, m_stEdited.wSecond);
    m_nSelected = FIELD_NONE;
    SelectField(FIELD_NONE);
}

void CClockGL::CancelEdit() {
    m_nSelected = FIELD_NONE;
    SelectField(FIELD_NONE);
}

// An open edit counts as unfinished animation, so the control does not report itself done until
// the edit is committed or cancelled.
BOOL CClockGL::IsAnimationDone() {
    return CControlGL::IsAnimationDone() && m_nSelected == FIELD_NONE;
}

// In the 12-hour form 0 gives AM 12, 12 gives PM 12 and 13 gives PM 01. The last parameter is not
// used: out must have room for six characters, the terminator included.
void CClockGL::FormatHour(int hour, bool hours24, WCHAR* out, int) {
    if (hours24)
        wsprintf(out, u"%02d", hour);
    else if (hour < 12)
        wsprintf(out, u"AM %02d", hour == 0 ? 12 : hour);
    else
        wsprintf(out, u"PM %02d", hour == 12 ? 12 : hour - 12);
}

// Angles are in degrees, negative because positive ones turn anticlockwise. Twelve hours are 43200
// seconds, and 43200 / 120 is a full turn. At 15:30:00 the hour hand is at -(12600 / 120) = -105
// and the minute hand at -180.
void CClockGL::HandAngles(int hour, int minute, int second, float* hourHand, float* minuteHand,
                          float* secondHand) {
    *hourHand = -static_cast<float>(hour % 12 * 3600 + minute * 60 + second) / 120.0f;
    *minuteHand = -static_cast<float>(minute * 60 + second) * 0.1f;
    *secondHand = -static_cast<float>(second) * 6.0f;
}

void CClockGL::Render() {
    SYSTEMTIME now;
    // One reading serves both the captions and the hands, so they cannot disagree within a frame.
    if (m_nSelected != FIELD_NONE)
        now = m_stEdited;
    else
        GetLocalTime(&now);
    BeginRender();
    if (m_bInView && m_bShown && m_bEditable) {
        m_btnUp.Show(m_nSelected != FIELD_NONE, FALSE);
        m_btnDown.Show(m_nSelected != FIELD_NONE, FALSE);
        m_btnUp.Render();
        m_btnDown.Render();
        WCHAR text[16];
        const bool hours24 = m_pSkin && m_pSkin->GetSetting(kSettingTimeMode) == 2;
        FormatHour(now.wHour, hours24, text, 16);
        m_btnHour.SetCaption(text, FALSE, nullptr);
        wsprintf(text, u"%02d", now.wMinute);
        m_btnMinute.SetCaption(text, FALSE, nullptr);
        wsprintf(text, u"%02d", now.wSecond);
        m_btnSecond.SetCaption(text, FALSE, nullptr);
        m_btnHour.Render();
        m_btnMinute.Render();
        m_btnSecond.Render();
        // Steps once per frame while the button is held past the long press. As now was copied
        // earlier, the new value appears in the next frame.
        if (m_btnDown.GetState() == CButtonGL::STATE_PRESSED && m_btnDown.IsLongPressed()) StepField(-1);
        if (m_btnUp.GetState() == CButtonGL::STATE_PRESSED && m_btnUp.IsLongPressed()) StepField(+1);
    }
    if (m_bInView && m_bShown) {
        glPushMatrix();
        // Applies the control's scale by hand, since the constructor turned the automatic one off.
        // The pushed matrix keeps it to the face and hands.
        glScalef(m_fFaceScale * m_tfCurrent.sx, m_fFaceScale * m_tfCurrent.sy, m_fFaceScale * m_tfCurrent.sz);
        m_imgFace.SetAlpha(m_fAlpha, FALSE);
        m_imgFace.Render();
        float angles[3];
        HandAngles(now.wHour, now.wMinute, now.wSecond, &angles[0], &angles[1], &angles[2]);
        CImageGL* hands[3] = {&m_imgHour, &m_imgMinute, &m_imgSecond};
        const int fields[3] = {FIELD_HOURS, FIELD_MINUTES, FIELD_SECONDS};
        for (int i = 0; i < 3; ++i) {
            Transform t;
            // Reads the transform back and replaces just the rotation, so the hand's other
            // settings survive.
            hands[i]->GetTransform(&t);
            t.rz = angles[i];
            hands[i]->SetTransform(t);
            // The hand of the field being edited keeps the alpha it already has; the other two
            // follow the control's.
            if (m_nSelected != fields[i]) hands[i]->SetAlpha(m_fAlpha, FALSE);
            hands[i]->Render();
        }
        glPopMatrix();
    }
    EndRender();
}

BOOL CClockGL::OnTouchDown(POINT pt) {
    if (!m_bEditable) return FALSE;
    for (CButtonGL* b : {&m_btnUp, &m_btnDown, &m_btnHour, &m_btnMinute, &m_btnSecond})
        b->OnTouchDown(pt);
    return TRUE;
}

BOOL CClockGL::OnTouchUp(POINT pt) {
    if (!m_bEditable) return FALSE;
    for (CButtonGL* b : {&m_btnUp, &m_btnDown, &m_btnHour, &m_btnMinute, &m_btnSecond})
        b->OnTouchUp(pt);
    if (m_btnUp.HitTest(pt)) {
        StepField(+1);
    } else if (m_btnDown.HitTest(pt)) {
        StepField(-1);
    } else if (m_btnHour.HitTest(pt) || m_btnMinute.HitTest(pt) || m_btnSecond.HitTest(pt)) {
        // The clock is copied when the edit starts and not on a change of field, so minutes
        // already set survive a tap on the hours.
        if (m_nSelected == FIELD_NONE) GetLocalTime(&m_stEdited);
        m_nSelected =
            m_btnHour.HitTest(pt) ? FIELD_HOURS : (m_btnMinute.HitTest(pt) ? FIELD_MINUTES : FIELD_SECONDS);
        SelectField(m_nSelected);
    } else {
        CommitTime();
    }
    return TRUE;
}
