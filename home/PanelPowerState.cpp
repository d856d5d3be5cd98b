/*
 * Covers the screen in black, fading in or out, while a worker thread posts two timed messages to
 * the UI window. OnEnterPanel ends any earlier run, resets the start time and flags and starts the
 * thread, which calls PowerManagerRun about every 50 ms until the second message is posted or the
 * end event is set. Flags used by both threads are atomic; the start time is a plain field and so
 * has to be written while no run is going.
 */
#include "home/PanelPowerState.h"

#include "core/Messages.h"
#include "core/WinMain.h"
#include "gl/ObjectGL.h"
#include "gl/ScreenMetrics.h"
#include "platform/Log.h"

namespace {
constexpr DWORD kPreNoticeMs = 50;
constexpr DWORD kPowerNoticeMs = 1200;
constexpr DWORD kPollMs = 50;
constexpr int kManagerPriority = 230;
// An earlier run stops at its next wait; this bounds the wait for it.
constexpr DWORD kJoinMs = 2000;
const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
} // namespace

CPanelPowerState::~CPanelPowerState() {
    // The thread uses this object and the event, so it has to end before the handles are closed.
    EndRunningManager();
    if (m_hPowerManagerThread) CloseHandle(m_hPowerManagerThread);
    if (m_hPowerManagerEndEvt) CloseHandle(m_hPowerManagerEndEvt);
}

BOOL CPanelPowerState::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                  HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                  int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetAnimationSteps(100);
    ShowStatusBar(FALSE);
    SetCanQuit(FALSE);
    // CanQuit returns this flag, which stays 0 until PowerManagerRun reaches the power operation.
    m_bQuitAllowed = 0;
    return TRUE;
}

void CPanelPowerState::OnEnterPanel(int param, int type, CObjectGL* reference) {
    DebugPrintf(u"MSG:%s: ++++++++++++++++++++++\r\n", u"CPanelPowerState::OnEnterPanel");
    CPanelGL::OnEnterPanel(param, type, reference);
    // The thread reads the start time and the flags: an earlier run ends before they change.
    EndRunningManager();
    // A parameter of 1 fades the black in from clear; any other value starts opaque and fades out.
    if (GetEnterParam() == 1) {
        SetAlpha(0.0f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
        SetAlpha(0.0f, TRUE);
    }
    // The new thread reads these at once, so they are set before it starts.
    m_dwStartTime = GetTickCount();
    m_bPrePowerPending = 1;
    m_bPowerPending = 1;
    SetCanQuit(FALSE);
    m_bQuitAllowed = 0;
    StartPowerManager();
}

void CPanelPowerState::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    DebugPrintf(u"MSG:%s: -----------------\r\n", u"CPanelPowerState::OnQuitPanel");
}

void CPanelPowerState::Render() {
    if (!BeginRender()) return;
    // Opaque black, faded by the page's alpha.
    const GLfloat colour[4] = {kBlack[0], kBlack[1], kBlack[2], kBlack[3] * GetAlpha()};
    CObjectGL::DrawColorRect(0.0f, 0.0f, static_cast<float>(ScreenMetrics::Width()),
                             static_cast<float>(ScreenMetrics::Height()), colour);
    EndRender();
}

HWND CPanelPowerState::Target() const {
    return m_hWnd ? m_hWnd : g_hUIWnd;
}

void CPanelPowerState::EndRunningManager() {
    // A wait of zero only asks whether the thread is still running; a finished one needs no
    // stopping.
    if (!m_hPowerManagerThread || WaitForSingleObject(m_hPowerManagerThread, 0) != WAIT_TIMEOUT) return;
    DebugPrintf(u"MSG:[%s]: a run is still going: it ends first\r\n", u"CPanelPowerState::StartPowerManager");
    if (m_hPowerManagerEndEvt) SetEvent(m_hPowerManagerEndEvt);
    if (WaitForSingleObject(m_hPowerManagerThread, kJoinMs) != WAIT_OBJECT_0)
        DebugPrintf(u"ERR:[%s]: the earlier run did not end\r\n", u"CPanelPowerState::StartPowerManager");
    // The thread may have finished by itself without taking the event. Left set, it would end the
    // next run at its first wait.
    if (m_hPowerManagerEndEvt) ResetEvent(m_hPowerManagerEndEvt);
}

