/*
 * Holds an object's placement and moves its transform, alpha, size and colour towards their
 * targets, one step per drawn frame. The setters write a target, and with animation they keep the
 * current value and record it as the start; without animation the value jumps. UpdateFrame then
 * takes one step from the key path or by interpolation and stores whether something still moves. A
 * drawn object pushes the GL matrix, calls ApplyTransform, draws and calls EndRender, which turns
 * that moving flag into the done flags. Changes of the picture are reported through NoteChanged,
 * so that a cached still picture is not kept past them.
 */
#include "gl/ObjectGL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gl/Animation.h"
#include "gl/ScreenMetrics.h"
#include "gl/StillCacheGL.h"
#include "gl/TextureGL.h"
#include "platform/Log.h"

namespace {

void CopyColor(GLfloat* dst, const GLfloat* src) {
    std::memcpy(dst, src, 4 * sizeof(GLfloat));
}

// Compares bytes, so 0.0 and -0.0 count as different. The callers use the result just to decide on
// NoteChanged, where a false difference costs one extra count.
bool SameColor(const GLfloat* a, const GLfloat* b) {
    return std::memcmp(a, b, 4 * sizeof(GLfloat)) == 0;
}

// A byte comparison works because the record is nine floats without padding, which the size
// assertion in the header guarantees.
bool SameTransform(const Transform& a, const Transform& b) {
    return std::memcmp(&a, &b, sizeof(Transform)) == 0;
}

} // namespace

// A new object is at rest: all four transforms are identity and both done flags are set. m_bPosSet
// is 0, so the first SetPos also defines the origin.
CObjectGL::CObjectGL()
    : m_pSkin(nullptr), m_pAnimatePath(nullptr), m_nPathCount(0), m_nPathIndex(0),
      m_tfCurrent(Transform::Identity()), m_tfStart(Transform::Identity()), m_tfTarget(Transform::Identity()),
      m_tfBase(Transform::Identity()), m_pVertices(nullptr), m_pTexCoords(nullptr), m_pBuffer(nullptr),
      m_bMoving(0), m_bTransformDone(1), m_bAnimationDone(1), m_bInView(1), m_nPendingFrames(0),
      m_bLighting(0), m_bPosSet(0), m_bApplyScale(1), m_fAlpha(1.0f), m_fTargetAlpha(1.0f),
      m_fStartAlpha(1.0f), m_fBaseAlpha(1.0f), m_fBaseScaleX(1.0f), m_fBaseScaleY(1.0f), m_fBaseScaleZ(1.0f),
      m_fLuminance(1.0f), m_fPosX(0), m_fPosY(0), m_fPosZ(0), m_fOriginX(0), m_fOriginY(0),
      m_fOriginZ(0), m_rcLocal{0, 0, 0, 0}, m_rcScreen{0, 0, 0, 0}, m_nWidth(0), m_nHeight(0),
      m_nStartWidth(0), m_nStartHeight(0), m_nTargetWidth(0), m_nTargetHeight(0), m_bSizeAnimating(0),
      m_bShown(1), m_bEnabled(1), m_bFollowParentAnimation(1),
      m_pParent(nullptr), m_ptTouchDown{0, 0}, m_color{0, 0, 0, 1}, m_targetColor{0, 0, 0, 1},
      m_startColor{0, 0, 0, 1}, m_lightColor{1, 1, 1, 1}, m_fParentAlpha(1.0f), m_nAnimationSteps(15),
      m_nHitOffsetX(0), m_nHitOffsetY(0), m_nAnimationType(0), m_pAnimationRef(nullptr), m_bLiveContent(0) {}

// The walk starts at the object itself and ends at the first live one, so the cost is at most the
// depth of the parent chain.
BOOL CObjectGL::IsInLiveSubtree() const {
    for (const CObjectGL* o = this; o; o = o->m_pParent)
        if (o->m_bLiveContent) return TRUE;
    return FALSE;
}

