/*
 * Gives a page its touch handling, scrolling and links to other pages. OnTouchDown picks the child
 * that tracks the finger, and OnTouchMove then either scrolls the page or feeds that child.
 * OnTouchUp turns a finished drag into a fling or an animated snap-back, and BeginRender advances
 * a fling by one step per call. All of this scrolling goes through SetPos, which also places the
 * children and shifts the screen rectangle. Sub-panels hang in an unowned list, down which the
 * status bar and the commander are passed. The same touch and motion flags decide whether the
 * still picture may be used.
 */
#include "gl/PanelGL.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/BarGL.h"
#include "gl/ScreenMetrics.h"
#include "platform/Kernel.h"

namespace {

// Drag distances and times of the touch stream (pixels, milliseconds).
constexpr int kDragStart = 20;
// How far a drag may pull the page past either end of its range; OnTouchUp brings it back.
constexpr int kOvershoot = 60;
// A fling needs both a release in less than this time and more than kFlingDistance of travel.
constexpr DWORD kFlingTime = 300;
constexpr int kFlingDistance = 30;
constexpr int kFlingFactor = 5;

// One inertia step towards target: a fifth of the rest, at least one pixel; false once arrived.
bool InertiaStep(float& current, float target) {
    const float d = target - current;
    // Within 2 pixels the value jumps to the target, which ends the approach exactly there. From
    // 100 away the steps are 20, 16, 12.8; from 4 away a fifth would be 0.8, so it moves 1, 1 and
    // then lands.
    if (std::fabs(d) > 2.0f) {
        float step = d * 0.2f;
        if (std::fabs(step) < 1.0f) step = d > 0.0f ? 1.0f : -1.0f;
        current += step;
        return true;
    }
    current = target;
    return false;
}

} // namespace

CPanelGL::CPanelGL()
    : m_pParentPanel(nullptr), m_nPrevPanel(0), m_nPrevPanelParam(0), m_nEnterParam(0), m_nEnterAnimation(22),
      m_nQuitAnimation(24), m_nLeaveQuitAnimation(0), m_nLeaveEnterAnimation(0), m_pCapturedChild(nullptr),
      m_pPrevCapturedChild(nullptr), m_dwTouchDownTime(0), m_pStatusBar(nullptr), m_pCommander(nullptr),
      m_bStatusBarShown(0), m_bCanQuit(1), m_nRefreshInterval(500), m_bParkingBrake(1), m_bReverse(0),
      m_nPowerState(1), m_bActive(0), m_bCanShowVolumeBar(1), m_fDragOriginX(0), m_fDragOriginY(0),
      m_bHorizontalDrag(0), m_bVerticalDrag(0), m_bTouchAccepted(0), m_bHorizontalDragging(0),
      m_bVerticalDragging(0), m_bHorizontalInertia(0), m_bVerticalInertia(0), m_fInertiaX(0), m_fInertiaY(0),
      m_fInertiaTargetX(0), m_fInertiaTargetY(0) {
    m_nWidth = m_nStartWidth = m_nTargetWidth = ScreenMetrics::Width();
    m_nHeight = m_nStartHeight = m_nTargetHeight = ScreenMetrics::Height();
}

// Contains has to run just before GetCursor, because the removal takes its index from the cursor
// that the search leaves behind. The parent check in the loop matters because AddSubPanel can list
// a panel without becoming its parent.
CPanelGL::~CPanelGL() {
    // Sub-panels and the parent panel outlive this page: neither keeps a link to it.
    if (m_pParentPanel && m_pParentPanel->m_listSubPanels.Contains(this))
        m_pParentPanel->m_listSubPanels.RemoveAt(m_pParentPanel->m_listSubPanels.GetCursor()->nIndex);
    for (KeyedListNode* n = m_listSubPanels.GetHead(); n; n = n->pNext) {
        auto* sub = static_cast<CPanelGL*>(n->pData);
        if (sub && sub->m_pParentPanel == this) sub->m_pParentPanel = nullptr;
    }
    m_listSubPanels.RemoveAll();
}

BOOL CPanelGL::IsInertiaRunning() const {
    // Inertia counts only on an enabled axis, since StepInertia advances no other; a flag left on
    // a disabled axis would otherwise keep the page from ever being done.
    return (m_bHorizontalDrag && m_bHorizontalInertia) || (m_bVerticalDrag && m_bVerticalInertia);
}

