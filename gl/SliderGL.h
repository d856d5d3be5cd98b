// The slider and progress-bar control: a track, an optional filled part up to the thumb, a
// draggable thumb and two optional step buttons beyond the ends. It keeps an integer value in a
// range, places the thumb from the value and the value from touches, and reports a changed value
// with NOTIFY_VALUE_CHANGED. Orientations: 0 horizontal from the start, 1 horizontal centred,
// 2 vertical from the start, 3 vertical centred; a switch mode makes it a two-position toggle.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

class CTextureGL;

// Parameter block of CSliderGL::Initialize (13 int32 words).
struct SliderParams {
    int32_t idTrackTexture;
    int32_t idFillTexture;
    int32_t idThumbTexture;
    int32_t reserved3;
    int32_t reserved4;
    int32_t width;
    int32_t height;
    int32_t stepButtons;
    int32_t plainTrack;
    int32_t plainFill;
    int32_t hideTrack;
    int32_t orientation;
    int32_t switchMode;
};
static_assert(sizeof(SliderParams) == 13 * 4);

class CSliderGL : public CControlGL {
  public:
    // Step buttons hide this long after their last use when auto-hide is on (ms).
    static constexpr DWORD kAutoHideMs = 5000;

    CSliderGL();
    ~CSliderGL() override;
    BOOL IsAnimationDone() override;
    BOOL HitTest(POINT pt) override;
    void SetEnable(BOOL enabled) override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const SliderParams* params, CSkinGL* skin);

    void SetRange(int minimum, int maximum);
    void SetValue(int value, BOOL notify);
    int GetValue() const { return m_nValue; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    void StepValue(int delta);
    void SetThumbRatio(float ratio, BOOL minimum);
    void ShowValueText(BOOL flag) { m_bShowValueText = flag; }
    void ShowThumb(BOOL flag) { m_bShowThumb = flag; }
    void SetTrackStretch(BOOL flag) { m_bTrackStretch = flag; }
    void SetNotifyOnDrag(BOOL flag) { m_bNotifyOnDrag = flag; }
    void SetThumbOnlyTouch(BOOL flag) { m_bThumbOnlyTouch = flag; }
    void SetFillColor(const GLfloat* rgba);
    void SetAutoHideButtons(BOOL flag);

    int GetOrientation() const { return m_nOrientation; }
    BOOL HasStepButtons() const { return m_bStepButtons; }
    BOOL IsSwitchMode() const { return m_bSwitchMode; }
    BOOL IsThumbRatioMode() const { return m_bThumbRatio; }
    float GetThumbScale() const { return m_fThumbScale; }
    BOOL IsNotifyPendingValue() const { return m_bNotifyPendingValue; }
    const RECT& GetTouchRect() const { return m_rcTouch; }
    CButtonGL& Thumb() { return m_thumb; }
    CButtonGL& PlusButton() { return m_btnPlus; }
    CButtonGL& MinusButton() { return m_btnMinus; }
    CTextureGL* GetTrackTexture() const { return m_pTrackTexture; }

    // The thumb position for a value (object space of the slider) and the value a touch at a window
    // point gives, as Render and the touch handlers use them. ValueFromPoint returns false (and
    // leaves the value alone) when the slider has no length to measure along.
    POINT ThumbPosFor(int value) const;
    bool ValueFromPoint(POINT pt, int* value) const;

  private:
    // Thumb length along the track: its width (horizontal) or height (vertical), times the thumb
    // scale when scaled.
    int ThumbLength(bool scaled) const;
    void PlaceThumb();
    void ShowStepButtons(BOOL show);
    void DrawTrack(const GLfloat* colour);
    void DrawThumb(const GLfloat* colour);
    void DrawValueText();
    void DrawStepButtons();

    CButtonGL m_thumb;
    float m_fThumbScale;
    int m_nValue;
    int m_nMin;
    int m_nMax;
    int m_nOrientation;
    BOOL m_bStepButtons;
    BOOL m_bPlainTrack;
    BOOL m_bPlainFill;
    BOOL m_bShowValueText;
    BOOL m_bAutoHideButtons;
    BOOL m_bShowTrack;
    BOOL m_bShowThumb;
    DWORD m_dwLastButtonUse;
    BOOL m_bTrackStretch;
    BOOL m_bThumbRatio;
    BOOL m_bSwitchMode;
    RECT m_rcTouch;
    BOOL m_bNotifyPendingValue;
    CTextureGL* m_pTrackTexture;
    CTextureGL* m_pFillTexture;
    CButtonGL m_btnPlus;
    CButtonGL m_btnMinus;
    CImageGL m_imgPlusIcon;
    CImageGL m_imgMinusIcon;
    GLfloat m_fillColor[4];
    BOOL m_bNotifyOnDrag;
    BOOL m_bThumbOnlyTouch;
};
