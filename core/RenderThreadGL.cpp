#include "core/RenderThreadGL.h"

CRenderThreadGL::CRenderThreadGL() = default;

CRenderThreadGL::~CRenderThreadGL() {
    StopThread();
}

BOOL CRenderThreadGL::StartThread(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                  int nCmdShow, int nPriority) {
    m_hWnd = hWnd;
    m_hInstance = hInstance;
    m_hPrevInstance = hPrevInstance;
    m_lpCmdLine = lpCmdLine;
    m_nCmdShow = nCmdShow;
    m_hInst = hInstance;
    m_hRedrawEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, GUIRenderThreadProc, this, 0, &id);
    if (h) {
        m_hThread = h;
        m_dwThreadId = id;
        CeSetThreadPriority(h, nPriority);
    }
    return 1;
}

DWORD CRenderThreadGL::GUIRenderThreadProc(LPVOID lpParameter) {
    auto* self = static_cast<CRenderThreadGL*>(lpParameter);
    DWORD dwLast = 0;
    DWORD dwWait = self->m_dwWaitTimeout.load(std::memory_order_relaxed);
    for (;;) {
        WaitForSingleObject(self->m_hRedrawEvent, dwWait);
        dwWait = self->m_dwWaitTimeout.load(std::memory_order_relaxed);
        // The teardown ends us cooperatively; with its zero timeout we must not spin.
        if (plat::ThreadStopRequested()) return 0;
        DWORD dwNow = GetTickCount();
        if (!self->m_bRunning.load(std::memory_order_relaxed)) continue;
        // Suspended: the screen belongs to someone else; no paints until resumed.
        if (!self->m_bResumed.load(std::memory_order_relaxed)) continue;
        // Touch moves arrive far faster than frames; keep paints at least 17 ms apart. A press or
        // release paints at once, and a move held back is painted when the gap has passed rather
        // than at the next paced frame.
        const bool urgent = self->m_bUrgent.exchange(0, std::memory_order_relaxed) != 0;
        if (!urgent && self->m_bFrameLimit.load(std::memory_order_relaxed) && dwNow - dwLast <= 16) {
            const DWORD rest = 17 - (dwNow - dwLast);
            if (rest < dwWait) dwWait = rest;
            continue;
        }
        dwLast = dwNow;
        if (!InvalidateRect(self->m_hWnd, nullptr, FALSE)) {
            DebugPrintf(u"---QUIT GUIRenderThreadProc!\r\n");
            return 0;
        }
    }
}

void CRenderThreadGL::RequestRedraw() {
    if (m_hRedrawEvent) SetEvent(m_hRedrawEvent);
}

void CRenderThreadGL::BeginFrameLimit() {
    m_bFrameLimit.store(1, std::memory_order_relaxed);
    // The press itself is shown at once; only the moves after it are spaced.
    m_bUrgent.store(1, std::memory_order_relaxed);
    RequestRedraw();
}

void CRenderThreadGL::EndFrameLimit() {
    m_bFrameLimit.store(0, std::memory_order_relaxed);
    m_bUrgent.store(1, std::memory_order_relaxed);
    RequestRedraw();
}

void CRenderThreadGL::SetFrameTimeout(DWORD dwMs) {
    // Store before waking, so the woken thread starts its next wait with the new value.
    DWORD dwOld = m_dwWaitTimeout.exchange(dwMs, std::memory_order_relaxed);
    if (dwOld != dwMs) RequestRedraw();
}

void CRenderThreadGL::Resume() {
    if (m_bResumed.load(std::memory_order_relaxed)) return;
    if (m_hThread != INVALID_HANDLE_VALUE) ResumeThread(m_hThread);
    m_bResumed.store(1, std::memory_order_relaxed);
    DebugPrintf(u"UI Resumed.\n");
    RequestRedraw();
}

void CRenderThreadGL::Suspend() {
    if (!m_bResumed.load(std::memory_order_relaxed)) return;
    // Flag first: a wake already under way then invalidates nothing.
    m_bResumed.store(0, std::memory_order_relaxed);
    m_nScreenLent.fetch_add(1, std::memory_order_relaxed);
    if (m_hThread != INVALID_HANDLE_VALUE) SuspendThread(m_hThread);
    DebugPrintf(u"UI Suspended.\n");
}

void CRenderThreadGL::EnableSwap(BOOL bEnable) {
    m_bSwapEnabled.store(bEnable, std::memory_order_relaxed);
    m_nScreenLent.fetch_add(1, std::memory_order_relaxed);
    DebugPrintf(u"EnableSwap.%d\n", bEnable);
    if (bEnable)
        Resume();
    else
        Suspend();
}

void CRenderThreadGL::StopThread() {
    if (m_hThread != INVALID_HANDLE_VALUE) {
        m_bRunning.store(0, std::memory_order_relaxed);
        m_dwWaitTimeout.store(0, std::memory_order_relaxed);
        // A suspended thread must run again to see the stop request.
        if (!m_bResumed.load(std::memory_order_relaxed)) ResumeThread(m_hThread);
        TerminateThread(m_hThread, 0);
        // The thread reads this object: it must have ended before the object goes.
        if (WaitForSingleObject(m_hThread, 500) != WAIT_OBJECT_0) WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = INVALID_HANDLE_VALUE;
    }
    if (m_hRedrawEvent) {
        CloseHandle(m_hRedrawEvent);
        m_hRedrawEvent = nullptr;
    }
}

DWORD FramePeriod(const FramePeriodInput& in) {
    DWORD e;
    if (in.bAnimating)
        e = 20;
    else if (in.bAwake)
        e = in.bHasPanel ? in.dwPanelInterval : 500;
    else
        e = 1000;
    if (in.bStatusBarAnimating && e > 40) e = 40;
    return e;
}

DWORD NextFrameTimeout(DWORD dwPeriod, DWORD dwCost, BOOL bLogoAnimating) {
    if (bLogoAnimating) return 10;
    return dwPeriod > dwCost + 5 ? dwPeriod : dwCost + 5;
}