BOOL CPanelGL::IsAnimationDone() {
    if (!CControlGL::IsAnimationDone()) return FALSE;
    // The captured child stays set after the release, so the page also waits for that child's
    // closing animation.
    if (m_pCapturedChild && m_pCapturedChild->IsShown() && !m_pCapturedChild->IsAnimationDone()) return FALSE;
    return !IsInertiaRunning();
}

void CPanelGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext) {
        CControlGL* child = ControlOf(n);
        if (child) child->SetPos(child->GetOriginX(), child->GetOriginY(), 0.0f, FALSE);
    }
    // A page larger than the screen starts at the screen's top-left corner.
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // The shift adds to m_rcScreen, so it relies on CObjectGL::SetPos having set the rectangle
    // afresh in this call. A page 1000 high on a screen 480 high moves by 260; a side smaller than
    // the screen gives a negative half and moves by 0.
    if (m_nWidth > W || m_nHeight > H) {
        const LONG dx = (m_nWidth - W) / 2 > 0 ? (m_nWidth - W) / 2 : 0;
        const LONG dy = (m_nHeight - H) / 2 > 0 ? (m_nHeight - H) / 2 : 0;
        m_rcScreen.left += dx;
        m_rcScreen.right += dx;
        m_rcScreen.top += dy;
        m_rcScreen.bottom += dy;
    }
}

BOOL CPanelGL::OnTouchDown(POINT pt) {
    if (!m_bShown) return FALSE;
    // A press changes what the page shows (pressed looks, the touched tile on top).
    NoteChanged();
    m_bTouchHeld = 1;
    m_ptTouchDown = pt;
    m_fDragOriginX = m_fPosX;
    m_fDragOriginY = m_fPosY;
    m_dwTouchDownTime = GetTickCount();
    // Must come before m_pCapturedChild is cleared below, or the previous child would be lost.
    if (m_pCapturedChild != m_pPrevCapturedChild) m_pPrevCapturedChild = m_pCapturedChild;
    // A touch stops a fling.
    m_bHorizontalDragging = m_bVerticalDragging = 0;
    m_bHorizontalInertia = m_bVerticalInertia = 0;
    m_pCapturedChild = nullptr;

    // The next node is read before the child is called, so the walk does not depend on the child's
    // node staying in place. Enabled children ahead of the hit also receive the press; those after
    // it do not.
    for (KeyedListNode* n = m_listChildren.GetHead(); n;) {
        KeyedListNode* next = n->pNext;
        CControlGL* child = ControlOf(n);
        n = next;
        if (!child || !child->IsNotifyEnabled()) continue;
        if (m_bVerticalDrag && !child->IsInsideScreen()) continue;
        child->OnTouchDown(pt);
        if (child->HitTest(pt)) {
            m_pCapturedChild = child;
            break;
        }
    }

    // A child that captures drags keeps the page from scrolling: with m_bTouchAccepted at 0,
    // OnTouchMove starts no drag and passes the moves on to the child.
    if (m_pCapturedChild && m_pCapturedChild->IsDragCapture()) {
        m_bTouchAccepted = 0;
        return TRUE;
    }
    m_bTouchAccepted = HitTest(pt);
    return m_bTouchAccepted;
}

BOOL CPanelGL::OnTouchMove(POINT pt) {
    if (!m_bShown) return FALSE;
    NoteChanged();
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    if (m_bVerticalDrag && m_bTouchAccepted) {
        // The drag starts at 21 pixels and then stays on until the release, even if the finger
        // returns. The position is measured from the touch-down point, so the first step includes
        // those pixels.
        if (!m_bVerticalDragging && std::abs(static_cast<int>(pt.y - m_ptTouchDown.y)) > kDragStart)
            m_bVerticalDragging = 1;
        if (m_bVerticalDragging) {
            // min of max, not std::clamp: a page smaller than the screen (lo above hi) stays at hi.
            const int y = std::min(
                std::max(static_cast<int>(m_fDragOriginY + static_cast<float>(m_ptTouchDown.y - pt.y)),
                         -kOvershoot),
                m_nHeight - H + kOvershoot);
            SetPos(m_fDragOriginX, static_cast<float>(y), 0.0f, FALSE);
        }
    } else if (m_bHorizontalDrag && m_bTouchAccepted) {
        if (!m_bHorizontalDragging && std::abs(static_cast<int>(pt.x - m_ptTouchDown.x)) > kDragStart)
            m_bHorizontalDragging = 1;
        if (m_bHorizontalDragging) {
            // The horizontal range runs the other way from the vertical one: a page 1600 wide on a
            // screen 800 wide rests between -800 and 0 and can be dragged from -860 to 60.
            const int x = std::min(
                std::max(static_cast<int>(m_fDragOriginX + static_cast<float>(pt.x - m_ptTouchDown.x)),
                         W - m_nWidth - kOvershoot),
                kOvershoot);
            SetPos(static_cast<float>(x), m_fDragOriginY, 0.0f, FALSE);
        }
    }
    if (!m_bVerticalDragging && !m_bHorizontalDragging && m_pCapturedChild) m_pCapturedChild->OnTouchMove(pt);
    return TRUE;
}

