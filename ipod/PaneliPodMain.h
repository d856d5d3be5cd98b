// The iPod's now-playing page (0xD0000): artwork or the default picture, track number, title,
// artist and album, elapsed and remaining time with a progress bar, the transport and play-mode
// buttons. It keeps no playback state: the iPod controller writes every value in, and the buttons,
// the swipe and the play on entry go back to it as iPod commands. It mirrors title, artist and
// play state on the home media tile and the media smart bar.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/SliderGL.h"

class CSmartBarMedia;
class CSettingsStore;

class CPaneliPodMain : public CPanelGL {
  public:
    enum ControlId {
        IDC_HOME = 120,
        IDC_PLAY = 121,
        IDC_PREV = 122,
        IDC_NEXT = 123,
        IDC_BROWSE = 124,
        IDC_PROGRESS = 128,
        IDC_ARTIST = 129,
        IDC_TITLE = 130,
        IDC_MODE_NORMAL = 139,
        IDC_MODE_REPEAT_ONE = 140,
        IDC_MODE_SHUFFLE = 141,
        IDC_TRACK_NUMBER = 142,
        IDC_ALBUM = 148,
        IDC_PAUSE = 165,
    };

    CPaneliPodMain();
    ~CPaneliPodMain() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnGesture(const void* gesture) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM) override {}
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- written by the controller ----
    void SetSmartBarMedia(CSmartBarMedia* bar) { m_pBarMedia = bar; }
    void SetAvailable(intptr_t available) { m_iAvailable = available; }
    intptr_t GetAvailable() const { return m_iAvailable; }
    void SetPlayState(BOOL playing);
    void SetTitle(const WCHAR* text);
    void SetArtist(const WCHAR* text);
    void SetAlbum(const WCHAR* text);
    void SetTrackNumberText(const WCHAR* text);
    void SetElapsedTime(int seconds);
    void SetRemainingTime(int seconds);
    void SetPlayModeIcon(int mode);
    void UpdateMediaTile();
    void ShowSkipAnimation(BOOL next);
    void StopPlayNextFFStatus();
    void SetArtworkShown(BOOL shown) { m_bArtworkShown = shown; }
    // The next entry (or the next frame while shown) asks to play, which starts a session.
    void SetAutoPlayPending() { m_bAutoPlay = 1; }
    CSliderGL& GetProgressBar() { return m_progress; }

    // The steps of Render after drawing: the end of a skip slide, the play on entry and the return
    // home when the iPod is gone (no GL).
    void StepPage();
    // "%02d:%02d"; negative counts as 0.
    static void FormatTime(int seconds, WCHAR out[16]);

    // ---- state for tests ----
    BOOL IsPlaying() const { return m_bPlaying; }
    int GetPlayMode() const { return m_iPlayMode; }
    int GetElapsed() const { return m_iElapsed; }
    int GetRemaining() const { return m_iRemaining; }
    BOOL IsAutoPlayPending() const { return m_bAutoPlay; }
    BOOL IsArtworkShown() const { return m_bArtworkShown; }
    BOOL IsSkipRunning() const { return m_bSkipRunning; }
    BOOL IsSkipNext() const { return m_bSkipNext; }
    CButtonGL* GetControl(int id);
    CImageGL& DefaultFront() { return m_imgDefaultFront; }
    CButtonGL& ElapsedLabel() { return m_lblElapsed; }
    CButtonGL& RemainingLabel() { return m_lblRemaining; }
    CButtonGL& Artwork() { return m_btnArtwork; }
    // 0 track number, 1 title, 2 artist, 3 album.
    const CImageGL& LineIcon(int i) const {
        return i == 0 ? m_imgTrackIcon : i == 1 ? m_imgTitleIcon : i == 2 ? m_imgArtistIcon : m_imgAlbumIcon;
    }

  private:
    CSettingsStore* Settings() const;
    DWORD SettingWord(int index) const;
    CSmartBarMedia* Bar() const;
    BOOL BarIsOurs() const; // the bar shows no source or the iPod
    int TileDevice();
    void ForwardTile(DWORD control, DWORD op, void* value);
    void SetLine(CButtonGL& line, const WCHAR* text);
    int SlideObjects(CObjectGL** out);
    void MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected, float x, float y);
    void MakeLine(CButtonGL& b, int id, float leftX, float y, const WCHAR* text);

    CSmartBarMedia* m_pBarMedia = nullptr;
    intptr_t m_iAvailable = 0;
    int m_iPlayMode = 0;
    int m_iElapsed = 0;
    int m_iRemaining = 0;
    BOOL m_bPlaying = 0;
    BOOL m_bAutoPlay = 1;
    DWORD m_dwEnterTime = 0;
    BOOL m_bArtworkShown = 0;
    BOOL m_bSkipRunning = 0;
    BOOL m_bSkipNext = 0;
    float m_slideHome[11][2] = {};

    CImageGL m_imgWallpaper;
    CImageGL m_imgFrame;
    CImageGL m_imgDefaultBack, m_imgDefaultFront;
    CButtonGL m_btnArtwork;
    CImageGL m_imgTrackIcon, m_imgTitleIcon, m_imgArtistIcon, m_imgAlbumIcon;
    CButtonGL m_lblTrack, m_lblTitle, m_lblArtist, m_lblAlbum;
    CButtonGL m_lblElapsed, m_lblRemaining;
    CSliderGL m_progress;
    CButtonGL m_btnModeNormal, m_btnModeOne, m_btnModeShuffle;
    CButtonGL m_btnHome, m_btnPlay, m_btnPause, m_btnPrev, m_btnNext, m_btnBrowse;
};
