// Small concrete classes over the toolkit's bases for the tests: a plain drawn object, a control
// that records its touches and draws a colour rectangle with its children, a page that records its
// control messages, and a scope that lays out for another screen size.
#pragma once

#include <vector>

#include "gl/ControlGL.h"
#include "gl/ObjectGL.h"
#include "gl/PanelGL.h"
#include "gl/ScreenMetrics.h"

namespace tktest {

class ScreenScope {
  public:
    ScreenScope(int width, int height) { ScreenMetrics::SetForTesting(width, height); }
    ~ScreenScope() { ScreenMetrics::ResetForTesting(); }
};

class TestObject : public CObjectGL {
  public:
    void Render() override {}
};

// Draws itself as a colour rectangle of its size, then its children, in its own object space.
inline void RenderChildren(CControlGL& control) {
    for (KeyedListNode* n = control.GetChildren().GetHead(); n; n = n->pNext)
        if (CControlGL* child = ControlOf(n)) child->Render();
}

class TestControl : public CControlGL {
  public:
    explicit TestControl(int id = 0, int width = 0, int height = 0) {
        SetID(id);
        SetSizeWH(width, height, FALSE);
    }
    struct Touch {
        char kind; // 'd', 'm', 'u'
        POINT pt;
    };
    std::vector<Touch> touches;
    GLfloat fill[4] = {1, 1, 1, 1};
    // Sends NOTIFY_CLICK with (wPara = 7, lpPara = this) when released inside after a down inside.
    bool clickOnRelease = true;

    void SetKeepsDrag(BOOL flag) { m_bKeepsDrag = flag; }
    void SetPendingNotify(BOOL flag, int code) {
        m_bNotifyPending = flag;
        m_nPendingCode = code;
    }

    BOOL OnTouchDown(POINT pt) override {
        touches.push_back({'d', pt});
        m_bPressed = CObjectGL::HitTest(pt);
        return m_bPressed;
    }
    BOOL OnTouchMove(POINT pt) override {
        touches.push_back({'m', pt});
        return TRUE;
    }
    BOOL OnTouchUp(POINT pt) override {
        touches.push_back({'u', pt});
        const bool click = m_bPressed && CObjectGL::HitTest(pt);
        m_bPressed = 0;
        if (click && clickOnRelease) Notify(NOTIFY_CLICK, 7, this);
        return TRUE;
    }
    BOOL OnGesture(const void*) override { return FALSE; }
    void Render() override {
        if (!m_bShown || !m_bInView) return;
        BeginRender();
        GLfloat c[4] = {fill[0], fill[1], fill[2], fill[3] * m_fAlpha};
        DrawColorRect(0, 0, static_cast<float>(m_nWidth), static_cast<float>(m_nHeight), c);
        RenderChildren(*this);
        EndRender();
    }
    int CountTouches(char kind) const {
        int n = 0;
        for (const Touch& t : touches)
            n += t.kind == kind;
        return n;
    }
};

struct ControlMessage {
    int idControl;
    int wMsg;
    int wPara;
    void* lpPara;
};

// A page that draws a background colour rectangle of its size and its children, and records what
// arrives in HandleControlMSG.
class TestPage : public CPanelGL {
  public:
    std::vector<ControlMessage> messages;
    GLfloat background[4] = {0.0f, 0.0f, 0.5f, 1.0f};

    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override {
        messages.push_back({idControl, wMsg, wPara, lpPara});
    }
    void Render() override {
        if (!m_bShown) return;
        BeginRender();
        DrawColorRect(0, 0, static_cast<float>(m_nWidth), static_cast<float>(m_nHeight), background);
        RenderChildren(*this);
        EndRender();
    }
    // Protected state the tests look at.
    float InertiaTargetY() const { return m_fInertiaTargetY; }
    float InertiaTargetX() const { return m_fInertiaTargetX; }
};

} // namespace tktest