void CObjectGL::NoteChanged() const {
    if (!IsInLiveSubtree()) stillgl::NoteChange();
}

// The four arrays belong to the object and may be null. Skin, parent and animation reference are
// borrowed and stay untouched.
CObjectGL::~CObjectGL() {
    delete[] m_pAnimatePath;
    delete[] m_pVertices;
    delete[] m_pTexCoords;
    delete[] m_pBuffer;
}

// The clamped value is also kept as the base alpha, which is what Show returns to after the object
// was hidden.
void CObjectGL::SetAlpha(float alpha, BOOL animate) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (alpha != m_fTargetAlpha || alpha != m_fBaseAlpha ||
        (!animate && (alpha != m_fAlpha || alpha != m_fStartAlpha)) || (animate && m_fStartAlpha != m_fAlpha))
        NoteChanged();
    m_fTargetAlpha = alpha;
    m_fBaseAlpha = alpha;
    if (animate) {
        m_fStartAlpha = m_fAlpha;
    } else {
        m_fAlpha = alpha;
        m_fStartAlpha = alpha;
    }
}

// Pending frames keep an enabled object unfinished after its motion has stopped. A disabled object
// reports done even in mid-motion.
BOOL CObjectGL::IsAnimationDone() {
    return (m_bAnimationDone && m_nPendingFrames == 0) || !m_bEnabled;
}

BOOL CObjectGL::IsTransformDone() {
    return m_bTransformDone;
}

// Takes a copy, so a later fade of the parent is seen here only after another call. Without a
// parent the last value stays.
void CObjectGL::UpdateAlphaFromParent() {
    if (m_pParent) m_fParentAlpha = m_pParent->GetAlpha();
}

// Tests the rectangle SetPos computed last. SetPos stores the destination at once, so during an
// animated move the object is hit where it will arrive, not where it is drawn.
BOOL CObjectGL::HitTest(POINT pt) {
    return PointInRectGL(m_rcScreen, pt) && m_bShown && m_bEnabled;
}

void CObjectGL::SetEnable(BOOL enabled) {
    if (enabled != m_bEnabled) NoteChanged();
    m_bEnabled = enabled;
}

// The screen rectangle is not recomputed here; it takes in the new parent chain at the next
// SetPos.
void CObjectGL::SetParent(CObjectGL* parent) {
    if (parent != m_pParent) NoteChanged();
    if (parent && parent != m_pParent) m_fParentAlpha = parent->GetAlpha();
    m_pParent = parent;
}

void CObjectGL::SetSkin(CSkinGL* skin) {
    m_pSkin = skin;
}

void CObjectGL::Show(BOOL shown, BOOL animate) {
    // Reduced to 0 or 1 so that two different non-zero values count as the same state.
    shown = shown ? 1 : 0;
    // A repeated call returns here and leaves a running fade alone.
    if (shown == (m_bShown ? 1 : 0)) return;
    NoteChanged();
    m_bShown = shown;
    // m_fBaseAlpha is left as it is when hiding, so an object with alpha 0.6 fades to 0 and later
    // comes back to 0.6.
    m_fTargetAlpha = shown ? m_fBaseAlpha : 0.0f;
    if (animate) {
        m_fStartAlpha = m_fAlpha;
        m_bAnimationDone = 0;
    } else {
        m_fAlpha = m_fTargetAlpha;
        m_fStartAlpha = m_fTargetAlpha;
    }
}

