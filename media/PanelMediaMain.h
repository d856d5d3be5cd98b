// The media playing page (0x20000): cover, title, artist and album of the music layout (or room
// for the video window), the progress slider with the elapsed and remaining times, the transport
// and play-mode buttons, and the status texts while nothing plays. Every button sends a media
// command; the controller writes what the page shows through the operations below (UI thread).
// The page mirrors its texts and state to the home media tile and the media information bar.
#pragma once

#include <functional>
#include <vector>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"

class CSmartBarMedia;
class CSettingsStore;

class CPanelMediaMain : public CPanelGL {
  public:
    // Control ids (the notification ids of the buttons).
    enum : int {
        ID_HOME = 120,
        ID_PLAY = 121,
        ID_PREV = 122,
        ID_NEXT = 123,
        ID_LIST = 124,
        ID_SLIDER = 128,
        ID_ARTIST = 129,
        ID_TITLE = 130,
        ID_COVER = 138,
        ID_MODE_NORMAL = 139,
        ID_MODE_REPEAT = 140,
        ID_MODE_SHUFFLE = 141,
        ID_TRACK_INDEX = 142,
        ID_ALBUM = 148,
        ID_PAUSE = 165,
    };
    // Where the page's home-tile updates go: (tile type, control, operation, data).
    using TileSink = std::function<void(DWORD, DWORD, DWORD, void*)>;

    CPanelMediaMain();
    ~CPanelMediaMain() override;

