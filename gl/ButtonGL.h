// The push button of every page: state images (normal, pressed, selected, disabled, a flashing
// overlay), an optional icon pair, a caption and a sub-caption drawn through the shared text
// object, a built-in frame when no image is given, and the touch logic behind press, click, long
// press, hold-repeat, double click and release. The caption may be set from any thread.
#pragma once

#include "gl/ControlGL.h"
#include "gl/ImageGL.h"
#include "platform/Kernel.h"

class CTextureGL;

class CButtonGL : public CControlGL {
  public:
    enum State { STATE_NORMAL = 0, STATE_PRESSED = 1, STATE_SELECTED = 2, STATE_DISABLED = 3 };
    // Press time after which a press is long (ms); click tolerance of the release (pixels).
    static constexpr DWORD kLongPressMs = 600;
    static constexpr int kClickSlop = 50;
    static constexpr int kMaxCaption = 255;

    CButtonGL();
    ~CButtonGL() override;
    BOOL IsAnimationDone() override;
    BOOL HitTest(POINT pt) override;
    void SetEnable(BOOL enabled) override;
    void Show(BOOL shown, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override;

    using CControlGL::Initialize;
    // coords: four (s, t) pairs in quad order, or null for a texture's whole picture.
    BOOL Initialize(int id, CControlGL* parent, CTextureGL* normal, const GLfloat* normalCoords,
                    CTextureGL* pressed, const GLfloat* pressedCoords, CTextureGL* selected,
                    const GLfloat* selectedCoords, CTextureGL* disabled, const GLfloat* disabledCoords);

    void SetCaption(const WCHAR* text, BOOL fit, BOOL* cutOut);
    // The caption as stored; only for the UI thread while no other thread sets it.
    const WCHAR* GetCaption() const { return m_pCaption; }
    void ShowCaption(BOOL flag) {
        if (flag != m_bShowCaption) NoteChanged();
        m_bShowCaption = flag;
    }
    void SetSubCaption(const WCHAR* text);
    const WCHAR* GetSubCaption() const { return m_pSubCaption; }
    void SetCaptionSize(int x, int y);
    void SetSubCaptionSize(int size);
    void SetCaptionAlign(int code, float offsetX, float offsetY);
    void SetSubCaptionAlign(int code, float offsetX, float offsetY);
    void SetCaptionColor(const GLfloat* normal, const GLfloat* pressedSelected);
    void SetCaptionFontMode(int mode) {
        if (mode != m_nCaptionFontMode) NoteChanged();
        m_nCaptionFontMode = mode;
    }
    void SetCaptionBackground(CTextureGL* texture) {
        if (texture != m_pCaptionBackground) NoteChanged();
        m_pCaptionBackground = texture;
    }
    void SetNormalColor(const GLfloat* colour);
    void SetIconPos(float x, float y);
    void SetIcon(CImageGL* icon, CImageGL* icon2, float x, float y);
    void SetIconScale(float x, float y) {
        NoteChanged();
        m_fIconScaleX = x;
        m_fIconScaleY = y;
    }
    void SetIconPressShift(BOOL flag) { m_bIconPressShift = flag; }
    void ShowBackground(BOOL flag) {
        if (flag != m_bShowBackground) NoteChanged();
        m_bShowBackground = flag;
    }
    BOOL HasImage() const { return m_imgNormal.HasTexture(); }
    void SetHitScale(float x, float y);
    void SetHitRect(const RECT* rect);
    void SetClickAnimation(BOOL flag) { m_bClickAnimation = flag; }
    void SetAutoRepeat(BOOL flag) { m_bAutoRepeat = flag; }
    void SetLongPressNotify(BOOL flag) { m_bLongPressNotify = flag; }
    void SetPressNotify(BOOL flag) { m_bPressNotify = flag; }
    void SetReleaseNotify(BOOL flag) { m_bReleaseNotify = flag; }
    BOOL IsLongPressed() const { return m_bLongPressReached; }
    void ClearLongPress() {
        m_dwHeldTime = 0;
        m_bLongPressReached = 0;
    }
    BOOL IsSelected() const { return m_bSelected; }
    int GetState() const { return m_nState; }
    void SetState(int state, BOOL animate);
    void SetOverlayImage(BOOL show, CTextureGL* texture, int width, int height);
    void SetTag(int value) { m_nTag = value; }
    int GetTag() const { return m_nTag; }
    // The size the state images were made for; a different current size draws them as nine-patches.
    void SetLayoutSize(int width, int height) {
        NoteChanged();
        m_nLayoutWidth = width;
        m_nLayoutHeight = height;
    }
    DWORD GetHeldTime() const { return m_dwHeldTime; }

    CImageGL& NormalImage() { return m_imgNormal; }
    CImageGL& PressedImage() { return m_imgPressed; }
    CImageGL& SelectedImage() { return m_imgSelected; }
    CImageGL& DisabledImage() { return m_imgDisabled; }
    CImageGL& OverlayImage() { return m_imgOverlay; }

  private:
    float FontBase() const { return m_nCaptionFontMode == 1 ? 32.0f : 64.0f; }
    // The transform jumps to the current one scaled to base + 0.2 (pressed look without an image).
    void JumpToPressedScale();
    void ReturnToBaseScale(BOOL animate);
    // Eleven keys around the current position; scale (peak - step x |i - 5|) x base on the axes asked.
    void LoadBounce(float peak, float step, bool scaleY);
    void MoveIcons(float x, float y);
    void DrawStateImage(CImageGL& image, float luminance, float alpha, const GLfloat* resizedColour,
                        float envMode);
    void DrawBackground();
    // One caption line through the text object; returns its extent.
    void DrawCaptionText(const WCHAR* text, int sizeX, int sizeY, int align, float offsetX, float offsetY,
                         float lowerBy, float alpha, bool sub);
    void RunPendingNotify();

    CRITICAL_SECTION m_csCaption;
    CTextureGL* m_pCaptionBackground;
    CImageGL m_imgNormal;
    CImageGL m_imgPressed;
    CImageGL m_imgSelected;
    CImageGL m_imgDisabled;
    CImageGL m_imgOverlay;
    int m_nState;
    DWORD m_dwHeldTime;
    DWORD m_dwTouchDownTime;
    WCHAR* m_pCaption;
    WCHAR* m_pSubCaption;
    BOOL m_bShowCaption;
    int m_nCaptionAlign;
    int m_nSubCaptionAlign;
    float m_fDownPosX;
    float m_fDownPosY;
    POINT m_ptDown;
    int m_nCaptionSizeX;
    int m_nCaptionSizeY;
    int m_nSubCaptionSizeX;
    int m_nSubCaptionSizeY;
    GLfloat m_normalColor[4];
    GLfloat m_captionColor[4];
    GLfloat m_captionColorPressed[4];
    CImageGL* m_pIcon;
    CImageGL* m_pIcon2;
    BOOL m_bClickAnimation;
    BOOL m_bBounceRunning;
    BOOL m_bShowBackground;
    BOOL m_bSelected;
    BOOL m_bLongPressReached;
    BOOL m_bPressTracking;
    BOOL m_bIconPressShift;
    int m_nCaptionFontMode;
    int m_nLayoutWidth;
    int m_nLayoutHeight;
    float m_fIconScaleX;
    float m_fIconScaleY;
    float m_fCaptionOffsetX;
    float m_fCaptionOffsetY;
    float m_fSubCaptionOffsetX;
    float m_fSubCaptionOffsetY;
    float m_fIconOffsetX;
    float m_fIconOffsetY;
    float m_fHitScaleX;
    float m_fHitScaleY;
    BOOL m_bHitScaleOff;
    BOOL m_bHitRectOff;
    RECT m_rcHit;
    BOOL m_bAutoRepeat;
    BOOL m_bLongPressNotify;
    BOOL m_bPressNotify;
    BOOL m_bReleaseNotify;
    BOOL m_bOverlayShown;
    int m_nTag;
};