// Stores the position, computes both rectangles for the destination at once and then either jumps
// or starts a move. The rectangles depend on size, current scale and the parents' positions, so a
// change of one of these shows up in them only after another call.
void CObjectGL::SetPos(float x, float y, float z, BOOL animate) {
    const Transform before = m_tfCurrent, beforeTarget = m_tfTarget;
    const RECT beforeRect = m_rcScreen;
    Transform work = m_tfTarget;
    // The first placement becomes the origin; later calls move the object without touching it.
    if (!m_bPosSet) {
        m_bPosSet = 1;
        m_fOriginX = x;
        m_fOriginY = y;
        m_fOriginZ = z;
    }
    m_fPosX = x;
    m_fPosY = y;
    m_fPosZ = z;
    work.tx = x;
    work.ty = y;
    // With z = 0 the target keeps the depth it had, although m_fPosZ becomes 0.
    if (z != 0.0f) work.tz = z;

    // The current scale is used, not the target one: during an animated scale the rectangle keeps
    // the size from the moment of this call.
    const int sw = RoundFloat(static_cast<float>(m_nWidth) * m_tfCurrent.sx);
    const int sh = RoundFloat(static_cast<float>(m_nHeight) * m_tfCurrent.sy);
    const int W = ScreenMetrics::Width();
    const int H = ScreenMetrics::Height();
    // Converts from centre origin, y up, to top-left origin, y down. On an 800 x 480 screen a 100
    // x 40 object at (50, 20) gets left 400 - 50 + 50 = 400 and top 240 - 20 - 20 = 200, so right
    // is 500 and bottom 240.
    m_rcLocal.left = static_cast<LONG>(static_cast<float>(W / 2 - sw / 2) + x);
    m_rcLocal.top = static_cast<LONG>(static_cast<float>(H / 2 - sh / 2) - y);
    m_rcLocal.right = m_rcLocal.left + sw;
    m_rcLocal.bottom = m_rcLocal.top + sh;
    m_rcScreen = m_rcLocal;
    bool scaled = false;
    for (const CObjectGL* a = m_pParent; a && !scaled; a = a->m_pParent)
        scaled = a->m_fBaseScaleX != 1.0f || a->m_fBaseScaleY != 1.0f;
    if (scaled) {
        // A scaled container draws its children scaled about its own position: so is the place
        // they are touched and culled at.
        float cx = x, cy = y, hw = static_cast<float>(sw) / 2, hh = static_cast<float>(sh) / 2;
        // Goes from the nearest parent outwards, each step moving the centre into that parent's
        // own surroundings, so the order matters. A child at x = 10 with half width 10 in a parent
        // at x = 100 with scale 2 gets centre 100 + 2 * 10 = 120 and half width 20.
        for (const CObjectGL* a = m_pParent; a; a = a->m_pParent) {
            cx = a->m_fPosX + a->m_fBaseScaleX * cx;
            cy = a->m_fPosY + a->m_fBaseScaleY * cy;
            hw *= a->m_fBaseScaleX;
            hh *= a->m_fBaseScaleY;
        }
        m_rcScreen.left = static_cast<LONG>(static_cast<float>(W / 2) + cx - hw);
        m_rcScreen.right = static_cast<LONG>(static_cast<float>(W / 2) + cx + hw);
        m_rcScreen.top = static_cast<LONG>(static_cast<float>(H / 2) - cy - hh);
        m_rcScreen.bottom = static_cast<LONG>(static_cast<float>(H / 2) - cy + hh);
    } else {
        // Without scaling, adding up the parents' offsets is enough. Each offset is cut to whole
        // pixels separately, and y changes sign: a parent at (10.7, 5.2) moves the rectangle by 10
        // and -5.
        for (const CObjectGL* a = m_pParent; a; a = a->m_pParent) {
            const LONG dx = static_cast<LONG>(a->m_fPosX);
            const LONG dy = -static_cast<LONG>(a->m_fPosY);
            m_rcScreen.left += dx;
            m_rcScreen.right += dx;
            m_rcScreen.top += dy;
            m_rcScreen.bottom += dy;
        }
    }

    if (animate) {
        m_tfTarget = work;
        // Starting from the current transform lets a new target take over in mid-motion without a
        // jump.
        m_tfStart = m_tfCurrent;
        m_bAnimationDone = 0;
        m_bTransformDone = 0;
    } else {
        m_tfTarget = work;
        m_tfCurrent = work;
        m_tfStart = work;
    }
    if (animate || !SameTransform(before, m_tfCurrent) || !SameTransform(beforeTarget, m_tfTarget) ||
        std::memcmp(&beforeRect, &m_rcScreen, sizeof(RECT)) != 0)
        NoteChanged();
}

