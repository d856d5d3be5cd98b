/*
 * Keeps a control's links to its parent, children, callback and transition peer, and passes
 * animation, hit tests and completion queries along them. Children are linked both ways, by the
 * child's parent pointer and the parent's list, and the destructor undoes both. A transition peer
 * is another object drawn ahead of this control until its path has played; while it is set, this
 * control counts as finished only when the peer has finished too.
 */
#include "gl/ControlGL.h"

// The id is -1 and no callback is set until Initialize and SetNotify have run.
CControlGL::CControlGL()
    : m_pTextObject(nullptr), m_pfnNotify(nullptr), m_pNotifyUser(nullptr), m_pTransitionPeer(nullptr),
      m_bTransitionActive(0), m_bPressed(0), m_bChildrenFollow(0), m_bSkipOwn(0), m_nID(-1), m_hWnd(nullptr),
      m_hInstance(nullptr), m_hInstanceCopy(nullptr), m_hPrevInstance(nullptr), m_lpCmdLine(nullptr),
      m_nCmdShow(0), m_bNotifyOn(0), m_bNotifyPending(0), m_nPendingCode(0), m_bKeepsDrag(0) {}

// Leaves the parent's list first, so the parent does not walk over a dead entry. The cast gives
// null for no parent or for one that is not a control and so has no child list.
CControlGL::~CControlGL() {
    if (auto* parent = dynamic_cast<CControlGL*>(m_pParent)) parent->RemoveChild(this);
    // The children outlive this control: they must not keep a link to it.
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext) {
        CControlGL* child = ControlOf(n);
        // A listed child may by now name another parent; that link must survive.
        if (child && child->m_pParent == this) child->m_pParent = nullptr;
    }
    m_listChildren.RemoveAll();
}

// The two flags are independent: the control can stay still while its children move, or the
// reverse. Hidden children and those out of view are left out, and each child applies its own
// flags to its subtree.
void CControlGL::SetAnimation(int type, CObjectGL* reference) {
    if (!m_bSkipOwn) CObjectGL::SetAnimation(type, reference);
    if (!m_bChildrenFollow) return;
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext) {
        CControlGL* child = ControlOf(n);
        if (child && child->IsFollowParentAnimation() && child->IsShown() && child->IsInView())
            child->SetAnimation(type, reference);
    }
}

// A notification still waiting to be sent counts as unfinished animation, whatever the movement
// says.
BOOL CControlGL::IsAnimationDone() {
    if (m_bNotifyPending) return FALSE;
    if (!CObjectGL::IsAnimationDone()) return FALSE;
    return m_pTransitionPeer ? m_pTransitionPeer->IsAnimationDone() : TRUE;
}

BOOL CControlGL::IsTransformDone() {
    if (!CObjectGL::IsTransformDone()) return FALSE;
    return m_pTransitionPeer ? m_pTransitionPeer->IsTransformDone() : TRUE;
}

// Children are asked first, so a child that reaches beyond this control's own area still makes it
// a hit. A hidden or disabled control answers for its whole subtree with FALSE.
BOOL CControlGL::HitTest(POINT pt) {
    if (!m_bShown || !m_bEnabled) return FALSE;
    for (KeyedListNode* n = m_listChildren.GetHead(); n; n = n->pNext) {
        CControlGL* child = ControlOf(n);
        if (child && child->HitTest(pt)) return TRUE;
    }
    return CObjectGL::HitTest(pt);
}

void CControlGL::SetEnable(BOOL enabled) {
    if (enabled != m_bEnabled) NoteChanged();
    m_bEnabled = enabled;
    // Enabling does not switch notification on; it only clears the flag when there is no callback
    // to call.
    if (enabled) m_bNotifyOn = (m_bNotifyOn && m_pfnNotify) ? 1 : 0;
}

void CControlGL::StoreContext(int id, CSkinGL* skin, CTextGL* textObject, HWND hWnd, HINSTANCE hInstance,
                              HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    m_nID = id;
    m_pSkin = skin;
    m_pTextObject = textObject;
    m_hWnd = hWnd;
    m_hInstance = hInstance;
    m_hInstanceCopy = hInstance;
    m_hPrevInstance = hPrevInstance;
    m_lpCmdLine = lpCmdLine;
    m_nCmdShow = nCmdShow;
}

BOOL CControlGL::Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                            HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    // The id must be stored before AddChild, which uses it as the list key. A later SetID leaves
    // that key as it was.
    StoreContext(id, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    SetParent(parent);
    if (parent) parent->AddChild(this);
    return TRUE;
}

// The peer is drawn before the push and so is not moved by this control's transform. The pushed
// matrix stays on the stack: whoever calls this must pop it after drawing.
BOOL CControlGL::BeginRender() {
    RenderTransitionPeer();
    glPushMatrix();
    ApplyTransform();
    return TRUE;
}

void CControlGL::SetNotify(ControlNotifyProc proc, void* user) {
    m_pfnNotify = proc;
    m_pNotifyUser = user;
    m_bNotifyOn = 1;
}

// Without a callback the flag stays off, whatever is asked for.
void CControlGL::EnableNotify(BOOL flag) {
    m_bNotifyOn = (flag && m_pfnNotify) ? 1 : 0;
}

void CControlGL::Notify(int wMsg, int wPara, void* lpPara) {
    if (m_bNotifyOn && m_pfnNotify) m_pfnNotify(m_nID, wMsg, wPara, lpPara, m_pNotifyUser);
}

// A null or already listed child changes nothing and does not mark the control as changed.
void CControlGL::AddChild(CControlGL* child) {
    if (!child || m_listChildren.Contains(child)) return;
    NoteChanged();
    m_listChildren.AddTail(child, child->GetID());
}

void CControlGL::AttachTo(CControlGL* parent) {
    SetParent(parent);
    if (parent) parent->AddChild(this);
}

void CControlGL::RemoveChild(CControlGL* child) {
    if (!child || !m_listChildren.Contains(child)) return;
    NoteChanged();
    // Relies on the cursor that Contains left on the child, so no other list search may come
    // between the two.
    m_listChildren.RemoveAt(m_listChildren.GetCursor()->nIndex);
}

BOOL CControlGL::SetTransitionPeer(CObjectGL* peer) {
    NoteChanged();
    if (peer) {
        if (auto* control = dynamic_cast<CControlGL*>(peer)) {
            // Cuts the peer's own link. If two controls named each other, their completion queries
            // would call each other without end.
            control->m_pTransitionPeer = nullptr;
            control->m_bTransitionActive = 0;
        }
        m_pTransitionPeer = peer;
        m_bTransitionActive = 1;
    } else {
        m_pTransitionPeer = nullptr;
        m_bTransitionActive = 0;
    }
    return m_pTransitionPeer != nullptr;
}

BOOL CControlGL::RenderTransitionPeer() {
    if (!m_pTransitionPeer || !m_bTransitionActive) return TRUE;
    const int count = m_pTransitionPeer->GetPathCount();
    // With 3 keys the peer is drawn at index 0 to 2 and dropped at 3; a peer without a path is
    // dropped at once. Dropping clears only the link, the object is not deleted.
    if (count != 0 && m_pTransitionPeer->GetPathIndex() < count) {
        m_pTransitionPeer->Render();
        return FALSE;
    }
    m_pTransitionPeer = nullptr;
    m_bTransitionActive = 0;
    return TRUE;
}
