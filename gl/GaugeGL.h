// A round instrument: a dial and a needle turned about the control's centre to the angle of an
// integer value in a range. The needle eases towards a new value over frames; a finger on the
// dial sets the value by its angle.
#pragma once

#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

// Angles in degrees, counter-clockwise from the positive x axis (the needle image points right).
struct GaugeParams {
    int idDial;
    int idNeedle;
    float fStartAngle; // the minimum
    float fEndAngle;   // the maximum
};

class CGaugeGL : public CControlGL {
  public:
    CGaugeGL();
    ~CGaugeGL() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const GaugeParams* params, CSkinGL* skin);
    void SetRange(int minimum, int maximum);
    // Returns the new target angle.
    float SetValue(int value, BOOL animate);

    int GetValue() const { return m_nValue; }
    float GetShownAngle() const { return m_fShownAngle; }
    float GetTargetAngle() const { return m_fTargetAngle; }
    BOOL IsNeedleMoving() const { return m_bMoving; }
    CImageGL& Needle() { return m_imgNeedle; }
    CImageGL& Dial() { return m_imgDial; }

  private:
    // The value under a touch point, or false outside the sweep (widened by 10 degrees each side).
    bool ValueAt(POINT pt, int* value) const;

    CImageGL m_imgDial;
    CImageGL m_imgNeedle;
    int m_nEasingSteps;
    float m_fStartAngle;
    float m_fEndAngle;
    int m_nMin;
    int m_nMax;
    int m_nValue;
    float m_fShownAngle;
    float m_fTargetAngle;
    BOOL m_bMoving;
};