// The object is shown without a fade, turned by -90 degrees about x and then animated to no
// rotation. From rx = 0 with 15 steps that is 6 degrees per frame. The target scale in x and y is
// 1, whatever it was before.
void CObjectGL::ShowFlip(CObjectGL* object, BOOL show, BOOL animate) {
    if (!object) return;
    object->Show(show, FALSE);
    if (!show || !animate) return;
    Transform t = object->m_tfCurrent;
    t.rx -= 90.0f;
    object->SetTransform(t);
    t.sx = t.sy = 1.0f;
    t.rx = t.ry = t.rz = 0.0f;
    object->AnimateTransformTo(t);
}

void CObjectGL::SetColor(const GLfloat* colour, BOOL animate) {
    if (!colour) return;
    if (animate || !SameColor(colour, m_color) || !SameColor(colour, m_targetColor)) NoteChanged();
    if (animate) {
        CopyColor(m_startColor, m_color);
        CopyColor(m_targetColor, colour);
        m_bAnimationDone = 0;
    } else {
        CopyColor(m_color, colour);
        CopyColor(m_targetColor, colour);
        CopyColor(m_startColor, colour);
    }
}

void CObjectGL::SetLightColor(const GLfloat* colour) {
    if (!colour) return;
    if (!SameColor(colour, m_lightColor)) NoteChanged();
    CopyColor(m_lightColor, colour);
}

void CObjectGL::SetOriginPos(float x, float y, float z, BOOL animate) {
    m_fOriginX = x;
    m_fOriginY = y;
    m_fOriginZ = z;
    SetPos(x, y, z, animate);
}

void CObjectGL::SetSize(SIZE size, BOOL animate) {
    SetSizeWH(size.cx, size.cy, animate);
}

// With animation the size moves in UpdateFrame. The rectangles are not updated here; SetPos does
// that.
void CObjectGL::SetSizeWH(int width, int height, BOOL animate) {
    if (animate || width != m_nWidth || height != m_nHeight || width != m_nTargetWidth ||
        height != m_nTargetHeight)
        NoteChanged();
    if (animate) {
        m_nStartWidth = m_nWidth;
        m_nStartHeight = m_nHeight;
        m_nTargetWidth = width;
        m_nTargetHeight = height;
        m_bAnimationDone = 0;
    } else {
        m_nWidth = m_nStartWidth = m_nTargetWidth = width;
        m_nHeight = m_nStartHeight = m_nTargetHeight = height;
    }
    // Set without animation too: the next UpdateFrame finds both sides at their targets, adds two
    // pending frames and clears the flag, so IsAnimationDone is held back for those frames.
    m_bSizeAnimating = 1;
}

void CObjectGL::SetScale(float x, float y, float z, BOOL animate) {
    if (animate || x != m_fBaseScaleX || y != m_fBaseScaleY || z != m_fBaseScaleZ || x != m_tfCurrent.sx ||
        y != m_tfCurrent.sy || z != m_tfCurrent.sz)
        NoteChanged();
    m_fBaseScaleX = x;
    m_fBaseScaleY = y;
    m_fBaseScaleZ = z;
    m_tfTarget.sx = x;
    m_tfTarget.sy = y;
    m_tfTarget.sz = z;
    if (animate) {
        m_tfStart = m_tfCurrent;
        m_bAnimationDone = 0;
        m_bTransformDone = 0;
    } else {
        // Must precede SetPos below, which takes the rectangle's size from the current scale.
        m_tfCurrent = m_tfTarget;
        m_tfStart = m_tfTarget;
    }
    // SetPos is called just to recompute the rectangles. Restoring the flag keeps this from
    // counting as the first placement, so a later real one still sets the origin.
    const BOOL posSet = m_bPosSet;
    SetPos(m_fPosX, m_fPosY, m_fPosZ, animate);
    m_bPosSet = posSet;
}

