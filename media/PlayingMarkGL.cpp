/*
 * Animates and draws a row of bars and turns touches on it into click notifications. A rendered
 * frame moves the current heights toward their targets before drawing them, so the glide's speed
 * follows the frame rate. Press and release work together through the stored down point and the
 * pressed flag.
 */
#include "media/PlayingMarkGL.h"

#include <cstdlib>

#include "platform/Windows.h"

CPlayingMarkGL::CPlayingMarkGL() = default;

BOOL CPlayingMarkGL::Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                int nCmdShow) {
    StoreContext(id, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    if (parent) AttachTo(parent);
    SetSizeWH(52, 36, FALSE);
    return TRUE;
}

BOOL CPlayingMarkGL::HitTest(POINT pt) {
    const RECT& r = GetScreenRect();
    return IsEnabled() && pt.x >= r.left - 20 && pt.x < r.right + 20 && pt.y >= r.top - 30 &&
           pt.y < r.bottom + 30;
}

void CPlayingMarkGL::StepBars() {
    const DWORD now = GetTickCount();
    const int h = GetHeight();
    // The flag forces targets on the first call, whatever the tick count; h > 0 keeps rand() % h
    // from dividing by zero.
    if ((!m_bTargetsMade || now - m_dwLastTargets >= kNewTargetMs) && h > 0) {
        m_bTargetsMade = true;
        m_dwLastTargets = now;
        srand(now);
        for (int i = 0; i < m_nBars; ++i)
            m_target[i] = rand() % h;
    }
    for (int i = 0; i < m_nBars; ++i) {
        const int d = m_target[i] - m_cur[i];
        // A fifth of the gap per frame: 17 moves the bar by 3. Gaps up to 5 close at once, since d
        // / 5 drops to 0 below 5 and the bar would stop short.
        m_cur[i] = (d > 5 || d < -5) ? m_cur[i] + d / 5 : m_target[i];
    }
}

void CPlayingMarkGL::Render() {
    if (!BeginRender()) return;
    if (IsInView() && IsShown()) StepBars();
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    const int h = GetHeight();
    for (int i = 0; i < m_nBars; ++i) {
        const float y = static_cast<float>(m_cur[i]) / 2 - static_cast<float>(h) / 2;
        DrawColorRect(static_cast<float>(-15 + 6 * i), y, 5, static_cast<float>(m_cur[i]),
                      m_bMarkPressed ? kWhite : GetColor());
    }
    EndRender();
}

BOOL CPlayingMarkGL::OnTouchDown(POINT pt) {
    m_ptDown = pt;
    if (HitTest(pt)) m_bMarkPressed = 1;
    return m_bMarkPressed;
}

BOOL CPlayingMarkGL::OnTouchUp(POINT pt) {
    const BOOL click = HitTest(pt) && HitTest(m_ptDown);
    m_bMarkPressed = 0;
    if (click) Notify(NOTIFY_CLICK, 0, nullptr);
    return click;
}