BOOL CPanelGL::OnTouchUp(POINT pt) {
    if (!m_bShown) return FALSE;
    NoteChanged();
    m_bTouchHeld = 0;
    // The child gets the release even when a drag has cut off its moves, so it is not left waiting
    // for one.
    if (m_pCapturedChild) m_pCapturedChild->OnTouchUp(pt);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const DWORD elapsed = GetTickCount() - m_dwTouchDownTime;
    if (m_bVerticalDragging) {
        const int moved = static_cast<int>(m_ptTouchDown.y - pt.y);
        // The target is limited to the resting range without overshoot, so a fling also brings
        // back a page pulled too far. With m_fPosY at 140 after 40 pixels of travel, the target is
        // 140 + 200 = 340, or the end of the range if that is lower.
        if (elapsed < kFlingTime && std::abs(moved) > kFlingDistance) {
            const int target =
                std::min(std::max(static_cast<int>(m_fPosY + static_cast<float>(moved * kFlingFactor)), 0),
                         m_nHeight - H);
            m_fInertiaY = m_fPosY;
            m_fInertiaTargetY = static_cast<float>(target);
            m_bVerticalInertia = 1;
        } else if (m_fPosY > static_cast<float>(m_nHeight - H)) {
            SetPos(m_fDragOriginX, static_cast<float>(m_nHeight - H), 0.0f, TRUE);
        } else if (m_fPosY < 0.0f) {
            SetPos(m_fDragOriginX, 0.0f, 0.0f, TRUE);
        }
    } else if (m_bHorizontalDragging) {
        const int moved = static_cast<int>(pt.x - m_ptTouchDown.x);
        if (elapsed < kFlingTime && std::abs(moved) > kFlingDistance) {
            const int target = std::min(
                std::max(static_cast<int>(m_fPosX + static_cast<float>(moved * kFlingFactor)), W - m_nWidth),
                0);
            m_fInertiaX = m_fPosX;
            m_fInertiaTargetX = static_cast<float>(target);
            m_bHorizontalInertia = 1;
        } else if (m_fPosX < static_cast<float>(W - m_nWidth)) {
            SetPos(static_cast<float>(W - m_nWidth), m_fDragOriginY, 0.0f, TRUE);
        } else if (m_fPosX > 0.0f) {
            SetPos(0.0f, m_fDragOriginY, 0.0f, TRUE);
        }
    }
    m_bHorizontalDragging = m_bVerticalDragging = 0;
    m_bTouchAccepted = 0;
    return TRUE;
}

void CPanelGL::StepInertia() {
    if (m_bHorizontalDrag) {
        if (m_bHorizontalInertia) {
            // SetPos follows even when the step reports arrival, because the last step has just
            // set the value to the exact target.
            if (!InertiaStep(m_fInertiaX, m_fInertiaTargetX)) m_bHorizontalInertia = 0;
            SetPos(m_fInertiaX, m_fDragOriginY, 0.0f, FALSE);
        }
    } else if (m_bVerticalDrag && m_bVerticalInertia) {
        if (!InertiaStep(m_fInertiaY, m_fInertiaTargetY)) m_bVerticalInertia = 0;
        SetPos(m_fDragOriginX, m_fInertiaY, 0.0f, FALSE);
    }
}

BOOL CPanelGL::BeginRender() {
    // A step is a share of the remaining distance per call, not per unit of time, so a fling's
    // speed follows the frame rate.
    StepInertia();
    return CControlGL::BeginRender();
}

BOOL CPanelGL::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                          HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    // Comes before AddSubPanel, which files the page under GetID(). A null parent leaves an
    // existing link alone, and repeating the same parent does not register the page again.
    StoreContext(id, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    if (parentPanel && parentPanel != m_pParentPanel && parentPanel != this) {
        m_pParentPanel = parentPanel;
        parentPanel->AddSubPanel(this);
    }
    return TRUE;
}