    // ---- CPanelGL ----
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnGesture(const void* gesture) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM gesture) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    static void OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

    // ---- operations for the controller ----
    void SetStatusText(int status);
    void SetBrowsing(BOOL flag);
    void EnableControls(BOOL flag);
    void SetListButtonEnabled(BOOL flag);
    void SetPlayingState(BOOL playing);
    void SetPlayMode(int mode);
    void SetCoverArt(const BYTE* data, DWORD size);
    void ApplyCoverArt();
    void SetFullScreen(BOOL flag);
    void SetVideoMode(BOOL video);
    void SetElapsedTime(int seconds);
    void SetRemainingTime(int seconds);
    void SetTitle(const WCHAR* text);
    void SetArtist(const WCHAR* text);
    void SetAlbum(const WCHAR* text);
    void SetTrackIndexText(const WCHAR* text);
    void SetHasMedia(BOOL flag) { m_bHasMedia = flag; }
    void SetDevice(int id);
    void StartTrackSlide(BOOL next);
    void EndTrackSlide();
    void StopPlayNextFFStatus();
    void SetDrivingWarning(BOOL flag) { m_bDrivingWarning = flag; }
    // 0 title, 1 artist, 2 album (tests).
    const CImageGL& LineIcon(int i) const {
        return i == 0 ? m_imgTitleIcon : i == 1 ? m_imgArtistIcon : m_imgAlbumIcon;
    }
    // The progress slider, unless the user holds it.
    void SetSliderValue(int value);
    BOOL IsSliderHeld() const;
    void SetSmartBarMedia(CSmartBarMedia* bar) { m_pBar = bar; }
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }
    void SetTileSink(TileSink sink) { m_tileSink = std::move(sink); }

    // ---- state for the controller and tests ----
    int GetStatus() const { return m_iStatus; }
    const WCHAR* StatusCaption() const { return m_txtStatus.GetCaption(); }
    const CButtonGL& StatusButton() const { return m_txtStatus; }
    const WCHAR* TitleCaption() const { return m_txtTitle.GetCaption(); }
    const WCHAR* ArtistCaption() const { return m_txtArtist.GetCaption(); }
    const WCHAR* AlbumCaption() const { return m_txtAlbum.GetCaption(); }
    const WCHAR* TitleText() const { return m_strTitle.GetText(); }
    const WCHAR* TrackIndexCaption() const { return m_txtIndex.GetCaption(); }
    const WCHAR* ElapsedCaption() const { return m_txtElapsed.GetCaption(); }
    const WCHAR* RemainingCaption() const { return m_txtRemaining.GetCaption(); }
    int GetSliderValue() const { return m_slider.GetValue(); }
    int GetModeButtonState(int mode) const;
    BOOL IsPlayShown() const { return m_btnPlay.IsShown(); }
    BOOL IsPauseShown() const { return m_btnPause.IsShown(); }
    BOOL IsPlaying() const { return m_bPlaying; }
    BOOL IsVideoMode() const { return m_bVideoMode; }
    BOOL GetVideoMode() const { return m_bVideoMode; }
    BOOL IsDrivingWarning() const { return m_bDrivingWarning; }
    // How often a held button was released for an interruption (a call, reverse gear).
    int GetHoldsReleased() const { return m_nHoldsReleased; }
    BOOL IsFullScreen() const { return m_bFullScreen; }
    BOOL IsBrowsing() const { return m_bBrowsing; }
    BOOL IsAutoPlayOnEntry() const { return m_bAutoPlayOnEntry; }
    BOOL IsSelectionPending() const { return m_bPendingSelection; }
    BOOL IsSlideRunning() const { return m_bSliding; }
    BOOL IsPlayUIEnabled() const { return m_bPlayUI; }
    BOOL IsCoverLoaded() const { return m_iCoverLoaded != 0; }
    BOOL IsCoverChanged() const { return m_bCoverChanged; }
    BOOL HasCoverBytes() const { return !m_cover.empty(); }
    BOOL IsStatusDrawn() const;
    BOOL IsBottomBarDrawn() const;
    int GetDevice() const { return m_idDevice; }
    CButtonGL& Button(int id);
    CSliderGL& Slider() { return m_slider; }
    float SlideX() const { return m_txtTitle.GetPosX(); }

  private:
    void MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected, float x, float y);
    void MakeText(CButtonGL& b, int id, int w, int h, int align, int size, int size2, int textSize,
                  const WCHAR* text);
    void MakeImage(CImageGL& img, int texture, float scale, float x, float y);
    void Tile(DWORD control, DWORD op, void* data);
    void ShowTime(CButtonGL& text, int seconds);
    void PlayControlsNotify(BOOL flag);
    void MarkBar();
    void ResetCaptions();
    static const WCHAR* TileText(const CWString& text, const CWString& heading);
    void DrawBackground(float alpha, float luminance);
    // A full-screen picture stored in the corner of a larger texture, drawn at the screen's size.
    // The controls that the track slide moves, with their places in the music layout.
    struct Place {
        CObjectGL* obj;
        float x, y;
    };
    std::vector<Place> SlidePlaces();

    int m_iStatus = 0;
    BOOL m_bBrowsing = 0;
    int m_idDevice = 0;
    DWORD m_dwEntryTick = 0;
    CSmartBarMedia* m_pBar = nullptr;

    CImageGL m_imgBack; // the wallpaper (plain or blurred), made once the home page made its textures
    CImageGL m_imgBackdrop;
    CImageGL m_imgCoverShadow, m_imgCoverFrame, m_imgSpinner, m_imgUsb, m_imgCard, m_imgTitleIcon,
        m_imgArtistIcon, m_imgAlbumIcon, m_imgWarning;
    CButtonGL m_btnCover, m_txtStatus, m_txtIndex, m_txtTitle, m_txtArtist, m_txtAlbum, m_txtElapsed,
        m_txtRemaining, m_btnShuffle, m_btnRepeat, m_btnNormal, m_btnHome, m_btnList, m_btnPrev, m_btnPlay,
        m_btnPause, m_btnNext;
    CSliderGL m_slider;

    int m_iElapsed = 0, m_iRemaining = 0;
    BOOL m_bDrivingWarning = 0;
    BOOL m_bVideoMode = 1, m_bPlaying = 0, m_bAutoPlayOnEntry = 1, m_bPendingSelection = 0, m_bFullScreen = 0;
    int m_iSelection = 0;
    std::vector<BYTE> m_cover;
    BOOL m_bCoverChanged = 0;
    int m_iCoverLoaded = 0;
    BOOL m_bPlayUI = 1, m_bSliding = 0, m_bSlideNext = 0, m_bHasMedia = 0;
    CWString m_strDefTitle, m_strDefArtist, m_strDefAlbum;
    CWString m_strTitle, m_strArtist, m_strAlbum;
    BOOL m_bSliderClick = 1;
    int m_nHoldsReleased = 0;
    float m_fSpinner = 0;
    CSettingsStore* m_pSettings = nullptr;
    TileSink m_tileSink;

    // A cover texture took the place of the skin's texture 1 (one skin for the whole program).
    static BOOL s_bCoverReplaced;
};
