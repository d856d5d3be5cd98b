// The base of every touchable element: an id, the list of child controls, the shared text object,
// the touch entry points, the render prologue and the callback through which a control reports
// what the user did. Pages register one callback for all their controls (PanelOnNotify), so every
// control action arrives in a page's HandleControlMSG as (id, code, wPara, lpPara).
#pragma once

#include <cstring>

#include "gl/KeyedList.h"
#include "gl/ObjectGL.h"
#include "platform/Types.h"

class CTextGL;
class CControlGL;

// (idControl, wMsg = ControlNotifyCode, wPara, lpPara, lpUserPara = the user pointer of SetNotify).
typedef void (*ControlNotifyProc)(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

enum ControlNotifyCode {
    NOTIFY_RESULT = 0,        // a dialog page returns its result; lpPara -> the result
    NOTIFY_CLICK = 1,         // released inside after a short press; select gesture; list item clicked
    NOTIFY_LONG_PRESS = 2,    // held more than 600 ms; hold gesture
    NOTIFY_HOLD_REPEAT = 3,   // every frame while an auto-repeat button is held past 600 ms
    NOTIFY_DOUBLE_CLICK = 4,  // double-select gesture; second tap on the selected list item
    NOTIFY_VALUE_CHANGED = 5, // slider, pad or list selection changed; wPara = value
    NOTIFY_ITEM_ACTION = 6,   // list item's action area released on; wPara = index, lpPara -> key
    NOTIFY_PRESS = 7,         // touched down inside (press notification on)
    NOTIFY_RELEASE = 8,       // released without a click (release notification on)
};

// The gesture record as the UI window receives it: a 32-bit gesture id at byte 8, the location as
// two signed 16-bit values at bytes 16 and 18.
enum GestureId {
    GID_BEGIN = 1,
    GID_END = 2,
    GID_HOLD = 9,
    GID_SELECT = 10,
    GID_DOUBLESELECT = 11,
};
constexpr size_t GESTURE_RECORD_MIN_SIZE = 20;
inline DWORD GestureGetId(const void* gesture) {
    DWORD id = 0;
    std::memcpy(&id, static_cast<const BYTE*>(gesture) + 8, sizeof(id));
    return id;
}
inline POINT GestureGetPoint(const void* gesture) {
    int16_t xy[2] = {};
    std::memcpy(xy, static_cast<const BYTE*>(gesture) + 16, sizeof(xy));
    return POINT{xy[0], xy[1]};
}

class CControlGL : public CObjectGL {
  public:
    CControlGL();

    // Slots of CObjectGL (overrides), then the control's own, in their fixed order.
    ~CControlGL() override;
    void SetAnimation(int type, CObjectGL* reference) override;
    BOOL IsAnimationDone() override;
    BOOL IsTransformDone() override;
    BOOL HitTest(POINT pt) override;
    void SetEnable(BOOL enabled) override;

    virtual BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                            HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
    virtual BOOL OnTouchDown(POINT pt) = 0;
    virtual BOOL OnTouchUp(POINT pt) = 0;
    virtual BOOL OnTouchMove(POINT pt) = 0;
    // gesture: the record described at GestureGetId, never null.
    virtual BOOL OnGesture(const void* gesture) = 0;
    virtual void SetTextObject(CTextGL* textObject) { m_pTextObject = textObject; }
    // RenderTransitionPeer, push the GL matrix, ApplyTransform; returns 1.
    virtual BOOL BeginRender();

    void SetNotify(ControlNotifyProc proc, void* user);
    void EnableNotify(BOOL flag);
    BOOL IsNotifyEnabled() const { return m_bNotifyOn; }
    ControlNotifyProc GetNotifyProc() const { return m_pfnNotify; }
    void* GetNotifyUser() const { return m_pNotifyUser; }
    // Calls the callback now when one is set and notification is on.
    void Notify(int wMsg, int wPara, void* lpPara);

    int GetID() const { return m_nID; }
    void SetID(int id) { m_nID = id; }
    BOOL IsPressed() const { return m_bPressed; }
    BOOL IsDragCapture() const { return m_bKeepsDrag; }
    CTextGL* GetTextObject() const { return m_pTextObject; }

    void AddChild(CControlGL* child);
    void AttachTo(CControlGL* parent);
    void RemoveChild(CControlGL* child);
    CKeyedList& GetChildren() { return m_listChildren; }
    int GetChildCount() const { return m_listChildren.GetCount(); }

    // With a peer: the peer stops drawing its own peer, becomes this control's peer; null clears.
    // Returns whether a peer is now set.
    BOOL SetTransitionPeer(CObjectGL* peer);
    CObjectGL* GetTransitionPeer() const { return m_pTransitionPeer; }
    BOOL IsTransitionActive() const { return m_bTransitionActive; }
    // Draws the peer while its path still has keys to play (returns 0), else drops it (returns 1).
    BOOL RenderTransitionPeer();

    void SetChildrenFollow(BOOL flag) { m_bChildrenFollow = flag; }
    void SetSkipOwnAnimation(BOOL flag) { m_bSkipOwn = flag; }
    BOOL IsNotifyPending() const { return m_bNotifyPending; }

  protected:
    // What Initialize keeps of its arguments: id, skin, text object and the program's start-up values.
    void StoreContext(int id, CSkinGL* skin, CTextGL* textObject, HWND hWnd, HINSTANCE hInstance,
                      HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

    CKeyedList m_listChildren; // CControlGL*, not owned, keyed by id
    CTextGL* m_pTextObject;
    ControlNotifyProc m_pfnNotify;
    void* m_pNotifyUser;
    CObjectGL* m_pTransitionPeer;
    BOOL m_bTransitionActive;
    BOOL m_bPressed;
    BOOL m_bChildrenFollow;
    BOOL m_bSkipOwn;
    int m_nID;
    HWND m_hWnd;
    HINSTANCE m_hInstance;
    HINSTANCE m_hInstanceCopy;
    HINSTANCE m_hPrevInstance;
    LPWSTR m_lpCmdLine;
    int m_nCmdShow;
    BOOL m_bNotifyOn;
    BOOL m_bNotifyPending;
    int m_nPendingCode;
    BOOL m_bKeepsDrag;
};

// The control that holds a child-list node's data.
inline CControlGL* ControlOf(const KeyedListNode* node) {
    return static_cast<CControlGL*>(node->pData);
}