void CPanelGL::OnEnterPanel(int param, int type, CObjectGL* reference) {
    m_nEnterParam = param;
    m_bActive = 1;
    // A press that began before the page was left ended elsewhere.
    m_bTouchHeld = 0;
    SetAnimation(type, reference);
}

void CPanelGL::OnQuitPanel(int, int type, CObjectGL* reference) {
    m_bActive = 0;
    // A page that is not shown keeps no picture: its memory is the shown page's.
    m_stillCache.Release();
    SetAnimation(type, reference);
}

void CPanelGL::FadeInOnEnter(int param, int type, CObjectGL* reference) {
    // The qualified call avoids virtual dispatch, so a page whose own OnEnterPanel calls this
    // helper does not recurse.
    CPanelGL::OnEnterPanel(param, type, reference);
    if (type == 0) {
        SetAlpha(1.0f, FALSE);
    } else {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    }
}

void CPanelGL::FadeOutOnQuit(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    // The fade starts from full alpha whatever the alpha was before; unlike FadeInOnEnter, it is
    // animated for type 0 too.
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
}

void CPanelGL::AddSubPanel(CPanelGL* panel) {
    // Refusing duplicates keeps a page in the list at most once, so the single RemoveAt in the
    // destructor is enough.
    if (!panel || panel == this || m_listSubPanels.Contains(panel)) return;
    m_listSubPanels.AddTail(panel, panel->GetID());
}

void CPanelGL::RenderStatusBar(float alpha) {
    if (!m_bStatusBarShown || !m_pStatusBar) return;
    m_pStatusBar->SetAlpha(alpha, FALSE);
    m_pStatusBar->Render();
}

void CPanelGL::SetStatusBar(CBarGL* bar) {
    if (!bar) return;
    // The bar (clock, pulsing link) is drawn every frame over a page's still picture.
    bar->SetLiveContent(1);
    m_pStatusBar = bar;
    // Only sub-panels already in the list receive the bar; one added later needs its own call. A
    // null bar is ignored, so this cannot detach one.
    for (KeyedListNode* n = m_listSubPanels.GetHead(); n; n = n->pNext)
        if (auto* sub = static_cast<CPanelGL*>(n->pData)) sub->SetStatusBar(bar);
}

void CPanelGL::SetCommander(CCommanderEx* commander) {
    if (!commander) return;
    m_pCommander = commander;
    for (KeyedListNode* n = m_listSubPanels.GetHead(); n; n = n->pNext)
        if (auto* sub = static_cast<CPanelGL*>(n->pData)) sub->SetCommander(commander);
}

void CPanelGL::EnableStillCache(BOOL flag) {
    m_bStillCache = flag ? 1 : 0;
    if (!m_bStillCache) m_stillCache.Release();
}

BOOL CPanelGL::CanUseStillCache() {
    // Both alphas are compared because a fade-out begins with the current alpha still at 1 while
    // its target is already 0.
    return m_bShown && m_fAlpha == 1.0f && m_fTargetAlpha == 1.0f && !m_bTouchHeld && !m_bTransitionActive &&
           !IsDragging() && IsAnimationDone() && IsTransformDone();
}

BOOL CPanelGL::AddStillFrameKey(CFrameKeyGL& key) {
    if (!m_bStillCache || !CanUseStillCache() || !m_stillCache.CanDraw()) return FALSE;
    key.Add(stillgl::Revision());
    key.Add(static_cast<uint64_t>(GetID()));
    key.AddFloat(m_fLuminance);
    const BOOL bar = m_bStatusBarShown && m_pStatusBar;
    key.Add(bar ? 1 : 0);
    // A FALSE from here comes after values were added, so the caller must not use the key then.
    if (bar && (!m_pStatusBar->IsAnimationDone() || !m_pStatusBar->AddLiveKey(key))) return FALSE;
    return TRUE;
}

void CPanelGL::SetHorizontalDrag(BOOL flag) {
    // Switching one axis on switches the other off, as the move and inertia code serves one axis
    // at a time; switching one off leaves the other unchanged.
    m_bHorizontalDrag = flag;
    if (flag) m_bVerticalDrag = 0;
}

void CPanelGL::SetVerticalDrag(BOOL flag) {
    m_bVerticalDrag = flag;
    if (flag) m_bHorizontalDrag = 0;
}

void PanelOnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara) {
    // The user pointer must have been a CPanelGL* when it became void*, since the cast back makes
    // no adjustment for another base class.
    if (lpUserPara) static_cast<CPanelGL*>(lpUserPara)->HandleControlMSG(idControl, wMsg, wPara, lpPara);
}