// Position fields and rectangles stay unchanged. If a key path is still playing, its next key
// overwrites this transform.
void CObjectGL::SetTransform(const Transform& transform, int) {
    if (!SameTransform(transform, m_tfCurrent) || !SameTransform(transform, m_tfTarget)) NoteChanged();
    m_tfCurrent = m_tfStart = m_tfTarget = transform;
}

void CObjectGL::AnimateTransformTo(const Transform& transform, int) {
    NoteChanged();
    m_tfTarget = transform;
    m_tfStart = m_tfCurrent;
    m_bAnimationDone = 0;
    m_bTransformDone = 0;
}

// The rotation of the base is also the resting rotation SetAnimation returns to for ANIM_NONE.
void CObjectGL::SetBaseTransform(const Transform& transform) {
    if (!SameTransform(transform, m_tfBase) || !SameTransform(transform, m_tfCurrent) ||
        !SameTransform(transform, m_tfTarget))
        NoteChanged();
    m_tfBase = m_tfTarget = m_tfCurrent = m_tfStart = transform;
}

void CObjectGL::GetSize(SIZE* out) const {
    out->cx = m_nWidth;
    out->cy = m_nHeight;
}

// Uses the base scale, so the result does not vary while a scale animation runs.
void CObjectGL::GetScaledSize(SIZE* out) const {
    out->cx = RoundFloat(static_cast<float>(m_nWidth) * m_fBaseScaleX);
    out->cy = RoundFloat(static_cast<float>(m_nHeight) * m_fBaseScaleY);
}

// Clips the rectangle to the screen and asks whether something is left. An empty rectangle, or one
// that just touches an edge, is off screen.
BOOL CObjectGL::IsOnScreen() const {
    const LONG W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const LONG l = m_rcScreen.left > 0 ? m_rcScreen.left : 0;
    const LONG t = m_rcScreen.top > 0 ? m_rcScreen.top : 0;
    const LONG r = m_rcScreen.right < W ? m_rcScreen.right : W;
    const LONG b = m_rcScreen.bottom < H ? m_rcScreen.bottom : H;
    return l < r && t < b;
}

BOOL CObjectGL::IsInsideScreen() const {
    return m_rcScreen.left >= 0 && m_rcScreen.top >= 0 && m_rcScreen.right <= ScreenMetrics::Width() &&
           m_rcScreen.bottom <= ScreenMetrics::Height();
}

