/*
 * Maps an integer to a needle angle, and the angle of a touch back to an integer. SetValue
 * computes the target angle, Render moves the shown angle towards it frame by frame, and the touch
 * handlers pass the result of ValueAt to SetValue. No notification is sent; the value is read with
 * GetValue. Initialize and SetRange do not turn the needle, so SetValue has to follow them.
 */
#include "gl/GaugeGL.h"

#include <cmath>

#include "gl/SkinGL.h"

CGaugeGL::CGaugeGL()
    : m_nEasingSteps(5), m_fStartAngle(240.0f), m_fEndAngle(-60.0f), m_nMin(0), m_nMax(100), m_nValue(0),
      m_fShownAngle(0.0f), m_fTargetAngle(0.0f), m_bMoving(0) {}

CGaugeGL::~CGaugeGL() = default;

BOOL CGaugeGL::Initialize(int id, CControlGL* parent, const GaugeParams* params, CSkinGL* skin) {
    SetID(id);
    SetSkin(skin);
    AttachTo(parent);
    if (!params) return 0;
    m_imgDial.Initialize(0, this, skin ? skin->GetTexture(params->idDial) : nullptr, nullptr, FALSE);
    m_imgNeedle.Initialize(1, this, skin ? skin->GetTexture(params->idNeedle) : nullptr, nullptr, FALSE);
    m_fStartAngle = params->fStartAngle;
    m_fEndAngle = params->fEndAngle;
    // Without a size of its own the gauge is as large as its dial (its touch area).
    if (m_nWidth == 0 && m_nHeight == 0) SetSizeWH(m_imgDial.GetWidth(), m_imgDial.GetHeight(), FALSE);
    return 1;
}

void CGaugeGL::SetRange(int minimum, int maximum) {
    m_nMin = minimum;
    m_nMax = maximum;
}

float CGaugeGL::SetValue(int value, BOOL animate) {
    if (value > m_nMax) value = m_nMax;
    if (value < m_nMin) value = m_nMin;
    m_nValue = value;
    // An empty range has only the start.
    const float span = static_cast<float>(m_nMax - m_nMin);
    const float part = span != 0.0f ? static_cast<float>(value - m_nMin) / span : 0.0f;
    // With the default angles and range, 25 gives 240 - 0.25 * 300 = 165 degrees, and 50 points
    // straight up at 90.
    const float angle = m_fStartAngle - part * (m_fStartAngle - m_fEndAngle);
    if (animate) {
        m_fTargetAngle = angle;
        // Set here already, so IsAnimationDone is false before the next Render.
        m_bMoving = 1;
    } else {
        m_fShownAngle = m_fTargetAngle = angle;
    }
    return m_fTargetAngle;
}

BOOL CGaugeGL::IsAnimationDone() {
    return CControlGL::IsAnimationDone() && !m_bMoving;
}

void CGaugeGL::Render() {
    if (!m_bShown || !m_bInView) return;
    BeginRender();
    m_imgDial.SetAlpha(m_fAlpha, FALSE);
    m_imgDial.Render();
    if (std::fabs(m_fShownAngle - m_fTargetAngle) > 0.1f) {
        // Covers a fifth of the remaining way per frame: from 240 to 165 the needle goes to 225,
        // then 213. The steps keep shrinking, so the last 0.1 degree is closed by a jump.
        m_fShownAngle += (m_fTargetAngle - m_fShownAngle) / static_cast<float>(m_nEasingSteps);
        m_bMoving = 1;
    } else {
        m_fShownAngle = m_fTargetAngle;
        m_bMoving = 0;
    }
    Transform t;
    m_imgNeedle.GetTransform(&t);
    t.rz = m_fShownAngle;
    m_imgNeedle.SetTransform(t);
    m_imgNeedle.SetAlpha(m_fAlpha, FALSE);
    m_imgNeedle.Render();
    EndRender();
}

bool CGaugeGL::ValueAt(POINT pt, int* value) const {
    const int dx = pt.x - (m_rcScreen.left + m_nWidth / 2);
    const int dy = (m_rcScreen.top + m_nHeight / 2) - pt.y;
    double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    // A touch at -135 degrees becomes 225, inside the default sweep; the lower right keeps its
    // negative angles, which suit the end at -60.
    if (dx < 0 && dy < 0) a += 6.2831850; // the lower-left quadrant counts as 180..270
    const double degrees = a * 57.29578;
    if (!(degrees < m_fStartAngle + 10.0 && degrees > m_fEndAngle - 10.0)) return false;
    // By default 225 degrees gives 15 / 300 = 0.05, so the value 5. Touches in the extra 10
    // degrees can give a value out of range, which SetValue clamps.
    const double part = (m_fStartAngle - degrees) / static_cast<double>(m_fStartAngle - m_fEndAngle);
    *value = m_nMin + static_cast<int>(std::trunc(part * static_cast<double>(m_nMax - m_nMin)));
    return true;
}

BOOL CGaugeGL::OnTouchDown(POINT pt) {
    if (!CObjectGL::HitTest(pt)) return FALSE;
    int value = 0;
    // A press in the gap of the sweep leaves the value alone but is still taken and colours the
    // needle.
    if (ValueAt(pt, &value)) SetValue(value, TRUE);
    static const GLfloat kPressed[4] = {0.4f, 0.4f, 0.0f, 1.0f};
    m_imgNeedle.SetColor(kPressed, TRUE);
    return TRUE;
}

BOOL CGaugeGL::OnTouchMove(POINT pt) {
    if (!CObjectGL::HitTest(pt)) return FALSE;
    int value = 0;
    if (ValueAt(pt, &value)) SetValue(value, TRUE);
    return TRUE;
}

// There is no hit test, so the needle gets its normal colour back wherever the finger lifts.
BOOL CGaugeGL::OnTouchUp(POINT) {
    static const GLfloat kNormal[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_imgNeedle.SetColor(kNormal, TRUE);
    return TRUE;
}