BOOL CPanelPowerState::StartPowerManager() {
    const WCHAR* self = u"CPanelPowerState::StartPowerManager";
    // A finished run leaves this at 1, and the thread's loop tests it before anything else.
    m_bPowerManagerEnd = 0;
    DebugPrintf(u"MSG:[%s]: \r\n", self);
    if (!m_hPowerManagerEndEvt) {
        // Auto-reset: the wait that sees the event also clears it. It is made once and kept for
        // later runs.
        m_hPowerManagerEndEvt = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        if (!m_hPowerManagerEndEvt) {
            DebugPrintf(u"ERR:[%s]: CreateEvent [m_hPowerManagerEndEvt] failed!!!\r\n", self);
            return 0;
        }
    }
    if (m_hPowerManagerThread) {
        DebugPrintf(u"MSG:[%s]: CloseHandle [m_hPowerManagerThread] \r\n", self);
        CloseHandle(m_hPowerManagerThread);
        m_hPowerManagerThread = nullptr;
    }
    m_hPowerManagerThread =
        CreateThread(nullptr, 0, &CPanelPowerState::PowerManagerThreadPro, this, 0, nullptr);
    if (!m_hPowerManagerThread) {
        DebugPrintf(u"ERR:[%s]: CreateThread [m_hPowerManagerThread] failed!!!\r\n", self);
        return 0;
    }
    // On Windows CE a lower number is more urgent, so 230 runs ahead of normal threads at 251.
    CeSetThreadPriority(m_hPowerManagerThread, kManagerPriority);
    return 1;
}

DWORD CPanelPowerState::PowerManagerThreadPro(LPVOID param) {
    const WCHAR* self = u"CPanelPowerState::PowerManagerThreadPro";
    auto* page = static_cast<CPanelPowerState*>(param);
    if (!page) {
        DebugPrintf(u"ERR:[%s]: Param check failed.\r\n", self);
        return static_cast<DWORD>(-1);
    }
    DebugPrintf(u"MSG:[%s]: ++\r\n", self);
    while (!page->m_bPowerManagerEnd) {
        if (WaitForSingleObject(page->m_hPowerManagerEndEvt, kPollMs) == WAIT_OBJECT_0) {
            page->m_bPowerManagerEnd = 1;
            DebugPrintf(u"MSG:[%s]: END \r\n", self);
            break;
        }
        if (page->PowerManagerRun() == 1) break;
    }
    DebugPrintf(u"MSG:[%s]: --\r\n", self);
    return 0;
}

int CPanelPowerState::PowerManagerRun() {
    const WCHAR* self = u"CPanelPowerState::PowerManagerRun";
    // Both limits are strict and checked once per poll, so a notice goes out at the first step
    // past its limit: with steps at 50 and 100 ms the first one is posted at 100.
    const DWORD elapsed = GetTickCount() - m_dwStartTime;
    const WPARAM state = static_cast<WPARAM>(GetEnterParam());
    if (m_bPrePowerPending && elapsed > kPreNoticeMs) {
        DebugPrintf(u"MSG:%s: =>OnSystemPrePowerState\r\n", self);
        m_bPrePowerPending = 0;
        PostMessage(Target(), WM_PRE_POWER_STATE, state, 0);
    }
    if (m_bPowerPending && elapsed > kPowerNoticeMs) {
        DebugPrintf(u"MSG:%s: =>OnSystemPowerState\r\n", self);
        m_bPowerPending = 0;
        // Set before the post, so the window's handler can already leave this page. Posting does
        // not wait for the UI thread, which may itself be waiting for this thread in
        // EndRunningManager.
        m_bQuitAllowed = 1;
        PostMessage(Target(), WM_POWER_OPERATION, state, 0);
        m_bPowerManagerEnd = 1;
        return 1;
    }
    return 0;
}
