// The root of everything the toolkit draws: placement (size, position, origin, screen rectangle),
// the 3-D transform with its current, start, target and base records, alpha, colour, light colour,
// luminance, the shown/enabled/in-view flags, the parent link and the bookkeeping that tells the
// renderer when the object has stopped moving.
//
// Object space: origin at the screen centre (a child's at its parent's centre), x right, y up, one
// unit = one pixel at z = 0. Screen rectangles: window pixels, origin top-left, y down, right and
// bottom exclusive.
#pragma once

#include <GLES/gl.h>

#include "platform/Types.h"

class CSkinGL;
class CTextureGL;

// Scale x, y, z; rotation x, y, z in degrees; translation x, y, z in pixels.
struct Transform {
    float sx, sy, sz;
    float rx, ry, rz;
    float tx, ty, tz;

    static constexpr Transform Identity() { return {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; }
    // The nine components in record order.
    static constexpr float Transform::*kParts[9] = {&Transform::sx, &Transform::sy, &Transform::sz,
                                                    &Transform::rx, &Transform::ry, &Transform::rz,
                                                    &Transform::tx, &Transform::ty, &Transform::tz};
};
static_assert(sizeof(Transform) == 36);

// Point in window pixels inside a rectangle: left and top inclusive, right and bottom exclusive.
inline bool PointInRectGL(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

class CObjectGL {
  public:
    CObjectGL();
    CObjectGL(const CObjectGL&) = delete;
    CObjectGL& operator=(const CObjectGL&) = delete;

    // Virtual operations in their fixed slot order (shared by every class of the toolkit).
    virtual ~CObjectGL();
    virtual void SetAnimation(int type, CObjectGL* reference);
    virtual void SetAlpha(float alpha, BOOL animate);
    virtual BOOL IsAnimationDone();
    virtual BOOL IsTransformDone();
    virtual void UpdateAlphaFromParent();
    virtual BOOL HitTest(POINT pt);
    virtual void SetEnable(BOOL enabled);
    virtual void SetParent(CObjectGL* parent);
    virtual void SetSkin(CSkinGL* skin);
    virtual void Show(BOOL shown, BOOL animate);
    virtual void SetPos(float x, float y, float z, BOOL animate);
    virtual void SetColor(const GLfloat* colour, BOOL animate);
    virtual void SetLightColor(const GLfloat* colour);
    virtual void Render() = 0;

    // Drawing primitives (static, need a current GL context). Colours are {r, g, b, a}.
    // An untextured w x h rectangle centred at (x, y); null colour = opaque black.
    static void DrawColorRect(float x, float y, float width, float height, const GLfloat* colour);
    // A frame of band width corner around a w x h box centred at (x, y), optionally the stretched
    // centre; null colour = white. envMode: GL_MODULATE or GL_ADD as a float.
    static void DrawTextureNinePatch(CTextureGL* texture, float x, float y, float width, float height,
                                     float corner, const GLfloat* colour, BOOL drawCentre, float envMode,
                                     BOOL drawBottomRow);
    // The built-in frame images: type 1 (TIFF 136) or 2 (TIFF 137); other types draw nothing.
    static void DrawShadowFrame(int type, float x, float y, float width, float height, float corner,
                                const GLfloat* colour, BOOL drawCentre, float envMode);
    // Drops the two frame textures (their GL names belong to the current context); the next
    // DrawShadowFrame loads them again. For a context that goes away (tests).
    static void ReleaseShadowFrames();
    // Show without a fade; shown with animation it flips in about x (from -90 degrees to none).
    static void ShowFlip(CObjectGL* object, BOOL show, BOOL animate);
    // The whole image of the texture into this object's texture-coordinate array, made current.
    void ApplyTexCoords(CTextureGL* texture, float scaleX, float scaleY);
    // The four coordinates ApplyTexCoords uses, in quad order (no GL); false when the texture has
    // no allocation.
    static bool ComputeTexCoords(int width, int height, int allocWidth, int allocHeight, float scaleX,
                                 float scaleY, GLfloat out[8]);

    // Placement.
    void SetOriginPos(float x, float y, float z, BOOL animate);
    void SetSize(SIZE size, BOOL animate);
    void SetSizeWH(int width, int height, BOOL animate);
    void SetScale(float x, float y, float z, BOOL animate);
    void SetUniformScale(float s) { SetScale(s, s, s, FALSE); }
    void SetTransform(const Transform& transform, int tag = 0);
    void AnimateTransformTo(const Transform& transform, int tag = 0);
    void SetBaseTransform(const Transform& transform);
    void GetTransform(Transform* out) const { *out = m_tfCurrent; }
    void GetTargetTransform(Transform* out) const { *out = m_tfTarget; }
    const Transform& GetCurrentTransform() const { return m_tfCurrent; }
    const Transform& GetStartTransform() const { return m_tfStart; }
    const Transform& GetBaseTransform() const { return m_tfBase; }

    float GetAlpha() const { return m_fAlpha; }
    float GetTargetAlpha() const { return m_fTargetAlpha; }
    BOOL IsEnabled() const { return m_bEnabled; }
    void SetLuminance(float value) {
        if (value != m_fLuminance) NoteChanged();
        m_fLuminance = value;
    }
    float GetLuminance() const { return m_fLuminance; }
    void EnableLighting(BOOL flag) {
        if (flag != m_bLighting) NoteChanged();
        m_bLighting = flag;
    }
    void SetInView(BOOL flag) {
        if (flag != m_bInView) NoteChanged();
        m_bInView = flag;
    }
    BOOL IsInView() const { return m_bInView; }
    BOOL IsShown() const { return m_bShown; }
    void SetFollowParentAnimation(BOOL flag) { m_bFollowParentAnimation = flag; }
    BOOL IsFollowParentAnimation() const { return m_bFollowParentAnimation; }
    void AddPendingFrames(int n) {
        if (n) NoteChanged();
        m_nPendingFrames += n;
    }
    int GetPendingFrames() const { return m_nPendingFrames; }
    CObjectGL* GetParent() const { return m_pParent; }
    CSkinGL* GetSkin() const { return m_pSkin; }
    const GLfloat* GetColor() const { return m_color; }
    const GLfloat* GetLightColor() const { return m_lightColor; }
    const GLfloat* GetTargetColor() const { return m_targetColor; }
    float GetParentAlpha() const { return m_fParentAlpha; }

    void GetSize(SIZE* out) const;
    void GetScaledSize(SIZE* out) const;
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    float GetPosX() const { return m_fPosX; }
    float GetPosY() const { return m_fPosY; }
    float GetPosZ() const { return m_fPosZ; }
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginY() const { return m_fOriginY; }
    float GetOriginZ() const { return m_fOriginZ; }
    void GetRect(RECT* out) const { *out = m_rcScreen; }
    const RECT& GetScreenRect() const { return m_rcScreen; }
    const RECT& GetLocalRect() const { return m_rcLocal; }
    BOOL IsOnScreen() const;
    BOOL IsInsideScreen() const;

    // Motion (one step per drawn frame).
    // The per-frame update (no GL): keyframe or interpolation, alpha, size, colour. Returns and
    // stores the still-moving flag.
    BOOL UpdateFrame();
    // UpdateFrame, then translate, rotate x, y, z and (unless disabled) scale the GL matrix.
    void ApplyTransform();
    // UpdateAnimationDone and pop of the GL matrix.
    void EndRender();
    void UpdateAnimationDone();
    // One frame of motion without drawing.
    void StepAnimation();

    void LoadAnimatePath(const Transform* keys, int count, BOOL replace);
    void SetAnimationSteps(int n) { m_nAnimationSteps = n < 1 ? 1 : n; }
    int GetAnimationSteps() const { return m_nAnimationSteps; }
    int GetAnimationType() const { return m_nAnimationType; }
    CObjectGL* GetAnimationReference() const { return m_pAnimationRef; }
    int GetPathCount() const { return m_nPathCount; }
    int GetPathIndex() const { return m_nPathIndex; }
    const Transform* GetPath() const { return m_pAnimatePath; }
    BOOL IsMoving() const { return m_bMoving; }

    // A still picture of a page (CStillCacheGL) may stand for this object only while it does not
    // change: every change of what it shows calls NoteChanged, which counts it unless the object
    // lies in a live subtree, one drawn every frame over the picture (a clock, the status bar,
    // the shared text object that draws every caption).
    void SetLiveContent(BOOL flag) { m_bLiveContent = flag; }
    BOOL IsLiveContent() const { return m_bLiveContent; }
    // True when this object or one of its parents is live.
    BOOL IsInLiveSubtree() const;
    void NoteChanged() const;

  protected:
    CSkinGL* m_pSkin;
    Transform* m_pAnimatePath;
    int m_nPathCount;
    int m_nPathIndex;
    Transform m_tfCurrent;
    Transform m_tfStart;
    Transform m_tfTarget;
    Transform m_tfBase;
    GLfloat* m_pVertices;
    GLfloat* m_pTexCoords;
    GLfloat* m_pBuffer;
    BOOL m_bMoving;
    BOOL m_bTransformDone;
    BOOL m_bAnimationDone;
    BOOL m_bInView;
    int m_nPendingFrames;
    BOOL m_bLighting;
    BOOL m_bPosSet;
    BOOL m_bApplyScale;
    float m_fAlpha;
    float m_fTargetAlpha;
    float m_fStartAlpha;
    float m_fBaseAlpha;
    float m_fBaseScaleX;
    float m_fBaseScaleY;
    float m_fBaseScaleZ;
    float m_fLuminance;
    float m_fPosX;
    float m_fPosY;
    float m_fPosZ;
    float m_fOriginX;
    float m_fOriginY;
    float m_fOriginZ;
    RECT m_rcLocal;
    RECT m_rcScreen;
    int m_nWidth;
    int m_nHeight;
    int m_nStartWidth;
    int m_nStartHeight;
    int m_nTargetWidth;
    int m_nTargetHeight;
    BOOL m_bSizeAnimating;
    BOOL m_bShown;
    BOOL m_bEnabled;
    BOOL m_bFollowParentAnimation;
    CObjectGL* m_pParent;
    POINT m_ptTouchDown;
    GLfloat m_color[4];
    GLfloat m_targetColor[4];
    GLfloat m_startColor[4];
    GLfloat m_lightColor[4];
    float m_fParentAlpha;
    int m_nAnimationSteps;
    int m_nHitOffsetX;
    int m_nHitOffsetY;
    int m_nAnimationType;
    CObjectGL* m_pAnimationRef;
    BOOL m_bLiveContent;
};
