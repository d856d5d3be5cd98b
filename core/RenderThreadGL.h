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
    // Times the screen was handed to someone else (suspended or swapping turned off): what it
    // shows afterwards is not what we last presented.
    unsigned ScreenLentCount() const { return m_nScreenLent.load(std::memory_order_relaxed); }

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
    std::atomic<BOOL> m_bUrgent{0}; // the next wake paints even inside the touch gap
    std::atomic<unsigned> m_nScreenLent{0};

  private:
    static DWORD GUIRenderThreadProc(LPVOID lpParameter);
};

// The frame period rules of one frame: how long the screen may stay as it is.
struct FramePeriodInput {
    // Power on, the idle screen set (settings word 101) or reverse gear engaged.
    BOOL bAwake = 1;
    // Something still moves and frames are presented.
    BOOL bAnimating = 0;
    BOOL bHasPanel = 0;
    // The current panel's own refresh interval (used only with a panel).
    DWORD dwPanelInterval = 500;
    // Panel and status bar exist, the panel shows the bar and the bar has not finished animating.
    BOOL bStatusBarAnimating = 0;
};
// Period e of the frame in ms.
DWORD FramePeriod(const FramePeriodInput& in);
// The next wait of the pacing thread: 10 ms while the start-up logo runs, else e, but never less
// than the frame's cost + 5 so a slow page cannot starve the message loop.
DWORD NextFrameTimeout(DWORD dwPeriod, DWORD dwCost, BOOL bLogoAnimating);
