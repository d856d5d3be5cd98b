// A square pad on which one knob stands for balance (x, left/right) and fader (y, rear/front),
// each -10..10. The knob follows a finger dragged over the pad; four arrow buttons step a value by
// one; two guide lines cross at the knob. A user's change is reported as NOTIFY_VALUE_CHANGED with
// wPara = balance << 16 | (fader & 0xFFFF).
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

class CFaderBalanceGL : public CControlGL {
  public:
    CFaderBalanceGL();
    ~CFaderBalanceGL() override;
    BOOL IsAnimationDone() override;
    BOOL HitTest(POINT pt) override;
    void SetEnable(BOOL enable) override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject);
    void SetMargin(int margin) { m_nMargin = margin; }
    // The ranges of both axes (the default is -10..10 each); the knob moves inside them.
    void SetRange(int minX, int maxX, int minY, int maxY);
    // From touch-down to the end of the touch-up handling (arrow steps included).
    BOOL IsTouched() const { return m_bDragging; }
    void SetValue(int x, int y, BOOL notify);
    void SetBalance(int x) { SetValue(x, m_nY, FALSE); }
    void SetFade(int y) { SetValue(m_nX, y, FALSE); }

    int GetBalance() const { return m_nX; }
    int GetFade() const { return m_nY; }
    BOOL IsChanged() const { return m_bChanged; }
    CImageGL& Knob() { return m_imgKnob; }
    CButtonGL& UpButton() { return m_btnUp; }
    CButtonGL& DownButton() { return m_btnDown; }
    CButtonGL& RightButton() { return m_btnRight; }
    CButtonGL& LeftButton() { return m_btnLeft; }

  private:
    CImageGL m_imgUp;
    CImageGL m_imgDown;
    CImageGL m_imgRight;
    CImageGL m_imgLeft;
    CButtonGL m_btnUp;
    CButtonGL m_btnDown;
    CButtonGL m_btnRight;
    CButtonGL m_btnLeft;
    CImageGL m_imgKnob;
    CImageGL m_imgGuideH;
    CImageGL m_imgGuideV;
    BOOL m_bChanged;
    BOOL m_bArrowPressed;
    BOOL m_bEnabledPad;
    int m_nMinX;
    int m_nMinY;
    int m_nMaxX;
    int m_nMaxY;
    int m_nX;
    int m_nY;
    int m_nMargin;
    BOOL m_bDragging;
};
