// Render pacing: a thread that never draws. It waits on the redraw event with the current frame
// timeout and invalidates the UI window; the frame itself is drawn on the UI thread in WM_PAINT.
#pragma once

#include <atomic>

#include "platform/Windows.h"

class CRenderThreadGL {
public:
    CRenderThreadGL();
    virtual ~CRenderThreadGL();
    CRenderThreadGL(const CRenderThreadGL&) = delete;
    CRenderThreadGL& operator=(const CRenderThreadGL&) = delete;

    // Stores the start arguments, creates the redraw event and the pacing thread. Returns 1.
    BOOL StartThread(HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow,
                     int nPriority);

    // ---- virtual operations (slot order kept; unnamed redraw hooks dropped) ----------------------
    virtual BOOL IsSourceOpened() = 0;
    // One frame, called from WM_PAINT between BeginPaint and EndPaint.
    virtual void RenderFrame() = 0;
    virtual void OnFrameHook() {}
    virtual void OnTouchDown(POINT pt) { BeginFrameLimit(); }
    virtual void OnTouchUp(POINT pt) { EndFrameLimit(); }
    virtual void OnTouchMove(POINT pt) { RequestRedraw(); }
    virtual LRESULT OnGesture(WPARAM wParam, LPARAM lParam) { return 0; }
    virtual void OnKeyIdEvent(DWORD id) = 0;
    virtual void ForwardToHome(DWORD type, DWORD id, DWORD op, void* data) {}
    // 1 when the current panel finished animating (or there is none).
    virtual BOOL IsCurPanelVisible() = 0;

    // ---- pacing ---------------------------------------------------------------------------------
    void RequestRedraw();
    void BeginFrameLimit();
    void EndFrameLimit();
    void SetFrameTimeout(DWORD dwMs);
    DWORD GetFrameTimeout() const { return m_dwWaitTimeout.load(std::memory_order_relaxed); }
    void Resume();
    void Suspend();
    void EnableSwap(BOOL bEnable);
    BOOL IsSwapEnabled() const { return m_bSwapEnabled.load(std::memory_order_relaxed); }
    BOOL IsPresenting() const { return m_bAnimating.load(std::memory_order_relaxed); }
    BOOL IsResumed() const { return m_bResumed.load(std::memory_order_relaxed); }

    // What the pacing thread does to get a paint: InvalidateRect of the whole client area without
    // erase by default. Tests record invalidations through their own procedure. Set before
    // StartThread; a FALSE result means the window is gone and ends the thread.
    using InvalidateProc = BOOL (*)(HWND hWnd, void* pUser);
    void SetInvalidateProc(InvalidateProc pfn, void* pUser);

protected:
    // Teardown of the pacing thread: running = 0, timeout = 0, thread ended, handles closed.
    // Safe to call twice.
    void StopThread();

    HWND m_hWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    HINSTANCE m_hPrevInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;
    HINSTANCE m_hInst = nullptr;
    HANDLE m_hThread = INVALID_HANDLE_VALUE;
    HANDLE m_hRedrawEvent = nullptr;
    DWORD m_dwThreadId = 0;
    // Written by the UI thread, read by the pacing thread.
    std::atomic<DWORD> m_dwWaitTimeout{1000};
    std::atomic<BOOL> m_bResumed{1};
    std::atomic<BOOL> m_bSwapEnabled{1};
    std::atomic<BOOL> m_bRunning{1};
    std::atomic<BOOL> m_bAnimating{0};
    std::atomic<BOOL> m_bFrameLimit{0};

private:
    static DWORD GUIRenderThreadProc(LPVOID lpParameter);
    InvalidateProc m_pfnInvalidate = nullptr;
    void* m_pInvalidateUser = nullptr;
};
