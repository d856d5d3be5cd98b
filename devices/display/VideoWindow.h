// The camera video window: a hidden "CAM_VIDEO_WND" window over the UI that shows the unit's video
// input through a DirectDraw video port writing into an overlay, watches the input's colour system
// every 2 s (restarting the port on a change) and offers six preset display rectangles.
#pragma once

#include "platform/DDraw.h"
#include "platform/Windows.h"

class CSettingsStore;

class CVideoWindow {
  public:
    static constexpr UINT TIMER_COLOR_SIGNAL = 129;
    static constexpr UINT COLOR_CHECK_MS = 2000;
    static constexpr DWORD RESTART_PAUSE_MS = 500;
    static constexpr DWORD SHOW_DELAY_MS = 200;

    using TouchCallback = void (*)(POINT pt, void* user, void* extra);
    using GestureCallback = void (*)(WPARAM wParam, LPARAM lParam, void* user);
    using FrameCallback = void (*)(void* user);
    // Video inputs: 1 the camera (CCIR 656), 2 and 3 external-sync sources, 4 the phone mirroring
    // link, which reaches the port through the camera's CCIR 656 connection.
    static constexpr int INPUT_CAMERA = 1;
    static constexpr int INPUT_MIRROR = 4;

    CVideoWindow();
    virtual ~CVideoWindow();
    CVideoWindow(const CVideoWindow&) = delete;
    CVideoWindow& operator=(const CVideoWindow&) = delete;

    // hParent: the program's top-level window (null: a top-level window of its own).
    BOOL Initialize(HINSTANCE hInstance, CSettingsStore* pSettings, HWND hParent = nullptr);
    void StartVideo();
    void StopVideo();
    void SetVideoFormat(int format, BOOL bNarrow);
    void SetColorSystem(int system);
    void SetDeinterlacing(int mode);
    void SetDisplayMode(int mode);
    void SetVideoRect(int x, int y, int width, int height);
    void GetVideoRect(int* x, int* y, int* width, int* height) const;
    void ShowOverlay(BOOL bShow);
    void SetGestureCallback(GestureCallback cb, void* user);
    // The input the next start uses (1 to 4; others change nothing).
    void SetVideoInput(int input);
    int VideoInput() const { return m_iInputType; }
    // Kept for the video port's frame notices (the unit's port gives none).
    void SetFrameCallback(FrameCallback cb, void* user) {
        m_pfnFrame = cb;
        m_pFrameUser = user;
    }
    void SetTouchCallbacks(TouchCallback down, TouchCallback move, TouchCallback up, TouchCallback dbl,
                           void* user);
    static void VIPDump(const RECT* rc);
    static const char* ResultName(HRESULT hr);
    static const char* ColorSystemName(int system);
    static const char* DeinterlacingName(int mode);

    BOOL IsStarted() const { return m_bStarted; }
    BOOL SignalPresent() const { return m_bSignal; }
    BOOL OverlayShown() const { return m_bOverlayShown; }
    int ColorSystem() const { return m_iColorSystem; }
    int Deinterlacing() const { return m_iDeinterlacing; }
    int DisplayMode() const { return m_iDisplayMode; }
    int Lines() const { return m_iSrcLines; }
    int FrameRate() const { return m_iFrameRate; }
    int TopOffset() const { return m_iTopOffset; }
    int SourceWidth() const { return m_iSrcWidth; }
    HWND Window() const { return m_hWnd; }

    // Timer 129: reads the decoder's status and follows a changed colour system.
    void OnColorSignalCheck();

  private:
    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL ReadRegistry();
    void WriteRegistry();
    void ApplyColorSystem(int system);
    void Release();
    void Restart();
    BOOL CcirInput() const { return m_iInputType == INPUT_CAMERA || m_iInputType == INPUT_MIRROR; }

    BOOL m_bStarted = FALSE;
    int m_iInputType = 1;
    int m_iTopOffset = 0;
    BOOL m_bOverlayMode = TRUE;
    int m_iScreenWidth = 800;
    int m_iScreenHeight = 480;
    int m_iVideoFormat = 1;
    int m_iFieldMode = 1;
    DWORD m_dwStartTick = 0;
    DWORD m_dwModeTick = 0;
    BOOL m_bSignal = FALSE;
    BOOL m_bOverlayShown = FALSE;
    int m_x = 144, m_y = 80, m_cx = 512, m_cy = 288;
    int m_iSrcWidth = 720;
    int m_iSrcLines = 480;
    int m_iFrameRate = 30;
    int m_iDisplayMode = 1;
    int m_iSavedMode = -1; // the mode a tap left for full screen
    CSettingsStore* m_pSettings = nullptr;
    HRESULT (*m_pfnDirectDrawCreate)(GUID*, IDirectDraw**, IUnknown*) = nullptr;
    int m_iDeinterlacing = 4;
    int m_iColorSystem = -1;
    TouchCallback m_pfnDown = nullptr, m_pfnMove = nullptr, m_pfnUp = nullptr, m_pfnDblClk = nullptr;
    void* m_pTouchUser = nullptr;
    FrameCallback m_pfnFrame = nullptr;
    void* m_pFrameUser = nullptr;
    GestureCallback m_pfnGesture = nullptr;
    void* m_pGestureUser = nullptr;
    int m_iPixelFormat = 1;
    DWORD m_dwDownTick = 0;
    HWND m_hWnd = nullptr;
    HBRUSH m_hEraseBrush = nullptr;
    IDirectDraw* m_pDD = nullptr;
    IDDVideoPortContainer* m_pContainer = nullptr;
    IDirectDrawVideoPort* m_pPort = nullptr;
    IDirectDrawSurface* m_pPrimary = nullptr;
    IDirectDrawSurface* m_pOverlay = nullptr;
    DDVIDEOPORTINFO m_info{};
    DDCOLORCONTROL m_color{};
    DDVIDEOPORTCAPS m_caps{};
    DDPIXELFORMAT m_inputFormats[4]{};
    DDPIXELFORMAT m_inputFormat{};
};
