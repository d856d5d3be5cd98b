// The Bluetooth music page (0x40002): title, artist and a third line of the phone's track, the
// elapsed and remaining time with a progress bar, play, pause, previous and next. Entering it takes
// the audio source; it mirrors its state on the home page's media tile and the media smart bar and
// slides the track display out and in on a track change. Commands go to the controller
// (SendBluetoothCommand); the controller pushes connection, play state, times and track data in.
#pragma once

#include "bluetooth/BtEventMsg.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/SliderGL.h"

class CSmartBarMedia;

enum BtMusicControl : int {
    IDC_BTM_HOME = 120,
    IDC_BTM_PLAY = 121,
    IDC_BTM_PREV = 122,
    IDC_BTM_NEXT = 123,
    IDC_BTM_LIST = 124,
    IDC_BTM_PROGRESS = 128,
    IDC_BTM_ARTIST = 129,
    IDC_BTM_TITLE = 130,
    IDC_BTM_STATUS = 142,
    IDC_BTM_THIRD = 148,
    IDC_BTM_PAUSE = 165,
};

class CPanelBluetoothA2dp : public CPanelGL {
  public:
    CPanelBluetoothA2dp();
    ~CPanelBluetoothA2dp() override;

    BOOL IsAnimationDone() override;
    BOOL OnGesture(const void* gesture) override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    BOOL OnKey(DWORD, DWORD) override { return 0; }
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- called by the Bluetooth controller ----
    void OnA2dpConnected(BOOL connected);
    void SetPlayState(BtPlayStatus status);
    void SetPlayState(int status) { SetPlayState(static_cast<BtPlayStatus>(status)); }
    void SetTrackInfo(const BtTrackAttributes* attributes);
    void SetElapsedTime(int seconds);
    void SetRemainingTime(int seconds);
    void SlideTrack(BOOL forward);
    void SetSmartBarMedia(CSmartBarMedia* bar) { m_pBarMedia = bar; }
    // The controller sets the bar's value (position x 512 / total) unless the user drags it.
    CSliderGL* GetProgressBar() { return &m_progress; }
    BOOL IsProgressDragging() const { return m_progress.IsPressed(); }

    // The per-frame steps of Render before drawing: the end of a track slide and the auto-resume.
    void UpdateFrameState();
    // "%02d:%02d" of minutes and seconds; negative counts as 0.
    static void FormatTime(int seconds, WCHAR out[16]);

    // ---- state for tests ----
    BOOL IsA2dpConnected() const { return m_bConnected; }
    int GetElapsed() const { return m_iElapsed; }
    int GetRemaining() const { return m_iRemaining; }
    BOOL IsAutoResumePending() const { return m_bAutoResume; }
    BOOL IsSlideRunning() const { return m_bSlideRunning; }
    BOOL IsSlideForward() const { return m_bSlideForward; }
    CButtonGL& Line(int i) { return m_lines[i]; } // 0 status, 1 title, 2 artist, 3 third
    const CImageGL& LineIcon(int i) const {
        return i == 0 ? m_imgConnected : m_imgLineIcon[i - 1];
    } // as Line
    CButtonGL& ElapsedLabel() { return m_lblElapsed; }
    CButtonGL& RemainingLabel() { return m_lblRemaining; }
    CButtonGL& PlayButton() { return m_btnPlay; }
    CButtonGL& PauseButton() { return m_btnPause; }
    CButtonGL& ListButton() { return m_btnList; }
    CImageGL& Cover() { return m_imgCover; }

    BOOL m_bPlayingFlag;

  private:
    // The bar the controller gave, else the application's.
    CSmartBarMedia* Bar() const;
    // The bar follows the times the controller reports (elapsed of elapsed + remaining).
    void UpdateProgress();
    void MakeButton(CButtonGL& b, int id, int normal, int pressed, float x, float y);
    void ResetTexts();
    // The objects that slide with the track, and their places.
    int SlideObjects(CObjectGL** out);
    void ForwardTile(DWORD control, DWORD op, void* value);
    int TileDevice();
    BOOL IsCurrentPage() const;
    BOOL IsBluetoothClassSource() const;

    BOOL m_bConnected;
    int m_iElapsed;
    int m_iRemaining;
    CSmartBarMedia* m_pBarMedia;
    BOOL m_bAutoResume;
    DWORD m_dwEnterTime;
    BOOL m_bSlideRunning;
    BOOL m_bSlideForward;
    float m_slideHome[9][2];

    CImageGL m_imgWallpaper; // fitted to the screen once the home page made the texture
    CImageGL m_imgOverlay;
    CImageGL m_imgCover;
    CImageGL m_imgConnected;
    CImageGL m_imgLineIcon[3];
    CButtonGL m_lines[4];
    CButtonGL m_lblElapsed;
    CButtonGL m_lblRemaining;
    CButtonGL m_btnHome, m_btnPlay, m_btnPause, m_btnPrev, m_btnNext, m_btnList;
    CSliderGL m_progress;
};

extern CPanelBluetoothA2dp* g_pBtA2dpPanel;