BOOL CObjectGL::UpdateFrame() {
    // Counted down before the size part below may add frames, so those last beyond this call.
    if (--m_nPendingFrames < 0) m_nPendingFrames = 0;
    bool finished = true;

    // A key path takes precedence over interpolation and gives one key per call. Current, start
    // and target all take the key, so after the last one the object rests there. With three keys
    // the first two calls report motion and the third does not, unless alpha, size or colour still
    // move.
    if (m_pAnimatePath && m_nPathIndex < m_nPathCount) {
        m_tfTarget = m_tfCurrent = m_tfStart = m_pAnimatePath[m_nPathIndex];
        ++m_nPathIndex;
        if (m_nPathIndex < m_nPathCount) finished = false;
    } else {
        const float steps = static_cast<float>(m_nAnimationSteps);
        for (float Transform::*part : Transform::kParts) {
            float& cur = m_tfCurrent.*part;
            const float target = m_tfTarget.*part;
            if (std::fabs(static_cast<double>(cur) - static_cast<double>(target)) >
                static_cast<double>(0.01f)) {
                // The step is a fixed share of the whole distance, which gives even speed: from 0
                // to 30 in 15 steps is 2 per frame. SetAnimationSteps keeps the divisor at 1 or
                // more.
                const float step = (target - m_tfStart.*part) / steps;
                const float next = cur + step;
                // A step of zero or away from the target would never settle, one that passes it would
                // run away: the value then takes the target.
                const bool towards = step != 0.0f && (step > 0.0f) == (target > cur);
                const bool passes = (target - cur > 0.0f) != (target - next > 0.0f);
                cur = (!towards || passes) ? target : next;
                finished = false;
            } else {
                cur = target;
            }
        }
    }

    // Each frame covers a share of the remaining distance, a sixth when rising and a quarter when
    // falling: 1 to 0 goes 0.75, 0.5625 and so on. Such a sequence never arrives by itself, so the
    // last 0.05 is taken at once.
    if (std::fabs(static_cast<double>(m_fAlpha) - static_cast<double>(m_fTargetAlpha)) >
        static_cast<double>(0.05f)) {
        const float factor = m_fTargetAlpha > m_fAlpha ? 0.16666667f : 0.25f;
        m_fAlpha = m_fAlpha + (m_fTargetAlpha - m_fAlpha) * factor;
        finished = false;
    } else {
        m_fAlpha = m_fTargetAlpha;
    }

    if (m_bSizeAnimating) {
        bool widthDone = false;
        // The snap distance covers a full step of 10, so a side cannot swing around its target. A
        // width going from 100 to 125 takes the values 110, 120 and 125.
        if (std::abs(m_nTargetWidth - m_nWidth) < 11) {
            m_nWidth = m_nTargetWidth;
            ++m_nPendingFrames;
            widthDone = true;
        } else {
            m_nWidth += (m_nTargetWidth - m_nStartWidth < 1) ? -10 : 10;
            finished = false;
        }
        if (std::abs(m_nTargetHeight - m_nHeight) < 11) {
            m_nHeight = m_nTargetHeight;
            ++m_nPendingFrames;
            // Both sides must have arrived: a height that arrives first must not freeze the width.
            if (widthDone) m_bSizeAnimating = 0;
        } else {
            m_nHeight += (m_nTargetHeight - m_nStartHeight < 1) ? -10 : 10;
            finished = false;
        }
    }

    for (int i = 0; i < 4; ++i) {
        if (std::fabs(static_cast<double>(m_color[i]) - static_cast<double>(m_targetColor[i])) >
            static_cast<double>(0.05f)) {
            // Channels move at a fixed rate, with the direction taken from start to target. From
            // 0.2 to 0.32 the values are 0.25, 0.30 and then the target, as less than 0.05 is
            // left.
            m_color[i] += (m_targetColor[i] - m_startColor[i] > 0.0f) ? 0.05f : -0.05f;
            finished = false;
        } else {
            m_color[i] = m_targetColor[i];
        }
    }

    // A step of motion, and the last one that lands on the target, change the picture.
    if (!finished || m_bMoving) NoteChanged();
    // Assigned after the test above, which needs the flag of the previous frame to notice the
    // landing.
    m_bMoving = finished ? 0 : 1;
    return m_bMoving;
}

// Advances the motion as well as the matrix, so a second call in one frame would double the speed.
// GL applies the last call first to a vertex: scale, then rotation about z, y and x, then
// translation.
void CObjectGL::ApplyTransform() {
    UpdateFrame();
    glTranslatef(m_tfCurrent.tx, m_tfCurrent.ty, m_tfCurrent.tz);
    glRotatef(m_tfCurrent.rx, 1.0f, 0.0f, 0.0f);
    glRotatef(m_tfCurrent.ry, 0.0f, 1.0f, 0.0f);
    glRotatef(m_tfCurrent.rz, 0.0f, 0.0f, 1.0f);
    if (m_bApplyScale) glScalef(m_tfCurrent.sx, m_tfCurrent.sy, m_tfCurrent.sz);
}

// Both flags come from the one moving flag, so IsTransformDone also waits for alpha, size and
// colour. Call it after UpdateFrame: straight after a setter the moving flag may still be 0 and
// the motion would count as done before it began.
void CObjectGL::UpdateAnimationDone() {
    m_bAnimationDone = !m_bMoving;
    m_bTransformDone = !m_bMoving;
}

