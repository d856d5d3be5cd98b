/*
 * Turns touches and gestures on a tile with child controls into at most one pending click. A press
 * is offered to the children first, and the one that is hit captures the release; otherwise the
 * tile itself is touched. The click is only recorded here, and FirePendingClick delivers it once
 * the tile's transform has come to rest.
 */
#include "home/WidgetGL.h"

#include <cmath>
#include <cstdlib>

#include "core/GlobalHelpers.h"
#include "platform/Kernel.h"

BOOL CWidgetGL::IsAnimationDone() {
    BOOL done = CControlGL::IsAnimationDone();
    // The captured child is kept after the release, until the next press, so its closing animation
    // still counts.
    if (m_pCapturedChild) done = done && m_pCapturedChild->IsAnimationDone();
    return done;
}

void CWidgetGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    // The children's screen rectangles follow the tile.
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext)
        if (CControlGL* c = ControlOf(n)) c->SetPos(c->GetOriginX(), c->GetOriginY(), c->GetOriginZ(), FALSE);
}

BOOL CWidgetGL::Create(int id, int width, int height, CControlGL* parent, CSkinGL* skin, CTextGL* textObject,
                       HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                       int nCmdShow) {
    CControlGL::Initialize(id, parent, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    SetSizeWH(width, height, FALSE);
    return TRUE;
}

BOOL CWidgetGL::OnTouchDown(POINT pt) {
    NoteChanged();
    m_ptTouchDown = pt;
    m_dwTouchDownTime = GetTickCount();
    m_pCapturedChild = nullptr;
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext) {
        CControlGL* child = ControlOf(n);
        if (!child || !child->IsNotifyEnabled()) continue;
        // Comes before the hit test, so children that are missed see the press too, up to the
        // first one hit.
        child->OnTouchDown(pt);
        if (child->HitTest(pt)) {
            m_pCapturedChild = child;
            break;
        }
    }
    if (m_pCapturedChild) return TRUE;
    // A tile still in motion does not accept the press.
    m_bTouched = (HitTest(pt) && IsTransformDone()) ? 1 : 0;
    if (!m_bTouched) return FALSE;
    PlaySoundEffect(0);
    return TRUE;
}

BOOL CWidgetGL::OnTouchUp(POINT pt) {
    NoteChanged();
    if (m_pCapturedChild) return m_pCapturedChild->OnTouchUp(pt);
    if (HitTest(pt) && m_bTouched && m_pfnNotify) {
        const DWORD held = GetTickCount() - m_dwTouchDownTime;
        // A long hold or a drag beyond the limit on either axis is not a click.
        if (IsAnimationDone() && held < kClickMaxMs && std::abs(pt.x - m_ptTouchDown.x) < kClickMaxMove &&
            std::abs(pt.y - m_ptTouchDown.y) < kClickMaxMove) {
            m_bNotifyPending = 1;
            m_nPendingCode = NOTIFY_CLICK;
        }
    }
    m_bTouched = 0;
    return TRUE;
}

BOOL CWidgetGL::OnGesture(const void* gesture) {
    if (!gesture) return FALSE;
    NoteChanged();
    const DWORD id = GestureGetId(gesture);
    if (id == GID_BEGIN || id == GID_END) return FALSE;
    if (id != GID_SELECT) {
        m_bNotifyPending = 1;
        // Code 0 replaces a waiting click: FirePendingClick then makes no callback but still
        // levels the tile.
        m_nPendingCode = 0;
        return FALSE;
    }
    if (!CObjectGL::HitTest(GestureGetPoint(gesture)) || !IsTransformDone()) return FALSE;
    m_bTouched = 1;
    m_bNotifyPending = 1;
    m_nPendingCode = NOTIFY_CLICK;
    // Narrow tiles rock about x, wide ones about y.
    const bool aboutX = m_nWidth < m_nHeight;
    float a = aboutX ? m_tfCurrent.rx : m_tfCurrent.ry;
    // Gives the swing at least 10 degrees, so a level tile rocks visibly too; an angle of 0
    // becomes -10.
    if (std::fabs(a) < 10.0f) a = a > 0.0f ? 10.0f : -10.0f;
    Transform keys[17];
    // Keys lie 45 degrees of phase apart, so 17 of them make two full swings. For a = 10 they run
    // 10, 7.1, 0, -7.1, -10 and back, ending at 10 again; FirePendingClick levels the tile
    // afterwards.
    for (int k = 0; k < 17; ++k) {
        Transform t = Transform::Identity();
        const float r = a * std::cos(static_cast<float>(k) * 3.14159265f / 4.0f);
        (aboutX ? t.rx : t.ry) = r;
        t.tx = m_tfCurrent.tx;
        t.ty = m_tfCurrent.ty;
        t.tz = 0.0f;
        keys[k] = t;
    }
    LoadAnimatePath(keys, 17, TRUE);
    return TRUE;
}

void CWidgetGL::FirePendingClick() {
    // Does nothing while the tile moves, so it has to be called again until the motion ends.
    if (!m_bNotifyPending || !IsTransformDone()) return;
    NoteChanged();
    if (m_nPendingCode != 0 && m_pfnNotify && m_bClickable)
        m_pfnNotify(m_nID, m_nPendingCode, m_nClickValue, reinterpret_cast<void*>(1), m_pNotifyUser);
    m_bNotifyPending = 0;
    m_bTouched = 0;
    // Resets scale, tilt and depth but keeps tx and ty, so the tile stays in its place.
    Transform t = m_tfCurrent;
    t.sx = t.sy = t.sz = 1.0f;
    t.rx = t.ry = 0.0f;
    t.tz = 0.0f;
    SetTransform(t);
}
