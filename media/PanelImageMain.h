// The picture page (0x110000): one picture full screen under a title bar (file title and pixel
// size) and a bottom bar (back, slide show, previous, next, information with the zoom slider,
// rotate). The picture fits the screen without being enlarged; gesture codes, the slider and two
// fingers zoom it, one finger pans a zoomed picture or swipes to the next or previous one, a double
// tap fits it again, and a slide show steps every 4 s. The picture is moved by the raw touch packets
// the application object hands to OnTouchData; the page asks the controller for the next or
// previous picture with picture commands and gets it back through ShowImage. All on the UI thread.
#pragma once

#include "devices/TouchObject.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"

class CPanelImageMain : public CPanelGL {
  public:
    enum {
        IDC_SLIDE_SHOW = 1252,
        IDC_PREV = 1254,
        IDC_NEXT = 1255,
        IDC_BACK = 1256,
        IDC_INFO = 1281,
        IDC_ZOOM = 1282,
        IDC_ROTATE = 1284,
    };
    enum { TIMER_PREV = 166, TIMER_NEXT = 167, TIMER_SLIDE_SHOW = 189 };
    static constexpr DWORD kSlideShowMs = 4000;
    static constexpr DWORD kStepMs = 10;       // previous / next buttons
    static constexpr DWORD kSwipeStepMs = 200; // after a swipe has moved the picture out
    static constexpr DWORD kControlsHideMs = 5000;
    static constexpr int kSwipeDistance = 250;
    static constexpr float kMinScale = 1.0f, kMaxScale = 3.0f;
    // The largest texture a picture is decoded into (the toolkit's box for pictures).
    static constexpr int kTextureLimit = 1024;
    // Pictures whose declared width or height is above this are not decoded at all.
    static constexpr UINT kMaxPictureSide = 8192;
    // Pictures one slide-show step tries before it waits for the next tick.
    static constexpr int kSlideShowSkips = 16;

    CPanelImageMain();
    ~CPanelImageMain() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM gesture) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // 1 when the picture is shown; null shows the invalid state.
    int ShowImage(const WCHAR* path);
    void ZoomIn();
    void ZoomOut();
    void ImagePlayAbort();
    void OnTouchData(const TouchShareData* packet);
    void SetNightFlag(BOOL night) { m_bNight = night ? 1 : 0; }
    BOOL IsNight() const { return m_bNight; }

    static void OnTimerProc(HWND hWnd, UINT msg, UINT_PTR idEvent, DWORD time);
    static void SlideShowTimerProc(HWND hWnd, UINT msg, UINT_PTR idEvent, DWORD time);

    // ---- state, read by tests and the render loop --------------------------------------------
    BOOL IsReady() const { return m_bReady; }
    BOOL IsBusy() const { return m_bBusy; }
    BOOL IsPanning() const { return m_bPan; }
    BOOL IsSlideShowRunning() const { return m_bImagePlaying; }
    BOOL AreControlsShown() const { return m_bControlsShown; }
    BOOL IsInfoShown() const { return m_bInfo; }
    float GetScale() const { return m_fScale; }
    float GetFitScale() const { return m_fFitScale; }
    int GetZoomValue() const { return m_nZoomValue; }
    int GetSwipeDistance() const { return m_nSwipe; }
    const CImageGL* GetImage() const { return m_pImage; }
    // The picture's natural pixel size (0 x 0 without one).
    SIZE GetPictureSize() const { return m_szPicture; }
    // What the picture covers on screen: its natural size times the scale, turned with it.
    float GetShownWidth() const;
    float GetShownHeight() const;
    float GetRotation() const;
    const CWString& GetPath() const { return m_strPath; }
    CButtonGL& GetTitleBar() { return m_btnTitle; }
    CButtonGL& GetSlideShowButton() { return m_btnSlideShow; }
    CSliderGL& GetZoomSlider() { return m_sliderZoom; }
    CImageGL* GetSlideShowIcon() const;

  private:
    bool Decode(const WCHAR* path);
    void Fit();
    // The picture's transform scale from the page's scale (the texture may be smaller than the picture).
    void ApplyScale(float scale);
    void PlacePicture(float x, float y);
    void ClampPan(float* x, float* y) const;
    // The picture at a scale, kept where it is as far as the pan limits of that scale allow.
    void ScaleInPlace(float scale);
    void ShowControls(BOOL show);
    void StartSlideShow();
    void StopSlideShow();
    void Rotate();
    void SetSlider(float scale);
    DWORD Now() const;

    CRITICAL_SECTION* m_pLock;
    CButtonGL m_btnTitle, m_btnBottom;
    CWString m_strPath;
    CImageGL m_imgBack, m_imgPlay, m_imgPause, m_imgPrev, m_imgNext, m_imgInfo, m_imgRotate;
    CButtonGL m_btnBack, m_btnSlideShow, m_btnPrev, m_btnNext, m_btnInfo, m_btnRotate;
    CSliderGL m_sliderZoom;
    int m_nZoomValue = 0;
    BOOL m_bInfo = 0;
    BOOL m_bReady = 0;
    CImageGL* m_pImage = nullptr;
    float m_fScale = 1.0f;
    DWORD m_dwLastUse = 0;
    DWORD m_dwLastDown = 0;
    BOOL m_bControlsShown = 1;
    BOOL m_bPan = 0;
    BOOL m_bBusy = 0;
    BOOL m_bPinch = 0;
    BOOL m_bDoubleTapDone = 0;
    BOOL m_bImagePlaying = 0;
    float m_fStartX = 0, m_fStartY = 0;
    int m_nSwipe = 0;
    POINT m_ptDown{-1000, -1000}, m_ptCur{0, 0}, m_ptSecond{0, 0};
    // Beyond the list above: the down latch, the pinch reference distance, the fitted scale and
    // the natural size over the texture's.
    BOOL m_bDownLatched = 0;
    int m_nPinchRef = 0;
    float m_fFitScale = 1.0f;
    float m_fTexRatioX = 1.0f, m_fTexRatioY = 1.0f;
    SIZE m_szPicture{0, 0};
    BOOL m_bNight = 0;
};