// The pop belongs to a glPushMatrix the caller made before ApplyTransform.
void CObjectGL::EndRender() {
    UpdateAnimationDone();
    glPopMatrix();
}

// The push and pop leave the caller's matrix as it was, but a current GL context is still needed.
void CObjectGL::StepAnimation() {
    glPushMatrix();
    ApplyTransform();
    UpdateAnimationDone();
    glPopMatrix();
}

// Copies the keys, so the caller may reuse its buffer. They must not point into this object's own
// path, which can be freed before they are read. Without replace, keys not yet played go first: 5
// keys at index 3 plus 4 new ones give 2 + 4 = 6, and playing restarts at index 0.
void CObjectGL::LoadAnimatePath(const Transform* keys, int count, BOOL replace) {
    if (!keys || count <= 0) return;
    int kept = 0;
    if (!replace && m_pAnimatePath && m_nPathIndex < m_nPathCount) {
        kept = m_nPathCount - m_nPathIndex;
        DebugPrintf(u"CObjectGL:: LoadAnimatePath left:%d\r\n", kept);
    }
    const int total = count + kept;
    if (!m_pAnimatePath || total != m_nPathCount) {
        Transform* path = new (std::nothrow) Transform[total];
        // On failure the old path is still in place and plays on.
        if (!path) return;
        if (kept) std::memcpy(path, m_pAnimatePath + m_nPathIndex, sizeof(Transform) * kept);
        delete[] m_pAnimatePath;
        m_pAnimatePath = path;
    } else if (kept) {
        // The array is reused when the total is unchanged. The unplayed keys move to the front
        // within it, and the two ranges may overlap, hence memmove.
        std::memmove(m_pAnimatePath, m_pAnimatePath + m_nPathIndex, sizeof(Transform) * kept);
    }
    std::memcpy(m_pAnimatePath + kept, keys, sizeof(Transform) * count);
    NoteChanged();
    m_nPathCount = total;
    m_nPathIndex = 0;
    m_bAnimationDone = 0;
    m_bTransformDone = 0;
}

void CObjectGL::SetAnimation(int type, CObjectGL* reference) {
    NoteChanged();
    m_nAnimationType = type;
    // A null reference keeps the earlier one. The pointer is borrowed and read again by later
    // calls, so the object must outlive its use here.
    if (reference) m_pAnimationRef = reference;
    if (type == ANIM_NONE) {
        delete[] m_pAnimatePath;
        m_pAnimatePath = nullptr;
        m_nPathCount = 0;
        m_nPathIndex = 0;
        // The resting pose: base scale, base rotation and the position last given to SetPos.
        Transform t{m_fBaseScaleX, m_fBaseScaleY, m_fBaseScaleZ, m_tfBase.rx, m_tfBase.ry,
                    m_tfBase.rz,   m_fPosX,       m_fPosY,       m_fPosZ};
        m_tfCurrent = m_tfStart = m_tfTarget = t;
        return;
    }
    AnimationInput in{};
    in.screenWidth = ScreenMetrics::Width();
    in.screenHeight = ScreenMetrics::Height();
    in.baseScaleX = m_fBaseScaleX;
    in.baseScaleY = m_fBaseScaleY;
    in.baseScaleZ = m_fBaseScaleZ;
    in.base = m_tfBase;
    in.steps = m_nAnimationSteps;
    in.hasReference = m_pAnimationRef != nullptr;
    if (m_pAnimationRef) in.reference = m_pAnimationRef->GetScreenRect();
    // One key buffer for every object: SetAnimation runs on the UI thread only.
    static Transform s_keys[ANIMATION_MAX_KEYS];
    const int count = BuildAnimationKeys(type, in, s_keys);
    // Replaces what was left of an earlier path. If no keys were built, that path keeps playing.
    if (count > 0) LoadAnimatePath(s_keys, count, TRUE);
}
